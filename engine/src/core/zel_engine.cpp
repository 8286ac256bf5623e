#include "core/zel_engine.h"

#include "core/zel_state_source.h"

#include <cstdio>

#include "foundation/zel_log.h"
#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "graph/zel_graph_types.h"
#include "module/zel_module.h"
#include "module/zel_module_list.h"
#include "module/zel_module_param.h"
#include "pool/zel_sequence_pool.h"
#include "sequence/zel_param_sequence_list.h"
#include "zelfst/zel_data_path.h"

zel_engine::zel_engine(zel_module_list_abs* registry, zel_engine_clock* clock_source)
    : zel_engine_abs(registry, clock_source)
{
  constructor_set_default_values();
  loop_point = -1.0f;
  set_sequence_list(new zel_param_sequence_list(nullptr));
  set_sequence_pool(new zel_sequence_pool);
}

zel_engine::~zel_engine()
{
  stop();
  internal_input_queue.clear_delete();
  internal_reply_queue.clear_delete();
  internal_output_queue.clear_delete();
  i_clear(nullptr, true);
  for (uint64_t i = 0; i < undo_stack.used; ++i) delete undo_stack.elements[i];
  undo_stack.clear();
}

// ---------------------------------------------------------------------------------------------
// Life cycle

bool zel_engine::start()
{
  if (!module_list) {
    std::printf("zel_engine::start() error: not starting; module_list is 0x0h\n");
    std::fflush(stdout);
    return false;
  }
  if (!halted) return false;
  halted = false;
  filesystem.set_cancelled(false);
  if (first_start_pending) {
    started_once = true;
    sequence_list->set_engine(this);
    first_start_pending = false;
    log(zel_string("trying to add screen"), 0, engine_info.state_named());
    zel_comp* screen = new zel_comp;
    screen->permanent = true;
    screen->engine = this;
    screen->module_identifier = zel_string("outputs;screen");
    // A screen module that fails to load leaves a component without a module, which every
    // user of the module passes over.
    screen->load_module(zel_string("outputs;screen"), &engine_info);
    screen->component_class += ":critical";
    screen->name = zel_string("screen0");
    components.push_back(screen);
    components_by_name[screen->name] = screen;
    outputs.push_back(screen);
  }
  for (size_t i = 0; i < components.size(); ++i) components[i]->start();
  const double t = now();
  interpolation_timer.restart(t);
  frame_timer.restart(t);
  client_time_elapsed = 0.0f;
  return true;
}

bool zel_engine::stop()
{
  if (!started_once || halted) return false;
  // What the state's loaders are still decoding is no longer wanted: those decodes end at once,
  // so whoever deletes the loaders does not wait for them.
  filesystem.set_cancelled(true);
  for (size_t i = 0; i < components.size(); ++i) components[i]->stop();
  halted = true;
  return true;
}

void zel_engine::unload_state()
{
  i_clear(nullptr, false);
  drop_queued_script();
  script_share.release();
  // The package goes with its state, and with it what its index holds of the state's memory.
  if (filesystem.is_archive()) {
    filesystem.archive_close();
    filesystem.set_base_path(zel_data_path::instance.data_path);
  }
}

namespace {

void set_unreadable(zel_string* error, const zel_string& name)
{
  if (error) *error = zel_string("Could not read the state file: ") + name;
}

}  // namespace

int zel_engine::load_state(zel_string name, zel_string* error)
{
  if (!started_once) return 2;
  zel_state_source source(name, engine_info.budget(), module_list);
  // The script replaces the one this engine holds.
  source.replaces_script(script_share.held());
  source.read();
  return load_state(source, error);
}

int zel_engine::load_state(zel_state_source& source, zel_string* error)
{
  if (!started_once) return 2;
  if (source.taken_ || source.result() == zel_state_source::unread || source.budget_ != engine_info.budget()) {
    if (error)
      *error = zel_string(source.taken_ ? "The state file was taken already: "
                          : source.result() == zel_state_source::unread ? "The state file was not read yet: "
                                                                          : "The state file was read for another state: ") +
               source.file();
    return load_unreadable;
  }
  source.taken_ = true;
  // The script replaces the one this engine holds; a load that fails keeps the old one's share.
  const uint64_t previous_script = script_share.held();
  // What the load says is named by the file being loaded; a load that fails keeps the old name.
  const zel_string previous_file = engine_info.state_file;
  engine_info.state_file = source.file();
  const int result = take_state(source, error);
  if (result != 0) {
    script_share.hold(engine_info.budget(), previous_script);
    engine_info.state_file = previous_file;
  }
  return result;
}

int zel_engine::take_state(zel_state_source& source, zel_string* error)
{
  const zel_string name = source.file();
  // The source has read and checked the script without touching the engine, so a load that
  // fails leaves the running state (and an archive it still reads) as it was.
  if (source.result() != 0) {
    if (error) *error = source.error();
    source.report(engine_info.state_named());
    return source.result();
  }
  zel_state_budget* budget = engine_info.budget();
  // The script's bytes: what the source took beside the engine's own script joins it, and the
  // engine then holds exactly this script's (the old one's given back, or what is missing taken
  // when the old one went meanwhile).
  source.script_share_.hand_over(script_share, source.script_share_.held());
  if (!script_share.hold(budget, source.script_bytes_)) {
    const zel_string refusal =
        script_share.refusal("The state's scripts with this one", source.script_bytes_).substr(8) + ": " + name;
    if (error) *error = refusal;
    log(refusal, 1, engine_info.state_named());
    return load_over_limit;
  }

  // The state's package entries are charged to its memory, whoever opens them.
  filesystem.set_budget(budget);
  // The old package first: closing it ends its decodes under way, which the base path's change
  // then need not wait for.
  if (filesystem.is_archive()) filesystem.archive_close();
  filesystem.set_base_path(zel_string(""));
  if (source.archived_) {
    // The state's modules read their resources from the archive while the state loads; its
    // index, read once by the source, stays charged as it was.
    filesystem.archive_take(source.reader_);
  } else {
    filesystem.set_base_path(zel_data_path::instance.data_path);
  }
  // The input queue owns the records from now on; the interpreter takes them over one by one.
  return i_load_state(source.records_, error, name, &source.records_share_);
}

int zel_engine::load_state_filesystem(zel_string name, zel_string* error, zelf* file_system)
{
  if (!started_once) return 2;
  if (!file_system) {
    set_unreadable(error, name);
    return load_unreadable;
  }
  zel_command_queue script;
  script.file_system = file_system;
  if (!script.load_from_file(name, false, 0)) {
    set_unreadable(error, name);
    return load_unreadable;
  }
  if (!check_state_modules(script, error, name)) return 1;
  // From now on the modules of this state, and of later ones, read through it.
  engine_info.filesystem = file_system;
  const zel_string previous_file = engine_info.state_file;
  engine_info.state_file = name;
  const int result = i_load_state(script, error, name);
  if (result != 0) engine_info.state_file = previous_file;
  return result;
}

// ---------------------------------------------------------------------------------------------
// Accessors

uint64_t zel_engine::get_num_modules() { return components.size(); }

zel_comp* zel_engine::get_component_by_name(zel_string name)
{
  auto it = components_by_name.find(name);
  return it == components_by_name.end() ? nullptr : it->second;
}

zel_comp* zel_engine::get_by_id(uint64_t index) { return index < components.size() ? components[index] : nullptr; }

zel_module_param_abs* zel_engine::get_in_param_by_name(zel_string component, zel_string param)
{
  if (!started_once) return nullptr;
  zel_comp* c = get_component_by_name(component);
  if (!c || !c->in_parameters) return nullptr;
  zel_engine_param* p = c->in_parameters->get_by_name(param);
  return p ? p->module_param : nullptr;
}

zel_module* zel_engine::get_module_by_name(zel_string component)
{
  zel_comp* c = get_component_by_name(component);
  return c ? c->module : nullptr;
}

zel_string zel_engine::get_modules_not_loaded()
{
  zel_string waiting;
  for (zel_comp* c : components) {
    if (!c || !c->module || c->module->loading_done) continue;
    waiting += " ";
    waiting += c->name;
    waiting += " ";
  }
  return waiting;
}

void zel_engine::get_external_exposed_parameters(zel_avector<zel_module_param_abs*>* out)
{
  if (!out) return;
  for (const auto& entry : components_by_name) {
    zel_comp* c = entry.second;
    if (!c || !c->in_parameters) continue;
    for (zel_engine_param* p : c->in_parameters->params)
      if (p->external_expose != 0) out->push_back(p->module_param);
  }
}

void zel_engine::set_module_list(zel_module_list_abs* registry)
{
  module_list = registry;
  engine_info.module_list = registry;
}

bool zel_engine::get_commands_internal_count() { return internal_input_queue.count() == 0; }

void zel_engine::reset_time() { frame_timer.restart(now()); }

void zel_engine::input_event(const zel_engine_input_event& event)
{
  if (!started_once) return;
  if (engine_info.num_input_events >= zel_module_engine_info::max_input_events) return;
  engine_info.input_events[engine_info.num_input_events] = event;
  ++engine_info.num_input_events;
}

void zel_engine::set_speed(float value)
{
  if (started_once) speed = value;
}

void zel_engine::set_amp(float value)
{
  if (started_once) engine_info.amp = value;
}

void zel_engine::set_float_array_param(int index, zel_engine_float_array* array)
{
  if (!started_once || index < 0) return;
  engine_info.set_float_array(static_cast<uint64_t>(index), array);
}

void zel_engine::time_play()
{
  if (!started_once) return;
  engine_state = state_playing;
  engine_info.request_play = 0;
  frame_timer.restart(now());
}

void zel_engine::time_stop()
{
  if (!started_once) return;
  engine_state = state_stopped;
  engine_info.request_stop = 0;
  frame_timer.restart(now());
}

void zel_engine::time_rewind()
{
  if (!started_once) return;
  engine_state = state_rewinding;
  engine_info.request_rewind = 0;
  frame_timer.restart(now());
}

zel_string zel_engine::get_meta_information(uint64_t index)
{
  if (index >= meta_fields.used) return zel_string();
  return meta_fields.elements[index];
}

// ---------------------------------------------------------------------------------------------
// Frame render

namespace {

// The first float of a parameter's current value, or -1 (no time to give) when it has none.
float first_float(zel_module_param_abs* mp)
{
  if (!mp) return -1.0f;
  switch (mp->type) {
    case ZEL_PARAM_FLOAT: {
      auto* p = zel_gp_cast<6>(mp);
      return p->value_current ? p->value_current[0] : -1.0f;
    }
    case ZEL_PARAM_FLOAT3: {
      auto* p = zel_gp_cast<2>(mp);
      return p->value_current ? p->value_current[0] : -1.0f;
    }
    case ZEL_PARAM_FLOAT4: {
      auto* p = zel_gp_cast<7>(mp);
      return p->value_current ? p->value_current[0] : -1.0f;
    }
    case ZEL_PARAM_DOUBLE: {
      auto* p = zel_gp_cast<3>(mp);
      return p->value_current ? static_cast<float>(p->value_current[0]) : -1.0f;
    }
    default:
      return -1.0f;
  }
}

}  // namespace

bool zel_engine::render()
{
  if (!started_once) return false;
  zel_module_engine_info& info = engine_info;

  if (info.request_shutdown != 0) {
    info.request_shutdown = 0;
    shut_down();
  }
  if (info.request_play == 1 && engine_state != state_loading) time_play();
  if (info.request_stop == 1) time_stop();
  if (info.request_rewind == 1) time_rewind();

  if (engine_state == state_stopped && info.request_set_time > 0.0f) info.dtime = info.request_set_time - info.vtime;

  if (halted) {
    info.num_input_events = 0;
    return false;
  }

  render_timer.restart(now());

  const double clock_step = frame_timer.step(now());
  float step = (constant_frame_progression != 0.0f ? constant_frame_progression : static_cast<float>(clock_step)) * speed;
  frame_delta = step;
  info.real_dtime = step;
  info.real_vtime += step;

  if (engine_state == state_loading) frame_start = now();

  if (constant_frame_progression == 0.0f) {
    static const zel_string time_source_name("_st");
    for (uint64_t i = 0; i < outputs.used; ++i) {
      zel_comp* o = outputs.elements[i];
      if (!o || !o->out_parameters) continue;
      zel_engine_param* p = o->out_parameters->get_by_name(time_source_name);
      if (!p) continue;
      const float v = first_float(p->module_param);
      if (v == -1.0f || engine_state != state_playing) {
        step = 0.0f;
      } else if (time_source_synced) {
        step = frame_delta;
      } else {
        frame_timer.restart(now());
        if (info.vtime == 0.0f) step = v;
        time_source_synced = 1;
      }
    }
  }

  switch (engine_state) {
    case state_rewinding:
      info.dtime = -info.vtime;
      info.vtime = 0.0f;
      frame_timer.restart(now());
      engine_state = state_stopped;
      break;
    case state_playing:
      info.dtime = step;
      info.vtime += step;
      break;
    default:
      info.vtime += info.dtime;
      break;
  }
  if (loop_point > 0.0f && info.vtime > loop_point) {
    info.dtime -= loop_point;
    info.vtime -= loop_point;
  }

  if (engine_state == state_stopped) time_source_synced = 0;
  info.state = engine_state;
  client_time_elapsed += info.dtime;

  const double n = fps_frames;
  fps_frames = n + 1.0;
  if (n > fps_window) {
    fps_frames = 0.0;
    fps_time = 0.0;
    fps_last_time = info.vtime;
  } else {
    fps_time = fps_time + info.vtime - fps_last_time;
    fps = (n + 1.0) / fps_time;
    fps_last_time = info.vtime;
  }

  sequence_list->run(info.dtime, 1.0f);
  sequence_pool->run(info.dtime, false);

  interpolation_list.run(static_cast<float>(interpolation_timer.step(now())));

  for (uint64_t i = 0; i < outputs.used; ++i)
    if (outputs.elements[i]) outputs.elements[i]->prepare();

  if (post_render_reset_component_status)
    for (zel_comp* c : components) c->ran_since_reset = false;
  for (zel_comp* c : components) c->frame_state = ZEL_COMP_IDLE;

  if (engine_state == state_loading) {
    modules_left_to_load = 0;
    modules_loaded = 0;
    static const zel_string macro("macro");
    for (zel_comp* c : components) {
      if (!c->module || c->component_class == macro) continue;
      if (c->module->loading_done) {
        ++modules_loaded;
      } else {
        zel_module_info description;
        c->module->module_info(&description);
        log(zel_string("waiting for module: ") + description.identifier + " with name: " + c->name, 1,
            engine_info.state_named());
        ++modules_left_to_load;
      }
    }
    if (modules_left_to_load == 0 && internal_input_queue.count() == 0) {
      engine_state = state_playing;
      if (filesystem.is_archive()) {
        filesystem.archive_close();
        // What the modules read from now on (a name set later) is read as a plain state's files
        // are, inside the data folder: with the empty base path the package was read under, a
        // name could reach any file of the machine.
        filesystem.set_base_path(zel_data_path::instance.data_path);
      }
    }
  }

  last_frame_time = static_cast<float>(render_timer.step(now()));

  if (engine_state == state_stopped) info.dtime = 0.0f;
  reset_input_events();
  // The frame's compiles are counted from here to the end of the next frame, whose commands run
  // before it draws; nested engines draw within their top-level state's frame.
  if (!info.shared_budget) info.budget()->compile_frame_ends(engine_state == state_loading);
  return true;
}
