// The library's three entry functions, reached only by the registry ("mesh.modifiers").
// The library has 21 slots; the index of each module is fixed.
#include "module/zel_module.h"
#include "zel_mesh_modifiers.h"

// Turns a slot index into a new module on the heap, takes it back for deletion, and reports how
// many slots can be asked for. The switch, slot_count and the range test of the delete function
// have to agree: a further module takes case 21 and raises slot_count to 22. The caller owns what
// creation returns and gives it back with an index below slot_count.
ZEL_MODULE_LIBRARY_DECLARE(mesh_modifiers);

constexpr uint64_t slot_count = 21;

zel_module* zel_module_mesh_modifiers_cm(uint64_t index, void*)
{
  switch (index) {
    case 0: return new module_mesh_vertex_picker();
    case 1: return new module_mesh_quat_rotate();
    case 2: return new module_mesh_deformers_mesh_vertex_move();
    case 3: return new module_mesh_translate();
    case 4: return new module_mesh_to_float3_arrays();
    case 5: return new module_mesh_compute_tangents();
    case 6: return new module_mesh_inflate_thread();
    case 7: return new module_mesh_deformers_random_normal_distort();
    case 8: return new module_mesh_noise();
    case 9: return new module_mesh_quat_rotate_around_vertex();
    case 10: return new module_mesh_dummy();
    case 11: return new module_mesh_scale();
    case 12: return new module_mesh_rain_down();
    case 13: return new module_mesh_calc_attachment();
    case 14: return new module_mesh_vertex_distance_sort();
    case 15: return new module_mesh_translate_edge_wraparound();
    case 16: return new module_mesh_vortex();
    case 17: return new module_mesh_scale_normalize();
    case 18: return new module_mesh_segmesh_to_mesh();
    case 19: return new module_mesh_compute_tangents_vertex_color_array();
    case 20: return new module_mesh_mirror();
    default: return nullptr;
  }
}

void zel_module_mesh_modifiers_dm(zel_module* module, uint64_t index)
{
  if (index >= slot_count || !module) return;
  // Deletes through the base class pointer, whatever concrete module the switch made, so
  // zel_module must keep a virtual destructor.
  delete module;
}

uint64_t zel_module_mesh_modifiers_nm(zel_engine_environment*)
{
  return slot_count;
}
