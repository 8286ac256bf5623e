// The render.skybox library's three entry functions: one module, the sky box.
#include "module/zel_module.h"
#include "zel_render_skybox.h"

ZEL_MODULE_LIBRARY_DECLARE(render_skybox);

zel_module* zel_module_render_skybox_cm(uint64_t index, void*)
{
  return index == 0 ? new module_render_skybox : nullptr;
}

void zel_module_render_skybox_dm(zel_module* module, uint64_t index)
{
  if (index == 0 && module) delete module;
}

uint64_t zel_module_render_skybox_nm(zel_engine_environment*) { return 1; }
