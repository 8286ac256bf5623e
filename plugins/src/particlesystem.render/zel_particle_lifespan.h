// Lifespan lookups: a keyframe sequence sampled over a particle's life into a table of 8192
// entries, and the entry a particle of a given age reads.
#ifndef ZEL_PARTICLE_LIFESPAN_H
#define ZEL_PARTICLE_LIFESPAN_H

#include <cmath>
#include <cstdint>

#include "module/zel_module_param.h"
#include "sequence/zel_sequence.h"

namespace zel_particle_lifespan {

constexpr int table_size = 8192;
constexpr float table_step = 1.0f / 8192.0f;  // entry i holds the value at time (i + 1) / 8192

// The age fraction time / lifetime within 0 .. 1; an undefined quotient (0 / 0) counts as 0.
inline float age_fraction(float time, float lifetime)
{
  const float f = time / lifetime;
  if (std::isnan(f)) return 0.0f;
  return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
}

// The table entry of an age: trunc(f x 8191), 0 .. 8191.
inline int table_index(float time, float lifetime)
{
  return (int)(age_fraction(time, lifetime) * 8191.0f);
}

// Refreshes a table from its sequence input when the input's update counter is raised: the
// working copy takes the input's sequence, is rewound and played in `step` steps into the table.
// Returns whether it refreshed.
inline bool refresh(zel_module_param_sequence* param, zel_sequence& working, float* table, float step = table_step)
{
  if (!param || param->updates == 0) return false;
  if (param->value_current) working = param->value_current[0];
  param->updates = 0;
  working.reset();
  for (int i = 0; i < table_size; i++) table[i] = working.execute(step);
  return true;
}

}  // namespace zel_particle_lifespan

#endif
