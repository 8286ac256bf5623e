// Keyframe float sequence: rows of value, delay (the length of the segment that follows the
// row) and interpolation kind, with a playback position moved by relative time steps.
//
// execute() is incremental: it starts from the current row, so a module that samples a whole
// sequence in thousands of small steps pays only for the rows it crosses. Playing never adds
// rows: rows are read only below their count (the row array's own element access would grow
// it). Arithmetic is single precision except where noted; results are specified to the bit.
#ifndef ZEL_SEQUENCE_ZEL_SEQUENCE_H
#define ZEL_SEQUENCE_ZEL_SEQUENCE_H

#include <cstdint>

#include "foundation/zel_avector.h"
#include "foundation/zel_string.h"
#include "module/zel_vector3.h"

// Interpolation kinds of a row; any other code makes its segment yield 0.0.
enum {
  ZEL_SEQUENCE_HOLD = 0,
  ZEL_SEQUENCE_LINEAR = 1,
  ZEL_SEQUENCE_COSINE = 2,
  ZEL_SEQUENCE_BEZIER = 4
};

struct zel_sequence_item {
  float value = 1.0f;
  float delay = 1.0f;
  int32_t interpolation = 0;
  // Inner Bezier control points of the segment: x is the position within the segment as a
  // fraction 0..1, y the offset from this row's value (handle1) or the next row's (handle2).
  zel_vector3<float> handle1{0.0f, 0.0f, 0.0f};
  zel_vector3<float> handle2{0.0f, 0.0f, 0.0f};
};

// Cubic Bezier segment in power basis; x(t) is inverted by six Newton steps (no clamping, no
// convergence test), all in single precision.
struct zel_bezier_segment {
  float ax = 0, bx = 0, cx = 0, dx = 0;
  float ay = 0, by = 0, cy = 0, dy = 0;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;

  void set_points(float px0, float py0, float px1, float py1, float px2, float py2, float px3,
                  float py3);
  // The curve's y where its x equals x.
  float get_value(float x) const;
};

// The shared working record of the parameter sequences (render thread only).
extern zel_bezier_segment bez_calc;

class zel_sequence {
 public:
  zel_bezier_segment bezier;
  zel_avector<zel_sequence_item> items;
  float time = 0.0f;            // sum of the steps since the last reset
  float cur_value = 0.0f;       // value at the start of the current segment
  float segment_length = 0.0f;  // delay of the current row, -1.0 once on the last row
  int32_t segment_kind = 0;
  int64_t cur_row = 0;
  float next_value = 0.0f;  // value at the end of the current segment
  float time_in_row = 0.0f;

  // Two rows of value 1.0, delay 0.5, hold.
  zel_sequence();
  // Copies the rows; the copy plays from the start.
  zel_sequence(const zel_sequence& other);
  // The rows become exactly the other's rows; the playback state stays as it was (callers
  // reset before they play).
  zel_sequence& operator=(const zel_sequence& other);
  virtual ~zel_sequence();

  void reset();
  // Moves the position by step (which may be negative) and returns the value there.
  float execute(float step);

  // Text form: rows joined by "|", fields "delay;interpolation;base64(value text)".
  void set_string(zel_string text);
  zel_string get_string();

  // True once playback stands on the last row. Kept apart from segment_length so that a row
  // whose real delay is -1.0 is not taken for the end.
  bool at_end() const { return at_end_; }

 private:
  bool at_end_ = false;
  void load_segment(int64_t row);
};

#endif
