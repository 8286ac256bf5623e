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

  // This matrix := the inverse of *source: the adjugate of the whole 4x4 matrix times the
  // reciprocal of the determinant, taken once, without branches. The source is read completely
  // before this matrix is written, so it may be this matrix. A singular source gives elements
  // that are not finite.
  void assign_inverse(const zel_matrix<T>* source)
  {
    const T* a = source->m;
    T inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    const T det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    const T r = T(1) / det;
    for (int i = 0; i < 16; i++) m[i] = inv[i] * r;
  }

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
