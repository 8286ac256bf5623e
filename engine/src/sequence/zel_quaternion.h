// Quaternions (x, y, z, w) as rotations: quaternion parameters hold one, parameter sequences
// interpolate between two with slerp, and modules normalise the results of their arithmetic.
//
// The precision of each step is fixed (single against double) because results are compared
// bit for bit between runs and against saved states; see normalize() and slerp().
#ifndef ZEL_SEQUENCE_ZEL_QUATERNION_H
#define ZEL_SEQUENCE_ZEL_QUATERNION_H

#include <cmath>

#include "foundation/zel_string.h"
#include "module/zel_matrix.h"

template <class T>
class zel_quaternion {
 public:
  T x, y, z, w;

  // The identity rotation.
  zel_quaternion() : x(0), y(0), z(0), w(1) {}
  zel_quaternion(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) {}

  // Scales to unit length: the sum of squares in T, the root and the reciprocal in double,
  // the factor rounded to T. The zero quaternion gives non-finite components.
  void normalize()
  {
    const T s = x * x + y * y + z * z + w * w;
    const T k = static_cast<T>(1.0 / std::sqrt(static_cast<double>(s)));
    x *= k;
    y *= k;
    z *= k;
    w *= k;
  }

  // The rotation matrix (elements row by row, as zel_matrix's vector operations read them),
  // scaled by the squared length, so the quaternion need not be normalised. A zero or
  // non-number quaternion gives the identity.
  zel_matrix<T> matrix() const
  {
    zel_matrix<T> r;
    const T n = x * x + y * y + z * z + w * w;
    if (!(n > T(0))) return r;
    const T s = T(2) / n;
    r.m[0] = T(1) - s * (y * y + z * z);
    r.m[1] = s * (x * y - w * z);
    r.m[2] = s * (x * z + w * y);
    r.m[4] = s * (x * y + w * z);
    r.m[5] = T(1) - s * (x * x + z * z);
    r.m[6] = s * (y * z - w * x);
    r.m[8] = s * (x * z - w * y);
    r.m[9] = s * (y * z + w * x);
    r.m[10] = T(1) - s * (x * x + y * y);
    return r;
  }

  // Spherical interpolation from `from` (t = 0) to `to` (t = 1) along the shorter arc, stored
  // into this quaternion (which may be either argument). The result is not normalised again.
  void slerp(const zel_quaternion<T>& from, const zel_quaternion<T>& to, T t)
  {
    const T fx = from.x, fy = from.y, fz = from.z, fw = from.w;
    T tx = to.x, ty = to.y, tz = to.z, tw = to.w;
    double c = static_cast<double>(fx * tx + fy * ty + fz * tz + fw * tw);
    if (c < 0.0) {
      c = -c;
      tx = -tx;
      ty = -ty;
      tz = -tz;
      tw = -tw;
    }
    const double td = static_cast<double>(t);
    double k0, k1;
    if (c < 0.9999900000002526) {
      const double omega = std::acos(c);
      const double s = std::sin(omega);
      k0 = std::sin((1.0 - td) * omega) / s;
      k1 = std::sin(td * omega) / s;
    } else {
      // So close that the sines lose their precision: blend linearly.
      k0 = 1.0 - td;
      k1 = td;
    }
    x = static_cast<T>(k0 * static_cast<double>(fx) + k1 * static_cast<double>(tx));
    y = static_cast<T>(k0 * static_cast<double>(fy) + k1 * static_cast<double>(ty));
    z = static_cast<T>(k0 * static_cast<double>(fz) + k1 * static_cast<double>(tz));
    w = static_cast<T>(k0 * static_cast<double>(fw) + k1 * static_cast<double>(tw));
  }
};

class zel_quaternion_helper {
 public:
  // Four comma-separated numbers x,y,z,w (C locale). Any other number of parts gives the
  // identity; a part that does not start with a number reads as 0.
  template <class T>
  static zel_quaternion<T> from_string(zel_string& text);
};

template <>
zel_quaternion<float> zel_quaternion_helper::from_string<float>(zel_string& text);

#endif
