// A parameter sequence: rows of delay, interpolation kind and value text that drive one engine
// parameter over engine time. Float parameters (type id 6) are interpolated like a keyframe
// sequence (hold, linear, cosine, Bezier), quaternion parameters (type id 16) are slerped; a
// parameter of any other type follows only a one-row sequence, whose value text is set on it at
// every step.
//
// Values are kept as text so that one row type serves every parameter type; each step parses
// the two texts of the current segment again. A forward step visits only the rows it crosses.
//
// Text form (dump / inject): rows joined by "|", each "delay;interpolation;base64(value part)"
// with the delay "%f", the interpolation "%d" and, for Bezier rows, the value part
// "value:h1x,h1y:h2x,h2y" with "%f" numbers. All numbers use the C locale.
//
// A sequence belongs to the list that made it and is used on the render thread only.
#ifndef ZEL_SEQUENCE_ZEL_PARAM_SEQUENCE_H
#define ZEL_SEQUENCE_ZEL_PARAM_SEQUENCE_H

#include <cstdint>
#include <vector>

#include "core/zel_command_buffer_broker.h"
#include "foundation/zel_string.h"
#include "module/zel_vector3.h"

class zel_comp_abs;
class zel_engine_param;

// Interpolation kinds of parameter sequence rows.
enum {
  ZEL_PSEQ_HOLD = 0,
  ZEL_PSEQ_LINEAR = 1,    // quaternions: slerp
  ZEL_PSEQ_COSINE = 2,    // quaternions: eased slerp
  ZEL_PSEQ_BEZIER = 4     // floats only
};

class zel_param_sequence_item {
 public:
  float delay = 1.0f;  // length of the segment from this row to the next, engine seconds
  zel_string value;    // a number, "x,y,z,w" for quaternions, the parameter's text otherwise
  int32_t interpolation = ZEL_PSEQ_LINEAR;
  // Inner Bezier control points: x the fraction within the segment, y the offset from this
  // row's value (handle1) or the next row's (handle2); z is not used.
  zel_vector3<float> handle1{0.0f, 0.0f, 0.0f};
  zel_vector3<float> handle2{0.0f, 0.0f, 0.0f};
};

class zel_param_sequence {
 public:
  float time_in_row = 0.0f;
  int32_t cur_row = 0;
  zel_string cur_value_text;   // empty until playback has been initialised
  zel_string next_value_text;  // the next row's value, the last row's once at the end
  float segment_length = 0.0f; // delay of the current row, -1.0 on the last row
  int32_t segment_kind = 0;
  float total_time = 0.0f;     // cached; 0 means not computed yet
  void* engine = nullptr;           // the owning zel_engine; set by the list
  zel_comp_abs* comp = nullptr;     // set by the list
  zel_engine_param* param = nullptr;  // the driven parameter; set by the list
  std::vector<zel_param_sequence_item> items;

  // No rows, playback not initialised.
  zel_param_sequence() = default;
  // Seeds two rows 3.0 seconds apart holding the parameter's current value for float and
  // quaternion parameters; no rows for any other type.
  zel_param_sequence(int type_id, zel_engine_param* parameter);

  // The time at which the last row begins (sum of all delays but the last); cached.
  float calculate_total_time(bool force);
  // Stretches the time line after start by factor: the row whose segment contains start
  // scales only its part after start, every later row its whole delay.
  void rescale_time(float start, float factor);
  // Moves the playback by step (which may be negative) and writes the parameter. blend below
  // 1.0 mixes a float result with the parameter's shown value.
  void execute(float step, float blend);

  // Text form.
  zel_string dump() const;
  // Replaces every row by the rows of the text; never fails (malformed fields read as 0 or
  // empty). The playback is left to the caller, which executes the sequence afterwards.
  void inject(zel_string text);

  // Row edits of the "pseq_r" command (words: 0 "pseq_r", 1 verb, 2 component, 3 parameter,
  // then the row words). Each puts the playback back to the start of the rows. An index
  // outside the rows changes nothing; a remove still replies.
  void update_line(zel_command_queue* queue, zel_command_s* command, zel_string prefix);
  void insert_line(zel_command_queue* queue, zel_command_s* command, zel_string prefix);
  void remove_line(zel_command_queue* queue, zel_command_s* command, zel_string prefix);

  // What the rows hold of the state's memory: their records, as many as there is room for, and
  // the heap blocks of their value texts. Rows are changed only by inject and the row edits,
  // which keep it.
  uint64_t key_bytes() const { return items.capacity() * sizeof(zel_param_sequence_item) + value_bytes; }
  // At most what inject(text) holds while it reads the text and once it has made its rows.
  static uint64_t key_bytes_to_inject(const zel_string& text);
  // The heap block of a value text of bytes characters, with the allocator's own words: a
  // million one-character values hold 32 MB, not 1.
  static uint64_t value_block_bytes(uint64_t bytes)
  {
    const uint64_t block = (bytes + 8 + 15) / 16 * 16;
    return bytes == 0 ? 0 : block < 32 ? 32 : block;
  }
  // At most what the rows hold once the row edit of command is made (one that may add a row
  // when adds_row).
  uint64_t key_bytes_to_edit(const zel_command_s* command, bool adds_row) const;

  // Playback back to row 0, not yet initialised.
  void reset_playback();
  // True while the playback stands there (after a row edit, or before the first step).
  bool at_start() const { return cur_row == 0 && time_in_row == 0.0f && cur_value_text.size() == 0; }

 private:
  void write_float(float fraction, float blend);
  void write_quaternion(float fraction);
  void write_single_row(const zel_string& text);
  void count_values();

  uint64_t value_bytes = 0;  // the rows' value texts together
};

#endif
