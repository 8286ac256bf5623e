// The mesh.importers library's three entry functions. Slot 0, the skeletal-model importer, is not
// built yet: it describes itself and answers can_run() with false, so the registry leaves it out
// silently and the other slots keep their indices.
#include "module/zel_module.h"
#include "zel_mesh_import_obj.h"
#include "zel_mesh_import_zem.h"

ZEL_MODULE_LIBRARY_DECLARE(mesh_importers);

namespace {

class module_mesh_cal3d_not_built : public zel_module {
 public:
  void module_info(zel_module_info* info) override
  {
    info->identifier = "mesh;importers;cal3d_importer";
    info->component_class = "mesh";
  }
  bool can_run() override { return false; }
};

}  // namespace

zel_module* zel_module_mesh_importers_cm(uint64_t index, void*)
{
  switch (index) {
    case 0: return new module_mesh_cal3d_not_built;
    case 1: return new module_mesh_import_obj;
    case 2: return new module_mesh_import_zem;
    case 3: return new module_mesh_import_robj;
    default: return nullptr;
  }
}

void zel_module_mesh_importers_dm(zel_module* module, uint64_t index)
{
  if (index <= 3 && module) delete module;
}

uint64_t zel_module_mesh_importers_nm(zel_engine_environment*) { return 4; }
