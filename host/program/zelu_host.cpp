// zelu_host: the stand-in media-centre host. See host/README.md.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "zel_host_audio.h"
#include "zel_host_options.h"
#include "zel_host_run.h"

#if !defined(ZEL_HOST_DEFAULT_LIBRARY_PATH) || !defined(ZEL_HOST_BUILD_FOLDER) || \
    !defined(ZEL_HOST_INSTALLED_LIBRARY_PATH)
#error "the build gives the default host library folders"
#endif

namespace {

// The folder of the running program, resolved; empty when it cannot be read.
std::string own_folder() {
  std::vector<char> buffer(4096);
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return std::string();
  std::string path(buffer.data(), static_cast<size_t>(n));
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string resolved(const std::string& folder) {
  char* real = realpath(folder.c_str(), nullptr);
  if (!real) return folder;
  std::string out = real;
  free(real);
  return out;
}

// The host built in the build tree uses the build tree's helper library; a copy installed
// elsewhere the one installed with it, relative to its own folder.
std::string default_library_path() {
  const std::string folder = own_folder();
  if (folder.empty() || folder == resolved(ZEL_HOST_BUILD_FOLDER)) return ZEL_HOST_DEFAULT_LIBRARY_PATH;
  return resolved(folder + "/" + ZEL_HOST_INSTALLED_LIBRARY_PATH);
}

}  // namespace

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
  if (opts.audio_length) {
    std::unique_ptr<zel_host_audio_source> audio = zel_host_open_sound_file(opts.audio, error);
    if (!audio) {
      std::fprintf(stderr, "zelu_host: %s\n", error.c_str());
      return zel_host_exit_audio;
    }
    std::printf("%s\n", zel_host_format_fixed(audio->seconds(), 3).c_str());
    return zel_host_exit_ok;
  }
  const std::string library_path = default_library_path();
  return zel_host_run(opts, library_path.c_str());
}
