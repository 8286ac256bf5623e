/*
 * Turns rows of value, delay and kind into a value over time, and converts the rows to and from
 * text. Playback is a cursor: the current row, the time spent in it, and a cached copy of its
 * segment's end values, length and kind. execute() moves the cursor by a relative step across the
 * rows it covers, then evaluates the segment. A time of exactly 0 is the signal to load the cache
 * from row 0, which construction, reset() and set_string() rely on.
 */
#include "sequence/zel_sequence.h"

#include <cmath>
#include <cstdlib>

#include "foundation/zel_base64.h"
#include "foundation/zel_string_helper.h"
#include "foundation/zel_text.h"

namespace {

// Float to int truncated toward zero as the processor's conversion does it: a value outside
// the 32-bit range, or one that is not a number, gives the lowest 32-bit value (a code that
// no kind uses) instead of an undefined conversion.
int32_t truncate_to_int32(float v)
{
  // Floats just beyond the lower limit are 256 apart, so -2147483904 is the first one out of range
  // and -2147483648 still passes. The negated test also sends a value that is not a number to
  // INT32_MIN.
  if (!(v > -2147483904.0f && v < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

zel_bezier_segment bez_calc;

void zel_bezier_segment::set_points(float px0, float py0, float px1, float py1, float px2,
                                    float py2, float px3, float py3)
{
  x0 = px0;
  y0 = py0;
  x1 = px1;
  y1 = py1;
  x2 = px2;
  y2 = py2;
  x3 = px3;
  y3 = py3;
  // Expands the control points into at^3 + bt^2 + ct + d. With x values 0, 0.25, 0.75, 1 this
  // gives ax = -0.5, bx = 0.75, cx = 0.75, dx = 0, which sum to 1 at t = 1.
  ax = 3.0f * x1 - x0 + x3 - 3.0f * x2;
  bx = 3.0f * x0 - 6.0f * x1 + 3.0f * x2;
  cx = 3.0f * (x1 - x0);
  dx = x0;
  ay = 3.0f * y1 - y0 + y3 - 3.0f * y2;
  by = 3.0f * y0 - 6.0f * y1 + 3.0f * y2;
  cy = 3.0f * (y1 - y0);
  dy = y0;
}

float zel_bezier_segment::get_value(float x) const
{
  // x itself is the first guess, as a segment's x runs from 0 to 1 like t. Each step adds the
  // remaining error in x divided by the slope of x(t); the t found is then put into the y
  // polynomial.
  float t = x;
  for (int i = 0; i < 6; ++i)
    t = t + (x - dx - ((ax * t + bx) * t + cx) * t) / ((3.0f * ax * t + 2.0f * bx) * t + cx);
  return ((ay * t + by) * t + cy) * t + dy;
}

zel_sequence::zel_sequence()
{
  for (int i = 0; i < 2; ++i) {
    zel_sequence_item row;
    row.value = 1.0f;
    row.delay = 0.5f;
    row.interpolation = 0;
    items.push_back(row);
  }
}

zel_sequence::zel_sequence(const zel_sequence& other)
{
  // Only rows are copied; the playback fields keep their defaults, so the first execute() starts
  // at row 0.
  for (uint64_t i = 0; i < other.items.used; ++i) items.push_back(other.items.elements[i]);
}

zel_sequence& zel_sequence::operator=(const zel_sequence& other)
{
  if (this == &other) return *this;
  items = other.items;
  return *this;
}

zel_sequence::~zel_sequence() = default;

void zel_sequence::reset()
{
  // The cached segment and at_end() stay as they were until the next execute(), which with two or
  // more rows sees time at 0 and loads row 0.
  time = 0.0f;
  cur_row = 0;
  time_in_row = 0.0f;
  next_value = 0.0f;
}

// Makes row the current segment; the last row is the end of the sequence.
void zel_sequence::load_segment(int64_t row)
{
  // row must lie within 0..last, as it is not checked here. On the last row both end values are
  // equal, so hold and linear yield that value for any finite fraction.
  const zel_sequence_item* rows = items.elements;
  const int64_t last = static_cast<int64_t>(items.used) - 1;
  cur_value = rows[row].value;
  segment_length = rows[row].delay;
  segment_kind = rows[row].interpolation;
  if (row < last) {
    next_value = rows[row + 1].value;
    at_end_ = false;
  } else {
    next_value = rows[row].value;
    segment_length = -1.0f;
    at_end_ = true;
  }
}

float zel_sequence::execute(float step)
{
  const uint64_t n = items.used;
  if (n == 0) return 0.0f;
  const zel_sequence_item* rows = items.elements;
  if (n == 1) {
    // A single row has no segment to cross, but time still counts so that set_string() can replay
    // to the same moment.
    time += step;
    return rows[0].value;
  }
  const int64_t last = static_cast<int64_t>(n) - 1;

  // The owner may have removed rows (assignment, direct row access) while playing: stand on
  // the last row that still exists.
  if (cur_row < 0) {
    cur_row = 0;
    load_segment(0);
  } else if (cur_row > last) {
    cur_row = last;
    load_segment(last);
  }

  // Taking row 0 afresh here also picks up edits made to it before the start. At least two rows
  // exist at this point, so rows[1] can be read.
  if (time == 0.0f) {
    cur_value = rows[0].value;
    segment_length = rows[0].delay;
    segment_kind = rows[0].interpolation;
    next_value = rows[1].value;
    at_end_ = false;
  }

  time += step;
  time_in_row += step;

  if (step < 0.0f) {
    // Going back adds the delay of each row entered: 0.125 into row 1, a step of -0.25 gives
    // -0.125, and a row 0 of delay 0.5 turns that into 0.375. Before row 0 the position stops at
    // 0, while time goes on falling.
    while (time_in_row < 0.0f) {
      --cur_row;
      if (cur_row < 0) {
        cur_row = 0;
        time_in_row = 0.0f;
        break;
      }
      time_in_row += rows[cur_row].delay;
    }
    // The cache is reloaded even when no row was crossed, which also clears the end mark after
    // leaving the last row.
    load_segment(cur_row);
  } else {
    // A position exactly at the segment's length stays in it and reads its end. With delays 0.5
    // and 0.25 before a last row, a step of 0.625 from the start lands 0.125 into row 1.
    while (!at_end_ && time_in_row > segment_length) {
      if (cur_row >= last) {
        // Only reachable when the segment was reloaded from row 0 while standing on the
        // last row; there is no row to move on to.
        load_segment(last);
        break;
      }
      time_in_row -= rows[cur_row].delay;
      ++cur_row;
      segment_length = rows[cur_row].delay;
      cur_value = next_value;
      if (cur_row < last) {
        next_value = rows[cur_row + 1].value;
      } else {
        segment_length = -1.0f;
        at_end_ = true;
      }
    }
    segment_kind = rows[cur_row].interpolation;
  }

  const float f = time_in_row / segment_length;
  switch (segment_kind) {
    case ZEL_SEQUENCE_HOLD:
      // The held value switches at 99 % of the segment (a fraction that is not a number too).
      return static_cast<double>(f) < 0.99 ? cur_value : next_value;
    case ZEL_SEQUENCE_LINEAR:
      // A position of 0 in a segment of zero length makes f not a number, so this uses the same
      // arithmetic as f = 1 and gives the end value.
      if (segment_length == 0.0f) return (next_value - cur_value) + cur_value;
      return (next_value - cur_value) * f + cur_value;
    case ZEL_SEQUENCE_COSINE: {
      // The cosine falls from 1 to -1, so the weight m rises from 0 to 1 with flat ends: f = 0.25
      // gives about 0.146, f = 0.5 gives 0.5.
      const float c = std::cos(f * 3.1415927f);
      const float m = 0.5f * (1.0f - c);
      return next_value * m + cur_value * (1.0f - m);
    }
    case ZEL_SEQUENCE_BEZIER: {
      const zel_sequence_item& row = rows[cur_row];
      // The handles' y values are offsets, so they are added to the end values: a start of 1 with
      // handle1.y = 0.5 puts the control point at 1.5.
      bezier.set_points(0.0f, cur_value, row.handle1.x, cur_value + row.handle1.y, row.handle2.x,
                        next_value + row.handle2.y, 1.0f, next_value);
      return bezier.get_value(f);
    }
    default:
      return 0.0f;
  }
}

zel_string zel_sequence::get_string()
{
  zel_avector<zel_string> row_texts;
  for (uint64_t i = 0; i < items.used; ++i) {
    const zel_sequence_item& row = items.elements[i];
    zel_string value_text = zel_string_helper::f2s(row.value);
    // Handles are written for Bezier rows alone and without their z, so other rows do not keep
    // theirs through the text form.
    if (row.interpolation == ZEL_SEQUENCE_BEZIER) {
      value_text += ":";
      value_text += zel_string_helper::f2s(row.handle1.x);
      value_text += ",";
      value_text += zel_string_helper::f2s(row.handle1.y);
      value_text += ":";
      value_text += zel_string_helper::f2s(row.handle2.x);
      value_text += ",";
      value_text += zel_string_helper::f2s(row.handle2.y);
    }
    zel_string row_text = zel_string_helper::f2s(row.delay);
    row_text += ";";
    row_text += zel_string_helper::f2s(static_cast<float>(row.interpolation));
    row_text += ";";
    // Base64 has no "|" or ";" among its characters, so the value text cannot break the splitting
    // of rows and fields.
    row_text += base64_encode(value_text);
    row_texts.push_back(row_text);
  }
  zel_string bar("|");
  return implode(row_texts, bar);
}

void zel_sequence::set_string(zel_string text)
{
  items.clear();

  zel_avector<zel_string> row_texts;
  zel_string bar("|");
  explode(text, bar, row_texts, 0);

  zel_string semicolon(";");
  zel_string colon(":");
  // A row whose kind is above 4 takes the value of the row before it, or 1.0 when it is the first.
  float previous_value = 1.0f;
  for (uint64_t r = 0; r < row_texts.used; ++r) {
    zel_avector<zel_string> fields;
    explode(row_texts.elements[r], semicolon, fields, 0);
    const zel_string empty;
    const zel_string& f_delay = fields.used > 0 ? fields.elements[0] : empty;
    const zel_string& f_kind = fields.used > 1 ? fields.elements[1] : empty;
    const zel_string& f_value = fields.used > 2 ? fields.elements[2] : empty;

    zel_sequence_item row;
    row.delay = static_cast<float>(zel_string_helper::s2d(f_delay));
    row.interpolation =
        truncate_to_int32(static_cast<float>(zel_string_helper::s2d(f_kind)));
    zel_string value_text = base64_decode(f_value);

    // This covers 3 and negative codes too, including INT32_MIN from truncate_to_int32(); their
    // value is read although their segment yields 0.
    if (row.interpolation <= 3) {
      row.value = static_cast<float>(zel_string_helper::s2d(value_text));
    } else if (row.interpolation == ZEL_SEQUENCE_BEZIER) {
      zel_avector<zel_string> parts;
      explode(value_text, colon, parts, 0);
      zel_string none;
      row.value = static_cast<float>(
          zel_string_helper::s2d(parts.used > 0 ? parts.elements[0] : none));
      row.handle1 = zel_vector3_helper::from_string<float>(parts.used > 1 ? parts.elements[1] : none);
      zel_string none2;
      row.handle2 = zel_vector3_helper::from_string<float>(parts.used > 2 ? parts.elements[2] : none2);
    } else {
      row.value = previous_value;
    }
    previous_value = row.value;
    items.push_back(row);
  }

  // Play the new rows from their start to where the sequence stood.
  const float remembered = time;
  // With time at 0, execute() loads row 0 and then crosses the new rows in one step, leaving time
  // at the remembered value again. If the new rows are shorter, playback ends on the last one.
  time = 0.0f;
  cur_row = 0;
  time_in_row = 0.0f;
  execute(remembered);
}
