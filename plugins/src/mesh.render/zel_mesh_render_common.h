// What the mesh renderers share: typed creation of their parameters and reading inputs that may
// hold nothing (a value counts only while the engine vouches for it: a disconnected or deleted
// source leaves the pointer behind and clears valid).
#ifndef ZEL_MESH_RENDER_COMMON_H
#define ZEL_MESH_RENDER_COMMON_H

#include <cstdint>
#include <initializer_list>

#include "module/zel_mesh.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "module/zel_module_values.h"
#include "module/zel_particle.h"

namespace zel_mesh_render {

typedef zel_mesh<float> mesh_t;

using zel_params::create;

template <class P>
void set_values(P* p, std::initializer_list<float> values)
{
  int i = 0;
  for (float v : values) p->set(v, i++);
}

inline mesh_t* mesh_input(const zel_module_param_mesh* p)
{
  if (!p || !p->valid || !p->value_current) return nullptr;
  return p->value_current[0];
}

inline zel_texture* texture_input(const zel_module_param_texture* p)
{
  if (!p || !p->valid || !p->value_current) return nullptr;
  return p->value_current[0];
}

inline zel_particlesystem<float>* particles_input(zel_module_param_particlesystem* p)
{
  if (!p || !p->valid || !p->value_current) return nullptr;
  return &p->value_current[0];
}

inline int int_input(const zel_module_param_int* p)
{
  return (p && p->value_current) ? p->value_current[0] : 0;
}

inline void set_render(zel_module_param_render* p, int value)
{
  if (p) p->set(value, 0);
}

// The elements of an array that can be read: below both the used and the allocated count.
template <class T>
uint64_t readable(const zel_array<T>& a)
{
  if (!a.elements) return 0;
  return a.used < a.allocated ? a.used : a.allocated;
}

}  // namespace zel_mesh_render

#endif
