// The particle render library's three entry functions ("particlesystem.render").
//
// Four slots: the simple renderer in slot 0; slots 1 to 3 describe themselves and answer
// can_run() with false until their renderers are built, so the registry skips them silently and
// the indices never shift.
#include "module/zel_module.h"
#include "zel_particlesystem_render_simple.h"

ZEL_MODULE_LIBRARY_DECLARE(particlesystem_render);

namespace {

constexpr uint64_t slot_count = 4;

const char* const slot_identifiers[slot_count] = {
    "renderers;particlesystems;simple",
    "renderers;particlesystems;render_particle_center",
    "renderers;particlesystems;sparks",
    "renderers;particlesystems;render_particlesystem_ext",
};

class module_particlesystem_render_not_built : public zel_module {
 public:
  explicit module_particlesystem_render_not_built(uint64_t slot) : slot_(slot) {}
  void module_info(zel_module_info* info) override
  {
    info->identifier = slot_identifiers[slot_];
    info->component_class = "render";
  }
  bool can_run() override { return false; }

 private:
  uint64_t slot_;
};

}  // namespace

zel_module* zel_module_particlesystem_render_cm(uint64_t index, void*)
{
  if (index >= slot_count) return nullptr;
  if (index == 0) return new module_particlesystem_render();
  return new module_particlesystem_render_not_built(index);
}

void zel_module_particlesystem_render_dm(zel_module* module, uint64_t index)
{
  if (index >= slot_count || !module) return;
  delete module;
}

uint64_t zel_module_particlesystem_render_nm(zel_engine_environment*)
{
  return slot_count;
}
