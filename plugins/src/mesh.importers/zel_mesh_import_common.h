// What the mesh importers share: the mesh they own and publish, and its timestamp rule.
#ifndef ZEL_PLUGIN_MESH_IMPORTERS_COMMON_H
#define ZEL_PLUGIN_MESH_IMPORTERS_COMMON_H

#include <cmath>
#include <cstdint>

#include "core/zel_module_engine_info.h"
#include "module/zel_mesh.h"
#include "module/zel_module_param.h"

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

#endif
