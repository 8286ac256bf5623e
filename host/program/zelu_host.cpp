// zelu_host: the stand-in media-centre host. See host/README.md.
#include <cstdio>
#include <string>

#include "zel_host_options.h"
#include "zel_host_run.h"

#ifndef ZEL_HOST_DEFAULT_LIBRARY_PATH
#error "the build gives the default host library folder"
#endif

int main(int argc, char** argv) {
  zel_host_options opts;
  std::string error;
  if (!zel_host_parse_options(argc, argv, opts, error)) {
    std::fprintf(stderr, "zelu_host: %s\n%s", error.c_str(), zel_host_usage());
    return zel_host_exit_usage;
  }
  if (opts.help) {
    std::fputs(zel_host_usage(), stdout);
    return zel_host_exit_ok;
  }
  return zel_host_run(opts, ZEL_HOST_DEFAULT_LIBRARY_PATH);
}
