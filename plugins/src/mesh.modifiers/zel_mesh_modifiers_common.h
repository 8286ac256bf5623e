// What the mesh modifiers share: reading the input mesh, filling, borrowing and publishing the
// arrays of an output mesh, and turning float ids into vertex indices.
//
// Every module runs on the render thread. An output array either owns its storage and is
// refilled in place (used count 0, grown, written; storage never shrinks) or borrows the
// input's storage once and for all (volatile), in which case it is never written or freed here.
#ifndef ZEL_MESH_MODIFIERS_COMMON_H
#define ZEL_MESH_MODIFIERS_COMMON_H

#include <climits>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "module/zel_mesh.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "module/zel_module_values.h"

namespace zel_mesh_mod {

typedef zel_mesh<float> mesh_t;
typedef zel_vector3<float> vec3;

using zel_params::create;

template <class P>
void set_values(P* p, std::initializer_list<float> values)
{
  int i = 0;
  for (float v : values) p->set(v, i++);
}

// The mesh on an input, or null: no value, a null pointer, or a value the engine no longer
// vouches for (a disconnected or deleted source leaves the pointer behind and clears valid).
inline mesh_t* mesh_input(const zel_module_param_mesh* p)
{
  if (!p || !p->valid || !p->value_current) return nullptr;
  return p->value_current[0];
}

// The elements of an input array that can be read: below both the used and the allocated count.
template <class T>
uint64_t readable(const zel_array<T>& a)
{
  if (!a.elements) return 0;
  return a.used < a.allocated ? a.used : a.allocated;
}

inline vec3 vec3_input(const zel_module_param_float3* p)
{
  if (!p || !p->value_current) return vec3();
  return vec3(p->value_current[0], p->value_current[1], p->value_current[2]);
}

inline float float_input(const zel_module_param_float* p)
{
  return (p && p->value_current) ? p->value_current[0] : 0.0f;
}

inline int int_input(const zel_module_param_int* p)
{
  return (p && p->value_current) ? p->value_current[0] : 0;
}

inline zel_quaternion<float> quaternion_input(const zel_module_param_quaternion* p)
{
  if (!p || !p->value_current) return zel_quaternion<float>();
  return zel_quaternion<float>(p->value_current[0], p->value_current[1], p->value_current[2],
                               p->value_current[3]);
}

// Makes an owned output array hold n elements (grown, never shrunk) and returns its storage.
template <class T>
T* fill(zel_array<T>& out, uint64_t n)
{
  out.set_used(0);
  if (n == 0) return out.elements;
  out.allocate(n - 1);
  return out.elements;
}

// Points an output array at the input array's storage for good.
template <class T>
void pass_through(zel_array<T>& out, const zel_array<T>& in)
{
  out.set_volatile();
  uint64_t n = readable(in);
  if (n > static_cast<uint64_t>(INT32_MAX)) n = INT32_MAX;
  out.borrow(in.elements, static_cast<int>(n));
}

// Makes an output array own storage again: a borrowed block is dropped, not freed (it stays
// with the mesh it came from), and the array starts empty. An owning array is left as it is.
template <class T>
void detach(zel_array<T>& a)
{
  if (!a.is_volatile) return;
  a.elements = nullptr;
  a.allocated = 0;
  a.used = 0;
  a.growth_step = 1;
  a.is_volatile = 0;
}

// A new content of the module's own mesh: timestamp + 1, the mesh as value and suggestion.
inline void publish(zel_module_param_mesh* out, mesh_t* mesh)
{
  if (!mesh) return;
  mesh->timestamp += 1;
  if (out) out->set(mesh, 0);
}

// floor(id) as a 64-bit integer: saturated at the ends, a non-number counts as 0.
inline int64_t floor_to_int64(float id)
{
  if (std::isnan(id)) return 0;
  const double f = std::floor(static_cast<double>(id));
  if (f <= -9223372036854775808.0) return INT64_MIN;
  if (f >= 9223372036854775808.0) return INT64_MAX;
  return static_cast<int64_t>(f);
}

// floor(id) as a 32-bit integer, saturated, a non-number counting as 0.
inline int32_t floor_to_int32(float id)
{
  const int64_t i = floor_to_int64(id);
  if (i < INT32_MIN) return INT32_MIN;
  if (i > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(i);
}

// The vertex index an id names among n vertices: negative ids count from the end once, so -1
// is the last vertex. False when it names none.
inline bool vertex_index(float id, uint64_t n, uint64_t* index)
{
  int64_t i = floor_to_int64(id);
  if (i < 0) {
    if (static_cast<uint64_t>(-(i + 1)) >= n) return false;  // below -n
    i += static_cast<int64_t>(n);
  }
  if (static_cast<uint64_t>(i) >= n) return false;
  *index = static_cast<uint64_t>(i);
  return true;
}

// The tangent of every vertex of `mesh` into out[0 .. n - 1] (n = the readable vertex count),
// as four floats: the texture-space direction summed over the faces, made perpendicular to the
// vertex normal, then (x, y, z, 1) scaled to unit length. out must hold n elements.
template <class Q>
void compute_tangents(const zel_mesh_data<float>& mesh, Q* out, uint64_t n);

}  // namespace zel_mesh_mod

#endif
