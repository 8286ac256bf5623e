// The check a module makes before it builds a mesh whose size comes from its inputs: within
// the vertex limit of one mesh, and with the other meshes of its state within the state's
// vertices and memory.
#ifndef ZEL_MODULE_ZEL_MESH_BUDGET_H
#define ZEL_MODULE_ZEL_MESH_BUDGET_H

#include <cstdint>

#include "core/zel_module_engine_info.h"
#include "foundation/zel_limits.h"
#include "foundation/zel_state_budget.h"
#include "module/zel_mesh.h"
#include "module/zel_module.h"

// Storage of a mesh with this many vertices and faces, every vertex array counted.
inline uint64_t zel_mesh_bytes(uint64_t vertices, uint64_t faces)
{
  const uint64_t per_vertex = 2 * sizeof(zel_vector3<float>) + sizeof(zel_color<float>) + sizeof(zel_tex_coord2f);
  return vertices * per_vertex + faces * sizeof(zel_face3);
}

// What a generated mesh holds of its state: its vertices as they are now, and its storage,
// which the arrays keep when a mesh shrinks, so that share never goes down.
struct zel_mesh_shares {
  zel_budget_share vertices{zel_state_budget::vertices};
  zel_budget_share memory{zel_state_budget::memory};
  // The size the state's budget refused last (and by which pool), while no size asked for since
  // was allowed.
  bool refused = false;
  bool memory_refused = false;
  uint64_t refused_vertices = 0;
  uint64_t refused_bytes = 0;

  // A mesh the state's budget refused is to be built once the state has room for it, whether or
  // not the module's inputs change: the module asks zel_mesh_allowed again when this is true.
  bool retry_due() const { return refused && (memory_refused ? memory.retry_due() : vertices.retry_due()); }
  void release()
  {
    vertices.release();
    memory.release();
    refused = false;
  }
};

// Whether module m may build a mesh of this size whose own arrays take `bytes` (a generator
// holds every array of its mesh, zel_mesh_bytes; a modifier only those it computes or copies, as
// it borrows the rest from its input; an importer those it fills). Otherwise its message names
// the limit (and `asked_by`, the inputs whose values give the size, when given) and the caller
// leaves the mesh it shows as it is (and its shares as they were). A size the state's budget
// refuses is said once, however often it is asked for again.
inline bool zel_mesh_allowed_bytes(zel_module& m, zel_mesh_shares& shares, uint64_t vertices, uint64_t bytes,
                                   const char* asked_by = nullptr)
{
  if (vertices > zel_limits::mesh_vertices.value) {
    m.message = zel_refusal_from(zel_limit_refusal("The mesh's vertices", vertices, zel_limits::mesh_vertices), asked_by);
    shares.refused = false;  // this ask replaces one the budget refused, and no room makes it fit
    return false;
  }
  zel_state_budget* budget = m.engine_info ? m.engine_info->budget() : nullptr;
  const bool asked_before = shares.refused && shares.refused_vertices == vertices && shares.refused_bytes == bytes;
  auto refuse = [&](zel_budget_share& share, const char* what, uint64_t amount) {
    if (!asked_before) m.message = zel_refusal_from(share.refusal(what, amount), asked_by);
    shares.refused = true;
    shares.memory_refused = &share == &shares.memory;
    shares.refused_vertices = vertices;
    shares.refused_bytes = bytes;
    return false;
  };
  const uint64_t vertices_before = shares.vertices.held();
  if (!shares.vertices.hold(budget, vertices))
    return refuse(shares.vertices, "The state's vertices with this mesh", vertices);
  if (bytes > shares.memory.held() && !shares.memory.hold(budget, bytes)) {
    shares.vertices.hold(budget, vertices_before);
    return refuse(shares.memory, "The state's memory with this mesh", bytes);
  }
  shares.refused = false;
  return true;
}

// The check for a generated mesh of this many vertices and faces, every array its own.
inline bool zel_mesh_allowed(zel_module& m, zel_mesh_shares& shares, uint64_t vertices, uint64_t faces,
                             const char* asked_by = nullptr)
{
  return zel_mesh_allowed_bytes(m, shares, vertices, zel_mesh_bytes(vertices, faces), asked_by);
}

#endif
