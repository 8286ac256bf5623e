// The library's three entry functions, reached only by the registry ("particlesystem.modifiers").
#include "module/zel_module.h"
#include "zel_particlesystem_modifier_fluid.h"
#include "zel_particlesystem_modifiers.h"

// Creates, deletes and counts the six particle modifiers by index. A new modifier needs its own
// case, a higher delete bound and a higher count, all in the same change.
ZEL_MODULE_LIBRARY_DECLARE(particlesystem_modifiers);

zel_module* zel_module_particlesystem_modifiers_cm(uint64_t index, void*)
{
  switch (index) {
    case 0: return new module_particlesystem_modifier_wind();
    case 1: return new module_particlesystem_modifier_size_noise();
    case 2: return new module_particlesystem_modifier_gravity();
    case 3: return new module_particlesystem_modifier_floor();
    case 4: return new module_particlesystem_modifier_fluid();
    case 5: return new module_particlesystem_modifier_size_mult();
    default: return nullptr;
  }
}

void zel_module_particlesystem_modifiers_dm(zel_module* module, uint64_t index)
{
  // Deleting through the base pointer reaches the right destructor because the one in zel_module
  // is virtual.
  if (index <= 5 && module) delete module;
}

uint64_t zel_module_particlesystem_modifiers_nm(zel_engine_environment*)
{
  return 6;
}
