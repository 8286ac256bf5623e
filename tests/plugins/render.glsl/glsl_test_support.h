// A plugin configuration folder of the test's own under the test's HOME, with shader files written
// into its render.glsl folder, and the registry's view of the shader library over it.
#ifndef ZEL_TESTS_RENDER_GLSL_SUPPORT_H
#define ZEL_TESTS_RENDER_GLSL_SUPPORT_H

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "module/zel_module.h"
#include "module/zel_module_list.h"

ZEL_MODULE_LIBRARY_DECLARE(render_glsl);

namespace glsl_test {

inline std::string str(const zel_string& s) { return std::string(s.chars.elements ? s.chars.elements : "", s.size()); }

// Each folder is new: its name counts up within the process.
class config_folder {
 public:
  std::string path;  // ends with "/"
  config_folder()
  {
    static int serial = 0;
    const char* home = std::getenv("HOME");
    path = std::string(home ? home : "/tmp") + "/plugin-config-" + std::to_string(++serial) + "/";
    make(path);
    make(path + "render.glsl");
  }
  // Writes a file below the render.glsl folder, making its folders.
  void write(const std::string& relative, const std::string& text) const
  {
    std::string full = path + "render.glsl/" + relative;
    for (size_t p = full.find('/', path.size() + 12); p != std::string::npos; p = full.find('/', p + 1))
      make(full.substr(0, p));
    std::ofstream f(full, std::ios::binary);
    f << text;
  }
  std::string file(const std::string& relative) const { return path + "render.glsl/" + relative; }

 private:
  static void make(const std::string& dir) { ::mkdir(dir.c_str(), 0755); }
};

// identifier -> module index of the shader library's modules a registry over the folder lists.
inline std::map<std::string, int> listed(const std::string& config_path)
{
  const zel_module_library table[] = {
      {"render.glsl", zel_module_render_glsl_cm, zel_module_render_glsl_dm, zel_module_render_glsl_nm}};
  zel_module_list registry(table, 1, zel_string(config_path.c_str()));
  registry.init();
  std::map<std::string, int> out;
  for (const auto& entry : registry.plugins_by_key)
    out[str(entry.first)] = static_cast<zel_module_plugin_info*>(entry.second)->module_index;
  registry.destroy();
  return out;
}

}  // namespace glsl_test

#endif
