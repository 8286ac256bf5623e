// The loaded set of the state list: every load of a state (the starting state, loading ahead over
// frames, a state picked, a reload after a release), the files read on the reader's thread and
// taken on the render thread, states that fail to load dropped, and the least recently shown
// states released (stopped and emptied, so that their next selection loads them again) to keep
// what is loaded within loaded_states and within the room the process-wide memory ceiling leaves.
#include "foundation/zel_state_budget.h"
#include "module/zel_module_list.h"
#include "zel_statelist.h"
#include "zel_statelist_report.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

size_t zel_statelist::loaded_count() const
{
  size_t n = 0;
  for (const auto& record : states) n += holds_state(*record);
  return n;
}

const zel_state_source::module_names& zel_statelist::module_names()
{
  // Copied on the render thread: the reader's thread never touches the registry.
  if (module_names_.empty() && module_list) module_names_ = zel_state_source::module_snapshot(module_list);
  return module_names_;
}

bool zel_statelist::begin_loading(size_t index, double wait)
{
  state_info* record = states[index].get();
  zel_engine* engine = record->engine;
  if (record->read) {
    // Asked for again while its file is read: it is wanted now.
    if (wait > 0.0 && reader.wait(record->read, wait)) return take_read(index);
    return true;
  }
  if (engine && !record->need_reload && !engine->halted) {
    // Loaded already: its next frame's time step starts now, not at its last draw.
    engine->reset_time();
    return true;
  }
  if (!engine) {
    engine = new zel_engine(module_list, clock);
    engine->engine_info.budget()->set_ceiling(&zel_memory_ceiling::process());
    engine->set_no_send_client_time(true);
    // Named before it starts, so that its first lines already say which state they belong to.
    engine->get_engine_info()->state_file = record->state_name;
    engine->start();
    record->engine = engine;
    guard.add_engine(engine);
    std::printf("loading state: %s\n", record->state_name.zero_add());
  } else {
    // Released, stopped at shutdown, or by a shutdown request of its own: loaded again, as anew.
    std::puts("reloading state");
    run_engine(engine, [engine] { engine->unload_state(); });
    guard.released(engine);
  }
  std::fflush(stdout);
  engine->set_speed(record->speed);
  engine->set_amp(record->fx_level);
  record->need_reload = false;  // stop() marks records that were never loaded too
  record->warmed = false;
  record->warm_frames = 0;
  record->read = std::make_shared<zel_state_read>(std::make_unique<zel_state_source>(
      record->state_name, engine->get_engine_info()->budget(), &module_names()));
  reader.read(record->read, wait > 0.0);
  if (wait > 0.0 && reader.wait(record->read, wait)) return take_read(index);
  return true;
}

bool zel_statelist::take_read(size_t index)
{
  state_info* record = states[index].get();
  const std::shared_ptr<zel_state_read> read = std::move(record->read);
  zel_engine* engine = record->engine;
  int result = 1;
  // A load that fails says so as a load on this thread does (the notice, the engine's log line).
  run_engine(engine, [&] { result = engine->load_state(*read->source, nullptr); });
  if (result == 0) {
    record->preload_started = clock->now();
    return true;
  }
  // Its engine is never used again, so it goes now. The name stays in the file list.
  zel_report_state_dropped(record->state_name, result);
  remove_state(index);
  return false;
}

void zel_statelist::take_selected_read()
{
  state_info* record = selected_record();
  if (!record || !record->read || !record->read->done) return;
  if (take_read(selected_state)) {
    if (starting) show_starting_state();
    return;
  }
  if (states.empty() || current_engine) return;
  if (starting)
    pick_starting_state(0.0);
  else
    begin_switch();
}

bool zel_statelist::state_loaded(const state_info& record)
{
  zel_engine* engine = record.engine;
  // Counted from its modules as they are now: a state not drawn keeps the count of its last draw.
  return read_taken(record) && engine->get_commands_internal_count() &&
         engine->get_modules_not_loaded().size() == 0;
}

void zel_statelist::erase_record(size_t index)
{
  states.erase(states.begin() + static_cast<std::ptrdiff_t>(index));
  if (selected_state > index) --selected_state;
}

zel_memory_ceiling* zel_statelist::memory_ceiling() const
{
  // Every engine of the list draws on the same one once it is wired; none while it is not.
  if (current_engine) return current_engine->get_engine_info()->budget()->ceiling();
  for (const auto& record : states)
    if (record->engine) return record->engine->get_engine_info()->budget()->ceiling();
  return nullptr;
}

bool zel_statelist::room_for_another() const
{
  if (loaded_count() >= zel_limits::loaded_states.value) return false;
  const zel_memory_ceiling* ceiling = memory_ceiling();
  if (!ceiling) return true;
  // A state about to load may take up to its own budget.
  const uint64_t used = ceiling->used(), limit = ceiling->limit();
  return limit > used && limit - used >= zel_limits::state_memory_bytes.value;
}

void zel_statelist::release_state(state_info& record)
{
  // As stop() leaves a state, and what it held goes back now: the state's own work.
  end_read(record);
  zel_engine* engine = record.engine;
  run_engine(engine, [engine] {
    engine->stop();
    engine->unload_state();
  });
  guard.released(engine);
  record.need_reload = true;
  record.preloading = false;
  record.warmed = false;
  record.warm_frames = 0;
}

void zel_statelist::make_room(const state_info* keep)
{
  while (!room_for_another()) {
    state_info* oldest = nullptr;
    for (auto& record : states) {
      if (!holds_state(*record) || record.get() == keep || record->engine == current_engine) continue;
      if (!oldest || record->last_shown < oldest->last_shown) oldest = record.get();
    }
    if (!oldest) break;  // only the state shown is left: the next one loads beside it
    release_state(*oldest);
  }
  // An emptied engine still holds its output and bookkeeping (a few hundred kB): of the released
  // states only as many as may be loaded keep theirs, the oldest first losing it, and a state
  // without one loads afresh when picked.
  for (;;) {
    size_t released = 0;
    state_info* oldest = nullptr;
    for (auto& record : states) {
      if (!record->engine || !record->need_reload || record.get() == keep) continue;
      ++released;
      if (!oldest || record->last_shown < oldest->last_shown) oldest = record.get();
    }
    if (released <= zel_limits::loaded_states.value || !oldest) return;
    destroy_engine(*oldest);
    oldest->need_reload = false;
  }
}

bool zel_statelist::preload_finished(const state_info& record) const
{
  zel_engine* engine = record.engine;
  if (!engine || record.need_reload || engine->halted) return true;
  if (record.read) return false;  // its file is still read, however long: it holds no frame
  if (clock->now() - record.preload_started >= loading_timeout) return true;
  // The state shown (picked while it loaded ahead) gets no unseen draws, and needs none.
  return state_loaded(record) && (record.warmed || !targets_ready || engine == current_engine);
}

void zel_statelist::loading_step(state_info& record)
{
  zel_engine* engine = record.engine;
  if (!engine->get_commands_internal_count()) {
    // The rest of its script, section by section over frames, as any load, without being drawn.
    // Its replies are dropped (told first with ZELU_VERBOSE), as they are when a state loads
    // during a switch.
    run_engine(engine, [&] {
      const bool verbose = zel_statelist_verbose();
      if (verbose)
        zel_report_error_replies(record.state_name, &engine->internal_reply_queue, engine, &told_module_messages);
      engine->process_message_queue(&record.cmd_in, &record.cmd_out, false, false, background_load_budget);
      if (verbose) zel_report_error_replies(record.state_name, &record.cmd_out, engine, &told_module_messages);
      record.cmd_out.clear();
    });
    return;
  }
  // Its unseen draws, and more of them while a module finishes only in its runs (a sky box that
  // builds its faces from a decoded picture).
  if (targets_ready) warm_up(record);
}

void zel_statelist::pick_starting_state(double wait)
{
  // A state that fails to load is dropped, and another is picked among those left. A state read
  // longer than the wait loads behind the frames, and shows once loaded.
  const auto waited_from = std::chrono::steady_clock::now();
  double left = wait;
  starting = false;
  while (!states.empty()) {
    selected_state = static_cast<size_t>(rand()) % states.size();
    state_info* record = states[selected_state].get();
    if (!begin_loading(selected_state, left > 0.0 ? left : 0.0)) {
      left = wait - std::chrono::duration<double>(std::chrono::steady_clock::now() - waited_from).count();
      continue;
    }
    record->last_shown = ++show_count;
    if (record->read) {
      starting = true;
      return;
    }
    break;
  }
  if (!states.empty()) show_starting_state();
}

void zel_statelist::show_starting_state()
{
  starting = false;
  state_info* record = states[selected_state].get();
  current_engine = record->engine;
  current_cmd_in = &record->cmd_in;
  current_cmd_out = &record->cmd_out;
  // The first frame is long anyway: a state whose script has run to its end gets its first
  // draws into a render target here rather than in the first frames of a switch.
  // One that is past the hard limit already is stopped at the frame's end: no more draws for it.
  if (first_frame && targets_ready && current_engine->get_commands_internal_count())
    for (int pass = 0; pass < warm_up_frames && !guard.past_hard_limit(current_engine); ++pass) warm_up(*record);
}

void zel_statelist::load_ahead()
{
  if (preload_done) return;
  // The state loading ahead now gets its next step; one state's decodes at a time, so the next
  // begins only once it is whole.
  for (size_t i = 0; i < states.size(); ++i) {
    state_info& record = *states[i];
    if (!record.preloading) continue;
    if (record.read) {
      if (!record.read->done) return;
      // Its first section is this frame's step. One that failed to load cost the frame only its
      // removal: the next read begins.
      if (take_read(i)) return;
      break;
    }
    if (!preload_finished(record)) {
      loading_step(record);
      return;
    }
    record.preloading = false;
    break;
  }
  // The first state in list order never loaded yet (the one shown and those picked since have):
  // its file is read meanwhile, and its first section runs in a later frame.
  size_t next = 0;
  while (next < states.size() && (states[next]->engine || states[next]->last_shown)) ++next;
  if (next == states.size() || !room_for_another()) {
    preload_done = true;
    return;
  }
  state_info& record = *states[next];
  record.last_shown = ++show_count;
  record.preloading = true;
  begin_loading(next, 0.0);
}
