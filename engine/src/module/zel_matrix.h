// 4x4 matrix of 16 elements. The vector operations here read elements 4r .. 4r + 3 as row r
// and keep a translation in elements 3, 7 and 11; elements 12 to 15 are neither read nor
// written by them.
#ifndef ZEL_MODULE_ZEL_MATRIX_H
#define ZEL_MODULE_ZEL_MATRIX_H

#include "module/zel_vector3.h"

template <class T>
class zel_matrix {
 public:
  T m[16];

  // The identity.
  zel_matrix()
  {
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? T(1) : T(0);
  }

  T& operator[](int i) { return m[i]; }
  const T& operator[](int i) const { return m[i]; }

  // (m0 x + m1 y + m2 z + m3, m4 x + ..., m8 x + ...); no division by a fourth coordinate.
  zel_vector3<T> multiply_vector(const zel_vector3<T>& v) const
  {
    return zel_vector3<T>(m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3],
                          m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7],
                          m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11]);
  }

  // Sets the rotation part so that the local Z axis turns into the direction (which is only
  // read): a = the direction normalised, b = the Y axis made perpendicular to a, c = b x a,
  // each normalised, written into the columns c, b, a of the 3x3 part. A direction along
  // the Y axis gives components that are not numbers.
  void rotation_from_vectors(const zel_vector3<T>* direction)
  {
    zel_vector3<T> a = *direction;
    a.normalize();
    zel_vector3<T> b(-a.y * a.x, T(1) - a.y * a.y, -a.y * a.z);
    b.normalize();
    zel_vector3<T> c(b.y * a.z - b.z * a.y, b.z * a.x - b.x * a.z, b.x * a.y - b.y * a.x);
    c.normalize();
    m[0] = c.x;
    m[4] = c.y;
    m[8] = c.z;
    m[1] = b.x;
    m[5] = b.y;
    m[9] = b.z;
    m[2] = a.x;
    m[6] = a.y;
    m[10] = a.z;
  }
};

#endif
