// Text form of a parameter sequence: rows joined by "|", each "delay;interpolation;value field".
#include <list>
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

uint64_t rows_in(const zel_string& text)
{
  uint64_t rows = 1;
  for (size_t i = 0; i < text.size(); ++i) rows += text.chars.elements[i] == '|';
  return rows;
}

}  // namespace

uint64_t zel_param_sequence::key_bytes_to_inject(const zel_string& text)
{
  // While the text is read every row is held twice, as its text in a list and as its record
  // with its value, and both copies of the characters are no longer than the text.
  const uint64_t row_text = sizeof(zel_string) + 2 * sizeof(void*);  // a list node
  return rows_in(text) * (sizeof(zel_param_sequence_item) + row_text) + 2 * static_cast<uint64_t>(text.size());
}

void zel_param_sequence::inject(zel_string text)
{
  total_time = 0.0f;
  items.clear();
  value_bytes = 0;
  std::vector<zel_param_sequence_item>().swap(items);
  items.reserve(rows_in(text));
  std::list<zel_string> row_texts;
  explode(text, zel_string("|"), row_texts, 0);
  const zel_string semicolon(";");
  std::vector<zel_string> fields;
  for (const zel_string& row_text : row_texts) {
    explode(row_text, semicolon, fields, 0);
    zel_param_sequence_item row;
    row.delay = static_cast<float>(zel_pseq_strtod(fields.size() > 0 ? fields[0] : zel_string()));
    row.interpolation = zel_string_helper::s2i(fields.size() > 1 ? fields[1] : zel_string());
    if (row.interpolation <= ZEL_PSEQ_BEZIER)
      zel_pseq_read_value_part(row, base64_decode(fields.size() > 2 ? fields[2] : zel_string()));
    else
      row.value = zel_string();
    items.push_back(row);
  }
  count_values();
}
