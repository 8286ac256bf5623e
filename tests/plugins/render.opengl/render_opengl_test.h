// The fixture of the render.opengl tests: the GL module fixture plus the library's modules made
// and driven as their components do.
#ifndef ZEL_TEST_RENDER_OPENGL_TEST_H
#define ZEL_TEST_RENDER_OPENGL_TEST_H

#include <cstring>
#include <memory>
#include <vector>

#include "gl_call_recorder.h"
#include "gl_module_test.h"
#include "module_driver.h"

ZEL_MODULE_LIBRARY_DECLARE(render_opengl);
ZEL_MODULE_LIBRARY_DECLARE(opengl);

// The library's create indices.
enum {
  m_blend_mode = 0,
  m_orbit_camera = 1,
  m_target_camera = 2,
  m_freelook_camera = 3,
  m_translate = 4,
  m_depth_buffer = 5,
  m_rotate = 6,
  m_light_directional = 7,
  m_rendering_mode = 8,
  m_material_param = 9,
  m_scale = 10,
  m_matrix_multiply = 11,
  m_color = 12,
  m_ortho_2d = 13,
  m_fog = 14,
  m_backface_culling = 15,
  m_rotate_quat = 16,
  m_normalize = 17,
  m_matrix_get = 18,
  m_line_width = 19,
  m_depth_buffer_clear = 20,
  m_depth_func = 21,
  m_texture_bind = 22,
  m_viewport_size = 23,
  m_buffer_clear = 24,
  m_build_cubemap = 25,
  m_texture_coord_gen = 26,
  m_camera_orientation = 27,
  m_frustum = 28,
  m_count = 29
};

class render_opengl_test : public gl_module_test {
 protected:
  // The state every frame starts from: the output module's activation (blending on with
  // source alpha, fill, depth off, line width 1, identity matrices, the default material).
  void frame_start()
  {
    if (!screen_) screen_.reset(new module_driver(zel_module_opengl_cm, zel_module_opengl_dm, 0));
    screen_->module->activate_offscreen();
    gs->matrix_mode(1);
  }

  // The cache without its scratch matrices and its mode index, to compare what a module leaves
  // behind (the mode a module leaves current is checked on its own).
  struct cache_snapshot {
    std::vector<unsigned char> bytes;
    explicit cache_snapshot(const zel_gl_state& s)
    {
      const unsigned char* base = reinterpret_cast<const unsigned char*>(&s);
      bytes.assign(base, base + sizeof(zel_gl_state));
      for (const float* scratch : {s.matrix_scratch_a, s.matrix_scratch_b}) {
        const size_t offset = reinterpret_cast<const unsigned char*>(scratch) - base;
        std::memset(bytes.data() + offset, 0, 16 * sizeof(float));
      }
      const size_t mode = reinterpret_cast<const unsigned char*>(&s.current_matrix_mode) - base;
      std::memset(bytes.data() + mode, 0, sizeof(s.current_matrix_mode));
    }
    bool operator==(const cache_snapshot& o) const { return bytes == o.bytes; }
  };

  static std::unique_ptr<module_driver> make(uint64_t index)
  {
    return std::unique_ptr<module_driver>(
        new module_driver(zel_module_render_opengl_cm, zel_module_render_opengl_dm, index));
  }

 private:
  std::unique_ptr<module_driver> screen_;
};

#endif
