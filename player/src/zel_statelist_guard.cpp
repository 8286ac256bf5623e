// The state list's side of the guard, and the leaving of a state: the frame's end, which stops and
// drops the state or fader the guard names, as a state that failed to load is dropped (its name
// stays in the file list, so in the host's preset list), and then goes on as a switch would.
#include "zel_statelist.h"
#include "zel_statelist_report.h"

void zel_statelist::end_guarded_frame()
{
  const zel_state_guard::verdict why = guard.end_frame();
  if (!why) return;
  for (size_t i = 0; i < states.size(); ++i) {
    if (states[i]->engine != why.engine) continue;
    drop_state(i, why);
    guard.after_drop();
    return;
  }
  for (size_t i = 0; i < fader_engines.size(); ++i) {
    if (fader_engines[i] != why.engine) continue;
    drop_fader(i, why);
    guard.after_drop();
    return;
  }
}

bool zel_statelist::remove_state(size_t index)
{
  const bool was_selected = index == selected_state;
  const bool was_switching = switch_pending();
  // Its nested engines go with it; a shown engine leaves the current pointers empty.
  destroy_engine(*states[index]);
  erase_record(index);
  if (states.empty()) {
    // Every later frame returns at once.
    selected_state = 0;
    transition_time = 2.0f;
    starting = false;
    return false;
  }
  // A state not shown, or the outgoing state of a switch, which goes on to the incoming one
  // (from black when the outgoing went).
  if (!was_selected) return false;
  if (was_switching && current_engine) {
    // The incoming state went: the switch ends, and the state shown stays.
    for (size_t i = 0; i < states.size(); ++i)
      if (states[i]->engine == current_engine) selected_state = i;
    transition_time = 2.0f;
    return false;
  }
  // The state shown went (or the incoming one while none was shown): the state after it is next.
  selected_state = index % states.size();
  return true;
}

void zel_statelist::drop_state(size_t index, const zel_state_guard::verdict& why)
{
  zel_report_state_stopped(states[index]->state_name, zel_state_guard::describe(why));
  // With no outgoing picture the next state fades in from black (or cuts, without a fader).
  if (!remove_state(index)) return;
  if (starting)
    pick_starting_state(0.0);
  else
    begin_switch();
}

void zel_statelist::drop_fader(size_t index, const zel_state_guard::verdict& why)
{
  // Fader engines were made one per name of the fader file list, in its order.
  zel_string name;
  size_t i = 0;
  for (const zel_string& file : fader_file_list)
    if (i++ == index) name = file;
  zel_report_state_stopped(name, zel_state_guard::describe(why));
  guard.forget(fader_engines[index]);
  delete fader_engines[index];
  // The slot stays, empty, so that engines and names keep their places; an empty slot is never
  // usable, so no switch picks it again.
  fader_engines[index] = nullptr;
  // The switch it was fading cuts in the next frame.
  if (switch_pending()) transition_time = 0.0f;
}
