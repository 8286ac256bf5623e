// Text form of a parameter sequence: rows joined by "|", each "delay;interpolation;value field".
#include <vector>

#include "foundation/zel_base64.h"
#include "foundation/zel_string_helper.h"
#include "foundation/zel_text.h"
#include "sequence/zel_param_sequence.h"
#include "sequence/zel_param_sequence_internal.h"

void zel_pseq_read_value_part(zel_param_sequence_item& row, const zel_string& decoded)
{
  row.handle1 = zel_vector3<float>(0.0f, 0.0f, 0.0f);
  row.handle2 = zel_vector3<float>(0.0f, 0.0f, 0.0f);
  if (row.interpolation < ZEL_PSEQ_BEZIER) {
    row.value = decoded;
  } else if (row.interpolation == ZEL_PSEQ_BEZIER) {
    std::vector<zel_string> parts;
    explode(decoded, zel_string(":"), parts, 0);
    row.value = parts.size() > 0 ? parts[0] : zel_string();
    if (parts.size() > 1) row.handle1 = zel_vector3_helper::from_string<float>(parts[1]);
    if (parts.size() > 2) row.handle2 = zel_vector3_helper::from_string<float>(parts[2]);
  } else {
    row.value = zel_string();
  }
}

zel_string zel_param_sequence::dump() const
{
  zel_string text;
  for (size_t i = 0; i < items.size(); ++i) {
    const zel_param_sequence_item& row = items[i];
    zel_string part = row.value;
    if (row.interpolation == ZEL_PSEQ_BEZIER) {
      part += ":";
      part += zel_string_helper::f2s(row.handle1.x);
      part += ",";
      part += zel_string_helper::f2s(row.handle1.y);
      part += ":";
      part += zel_string_helper::f2s(row.handle2.x);
      part += ",";
      part += zel_string_helper::f2s(row.handle2.y);
    }
    if (i) text += "|";
    text += zel_string_helper::f2s(row.delay);
    text += ";";
    text += zel_string_helper::i2s(row.interpolation);
    text += ";";
    text += base64_encode(part);
  }
  return text;
}

namespace {

// Calls row(begin, length) for every row of text, split at "|" as explode splits a text into a
// list (nothing for the empty text, "|" alone one row, no empty row after a final "|"), one
// row at a time: a text of a million rows is never held a second time as a million strings.
template <class Row>
uint64_t for_each_row(const zel_string& text, Row row)
{
  const size_t n = text.size();
  const char* t = text.chars.elements;
  if (n == 0) return 0;
  if (n == 1 && t[0] == '|') {
    row(t, 1);
    return 1;
  }
  uint64_t rows = 0;
  size_t from = 0;
  for (size_t i = 0; i < n; ++i) {
    if (t[i] != '|') continue;
    row(t + from, i - from);
    ++rows;
    from = i + 1;
  }
  if (from < n) {
    row(t + from, n - from);
    ++rows;
  }
  return rows;
}

}  // namespace

uint64_t zel_param_sequence::key_bytes_to_inject(const zel_string& text)
{
  // Every row's record with its value's block, the values no longer than the text, and the
  // text's copies while it is read.
  const uint64_t rows = for_each_row(text, [](const char*, size_t) {});
  return rows * (sizeof(zel_param_sequence_item) + value_block_bytes(1)) + 3 * static_cast<uint64_t>(text.size());
}

void zel_param_sequence::inject(zel_string text)
{
  total_time = 0.0f;
  std::vector<zel_param_sequence_item>().swap(items);
  value_bytes = 0;
  items.reserve(for_each_row(text, [](const char*, size_t) {}));
  const zel_string semicolon(";");
  zel_string row_text;
  std::vector<zel_string> fields;
  for_each_row(text, [&](const char* begin, size_t length) {
    row_text.chars.used = 0;
    for (size_t i = 0; i < length; ++i) row_text.chars[i] = begin[i];
    explode(row_text, semicolon, fields, 0);
    zel_param_sequence_item row;
    row.delay = static_cast<float>(zel_pseq_strtod(fields.size() > 0 ? fields[0] : zel_string()));
    row.interpolation = zel_string_helper::s2i(fields.size() > 1 ? fields[1] : zel_string());
    if (row.interpolation <= ZEL_PSEQ_BEZIER)
      zel_pseq_read_value_part(row, base64_decode(fields.size() > 2 ? fields[2] : zel_string()));
    else
      row.value = zel_string();
    items.push_back(row);
  });
  count_values();
}
