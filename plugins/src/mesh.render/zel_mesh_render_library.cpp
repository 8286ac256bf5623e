// The library's three entry functions, reached only by the registry ("mesh.render").
//
// The library has 6 slots. The depth-sorted, line, dot and face-id renderers (1 to 4) are not
// built yet: those slots hold a stand-in that describes itself with its slot's identifier and
// answers can_run() with false, so the registry leaves it out silently and the indices of the
// other slots never shift.
#include "module/zel_module.h"
#include "zel_mesh_render_basic.h"
#include "zel_mesh_render_billboards.h"

ZEL_MODULE_LIBRARY_DECLARE(mesh_render);

namespace {

constexpr uint64_t slot_count = 6;

class module_mesh_render_not_built : public zel_module {
 public:
  explicit module_mesh_render_not_built(const char* identifier) : identifier_(identifier) {}
  void module_info(zel_module_info* info) override
  {
    info->identifier = identifier_;
    info->out_param_spec = "render_out:render";
    info->component_class = "render";
  }
  bool can_run() override { return false; }

 private:
  const char* identifier_;
};

}  // namespace

zel_module* zel_module_mesh_render_cm(uint64_t index, void*)
{
  switch (index) {
    case 0: return new module_mesh_render();
    case 1: return new module_mesh_render_not_built("renderers;mesh;mesh_transparency_render");
    case 2: return new module_mesh_render_not_built("renderers;mesh;mesh_line_render");
    case 3: return new module_mesh_render_not_built("renderers;mesh;mesh_dot_render");
    case 4: return new module_mesh_render_not_built("renderers;mesh;mesh_face_id_render");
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
