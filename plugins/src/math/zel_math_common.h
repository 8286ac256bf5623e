// What every math module shares: the description it gives, the way it creates its parameters
// (neither required nor critical) and the way it writes a value into one (the parameter's set:
// value storage made on first use, current and suggestion written, valid and set-by-module flags
// raised).
#ifndef ZEL_MATH_COMMON_H
#define ZEL_MATH_COMMON_H

#include <cmath>
#include <type_traits>

#include "module/zel_module.h"
#include "module/zel_module_param.h"

namespace zel_math {

inline void describe(zel_module_info* info, const char* identifier, const char* description, const char* in_spec,
                     const char* out_spec)
{
  info->identifier = identifier;
  if (description) info->description = description;
  info->in_param_spec = in_spec;
  info->out_param_spec = out_spec;
  info->component_class = "parameters";
}

using zel_params::create;

// Element i of a number parameter's current value. The component gives every number input a
// value before the first run; 0 stands in while there is none.
template <class P>
auto read(const P* p, int i = 0) -> typename std::remove_pointer<decltype(p->value_current)>::type
{
  typedef typename std::remove_pointer<decltype(p->value_current)>::type T;
  return (p && p->value_current) ? p->value_current[i] : T(0);
}

// A value that a state uses as a switch: true from a magnitude of 0.5 on, as rounding to the
// nearest integer (halves away from zero) gives a non-zero value. Not-a-number is false.
inline bool truth(float x)
{
  return std::fabs(x) >= 0.5f;
}

// Branch-free helpers of the library.
inline float max(float a, float b)
{
  return b + ((a - b) + std::fabs(a - b)) * 0.5f;
}
inline float min(float a, float b)
{
  return b - ((b - a) + std::fabs(b - a)) * 0.5f;
}
inline float clip(float x, float low, float high)
{
  return (low + high + std::fabs(x - low) - std::fabs(x - high)) * 0.5f;
}

}  // namespace zel_math

#endif
