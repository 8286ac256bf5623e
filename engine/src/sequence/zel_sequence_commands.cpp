// The interpreter's branch for the sequence words of the engine's own list: "seq_list",
// "pseq_l_dump", "pseq_l_rescale_time", "pseq_p", "pseq_r" and "mseq_channel". The list and
// its sequences and channels do the work and send their own lines; this only picks the target.
//
// A line with fewer words than its branch reads, a sub-word that is not listed, or a component
// or input parameter that does not exist is ignored without a reply. The row operations read
// their further words themselves (missing ones as empty words).
#include "core/zel_engine.h"
#include "foundation/zel_base64.h"
#include "foundation/zel_string_helper.h"
#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "module/zel_module_param.h"
#include "sequence/zel_param_sequence_list.h"

namespace {

// "alert_fail " + base64 of the title + " Error " + base64 of the message.
void send_titled_alert(zel_command_queue* queue, const char* title, const char* message)
{
  if (!queue) return;
  zel_string line("alert_fail ");
  line += base64_encode(zel_string(title));
  line += " Error ";
  line += base64_encode(zel_string(message));
  queue->add_raw(line, true);
}

const char* const channel_title = "\"Master Sequence Channel\"";

float number_word(const zel_command_s* command, size_t index)
{
  return static_cast<float>(zel_string_helper::s2d(command->word(index)));
}

}  // namespace

bool zel_engine::cmd_sequence(zel_command_s* command, zel_command_run& run)
{
  zel_param_sequence_list* list = dynamic_cast<zel_param_sequence_list*>(sequence_list.get());
  if (!list || !command) return false;
  zel_command_queue* reply = run.reply;
  const zel_string& word = command->word(0);
  const size_t words = command->word_count();

  if (command->word_is(0, "seq_list")) {
    if (reply) reply->add_raw(word + "_ok " + list->get_channel_names(), true);
    return false;
  }
  if (command->word_is(0, "pseq_l_dump")) {
    if (reply) reply->add_raw(word + "_ok " + list->get_sequence_list_dump(), true);
    return false;
  }
  if (command->word_is(0, "pseq_l_rescale_time")) {
    if (words < 3) return false;
    list->rescale_time(number_word(command, 1), number_word(command, 2));
    return false;
  }

  if (command->word_is(0, "mseq_channel")) {
    if (words < 3) return false;
    const zel_string& name = command->word(2);
    if (command->word_is(1, "add")) {
      if (list->add_master_channel(name)) {
        if (reply) reply->add_raw(zel_string("mseq_channel_ok add ") + name, true);
      } else {
        send_titled_alert(reply, channel_title, "\"There seems to already be a channel with this name!\"");
      }
    } else if (command->word_is(1, "remove")) {
      if (list->remove_master_channel(name)) {
        if (reply) reply->add_raw(zel_string("mseq_channel_ok remove ") + name, true);
      } else {
        send_titled_alert(reply, channel_title, "\"There is no channel by that name!\"");
      }
    } else if (command->word_is(1, "row")) {
      if (words < 4) return false;
      const zel_string& channel = command->word(3);
      const zel_string prefix;
      if (command->word_is(2, "insert"))
        list->insert_master_channel_line(channel, reply, command, prefix);
      else if (command->word_is(2, "update"))
        list->update_master_channel_line(channel, reply, command, prefix);
      else if (command->word_is(2, "remove"))
        list->remove_master_channel_line(channel, reply, command, prefix);
      else if (command->word_is(2, "time_sequence"))
        list->time_sequence_master_channel_line(channel, reply, command, prefix);
    } else if (command->word_is(1, "inject")) {
      if (words < 4) return false;
      list->inject_master_channel(name, command->word(3));
    } else if (command->word_is(1, "inject_get")) {
      const zel_string text = list->dump_master_channel(name);
      if (text.size() != 0 && reply) reply->add_raw(zel_string("mseq_channel_ok inject_get ") + name + " " + text, true);
    }
    return false;
  }

  const bool pseq_p = command->word_is(0, "pseq_p");
  const bool pseq_r = command->word_is(0, "pseq_r");
  if (!pseq_p && !pseq_r) return false;
  if (pseq_p && command->word_is(1, "list")) {
    list->get_sequences(reply);
    return false;
  }
  if (words < 4) return false;
  zel_comp* component = get_component_by_name(command->word(2));
  if (!component || !component->in_parameters) return false;
  zel_engine_param* parameter = component->in_parameters->get_by_name(command->word(3));
  if (!parameter) return false;

  if (pseq_r) {
    const zel_string prefix;
    if (command->word_is(1, "update"))
      list->update_line(parameter, reply, command, prefix);
    else if (command->word_is(1, "insert"))
      list->insert_line(parameter, reply, command, prefix);
    else if (command->word_is(1, "remove"))
      list->remove_line(parameter, reply, command, prefix);
    return false;
  }

  if (command->word_is(1, "inject")) {
    if (words < 5) return false;
    const zel_string refusal = list->inject_param(parameter, component, command->word(4));
    if (refusal.size() != 0 && reply) reply->add_raw(zel_string("alert_fail [pseq_p] Error ") + base64_encode(refusal), true);
  } else if (command->word_is(1, "inject_get")) {
    const zel_string text = list->dump_param(parameter);
    if (text.size() == 0 || !reply) return false;
    const int type = parameter->module_param ? parameter->module_param->type : -1;
    reply->add_raw(zel_string("pseq_p_ok inject_get ") + command->word(2) + " " + command->word(3) + " " + text + " " +
                       zel_string_helper::i2s(type),
                   true);
  } else if (command->word_is(1, "add")) {
    // A sequence in any list (a pool list too) keeps the engine's own list from adding one.
    if (!zel_param_sequence_list::is_sequenced_anywhere(parameter))
      list->add_param_sequence(parameter, static_cast<zel_comp_abs*>(component));
    list->get_init(parameter, reply, component->name, zel_string());
  } else if (command->word_is(1, "remove")) {
    list->remove_param_sequence(parameter);
    if (reply) reply->add_raw(zel_string("pseq_p_ok remove ") + command->word(2) + " " + command->word(3), true);
  }
  return false;
}
