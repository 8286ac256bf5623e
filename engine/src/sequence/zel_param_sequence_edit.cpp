// Row edits of a parameter sequence ("pseq_r" "update" / "insert" / "remove").
#include <cstdio>

#include "foundation/zel_base64.h"
#include "foundation/zel_string_helper.h"
#include "graph/zel_engine_param.h"
#include "sequence/zel_param_sequence.h"
#include "sequence/zel_param_sequence_internal.h"

namespace {

float seconds_word(const zel_command_s* command, size_t index)
{
  return static_cast<float>(zel_pseq_strtod(command->word(index)));
}

int int_word(const zel_command_s* command, size_t index) { return zel_string_helper::s2i(command->word(index)); }

void reply(zel_command_queue* queue, const zel_string& line)
{
  if (queue) queue->add_raw(line, false);
}

}  // namespace

uint64_t zel_param_sequence::key_bytes_to_edit(const zel_command_s* command, bool adds_row) const
{
  // A new row, with the records' room doubled when it is full; a decoded value is no longer
  // than its word.
  const uint64_t room = items.capacity();
  const uint64_t more_rows = !adds_row ? 0 : items.size() < room ? 1 : (room ? room : 1);
  const uint64_t value = command ? value_block_bytes(command->word(4).size()) : 0;
  return key_bytes() + more_rows * sizeof(zel_param_sequence_item) + value;
}

void zel_param_sequence::update_line(zel_command_queue*, zel_command_s* command, zel_string)
{
  if (!command) return;
  const int index = int_word(command, 7);
  // A row that does not exist is not created.
  if (index < 0 || static_cast<size_t>(index) >= items.size()) return;
  total_time = 0.0f;
  zel_param_sequence_item row;
  row.delay = seconds_word(command, 5);
  row.interpolation = int_word(command, 6);
  zel_pseq_read_value_part(row, base64_decode(command->word(4)));
  value_bytes -= value_block_bytes(items[static_cast<size_t>(index)].value.chars.allocated);
  items[static_cast<size_t>(index)] = row;
  value_bytes += value_block_bytes(items[static_cast<size_t>(index)].value.chars.allocated);
  reset_playback();
}

void zel_param_sequence::insert_line(zel_command_queue* queue, zel_command_s* command, zel_string prefix)
{
  if (!command) return;
  const int index = int_word(command, 7);
  const float t = seconds_word(command, 5);
  const int n = static_cast<int>(items.size());
  // Nothing to split, or a row after the last: nothing changes and nothing is answered.
  if (n == 0 || index > n - 1) return;
  total_time = 0.0f;
  if (index == n - 1) {
    const zel_string kind_word = command->word(6);
    std::printf("last position, interpolation type: %s\n", kind_word.zero_add());
    items[static_cast<size_t>(n - 1)].delay = t;
    zel_param_sequence_item row;
    row.value = base64_decode(command->word(4));
    row.delay = 1.0f;
    row.interpolation = int_word(command, 6);
    items.push_back(row);
    value_bytes += value_block_bytes(items.back().value.chars.allocated);
  } else {
    const size_t r = index > 0 ? static_cast<size_t>(index) : 0;
    zel_param_sequence_item row;
    row.delay = items[r].delay - t;
    items[r].delay = t;
    row.interpolation = int_word(command, 6);
    zel_pseq_read_value_part(row, base64_decode(command->word(4)));
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(r) + 1, row);
    value_bytes += value_block_bytes(items[r + 1].value.chars.allocated);
  }
  reset_playback();

  zel_string line = prefix;
  line += "pseq_r_ok insert ";
  line += command->word(2);
  line += " ";
  line += param ? param->name : command->word(3);
  for (size_t w = 4; w <= 7; ++w) {
    line += " ";
    line += command->word(w);
  }
  reply(queue, line);
}

void zel_param_sequence::remove_line(zel_command_queue* queue, zel_command_s* command, zel_string prefix)
{
  if (!command) return;
  const int index = int_word(command, 4);
  const int n = static_cast<int>(items.size());
  if (index >= 0 && index < n) {
    reset_playback();
    segment_length = 0.0f;
    segment_kind = ZEL_PSEQ_LINEAR;
    total_time = 0.0f;
    // The first row is never removed.
    if (index >= 1) {
      // An inner row gives its time to the row before, so that the later rows keep theirs.
      if (index < n - 1) items[static_cast<size_t>(index) - 1].delay += items[static_cast<size_t>(index)].delay;
      value_bytes -= value_block_bytes(items[static_cast<size_t>(index)].value.chars.allocated);
      items.erase(items.begin() + index);
    }
  }
  zel_string line = prefix;
  line += "pseq_r_ok remove ";
  line += command->word(2);
  line += " ";
  line += command->word(3);
  line += " ";
  line += command->word(4);
  reply(queue, line);
}
