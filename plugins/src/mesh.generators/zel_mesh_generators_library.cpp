// The mesh generator library's three entry functions, reached only by the registry
// ("mesh.generators").
//
// The library has 30 slots. A slot whose module is not built yet is a stand-in that describes
// itself with its slot's identifier and answers can_run() with false, so the registry leaves it
// out silently and the indices of the others never shift.
#include "module/zel_module.h"
#include "zel_mesh_basic_solids.h"
#include "zel_mesh_decorative.h"
#include "zel_mesh_metaballs.h"
#include "zel_mesh_ocean.h"
#include "zel_mesh_points_planes.h"
#include "zel_mesh_polyhedral_spheres.h"
#include "zel_mesh_ribbons.h"
#include "zel_mesh_segment_meshes.h"

ZEL_MODULE_LIBRARY_DECLARE(mesh_generators);

namespace {

constexpr uint64_t slot_count = 30;

const char* const slot_identifiers[slot_count] = {
    "mesh;vertices;needle",
    "mesh;vertices;random_vertices",
    "mesh;particles;mesh_rays",
    "mesh;particles;mesh_disc",
    "mesh;solid;mesh_planes",
    "mesh;solid;mesh_box",
    "mesh;solid;mesh_sphere",
    "mesh;solid;mesh_solid_supershape",
    "mesh;generators;ribbon",
    "mesh;solid;mesh_super_banana",
    "mesh;solid;mesh_torus_knot",
    "mesh;vertices;lightning_vertices",
    "mesh;generators;ribbon_cloth",
    "mesh;vertices;bspline_vertices",
    "mesh;solid;mesh_grid",
    "mesh;solid;plane_uv_distort",
    "mesh;solid;mesh_sphere_octahedron",
    "mesh;solid;mesh_sphere_icosahedron",
    "mesh;generators;ostrad;kaleido_mesh",
    "mesh;particles;mesh_star",
    "mesh;solid;metaballs",
    "mesh;generators;ocean",
    "mesh;generators;ocean_tunnel",
    "mesh;ostrad;cloud_plane",
    "mesh;ostrad;planeworld",
    "mesh;ostrad;thorn",
    "mesh;segmesh;segmesh_loft",
    "mesh;segmesh;map_segmesh_bspline",
    "mesh;segmesh;shape;segmesh_shape_basic",
    "mesh;vertices;ribbon_vertices",
};

// A slot whose module is not built yet.
class module_mesh_not_built : public zel_module {
 public:
  explicit module_mesh_not_built(uint64_t slot) : slot_(slot) {}
  void module_info(zel_module_info* info) override
  {
    info->identifier = slot_identifiers[slot_];
    info->component_class = "mesh";
  }
  bool can_run() override { return false; }

 private:
  uint64_t slot_;
};

}  // namespace

zel_module* zel_module_mesh_generators_cm(uint64_t index, void*)
{
  switch (index) {
    case 0: return new module_mesh_needle();
    case 1: return new module_mesh_vertices_rand_points();
    case 2: return new module_mesh_rays();
    case 3: return new module_mesh_disc();
    case 4: return new module_mesh_planes();
    case 5: return new module_mesh_box();
    case 6: return new module_mesh_sphere();
    case 8: return new module_mesh_ribbon();
    case 12: return new module_mesh_ribbon_cloth();
    case 13: return new module_mesh_bspline_vertices();
    case 16: return new module_mesh_sphere_octahedron();
    case 17: return new module_mesh_sphere_icosahedron();
    case 18: return new module_mesh_kaleidoscope();
    case 19: return new module_mesh_star();
    case 20: return new module_mesh_metaballs();
    case 21: return new module_mesh_ocean_threaded();
    case 22: return new module_mesh_ocean_tunnel_threaded();
    case 23: return new module_mesh_cloud_plane();
    case 24: return new module_mesh_planeworld();
    case 25: return new module_mesh_thorn();
    case 26: return new module_segmesh_loft();
    case 27: return new module_segmesh_map_bspline();
    case 28: return new module_segmesh_shape_basic();
    case 29: return new module_mesh_vertices_ribbon();
    default: break;
  }
  if (index >= slot_count) return nullptr;
  return new module_mesh_not_built(index);
}

void zel_module_mesh_generators_dm(zel_module* module, uint64_t index)
{
  if (index >= slot_count || !module) return;
  delete module;
}

uint64_t zel_module_mesh_generators_nm(zel_engine_environment*)
{
  return slot_count;
}
