#include "module/zel_mesh.h"

#include <cstdlib>

template <class T>
void zel_mesh_data<T>::calculate_face_centers()
{
  const uint64_t face_count = faces.used;
  const uint64_t vertex_count = vertices.used;
  // Borrowed storage belongs to another mesh and must not be grown from here.
  const uint64_t writable =
      face_centers.is_volatile ? (face_centers.used < face_count ? face_centers.used : face_count)
                               : face_count;
  if (writable == 0) return;
  if (!face_centers.is_volatile && face_centers.used < face_count) face_centers.allocate(face_count - 1);

  const zel_face3* f = faces.elements;
  const zel_vector3<T>* v = vertices.elements;
  zel_vector3<T>* out = face_centers.elements;
  for (uint64_t i = 0; i < writable; ++i) {
    const zel_face3& face = f[i];
    if (face.a >= vertex_count || face.b >= vertex_count || face.c >= vertex_count) {
      // A corner past the vertex list: no centre can be taken, leave a defined value.
      out[i] = zel_vector3<T>(0, 0, 0);
      continue;
    }
    const zel_vector3<T>& pa = v[face.a];
    const zel_vector3<T>& pb = v[face.b];
    const zel_vector3<T>& pc = v[face.c];
    out[i] = zel_vector3<T>(pa.x + pb.x + pc.x, pa.y + pb.y + pc.y, pa.z + pb.z + pc.z);
  }
}

template <class T>
zel_mesh<T>::zel_mesh() : timestamp(0), data(new zel_mesh_data<T>())
{
  timestamp = std::rand();
}

// Each array frees only storage it owns; borrowed storage stays with its owner.
template <class T>
zel_mesh<T>::~zel_mesh()
{
  delete data;
}

template class zel_mesh_data<float>;
template class zel_mesh<float>;
