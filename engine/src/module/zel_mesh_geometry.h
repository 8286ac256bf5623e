// Small vector helpers the mesh modules share. zel_vector3::normalize turns a zero vector into
// components that are not numbers; these return the zero vector instead, so a degenerate input
// (a zero-area face, equal end points, an unset direction) gives a finite mesh.
#ifndef ZEL_MODULE_ZEL_MESH_GEOMETRY_H
#define ZEL_MODULE_ZEL_MESH_GEOMETRY_H

#include "module/zel_vector3.h"

// v scaled to unit length with zel_vector3::normalize, or (0, 0, 0) when v has no length.
inline zel_vector3<float> zel_normalized_or_zero(zel_vector3<float> v)
{
  if (v.x * v.x + v.y * v.y + v.z * v.z == 0.0f) return zel_vector3<float>(0.0f, 0.0f, 0.0f);
  v.normalize();
  return v;
}

inline zel_vector3<float> zel_cross(const zel_vector3<float>& u, const zel_vector3<float>& v)
{
  return zel_vector3<float>(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
}

// The unit normal of the triangle p, q, r: (q - p) x (r - p); zero for a triangle without area.
inline zel_vector3<float> zel_face_normal(const zel_vector3<float>& p, const zel_vector3<float>& q,
                                          const zel_vector3<float>& r)
{
  const zel_vector3<float> u(q.x - p.x, q.y - p.y, q.z - p.z);
  const zel_vector3<float> v(r.x - p.x, r.y - p.y, r.z - p.z);
  return zel_normalized_or_zero(zel_cross(u, v));
}

#endif
