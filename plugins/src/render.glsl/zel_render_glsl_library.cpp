// The shader library's three entry functions ("render.glsl"): index 0 is the generic loader,
// index i the module of the i-th shader file the count function found.
#include "module/zel_module.h"
#include "zel_render_glsl_files.h"
#include "zel_render_glsl_module.h"

ZEL_MODULE_LIBRARY_DECLARE(render_glsl);

zel_module* zel_module_render_glsl_cm(uint64_t index, void*)
{
  return new zel_module_glsl(index);
}

void zel_module_render_glsl_dm(zel_module* module, uint64_t)
{
  delete module;
}

uint64_t zel_module_render_glsl_nm(zel_engine_environment* environment)
{
  if (!environment || environment->entries.size() == 0) return 1;
  return 1 + zel_render_glsl_find_shaders(environment->entries[0]);
}
