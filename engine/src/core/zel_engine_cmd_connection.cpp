// Commands that connect and disconnect parameters, make, remove and rename aliases, and
// reorder the connections of an input. The graph does the work; these branches find the
// components and parameters by name, check in the protocol's order and answer.
#include <vector>

#include "core/zel_engine.h"
#include "foundation/zel_string_helper.h"
#include "foundation/zel_text.h"
#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"

namespace {

// Picks the input list for exactly "-1" and the output list for any other word, so "1" and "0"
// both mean outputs. The component must not be null; the list returned may be, and each caller
// tests it before use.
zel_engine_param_list* list_of(zel_comp* c, const zel_string& direction)
{
  return direction == zel_string("-1") ? c->in_parameters : c->out_parameters;
}

}  // namespace

// Words 1 and 2 name the destination component and parameter, words 3 and 4 the source. Both ends
// are looked up and a sequence on the destination is ruled out first, so a command turned down by
// these checks never reaches connect().
bool zel_engine::cmd_param_connect(zel_command_s* command, zel_command_run& run)
{
  if (command->word_count() < 5) {
    send_alert(run.reply, command, zel_string("Can not connect:| Neither source or dest component exists."));
    return false;
  }
  zel_comp* dest_component = get_component_by_name(command->word(1));
  zel_comp* src_component = get_component_by_name(command->word(3));
  if (!dest_component) {
    send_alert(run.reply, command,
               zel_string("Contact module author:|destination module param \"") + command->word(2) +
                   " lacks implementation!");
    return false;
  }
  // A missing source component ends the command without an answer, unlike a missing destination,
  // which has been alerted above.
  if (!src_component) return false;
  zel_engine_param* dest =
      dest_component->find_in_param(command->word(2));
  zel_engine_param* src =
      src_component->out_parameters ? src_component->out_parameters->get_by_name(command->word(4)) : nullptr;
  // Both ends are tested before returning, so a command with two unknown parameters gets two
  // alerts, the source's first.
  if (!src)
    send_alert(run.reply, command,
               zel_string("- Can not connect -| Source parameter declared in parameter specification but not bound "
                          "in module!|Contact module author of|") +
                   command->word(3) + "::" + command->word(4) + "!");
  if (!dest)
    send_alert(run.reply, command,
               zel_string("- Can not connect -| Destination parameter declared in parameter specification but not "
                          "bound in module!|Contact module author of |") +
                   command->word(1) + "::" + command->word(2) + "!");
  if (!src || !dest) return false;
  // An alias stands for its real input: a sequence on either drives the same value.
  if (dest->sequence || dest->real()->sequence) {
    send_alert(run.reply, command, zel_string("- Can not connect -| This parameter is sequenced!"));
    return false;
  }
  const int order = dest->connect(src);
  // -1 means that no connection was made, and the client gets no answer from here.
  if (order == -1) return false;
  // A sixth word suppresses the answer: the connection is already made at this point, but only
  // lines of five words, or of seven and more, are confirmed.
  if (command->word_count() == 6) return false;
  run.reply->add_raw(zel_string("param_connect_volatile ") + command->word(1) + " " + command->word(2) + " " +
                         command->word(3) + " " + command->word(4) + " " + zel_string_helper::i2s(order),
                     true);
  return false;
}

// Takes its words in the order of cmd_param_connect, destination before source. Only a line of
// exactly five words is carried out: a shorter one gets the argument error, a longer one is
// dropped without an answer.
bool zel_engine::cmd_param_disconnect(zel_command_s* command, zel_command_run& run)
{
  if (command->word_count() < 5) {
    send_wrong_number_of_arguments(run.reply, command);
    return false;
  }
  if (command->word_count() != 5) return false;
  zel_comp* dest_component = get_component_by_name(command->word(1));
  zel_comp* src_component = get_component_by_name(command->word(3));
  if (!dest_component || !src_component || !dest_component->in_parameters || !src_component->out_parameters)
    return false;
  zel_engine_param* dest = dest_component->in_parameters->get_by_name(command->word(2));
  zel_engine_param* src = src_component->out_parameters->get_by_name(command->word(4));
  // Parameters the components lack are passed over like components that do not exist.
  if (!dest || !src) return false;
  // -1 is the only result taken as failure; any other value leads to the confirmation, which
  // therefore goes out after the disconnect.
  if (dest->disconnect(src, true) == -1) {
    send_alert(run.reply, command,
               zel_string("Can not disconnect, failed. You shouldn't see this, did you type the command manually?"));
    return false;
  }
  run.reply->add_raw(zel_string("param_disconnect_ok ") + command->word(1) + " " + command->word(2) + " " +
                         command->word(3) + " " + command->word(4),
                     true);
  return false;
}

// Word 2 gives the direction for both components, so the parameter and its alias stand in lists of
// the same direction. Words 5 and 6 name the parameter to alias, words 3 and 4 the host component
// and the wanted alias name. A missing component, list or parameter ends the command unanswered.
bool zel_engine::cmd_param_alias(zel_command_s* command, zel_command_run& run)
{
  if (command->word_count() < 7) {
    send_wrong_number_of_arguments(run.reply, command);
    return false;
  }
  zel_comp* aliased_component = get_component_by_name(command->word(5));
  zel_comp* host = get_component_by_name(command->word(3));
  if (!aliased_component || !host) return false;
  zel_engine_param_list* aliased_list = list_of(aliased_component, command->word(2));
  zel_engine_param_list* host_list = list_of(host, command->word(2));
  if (!aliased_list || !host_list) return false;
  zel_engine_param* aliased = aliased_list->get_by_name(command->word(6));
  if (!aliased) return false;

  // The list may hand back a different name from the one asked for. The alias and the answer must
  // both use the returned name, or the client would address an alias the host does not have.
  const zel_string unique = host_list->alias_get_unique_name(command->word(4), 0);
  const int index = host_list->alias(aliased, unique, -1);

  std::vector<zel_string> description;
  explode(command->word(1), zel_string(":"), description, 2);
  // The write to description[0] below needs an element even if the split yields none.
  if (description.empty()) description.emplace_back();
  // Only the first field of the description changes: if word 1 is "gain:x" and the unique name is
  // "gain2", the answer carries "gain2:x".
  description[0] = unique;
  run.reply->add_raw(zel_string("param_alias_ok ") + implode(description, zel_string(":")) + " " + command->word(2) +
                         " " + command->word(3) + " " + unique + " " + command->word(5) + " " + command->word(6) +
                         " " + zel_string_helper::i2s(index),
                     true);
  return false;
}

// A null list and a result of 0 from unalias() share one alert, while an unknown component ends
// the command unanswered.
bool zel_engine::cmd_param_unalias(zel_command_s* command, zel_command_run& run)
{
  if (command->word_count() < 4) {
    send_wrong_number_of_arguments(run.reply, command);
    return false;
  }
  zel_comp* c = get_component_by_name(command->word(2));
  if (!c) return false;
  zel_engine_param_list* list = list_of(c, command->word(1));
  // Only an alias can be removed by name; the list refuses a real parameter.
  if (list && list->unalias(command->word(3)) != 0) {
    run.reply->add_raw(zel_string("param_unalias_ok ") + command->word(1) + " " + command->word(2) + " " +
                           command->word(3),
                       true);
  } else {
    send_alert(run.reply, command, zel_string("Could not unalias, this is a possible bug."));
  }
  return false;
}

// Words 2 and 3 go to the input list as they came, and any result below 1 counts as a refusal. A
// component without an input list gets the same alert, because the null test stops the condition
// before order() is called.
bool zel_engine::cmd_connections_order(zel_command_s* command, zel_command_run& run)
{
  if (command->word_count() < 4) {
    send_wrong_number_of_arguments(run.reply, command);
    return false;
  }
  zel_comp* c = get_component_by_name(command->word(1));
  if (!c) return false;
  // The list takes only an exact permutation of the connection positions.
  if (!c->in_parameters || c->in_parameters->order(command->word(2), command->word(3)) < 1) {
    send_alert(run.reply, command, zel_string("Could not order connections."));
    return false;
  }
  run.reply->add_raw(zel_string("connections_order_ok ") + command->word(1) + " " + command->word(2) + " " +
                         command->word(3),
                     true);
  return false;
}

// The direction is the last word here, after the component, the current alias name and the new
// one.
bool zel_engine::cmd_pa_ren(zel_command_s* command, zel_command_run& run)
{
  if (command->word_count() < 5) {
    send_wrong_number_of_arguments(run.reply, command);
    return false;
  }
  zel_comp* c = get_component_by_name(command->word(1));
  if (!c) return false;
  zel_engine_param_list* list = list_of(c, command->word(4));
  if (list && list->alias_rename(command->word(2), command->word(3)) != 0) {
    run.reply->add_raw(zel_string("pa_ren_ok ") + command->word(1) + " " + command->word(2) + " " + command->word(3) +
                           " " + command->word(4),
                       true);
  } else {
    send_alert(run.reply, command,
               zel_string("Either param is not alias, was changed by someone else on this server or other error."));
  }
  return false;
}
