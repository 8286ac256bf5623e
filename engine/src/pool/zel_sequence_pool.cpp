/*
 * Keeps an engine's named sequence lists in a map and moves the selected one for previewing. Lists
 * enter through add or clone and leave through del or clear, which first have the engine's own
 * sequence list drop the master channel rows that refer to them. A selection is a bare pointer
 * into that map, so whatever destroys a list also resets it. The transport is a time, a play state
 * and a loop point; run and set_time hand the resulting absolute time to the selected list, and do
 * so in edit mode only.
 */
#include "pool/zel_sequence_pool.h"

#include <cmath>

#include "core/zel_engine_abs.h"
#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "pool/zel_master_sequence_channel.h"
#include "sequence/zel_param_sequence.h"
#include "sequence/zel_param_sequence_list.h"

zel_sequence_pool::zel_sequence_pool()
{
  // Master channels play pool lists; the engine's list makes them once a pool exists.
  zel_master_sequence_channel_install();
}

zel_sequence_pool::~zel_sequence_pool()
{
  // The engine has cleared the pool (and its channels) before it is destroyed; what a pool
  // made on its own still holds goes without asking an engine.
  selected_list = nullptr;
  for (auto& entry : lists_by_name) delete entry.second;
  lists_by_name.clear();
}

bool zel_sequence_pool::is_safe_name(const zel_string& name)
{
  const size_t n = name.size();
  if (n == 0) return false;
  const char* s = name.chars.elements;
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned, so bytes of 0x80 and above, as in UTF-8 names, do not count as
    // negative and fall under the blank test.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c <= ' ' || c == 0x7f || c == '/' || c == '\\') return false;
    // Only two dots in a row are refused: "walk.v2" passes, "walk..v2" does not.
    if (c == '.' && i + 1 < n && s[i + 1] == '.') return false;
  }
  return true;
}

void zel_sequence_pool::drop_rows_playing(zel_param_sequence_list* list)
{
  if (!owner_engine || !list) return;
  zel_engine_abs* engine = static_cast<zel_engine_abs*>(owner_engine);
  // The engine holds its list through a base type, so the cast can give null, and then no rows are
  // dropped.
  zel_param_sequence_list* own = dynamic_cast<zel_param_sequence_list*>(engine->sequence_list.get());
  if (own) own->remove_master_channel_lines_referring_to_sequence_list(list);
}

// ---------------------------------------------------------------------------------------------
// Lists

int zel_sequence_pool::add(zel_string name)
{
  // The name must be absent here, because the assignment below would overwrite the pointer of a
  // present list and leak it.
  if (!is_safe_name(name) || lists_by_name.count(name)) return 0;
  zel_param_sequence_list* list = new zel_param_sequence_list(owner_engine);
  list->run_after_edit = false;
  lists_by_name[name] = list;
  return 1;
}

int zel_sequence_pool::del(zel_string name)
{
  auto it = lists_by_name.find(name);
  if (it == lists_by_name.end()) return 0;
  zel_param_sequence_list* list = it->second;
  selected_list = nullptr;
  // Must come before the delete, since rows are matched by the list's address. The pointer was
  // copied out of the map entry because erase invalidates the iterator.
  drop_rows_playing(list);
  lists_by_name.erase(it);
  delete list;
  return 1;
}

int zel_sequence_pool::clone(zel_string source, zel_string name)
{
  auto it = lists_by_name.find(source);
  if (it == lists_by_name.end() || !is_safe_name(name) || lists_by_name.count(name)) return 0;
  zel_param_sequence_list* copy = new zel_param_sequence_list(*it->second);
  // A copy that the state has no room for is no copy.
  if (copy->param_sequences.size() != it->second->param_sequences.size()) {
    // The copy is not in the map yet, so deleting it leaves the pool as it was.
    delete copy;
    return 0;
  }
  lists_by_name[name] = copy;
  return 1;
}

int zel_sequence_pool::select(zel_string name)
{
  auto it = lists_by_name.find(name);
  if (it == lists_by_name.end()) return 0;
  selected_list = it->second;
  selected_name = name;
  return 1;
}

zel_param_sequence_list* zel_sequence_pool::get_sequence_list_by_name(zel_string name)
{
  auto it = lists_by_name.find(name);
  return it == lists_by_name.end() ? nullptr : it->second;
}

bool zel_sequence_pool::toggle_edit()
{
  edit_mode = !edit_mode;
  // Assigns the flag instead of flipping it, so a list that differed, such as one added during
  // edit mode, falls into line with the others.
  for (auto& entry : lists_by_name) entry.second->run_after_edit = edit_mode;
  return edit_mode;
}

zel_string zel_sequence_pool::dump_names()
{
  zel_string text;
  bool first = true;
  for (const auto& entry : lists_by_name) {
    if (!first) text += ";";
    first = false;
    text += entry.first;
  }
  return text;
}

// ---------------------------------------------------------------------------------------------
// Transport

void zel_sequence_pool::run(float step, bool)
{
  if (!edit_mode || !selected_list) return;
  if (play_state == 1) {
    pool_time = pool_time + step;
    // The remainder keeps the overshoot: with a loop point of 4.0, a time of 3.9 and a step of 0.2
    // give 4.1, which wraps to 0.1.
    if (loop_point_time > 0.0f) pool_time = std::fmod(pool_time, loop_point_time);
  }
  selected_list->run_absolute(pool_time, 1.0f);
}

void zel_sequence_pool::set_time(float time)
{
  // A NaN stored here would survive each later addition and fmod in run, so playback could not
  // recover by itself.
  if (!std::isfinite(time)) return;
  pool_time = time;
  if (edit_mode && selected_list) selected_list->run_absolute(time, 1.0f);
}

void zel_sequence_pool::rewind()
{
  play_state = 0;
  pool_time = 0.0f;
}

void zel_sequence_pool::set_loop_point(float time)
{
  if (!std::isfinite(time)) return;
  loop_point_time = time;
}

// ---------------------------------------------------------------------------------------------
// Engine services

void zel_sequence_pool::remove_param_sequence(zel_engine_param* parameter)
{
  for (auto& entry : lists_by_name) entry.second->remove_param_sequence(parameter);
}

void zel_sequence_pool::clear()
{
  selected_list = nullptr;
  for (auto& entry : lists_by_name) {
    // Done list by list while the pointer is still valid; the entry is then nulled so the map
    // holds no dangling pointer during the remaining passes.
    drop_rows_playing(entry.second);
    delete entry.second;
    entry.second = nullptr;
  }
  lists_by_name.clear();
}

void zel_sequence_pool::dump_to_command_list(zel_command_queue& queue)
{
  const bool was_editing = edit_mode;
  // The closing toggle has to be reached, so a return added in between would leave edit mode off.
  // The pair also leaves the run-on-edit flag of every list set.
  if (was_editing) toggle_edit();
  for (const auto& entry : lists_by_name) {
    // Written before the list's sequences, so that the list exists by the time the inject lines
    // naming it are replayed.
    queue.add_raw(zel_string("seq_pool add ") + entry.first, false);
    // Built from the sequences themselves rather than by cutting the list's text at "&" and
    // "#", so a name that holds one of those still gives its whole line.
    for (zel_param_sequence* sequence : entry.second->param_sequences) {
      // Both names are read below, and a sequence lacking its component or parameter could not be
      // addressed by a line.
      if (!sequence || !sequence->comp || !sequence->param) continue;
      zel_string line("seq_pool pseq_inject ");
      line += entry.first;
      line += " ";
      line += sequence->comp->name;
      line += " ";
      line += sequence->param->name;
      line += " ";
      line += sequence->dump();
      queue.add_raw(line, false);
    }
  }
  if (was_editing) toggle_edit();
}
