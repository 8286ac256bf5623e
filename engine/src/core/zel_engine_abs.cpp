#include "core/zel_engine_abs.h"

#include <cstdio>
#include <list>
#include <map>
#include <set>

#include "core/zel_command_sink.h"
#include "foundation/zel_base64.h"
#include "foundation/zel_log.h"
#include "foundation/zel_string_helper.h"
#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "module/zel_module.h"
#include "module/zel_module_list.h"
#include "zelfst/zel_data_path.h"

zel_engine_abs::zel_engine_abs(zel_module_list_abs* registry, zel_engine_clock* clock_source)
    : sequence_list(new zel_engine_sequence_list_abs),
      sequence_pool(new zel_engine_sequence_pool_abs),
      clock(clock_source ? clock_source : &zel_engine_monotonic_clock::instance)
{
  const double t = now();
  frame_timer.restart(t);
  interpolation_timer.restart(t);
  render_timer.restart(t);
  module_list = registry;
  engine_info.module_list = registry;
}

zel_engine_abs::~zel_engine_abs()
{
  // Whatever a caller left behind; the engine's destructor has emptied these already.
  for (zel_comp* c : components) delete c;
  components.clear();
  components_by_name.clear();
  for (uint64_t i = 0; i < undo_stack.used; ++i) delete undo_stack.elements[i];
  undo_stack.clear();
}

void zel_engine_abs::constructor_set_default_values()
{
  started_once = false;
  no_send_client_time = false;
  speed = 1.0f;
  engine_info.filesystem = &filesystem;
  client_time_elapsed = 0.0f;
  sequence_pool->set_engine(this);
  engine_state = state_stopped;
  client_time_last_state = 0;
  filesystem.set_base_path(zel_data_path::instance.data_path);
  constant_frame_progression = 0.0f;
  time_source_synced = 0;
  first_start_pending = true;
  halted = true;
  module_output_only = false;
  module_run_only = false;
  post_render_reset_component_status = true;
  fps_frames = 0.0;
  fps_time = 0.0;
  fps_last_time = -1.0;
  fps = 0.0;
  fps_window = 50;
  modules_left_to_load = 0;
  modules_loaded = 0;

  engine_info.state = 0;
  engine_info.amp = 1.0f;
  engine_info.dtime = 0.0f;
  engine_info.vtime = 0.0f;
  engine_info.real_dtime = 0.0f;
  engine_info.real_vtime = 0.0f;
  engine_info.request_play = 0;
  engine_info.request_stop = 0;
  engine_info.request_rewind = 0;
  engine_info.request_set_time = -0.01f;
  engine_info.num_input_events = 0;
}

void zel_engine_abs::reset_input_events()
{
  if (started_once) engine_info.num_input_events = 0;
}

float zel_engine_abs::get_frame_elapsed_time() { return static_cast<float>(now() - frame_start); }

void zel_engine_abs::engine_param_destroying(zel_engine_param* parameter)
{
  // Asked of every list whatever the parameter's flag says: a list must never keep driving a
  // parameter that is gone.
  interpolation_list.remove(parameter);
  sequence_list->remove_param_sequence(parameter);
  sequence_pool->remove_param_sequence(parameter);
}

void zel_engine_abs::set_sequence_list(zel_engine_sequence_list_abs* list)
{
  sequence_list.reset(list ? list : new zel_engine_sequence_list_abs);
  if (started_once) sequence_list->set_engine(this);
}

void zel_engine_abs::set_sequence_pool(zel_engine_sequence_pool_abs* pool)
{
  sequence_pool.reset(pool ? pool : new zel_engine_sequence_pool_abs);
  sequence_pool->set_engine(this);
}

// ---------------------------------------------------------------------------------------------
// Loading and clearing

zel_string zel_engine_abs::missing_module_notice(const zel_string& identifier, const zel_string& state)
{
  zel_string notice(
      "**************************************************\nNotice: \n\tZEL Engine could not load module: '");
  notice += identifier;
  notice += "'\n\tThis prevented the project: \n\t\t'";
  notice += state;
  notice += "'\n";
  notice +=
      "\tfrom loading.\n\tThis is most likely from your GPU/drivers do not support some feature needed.\n"
      "\tPlease consider upgrading your hardware or drivers.\n"
      "\tIf you are a developer, this might mean some modules didn't compile properly.\n"
      "**************************************************\n\n";
  return notice;
}

bool zel_engine_abs::check_state_modules(zel_command_queue& commands, zel_string* error_text, const zel_string& name)
{
  commands.reset_cursor();
  while (zel_command_s* c = commands.cursor_next()) {
    // Only a component_create line names a module: the others are not split here, and an
    // unparsed one only as far as its second word.
    if (!c->parsed && c->raw_line.size() == 0) c->parse();
    zel_string identifier;
    if (c->parsed) {
      if (!c->word_is(0, "component_create") || c->word_count() < 2) continue;
      identifier = c->word(1);
    } else {
      const char* argument = nullptr;
      size_t length = 0;
      if (!zel_command_argument_of(c->raw_line.chars.elements, c->raw_line.size(), "component_create", &argument,
                                   &length))
        continue;
      identifier = zel_string_of(argument, length);
    }
    if (module_list && module_list->find(identifier)) continue;
    if (error_text) *error_text = zel_string("ZEL Engine could not find or load module: ") + identifier;
    const zel_string notice = missing_module_notice(identifier, name);
    std::puts(notice.zero_add());
    std::fflush(stdout);
    log(zel_string("Module missing in engine: ") + identifier, 1, name);
    commands.reset_cursor();
    return false;
  }
  commands.reset_cursor();
  return true;
}

namespace {

// Counts the nesting of state loads for as long as a load lasts.
struct load_depth_guard {
  int& depth;
  explicit load_depth_guard(int& d) : depth(d) { ++depth; }
  ~load_depth_guard() { --depth; }
};

}  // namespace

int zel_engine_abs::i_load_state(zel_command_queue& commands, zel_string* error_text, zel_string name,
                                 zel_budget_share* records_charge)
{
  if (!started_once) return 2;
  if (state_load_depth >= max_state_load_depth) {
    if (error_text) *error_text = zel_string("State loads nested too deeply: ") + name;
    log(zel_string("state load refused, loads nested too deeply: ") + name, 1, engine_info.state_named());
    return load_nested_too_deep;
  }
  const bool from_source = records_charge != nullptr;
  if (!from_source && !check_state_modules(commands, error_text, name)) return 1;
  load_depth_guard depth(state_load_depth);

  // The lines of a state are internal: their replies go to the internal reply queue.
  if (!from_source) commands.set_type_all(1);
  if (zel_command_s* done = commands.add_raw(zel_string("state_load_done"), true)) done->type = 1;
  commands.reset_cursor();

  // What an earlier load left queued belongs to the state being replaced; a client's own lines
  // wait aside and run once the new state's first section has run.
  drop_queued_script();
  std::list<zel_command_s*> waiting;
  {
    std::lock_guard<std::mutex> lock(internal_input_queue.mutex);
    waiting.splice(waiting.end(), internal_input_queue.command_list);
    internal_input_queue.cursor = internal_input_queue.command_list.end();
  }

  stop();
  i_clear(nullptr, false);
  start();

  // The state's compiles count from its first line on; a nested engine's count in its top-level
  // state's.
  if (!engine_info.shared_budget) engine_info.budget()->compile_load_begins();
  // The records and what they hold of the state's memory join the engine together.
  if (records_charge) records_charge->hand_over(queued_script_charge, records_charge->held());
  give_back_queued_charge(internal_input_queue.take_all(commands));
  zel_command_queue scratch;
  process_message_queue(nullptr, &scratch, true, false, 0.01f);
  // What the modules said while the first section ran (a program that did not compile, a request
  // refused) stays beside the replies to the script's lines, where the engine's owner reads them
  // before the next run clears them; the rest of the scratch replies are dropped.
  while (zel_command_s* reply = scratch.pop()) {
    if (!reply->parsed) reply->parse();
    if (!reply->word_is(0, "c_msg") || !internal_reply_queue.add(reply)) delete reply;
  }

  if (!waiting.empty()) {
    std::lock_guard<std::mutex> lock(internal_input_queue.mutex);
    internal_input_queue.command_list.splice(internal_input_queue.command_list.begin(), waiting);
    internal_input_queue.cursor = internal_input_queue.command_list.end();
  }

  engine_state = state_loading;
  frame_timer.restart(now());
  modules_left_to_load = 0;
  modules_loaded = 0;
  return 0;
}

void zel_engine_abs::give_back_queued_charge(uint64_t amount)
{
  if (amount == 0) return;
  const uint64_t held = queued_script_charge.held();
  queued_script_charge.hold(engine_info.budget(), held > amount ? held - amount : 0);
}

void zel_engine_abs::drop_queued_script()
{
  std::list<zel_command_s*> dropped;
  {
    std::lock_guard<std::mutex> lock(internal_input_queue.mutex);
    std::list<zel_command_s*>& queued = internal_input_queue.command_list;
    for (auto it = queued.begin(); it != queued.end();) {
      auto next = std::next(it);
      if ((*it)->type == 1) dropped.splice(dropped.end(), queued, it);
      it = next;
    }
    internal_input_queue.cursor = queued.end();
  }
  uint64_t charge = 0;
  for (zel_command_s* c : dropped) {
    charge += c->charge;
    delete c;
  }
  give_back_queued_charge(charge);
}

void zel_engine_abs::destroy_component(zel_comp* c)
{
  if (!c) return;
  if (c->in_parameters) {
    for (zel_engine_param* p : c->in_parameters->params) {
      if (p->sequence) sequence_list->remove_param_sequence(p);
      interpolation_list.remove(p);
    }
    c->in_parameters->unalias_aliased();
  }
  if (c->out_parameters) c->out_parameters->unalias_aliased();
  outputs.remove_value(c);
  if (c->module) c->unload_module();
  delete c;
}

void zel_engine_abs::i_clear(zel_command_queue* reply_queue, bool remove_all)
{
  // The loaders about to go need none of the files they are still reading: their decodes end,
  // so deleting them does not wait for those. A running engine reads again afterwards.
  filesystem.set_cancelled(true);
  std::vector<zel_comp*> kept;
  std::map<zel_string, zel_comp*> kept_by_name;
  std::set<zel_comp*> handled;

  // A copy: removing a macro may touch the components inside it, never the map.
  const std::map<zel_string, zel_comp*> by_name = components_by_name;
  for (const auto& entry : by_name) {
    zel_comp* c = entry.second;
    if (!c || !handled.insert(c).second) continue;
    if (c->permanent && !remove_all) {
      c->position.x = 0.0f;
      c->position.y = 0.0f;
      kept.push_back(c);
      kept_by_name[entry.first] = c;
      continue;
    }
    destroy_component(c);
  }
  // Components that never made it into the name map go as well.
  for (zel_comp* c : components)
    if (c && handled.insert(c).second) destroy_component(c);
  filesystem.set_cancelled(halted);

  components = kept;
  components_by_name = kept_by_name;
  notes.clear();
  component_refusal_logged = false;

  // A kept component starts the next state as it was made: no connection, sequence, flag or
  // value of the state it served is carried over (a saved state holds only values that differ
  // from the defaults). It keeps its defaults, so what the engine's owner gives it for every
  // state (a nested engine's silent screen) is given as a default.
  for (zel_comp* c : kept) {
    if (c->in_parameters) {
      for (zel_engine_param* p : c->in_parameters->params) {
        if (!p) continue;
        p->disconnect();
        sequence_list->remove_param_sequence(p);
        sequence_pool->remove_param_sequence(p);
        interpolation_list.remove(p);
        p->external_expose = 0;
        const zel_string initial = p->get_default_string();
        if (!p->alias && p->get_string() != initial) {
          p->set_string(initial);
          if (c->module) c->module->param_set_notify(p->name);
        }
      }
    }
    if (c->out_parameters)
      for (zel_engine_param* p : c->out_parameters->params)
        if (p) p->disconnect();
  }

  sequence_pool->clear();
  sequence_list->clear_master_sequences();

  loop_point = -1.0f;
  time_source_synced = 0;
  engine_info.dtime = 0.0f;
  engine_info.vtime = 0.0f;
  engine_info.real_vtime = 0.0f;
  engine_state = state_stopped;

  if (reply_queue && filesystem.is_archive()) {
    filesystem.archive_close();
    filesystem.set_base_path(zel_data_path::instance.data_path);  // as when a package has loaded
    send_state_to_client(reply_queue);
  }
}

// ---------------------------------------------------------------------------------------------
// Client reports

namespace {

// Moves every record of a scratch queue, in order, to the end of out; what out refuses is dropped.
void move_all(zel_command_queue& from, zel_command_queue* to)
{
  while (zel_command_s* c = from.pop())
    if (!to || !to->add(c)) delete c;
}

}  // namespace

void zel_engine_abs::send_state_to_client(zel_command_queue* out)
{
  if (!out) return;
  zel_command_queue input_connections;
  zel_command_queue output_aliases;
  zel_command_queue_sink input_sink(&input_connections);
  zel_command_queue_sink output_sink(&output_aliases);

  for (zel_comp* c : components) {
    if (!c) continue;
    const bool macro = c->component_class == zel_string("macro");
    zel_string line("component_create_ok ");
    line += c->name;
    line += " ";
    line += c->component_class;
    line += " ";
    line += zel_string_helper::f2s(c->position.x);
    line += " ";
    line += zel_string_helper::f2s(c->position.y);
    line += " ";
    if (macro)
      line += zel_string_helper::f2s(c->size);
    else if (c->module_info)
      line += c->module_info->identifier;
    if (c->module_info && c->module_info->output) line += " out";

    if (!macro) {
      if (c->in_parameters) c->in_parameters->dump_aliases_and_connections_rc(&input_sink);
      if (c->out_parameters) c->out_parameters->dump_aliases_rc(&output_sink);
    }
    out->add_raw(line, true);
    out->add_raw(zel_string("in_param_spec ") + c->name + " " + c->in_param_spec, true);
    out->add_raw(zel_string("out_param_spec ") + c->name + " " + c->out_param_spec, true);
  }
  move_all(output_aliases, out);
  sequence_list->get_sequences(&input_connections);
  move_all(input_connections, out);
  for (const auto& entry : notes) out->add_raw(entry.second.serialize(), true);
}

void zel_engine_abs::tell_client_time(zel_command_queue* out)
{
  if (!started_once || no_send_client_time || !out) return;
  if (client_time_elapsed < 0.0f || client_time_elapsed > 0.01f) {
    client_time_elapsed = 0.0f;
  } else if (engine_state == client_time_last_state) {
    return;
  }
  out->add_raw(zel_string("time_upd ") + zel_string_helper::f2s(engine_info.vtime) + " " +
                   zel_string_helper::i2s(engine_state),
               true);
  out->add_raw(zel_string("seq_pool time_upd ") + zel_string_helper::f2s(sequence_pool->get_time()) + " " +
                   zel_string_helper::i2s(sequence_pool->get_state()),
               true);
  client_time_last_state = engine_state;
}

// ---------------------------------------------------------------------------------------------
// Re-declaration

void zel_engine_abs::process_message_queue_redeclare(zel_command_queue* out)
{
  // Indexed: a rebuild never adds or removes components, but the list may be reallocated by
  // nothing else either; an index stays valid where an iterator might not.
  for (size_t i = 0; i < components.size(); ++i) {
    zel_comp* c = components[i];
    if (!c || !c->module) continue;
    if (c->module->redeclare_in) redeclare_in_params(c, out);
    if (c->module && c->module->redeclare_out) redeclare_out_params(c, out);
    if (c->module && c->module->message.size() != 0) {
      if (out) out->add_raw(zel_string("c_msg ") + c->name + " " + base64_encode(c->module->message), true);
      c->module->message = zel_string();
    }
  }
}

namespace {

zel_string component_name_of(zel_engine_param* p)
{
  zel_comp* c = p ? p->component() : nullptr;
  return c ? c->name : zel_string();
}

void free_infos(std::list<zel_engine_param_connection_info*>& infos)
{
  for (zel_engine_param_connection_info* info : infos) delete info;
  infos.clear();
}

}  // namespace

void zel_engine_abs::redeclare_in_params(zel_comp* c, zel_command_queue* out)
{
  if (!c || !c->in_parameters) return;
  std::list<zel_engine_param_connection_info*> infos;
  c->in_parameters->get_abs_connections(&infos);

  std::map<zel_string, zel_string> sequences;
  std::map<zel_string, zel_string> values;
  for (zel_engine_param* p : c->in_parameters->params) {
    // The flag also stands for sequences of pool lists; only the engine's own list is carried.
    const zel_string text = p->sequence ? sequence_list->dump_param(p) : zel_string();
    if (text.size() != 0) {
      sequences[p->name] = text;
      sequence_list->remove_param_sequence(p);
    } else {
      values[p->name] = p->get_string();
    }
  }

  c->re_init_in_params();
  if (out) out->add_raw(zel_string("in_param_spec ") + c->name + " " + c->in_param_spec + " c", true);
  if (c->module) c->module->redeclare_in = false;

  for (zel_engine_param* p : c->in_parameters->params) {
    auto s = sequences.find(p->name);
    if (s != sequences.end()) {
      sequence_list->inject_param(p, c, s->second);
      continue;
    }
    auto v = values.find(p->name);
    if (v != values.end()) p->set_string(v->second);
  }

  for (zel_engine_param_connection_info* info : infos) {
    zel_engine_param* input = c->in_parameters->get_by_name(info->dest_name);
    if (!input || !info->src) continue;
    const int result = input->connect(info->src);
    if (out)
      out->add_raw(zel_string("param_connect_volatile ") + c->name + " " + input->name + " " +
                       component_name_of(info->src) + " " + info->src->name + " " + zel_string_helper::i2s(result),
                   true);
  }
  free_infos(infos);
}

void zel_engine_abs::redeclare_out_params(zel_comp* c, zel_command_queue* out)
{
  if (!c || !c->out_parameters) return;
  std::list<zel_engine_param_connection_info*> infos;
  c->out_parameters->get_abs_connections(&infos);

  c->re_init_out_params();
  if (out) out->add_raw(zel_string("out_param_spec ") + c->name + " " + c->out_param_spec + " c", true);
  if (c->module) c->module->redeclare_out = false;

  for (zel_engine_param_connection_info* info : infos) {
    zel_engine_param* output = c->out_parameters->get_by_name(info->src_name);
    if (!output || !info->dest) continue;
    const int result = info->dest->connect(output);
    if (out)
      out->add_raw(zel_string("param_connect_volatile ") + component_name_of(info->dest) + " " + info->dest->name +
                       " " + c->name + " " + output->name + " " + zel_string_helper::i2s(result),
                   true);
  }
  free_infos(infos);
}
