// The renderers fill some of their program's own inputs themselves (the viewport width, textures,
// attribute arrays): a value goes to the parameter of a uniform or attribute only where the linked
// program has it and it has a parameter of the expected type.
#ifndef ZEL_PARTICLE_PROGRAM_PARAMS_H
#define ZEL_PARTICLE_PROGRAM_PARAMS_H

#include <map>

#include "module/zel_module_param.h"
#include "zel_glsl/zel_glsl.h"

namespace zel_particle_program {

template <int type_id, class V>
void set_param(std::map<zel_string, zel_glsl_type_info*>& entries, const char* name, const V& value)
{
  auto found = entries.find(zel_string(name));
  if (found == entries.end() || !found->second || !found->second->module_param) return;
  zel_module_param_abs* p = found->second->module_param;
  if (p->type != type_id) return;
  static_cast<typename zel_module_param_class<type_id>::type*>(p)->set(value, 0);
}

}  // namespace zel_particle_program

#endif
