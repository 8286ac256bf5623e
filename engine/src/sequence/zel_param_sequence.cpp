/*
 * Plays rows of timed value texts into one engine parameter. The playback position is a row index
 * plus the time spent in that row, and the current segment's two texts, length and kind are cached
 * beside it. execute moves that position forwards or backwards, reloads the cache for each row it
 * crosses, and passes the fraction within the segment to the float or quaternion writer, which
 * parses the texts and interpolates. An empty current text at time zero of row 0 marks playback as
 * not initialised, so code that changes the rows has to reset the playback or the old texts stay
 * in use.
 */
#include "sequence/zel_param_sequence.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <stdlib.h>

#include "foundation/zel_string_helper.h"
#include "foundation/zel_text.h"
#include "graph/zel_engine_param.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "sequence/zel_param_sequence_internal.h"
#include "sequence/zel_quaternion.h"
#include "sequence/zel_sequence.h"

namespace {

// Created once on first use and kept for the life of the process. Parsing with it reads "0.5" as
// one half even where the process locale has a decimal comma.
locale_t c_locale()
{
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

double zel_pseq_strtod(const zel_string& text)
{
  // Every frame parses two value texts per sequence: short ones go through a buffer on the
  // stack instead of a terminated heap copy.
  char buffer[128];
  const size_t n = text.size();
  // The comparison leaves a byte for the terminator: 127 characters still fit the buffer, 128 take
  // the heap path.
  if (n >= sizeof buffer) return zel_string_helper::s2d(text);
  if (n) std::memcpy(buffer, text.chars.elements, n);
  buffer[n] = 0;
  // Text that does not start with a number gives 0, and anything after the number is ignored.
  return strtod_l(buffer, nullptr, c_locale());
}

namespace {

// Parses a slice of a longer text. The slice is copied because it has no terminator of its own.
double strtod_of(const char* begin, size_t n)
{
  char buffer[128];
  if (n >= sizeof buffer) {
    zel_string part;
    for (size_t i = 0; i < n; ++i) part.push_back(begin[i]);
    return zel_string_helper::s2d(part);
  }
  if (n) std::memcpy(buffer, begin, n);
  buffer[n] = 0;
  return strtod_l(buffer, nullptr, c_locale());
}

}  // namespace

zel_quaternion<float> zel_pseq_quaternion(const zel_string& text)
{
  // Returned for any text that does not split into exactly four parts, so a malformed value means
  // no rotation.
  const zel_quaternion<float> identity(0.0f, 0.0f, 0.0f, 1.0f);
  const size_t n = text.size();
  const char* t = text.chars.elements;
  // The empty text and the text "," are a single part.
  if (n == 0 || (n == 1 && t[0] == ',')) return identity;
  size_t start[4], length[4];
  size_t parts = 0, from = 0;
  for (size_t i = 0; i < n; ++i) {
    // A comma right after a backslash belongs to the part and does not end it.
    if (t[i] != ',' || (i > 0 && t[i - 1] == '\\')) continue;
    // A fifth part would be written past the end of the two arrays. "0,0,0,1," still passes, as
    // its last comma only closes the fourth part.
    if (parts == 4) return identity;
    start[parts] = from;
    length[parts] = i - from;
    ++parts;
    from = i + 1;
  }
  // What follows the last delimiter is a part unless the text ended with the delimiter.
  if (from < n) {
    if (parts == 4) return identity;
    start[parts] = from;
    length[parts] = n - from;
    ++parts;
  }
  if (parts != 4) return identity;
  return zel_quaternion<float>(static_cast<float>(strtod_of(t + start[0], length[0])),
                               static_cast<float>(strtod_of(t + start[1], length[1])),
                               static_cast<float>(strtod_of(t + start[2], length[2])),
                               static_cast<float>(strtod_of(t + start[3], length[3])));
}

zel_param_sequence::zel_param_sequence(int type_id, zel_engine_param* parameter)
{
  zel_param_sequence_item row;
  row.delay = 3.0f;
  if (type_id == ZEL_PARAM_FLOAT) {
    row.interpolation = ZEL_PSEQ_LINEAR;
    float v = 0.0f;
    zel_module_param_abs* mp = parameter ? parameter->module_param : nullptr;
    // The type is checked before the downcast; with no matching parameter the rows are seeded with
    // zero.
    if (mp && mp->type == ZEL_PARAM_FLOAT) {
      zel_module_param_float* fp = static_cast<zel_module_param_float*>(mp);
      if (fp->value_current) v = fp->value_current[0];
    }
    row.value = zel_string_helper::f2s(v);
  } else if (type_id == ZEL_PARAM_QUATERNION) {
    row.interpolation = ZEL_PSEQ_HOLD;
    if (parameter) row.value = parameter->get_string();
  } else {
    // Leaves the sequence without rows, which execute treats as nothing to do.
    return;
  }
  // The same row twice gives one complete segment whose two ends are equal, so a new sequence
  // holds the value steady.
  items.push_back(row);
  items.push_back(row);
  count_values();
}

void zel_param_sequence::count_values()
{
  value_bytes = 0;
  // Counts allocated sizes, not text lengths, rounded to heap blocks: 9 allocated bytes count as
  // 32, and 40 count as 48.
  for (const zel_param_sequence_item& row : items) value_bytes += value_block_bytes(row.value.chars.allocated);
}

float zel_param_sequence::calculate_total_time(bool force)
{
  if (!force && total_time != 0.0f) return total_time;
  float sum = 0.0f;
  // Written as i + 1 < size because size() - 1 would wrap around for an empty sequence.
  for (size_t i = 0; i + 1 < items.size(); ++i) sum += items[i].delay;
  total_time = sum;
  return total_time;
}

// With delays 2, 4, 3, a start of 3 and a factor of 2, the second row ends at 6 and has 3 seconds
// after start, so it becomes 4 + 1 * 3 = 7, and the third becomes 6. The first ends before start
// and stays 2.
void zel_param_sequence::rescale_time(float start, float factor)
{
  // Drops the cached total, which the new delays make stale.
  total_time = 0.0f;
  float sum = 0.0f;  // running sum of the delays as they were before this call
  bool crossed = false;
  for (zel_param_sequence_item& row : items) {
    const float old_delay = row.delay;
    sum += old_delay;
    if (crossed) {
      row.delay = old_delay * factor;
    } else if (sum > start) {
      row.delay = old_delay + (factor - 1.0f) * (sum - start);
      crossed = true;
    }
  }
}

void zel_param_sequence::reset_playback()
{
  next_value_text = zel_string();
  cur_value_text = zel_string();
  time_in_row = 0.0f;
  cur_row = 0;
}

void zel_param_sequence::write_single_row(const zel_string& text)
{
  if (!param) return;
  const int type = param->module_param ? param->module_param->type : -1;
  if (type == ZEL_PARAM_FLOAT3 || type == ZEL_PARAM_FLOAT4 || type == ZEL_PARAM_QUATERNION) {
    // Every element of a vector value, not only the first.
    std::vector<zel_string> parts;
    explode(text, zel_string(","), parts, 0);
    for (size_t i = 0; i < parts.size(); ++i) param->set_string_index(parts[i], static_cast<int>(i));
    return;
  }
  param->set_string_index(text, 0);
}

// Relies on execute having checked param and its module_param, and on cur_row lying within the
// rows.
void zel_param_sequence::write_float(float f, float blend)
{
  zel_module_param_abs* mp = param->module_param;
  if (param->module) param->module->param_updates++;
  mp->updates++;
  const float a = static_cast<float>(zel_pseq_strtod(cur_value_text));
  const float b = static_cast<float>(zel_pseq_strtod(next_value_text));
  float v;
  switch (segment_kind) {
    case ZEL_PSEQ_LINEAR:
      v = a + f * (b - a);
      break;
    case ZEL_PSEQ_COSINE: {
      const float x = f * 3.1415927f;
      // Eases in and out: a fraction of 0.25 gives a weight of about 0.146, and 0.5 gives exactly
      // the middle.
      const float m = static_cast<float>((1.0 - std::cos(static_cast<double>(x))) * 0.5);
      v = a * (1.0f - m) + b * m;
      break;
    }
    case ZEL_PSEQ_BEZIER: {
      const zel_param_sequence_item& row = items[static_cast<size_t>(cur_row)];
      // The curve runs from (0, a) to (1, b), with time fraction on x and value on y; the handles'
      // y offsets are made absolute here.
      bez_calc.set_points(0.0f, a, row.handle1.x, a + row.handle1.y, row.handle2.x, b + row.handle2.y, 1.0f, b);
      v = bez_calc.get_value(f);
      break;
    }
    default:
      v = a;
      break;
  }
  zel_module_param_float* fp = static_cast<zel_module_param_float*>(mp);
  fp->check_free();
  // With a blend of 0.25, a result of 8 over a shown value of 4 gives 2 + 3 = 5. The mix is stored
  // back as the shown value, so the next blended write starts from it.
  if (blend < 1.0f) v = v * blend + (1.0f - blend) * fp->value_suggestion[0];
  fp->value_suggestion[0] = v;
  // While the parameter is held, only the suggested value follows the sequence.
  if (fp->hold == 0) fp->value_current[0] = v;
}

void zel_param_sequence::write_quaternion(float f)
{
  zel_quaternion<float> q0 = zel_pseq_quaternion(cur_value_text);
  zel_quaternion<float> q1 = zel_pseq_quaternion(next_value_text);
  zel_quaternion<float> r;
  switch (segment_kind) {
    case ZEL_PSEQ_HOLD:
      q0.normalize();
      r = q0;
      break;
    case ZEL_PSEQ_LINEAR:
      // Slerp works on unit quaternions, and value texts may hold any length.
      q0.normalize();
      q1.normalize();
      r.slerp(q0, q1, f);
      break;
    case ZEL_PSEQ_COSINE: {
      q0.normalize();
      q1.normalize();
      // A quarter sine starts fast and slows towards the next row: halfway through the segment the
      // turn is already about 71 percent done.
      const float s = static_cast<float>(std::sin(static_cast<double>(f) * 1.5707963267948966));
      r.slerp(q0, q1, s);
      break;
    }
    default:
      // Other kinds, Bezier among them, write nothing to a quaternion.
      return;
  }
  zel_module_param_quaternion* qp = static_cast<zel_module_param_quaternion*>(param->module_param);
  qp->set_internal(r.x, 0);
  qp->set_internal(r.y, 1);
  qp->set_internal(r.z, 2);
  qp->set_internal(r.w, 3);
}

void zel_param_sequence::execute(float step, float blend)
{
  const int32_t n = static_cast<int32_t>(items.size());
  if (n == 0) return;
  // A playback position that the rows no longer cover (rows replaced under a played
  // sequence) starts again from the first row instead of reading outside them.
  if (cur_row < 0 || cur_row >= n) reset_playback();
  if (n == 1) write_single_row(items[0].value);

  // Loads the first segment. All three conditions matter: playback that has walked back to row 0
  // still has its text and is not initialised again.
  if (time_in_row == 0.0f && cur_row == 0 && cur_value_text.size() == 0) {
    const zel_param_sequence_item& first = items[0];
    cur_value_text = first.value;
    segment_length = first.delay;
    segment_kind = first.interpolation;
    if (n >= 2)
      next_value_text = items[1].value;
    else
      segment_length = -1.0f;
  }

  time_in_row += step;

  if (step < 0.0f) {
    // Borrows time from earlier rows. With delays 2 and 3, standing 0.5 into the third row and
    // stepping by -4 gives -3.5, then -0.5 in the second row and 1.5 in the first. Running out of
    // rows stops at time 0 of row 0, whose texts the previous pass has loaded.
    if (time_in_row < 0.0f && cur_row != 0) {
      for (;;) {
        --cur_row;
        if (cur_row < 0) {
          cur_row = 0;
          time_in_row = 0.0f;
          break;
        }
        const zel_param_sequence_item& row = items[static_cast<size_t>(cur_row)];
        time_in_row += row.delay;
        cur_value_text = row.value;
        segment_length = row.delay;
        segment_kind = row.interpolation;
        next_value_text = items[static_cast<size_t>(cur_row) + 1].value;
        if (time_in_row >= 0.0f) break;
      }
    }
  } else {
    // The row bound only matters for a state the rows cannot reach (the end marker is set on
    // the last row); it keeps a damaged state from walking past them.
    while (segment_length != -1.0f && time_in_row > segment_length && cur_row + 1 < n) {
      // Carries the remainder into the next row: with delays 2 and 3, 5.5 seconds in the first row
      // become 3.5 in the second and 0.5 in the third.
      time_in_row -= items[static_cast<size_t>(cur_row)].delay;
      ++cur_row;
      const zel_param_sequence_item& row = items[static_cast<size_t>(cur_row)];
      segment_kind = row.interpolation;
      segment_length = row.delay;
      // On the last row the next text is left alone, so both texts hold the final value and linear
      // or cosine floats yield it whatever the fraction is.
      cur_value_text = next_value_text;
      if (cur_row < n - 1)
        next_value_text = items[static_cast<size_t>(cur_row) + 1].value;
      else
        segment_length = -1.0f;
    }
  }

  // Empty texts mean there is no segment to interpolate. A freshly started one-row sequence ends
  // here, its value having been written above.
  if (cur_value_text.size() == 0 || next_value_text.size() == 0) return;
  if (!param || !param->module_param) return;
  const float f = time_in_row / segment_length;
  switch (param->module_param->type) {
    case ZEL_PARAM_FLOAT:
      write_float(f, blend);
      break;
    case ZEL_PARAM_QUATERNION:
      write_quaternion(f);
      break;
    default:
      break;
  }
}
