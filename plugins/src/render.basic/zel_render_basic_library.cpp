// The library's three entry functions, reached only by the registry ("render.basic").
#include "module/zel_module.h"
#include "zel_render_basic_lines.h"
#include "zel_render_basic_rectangles.h"

ZEL_MODULE_LIBRARY_DECLARE(render_basic);

// The indices run from 0 to 4. Adding a module takes a new case here, a higher limit in
// zel_module_render_basic_dm and a larger count in zel_module_render_basic_nm.
zel_module* zel_module_render_basic_cm(uint64_t index, void*)
{
  switch (index) {
    case 0: return new module_render_basic_textured_rectangle();
    case 1: return new module_render_basic_colored_rectangle();
    case 2: return new module_render_line();
    case 3: return new module_render_basic_oscilloscope();
    case 4: return new module_render_basic_simple_colorline();
    default: return nullptr;
  }
}

void zel_module_render_basic_dm(zel_module* module, uint64_t index)
{
  // The delete goes through the base pointer, so zel_module needs a virtual destructor.
  if (index <= 4 && module) delete module;
}

uint64_t zel_module_render_basic_nm(zel_engine_environment*)
{
  return 5;
}
