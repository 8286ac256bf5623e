#include "zel_glsl/zel_glsl_program_edit.h"

bool zel_glsl_is_program_text(const zel_string& name)
{
  return name == zel_string("vertex_program") || name == zel_string("fragment_program");
}

bool zel_glsl_relink_after_edit(zel_module& module, zel_glsl& program, const zel_module_param_string* vertex_text,
                                const zel_module_param_string* fragment_text)
{
  if (vertex_text && vertex_text->value_current) program.vertex_program = vertex_text->value_current[0];
  if (fragment_text && fragment_text->value_current) program.fragment_program = fragment_text->value_current[0];
  module.message = program.link();
  if (module.message.size() != 0) return false;
  module.redeclare_in = true;
  module.message = zel_string("module||ok");
  return true;
}
