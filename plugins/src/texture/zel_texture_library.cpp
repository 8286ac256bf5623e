// The texture library's three entry functions, reached only by the registry ("texture").
//
// The library has 20 slots. Slot 14 is the visual fader; every other slot is a stand-in that
// describes itself with its slot's identifier and answers can_run() with false, so the registry
// leaves it out silently until its module is built.
#include "module/zel_module.h"
#include "zel_texture_visual_fader.h"

ZEL_MODULE_LIBRARY_DECLARE(texture);

namespace {

constexpr uint64_t slot_count = 20;
constexpr uint64_t visual_fader_slot = 14;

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
  if (index == visual_fader_slot) return new module_texture_visual_fader();
  return new module_texture_not_built(index);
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
