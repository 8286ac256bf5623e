// The bitmap generator library's three entry functions, reached only by the registry
// ("bitmap.generators").
//
// Seven slots: blob and concentric circles as bitmap (even slot) and texture producers (odd
// slot), then plasma, subplasma and Perlin noise. A slot whose module is not built yet describes
// itself and answers can_run() with false, so the registry skips it and indices never shift.
#include "module/zel_module.h"
#include "zel_bitmap_generators_shapes.h"

ZEL_MODULE_LIBRARY_DECLARE(bitmap_generators);

namespace {

constexpr uint64_t slot_count = 7;

const char* const slot_identifiers[slot_count] = {
    "bitmaps;generators;blob||bitmaps;generators;particles;blob",
    "texture;particles;blob",
    "bitmaps;generators;concentric_circles||bitmaps;generators;particles;concentric_circles",
    "texture;particles;concentric_circles",
    "bitmaps;generators;plasma",
    "bitmaps;generators;subplasma",
    "bitmaps;generators;perlin_noise",
};

class module_bitmap_not_built : public zel_module {
 public:
  explicit module_bitmap_not_built(uint64_t slot) : slot_(slot) {}
  void module_info(zel_module_info* info) override
  {
    info->identifier = slot_identifiers[slot_];
    info->component_class = "bitmap";
    info->out_param_spec = "bitmap:bitmap";
  }
  bool can_run() override { return false; }

 private:
  uint64_t slot_;
};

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
    default: return new module_bitmap_not_built(index);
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
