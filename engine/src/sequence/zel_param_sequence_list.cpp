/*
 * Keeps a set of parameter sequences and named master channels on one time line, and counts across
 * lists which parameters are being driven. A sequence comes in through add_param_sequence,
 * inject_param or the copy constructor: its keys are charged to the engine state's budget, hold
 * counts its parameter, and it goes into both a run-order vector and a lookup map, which must stay
 * in step. The run functions then step the sequences first and the channels second. Row edits
 * share edit_within_budget, which charges the largest possible size before the edit and the real
 * size after it. Removal and destruction undo the count, so a parameter's flag drops only with its
 * last holder.
 */
#include "sequence/zel_param_sequence_list.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <unordered_map>

#include "core/zel_engine_abs.h"
#include "foundation/zel_base64.h"
#include "foundation/zel_string_helper.h"
#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "module/zel_module_param.h"

// ---------------------------------------------------------------------------------------------
// Which lists hold a sequence for a parameter. One count per parameter over every list there
// is (an engine's own list and all its pool lists, of every engine), so that the parameter's
// flag can say "some list drives it" instead of "the last list that touched it".

namespace {

// An entry exists only while its count is at least 1: hold creates it and release erases it at 0.
// Lists of different engines share this one map, so it is touched only with the mutex held.
struct holder_counts {
  std::mutex mutex;
  std::unordered_map<const zel_engine_param*, unsigned> count;
};

// Built on first use in static storage and never destroyed, so that lists destroyed during exit
// still find it; nothing of it stays on the heap once the last count is gone (see release), so a
// host that unloads the plug-in loses no memory with it.
holder_counts& holders()
{
  alignas(holder_counts) static unsigned char storage[sizeof(holder_counts)];
  // A function-local static is initialised once even if several threads get here together, so the
  // counts are constructed a single time in the storage above.
  static holder_counts* counts = new (storage) holder_counts;
  return *counts;
}

}  // namespace

// Called once for each sequence a list takes in, and balanced by one release when that sequence
// goes. The parameter must not be null, since its flag is written here.
void zel_param_sequence_list::hold(zel_engine_param* parameter)
{
  {
    holder_counts& h = holders();
    std::lock_guard<std::mutex> lock(h.mutex);
    // A parameter seen for the first time starts from 0, because operator[] value-initialises the
    // new count.
    ++h.count[parameter];
  }
  parameter->sequenced = true;
}

// With two lists driving a parameter the count is 2: the first release leaves 1 and the flag stays
// set, the second erases the entry and clears it. A parameter without an entry counts as no longer
// held.
void zel_param_sequence_list::release(zel_engine_param* parameter, bool update_flag)
{
  bool still_held = false;
  {
    holder_counts& h = holders();
    std::lock_guard<std::mutex> lock(h.mutex);
    auto it = h.count.find(parameter);
    if (it != h.count.end()) {
      if (--it->second == 0) {
        // The iterator is dead after this, so nothing below may read the count through it.
        h.count.erase(it);
        // The bucket array goes with the last count.
        if (h.count.empty()) std::unordered_map<const zel_engine_param*, unsigned>().swap(h.count);
      } else {
        still_held = true;
      }
    }
  }
  if (update_flag) parameter->sequenced = still_held;
}

// Being present in the map is enough, as no entry stays at 0. The lookup uses count rather than
// operator[], which would insert an entry and make the answer wrong from then on.
bool zel_param_sequence_list::is_sequenced_anywhere(const zel_engine_param* parameter)
{
  holder_counts& h = holders();
  std::lock_guard<std::mutex> lock(h.mutex);
  return h.count.count(parameter) != 0;
}

// ---------------------------------------------------------------------------------------------

zel_param_sequence_list::zel_param_sequence_list(void* engine_) : engine(engine_) {}

// The source's whole charge is taken before the first sequence is copied, so a refusal leaves an
// empty list rather than a part of one. Each copied sequence is another holder of its parameter
// and is counted as such.
zel_param_sequence_list::zel_param_sequence_list(const zel_param_sequence_list& source)
    : zel_engine_sequence_list_abs(), engine(source.engine), run_after_edit(source.run_after_edit)
{
  if (!hold_keys(source.key_bytes(), nullptr, nullptr)) return;
  for (const auto& entry : source.param_sequence_map) {
    zel_param_sequence* copy = new zel_param_sequence(*entry.second);
    param_sequence_map[entry.first] = copy;
    param_sequences.push_back(copy);
    hold(entry.first);
  }
  // A copy's records have only as much room as they fill.
  uint64_t bytes = 0;
  // The charge above was for the source's room. It is now replaced by the sum of what the copies
  // really use.
  for (const zel_param_sequence* sequence : param_sequences) bytes += sequence->key_bytes();
  hold_keys(bytes, nullptr, nullptr);
}

zel_state_budget* zel_param_sequence_list::keys_budget() const
{
  return engine ? static_cast<zel_engine_abs*>(engine)->engine_info.budget() : nullptr;
}

// The byte count is the new total for the whole list, not an increase, so callers add to or
// subtract from keys.held() themselves. The refusal text is built only on failure and names the
// parameter as 'component:name', or just 'name' when it has no component.
bool zel_param_sequence_list::hold_keys(uint64_t bytes, const zel_engine_param* parameter, zel_string* refusal)
{
  if (keys.hold(keys_budget(), bytes)) return true;
  if (refusal) {
    zel_string what("The sequence keys of '");
    if (parameter && parameter->component()) what += parameter->component()->name + ":";
    if (parameter) what += parameter->name;
    what += "'";
    *refusal = zel_string("ERROR!! ") + keys.refusal_text(what.zero_add(), bytes);
  }
  return false;
}

// The list owns both its sequences and its channels. Releasing writes to the parameter's flag, so
// the map's keys must still point to live parameters here.
zel_param_sequence_list::~zel_param_sequence_list()
{
  // Every parameter still driven here is alive: a parameter leaves every list before it is
  // destroyed. Its flag then tells whether another list still drives it.
  for (auto& entry : param_sequence_map) {
    delete entry.second;
    release(entry.first, true);
  }
  param_sequence_map.clear();
  param_sequences.clear();
  for (zel_master_sequence_channel_abs* channel : master_channels) delete channel;
  master_channels.clear();
  master_channel_map.clear();
}

float zel_param_sequence_list::engine_time() const
{
  // The engine hands itself over as its base record.
  return engine ? static_cast<zel_engine_abs*>(engine)->engine_info.vtime : 0.0f;
}

// ---------------------------------------------------------------------------------------------
// Playback

void zel_param_sequence_list::run(float step, float blend)
{
  time += step;
  for (zel_param_sequence* sequence : param_sequences) sequence->execute(step, blend);
  for (zel_master_sequence_channel_abs* channel : master_channels) channel->run(step);
}

// The sequences know only relative steps, so the absolute time is turned into the distance from
// the list's time. With time at 2.0, a t of 1.5 gives a step of -0.5, and a t of 2.0 gives a step
// of 0.
void zel_param_sequence_list::run_absolute(float t, float blend)
{
  const float step = t - time;
  time = time + step;
  for (zel_param_sequence* sequence : param_sequences) sequence->execute(step, blend);
  for (zel_master_sequence_channel_abs* channel : master_channels) channel->run(step);
}

// The length is that of the longest sequence: lengths of 2, 5 and 3 give 5. Since 0 means not
// computed, a list whose result is 0 goes through its sequences again on each call.
float zel_param_sequence_list::calculate_total_time(bool force)
{
  if (!force && total_time != 0.0f) return total_time;
  total_time = 0.0f;
  // The first call has already applied force, so the second one reads the result without asking
  // for another forced calculation.
  for (zel_param_sequence* sequence : param_sequences)
    if (sequence->calculate_total_time(force) > total_time) total_time = sequence->calculate_total_time(false);
  return total_time;
}

void zel_param_sequence_list::rescale_time(float start, float factor)
{
  for (zel_param_sequence* sequence : param_sequences) sequence->rescale_time(start, factor);
}

// ---------------------------------------------------------------------------------------------
// Sequences

bool zel_param_sequence_list::has_param_sequence(const zel_engine_param* parameter) const
{
  // The map's key is a pointer to non-const, so the const is cast away for the lookup only; the
  // parameter is not changed.
  return param_sequence_map.count(const_cast<zel_engine_param*>(parameter)) != 0;
}

zel_param_sequence* zel_param_sequence_list::get_param_sequence(zel_engine_param* parameter) const
{
  auto it = param_sequence_map.find(parameter);
  return it == param_sequence_map.end() ? nullptr : it->second;
}

// The map key is taken from the sequence itself, so its param must be set before this call.
// Callers have already made sure that the parameter has no sequence here; a second one would
// replace the map entry while both stayed in the vector.
void zel_param_sequence_list::enter(zel_param_sequence* sequence)
{
  param_sequences.push_back(sequence);
  param_sequence_map[sequence->param] = sequence;
}

// A null parameter, one already in this list, or a refused charge leaves the list as it was, with
// no message. The type is -1 when the parameter has no module parameter.
void zel_param_sequence_list::add_param_sequence(zel_engine_param* parameter, zel_comp_abs* component)
{
  if (!parameter || has_param_sequence(parameter)) return;
  const int type = parameter->module_param ? parameter->module_param->type : -1;
  zel_param_sequence* sequence = new zel_param_sequence(type, parameter);
  // The sequence is constructed first because its size is asked from it, but it is not yet counted
  // or entered, so deleting it is all a refusal has to undo.
  if (!hold_keys(keys.held() + sequence->key_bytes(), parameter, nullptr)) {
    delete sequence;
    return;
  }
  sequence->engine = engine;
  sequence->comp = component;
  sequence->param = parameter;
  hold(parameter);
  if (engine && run_after_edit) sequence->execute(engine_time(), 1.0f);
  enter(sequence);
}

// An empty result also comes back for a null parameter or one that already has a sequence here,
// and then the text is not read. Unlike add_param_sequence, the new sequence is run whenever there
// is an engine, whatever run_after_edit says.
zel_string zel_param_sequence_list::inject_param(zel_engine_param* parameter, zel_comp_abs* component, zel_string text)
{
  if (!parameter || has_param_sequence(parameter)) return zel_string();
  // Charged before the rows are made, at what reading the text holds at most.
  const uint64_t before = keys.held();
  zel_string refusal;
  if (!hold_keys(before + zel_param_sequence::key_bytes_to_inject(text), parameter, &refusal)) return refusal;
  const int type = parameter->module_param ? parameter->module_param->type : -1;
  zel_param_sequence* sequence = new zel_param_sequence(type, parameter);
  sequence->engine = engine;
  sequence->comp = component;
  sequence->param = parameter;
  sequence->inject(text);
  // The estimate gives way to the real size. With 1000 bytes held and an estimate of 600 the
  // charge was 1600; if the rows take 400, it becomes 1400.
  hold_keys(before + sequence->key_bytes(), parameter, nullptr);
  hold(parameter);
  if (engine) sequence->execute(engine_time(), 1.0f);
  enter(sequence);
  return zel_string();
}

zel_string zel_param_sequence_list::inject_param(zel_engine_param* parameter, zel_comp* component, zel_string text)
{
  // The cast selects the overload for the base class. Without it this function would call itself
  // without end.
  return inject_param(parameter, static_cast<zel_comp_abs*>(component), text);
}

void zel_param_sequence_list::remove_param_sequence(zel_engine_param* parameter)
{
  auto it = param_sequence_map.find(parameter);
  if (it == param_sequence_map.end()) return;
  zel_param_sequence* sequence = it->second;
  // The size has to be read before the sequence is deleted. Taking the smaller value keeps the
  // unsigned subtraction from wrapping: 100 held less a sequence of 120 gives 0.
  hold_keys(keys.held() - std::min(keys.held(), sequence->key_bytes()), nullptr, nullptr);
  delete sequence;
  release(parameter, true);
  param_sequences.erase(std::remove(param_sequences.begin(), param_sequences.end(), sequence),
                        param_sequences.end());
  param_sequence_map.erase(it);
}

zel_string zel_param_sequence_list::dump_param(zel_engine_param* parameter)
{
  zel_param_sequence* sequence = get_param_sequence(parameter);
  return sequence ? sequence->dump() : zel_string();
}

// Defined here because only the three row edits below instantiate it, each passing the sequence
// call as a lambda. With 500 bytes held and 200 of them the sequence's, others is 300; an edit
// that may need 260 is charged as 560 first, and if the sequence ends at 240 the total settles at
// 540. A parameter without a sequence here gets no answer.
template <class Edit>
void zel_param_sequence_list::edit_within_budget(zel_engine_param* parameter, zel_command_queue* queue,
                                                 zel_command_s* command, bool adds_row, Edit edit)
{
  zel_param_sequence* sequence = get_param_sequence(parameter);
  if (!sequence) return;
  const uint64_t others = keys.held() - std::min(keys.held(), sequence->key_bytes());
  zel_string refusal;
  if (!hold_keys(others + sequence->key_bytes_to_edit(command, adds_row), parameter, &refusal)) {
    // The refusal contains spaces, and base64 turns it into a single word of the reply line.
    if (queue) queue->add_raw(zel_string("alert_fail [pseq_r] Error ") + base64_encode(refusal), true);
    return;
  }
  edit(sequence);
  hold_keys(others + sequence->key_bytes(), parameter, nullptr);
  if (engine && run_after_edit && sequence->at_start()) sequence->execute(time, 1.0f);
}

// After a row edit the sequence stands at the start of its rows and is carried to the list's
// time. An edit that changed nothing (an index outside the rows) left it where it was, and
// stepping it by the list's time again would move it past where the list stands.
void zel_param_sequence_list::insert_line(zel_engine_param* parameter, zel_command_queue* queue,
                                          zel_command_s* command, zel_string prefix)
{
  // Only an insert may grow the rows, so only it asks for room for new records: a full sequence
  // with room for 4 rows is charged for 4 more, as its vector may double.
  edit_within_budget(parameter, queue, command, true,
                     [&](zel_param_sequence* sequence) { sequence->insert_line(queue, command, prefix); });
}

void zel_param_sequence_list::remove_line(zel_engine_param* parameter, zel_command_queue* queue,
                                          zel_command_s* command, zel_string prefix)
{
  edit_within_budget(parameter, queue, command, false,
                     [&](zel_param_sequence* sequence) { sequence->remove_line(queue, command, prefix); });
}

void zel_param_sequence_list::update_line(zel_engine_param* parameter, zel_command_queue* queue,
                                          zel_command_s* command, zel_string prefix)
{
  // The sequence sends no reply to an update, so the queue carries a line only when the charge is
  // refused.
  edit_within_budget(parameter, queue, command, false,
                     [&](zel_param_sequence* sequence) { sequence->update_line(queue, command, prefix); });
}

// ---------------------------------------------------------------------------------------------
// Master channels

int zel_param_sequence_list::add_master_channel(zel_string name)
{
  // A name that is taken is refused and the existing channel stays untouched. The channel gets the
  // list's engine before it is entered, and no charge is made to the key budget for it.
  if (master_channel_map.count(name)) return 0;
  zel_master_sequence_channel_abs* channel = zel_master_sequence_channel_create();
  if (!channel) return 0;
  channel->engine = engine;
  master_channel_map[name] = channel;
  master_channels.push_back(channel);
  return 1;
}

int zel_param_sequence_list::remove_master_channel(zel_string name)
{
  auto it = master_channel_map.find(name);
  if (it == master_channel_map.end()) return 0;
  zel_master_sequence_channel_abs* channel = it->second;
  // The pointer leaves the run order as well as the map, otherwise run would step a deleted
  // channel.
  master_channels.erase(std::remove(master_channels.begin(), master_channels.end(), channel),
                        master_channels.end());
  delete channel;
  master_channel_map.erase(it);
  return 1;
}

zel_string zel_param_sequence_list::dump_master_channel(zel_string name)
{
  auto it = master_channel_map.find(name);
  return it == master_channel_map.end() ? zel_string() : it->second->dump();
}

void zel_param_sequence_list::inject_master_channel(zel_string name, zel_string text)
{
  // The result is ignored on purpose: 0 may just mean that the channel exists, and then the text
  // goes into that one. The lookup below fails only if no channel could be created.
  add_master_channel(name);
  auto it = master_channel_map.find(name);
  if (it != master_channel_map.end()) it->second->inject(text);
}

void zel_param_sequence_list::update_master_channel_line(zel_string name, zel_command_queue* queue,
                                                         zel_command_s* command, zel_string prefix)
{
  // An unknown name is dropped without a reply; the insert, remove and time_sequence forms below
  // do the same.
  auto it = master_channel_map.find(name);
  if (it != master_channel_map.end()) it->second->update_line(queue, command, prefix);
}

void zel_param_sequence_list::insert_master_channel_line(zel_string name, zel_command_queue* queue,
                                                         zel_command_s* command, zel_string prefix)
{
  auto it = master_channel_map.find(name);
  if (it != master_channel_map.end()) it->second->insert_line(queue, command, prefix);
}

void zel_param_sequence_list::remove_master_channel_line(zel_string name, zel_command_queue* queue,
                                                         zel_command_s* command, zel_string prefix)
{
  auto it = master_channel_map.find(name);
  if (it != master_channel_map.end()) it->second->remove_line(queue, command, prefix);
}

void zel_param_sequence_list::time_sequence_master_channel_line(zel_string name, zel_command_queue* queue,
                                                                zel_command_s* command, zel_string prefix)
{
  auto it = master_channel_map.find(name);
  if (it != master_channel_map.end()) it->second->time_sequence(queue, command, prefix);
}

void zel_param_sequence_list::remove_master_channel_lines_referring_to_sequence_list(zel_param_sequence_list* list)
{
  for (zel_master_sequence_channel_abs* channel : master_channels)
    channel->remove_all_lines_referring_to_sequence_list(list);
}

// Both containers are emptied along with the deletes, as each holds the same pointers. With time
// at 0, the next run_absolute(t) takes a step of the full t.
void zel_param_sequence_list::clear_master_sequences()
{
  for (zel_master_sequence_channel_abs* channel : master_channels) delete channel;
  master_channels.clear();
  master_channel_map.clear();
  time = 0.0f;
  total_time = 0.0f;
}

// ---------------------------------------------------------------------------------------------
// Texts

zel_string zel_param_sequence_list::get_channel_names()
{
  zel_string text;
  // Shared by both loops, so that the first master channel gets a '&' only when a sequence was
  // written before it.
  bool first = true;
  for (zel_param_sequence* sequence : param_sequences) {
    if (!first) text += "&";
    first = false;
    if (sequence->comp) text += sequence->comp->name;
    text += ":";
    if (sequence->param) text += sequence->param->name;
  }
  for (const auto& entry : master_channel_map) {
    if (!first) text += "&";
    first = false;
    text += entry.first;
    text += ":[master]";
  }
  return text;
}

// Master channels are left out; each entry ends with the sequence's own text of rows.
zel_string zel_param_sequence_list::get_sequence_list_dump()
{
  zel_string text;
  bool first = true;
  for (zel_param_sequence* sequence : param_sequences) {
    if (!first) text += "&";
    first = false;
    if (sequence->comp) text += sequence->comp->name;
    text += "#";
    if (sequence->param) text += sequence->param->name;
    text += "#";
    text += sequence->dump();
  }
  return text;
}

// ---------------------------------------------------------------------------------------------
// Protocol lines

void zel_param_sequence_list::get_init(zel_engine_param* parameter, zel_command_queue* queue, zel_string component,
                                       zel_string prefix)
{
  zel_param_sequence* sequence = get_param_sequence(parameter);
  // Null is never a key of the map, so a null parameter stops here, before its name is read below.
  if (!sequence || !queue) return;
  zel_string line = prefix;
  line += "pseq_p_ok init ";
  line += component;
  line += " ";
  line += parameter->name;
  line += " ";
  // The row count is sent as float text, which is exact up to 16777216 rows.
  line += zel_string_helper::f2s(static_cast<float>(sequence->items.size()));
  queue->add_raw(line, false);
}

// These lines carry neither the prefix nor the row count that get_init sends, and a master channel
// has '[master]' where a sequence has its parameter's name.
void zel_param_sequence_list::get_sequences(zel_command_queue* queue)
{
  if (!queue) return;
  for (zel_param_sequence* sequence : param_sequences) {
    zel_string line("pseq_p_ok init ");
    if (sequence->comp) line += sequence->comp->name;
    line += " ";
    if (sequence->param) line += sequence->param->name;
    queue->add_raw(line, false);
  }
  for (const auto& entry : master_channel_map) queue->add_raw(zel_string("pseq_p_ok init ") + entry.first + " [master]", false);
}

void zel_param_sequence_list::dump_master_channels_to_command_list(zel_command_queue& queue)
{
  // Each line is written as an inject command with the channel's name and text, the two things
  // inject_master_channel takes to fill a channel.
  for (const auto& entry : master_channel_map)
    queue.add_raw(zel_string("mseq_channel inject ") + entry.first + " " + entry.second->dump(), false);
}
