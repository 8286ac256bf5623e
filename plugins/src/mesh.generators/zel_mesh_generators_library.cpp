// The mesh generator library's three entry functions, reached only by the registry
// ("mesh.generators").
#include "module/zel_module.h"
#include "zel_mesh_basic_solids.h"
#include "zel_mesh_decorative.h"
#include "zel_mesh_metaballs.h"
#include "zel_mesh_ocean.h"
#include "zel_mesh_points_planes.h"
#include "zel_mesh_polyhedral_spheres.h"
#include "zel_mesh_ribbons.h"
#include "zel_mesh_segment_meshes.h"
#include "zel_mesh_sequence_shapes.h"
#include "zel_mesh_supershape_lightning.h"

// Creates a mesh module for an index, deletes one again and reports how many indexes there are. A
// module made by the create function belongs to the caller until it is passed to the delete
// function, so new and delete stay together in this library. The count and the switch are kept in
// step by hand.
ZEL_MODULE_LIBRARY_DECLARE(mesh_generators);

namespace {

// Must be one more than the highest case below, now 29. If it were too low, the delete function
// would return without freeing the modules of the last indexes; if too high, the create function
// would return null for indexes the count promises.
constexpr uint64_t slot_count = 30;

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
    case 7: return new module_mesh_supershape();
    case 8: return new module_mesh_ribbon();
    case 9: return new module_mesh_abstract_hand();
    case 10: return new module_mesh_torus_knot();
    case 11: return new module_mesh_lightning_vertices();
    case 12: return new module_mesh_ribbon_cloth();
    case 13: return new module_mesh_bspline_vertices();
    case 14: return new module_mesh_grid();
    case 15: return new module_mesh_plane_uv_distort();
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
  // An index of 30 or more ends here, so the caller has to expect null.
  return nullptr;
}

void zel_module_mesh_generators_dm(zel_module* module, uint64_t index)
{
  if (index >= slot_count || !module) return;
  // The destructor is virtual, so deleting through the base pointer runs that of the actual
  // module; the index is only checked for range.
  delete module;
}

uint64_t zel_module_mesh_generators_nm(zel_engine_environment*)
{
  return slot_count;
}
