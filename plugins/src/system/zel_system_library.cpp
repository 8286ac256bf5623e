// The library's three entry functions, reached only by the registry ("system"). The count is
// the number of modules built so far; their indices never change.
#include "module/zel_module.h"
#include "zel_system_control.h"
#include "zel_system_files.h"
#include "zel_system_joystick.h"
#include "zel_system_state_loader.h"
#include "zel_system_time.h"

ZEL_MODULE_LIBRARY_DECLARE(system);

namespace {

constexpr uint64_t module_count = 10;

}  // namespace

zel_module* zel_module_system_cm(uint64_t index, void*)
{
  switch (index) {
    case 0: return new module_system_shutdown();
    case 1: return new module_system_time();
    case 2: return new module_system_blocker();
    case 3: return new module_system_clock();
    case 4: return new module_system_trig_sequencer();
    case 5: return new module_system_blocker_loading();
    case 6: return new module_system_file_chooser();
    case 7: return new module_string_resource_to_string();
    case 8: return new module_render_state();
    case 9: return new module_system_joystick();
    default: return nullptr;
  }
}

void zel_module_system_dm(zel_module* module, uint64_t index)
{
  if (index >= module_count || !module) return;
  delete module;
}

uint64_t zel_module_system_nm(zel_engine_environment*)
{
  return module_count;
}
