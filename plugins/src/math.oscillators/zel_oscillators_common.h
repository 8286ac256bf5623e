// What the math.oscillators modules share: typed creation of their parameters, reading a value
// that may not exist yet, and the two time bases of the engine.
#ifndef ZEL_OSCILLATORS_COMMON_H
#define ZEL_OSCILLATORS_COMMON_H

#include "core/zel_module_engine_info.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"

namespace zel_oscillators {

using zel_params::create;

// The first element of a parameter's current value, or fallback while it has none.
template <class P, class T>
T value(const P* p, T fallback)
{
  return (p && p->value_current) ? p->value_current[0] : fallback;
}

inline void write(zel_module_param_float* p, float v)
{
  if (p) p->set(v, 0);
}

// Total time and frame step of a time base: 0 the real clock, 1 the state's time.
struct time_base {
  float total = 0.0f;
  float delta = 0.0f;
};

inline time_base real_time(const zel_module_engine_info* info)
{
  time_base t;
  if (info) {
    t.total = info->real_vtime;
    t.delta = info->real_dtime;
  }
  return t;
}

inline time_base sequence_time(const zel_module_engine_info* info)
{
  time_base t;
  if (info) {
    t.total = info->vtime;
    t.delta = info->dtime;
  }
  return t;
}

// sin(x * pi) with the product in single precision; the sine itself is taken in double and
// rounded, so the result is the nearest float whatever the C library's sinf does.
float sin_pi(float x);

}  // namespace zel_oscillators

#endif
