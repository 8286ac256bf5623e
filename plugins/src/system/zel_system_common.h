// What the system modules share: typed creation of parameters (never required, never
// critical), publishing a value and reading inputs that may have no value yet.
#ifndef ZEL_PLUGIN_SYSTEM_COMMON_H
#define ZEL_PLUGIN_SYSTEM_COMMON_H

#include "module/zel_module.h"
#include "module/zel_module_param.h"

namespace zel_system {

using zel_params::create;

// Value storage when there is none, the value as current value and suggestion, valid and
// set-by-module flags raised.
template <class P, class T>
void publish(P* param, const T& value)
{
  if (param) param->set(value, 0);
}

inline float float_input(const zel_module_param_float* param, float fallback = 0.0f)
{
  return (param && param->value_current) ? param->value_current[0] : fallback;
}

// Every module of the library writes the same component class.
constexpr const char* component_class = "system";

}  // namespace zel_system

#endif
