// One particle of a particle system value: a plain record of 31 floats that emitters, modifiers
// and renderers share through the emitter's array; renderers hand the array to GL as positions
// with a stride of the record's size, so the size and `pos` first are fixed.
#ifndef ZEL_MODULE_ZEL_PARTICLE_H
#define ZEL_MODULE_ZEL_PARTICLE_H

#include <cstddef>
#include <type_traits>

#include "module/zel_mesh.h"
#include "module/zel_module_values.h"
#include "module/zel_vector3.h"
#include "sequence/zel_quaternion.h"

template <class T>
class zel_particle {
 public:
  zel_vector3<T> pos;
  zel_vector3<T> orig_pos;  // where it was spawned
  zel_vector3<T> speed;     // units per second
  zel_color<T> color;
  zel_color<T> orig_color;
  zel_quaternion<T> rotation;
  zel_quaternion<T> rotation_dir;  // applied once per frame
  T orig_size;                     // what size modifiers scale
  T size;
  T time;  // seconds lived; alive while time < lifetime
  T lifetime;
  T one_div_lifetime;
  T spare;
};

static_assert(sizeof(zel_particle<float>) == 124, "a particle is 31 packed floats");
static_assert(offsetof(zel_particle<float>, pos) == 0, "the position leads the record");
static_assert(std::is_trivially_copyable<zel_particle<float>>::value, "particle arrays move by bytes");

typedef zel_array<zel_particle<float>> zel_particle_array;

#endif
