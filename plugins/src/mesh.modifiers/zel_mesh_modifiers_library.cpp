// The library's three entry functions, reached only by the registry ("mesh.modifiers").
//
// The library has 21 slots. The deformers (2, 6, 7, 12) and the segment-mesh converter (18)
// are not built yet: those slots hold a stand-in that describes itself with its slot's
// identifier and answers can_run() with false, so the registry leaves it out silently and the
// indices of the other slots never shift.
#include "module/zel_module.h"
#include "zel_mesh_modifiers.h"

ZEL_MODULE_LIBRARY_DECLARE(mesh_modifiers);

namespace {

constexpr uint64_t slot_count = 21;

class module_mesh_not_built : public zel_module {
 public:
  explicit module_mesh_not_built(const char* identifier) : identifier_(identifier) {}
  void module_info(zel_module_info* info) override
  {
    info->identifier = identifier_;
    info->component_class = "mesh";
  }
  bool can_run() override { return false; }

 private:
  const char* identifier_;
};

}  // namespace

zel_module* zel_module_mesh_modifiers_cm(uint64_t index, void*)
{
  switch (index) {
    case 0: return new module_mesh_vertex_picker();
    case 1: return new module_mesh_quat_rotate();
    case 2: return new module_mesh_not_built("mesh;modifiers;deformers;mesh_vertex_move");
    case 3: return new module_mesh_translate();
    case 4: return new module_mesh_to_float3_arrays();
    case 5: return new module_mesh_compute_tangents();
    case 6: return new module_mesh_not_built("mesh;modifiers;deformers;mesh_inflate");
    case 7: return new module_mesh_not_built("mesh;modifiers;deformers;mesh_normal_randistort");
    case 8: return new module_mesh_noise();
    case 9: return new module_mesh_quat_rotate_around_vertex();
    case 10: return new module_mesh_dummy();
    case 11: return new module_mesh_scale();
    case 12: return new module_mesh_not_built("mesh;modifiers;deformers;mesh_rain_down");
    case 13: return new module_mesh_calc_attachment();
    case 14: return new module_mesh_vertex_distance_sort();
    case 15: return new module_mesh_translate_edge_wraparound();
    case 16: return new module_mesh_vortex();
    case 17: return new module_mesh_scale_normalize();
    case 18: return new module_mesh_not_built("mesh;segmesh;segmesh_to_mesh");
    case 19: return new module_mesh_compute_tangents_vertex_color_array();
    case 20: return new module_mesh_mirror();
    default: return nullptr;
  }
}

void zel_module_mesh_modifiers_dm(zel_module* module, uint64_t index)
{
  if (index >= slot_count || !module) return;
  delete module;
}

uint64_t zel_module_mesh_modifiers_nm(zel_engine_environment*)
{
  return slot_count;
}
