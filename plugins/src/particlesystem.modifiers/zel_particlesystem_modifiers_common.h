// What the particle modifiers share: typed creation of their parameters, reading values that may
// not exist yet, and the pass-through of the particle system they change in place.
#ifndef ZEL_PARTICLESYSTEM_MODIFIERS_COMMON_H
#define ZEL_PARTICLESYSTEM_MODIFIERS_COMMON_H

#include <initializer_list>

#include "core/zel_module_engine_info.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "module/zel_particle.h"

namespace zel_particlesystem_modifiers {

using zel_params::create;

template <class P>
void set_values(P* p, std::initializer_list<float> values)
{
  int i = 0;
  for (float v : values) p->set(v, i++);
}

// Element i of a parameter's current value, or fallback while it has none.
template <class P, class T>
T value(const P* p, T fallback, int i = 0)
{
  return (p && p->value_current) ? p->value_current[i] : fallback;
}

// The incoming particle system, or null with the output cleared when the input has no value.
inline const zel_particlesystem<float>* incoming(const zel_module_param_particlesystem* in,
                                                 zel_module_param_particlesystem* out)
{
  if (!in || !in->valid || !in->value_current) {
    out->valid = false;
    return nullptr;
  }
  return in->value_current;
}

// The particles to change in place: the used entries of the producer's array (none without one).
inline zel_particle<float>* particles_of(const zel_particlesystem<float>& value, uint64_t* count)
{
  zel_particle_array* a = value.particles;
  *count = (a && a->elements) ? a->used : 0;
  return *count ? a->elements : nullptr;
}

// The value goes on as it came: same timestamp, same array.
inline void pass_on(zel_module_param_particlesystem* out, const zel_particlesystem<float>& value)
{
  const zel_particlesystem<float> copy = value;
  out->set(copy, 0);
}

inline float frame_delta(const zel_module_engine_info* info, bool real)
{
  if (!info) return 0.0f;
  return real ? info->real_dtime : info->dtime;
}

}  // namespace zel_particlesystem_modifiers

#endif
