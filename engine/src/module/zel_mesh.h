// The mesh value passed between mesh modules (by pointer, through mesh parameters): a
// timestamp that identifies the content and eight parallel growable arrays. Each array owns
// its storage or borrows another mesh's (zel_array's volatile mark); nothing enforces equal
// lengths, and every consumer reads only below the used counts of the arrays it needs.
#ifndef ZEL_MODULE_ZEL_MESH_H
#define ZEL_MODULE_ZEL_MESH_H

#include <cstdint>

#include "foundation/zel_avector.h"
#include "module/zel_vector3.h"
#include "sequence/zel_quaternion.h"

template <class T>
struct zel_color {
  T r, g, b, a;
};

struct zel_tex_coord2f {
  float s, t;
};

// A triangle as three indices into the vertex array.
struct zel_face3 {
  uint32_t a, b, c;
};

template <class T>
class zel_mesh_data {
 public:
  zel_array<zel_vector3<T>> vertices;
  zel_array<zel_vector3<T>> vertex_normals;
  zel_array<zel_color<T>> vertex_colors;
  zel_array<zel_tex_coord2f> vertex_tex_coords;
  zel_array<zel_face3> faces;
  zel_array<zel_vector3<T>> face_normals;
  zel_array<zel_quaternion<T>> vertex_tangents;
  zel_array<zel_vector3<T>> face_centers;

  // face_centers[i] = the sum of face i's three corners (three times the centroid: depth
  // sorting only needs the order). The array is raised to the face count, never lowered.
  void calculate_face_centers();
};

template <class T>
class zel_mesh {
 public:
  int64_t timestamp;  // changes whenever the producer changes the content
  zel_mesh_data<T>* data;

  zel_mesh();
  ~zel_mesh();
  zel_mesh(const zel_mesh&) = delete;
  zel_mesh& operator=(const zel_mesh&) = delete;
};

extern template class zel_mesh_data<float>;
extern template class zel_mesh<float>;

#endif
