// Macros (components without a module that group the components named inside them) and the
// dumps that copy a macro or one component out as replayable command lines, with "$$name" in
// place of its name.
#include <iterator>
#include <map>

#include "core/zel_command_sink.h"
#include "core/zel_engine.h"
#include "core/zel_engine_cmd_util.h"
#include "foundation/zel_base64.h"
#include "foundation/zel_string_helper.h"
#include "foundation/zel_text.h"
#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"

using zel_engine_cmd::begins_with;
using zel_engine_cmd::number_word;

// Adds a component that is given no module, only a class, a position and a size. The line must
// have exactly five words: command, name, x, y and size.
bool zel_engine::cmd_macro_create(zel_command_s* command, zel_command_run& run)
{
  if (command->word_count() != 5) {
    send_wrong_number_of_arguments(run.reply, command);
    return false;
  }
  const zel_string& name = command->word(1);
  if (get_component_by_name(name)) {
    send_alert(run.reply, command, zel_string("There is already a macro '") + name + "'");
    return false;
  }
  zel_string refusal;
  zel_comp* c = add(name, &refusal);
  if (!c) {
    // add() fills the refusal only when the state's component budget is used up. Its other
    // failures, such as an engine not yet started, leave it empty and end the command unanswered.
    if (refusal.size() != 0) {
      send_alert(run.reply, command, refusal);
      log_component_refusal(refusal);
    }
    return false;
  }
  // This exact word makes the component a macro: renaming, deleting and dumping test for it before
  // they take in the components named beneath it.
  c->component_class = zel_string("macro");
  c->position.x = number_word(command->word(2));
  c->position.y = number_word(command->word(3));
  c->size = number_word(command->word(4));

  zel_comp* found = get_component_by_name(name);
  run.reply->add_raw(zel_string("component_create_ok ") + name + " " +
                         (found ? found->component_class : zel_string()) + " " + command->word(2) + " " +
                         command->word(3) + " " + command->word(4),
                     true);
  return false;
}

// Tests word 3 only and reserves nothing, so the name can still be taken before a create command
// arrives, which tests it again.
bool zel_engine::cmd_macro_prerun(zel_command_s* command, zel_command_run& run)
{
  if (command->word_count() < 4) {
    send_wrong_number_of_arguments(run.reply, command);
    return false;
  }
  if (get_component_by_name(command->word(3))) {
    send_alert(run.reply, command, zel_string("There is already a macro '") + command->word(3) + "'");
    return false;
  }
  // The client gets its own line back: the name is free.
  run.reply->addc(command, true);
  return false;
}

bool zel_engine::cmd_macro_dump(zel_command_s* command, zel_command_run& run)
{
  if (command->word_count() < 3) {
    send_wrong_number_of_arguments(run.reply, command);
    return false;
  }
  const zel_string& name = command->word(1);
  auto self = components_by_name.find(name);
  if (self == components_by_name.end() || !self->second) return false;
  zel_comp* c = self->second;

  // Separate queues fix the replay order: components and their values, then output aliases, then
  // what the inputs dump. The alias and connect commands look components up by name, so those must
  // exist first.
  zel_command_queue creation, in_links, out_aliases;
  zel_command_queue_sink creation_sink(&creation), in_sink(&in_links), out_sink(&out_aliases);
  const zel_string placeholder("$$name");

  if (c->component_class == zel_string("macro")) {
    creation_sink.add_line(zel_string("macro_create $$name ") + zel_string_helper::f2s(c->size));
    // Every component named inside the macro, in name order.
    const zel_string inside = name + ".";
    // For "synth" the walk starts at "synth." and takes "synth.fx" and "synth.fx.delay" but not
    // "synth2". A macro comes ahead of its members, so on replay add() finds the parent to link
    // them to.
    for (auto it = components_by_name.lower_bound(inside);
         it != components_by_name.end() && begins_with(it->first, inside); ++it) {
      zel_comp* m = it->second;
      if (!m) continue;
      // The placeholder takes the place of the macro's own name: "synth.osc" becomes "$$name.osc".
      const zel_string dumped = str_replace(inside, placeholder + ".", m->name, 1, 0);
      if (m->component_class == zel_string("macro")) {
        creation_sink.add_line(zel_string("macro_create ") + dumped + " " + zel_string_helper::f2s(m->position.x) +
                               " " + zel_string_helper::f2s(m->position.y) + " " + zel_string_helper::f2s(m->size));
        continue;
      }
      creation_sink.add_line(zel_string("component_create ") + m->module_identifier + " " + dumped + " " +
                             zel_string_helper::f2s(m->position.x) + " " + zel_string_helper::f2s(m->position.y));
      if (m->in_parameters) m->in_parameters->dump_aliases_and_connections(name, &in_sink);
      if (m->out_parameters) m->out_parameters->dump_aliases(name, &out_sink);
      // Values join the creation queue behind the line that creates their component, so they are
      // replayed before aliases and links.
      if (m->in_parameters) m->in_parameters->dump_param_values(dumped, &creation_sink);
    }
  } else {
    creation_sink.add_line(zel_string("component_create ") + c->module_identifier + " $$name " +
                           zel_string_helper::f2s(c->position.x) + " " + zel_string_helper::f2s(c->position.y));
    // A single component is copied with its values but without aliases or connections.
    if (c->in_parameters) c->in_parameters->dump_param_values(placeholder, &creation_sink);
  }

  // Each dumped line is base64-encoded below, so its spaces do not split it into further words of
  // the answer.
  const zel_string add_word = command->command_word + "_add " + name + " ";
  for (zel_command_s* line : creation.command_list)
    run.reply->add_raw(add_word + base64_encode(line->raw_line), true);
  // This queue and the next are sent last line first, unlike the creation lines.
  for (auto it = out_aliases.command_list.rbegin(); it != out_aliases.command_list.rend(); ++it)
    run.reply->add_raw(add_word + base64_encode((*it)->raw_line), true);
  for (auto it = in_links.command_list.rbegin(); it != in_links.command_list.rend(); ++it)
    run.reply->add_raw(add_word + base64_encode((*it)->raw_line), true);
  run.reply->add_raw(command->command_word + "_complete " + command->get_parts(1, -1), true);
  return false;
}
