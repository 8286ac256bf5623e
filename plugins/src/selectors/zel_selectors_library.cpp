// The library's three entry functions, reached only by the registry ("selectors").
#include "module/zel_module.h"
#include "zel_numeric_selectors.h"
#include "zel_string_selector.h"
#include "zel_texture_selector.h"

ZEL_MODULE_LIBRARY_DECLARE(selectors);

// The index is the module's identity: zel_module_selectors_dm accepts the same 0 .. 5 and
// zel_module_selectors_nm reports the count, so a new case means changing all three.
zel_module* zel_module_selectors_cm(uint64_t index, void*)
{
  switch (index) {
    case 0: return new module_float_selector();
    case 1: return new module_float3_selector();
    case 2: return new module_float4_selector();
    case 3: return new module_quaternion_selector();
    case 4: return new module_texture_selector();
    case 5: return new module_string_selector();
    default: return nullptr;
  }
}

// A null module or an index outside the list is ignored.
void zel_module_selectors_dm(zel_module* module, uint64_t index)
{
  if (index <= 5 && module) delete module;
}

uint64_t zel_module_selectors_nm(zel_engine_environment*)
{
  return 6;
}
