// The particle render library's three entry functions ("particlesystem.render").
//
// Four renderers: simple (0), centre (1), sparks (2) and extended (3).
#include "module/zel_module.h"
#include "zel_particlesystem_render_center.h"
#include "zel_particlesystem_render_ext.h"
#include "zel_particlesystem_render_simple.h"
#include "zel_particlesystem_render_sparks.h"

ZEL_MODULE_LIBRARY_DECLARE(particlesystem_render);

// Has to match the cases of the switch below.
constexpr uint64_t slot_count = 4;

zel_module* zel_module_particlesystem_render_cm(uint64_t index, void*)
{
  if (index >= slot_count) return nullptr;
  // index is 0 to 3 here, so default stands for the extended renderer, slot 3.
  switch (index) {
    case 0: return new module_particlesystem_render();
    case 1: return new module_particlesystem_render_c();
    case 2: return new module_particlesystem_render_sparks();
    default: return new module_particlesystem_render_ext();
  }
}

// Deletes through the base class, whose virtual destructor frees the right renderer; index is only
// checked against the slot count, not used to pick the type.
void zel_module_particlesystem_render_dm(zel_module* module, uint64_t index)
{
  if (index >= slot_count || !module) return;
  delete module;
}

uint64_t zel_module_particlesystem_render_nm(zel_engine_environment*)
{
  return slot_count;
}
