// The segment-mesh converter: a grid of rows and columns from the segment-mesh generators
// becomes an ordinary mesh. The normals and mesh indices are written into the producer's grid,
// which the producer rewrites on its next run; nothing of the grid is ever grown.
#include "zel_mesh_modifiers.h"

using namespace zel_mesh_mod;

void module_mesh_segmesh_to_mesh::module_info(zel_module_info* info)
{
  info->identifier = "mesh;segmesh;segmesh_to_mesh";
  info->in_param_spec = "seg_mesh_in:segment_mesh";
  info->out_param_spec = "mesh_out:mesh";
  info->component_class = "mesh";
}

void module_mesh_segmesh_to_mesh::declare_params(zel_module_param_list& in, zel_module_param_list& out_list)
{
  loading_done = true;
  seg_mesh_in =
      static_cast<zel_module_param_segment_mesh*>(in.create(ZEL_PARAM_SEGMENT_MESH, "seg_mesh_in", true, false));
  mesh_out = create<ZEL_PARAM_MESH>(out_list, "mesh_out");
  mesh_out->set(out.mesh, 0);
}

bool module_mesh_segmesh_to_mesh::init()
{
  out.make();
  return true;
}

void module_mesh_segmesh_to_mesh::output(zel_module_param_abs*)
{
  // No grid: the mesh published last stays published.
  if (!seg_mesh_in || !seg_mesh_in->valid || !seg_mesh_in->value_current) {
    input = nullptr;
    return;
  }
  if (!out.mesh) return;
  zel_2dgrid_mesh* grid = &seg_mesh_in->value_current[0];
  input = grid;
  // The mesh has a vertex, normal, colour and texture coordinate for each grid vertex.
  uint64_t vertices = 0;
  for (uint64_t i = 0; i < grid->row_count(); i++) vertices += grid->row_length(i);
  const uint64_t faces = grid->face_count();
  if (!out.allowed(*this, nullptr, vertices, zel_mesh_bytes(vertices, faces), mesh_out)) return;
  // The grid may have changed in place without any sign of it, so every call converts.
  grid->calculate_face_normals();
  grid->calculate_vertex_normals();
  grid->dump_zel_mesh(out.mesh);
  out.mesh->timestamp += 1;
  if (mesh_out) mesh_out->set(out.mesh, 0);
}

void module_mesh_segmesh_to_mesh::on_delete() { out.destroy(); }
