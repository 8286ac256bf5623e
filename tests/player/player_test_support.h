// Shared by the player tests: a fresh folder and HOME per test, state scripts written into it,
// and the process's one module registry (made after the media-player sound argument is in place,
// as the manager makes it).
#ifndef ZEL_TESTS_PLAYER_TEST_SUPPORT_H
#define ZEL_TESTS_PLAYER_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/zel_argvector.h"
#include "foundation/zel_base64.h"
#include "core/zel_module_engine_info.h"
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

// A state within every limit whose frames are slow all the same: `rectangles` full-size textured
// rectangles drawn into a 4096 x 4096 render surface every frame (70 to 200 ms each on llvmpipe
// on this machine, idle to busy; nothing charges drawing time). Its texture comes a frame after
// loading, so the first frame draws nothing.
inline std::string slow_state(int rectangles)
{
  std::ostringstream s;
  s << "component_create bitmaps;generators;plasma plasma 0 0\n"
    << "component_create texture;loaders;bitmap2texture plasma_tex 0 1\n"
    << "param_connect plasma_tex bitmap plasma bitmap\n"
    << "component_create texture;buffers;render_surface_single surface 2 0\n"
    << "param_set surface texture_size 15\n"
    << "param_set surface size_x 4096\n"
    << "param_set surface size_y 4096\n"
    << "param_set surface support_feedback 0\n";
  for (int i = 0; i < rectangles; ++i) {
    s << "component_create renderers;basic;textured_rectangle layer" << i << " 1 " << i << "\n"
      << "param_set layer" << i << " size 1,1,0\n"
      << "param_connect layer" << i << " texture_in plasma_tex texture\n"
      << "param_connect surface render_in layer" << i << " render_out\n";
  }
  s << "component_create renderers;basic;textured_rectangle picture 3 0\n"
    << "param_set picture size 1,1,0\n"
    << "param_connect picture texture_in surface texture_out\n"
    << "param_connect screen0 screen picture render_out\n";
  return s.str();
}

// A state that holds 256 MiB of render surface (4096 x 4096, two buffers for feedback, colour
// and depth; within state_memory_bytes), drawn every frame.
inline std::string big_surface_state()
{
  return "component_create renderers;basic;colored_rectangle fill 0 0\n"
         "param_set fill size 1,1,0\n"
         "param_set fill color 1,1,0,1\n"
         "component_create texture;buffers;render_surface_single surface 1 0\n"
         "param_set surface texture_size 15\n"
         "param_set surface size_x 4096\n"
         "param_set surface size_y 4096\n"
         "param_connect surface render_in fill render_out\n"
         "component_create renderers;basic;textured_rectangle picture 2 0\n"
         "param_set picture size 1,1,0\n"
         "param_connect picture texture_in surface texture_out\n"
         "param_connect screen0 screen picture render_out\n";
}

// A state that draws a rectangle over the whole view through a fragment program of its own.
inline std::string fragment_program_state(const std::string& fragment)
{
  const char* vertex = "void main(void)\n{\n  gl_Position = ftransform();\n}\n";
  return "component_create renderers;shaders;glsl_loader shader 0 0\n"
         "component_create renderers;basic;colored_rectangle fill 0 0\n"
         "param_set fill size 1,1,0\n"
         "param_connect screen0 screen shader render_out\n"
         "param_connect shader render_in fill render_out\n"
         "ps64 shader vertex_program " +
         std::string(base64_encode(zel_string(vertex)).zero_add()) + "\nps64 shader fragment_program " +
         std::string(base64_encode(zel_string(fragment.c_str())).zero_add()) + "\n";
}

// A state whose cost is all in its pixels, drawn straight to the screen: a rectangle over the
// whole view whose fragment program runs `loops` steps a pixel. Issuing it takes no time; the
// driver draws it when the frame's GL work is waited for (the host's swap).
inline std::string pixel_cost_state(int loops)
{
  std::ostringstream fragment;
  fragment << "void main(void)\n{\n  float v = gl_FragCoord.x * 0.001;\n"
           << "  for (int i = 0; i < " << loops << "; ++i) v = sin(v * 1.0001 + 0.5);\n"
           << "  gl_FragColor = vec4(0.0, 0.0, abs(v) * 0.001, 1.0);\n}\n";
  return fragment_program_state(fragment.str());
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


// Audio blocks in the order the host could send them, each row checked after its block: both
// arrays keep the used count of their longest block, a short block zero-fills up to 512 and
// leaves entry 512 alone, and a block without values changes nothing. `feed` hands one block
// (wave, spectrum, count) over the way the test's caller does.
using audio_feed = std::function<void(const float* wave, const float* spectrum, int count)>;

inline void run_audio_block_table(const audio_feed& feed, const zel_engine_float_array& wave,
                                  const zel_engine_float_array& spectrum)
{
  enum source { long_block, short_block, no_values };
  struct row {
    const char* name;
    source from;
    int count;
    uint64_t used;
    source head;       // what the first 256 entries hold
    bool middle_zero;  // entries 256 to 511: zeros, or the long block's
  };
  const row rows[] = {
      {"1024 values", long_block, 1024, 513, long_block, false},
      {"then 256 values", short_block, 256, 513, short_block, true},
      {"then a null pointer with count 300", no_values, 300, 513, short_block, true},
      {"then count 0", short_block, 0, 513, short_block, true},
      {"then count -5", short_block, -5, 513, short_block, true},
  };
  // Distinct values per block and per array, none of them zero.
  std::vector<float> long_wave(1024), long_spectrum(1024), short_wave(256), short_spectrum(256);
  for (size_t i = 0; i < 1024; ++i) {
    long_wave[i] = 1.0f + static_cast<float>(i);
    long_spectrum[i] = -1.0f - static_cast<float>(i);
  }
  for (size_t i = 0; i < 256; ++i) {
    short_wave[i] = 0.25f + 0.5f * static_cast<float>(i);
    short_spectrum[i] = -0.25f - 0.5f * static_cast<float>(i);
  }
  struct array_case {
    const char* name;
    const zel_engine_float_array& array;
    const std::vector<float>& long_values;
    const std::vector<float>& short_values;
  };
  const array_case arrays[] = {{"wave", wave, long_wave, short_wave},
                               {"spectrum", spectrum, long_spectrum, short_spectrum}};
  for (const row& r : rows) {
    switch (r.from) {
      case long_block: feed(long_wave.data(), long_spectrum.data(), r.count); break;
      case short_block: feed(short_wave.data(), short_spectrum.data(), r.count); break;
      case no_values: feed(nullptr, nullptr, r.count); break;
    }
    for (const array_case& a : arrays) {
      SCOPED_TRACE(std::string(r.name) + ", " + a.name);
      const zel_avector<float>& v = a.array.array;
      ASSERT_EQ(v.used, r.used);
      const std::vector<float>& head = r.head == long_block ? a.long_values : a.short_values;
      for (size_t i = 0; i < 256; ++i) ASSERT_EQ(v.elements[i], head[i]) << "entry " << i;
      for (size_t i = 256; i < 512; ++i)
        ASSERT_EQ(v.elements[i], r.middle_zero ? 0.0f : a.long_values[i]) << "entry " << i;
      ASSERT_EQ(v.elements[512], a.long_values[512]);
    }
  }
}

}  // namespace player_test

#endif
