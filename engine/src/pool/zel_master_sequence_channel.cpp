#include "pool/zel_master_sequence_channel.h"

#include <cmath>
#include <mutex>

#include "core/zel_engine_abs.h"
#include "pool/zel_sequence_pool.h"
#include "sequence/zel_param_sequence_list.h"

// ---------------------------------------------------------------------------------------------
// Row

const char* zel_sequence_master_channel_item::default_time_sequence_text()
{
  // Two linear keyframes: 0.0 with a delay of 1.0, then 1.0 (base64 of "0.0" and "1.0").
  return "1.000000;1.000000;MC4w|0.000000;1.000000;MS4w";
}

zel_sequence_master_channel_item::zel_sequence_master_channel_item()
{
  time_sequence.set_string(zel_string(default_time_sequence_text()));
}

void zel_sequence_master_channel_item::run(float time)
{
  if (!pool_list) return;
  // An active part this short would make the fraction jump over the whole list.
  if (active_length > 0.0f && active_length < 0.001f) return;
  const float fraction = time / active_length;
  float mapped = 0.0f;
  if (fraction < 1.0f) mapped = time_sequence.execute(fraction - time_sequence.time);
  const float total = pool_list->calculate_total_time(false);
  const float target = mapped * total;
  // A map or list whose numbers work out to no time at all moves nothing.
  if (!std::isfinite(target)) return;
  pool_list->run_absolute(target, 1.0f);
}

// ---------------------------------------------------------------------------------------------
// Channel

zel_master_sequence_channel::zel_master_sequence_channel()
{
  std::unique_ptr<zel_sequence_master_channel_item> first(new zel_sequence_master_channel_item);
  first->slot_length = 1.0f;
  first->active_length = 0.0f;
  lines.push_back(std::move(first));
}

zel_master_sequence_channel::~zel_master_sequence_channel() = default;

void zel_master_sequence_channel::run(float step)
{
  if (lines.empty()) return;
  if (line_index < 0 || static_cast<size_t>(line_index) >= lines.size()) line_index = 0;

  line_time += step;
  channel_time += step;

  // Walk back; a time that is not a number never becomes 0 or more and so ends on row 0.
  if (!(line_time >= 0.0f)) {
    bool found = false;
    for (int32_t r = line_index - 1; r >= 0; --r) {
      line_time += lines[static_cast<size_t>(r)]->slot_length;
      if (line_time >= 0.0f) {
        line_index = r;
        found = true;
        break;
      }
    }
    if (!found) {
      line_index = 0;
      line_time = 0.0f;
    }
  }

  // At most one row forward per call: a long step catches up over the following calls.
  const size_t current = static_cast<size_t>(line_index);
  if (current + 1 < lines.size() && line_time >= lines[current]->slot_length) {
    line_time -= lines[current]->slot_length;
    ++line_index;
  }

  zel_sequence_master_channel_item* row = lines[static_cast<size_t>(line_index)].get();
  if (line_time > row->active_length) return;
  row->run(line_time);
}

void zel_master_sequence_channel::reset_and_replay()
{
  const float remembered = channel_time;
  line_index = 0;
  line_time = 0.0f;
  channel_time = 0.0f;
  run(remembered);
}

void zel_master_sequence_channel::i_remove_line(int index)
{
  if (index < 0 || static_cast<size_t>(index) >= lines.size()) return;
  if (index != 0) {
    const size_t i = static_cast<size_t>(index);
    // The slot goes to the row before, so the rows after keep their start times.
    if (i + 1 < lines.size()) lines[i - 1]->slot_length += lines[i]->slot_length;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
  }
  reset_and_replay();
}

void zel_master_sequence_channel::remove_all_lines_referring_to_sequence_list(zel_param_sequence_list* list)
{
  if (!list) return;
  // One pass gives the layout that removing the rows one by one from the front gives: a
  // removed row hands its slot to the kept row before it, unless it is the last row.
  const size_t count = lines.size();
  std::vector<std::unique_ptr<zel_sequence_master_channel_item>> kept;
  kept.reserve(count);
  bool changed = false;
  for (size_t i = 0; i < count; ++i) {
    std::unique_ptr<zel_sequence_master_channel_item>& row = lines[i];
    if (row->pool_list != list) {
      kept.push_back(std::move(row));
      continue;
    }
    changed = true;
    if (i == 0) {
      // The first row cannot go; it stays in its place and plays nothing.
      row->pool_list = nullptr;
      row->list_name = zel_string();
      kept.push_back(std::move(row));
      continue;
    }
    if (i + 1 < count) kept.back()->slot_length += row->slot_length;
  }
  lines = std::move(kept);
  if (changed) reset_and_replay();
}

zel_sequence_pool* zel_master_sequence_channel::pool() const
{
  if (!engine) return nullptr;
  // The engine hands itself over as its base record.
  zel_engine_abs* owner = static_cast<zel_engine_abs*>(engine);
  return dynamic_cast<zel_sequence_pool*>(owner->sequence_pool.get());
}

zel_param_sequence_list* zel_master_sequence_channel::find_list(const zel_string& name) const
{
  zel_sequence_pool* p = pool();
  return p ? p->get_sequence_list_by_name(name) : nullptr;
}

// ---------------------------------------------------------------------------------------------

bool zel_time_sequence_text_is_finite(const zel_string& text)
{
  zel_sequence probe;
  probe.set_string(text);
  for (uint64_t i = 0; i < probe.items.used; ++i) {
    const zel_sequence_item& item = probe.items.elements[i];
    const float numbers[] = {item.value,     item.delay,     item.handle1.x, item.handle1.y,
                             item.handle1.z, item.handle2.x, item.handle2.y, item.handle2.z};
    for (float n : numbers)
      if (!std::isfinite(n)) return false;
  }
  return true;
}

zel_master_sequence_channel_abs* zel_master_sequence_channel_make() { return new zel_master_sequence_channel; }

void zel_master_sequence_channel_install()
{
  static std::once_flag installed;
  std::call_once(installed, []() { zel_master_sequence_channel_set_factory(zel_master_sequence_channel_make); });
}
