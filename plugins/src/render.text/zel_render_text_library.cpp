// The library's three entry functions, reached only by the registry ("render.text").
#include "module/zel_module.h"
#include "zel_text_s.h"

ZEL_MODULE_LIBRARY_DECLARE(render_text);

zel_module* zel_module_render_text_cm(uint64_t index, void*)
{
  return index == 0 ? new zel_module_text_s() : nullptr;
}

void zel_module_render_text_dm(zel_module* module, uint64_t index)
{
  if (index == 0 && module) delete module;
}

uint64_t zel_module_render_text_nm(zel_engine_environment*)
{
  return 1;
}
