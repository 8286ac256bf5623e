// The text form of a master channel: one word of a command line holding every row.
#include <cmath>

#include "foundation/zel_base64.h"
#include "foundation/zel_log.h"
#include "foundation/zel_string_helper.h"
#include "foundation/zel_text.h"
#include "pool/zel_master_sequence_channel.h"

zel_string zel_master_sequence_channel::dump()
{
  zel_string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    zel_sequence_master_channel_item* row = lines[i].get();
    if (i != 0) text += "|";
    text += zel_string_helper::f2s(row->slot_length);
    text += ";";
    text += zel_string_helper::f2s(row->active_length);
    text += ";";
    text += base64_encode(row->list_name);
    text += ";";
    text += base64_encode(row->time_sequence.get_string());
  }
  return text;
}

namespace {

void refuse(const char* why)
{
  log(zel_string("master channel text refused: ") + why, 1);
}

}  // namespace

void zel_master_sequence_channel::inject(zel_string text)
{
  // Every "|" may start a row; count them before any row text is made.
  size_t bars = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text.chars.elements[i] == '|') ++bars;
  if (bars > max_rows) {
    refuse("too many rows");
    return;
  }

  zel_avector<zel_string> row_texts;
  explode(text, zel_string("|"), row_texts, 0);
  if (row_texts.used > max_rows) {
    refuse("too many rows");
    return;
  }

  // Built aside, so a refused text leaves the rows as they were.
  std::vector<std::unique_ptr<zel_sequence_master_channel_item>> rows;
  rows.reserve(static_cast<size_t>(row_texts.used));
  const zel_string semicolon(";");
  for (uint64_t r = 0; r < row_texts.used; ++r) {
    zel_avector<zel_string> fields;
    // Fields after the fourth are not read.
    explode(row_texts.elements[r], semicolon, fields, 4);
    const zel_string empty;
    auto field = [&](uint64_t k) -> const zel_string& { return k < fields.used ? fields.elements[k] : empty; };

    std::unique_ptr<zel_sequence_master_channel_item> row(new zel_sequence_master_channel_item);
    row->slot_length = static_cast<float>(zel_string_helper::s2d(field(0)));
    row->active_length = static_cast<float>(zel_string_helper::s2d(field(1)));
    if (!std::isfinite(row->slot_length) || !std::isfinite(row->active_length)) {
      refuse("a length is not a finite number");
      return;
    }
    row->list_name = base64_decode(field(2));
    row->pool_list = find_list(row->list_name);
    if (fields.used >= 4) {
      const zel_string map = base64_decode(field(3));
      if (!zel_time_sequence_text_is_finite(map)) {
        refuse("a time map number is not finite");
        return;
      }
      row->time_sequence.set_string(map);
    }
    rows.push_back(std::move(row));
  }

  lines = std::move(rows);
  // The cursor may name a row that is gone; bring it back onto the new rows.
  reset_and_replay();
}
