/*
 * Links a module's GLSL program against its state's budget and reports the outcome through the
 * module's message and redeclare flag. The edit path and the per-frame retry share one link
 * helper, which writes failures, while each of them announces success itself. A link that an edit
 * leaves waiting is finished by the retry.
 */
#include "zel_glsl/zel_glsl_program_edit.h"

#include <string>

#include "core/zel_module_engine_info.h"

namespace {

zel_state_budget* budget_of(zel_module& module)
{
  return module.engine_info ? module.engine_info->budget() : nullptr;
}

}  // namespace

bool zel_glsl_is_program_text(const zel_string& name)
{
  return name == zel_string("vertex_program") || name == zel_string("fragment_program");
}

zel_string zel_glsl_link_in_state(zel_module& module, zel_glsl& program)
{
  const zel_string result = program.link(budget_of(module));
  // A waiting link also returns a non-empty text, so only waiting() tells it from a failure.
  if (result.size() != 0 && !program.waiting()) module.message = result;
  return result;
}

bool zel_glsl_relink_after_edit(zel_module& module, zel_glsl& program, const zel_module_param_string* vertex_text,
                                const zel_module_param_string* fragment_text)
{
  if (vertex_text && vertex_text->value_current) program.vertex_program = vertex_text->value_current[0];
  if (fragment_text && fragment_text->value_current) program.fragment_program = fragment_text->value_current[0];
  if (zel_glsl_link_in_state(module, program).size() != 0) return false;
  module.redeclare_in = true;
  module.message = zel_string("module||ok");
  return true;
}

bool zel_glsl_link_waiting(zel_module& module, zel_glsl& program)
{
  // Drawing can call this each frame: with no wait pending, nothing is compiled.
  if (!program.waiting()) return false;
  zel_state_budget* budget = budget_of(module);
  if (zel_glsl_link_in_state(module, program).size() == 0) {
    module.redeclare_in = true;
    module.message = zel_string("module||ok");
    return true;
  }
  // Asked again because the retry may have just failed, and that message must stay. A wait begun
  // at frame 100 is told from frame 150.
  if (program.waiting() && budget && budget->frames() - program.wait_began() >= zel_glsl_long_wait_frames) {
    const std::string text = "module||The program has waited " + std::to_string(budget->frames() - program.wait_began()) +
                             " frames to be compiled: the state's compiles fill each frame up to the limit " +
                             zel_limits::frame_shader_tokens.name + " (" +
                             std::to_string(zel_limits::frame_shader_tokens.value) + ")";
    module.message = zel_string(text.c_str());
    program.wait_told(budget->frames());
  }
  return false;
}
