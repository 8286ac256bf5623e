// The interpreter's branch for "seq_pool": the engine's sequence pool, its transport, its
// files and the editing of its selected list. Every reply begins with "seq_pool ", so a client
// tells them from the replies about the engine's own list.
//
// A line of one word, a sub-word that is not listed, a line with fewer words than its
// sub-command reads, and a component or input parameter that does not exist are ignored
// without a reply; so is a time that is not a finite number.
#include <cmath>

#include "core/zel_engine.h"
#include "foundation/zel_base64.h"
#include "foundation/zel_string_helper.h"
#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "module/zel_module_param.h"
#include "pool/zel_sequence_pool.h"
#include "sequence/zel_param_sequence_list.h"

namespace {

// The quotes belong to the text: they are encoded with it, and the base64 form keeps the space
// inside the title from splitting the reply into further words.
const char* const pool_title = "\"Sequence Pool\"";

// "alert_fail " + base64 of the title + " Error " + base64 of the message.
void send_pool_alert(zel_command_queue* queue, const char* message)
{
  // Without a reply queue the alert is dropped before any text is built.
  if (!queue) return;
  zel_string line("alert_fail ");
  line += base64_encode(zel_string(pool_title));
  line += " Error ";
  line += base64_encode(zel_string(message));
  queue->add_raw(line, false);
}

// Sends the pool's whole list of names. The branches that add, delete, clone or select a list call
// it after a success, so a client replaces its copy instead of patching it.
void send_names(zel_command_queue* queue, zel_sequence_pool* pool)
{
  if (queue) queue->add_raw(zel_string("seq_pool dump_names ") + pool->dump_names(), false);
}

void send(zel_command_queue* queue, const zel_string& line)
{
  if (queue) queue->add_raw(line, false);
}

// True for two dots in a row anywhere in the name, so "a..b" counts as well as "../a".
bool has_dots(const zel_string& name) { return name.find(zel_string(".."), 0) >= 0; }

// The record of the words after "seq_pool": a "pseq_r" line as the engine's own list reads it.
zel_command_s shifted(const zel_command_s* command)
{
  // Dropping the leading word moves each index down by one: for "seq_pool pseq_r update comp
  // param", the command word becomes "pseq_r", the first argument "update", and the component is
  // then word 2 instead of 3. The source record is only read, so the caller can go on using its
  // own indices.
  zel_command_s out;
  out.type = command->type;
  if (command->parts.size() > 1) out.parts.assign(command->parts.begin() + 1, command->parts.end());
  out.raw_line = command->get_parts(1, -1);
  out.command_word = command->word(1);
  out.first_argument = command->word(2);
  out.parsed = true;
  return out;
}

}  // namespace

// Handles one "seq_pool" line by comparing word 1 with each sub-command in turn; a matching branch
// does its work and returns. The result is false on every path, handled or not, so it tells the
// caller nothing about success; outcomes show only in the lines queued on run.reply.
bool zel_engine::cmd_seq_pool(zel_command_s* command, zel_command_run& run)
{
  // The cast gives null both when the engine has no pool and when the pool is of another class;
  // either way the line is ignored.
  zel_sequence_pool* pool = dynamic_cast<zel_sequence_pool*>(sequence_pool.get());
  if (!pool || !command) return false;
  zel_command_queue* reply = run.reply;
  const size_t words = command->word_count();
  if (words < 2) return false;
  const zel_string& sub = command->word(1);

  if (command->word_is(1, "seq_list") || command->word_is(1, "pseq_l_dump")) {
    zel_param_sequence_list* selected = pool->get_selected();
    if (!selected) return false;
    const zel_string text =
        command->word_is(1, "seq_list") ? selected->get_channel_names() : selected->get_sequence_list_dump();
    // The sub-word is echoed with "_ok" appended, so the two requests sharing this branch get
    // distinct replies: "seq_list_ok" or "pseq_l_dump_ok".
    send(reply, zel_string("seq_pool ") + sub + "_ok " + text);
    return false;
  }
  if (command->word_is(1, "dump_names")) {
    send_names(reply, pool);
    return false;
  }
  if (command->word_is(1, "time_set_loop_point") || command->word_is(1, "time_set")) {
    if (words < 3) return false;
    const float t = static_cast<float>(zel_string_helper::s2d(command->word(2)));
    // Checked after the narrowing to float, so a number that is finite as a double but too large
    // for a float is refused too.
    if (!std::isfinite(t)) return false;
    if (command->word_is(1, "time_set"))
      pool->set_time(t);
    else
      pool->set_loop_point(t);
    return false;
  }
  if (command->word_is(1, "play")) {
    pool->play();
    return false;
  }
  if (command->word_is(1, "stop")) {
    pool->stop();
    return false;
  }
  if (command->word_is(1, "rewind")) {
    pool->rewind();
    return false;
  }
  if (command->word_is(1, "add")) {
    if (words < 3) return false;
    if (pool->add(command->word(2))) send_names(reply, pool);
    return false;
  }
  if (command->word_is(1, "del")) {
    if (words < 3) return false;
    const zel_string& name = command->word(2);
    // Rows that play the list go first (the pool also sees to it), so none outlives it.
    zel_param_sequence_list* doomed = pool->get_sequence_list_by_name(name);
    // This is the engine's own list, whose master channel rows may hold plain pointers to the list
    // about to be destroyed.
    zel_param_sequence_list* own = dynamic_cast<zel_param_sequence_list*>(sequence_list.get());
    if (doomed && own) own->remove_master_channel_lines_referring_to_sequence_list(doomed);
    if (pool->del(name)) {
      send(reply, zel_string("seq_pool del ") + name);
      send_names(reply, pool);
    }
    return false;
  }
  if (command->word_is(1, "clone")) {
    if (words < 4) return false;
    // A missing source and a name already taken are not told apart; both end in the one alert.
    if (pool->clone(command->word(2), command->word(3)))
      send_names(reply, pool);
    else
      send_pool_alert(reply, "\"No sequence found or duplicate name!\"");
    return false;
  }
  if (command->word_is(1, "export") || command->word_is(1, "import")) {
    if (words < 3) return false;
    const bool is_export = command->word_is(1, "export");
    const zel_string& name = command->word(2);
    bool done = false;
    // A name with dots never reaches the file functions; done stays false, so the client gets the
    // same alert as for a failed transfer.
    if (!has_dots(name)) done = is_export ? pool->export_to_file(name) : pool->import_from_file(name);
    if (!done) send_pool_alert(reply, is_export ? "\"Export failed...\"" : "\"Import failed...\"");
    return false;
  }
  if (command->word_is(1, "toggle_edit")) {
    const bool on = pool->toggle_edit();
    send(reply, zel_string("seq_pool toggle_edit ") + zel_string_helper::i2s(on ? 1 : 0));
    return false;
  }
  if (command->word_is(1, "select")) {
    if (words < 3) return false;
    // The clear line is queued before the names, so a client empties its view of the former list
    // first. An unsuccessful select sends nothing.
    if (pool->select(command->word(2))) {
      send(reply, zel_string("seq_pool clear_sequencer "));
      send_names(reply, pool);
    }
    return false;
  }
  if (command->word_is(1, "add_param")) {
    if (words < 4) return false;
    // Looked up before the selection, so an unknown component is ignored silently even when no
    // list is selected; the alert needs an existing component.
    zel_comp* component = get_component_by_name(command->word(2));
    if (!component) return false;
    zel_param_sequence_list* selected = pool->get_selected();
    if (!selected) {
      send_pool_alert(reply, "\"No sequence pool selected!\"");
      return false;
    }
    zel_engine_param* parameter =
        component->find_in_param(command->word(3));
    if (!parameter) return false;
    selected->add_param_sequence(parameter, static_cast<zel_comp_abs*>(component));
    // Runs after the sequence has been added, with the prefix that marks its reply as the pool's.
    selected->get_init(parameter, reply, component->name, zel_string("seq_pool "));
    return false;
  }
  if (command->word_is(1, "pseq_inject")) {
    if (words < 6) return false;
    // Unlike "add_param", this names its target list in word 2 and does not touch the selection.
    // Each lookup runs only if the one before it succeeded.
    zel_param_sequence_list* list = pool->get_sequence_list_by_name(command->word(2));
    zel_comp* component = list ? get_component_by_name(command->word(3)) : nullptr;
    zel_engine_param* parameter =
        component ? component->find_in_param(command->word(4)) : nullptr;
    const zel_string refusal =
        parameter ? list->inject_param(parameter, static_cast<zel_comp_abs*>(component), command->word(5)) : zel_string();
    // An empty refusal covers both an accepted inject and a list, component or parameter that was
    // not found, so neither is answered. The temporary copy lives until the call returns, which
    // keeps the text passed to it valid.
    if (refusal.size() != 0) send_pool_alert(reply, zel_string(refusal).zero_add());
    return false;
  }

  const bool pseq_p = command->word_is(1, "pseq_p");
  const bool pseq_r = command->word_is(1, "pseq_r");
  if (!pseq_p && !pseq_r) return false;
  // Both forms carry the verb in word 2, the component in word 3 and the parameter in word 4,
  // hence five words at least.
  if (words < 5) return false;
  zel_param_sequence_list* selected = pool->get_selected();
  if (!selected) return false;
  zel_comp* component = get_component_by_name(command->word(3));
  zel_engine_param* parameter =
      component ? component->find_in_param(command->word(4)) : nullptr;
  if (!parameter) return false;

  if (pseq_p) {
    if (command->word_is(2, "inject_get")) {
      const zel_string text = selected->dump_param(parameter);
      if (text.size() == 0) return false;
      // -1 stands for a parameter that has no module parameter behind it and so no type id.
      const int type = parameter->module_param ? parameter->module_param->type : -1;
      send(reply, zel_string("seq_pool pseq_p_ok inject_get ") + command->word(3) + " " + command->word(4) + " " +
                      text + " " + zel_string_helper::i2s(type));
    } else if (command->word_is(2, "remove")) {
      selected->remove_param_sequence(parameter);
      send(reply, zel_string("seq_pool pseq_p_ok remove ") + command->word(3) + " " + command->word(4));
    }
    return false;
  }

  // "seq_pool pseq_r verb component parameter ...": the row words one place further on.
  zel_command_s row_command = shifted(command);
  // Handed to the row methods so that their replies carry the pool's leading word, which the
  // shifted record no longer has.
  const zel_string prefix("seq_pool ");
  if (command->word_is(2, "update"))
    selected->update_line(parameter, reply, &row_command, prefix);
  else if (command->word_is(2, "insert"))
    selected->insert_line(parameter, reply, &row_command, prefix);
  else if (command->word_is(2, "remove"))
    selected->remove_line(parameter, reply, &row_command, prefix);
  return false;
}
