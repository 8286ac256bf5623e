// The library's three entry functions, reached only by the registry ("math.oscillators").
#include "module/zel_module.h"
#include "zel_float_sequencer.h"
#include "zel_oscillator.h"
#include "zel_inside_range.h"
#include "zel_pulse_oscillator.h"

// The create switch, the delete bound and the module count below describe the same four modules,
// indices 0 to 3, and have to change together.
ZEL_MODULE_LIBRARY_DECLARE(math_oscillators);

zel_module* zel_module_math_oscillators_cm(uint64_t index, void*)
{
  switch (index) {
    case 0: return new module_plugin_maths_oscillator();
    case 1: return new module_plugin_maths_oscillators_float_sequencer();
    case 2: return new module_plugin_maths_oscillators_inside_range();
    case 3: return new module_plugin_maths_oscillators_pulse_oscillator();
    default: return nullptr;
  }
}

void zel_module_math_oscillators_dm(zel_module* module, uint64_t index)
{
  // Index 3 is the last one the switch creates; anything above it never came from there. The
  // delete goes through the base class, whose virtual destructor reaches the derived module.
  if (index <= 3 && module) delete module;
}

uint64_t zel_module_math_oscillators_nm(zel_engine_environment*)
{
  return 4;
}
