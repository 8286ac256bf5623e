// The library's three entry functions, reached only by the registry ("_deprecated"). Every
// identifier starts with "!": states still create the modules, module lists do not show them.
#include "module/zel_module.h"
#include "zel_deprecated_depth.h"
#include "zel_kaleido_star.h"
#include "zel_mesh_old_supershape.h"

ZEL_MODULE_LIBRARY_DECLARE(_deprecated);

zel_module* zel_module__deprecated_cm(uint64_t index, void*)
{
  switch (index) {
    case 0: return new zel_depth_test();
    case 1: return new zel_depth_mask();
    case 2: return new zel_module_mesh_old_supershape();
    case 3: return new zel_module_kaleido_star();
    default: return nullptr;
  }
}

void zel_module__deprecated_dm(zel_module* module, uint64_t index)
{
  if (index <= 3 && module) delete module;
}

uint64_t zel_module__deprecated_nm(zel_engine_environment*)
{
  return 4;
}
