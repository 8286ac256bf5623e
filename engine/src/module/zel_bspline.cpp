#include "module/zel_bspline.h"

#include <cmath>

void zel_bspline::set_pos(float pos)
{
  const uint64_t n = points.used;
  if (n == 0) return;
  // A position that is not finite counts as 0. The segment is the whole part, in 64 bits so
  // that a position far beyond 32 bits still names its own segment; past the 64-bit range it is
  // the float nearest to it inside, so a segment is always some float's whole value.
  if (!std::isfinite(pos)) pos = 0.0f;
  const float whole = std::trunc(pos);
  const float above = 9223372036854775808.0f;  // 2^63
  const float inside = std::nextafter(above, 0.0f);
  const int64_t s = static_cast<int64_t>(whole >= above ? inside : (whole < -above ? -above : whole));
  if (s != current_segment) {
    current_segment = s;
    const zel_vector3<float>* v = points.elements;
    const uint64_t base = static_cast<uint64_t>(s);
    p0 = v[(base + 0) % n];
    p1 = v[(base + 1) % n];
    p2 = v[(base + 2) % n];
    p3 = v[(base + 3) % n];
  }
  real_pos = pos;
  t = pos <= 1.0f ? pos : pos - whole;
}

zel_vector3<float> zel_bspline::calc_coord() const
{
  const float t2 = t * t;
  const float t3 = t2 * t;
  const float w0 = 1.0f - 3.0f * t + 3.0f * t2 - t3;
  const float w1 = 4.0f - 6.0f * t2 + 3.0f * t3;
  const float w2 = 1.0f + 3.0f * t + 3.0f * t2 - 3.0f * t3;
  const float w3 = t3;
  const float sixth = 0.16666667f;
  return zel_vector3<float>((w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x) * sixth,
                            (w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y) * sixth,
                            (w0 * p0.z + w1 * p1.z + w2 * p2.z + w3 * p3.z) * sixth);
}
