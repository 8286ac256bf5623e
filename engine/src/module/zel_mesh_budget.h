// The check a module makes before it builds a mesh whose size comes from its inputs: within
// the vertex limit of one mesh and, with what the mesh holds already, within its state's memory.
#ifndef ZEL_MODULE_ZEL_MESH_BUDGET_H
#define ZEL_MODULE_ZEL_MESH_BUDGET_H

#include <cstdint>

#include "core/zel_module_engine_info.h"
#include "foundation/zel_limits.h"
#include "module/zel_mesh.h"
#include "module/zel_module.h"

// Storage of a mesh with this many vertices and faces, every vertex array counted.
inline uint64_t zel_mesh_bytes(uint64_t vertices, uint64_t faces)
{
  const uint64_t per_vertex = 2 * sizeof(zel_vector3<float>) + sizeof(zel_color<float>) + sizeof(zel_tex_coord2f);
  return vertices * per_vertex + faces * sizeof(zel_face3);
}

// Whether module m may build a mesh of this size. Otherwise its message names the limit and
// the caller leaves the mesh it shows as it is. The arrays keep their storage when a mesh
// shrinks, so the share never goes down.
inline bool zel_mesh_allowed(zel_module& m, zel_budget_share& share, uint64_t vertices, uint64_t faces)
{
  if (vertices > zel_limits::mesh_vertices.value) {
    m.message = zel_limit_refusal("The mesh's vertices", vertices, zel_limits::mesh_vertices);
    return false;
  }
  const uint64_t bytes = zel_mesh_bytes(vertices, faces);
  if (bytes <= share.held()) return true;
  if (!share.hold(m.engine_info ? m.engine_info->budget() : nullptr, bytes)) {
    m.message = share.refusal("The state's memory with this mesh", bytes);
    return false;
  }
  return true;
}

#endif
