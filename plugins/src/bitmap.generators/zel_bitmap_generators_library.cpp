// The bitmap generator library's three entry functions, reached only by the registry
// ("bitmap.generators").
//
// Seven slots: blob and concentric circles as bitmap (even slot) and texture producers (odd
// slot), then plasma, subplasma and Perlin noise.
#include "module/zel_module.h"
#include "zel_bitmap_generators_perlin.h"
#include "zel_bitmap_generators_plasma.h"
#include "zel_bitmap_generators_shapes.h"

ZEL_MODULE_LIBRARY_DECLARE(bitmap_generators);

namespace {

constexpr uint64_t slot_count = 7;

}  // namespace

zel_module* zel_module_bitmap_generators_cm(uint64_t index, void*)
{
  if (index >= slot_count) return nullptr;
  const int output_mode = (int)(index & 1);
  switch (index) {
    case 0:
    case 1: return new module_bitmap_generators_blob(output_mode);
    case 2:
    case 3: return new module_bitmap_generators_concentric_circles(output_mode);
    case 4: return new module_bitmap_plasma();
    case 5: return new module_bitmap_subplasma();
    case 6: return new module_bitmap_perlin_noise();
    default: return nullptr;
  }
}

void zel_module_bitmap_generators_dm(zel_module* module, uint64_t index)
{
  if (index >= slot_count || !module) return;
  delete module;
}

uint64_t zel_module_bitmap_generators_nm(zel_engine_environment*)
{
  return slot_count;
}
