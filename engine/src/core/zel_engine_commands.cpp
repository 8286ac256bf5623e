// The command interpreter: the loop that takes records off the engine's input queue, the
// dispatch of command words, and the branches for time, notes, state reports and values.
#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "core/zel_engine.h"
#include "foundation/zel_base64.h"
#include "foundation/zel_log.h"
#include "foundation/zel_string_helper.h"
#include "foundation/zel_text.h"
#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "module/zel_module.h"

namespace {

// Lets a zel_string be looked up in the handler table without a copy. The view is valid only while
// s is, and a null element pointer is read as empty text.
std::string_view view(const zel_string& s)
{
  return std::string_view(s.chars.elements ? s.chars.elements : "", s.size());
}

// Counts the nesting of interpreter runs for as long as a run lasts.
struct run_depth_guard {
  // A reference to the engine's own counter, so nested runs count together and each early return
  // lowers it again through the destructor.
  int& depth;
  explicit run_depth_guard(int& d) : depth(d) { ++depth; }
  ~run_depth_guard() { --depth; }
};

// What the script records that one interpreter run deletes carried, given back once when the
// run ends (however it ends), not one record at a time.
struct executed_charge {
  zel_engine_abs& engine;
  // Grows as records are dropped. The destructor hands the sum to the engine in a single call.
  uint64_t amount = 0;
  explicit executed_charge(zel_engine_abs& e) : engine(e) {}
  ~executed_charge() { engine.give_back_queued_charge(amount); }
  void drop(zel_command_s* command)
  {
    // The charge has to be read before the record is deleted. The caller must not touch the
    // command afterwards.
    amount += command->charge;
    delete command;
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Dispatch

zel_command_handler zel_engine::find_handler(const zel_string& word)
{
  // Every word is unique, so one lookup stands for walking the rows in their order.
  static const std::unordered_map<std::string_view, zel_command_handler> table = {
      {"state_load_done", &zel_engine::cmd_state_load_done},
      {"clear", &zel_engine::cmd_clear},
      {"meta_set", &zel_engine::cmd_meta_set},
      {"meta_get", &zel_engine::cmd_meta_get},
      {"set_silent", &zel_engine::cmd_set_silent},
      {"param_set", &zel_engine::cmd_param_set},
      {"ps64", &zel_engine::cmd_ps},
      {"ps", &zel_engine::cmd_ps},
      {"time_set_loop_point", &zel_engine::cmd_time_set_loop_point},
      {"time_set_speed", &zel_engine::cmd_time_set_speed},
      {"play", &zel_engine::cmd_play},
      {"stop", &zel_engine::cmd_stop},
      {"rewind", &zel_engine::cmd_rewind},
      {"fps_d", &zel_engine::cmd_fps},
      {"fps", &zel_engine::cmd_fps},
      {"time_set", &zel_engine::cmd_time_set},
      {"note_create", &zel_engine::cmd_note_create},
      {"note_update", &zel_engine::cmd_note_update},
      {"note_delete", &zel_engine::cmd_note_delete},
      {"get_state", &zel_engine::cmd_get_state},
      {"seq_list", &zel_engine::cmd_sequence},
      {"pseq_l_dump", &zel_engine::cmd_sequence},
      {"pseq_l_rescale_time", &zel_engine::cmd_sequence},
      {"pseq_p", &zel_engine::cmd_sequence},
      {"pseq_r", &zel_engine::cmd_sequence},
      {"mseq_channel", &zel_engine::cmd_sequence},
      // Graph editing (zel_engine_cmd_*.cpp).
      {"component_create", &zel_engine::cmd_component_create},
      {"component_delete", &zel_engine::cmd_component_delete},
      {"component_assign", &zel_engine::cmd_component_assign},
      {"component_rename", &zel_engine::cmd_component_rename},
      {"cpp", &zel_engine::cmd_component_pos},
      {"component_pos", &zel_engine::cmd_component_pos},
      {"component_size", &zel_engine::cmd_component_size},
      {"get_module_status", &zel_engine::cmd_get_module_status},
      {"component_timing", &zel_engine::cmd_component_timing},
      {"param_connect", &zel_engine::cmd_param_connect},
      {"param_disconnect", &zel_engine::cmd_param_disconnect},
      {"param_alias", &zel_engine::cmd_param_alias},
      {"param_unalias", &zel_engine::cmd_param_unalias},
      {"connections_order", &zel_engine::cmd_connections_order},
      {"pa_ren", &zel_engine::cmd_pa_ren},
      {"param_get", &zel_engine::cmd_param_get},
      {"pgo", &zel_engine::cmd_param_get},
      {"pg64", &zel_engine::cmd_param_get},
      {"param_clone_value", &zel_engine::cmd_param_clone_value},
      {"param_set_interpolate", &zel_engine::cmd_param_set_interpolate},
      {"param_set_default", &zel_engine::cmd_param_set_default},
      {"pflag", &zel_engine::cmd_pflag},
      {"macro_dump", &zel_engine::cmd_macro_dump},
      {"component_clone", &zel_engine::cmd_macro_dump},
      {"macro_prerun", &zel_engine::cmd_macro_prerun},
      {"macro_create", &zel_engine::cmd_macro_create},
      // State as a whole (zel_engine_cmd_state.cpp).
      {"state_load", &zel_engine::cmd_state_load},
      {"state_save", &zel_engine::cmd_state_save},
      {"package_export", &zel_engine::cmd_package_export},
      {"get_module_list", &zel_engine::cmd_get_module_list},
      {"get_list", &zel_engine::cmd_get_list},
      {"undo_s", &zel_engine::cmd_undo_s},
      {"undo", &zel_engine::cmd_undo},
      {"system.shutdown", &zel_engine::cmd_system_shutdown},
      // Sequence pool (engine/src/pool/zel_engine_cmd_seq_pool.cpp).
      {"seq_pool", &zel_engine::cmd_seq_pool},
  };
  // The table is built on the first call and its keys are string literals. "break" and "help" are
  // absent because process_message_queue and execute deal with them before the lookup.
  auto it = table.find(view(word));
  return it == table.end() ? nullptr : it->second;
}

// Returns what the handler returns: true means it has already run process_message_queue_redeclare,
// and the loop then leaves out its own call.
bool zel_engine::execute(zel_command_s* command, zel_command_run& run)
{
  // Lines of a state script (internal records) may only be of the kinds a saved state holds.
  if (command->type == 1 && !state_script_line_allowed(command)) {
    log(zel_string("state script line skipped: ") + command->raw_line, 1, engine_info.state_named());
    return false;
  }
  if (command->word_is(0, "help")) {
    send_help(command, run);
    return false;
  }
  zel_command_handler handler = find_handler(command->command_word);
  if (!handler) {
    run.reply->add_raw(zel_string("invalid_command unknown_command"), false);
    return false;
  }
  return (this->*handler)(command, run);
}

// Moves the records of in to the internal queue and executes them in order until the queue is
// empty, a "break" is met or the time is used up. Whatever is left stays in the internal queue for
// the next run. An exclusive run treats the given records as state script lines.
void zel_engine::process_message_queue(zel_command_queue* in, zel_command_queue* out, bool exclusive,
                                       bool ignore_timing, float max_time)
{
  // Before the first start nothing is taken, so the caller's records remain in its own queue.
  if (!started_once) return;
  if (command_run_depth >= max_command_run_depth) {
    // A state that keeps loading states from its first section would otherwise recurse
    // without end; its commands stay where they are.
    log(zel_string("command processing nested too deeply; the commands stay queued"), 1, engine_info.state_named());
    return;
  }
  run_depth_guard depth(command_run_depth);
  // Declared ahead of the loop so that each way out of it, "break" and the time limit included,
  // gives the charges back.
  executed_charge executed(*this);

  // Replies for a caller that gave no queue are made and dropped.
  zel_command_queue dropped;
  // From here on out is never null, so handlers can add replies without a test.
  if (!out) out = &dropped;

  // Replies to script lines left over from an earlier run are thrown away before new ones are
  // gathered.
  internal_reply_queue.clear();
  tell_client_time(out);
  if (exclusive) {
    if (engine_state == state_loading) process_message_queue_redeclare(out);
    // Must come before the records are moved below, as the mark is what makes execute check them
    // and what sends their replies to the internal queue.
    if (in) in->set_type_all(1);
  } else {
    // Output the engine has gathered on its own goes ahead of this run's replies. An exclusive run
    // leaves it where it is, so it reaches a client with a later ordinary run.
    out->take_all(internal_output_queue);
    // While the engine is loading, the loop below makes no redeclare calls, so this one before the
    // commands takes their place.
    if (engine_state == state_loading) process_message_queue_redeclare(out);
  }
  // If the caller passes the internal queue itself, the records are already in place and moving
  // them would be pointless. The amount returned by take_all is given back together with that of
  // the executed records.
  if (in && in != &internal_input_queue) executed.amount += internal_input_queue.take_all(*in);

  zel_command_run run;
  run.out = out;
  run.reply = out;
  // A limit of zero or less selects the default; it does not mean unlimited. To run without a
  // limit, a caller sets ignore_timing.
  const double limit = max_time > 0.0f ? static_cast<double>(max_time) : default_command_time_limit;
  double last = now();
  double worked = 0.0;

  for (;;) {
    zel_command_s* command = internal_input_queue.pop();
    if (!command) return;
    if (!command->parsed) command->parse();
    // Ends the run at once: the records behind it stay queued, and no redeclare follows.
    if (command->word_is(0, "break")) {
      executed.drop(command);
      return;
    }
    // The switch holds for the rest of the run, since run.reply is not set back. Replies to script
    // lines thus don't reach the client's queue, while run.out still points to it.
    if (command->type == 1) run.reply = &internal_reply_queue;
    const bool redeclared = execute(command, run);
    executed.drop(command);
    // Changes made by one command are declared before the next one runs. It is left out when the
    // handler has done it already, as cmd_stop does, or while a state is loading.
    if (!redeclared && engine_state != state_loading) process_message_queue_redeclare(out);

    const double t = now();
    worked += t - last;
    last = t;
    // Tested after a command has finished, so a run gets at least one done however small the
    // limit. With a limit of 0.010 s and commands of 0.004 s, the sum is 0.004, 0.008, then 0.012,
    // and the run ends after the third.
    if (!ignore_timing && worked >= limit) return;
  }
}

// The call for one frame. The closing redeclare also covers a frame without commands, in which the
// loop returns before it gets to its own.
void zel_engine::process_frame_commands(zel_command_queue* in, zel_command_queue* out, float max_time)
{
  process_message_queue(in, out, false, false, max_time);
  process_message_queue_redeclare(out);
}

// Builds "alert_fail", the encoded command line, "Error" and the encoded message. Both texts are
// base64 because their spaces would otherwise split the reply into more words. A null command is
// sent as empty text, and without a queue nothing happens.
void zel_engine::send_alert(zel_command_queue* queue, const zel_command_s* command, const zel_string& message)
{
  if (!queue) return;
  zel_string line("alert_fail ");
  line += base64_encode(command ? command->raw_line : zel_string());
  line += " Error ";
  line += base64_encode(message);
  queue->add_raw(line, true);
}

// ---------------------------------------------------------------------------------------------
// State words

bool zel_engine::cmd_state_load_done(zel_command_s*, zel_command_run&)
{
  // Goes to the internal output queue and not to run.reply, whose content stays inside the engine
  // when the line comes from a script. The client gets it at the start of a later non-exclusive
  // run.
  internal_output_queue.add_raw(zel_string("state_load_ok ") + state_name, true);
  send_state_to_client(&internal_output_queue);
  return false;
}

bool zel_engine::cmd_clear(zel_command_s* command, zel_command_run& run)
{
  // The output of clearing goes to the internal queue and so arrives with a later run, while the
  // "clear_ok" below answers at once and echoes the first argument.
  i_clear(&internal_output_queue, false);
  run.reply->add_raw(zel_string("clear_ok ") + command->first_argument, true);
  return false;
}

bool zel_engine::cmd_meta_set(zel_command_s* command, zel_command_run&)
{
  if (command->word_count() < 2) return false;
  meta_information = base64_decode(command->word(1));
  // The decoded text is kept twice: whole for cmd_meta_get, and split at "|" for use by field. The
  // two must change together.
  explode(meta_information, zel_string("|"), meta_fields, 0);
  return false;
}

bool zel_engine::cmd_meta_get(zel_command_s*, zel_command_run& run)
{
  run.reply->add_raw(zel_string("meta_get_ok ") + base64_encode(meta_information), true);
  return false;
}

// The switch is kept in the reply queue itself and not in the run, so it holds for as long as that
// queue is used. A word other than "0" or "1" changes nothing.
bool zel_engine::cmd_set_silent(zel_command_s* command, zel_command_run& run)
{
  if (command->word_is(1, "1"))
    run.reply->accepting = 0;
  else if (command->word_is(1, "0"))
    run.reply->accepting = 1;
  return false;
}

bool zel_engine::cmd_get_state(zel_command_s*, zel_command_run& run)
{
  send_state_to_client(run.reply);
  return false;
}

// ---------------------------------------------------------------------------------------------
// Values

void zel_engine::apply_value_text(zel_comp* component, zel_engine_param* parameter, const zel_string& text,
                                  const zel_string& notify_name, zel_command_run& run)
{
  // The value is stored before the module is notified, so the module finds the new one when it
  // looks. A component without a module keeps the value and needs nothing further.
  parameter->set_string(text);
  zel_module* module = component->module;
  if (!module) return;
  module->param_set_notify(notify_name);
  // Read after the notification, so a redeclare that the module asks for in response is carried
  // out right away.
  if (module->redeclare_in) redeclare_in_params(component, run.reply);
}

// Takes the value word as it stands, without decoding. A wrong word count brings an alert, but an
// unknown component or parameter is passed over silently, unlike in cmd_ps.
bool zel_engine::cmd_param_set(zel_command_s* command, zel_command_run& run)
{
  if (command->word_count() != 4) {
    send_alert(run.reply, command, zel_string("Wrong number of arguments for param_set"));
    return false;
  }
  zel_comp* component = get_component_by_name(command->word(1));
  if (!component || !component->in_parameters) return false;
  zel_engine_param* parameter = component->in_parameters->get_by_name(command->word(2));
  if (!parameter) return false;
  apply_value_text(component, parameter, command->word(3), command->word(2), run);
  return false;
}

bool zel_engine::cmd_ps(zel_command_s* command, zel_command_run& run)
{
  if (command->word_count() < 4) {
    send_wrong_number_of_arguments(run.reply, command);
    return false;
  }
  // Too few words were answered above; a line with too many is dropped without a reply.
  if (command->word_count() != 4) return false;
  zel_comp* component = get_component_by_name(command->word(1));
  if (!component || !component->in_parameters) {
    send_alert(run.reply, command, zel_string("Component ") + command->word(1) + " does not exist!");
    return false;
  }
  zel_engine_param* parameter = component->in_parameters->get_by_name(command->word(2));
  if (!parameter) {
    send_alert(run.reply, command, zel_string("Param does not exist!"));
    return false;
  }
  // "ps" and "ps64" share this method. The second carries its value in base64, so that text with
  // spaces or other separators survives as one word.
  const bool encoded = command->word_is(0, "ps64");
  apply_value_text(component, parameter, encoded ? base64_decode(command->word(3)) : command->word(3),
                   command->word(2), run);
  return false;
}

// Without a topic the two synopsis lines are sent; with a known topic, that command's longer text.
// Any other topic produces no output.
void zel_engine::send_help(zel_command_s* command, zel_command_run& run)
{
  zel_command_queue* q = run.reply;
  const zel_string& topic = command->word(1);
  const char* set_synopsis = "help> param_set [module] [parameter] [value]";
  const char* clone_synopsis =
      "help> param_clone_value [source_module] [source_parameter] [destination_module] [destination_parameter]";
  if (topic.size() == 0) {
    q->add_raw(zel_string(set_synopsis), true);
  } else if (command->word_is(1, "param_set")) {
    const char* lines[] = {
        "help> ",
        set_synopsis,
        "help>   Sets the module's parameter value.",
        "help>   The value can look like this:",
        "help>     0.5862                               (float)",
        "help>     0.5862,0.981,2.0                     (float3)",
        "help>     0.5862,0.981,2.0,1.0                 (float4)",
        "help>   For the (string) and (resource) data type, the string",
        "help>   data must be base64 encoded.",
        "help> ",
    };
    for (const char* l : lines) q->add_raw(zel_string(l), true);
  }
  if (topic.size() == 0) {
    q->add_raw(zel_string(clone_synopsis), true);
  } else if (command->word_is(1, "param_clone_value")) {
    const char* lines[] = {"help> ", clone_synopsis, "help>   Copies a parameter value from one module to the other.",
                           "help> "};
    for (const char* l : lines) q->add_raw(zel_string(l), true);
  }
}

// ---------------------------------------------------------------------------------------------
// Time

bool zel_engine::cmd_time_set_loop_point(zel_command_s* command, zel_command_run&)
{
  if (command->word_count() < 2) return false;
  loop_point = static_cast<float>(zel_string_helper::s2d(command->word(1)));
  return false;
}

bool zel_engine::cmd_time_set_speed(zel_command_s* command, zel_command_run&)
{
  if (command->word_count() < 2) return false;
  set_speed(static_cast<float>(zel_string_helper::s2d(command->word(1))));
  return false;
}

bool zel_engine::cmd_play(zel_command_s*, zel_command_run&)
{
  time_play();
  return false;
}

// Redeclares at once with the new engine state and returns true, so the loop does not do it a
// second time. It uses run.out because run.reply may be the internal queue.
bool zel_engine::cmd_stop(zel_command_s*, zel_command_run& run)
{
  engine_state = state_stopped;
  process_message_queue_redeclare(run.out);
  return true;
}

// Works like cmd_stop, with the rewinding state in its place.
bool zel_engine::cmd_rewind(zel_command_s*, zel_command_run& run)
{
  engine_state = state_rewinding;
  process_message_queue_redeclare(run.out);
  return true;
}

bool zel_engine::cmd_fps(zel_command_s*, zel_command_run& run)
{
  run.reply->add_raw(zel_string("fps_d ") + zel_string_helper::f2s(static_cast<float>(fps)), true);
  return false;
}

bool zel_engine::cmd_time_set(zel_command_s* command, zel_command_run&)
{
  if (command->word_count() < 2) return false;
  // Stores an offset and leaves vtime alone. With vtime at 12, "time_set 5" gives a dtime of -7,
  // and the two add up to the requested 5.
  engine_info.dtime = static_cast<float>(zel_string_helper::s2d(command->word(1))) - engine_info.vtime;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Notes

bool zel_engine::cmd_note_create(zel_command_s* command, zel_command_run& run)
{
  // The name is made here and replaces the one in the command, also for notes from a loaded state.
  // With the counter at 7 the note becomes "n7" and the next one "n8"; a number is used up even if
  // the note is then rejected.
  const zel_string name = zel_string("n") + zel_string_helper::i2s(zel_note_counter.fetch_add(1));
  if (command->word_count() >= 2) command->parts[1] = name;
  zel_note note;
  if (!note.set(command)) return false;
  notes[name] = note;
  // The creator learns the new name from this reply, as the one it sent was overwritten.
  run.reply->add_raw(note.serialize(), true);
  return false;
}

bool zel_engine::cmd_note_update(zel_command_s* command, zel_command_run&)
{
  zel_note note;
  if (!note.set(command)) return false;
  // Replaces the whole note and creates it if the name is unknown. No reply is sent.
  notes[command->word(1)] = note;
  return false;
}

bool zel_engine::cmd_note_delete(zel_command_s* command, zel_command_run& run)
{
  if (command->word_count() < 2) return false;
  auto it = notes.find(command->word(1));
  // Deleting an unknown note is no error and gets no reply, so "note_delete_ok" means that a note
  // was really removed.
  if (it == notes.end()) return false;
  notes.erase(it);
  run.reply->add_raw(zel_string("note_delete_ok ") + command->word(1), true);
  return false;
}
