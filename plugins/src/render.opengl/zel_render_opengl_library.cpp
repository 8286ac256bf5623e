// The library's three entry functions. The create function's index is the module's number in
// the table below; the registry registers the modules in this order.
#include "zel_render_gl_camera.h"
#include "zel_render_gl_light.h"
#include "zel_render_gl_matrix.h"
#include "zel_render_gl_state.h"

// Creates, destroys and counts the modules of this library for its host. The host can ask for the
// count, create modules by index below that count, and hand each one back with its index for
// deletion. The functions share only the numbering, so the switch and module_count must change
// together.
ZEL_MODULE_LIBRARY_DECLARE(render_opengl);

namespace {
// Must stay one above the highest case in the switch: cases 0 to 28 make 29. A smaller number
// would also make the destroy function ignore the last modules.
const uint64_t module_count = 29;
}

zel_module* zel_module_render_opengl_cm(uint64_t index, void*)
{
  switch (index) {
    case 0: return new module_render_gl_blend_mode();
    case 1: return new module_render_gl_orbit_camera();
    case 2: return new module_render_gl_target_camera();
    case 3: return new module_render_gl_freelook_camera();
    case 4: return new module_render_gl_translate();
    case 5: return new module_render_gl_depth_buffer();
    case 6: return new module_render_gl_rotate();
    case 7: return new module_render_gl_light_directional();
    case 8: return new module_render_gl_rendering_mode();
    case 9: return new module_render_gl_material_param();
    case 10: return new module_render_gl_scale();
    case 11: return new module_render_gl_matrix_multiply();
    case 12: return new module_render_gl_color();
    case 13: return new module_render_gl_ortho_2d();
    case 14: return new module_render_gl_fog();
    case 15: return new module_render_gl_backface_culling();
    case 16: return new module_render_gl_rotate_quat();
    case 17: return new module_render_gl_normalize();
    case 18: return new module_render_gl_matrix_get();
    case 19: return new module_render_gl_line_width();
    case 20: return new module_render_gl_depth_buffer_clear();
    case 21: return new module_render_gl_depth_func();
    case 22: return new module_render_gl_texture_bind();
    case 23: return new module_render_gl_viewport_size();
    case 24: return new module_render_gl_buffer_clear();
    case 25: return new module_render_gl_build_cubemap_texture();
    case 26: return new module_render_gl_texture_coord_gen();
    case 27: return new module_render_gl_get_camera_orientation();
    case 28: return new module_render_gl_frustum();
    // An index of 29 or more creates nothing, so a caller has to be ready for null.
    default: return nullptr;
  }
}

void zel_module_render_opengl_dm(zel_module* module, uint64_t index)
{
  // The index is only checked against the range and does not select a type. The virtual destructor
  // picks the right class, so deleting through the base pointer is enough.
  if (index >= module_count || !module) return;
  delete module;
}

uint64_t zel_module_render_opengl_nm(zel_engine_environment*)
{
  return module_count;
}
