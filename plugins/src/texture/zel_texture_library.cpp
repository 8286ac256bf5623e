// The texture library's three entry functions, reached only by the registry ("texture").
//
// The library has 20 slots. The slot pairs 0/1, 2/3 and 4/5 make the same loader class and tell
// it the slot's lowest bit, which picks how it lists itself (bitmap or texture loader).
#include "module/zel_module.h"
#include "zel_texture_blur.h"
#include "zel_texture_loaders.h"
#include "zel_texture_modifiers.h"
#include "zel_texture_screenshot.h"
#include "zel_texture_surfaces.h"
#include "zel_texture_visual_fader.h"

ZEL_MODULE_LIBRARY_DECLARE(texture);

namespace {

constexpr uint64_t slot_count = 20;

}  // namespace

zel_module* zel_module_texture_cm(uint64_t index, void*)
{
  if (index >= slot_count) return nullptr;
  const int output_mode = (int)(index & 1);
  switch (index) {
    case 0:
    case 1: return new module_texture_load_png(output_mode);
    case 2:
    case 3: return new module_texture_load_jpeg(output_mode);
    case 4:
    case 5: return new module_texture_load_jpeg_alpha(output_mode);
    case 6: return new module_texture_load_bitmap2texture();
    case 7: return new module_texture_load_png_cubemap();
    case 8: return new zel_module_rendered_texture_single();
    case 9: return new module_texture_translate();
    case 10: return new module_texture_scale();
    case 11: return new module_texture_rotate();
    case 12: return new module_texture_parameter();
    case 13: return new module_texture_effect_blur();
    case 14: return new module_texture_visual_fader();
    case 15: return new module_texture_render_surface_color_depth_buffer();
    case 16: return new module_texture_render_surface_color_buffer();
    case 17: return new module_texture_render_buffer();
    case 18: return new module_texture_dummy();
    case 19: return new module_texture_screenshot_hires();
    default: return nullptr;
  }
}

void zel_module_texture_dm(zel_module* module, uint64_t index)
{
  if (index >= slot_count || !module) return;
  delete module;
}

uint64_t zel_module_texture_nm(zel_engine_environment*)
{
  return slot_count;
}
