// Uniform cubic B-spline over a closed list of points. set_pos() selects a segment and copies
// its four control points only when the segment changes, so stepping along one segment reads
// no array; later changes to the point list reach the spline at the next segment change.
#ifndef ZEL_MODULE_ZEL_BSPLINE_H
#define ZEL_MODULE_ZEL_BSPLINE_H

#include <cstdint>

#include "foundation/zel_avector.h"
#include "module/zel_vector3.h"

class zel_bspline {
 public:
  float t = 0.0f;         // local parameter in the current segment
  float real_pos = 0.0f;  // the position last given to set_pos
  zel_vector3<float> p0{0.0f, 0.0f, 0.0f};
  zel_vector3<float> p1{0.0f, 0.0f, 0.0f};
  zel_vector3<float> p2{0.0f, 0.0f, 0.0f};
  zel_vector3<float> p3{0.0f, 0.0f, 0.0f};
  zel_vector3<float> spare{0.0f, 0.0f, 0.0f};
  int64_t current_segment = 0;
  zel_array<zel_vector3<float>> points;  // filled by the user or borrowed from an input

  // Segment = pos truncated toward zero, as a 64-bit number; points (segment + k) modulo the
  // count, taken as unsigned 64-bit, so negative segments wrap. t = pos up to 1.0, else
  // pos - segment. A position that is not finite counts as 0. An empty point list leaves the
  // spline as it is.
  void set_pos(float pos);
  // The point at t: (w0 p0 + w1 p1 + w2 p2 + w3 p3) / 6 with the uniform cubic basis.
  zel_vector3<float> calc_coord() const;
};

#endif
