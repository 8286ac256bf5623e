// Three-component vector: the value type of float3 parameters and of mesh vertices and normals.
// A plain record (x, y, z in that order) that zel_array holds and copies by bytes.
#ifndef ZEL_MODULE_ZEL_VECTOR3_H
#define ZEL_MODULE_ZEL_VECTOR3_H

#include <cmath>

template <class T>
class zel_vector3 {
 public:
  T x = 0, y = 0, z = 0;

  constexpr zel_vector3() = default;
  constexpr zel_vector3(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}

  // Scales to unit length, in the component type's precision. The zero vector gives
  // components that are not numbers. The factor is the correctly rounded 1/sqrt rather than
  // the processor's reciprocal square-root estimate refined by one Newton step: the two agree
  // to about one unit in the last place, and this one gives the same bits on every processor.
  void normalize()
  {
    const T d = x * x + y * y + z * z;
    const T r = T(1) / std::sqrt(d);
    x *= r;
    y *= r;
    z *= r;
  }

  // The length, in the component type's precision.
  T norm() const { return std::sqrt(x * x + y * y + z * z); }

  constexpr zel_vector3 operator+(const zel_vector3& o) const { return zel_vector3(x + o.x, y + o.y, z + o.z); }
};

#endif
