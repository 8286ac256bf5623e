// Conventions the modules of the texture library share: how a texture or bitmap output is
// published and how an input is read.
#ifndef ZEL_PLUGIN_TEXTURE_COMMON_H
#define ZEL_PLUGIN_TEXTURE_COMMON_H

#include "module/zel_module_param.h"

class zel_texture;

namespace zel_texture_lib {

template <int type_id>
typename zel_module_param_class<type_id>::type* create(zel_module_param_list& list, const char* name)
{
  return static_cast<typename zel_module_param_class<type_id>::type*>(list.create(type_id, name, false, false));
}

// Publishing a texture: value storage when there is none, the pointer as current value and
// suggestion, valid and set flags raised.
inline void publish(zel_module_param_texture* param, zel_texture* texture)
{
  if (param) param->set(texture, 0);
}

inline void publish(zel_module_param_float* param, float value)
{
  if (param) param->set(value, 0);
}

// A texture input counts only when it is valid and has value storage.
inline zel_texture* texture_input(const zel_module_param_texture* param, bool* usable)
{
  const bool ok = param && param->valid && param->value_current;
  if (usable) *usable = ok;
  return ok ? param->value_current[0] : nullptr;
}

inline float float_input(const zel_module_param_float* param)
{
  return param && param->value_current ? param->value_current[0] : 0.0f;
}

}  // namespace zel_texture_lib

#endif
