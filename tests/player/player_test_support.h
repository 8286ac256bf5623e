// Shared by the player tests: a fresh folder and HOME per test, state scripts written into it,
// and the process's one module registry (made after the media-player sound argument is in place,
// as the manager makes it).
#ifndef ZEL_TESTS_PLAYER_TEST_SUPPORT_H
#define ZEL_TESTS_PLAYER_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/zel_argvector.h"
#include "foundation/zel_string.h"
#include "zel_builtin_modules.h"

namespace player_test {

inline std::string str(const zel_string& s) { return std::string(s.zero_add(), s.size()); }

inline void make_folders(const std::string& path)
{
  std::string partial;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!partial.empty()) mkdir(partial.c_str(), 0755);
    }
    if (i < path.size()) partial.push_back(path[i]);
  }
}

inline void write_file(const std::string& path, const std::string& text)
{
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos) make_folders(path.substr(0, slash));
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::string read_file(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool exists(const std::string& path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A new folder under the test program's HOME (fresh for every test program).
inline std::string temp_folder(const std::string& tag)
{
  static std::string base;
  if (base.empty()) {
    const char* home = getenv("HOME");
    base = std::string(home && *home ? home : "/tmp");
  }
  std::string pattern = base + "/" + tag + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  char* made = mkdtemp(buffer.data());
  return made ? std::string(made) : std::string();
}

// A state that fills the whole frame with one colour (r, g, b in 0..1).
inline std::string solid_state(float r, float g, float b)
{
  std::ostringstream s;
  s << "component_create renderers;basic;colored_rectangle fill 0 0\n"
    << "param_set fill size 1,1,0\n"
    << "param_set fill color " << r << "," << g << "," << b << ",1\n"
    << "param_connect screen0 screen fill render_out\n";
  return s.str();
}

// A state that never finishes loading: a colour line that nothing pulls never reports loaded.
inline std::string never_loading_state(float r, float g, float b)
{
  return solid_state(r, g, b) + "component_create renderers;oscilloscopes;simple_colorline waiting 0 0\n";
}

// A state whose module the registry does not know: it fails to load.
inline std::string broken_state() { return "component_create no;such;module nothing 0 0\n"; }

// The bundled dissolve fader, as a plain script.
inline std::string dissolve_fader()
{
  return read_file(std::string(ZEL_SOURCE_ROOT) + "/data/visuals_faders/dissolve.state");
}

// The registry every test engine is built on (made once, with the listener for host audio).
inline zel_module_list_abs* registry()
{
  static zel_module_list_abs* list = [] {
    zel_argvector& a = zel_argvector::instance;
    const zel_string argument("-sound_type_media_player");
    bool present = false;
    for (uint64_t i = 0; i < a.arguments.used; ++i) present = present || a.arguments.elements[i] == argument;
    if (!present) a.arguments[a.arguments.used] = argument;
    return zel_module_list_factory_create();
  }();
  return list;
}

// Gives the test a HOME of its own, so fx-level files never leak from one test into the next.
class fresh_home {
 public:
  fresh_home()
  {
    const char* old = getenv("HOME");
    saved = old ? old : "";
    home = temp_folder("home");
    setenv("HOME", home.c_str(), 1);
  }
  ~fresh_home() { setenv("HOME", saved.c_str(), 1); }
  std::string home;

 private:
  std::string saved;
};

}  // namespace player_test

#endif
