// What the mesh importers share: the mesh they own and publish, its timestamp rule, and what it
// holds of the state's budget.
#ifndef ZEL_PLUGIN_MESH_IMPORTERS_COMMON_H
#define ZEL_PLUGIN_MESH_IMPORTERS_COMMON_H

#include <cmath>
#include <cstdint>

#include "core/zel_module_engine_info.h"
#include "foundation/zel_limits.h"
#include "foundation/zel_state_budget.h"
#include "module/zel_mesh.h"
#include "module/zel_mesh_budget.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "zel_mesh_read_guard.h"

// The engine's real time in milliseconds, truncated to 32 bits; a reload always gives the mesh a
// new timestamp (one more when the clock shows the same), so consumers see it even on a stopped
// clock.
inline void zel_import_publish(zel_mesh<float>* mesh, zel_module_param_mesh* out, const zel_module_engine_info* info)
{
  const double ms = info ? static_cast<double>(info->real_vtime) * 1000.0 : 0.0;
  const double limited = std::isfinite(ms) ? std::fmax(-9.2e18, std::fmin(9.2e18, ms)) : 0.0;
  const int32_t stamp = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(limited))));
  mesh->timestamp = stamp == mesh->timestamp ? static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(stamp) + 1u))
                                             : stamp;
  if (out) out->set(mesh, 0);
}

// What an importer holds of its state: the published mesh's vertices and storage, and while a
// file is read, what the reading holds beside it.
struct zel_import_budget {
  zel_mesh_shares mesh;
  zel_budget_share reading{zel_state_budget::memory};

  // The answers for a read by module m, which the reader asks as it goes. The mesh read takes
  // the place of the published one: its vertices are weighed without the published mesh's.
  // What is refused sets m's message.
  zel_mesh_read_guard guard(zel_module& m)
  {
    zel_mesh_read_guard g;
    g.vertices = [this, &m](uint64_t vertices) { return fits(m, vertices, 0); };
    g.faces = [&m](uint64_t faces) { return faces_fit(m, faces); };
    g.reading = [this, &m](uint64_t bytes) {
      if (reading.hold(m.engine_info ? m.engine_info->budget() : nullptr, bytes)) return true;
      m.message = reading.refusal("The state's memory with this mesh being read", bytes);
      return false;
    };
    // The reading's lists go as the mesh's arrays are written.
    g.mesh = [this, &m](uint64_t vertices, uint64_t bytes) {
      reading.release();
      return zel_mesh_allowed_bytes(m, mesh, vertices, bytes);
    };
    return g;
  }
  void release()
  {
    mesh.release();
    reading.release();
  }

  // Whether a mesh may have `faces` faces that share its vertices; otherwise m's message names
  // the limit.
  static bool faces_fit(zel_module& m, uint64_t faces)
  {
    if (faces <= zel_limits::mesh_faces.value) return true;
    m.message = zel_limit_refusal("The mesh's faces", faces, zel_limits::mesh_faces);
    return false;
  }

  // Whether a mesh of `vertices` vertices whose arrays take `bytes` could take the place of the
  // published one, as zel_mesh_allowed_bytes would judge it now; otherwise m's message names
  // the limit. Nothing is held: a read asks as it goes and holds once it knows its whole size.
  bool fits(zel_module& m, uint64_t vertices, uint64_t bytes) const
  {
    if (vertices > zel_limits::mesh_vertices.value) {
      m.message = zel_limit_refusal("The mesh's vertices", vertices, zel_limits::mesh_vertices);
      return false;
    }
    const zel_state_budget* budget = m.engine_info ? m.engine_info->budget() : nullptr;
    if (!budget) return true;
    const uint64_t others = budget->used(zel_state_budget::vertices) - mesh.vertices.held();
    if (vertices > zel_limits::state_mesh_vertices.value - others) {
      m.message =
          zel_limit_refusal("The state's vertices with this mesh", others + vertices, zel_limits::state_mesh_vertices);
      return false;
    }
    const uint64_t used = budget->used(zel_state_budget::memory);
    if (bytes > mesh.memory.held() && bytes - mesh.memory.held() > zel_limits::state_memory_bytes.value - used) {
      m.message = zel_limit_refusal("The state's memory with this mesh", used - mesh.memory.held() + bytes,
                                    zel_limits::state_memory_bytes);
      return false;
    }
    return true;
  }
};

#endif
