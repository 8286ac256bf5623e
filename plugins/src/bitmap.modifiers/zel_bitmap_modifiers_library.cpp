// The bitmap modifier library's three entry functions, reached only by the registry
// ("bitmap.modifiers").
//
// 27 slots: texture to bitmap, bitmap to particle system and add noise, then one blend per mode
// 0 .. 23 (mode 24 is reached through a blend's blend_type).
#include "module/zel_module.h"
#include "zel_bitmap_blend.h"
#include "zel_bitmap_conversions.h"

ZEL_MODULE_LIBRARY_DECLARE(bitmap_modifiers);

namespace {

constexpr uint64_t slot_count = 27;

}  // namespace

zel_module* zel_module_bitmap_modifiers_cm(uint64_t index, void*)
{
  switch (index) {
    case 0: return new module_texture_to_bitmap();
    case 1: return new module_bitmap_to_particlesystem();
    case 2: return new module_bitmap_add_noise();
    default: return index < slot_count ? new module_bitmap_blend((int)(index - 3)) : nullptr;
  }
}

void zel_module_bitmap_modifiers_dm(zel_module* module, uint64_t)
{
  delete module;
}

uint64_t zel_module_bitmap_modifiers_nm(zel_engine_environment*)
{
  return slot_count;
}
