// The row commands of a master channel ("mseq_channel row insert|update|remove|time_sequence").
#include <cmath>

#include "foundation/zel_string_helper.h"
#include "pool/zel_master_sequence_channel.h"
#include "sequence/zel_param_sequence_list.h"

namespace {

int index_word(const zel_command_s* command, size_t index) { return zel_string_helper::s2i(command->word(index)); }

float length_word(const zel_command_s* command, size_t index)
{
  return static_cast<float>(zel_string_helper::s2d(command->word(index)));
}

void reply(zel_command_queue* queue, const zel_string& line)
{
  if (queue) queue->add_raw(line, false);
}

}  // namespace

void zel_master_sequence_channel::insert_line(zel_command_queue* queue, zel_command_s* command, zel_string prefix)
{
  if (!command || command->word_count() < 8) return;
  const int index = index_word(command, 4);
  const float split = length_word(command, 5);
  if (!std::isfinite(split)) return;
  const int last = static_cast<int>(lines.size()) - 1;
  if (index > last || lines.size() >= max_rows) return;
  // A row must take its lengths from a list's total time, so the list has to exist.
  zel_param_sequence_list* list = find_list(command->word(7));
  if (!list) return;

  std::unique_ptr<zel_sequence_master_channel_item> row(new zel_sequence_master_channel_item);
  row->pool_list = list;
  row->list_name = command->word(7);
  float total = list->calculate_total_time(true);
  zel_sequence_master_channel_item* added = row.get();

  if (index == last) {
    // Append: the last row ends at the split, the new row plays the whole list.
    if (total == 0.0f || !std::isfinite(total)) total = 0.1f;
    lines[static_cast<size_t>(last)]->slot_length = split;
    row->slot_length = total;
    row->active_length = total;
    lines.push_back(std::move(row));
  } else {
    // Split: the new row takes the rest of the split row's slot, so later rows keep their
    // start times.
    const size_t at = index > 0 ? static_cast<size_t>(index) : 0;
    zel_sequence_master_channel_item* split_row = lines[at].get();
    row->slot_length = split_row->slot_length - split;
    if (!std::isfinite(total)) total = row->slot_length;
    row->active_length = row->slot_length < total ? row->slot_length : total;
    split_row->slot_length = split;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at + 1), std::move(row));
  }

  reset_and_replay();

  zel_string line = prefix;
  line += "mseq_channel_ok row insert ";
  line += command->word(3);
  line += " ";
  line += command->word(4);
  line += " ";
  line += command->word(5);
  line += " ";
  line += zel_string_helper::f2s(added->active_length);
  line += " ";
  line += command->word(7);
  reply(queue, line);
}

void zel_master_sequence_channel::update_line(zel_command_queue*, zel_command_s* command, zel_string)
{
  if (!command || command->word_count() < 7) return;
  const int index = index_word(command, 4);
  if (index < 0 || static_cast<size_t>(index) >= lines.size()) return;
  zel_sequence_master_channel_item* row = lines[static_cast<size_t>(index)].get();
  // -1 keeps a length; so does anything that is not a finite number.
  const float slot = length_word(command, 5);
  const float active = length_word(command, 6);
  if (slot != -1.0f && std::isfinite(slot)) row->slot_length = slot;
  if (active != -1.0f && std::isfinite(active)) row->active_length = active;
  reset_and_replay();
}

void zel_master_sequence_channel::remove_line(zel_command_queue* queue, zel_command_s* command, zel_string prefix)
{
  if (!command || command->word_count() < 5) return;
  const int index = index_word(command, 4);
  if (index < 0 || static_cast<size_t>(index) >= lines.size()) return;
  i_remove_line(index);
  zel_string line = prefix;
  line += "mseq_channel_ok row remove ";
  line += command->word(3);
  line += " ";
  line += command->word(4);
  reply(queue, line);
}

void zel_master_sequence_channel::time_sequence(zel_command_queue* queue, zel_command_s* command, zel_string prefix)
{
  if (!command || command->word_count() < 6) return;
  const int index = index_word(command, 4);
  if (index < 0 || static_cast<size_t>(index) >= lines.size()) return;
  zel_sequence_master_channel_item* row = lines[static_cast<size_t>(index)].get();

  if (command->word_is(5, "set")) {
    // The cursor is not reset: the new map shows the next time the row plays.
    if (command->word_count() < 7) return;
    const zel_string& text = command->word(6);
    if (!zel_time_sequence_text_is_finite(text)) return;
    row->time_sequence.set_string(text);
    return;
  }
  if (command->word_is(5, "get")) {
    zel_string line = prefix;
    line += "mseq_channel_ok row time_sequence ";
    line += command->word(3);
    line += " ";
    line += command->word(4);
    line += " ";
    line += command->word(5);
    line += " ";
    line += row->time_sequence.get_string();
    reply(queue, line);
  }
}
