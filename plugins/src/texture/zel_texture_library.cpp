// The texture library's three entry functions, reached only by the registry ("texture").
//
// The library has 20 slots. The slot pairs 0/1, 2/3 and 4/5 make the same loader class and tell
// it the slot's lowest bit, which picks how it lists itself (bitmap or texture loader). A slot
// whose module is not built yet is a stand-in that describes itself with its slot's identifier
// and answers can_run() with false, so the registry leaves it out silently and indices never
// shift.
#include "module/zel_module.h"
#include "zel_texture_loaders.h"
#include "zel_texture_modifiers.h"
#include "zel_texture_visual_fader.h"

ZEL_MODULE_LIBRARY_DECLARE(texture);

namespace {

constexpr uint64_t slot_count = 20;

struct slot_description {
  const char* identifier;
  const char* component_class;
};

const slot_description slots[slot_count] = {
    {"bitmaps;loaders;png_bitm_load", "bitmap"},
    {"texture;loaders;png_tex_load", "texture"},
    {"bitmaps;loaders;jpeg_bitm_load", "bitmap"},
    {"texture;loaders;jpeg_tex_load", "texture"},
    {"bitmaps;loaders;jpeg_bitm_load_alpha", "bitmap"},
    {"texture;loaders;jpeg_tex_load_alpha", "texture"},
    {"texture;loaders;bitmap2texture", "texture"},
    {"texture;loaders;png_cubemap_load", "texture"},
    {"texture;buffers;render_surface_single", "texture"},
    {"texture;modifiers;translate", "texture"},
    {"texture;modifiers;scale", "texture"},
    {"texture;modifiers;rotate", "texture"},
    {"texture;modifiers;tex_parameters", "texture"},
    {"texture;effects;blur", "texture"},
    {"system;visual_fader", "system"},
    {"texture;buffers;render_surface_color_depth_buffer", "texture"},
    {"texture;buffers;render_surface_color_buffer", "texture"},
    {"texture;buffers;render_buffer", "texture"},
    {"texture;dummies;texture_dummy||dummies;texture_dummy", "texture"},
    {"texture;capture;screenshot_hires", "texture"},
};

// A slot whose module is not built yet.
class module_texture_not_built : public zel_module {
 public:
  explicit module_texture_not_built(uint64_t slot) : slot_(slot) {}
  void module_info(zel_module_info* info) override
  {
    info->identifier = slots[slot_].identifier;
    info->component_class = slots[slot_].component_class;
  }
  bool can_run() override { return false; }

 private:
  uint64_t slot_;
};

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
    case 9: return new module_texture_translate();
    case 10: return new module_texture_scale();
    case 11: return new module_texture_rotate();
    case 12: return new module_texture_parameter();
    case 14: return new module_texture_visual_fader();
    case 18: return new module_texture_dummy();
    default: return new module_texture_not_built(index);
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
