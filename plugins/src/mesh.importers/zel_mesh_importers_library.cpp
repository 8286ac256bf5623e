// The mesh.importers library's three entry functions.
#include "module/zel_module.h"
#include "zel_mesh_import_cal3d.h"
#include "zel_mesh_import_obj.h"
#include "zel_mesh_import_zem.h"

ZEL_MODULE_LIBRARY_DECLARE(mesh_importers);

// An index past 3 gives null. A new importer needs a case here, a higher bound in the delete
// function and a higher count below.
zel_module* zel_module_mesh_importers_cm(uint64_t index, void*)
{
  switch (index) {
    case 0: return new module_mesh_cal3d_import;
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

// One more than the highest index the create function accepts.
uint64_t zel_module_mesh_importers_nm(zel_engine_environment*) { return 4; }
