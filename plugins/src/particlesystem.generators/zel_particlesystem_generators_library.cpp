// The library's three entry functions, reached only by the registry ("particlesystem.generators").
#include "module/zel_module.h"
#include "zel_particlesystem_generate_mesh.h"
#include "zel_particlesystem_generate_simple.h"

// Maps the indices 0 and 1 to the two generator classes, creating, deleting and counting them; the
// switch, the delete bound and the count must change together.
ZEL_MODULE_LIBRARY_DECLARE(particlesystem_generators);

zel_module* zel_module_particlesystem_generators_cm(uint64_t index, void*)
{
  switch (index) {
    case 0: return new module_particlesystem_generate_simple();
    case 1: return new module_particlesystem_generate_mesh();
    default: return nullptr;
  }
}

void zel_module_particlesystem_generators_dm(zel_module* module, uint64_t index)
{
  // An index that creates nothing deletes nothing either.
  if (index <= 1 && module) delete module;
}

uint64_t zel_module_particlesystem_generators_nm(zel_engine_environment*)
{
  return 2;
}
