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
    watch_context();
    // Everything the states add is theirs, the first frame's loading included.
    guard.take_baseline();
    guard.begin_frame();
    first_frame_setup();
    if (!states.empty() && current_engine) normal_frame();
    end_guarded_frame();
    return;
  }
  if (states.empty()) return;
  guard.begin_frame();
  // The state asked for (the starting or incoming one) is taken as soon as its file is read.
  take_selected_read();
  if (states.empty()) {
    end_guarded_frame();
    return;
  }
  if (starting) {
    // Nothing to show yet: the starting state's file is still read.
  } else if (switch_pending()) {
    switch_frame();
  } else {
    normal_frame();
    if (!switch_pending()) load_ahead();
  }
  end_guarded_frame();
}

void zel_statelist::watch_context()
{
  guard.set_gl_timer(zel_gl_work_timer_for_context());
  // The renderer's threads draw the pixels, and a busy machine holds them up as well.
  guard.set_held_up_time(std::make_unique<zel_sched_held_up_time>(zel_gl_renderer_thread_prefix()));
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
        int result = 0;
        run_engine(fader, [&] { result = fader->load_state(name, nullptr); });
        if (result <= 0) faders_loaded++;
        fader_engines.push_back(fader);
        fader_index = 0;
      }
    }
  }
  if (faders_loaded == 0) zel_report_no_fader(visual_path + "visuals_faders", targets_ready);

  if (!states.empty()) {
    for (auto& record : states) record->engine_shared = true;
    // The starting state first; the rest load ahead over the next frames, or when they are
    // picked.
    pick_starting_state(start_read_wait);
    if (!states.empty() && !starting) load_ahead();
  }
  if (targets_ready) warm_up_faders();
  first_frame = false;
}

void zel_statelist::warm_up(state_info& record)
{
  if (!targets_ready || !record.engine) {
    record.warmed = true;
    return;
  }
  if (++record.warm_frames >= warm_up_frames) record.warmed = true;
  zel_engine* engine = record.engine;
  // As a switch does: the frame's time step starts now, not when the state was loaded (a long
  // first step would make time-driven modules, emitters for one, do seconds of work at once).
  engine->reset_time();
  run_engine(engine, [&] {
    // As a switch frame does, the engine first serves what its modules asked of it since the last
    // draw (a selector's or shader's inputs declared again after its first draw), so that what
    // they do first with them is done here too. The replies are dropped, as in background loading.
    run_queue(engine, &record.cmd_in, &record.cmd_out);
    record.cmd_out.clear();
    target_b.begin_capture_to_buffer();
    engine_frame(engine);
    alpha_fill();
    target_b.end_capture_to_buffer();
  });
}

void zel_statelist::warm_up_faders()
{
  for (zel_engine* fader : fader_engines) {
    // Two draws with the queue run between them, as fade frames have it: what a module asks of
    // the engine in its first draw (its inputs declared again) is done before the first fade.
    for (int i = 0; i < warm_up_frames && !guard.past_hard_limit(fader); ++i) {
      fader_inputs inputs = find_fader_inputs(fader);
      if (!inputs.complete()) break;
      bool complete = true;
      run_engine(fader, [&] {
        if (i > 0) {
          zel_command_queue replies;
          run_queue(fader, nullptr, &replies);
          inputs = find_fader_inputs(fader);
          if (!inputs.complete()) {
            complete = false;
            return;
          }
        }
        inputs.texture_a->set(&target_a, 0);
        inputs.texture_b->set(&target_b, 0);
        inputs.fade_pos_from_engine->set(1.0f, 0);
        inputs.fade_pos_in->set(0.5f, 0);
        zel_gl_state::instance.blend_func(6, 7);  // as in a fade
        engine_frame(fader);
      });
      if (!complete) break;
    }
  }
}

void zel_statelist::normal_frame()
{
  if (!current_engine) return;
  zel_engine* engine = current_engine;
  if (guard.past_hard_limit(engine)) {
    // Its unseen draws of the first frame took that long: it is stopped at the frame's end, and
    // its draw is left out.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    return;
  }
  run_engine(engine, [&] {
    if (current_cmd_in && current_cmd_out) {
      run_queue(engine, current_cmd_in, current_cmd_out);
      current_cmd_out->clear();
    }
    engine_frame(engine);
  });

  if (randomizer && current_engine) {
    randomizer_time -= current_engine->get_engine_info()->real_dtime;
    if (randomizer_time < 0.0f) {
      random_state();
      randomizer_time = static_cast<float>(rand() % 1000) * 0.015f + 10.0f;
    }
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

  // The incoming state into B (black while its file is still read).
  target_b.begin_capture_to_buffer();
  zel_engine* in_engine = read_taken(*incoming) ? incoming->engine : nullptr;
  if (in_engine) {
    run_engine(in_engine, [&] {
      run_queue(in_engine, &incoming->cmd_in, &incoming->cmd_out);
      engine_frame(in_engine);
    });
  } else {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  alpha_fill();
  // The copy into B's texture waits until A is issued.
  target_b.end_capture_leaving_copy();

  // Loading check; a state that never finishes loading fades in after the timeout anyway.
  if (transition_time > 1.0f) {
    const bool loaded = in_engine && in_engine->get_modules_left_to_load() == 0 &&
                        in_engine->get_commands_internal_count();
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
  zel_engine* out_engine = current_engine;
  target_a.begin_capture_to_buffer();
  if (out_engine) {
    run_engine(out_engine, [&] {
      if (current_cmd_in && current_cmd_out) {
        run_queue(out_engine, current_cmd_in, current_cmd_out);
        current_cmd_out->clear();
      }
      engine_frame(out_engine);
    });
  } else {
    // The state shown was stopped by the guard: the fade starts from black.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  alpha_fill();
  target_a.end_capture_leaving_copy();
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
  if (!fader) return;
  run_engine(fader, [&] {
    fader_inputs inputs = find_fader_inputs(fader);
    run_queue(fader, &fader_cmd_in, &fader_cmd_out);
    fader_cmd_out.clear();
    if (!inputs.complete()) return;
    inputs.texture_a->set(&target_a, 0);
    inputs.texture_b->set(&target_b, 0);
    inputs.fade_pos_from_engine->set(1.0f, 0);
    inputs.fade_pos_in->set(1.0f - clamp01(transition_time), 0);
    zel_gl_state::instance.blend_func(6, 7);  // source alpha, one minus source alpha
    engine_frame(fader);
  });
}

void zel_statelist::complete_switch()
{
  state_info* record = selected_record();
  if (!record) return;
  current_engine = record->engine;
  current_cmd_in = &record->cmd_in;
  current_cmd_out = &record->cmd_out;
  transition_time = 2.0f;
  zel_engine* engine = current_engine;
  if (!engine) return;
  run_engine(engine, [&] {
    run_queue(engine, current_cmd_in, current_cmd_out);
    current_cmd_out->clear();  // the replies gathered while the state loaded
    engine_frame(engine);
  });
}

void zel_statelist::begin_switch()
{
  for (;;) {
    state_info* record = selected_record();
    if (!record) return;
    if (!holds_state(*record)) make_room(record);
    if (begin_loading(selected_state, pick_read_wait)) {
      record->last_shown = ++show_count;
      break;
    }
    // It failed to load (first or again) and was dropped: the state shown stays; with none
    // shown, the one after it is tried.
    if (states.empty() || current_engine) return;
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
