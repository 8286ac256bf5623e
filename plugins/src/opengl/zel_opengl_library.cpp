// The library's three entry functions; it offers the output module alone.
#include "module/zel_module.h"
#include "zel_output_screen_opengl.h"

ZEL_MODULE_LIBRARY_DECLARE(opengl);

zel_module* zel_module_opengl_cm(uint64_t index, void*)
{
  if (index == 0) return new module_output_screen_opengl();
  return nullptr;
}

void zel_module_opengl_dm(zel_module* module, uint64_t index)
{
  if (index == 0 && module) delete module;
}

uint64_t zel_module_opengl_nm(zel_engine_environment*)
{
  return 1;
}
