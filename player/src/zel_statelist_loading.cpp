// The loaded set of the state list: the starting state, loading ahead over frames, states that
// fail when first loaded dropped, and the least recently shown states released (stopped and
// emptied, so that their next selection loads them again) to keep what is loaded within
// loaded_states and within the room the process-wide memory ceiling leaves.
#include "foundation/zel_state_budget.h"
#include "zel_statelist.h"
#include "zel_statelist_report.h"

#include <cstdlib>

size_t zel_statelist::loaded_count() const
{
  size_t n = 0;
  for (const auto& record : states) n += holds_state(*record);
  return n;
}

bool zel_statelist::load_or_drop(size_t index)
{
  state_info* record = states[index].get();
  const int result = init_current(record->engine, record);
  if (result <= 0) return true;
  // Its engine is never used again, so it goes now. The name stays in the file list.
  zel_report_state_dropped(record->state_name, result);
  destroy_engine(record->engine);
  record->engine = nullptr;
  erase_record(index);
  return false;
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
  // As stop() leaves a state, and what it held goes back now.
  record.engine->stop();
  record.engine->unload_state();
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
    destroy_engine(oldest->engine);
    oldest->engine = nullptr;
    oldest->need_reload = false;
  }
}

bool zel_statelist::preload_finished(const state_info& record) const
{
  zel_engine* engine = record.engine;
  if (!engine || record.need_reload || engine->halted) return true;
  if (clock->now() - record.preload_started >= loading_timeout) return true;
  // The state shown (picked while it loaded ahead) gets no unseen draws, and needs none.
  return engine->get_commands_internal_count() && engine->get_modules_left_to_load() == 0 &&
         (record.warmed || !targets_ready || engine == current_engine);
}

void zel_statelist::pick_starting_state()
{
  // A state that fails to load is dropped, and another is picked among those left.
  while (!states.empty()) {
    selected_state = static_cast<size_t>(rand()) % states.size();
    if (load_or_drop(selected_state)) break;
  }
  if (states.empty()) return;
  state_info* record = states[selected_state].get();
  record->last_shown = ++show_count;
  current_engine = record->engine;
  current_cmd_in = &record->cmd_in;
  current_cmd_out = &record->cmd_out;
  // The first frame is long anyway: a state whose script has run to its end gets its first
  // draws into a render target here rather than in the first frames of a switch.
  if (targets_ready && current_engine->get_commands_internal_count())
    for (int pass = 0; pass < warm_up_frames; ++pass) warm_up(*record);
}

void zel_statelist::preload_engines()
{
  if (preload_done) return;
  // One state's decodes at a time: the next waits until the last one loaded ahead is whole. What
  // loading ahead added is the player's, never a state's growth: the guard counts from it.
  for (auto& record : states) {
    if (!record->preloading) continue;
    if (!preload_finished(*record)) return;
    record->preloading = false;
    guard.count_as_loading(record->engine);
  }
  const double started = clock->now();
  int begun = 0;
  for (;;) {
    if (begun >= preload_states_per_frame || (begun > 0 && clock->now() - started >= preload_slice)) return;
    // The first state in list order never loaded yet (the one shown and those picked since have).
    size_t next = 0;
    while (next < states.size() && (states[next]->engine || states[next]->last_shown)) ++next;
    if (next == states.size() || !room_for_another()) break;
    state_info* record = states[next].get();
    if (!load_or_drop(next)) continue;
    ++begun;
    record->last_shown = ++show_count;
    zel_engine* engine = record->engine;
    if (option_preload_all) {
      zel_command_queue* const shown_out = current_cmd_out;
      // Bounded like a switch: a state that never finishes loading does not hold up the rest.
      const double since = clock->now();
      for (int frame = 0; engine->get_modules_left_to_load() != 0 && frame < max_preload_frames &&
                          clock->now() - since < loading_timeout;
           ++frame) {
        current_cmd_out = &record->cmd_out;
        engine->process_message_queue(&record->cmd_in, &record->cmd_out, false, true, 0.01f);
        record->cmd_out.clear();
        engine->render();
      }
      current_cmd_out = shown_out;
    }
    // In the first frame a state whose script has run gets its unseen draws at once; later ones
    // get them one a frame, with the rest of their script, in the background.
    if (guard_setup_frame && targets_ready && engine->get_commands_internal_count())
      for (int pass = 0; pass < warm_up_frames; ++pass) warm_up(*record);
    if (!guard_setup_frame) guard_ran(engine);
    record->preload_started = clock->now();
    record->preloading = !preload_finished(*record);
    if (record->preloading) return;
    if (!guard_setup_frame) guard.count_as_loading(engine);  // the first frame's end takes it
  }
  preload_done = true;
}
