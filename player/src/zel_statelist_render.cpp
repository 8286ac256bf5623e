// The player's frame: the first-frame set-up, the current state's frame, switches with their
// cross-fade through a fader state, the randomiser, and the requests that start a switch.
#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>

#include "foundation/zel_files.h"
#include "module/zel_module_param.h"
#include "zel_gl_init/zel_gl_init.h"
#include "zel_gl_state/zel_gl_state.h"
#include "zel_statelist.h"
#include "zel_statelist_report.h"

namespace {

const char* const fader_component = "visual_fader";

// Lets a render target keep the colours a state drew while its alpha becomes 1 everywhere and its
// depth is cleared, so the fader can blend it as an opaque picture.
void alpha_fill()
{
  // The depth clear needs depth writes on; they go back to what the state left.
  GLboolean depth_writes = GL_FALSE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_writes);
  glDepthMask(GL_TRUE);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(depth_writes);
}

// An engine's frame starts with its output clearing colour and depth; a state that ended its last
// frame with depth writes off (the depth modules restore the frame's own "off") would otherwise
// keep the old depth buffer and hide everything it draws behind it. The output turns depth writes
// off again right after its clear.
void engine_frame(zel_engine* engine)
{
  if (!engine) return;
  glDepthMask(GL_TRUE);
  engine->render();
}

// The fader's inputs, found by name every frame (the fader state may still be loading).
struct fader_inputs {
  zel_module_param_texture* texture_a = nullptr;
  zel_module_param_texture* texture_b = nullptr;
  zel_module_param_float* fade_pos_in = nullptr;
  zel_module_param_float* fade_pos_from_engine = nullptr;

  bool complete() const { return texture_a && texture_b && fade_pos_in && fade_pos_from_engine; }
};

template <class P>
P* typed(zel_module_param_abs* param, int type)
{
  return param && param->type == type ? static_cast<P*>(param) : nullptr;
}

fader_inputs find_fader_inputs(zel_engine* fader)
{
  fader_inputs inputs;
  if (!fader) return inputs;
  const zel_string component(fader_component);
  inputs.texture_a = typed<zel_module_param_texture>(fader->get_in_param_by_name(component, "texture_a_in"),
                                                     ZEL_PARAM_TEXTURE);
  inputs.texture_b = typed<zel_module_param_texture>(fader->get_in_param_by_name(component, "texture_b_in"),
                                                     ZEL_PARAM_TEXTURE);
  inputs.fade_pos_in =
      typed<zel_module_param_float>(fader->get_in_param_by_name(component, "fade_pos_in"), ZEL_PARAM_FLOAT);
  inputs.fade_pos_from_engine = typed<zel_module_param_float>(
      fader->get_in_param_by_name(component, "fade_pos_from_engine"), ZEL_PARAM_FLOAT);
  return inputs;
}

float clamp01(float v)
{
  return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

}  // namespace

void zel_statelist::run_queue(zel_engine* engine, zel_command_queue* in, zel_command_queue* out)
{
  if (!engine) return;
  // The replies to the state script's own lines stay in the engine until its next run clears
  // them: told just before it, each once.
  const bool verbose = zel_statelist_verbose();
  zel_string name;
  if (verbose) {
    name = engine->state_name;
    for (const auto& record : states)
      if (record->engine == engine) name = record->state_name;
    zel_report_error_replies(name, &engine->internal_reply_queue, engine, &told_module_messages);
  }
  engine->process_frame_commands(in, out, 0.01f);
  if (verbose && out) {
    // Each reply is told once: the queue is emptied here rather than when the switch ends.
    zel_report_error_replies(name, out, engine, &told_module_messages);
    out->clear();
  }
}

bool zel_statelist::fader_usable(size_t index)
{
  if (index >= fader_engines.size()) return false;
  return find_fader_inputs(fader_engines[index]).complete();
}

void zel_statelist::render()
{
  if (first_frame) {
    guard.set_cpu_time_bound(software_renderer());
    guard.begin_frame();
    guard_setup_frame = true;
    first_frame_setup();
    if (!states.empty() && current_engine) normal_frame();
    // Every engine made here is the guard's to watch from now on.
    for (auto& record : states) guard_ran(record->engine);
    for (zel_engine* fader : fader_engines) guard_ran(fader);
    guard_setup_frame = false;
    end_guarded_frame();
    // What the add-on holds once its first states are loaded: what a state's frames add is
    // counted from here.
    guard.take_baseline();
    return;
  }
  if (states.empty()) return;
  guard.begin_frame();
  if (switch_pending()) {
    switch_frame();
  } else {
    normal_frame();
    if (!switch_pending()) preload_engines();
  }
  end_guarded_frame();
}

void zel_statelist::first_frame_setup()
{
  std::puts("render first");
  std::fflush(stdout);
  // GLEW's flags decide whether render targets exist, so the initialiser runs before they are
  // asked for (it is idempotent; the add-on already ran it at creation).
  zel_gl_init();

  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  const int width = viewport[2] > 0 ? viewport[2] : 1;
  const int height = viewport[3] > 0 ? viewport[3] : 1;

  targets_ready = false;
  if (target_a.has_buffer_support()) {
    target_a.init_render_buffer(width, height, false, true, false);
    target_b.init_render_buffer(width, height, false, true, false);
    // Render targets are used only when both really exist.
    targets_ready = target_a.buffer_initialized && target_a.valid && target_b.buffer_initialized && target_b.valid;
    if (targets_ready) {
      get_files_recursive(visual_path + "visuals_faders", &fader_file_list, "", ".svn CVS", ".zel_hidden");
      for (const zel_string& name : fader_file_list) {
        std::printf("initializing fader %s\n", zel_string(name).zero_add());
        std::fflush(stdout);
        zel_engine* fader = new zel_engine(module_list, clock);
        fader->get_engine_info()->state_file = name;
        fader->engine_info.budget()->set_ceiling(&zel_memory_ceiling::process());
        fader->start();
        guard.add_engine(fader);
        // A fader that fails to load is kept, and never usable.
        if (fader->load_state(name, nullptr) <= 0) faders_loaded++;
        fader_engines.push_back(fader);
        fader_index = 0;
      }
    }
  }
  if (faders_loaded == 0) zel_report_no_fader(visual_path + "visuals_faders", targets_ready);
  first_frame = false;

  if (states.empty()) return;
  for (auto& record : states) record->engine_shared = true;
  // The starting state first, then as many more as the first frame's share of loading ahead
  // takes; the rest load over the next frames, or when they are picked.
  pick_starting_state();
  if (states.empty()) return;
  preload_engines();
  if (targets_ready) warm_up_faders();
}

void zel_statelist::warm_up(state_info& record)
{
  if (!targets_ready || !record.engine) {
    record.warmed = true;
    return;
  }
  if (++record.warm_frames >= warm_up_frames) record.warmed = true;
  // As a switch does: the frame's time step starts now, not when the state was loaded (a long
  // first step would make time-driven modules, emitters for one, do seconds of work at once).
  record.engine->reset_time();
  guard.engine_starts(record.engine);
  // As a switch frame does, the engine first serves what its modules asked of it since the last
  // draw (a selector's or shader's inputs declared again after its first draw), so that what they
  // do first with them is done here too. The replies are dropped, as in background loading.
  run_queue(record.engine, &record.cmd_in, &record.cmd_out);
  record.cmd_out.clear();
  target_b.begin_capture_to_buffer();
  engine_frame(record.engine);
  alpha_fill();
  target_b.end_capture_to_buffer();
  guard.engine_ran(record.engine, true);
}

void zel_statelist::warm_up_faders()
{
  for (zel_engine* fader : fader_engines) {
    // Two draws with the queue run between them, as fade frames have it: what a module asks of
    // the engine in its first draw (its inputs declared again) is done before the first fade.
    for (int i = 0; i < warm_up_frames; ++i) {
      fader_inputs inputs = find_fader_inputs(fader);
      if (!inputs.complete()) break;
      if (i > 0) {
        zel_command_queue replies;
        run_queue(fader, nullptr, &replies);
        inputs = find_fader_inputs(fader);
        if (!inputs.complete()) break;
      }
      inputs.texture_a->set(&target_a, 0);
      inputs.texture_b->set(&target_b, 0);
      inputs.fade_pos_from_engine->set(1.0f, 0);
      inputs.fade_pos_in->set(0.5f, 0);
      zel_gl_state::instance.blend_func(6, 7);  // as in a fade
      engine_frame(fader);
    }
  }
}

void zel_statelist::normal_frame()
{
  if (!current_engine) return;
  guard.engine_starts(current_engine);
  if (current_cmd_in && current_cmd_out) {
    run_queue(current_engine, current_cmd_in, current_cmd_out);
    current_cmd_out->clear();
  }
  guard.commands_ran(current_engine);
  engine_frame(current_engine);
  guard_ran(current_engine);
  advance_background_loading();

  if (randomizer) {
    randomizer_time -= current_engine->get_engine_info()->real_dtime;
    if (randomizer_time < 0.0f) {
      random_state();
      randomizer_time = static_cast<float>(rand() % 1000) * 0.015f + 10.0f;
    }
  }
}

// The first state in list order that is not shown and still has script lines queued (loaded
// only up to its first section on the first frame) runs them on, within a small budget: section
// by section over frames, as any load, without being drawn. Its replies are dropped (told first
// with ZELU_VERBOSE), as they are when a state loads during a switch. Once its script has run,
// later frames give it its first draws into a render target (one draw a frame).
void zel_statelist::advance_background_loading()
{
  for (auto& record : states) {
    zel_engine* engine = record->engine;
    if (!engine || engine == current_engine || record->need_reload || engine->halted) continue;
    if (engine->get_commands_internal_count()) {  // nothing left queued
      if (record->warmed || !targets_ready) continue;
      warm_up(*record);
      return;
    }
    const bool verbose = zel_statelist_verbose();
    // Its loading slices: what they grow is its own, their time is not counted.
    guard.engine_starts(engine);
    if (verbose) zel_report_error_replies(record->state_name, &engine->internal_reply_queue, engine, &told_module_messages);
    engine->process_message_queue(&record->cmd_in, &record->cmd_out, false, false, background_load_budget);
    if (verbose) zel_report_error_replies(record->state_name, &record->cmd_out, engine, &told_module_messages);
    record->cmd_out.clear();
    guard.commands_ran(engine);
    guard_ran(engine);
    return;
  }
}

void zel_statelist::switch_frame()
{
  state_info* incoming = selected_record();
  if (!targets_ready || !incoming) {
    complete_switch();
    return;
  }

  // Without a fader that can show the blend there is nothing defined to show: cut at once.
  if (!fader_usable(fader_index)) {
    bool found = false;
    for (size_t i = 0; i < fader_engines.size(); ++i) {
      if (fader_usable(i)) {
        fader_index = i;
        found = true;
        break;
      }
    }
    if (!found) {
      complete_switch();
      return;
    }
  }

  // The fade ended in the last frame: the incoming state becomes current and draws to the screen.
  // A draw into B first would only be thrown away, and would cost this frame a second frame of
  // the incoming state.
  if (transition_time <= 0.0f) {
    complete_switch();
    return;
  }

  // The incoming state into B.
  target_b.begin_capture_to_buffer();
  if (incoming->engine) {
    guard.engine_starts(incoming->engine);
    run_queue(incoming->engine, &incoming->cmd_in, &incoming->cmd_out);
    guard.commands_ran(incoming->engine);
    engine_frame(incoming->engine);
  }
  alpha_fill();
  // The copy into B's texture waits until A is issued: the driver draws B meanwhile.
  target_b.end_capture_leaving_copy();
  guard_ran(incoming->engine);

  // Loading check; a state that never finishes loading fades in after the timeout anyway.
  if (transition_time > 1.0f) {
    const bool loaded = incoming->engine && incoming->engine->get_modules_left_to_load() == 0 &&
                        incoming->engine->get_commands_internal_count();
    const bool timed_out = clock->now() - switch_started >= loading_timeout;
    if (loaded || timed_out) {
      transition_time = 1.0f;
      fade_clock = clock->now();
      std::vector<size_t> usable;
      for (size_t i = 0; i < fader_engines.size(); ++i)
        if (fader_usable(i)) usable.push_back(i);
      if (!usable.empty()) fader_index = usable[static_cast<size_t>(rand()) % usable.size()];
    }
  }

  // The outgoing state into A.
  guard.engine_starts(current_engine);
  if (current_cmd_in && current_cmd_out) {
    run_queue(current_engine, current_cmd_in, current_cmd_out);
    current_cmd_out->clear();
  }
  guard.commands_ran(current_engine);
  target_a.begin_capture_to_buffer();
  engine_frame(current_engine);
  if (!current_engine) {
    // The state shown was stopped by the guard: the fade starts from black.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  alpha_fill();
  target_a.end_capture_leaving_copy();
  guard_ran(current_engine);
  // Both copies once both states are issued, before the fader reads the textures. Waiting for
  // the states' pictures is no fader's cost: its run starts after them.
  target_b.copy_captured_picture();
  target_a.copy_captured_picture();

  render_fader();

  if (transition_time <= 1.0f) {
    const double now = clock->now();
    transition_time = static_cast<float>(static_cast<double>(transition_time) - (now - fade_clock));
    fade_clock = now;
  }
}

void zel_statelist::render_fader()
{
  if (fader_index >= fader_engines.size()) return;
  zel_engine* fader = fader_engines[fader_index];
  guard.engine_starts(fader);
  fader_inputs inputs = find_fader_inputs(fader);
  run_queue(fader, &fader_cmd_in, &fader_cmd_out);
  fader_cmd_out.clear();
  guard.commands_ran(fader);
  if (!inputs.complete()) {
    guard_ran(fader);
    return;
  }
  inputs.texture_a->set(&target_a, 0);
  inputs.texture_b->set(&target_b, 0);
  inputs.fade_pos_from_engine->set(1.0f, 0);
  inputs.fade_pos_in->set(1.0f - clamp01(transition_time), 0);
  zel_gl_state::instance.blend_func(6, 7);  // source alpha, one minus source alpha
  engine_frame(fader);
  guard_ran(fader);
}

void zel_statelist::complete_switch()
{
  state_info* record = selected_record();
  if (!record) return;
  current_engine = record->engine;
  current_cmd_in = &record->cmd_in;
  current_cmd_out = &record->cmd_out;
  transition_time = 2.0f;
  guard.engine_starts(current_engine);
  if (current_engine) run_queue(current_engine, current_cmd_in, current_cmd_out);
  current_cmd_out->clear();  // the replies gathered while the state loaded
  guard.commands_ran(current_engine);
  engine_frame(current_engine);
  guard_ran(current_engine);
}

void zel_statelist::begin_switch()
{
  for (;;) {
    state_info* record = selected_record();
    if (!record) return;
    if (!holds_state(*record)) make_room(record);
    bool loads = true;
    if (record->engine)
      init_current(record->engine, record);
    else
      loads = load_or_drop(selected_state);
    if (loads) {
      record->last_shown = ++show_count;
      break;
    }
    // It failed to load when first picked and is dropped: the state shown stays (with none
    // shown, the one after it is tried).
    if (states.empty()) return;
    if (current_engine) {
      for (size_t i = 0; i < states.size(); ++i)
        if (states[i]->engine == current_engine) selected_state = i;
      return;
    }
    selected_state %= states.size();
  }
  transition_time = 2.0f;
  switch_started = clock->now();
}

void zel_statelist::select_visual(int index)
{
  // Before the first frame there is nothing shown to switch from; the first frame picks a state.
  if (states.empty() || !current_engine || ignored_during_switch("preset request")) return;
  const size_t n = states.size();
  selected_state = (index < 0 || static_cast<size_t>(index) >= n) ? 0 : static_cast<size_t>(index);
  begin_switch();
}

bool zel_statelist::ignored_during_switch(const char* request)
{
  if (!switch_pending()) return false;
  zel_report_request_ignored(request);
  return true;
}

bool zel_statelist::select_visual_file(const zel_string& name)
{
  for (size_t i = 0; i < states.size(); ++i) {
    if (states[i]->state_name == name) {
      select_visual(static_cast<int>(i));
      return true;
    }
  }
  return false;
}

void zel_statelist::next_state()
{
  if (states.empty() || !current_engine || ignored_during_switch("next")) return;
  selected_state = (selected_state + 1) % states.size();
  begin_switch();
}

void zel_statelist::prev_state()
{
  if (states.empty() || !current_engine || ignored_during_switch("previous")) return;
  selected_state = selected_state == 0 ? states.size() - 1 : selected_state - 1;
  begin_switch();
}

void zel_statelist::random_state()
{
  if (!current_engine || states.size() < 2 || switch_pending()) return;
  const size_t n = states.size();
  // Every other record has an engine of its own or none yet, so this ends; the bound only
  // guards the loop.
  for (int tries = 0; tries < 100000; ++tries) {
    selected_state = (selected_state + static_cast<size_t>(rand()) % n) % n;
    if (states[selected_state]->engine != current_engine) break;
  }
  begin_switch();
}

zel_string zel_statelist::get_meta_visual_name()
{
  zel_engine* engine = selected_engine();
  return engine ? engine->get_meta_information(0) : zel_string();
}

zel_string zel_statelist::get_meta_visual_creator()
{
  zel_engine* engine = selected_engine();
  return engine ? engine->get_meta_information(1) : zel_string();
}

zel_string zel_statelist::get_meta_visual_company()
{
  zel_engine* engine = selected_engine();
  return engine ? engine->get_meta_information(2) : zel_string();
}

zel_string zel_statelist::get_meta_visual_filename()
{
  state_info* record = selected_record();
  return record ? record->state_name : zel_string();
}
