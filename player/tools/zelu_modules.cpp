// Lists the modules a state can create, one a line: identifier, component class, description (its
// first line). zelu_modules [-v]: -v adds each module's input and output parameter specifications.
// Without an OpenGL context the modules that need one (the render surfaces) are not listed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/zel_argvector.h"
#include "module/zel_module.h"
#include "module/zel_module_list.h"
#include "zel_builtin_modules.h"

namespace {

std::string text(const zel_string& s)
{
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) out.push_back(s[i]);
  return out;
}

std::string first_line(const zel_string& s)
{
  std::string t = text(s);
  const size_t end = t.find('\n');
  return end == std::string::npos ? t : t.substr(0, end);
}

}  // namespace

int main(int argc, char** argv)
{
  const bool specs = argc > 1 && std::strcmp(argv[1], "-v") == 0;
  if (argc > 2 || (argc == 2 && !specs)) {
    std::fprintf(stderr, "usage: zelu_modules [-v]\n");
    return 2;
  }
  // The modules a player state sees: the listener takes the host's audio.
  zel_argvector& arguments = zel_argvector::instance;
  arguments.arguments[arguments.arguments.used] = zel_string("-sound_type_media_player");
  // While the registry asks every module whether it can run, some report what this process lacks
  // (an OpenGL context, a MIDI sequencer) on standard output and error: not part of the list.
  std::fflush(stdout);
  std::fflush(stderr);
  const int saved_out = dup(1), saved_err = dup(2);
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, 1);
    dup2(null, 2);
  }
  zel_module_list_abs* registry = zel_module_list_factory_create();
  std::fflush(stdout);
  std::fflush(stderr);
  if (saved_out >= 0) dup2(saved_out, 1);
  if (saved_err >= 0) dup2(saved_err, 2);
  for (int fd : {null, saved_out, saved_err})
    if (fd >= 0) close(fd);
  std::vector<zel_module_info*>* modules = registry->get_module_list(false);
  for (zel_module_info* info : *modules) {
    std::printf("%s  [%s]  %s\n", text(info->identifier).c_str(), text(info->component_class).c_str(),
                first_line(info->description).c_str());
    if (specs) {
      std::printf("    in:  %s\n", text(info->in_param_spec).c_str());
      std::printf("    out: %s\n", text(info->out_param_spec).c_str());
    }
  }
  delete modules;
  zel_module_list_factory_destroy(registry);
  return 0;
}
