// The text module on the GL rig with DejaVu Sans copied into the test's HOME (the engine file
// system's base path), an orthographic projection of 64 pixels per unit on a 256 x 128
// framebuffer, and the lit-pixel box of what a frame drew.
#ifndef ZEL_TEST_RENDER_TEXT_SUPPORT_H
#define ZEL_TEST_RENDER_TEXT_SUPPORT_H

#include <FTGL/ftgl.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/zel_module_engine_info.h"
#include "gl_module_test.h"
#include "module/zel_module_param.h"
#include "zel_builtin_modules.h"
#include "zel_text_s.h"
#include "zelfst/zelf.h"

namespace text_test {

inline std::string home()
{
  const char* h = std::getenv("HOME");
  return h ? h : "/tmp";
}

inline std::string read_file(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& bytes)
{
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

const char* const dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Lit pixels of the framebuffer: a channel above the threshold.
struct pixel_box {
  int count = 0;
  int left = 1 << 30, right = -1, bottom = 1 << 30, top = -1;
  int width() const { return count ? right - left + 1 : 0; }
  int height() const { return count ? top - bottom + 1 : 0; }
};

class text_gl_test : public gl_module_test {
 protected:
  static constexpr int fb_width = 256, fb_height = 128;
  static constexpr float left_edge = -2.0f, bottom_edge = -0.5f, pixels_per_unit = 64.0f;

  zelf fs;
  zel_module_engine_info info;
  zel_module_text_s* text = nullptr;
  zel_module_param_list in, out;

  void SetUp() override
  {
    gl_module_test::SetUp();
    write_file(home() + "/DejaVuSans.ttf", read_file(dejavu));
    fs.set_base_path(zel_string((home() + "/").c_str()));
    info.filesystem = &fs;
    use_framebuffer(fb_width, fb_height);
    // Filled polygons (the cache starts at points, front and back).
    gs->polygon_mode_set(0, 2);
    gs->polygon_mode_set(1, 2);
    gs->matrix_mode(0);
    gs->matrix_load_identity();
    gs->matrix_ortho(-2.0, 2.0, -0.5, 1.5, -1000.0, 1000.0);
    gs->matrix_mode(1);
    gs->matrix_load_identity();
    text = make();
  }
  void TearDown() override
  {
    destroy(text);
    gl_module_test::TearDown();
  }

  zel_module_text_s* make(zel_module_param_list* i = nullptr, zel_module_param_list* o = nullptr)
  {
    zel_module_text_s* m = static_cast<zel_module_text_s*>(zel_module_render_text_cm(0, nullptr));
    m->engine_info = &info;
    m->declare_params(i ? *i : in, o ? *o : out);
    zel_module_info description;
    m->module_info(&description);
    return m;
  }
  static void destroy(zel_module_text_s* m)
  {
    if (m) zel_module_render_text_dm(m, 0);
  }

  // Values as a command sets them: the parameter, its counter, the module's count, the notice.
  void command_float(zel_module_param_float* p, float v)
  {
    p->set(v, 0);
    p->updates++;
    text->param_updates++;
    text->param_set_notify(p->name);
  }
  void command_int(zel_module_param_int* p, int v)
  {
    p->set(v, 0);
    p->updates++;
    text->param_updates++;
    text->param_set_notify(p->name);
  }
  void set_text(const std::string& t)
  {
    text->text_in->set(zel_string(t.c_str()), 0);
    text->text_in->updates++;
  }
  void set_font(const std::string& name, bool notify = true)
  {
    text->font_in->set(zel_string(name.c_str()), 0);
    text->font_in->updates++;
    if (notify) text->param_set_notify(text->font_in->name);
  }
  // A frame as the engine makes one: run, then the render output.
  void frame()
  {
    text->run();
    text->output(text->render_out);
  }
  void clear()
  {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  // The box of pixels whose channel (0 red .. 3 alpha) is above the threshold.
  pixel_box lit(int channel = 3, int threshold = 100)
  {
    std::vector<unsigned char> p = zel_gl_read_pixels(0, 0, fb_width, fb_height);
    pixel_box b;
    for (int y = 0; y < fb_height; y++)
      for (int x = 0; x < fb_width; x++)
        if (p[4 * (y * fb_width + x) + channel] > threshold) {
          b.count++;
          if (x < b.left) b.left = x;
          if (x > b.right) b.right = x;
          if (y < b.bottom) b.bottom = y;
          if (y > b.top) b.top = y;
        }
    return b;
  }
  // Pixel column of an x in font units drawn at scale s.
  static float column(float font_x, float s = 1.0f) { return (font_x * 0.008f * s - left_edge) * pixels_per_unit; }
  static float row(float font_y, float s = 1.0f) { return (font_y * 0.01f * s - bottom_edge) * pixels_per_unit; }

  std::string message() const { return std::string(text->message.zero_add(), text->message.size()); }
};

}  // namespace text_test

#endif
