// The library's three entry functions, reached only by the registry ("mesh.render").
//
// The library has 6 slots: the buffer-object renderer, the depth-sorted, line, dot and face-id
// renderers, and the point-sprite billboards.
#include "module/zel_module.h"
#include "zel_mesh_render_basic.h"
#include "zel_mesh_render_billboards.h"
#include "zel_mesh_render_face_id.h"
#include "zel_mesh_render_points.h"
#include "zel_mesh_render_zsort.h"

ZEL_MODULE_LIBRARY_DECLARE(mesh_render);

constexpr uint64_t slot_count = 6;

zel_module* zel_module_mesh_render_cm(uint64_t index, void*)
{
  switch (index) {
    case 0: return new module_mesh_render();
    case 1: return new module_mesh_render_zsort();
    case 2: return new module_mesh_render_line();
    case 3: return new module_mesh_render_dots();
    case 4: return new module_mesh_render_face_id();
    case 5: return new module_mesh_render_billboards();
    default: return nullptr;
  }
}

void zel_module_mesh_render_dm(zel_module* module, uint64_t index)
{
  if (index >= slot_count || !module) return;
  delete module;
}

uint64_t zel_module_mesh_render_nm(zel_engine_environment*)
{
  return slot_count;
}
