#include "module/zel_bspline.h"

// Truncation toward zero as the processor's conversion does it: a position outside the
// 32-bit range, or one that is not a number, gives the lowest 32-bit value instead of an
// undefined conversion.
static int32_t truncate_position(float pos)
{
  if (!(pos > -2147483904.0f && pos < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(pos);
}

void zel_bspline::set_pos(float pos)
{
  const uint64_t n = points.used;
  if (n == 0) return;
  const int64_t s = truncate_position(pos);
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
  t = pos <= 1.0f ? pos : pos - static_cast<float>(s);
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
