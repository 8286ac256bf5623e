// Conventions the modules of the mesh generator library share: creating parameters, reading
// inputs, turning float counts into bounded integers, emptying and publishing the mesh.
#ifndef ZEL_PLUGIN_MESH_GENERATORS_COMMON_H
#define ZEL_PLUGIN_MESH_GENERATORS_COMMON_H

#include <cstdint>

#include "module/zel_mesh.h"
#include "module/zel_mesh_geometry.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"

namespace zel_mesh_gen {

// Counts taken from floats are bounded so that a state cannot ask for more memory than a mesh
// should ever need: a row of elements, one axis of a grid, passes of subdivision.
constexpr int32_t max_row_count = 65536;
constexpr int32_t max_axis_count = 4096;
constexpr int32_t max_subdivision_level = 9;

// v truncated toward zero after clamping to [-limit, limit]; not a number counts as 0.
inline int32_t count_from_float(float v, int32_t limit)
{
  if (!(v == v)) return 0;
  const float l = (float)limit;
  if (v > l) return limit;
  if (v < -l) return -limit;
  return (int32_t)v;
}

using zel_params::create;

// An input with its default in value and suggestion, valid and set.
inline zel_module_param_float* create_float(zel_module_param_list& list, const char* name, float value)
{
  zel_module_param_float* p = create<ZEL_PARAM_FLOAT>(list, name);
  p->set(value, 0);
  return p;
}

inline zel_module_param_float3* create_float3(zel_module_param_list& list, const char* name, float x, float y,
                                              float z)
{
  zel_module_param_float3* p = create<ZEL_PARAM_FLOAT3>(list, name);
  p->set(x, 0);
  p->set(y, 1);
  p->set(z, 2);
  return p;
}

// A number input reads as 0 while it holds no value.
inline float read(const zel_module_param_float* p)
{
  return p && p->valid && p->value_current ? p->value_current[0] : 0.0f;
}

inline int read(const zel_module_param_int* p)
{
  return p && p->valid && p->value_current ? p->value_current[0] : 0;
}

inline zel_vector3<float> read(const zel_module_param_float3* p)
{
  if (!(p && p->valid && p->value_current)) return zel_vector3<float>(0.0f, 0.0f, 0.0f);
  return zel_vector3<float>(p->value_current[0], p->value_current[1], p->value_current[2]);
}

inline void read(const zel_module_param_float4* p, float out[4])
{
  for (int i = 0; i < 4; i++) out[i] = p && p->valid && p->value_current ? p->value_current[i] : 0.0f;
}

// The mesh a valid mesh input carries, or null.
inline zel_mesh<float>* read(const zel_module_param_mesh* p)
{
  return p && p->valid && p->value_current ? p->value_current[0] : nullptr;
}

// Publishing: the mesh pointer as current value and suggestion, valid and set flags raised;
// the timestamp first goes up by 1 when the content is new.
inline void publish(zel_module_param_mesh* out, zel_mesh<float>* mesh, bool new_content)
{
  if (new_content && mesh) mesh->timestamp++;
  if (out) out->set(mesh, 0);
}

// Used counts of every array but the tangents back to 0; the storage stays for the rebuild.
inline void empty(zel_mesh_data<float>* d)
{
  d->vertices.set_used(0);
  d->vertex_normals.set_used(0);
  d->vertex_colors.set_used(0);
  d->vertex_tex_coords.set_used(0);
  d->faces.set_used(0);
  d->face_normals.set_used(0);
  d->face_centers.set_used(0);
}

// Makes room for n elements without changing the used count; throws std::bad_alloc and leaves
// the array as it was when the storage cannot be had.
template <class T>
void reserve(zel_array<T>& a, uint64_t n)
{
  if (n == 0 || n <= a.allocated) return;
  const uint64_t used = a.used;
  a.allocate(n - 1);
  a.used = used;
}

}  // namespace zel_mesh_gen

#endif
