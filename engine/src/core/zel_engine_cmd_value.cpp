// Commands that read parameter values, copy them, move them smoothly, reset them and flag
// them. Values travel as the parameters' own text forms.
#include <vector>

#include "core/zel_engine.h"
#include "core/zel_engine_cmd_util.h"
#include "foundation/zel_base64.h"
#include "foundation/zel_string_helper.h"
#include "foundation/zel_text.h"
#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "module/zel_module_param.h"

using zel_engine_cmd::number_word;

namespace {

// The value text of a parameter as a client sees it in a short reply.
const size_t shown_length = 100;

}  // namespace

// Serves three words: "pgo" reads an output parameter, "param_get" and "pg64" an input one. An
// unknown component or parameter gets no reply at all.
bool zel_engine::cmd_param_get(zel_command_s* command, zel_command_run& run)
{
  if (command->word_count() < 3) {
    send_wrong_number_of_arguments(run.reply, command);
    return false;
  }
  zel_comp* c = get_component_by_name(command->word(1));
  if (!c) return false;
  const bool output = command->word_is(0, "pgo");
  const bool full = command->word_is(0, "pg64");
  zel_engine_param_list* list = output ? c->out_parameters : c->in_parameters;
  zel_engine_param* p = list ? list->get_by_name(command->word(2)) : nullptr;
  if (!p) return false;
  zel_string text = p->get_string();
  if (!full) {
    // The short forms stay silent about an empty value, while "pg64" answers with empty text.
    if (text.size() == 0) return false;
    // The cut is made before encoding, so the client decodes readable text: a value of 250 bytes
    // arrives as its first 100 followed by "...".
    if (text.size() > shown_length) text = text.substr(0, static_cast<int>(shown_length)) + "...";
  }
  zel_string line(full ? "pg64_ok " : "param_get_ok ");
  line += command->word(1);
  line += " ";
  line += command->word(2);
  line += " ";
  line += base64_encode(text);
  // An optional fourth word is echoed at the end of the reply, which lets a client match the
  // answer to its request.
  if (command->word_count() == 4) {
    line += " ";
    line += command->word(3);
  }
  run.reply->add_raw(line, true);
  return false;
}

// Checks source and destination in turn and alerts on the first one that is missing, so nothing is
// changed unless both parameters exist and have the same type.
bool zel_engine::cmd_param_clone_value(zel_command_s* command, zel_command_run& run)
{
  if (command->word_count() != 5) {
    send_alert(run.reply, command, zel_string("Wrong number of arguments for param_clone_value"));
    return false;
  }
  zel_comp* src_component = get_component_by_name(command->word(1));
  if (!src_component) {
    send_alert(run.reply, command, zel_string("Source module does not exist"));
    return false;
  }
  zel_engine_param* src =
      src_component->find_in_param(command->word(2));
  if (!src) {
    send_alert(run.reply, command, zel_string("Source parameter does not exist"));
    return false;
  }
  zel_comp* dest_component = get_component_by_name(command->word(3));
  if (!dest_component) {
    send_alert(run.reply, command, zel_string("Destination module does not exist"));
    return false;
  }
  zel_engine_param* dest =
      dest_component->find_in_param(command->word(4));
  if (!dest) {
    send_alert(run.reply, command, zel_string("Destination parameter does not exist"));
    return false;
  }
  if (!src->module_param || !dest->module_param) return false;
  // The value is copied as text, and the text of one type need not mean anything to another.
  if (src->module_param->type != dest->module_param->type) {
    send_alert(run.reply, command, zel_string("Parameter type mismatch"));
    return false;
  }
  // Goes the same way as a "param_set", so the destination's module is notified under the
  // destination's own parameter name.
  apply_value_text(dest_component, dest, src->get_string(), dest->name, run);
  return false;
}

// Sets targets in interpolation_list and leaves the parameter's value alone here; the list does
// the moving.
bool zel_engine::cmd_param_set_interpolate(zel_command_s* command, zel_command_run& run)
{
  if (command->word_count() < 5) {
    send_wrong_number_of_arguments(run.reply, command);
    return false;
  }
  zel_comp* c = get_component_by_name(command->word(1));
  if (!c) return false;
  zel_engine_param* p = c->find_in_param(command->word(2));
  if (!p) {
    send_alert(run.reply, command, zel_string("Param does not exist!"));
    return false;
  }
  // A parameter with a sequence gets its values from there, so a second source of change is
  // refused.
  if (p->sequence) {
    send_alert(run.reply, command, zel_string("Param is controlled by sequencer!"));
    return false;
  }
  std::vector<zel_string> elements;
  explode(command->word(3), zel_string(","), elements, 0);
  // The index tells the list which part of the value a target belongs to: "0.5,0.2,1" gives
  // targets for parts 0, 1 and 2. If the split yields nothing, the whole word becomes part 0.
  if (elements.empty()) elements.push_back(command->word(3));
  const float speed = command->word_count() == 5 ? number_word(command->word(4)) : 16.0f;
  for (size_t i = 0; i < elements.size(); ++i)
    interpolation_list.set_target_value(p, elements[i], static_cast<int>(i), speed);
  return false;
}

// Calls set_default on the module parameter directly and not through apply_value_text, so this
// branch itself sends the module no notification.
bool zel_engine::cmd_param_set_default(zel_command_s* command, zel_command_run& run)
{
  if (command->word_count() < 3) {
    send_wrong_number_of_arguments(run.reply, command);
    return false;
  }
  zel_comp* c = get_component_by_name(command->word(1));
  if (!c) return false;
  zel_engine_param* p = c->find_in_param(command->word(2));
  if (!p || !p->module_param) return false;
  p->module_param->set_default();
  return false;
}

// Expects component, parameter, flag name and value. Since a saved state may hold this word, a
// missing component or parameter is passed over without an alert.
bool zel_engine::cmd_pflag(zel_command_s* command, zel_command_run& run)
{
  if (command->word_count() < 5) {
    send_wrong_number_of_arguments(run.reply, command);
    return false;
  }
  zel_comp* c = get_component_by_name(command->word(1));
  if (!c) return false;
  zel_engine_param* p = c->find_in_param(command->word(2));
  if (!p) return false;
  // The one flag known here; other flag names are ignored without a reply.
  if (command->word_is(3, "external_expose")) p->external_expose = zel_string_helper::s2i(command->word(4));
  return false;
}
