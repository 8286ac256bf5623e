// The segment mesh value (segment_mesh parameters): a mesh whose vertices are addressed by
// (row, column). The record holds its rows and faces through zel_avector_nd headers, so a
// copy of the record shares every row, vertex and face with the original; nothing is freed
// by a copy or by the record's destruction. The storage belongs to the module that builds the
// mesh. Consumers read within the used counts and never grow a producer's arrays.
#ifndef ZEL_MODULE_ZEL_2DGRID_MESH_H
#define ZEL_MODULE_ZEL_2DGRID_MESH_H

#include <cstdint>

#include "foundation/zel_avector.h"
#include "module/zel_mesh.h"
#include "module/zel_vector3.h"

struct zel_grid_vertex {
  uint64_t mesh_index = 0;
  zel_vector3<float> coord{0.0f, 0.0f, 0.0f};
  zel_color<float> color{0.0f, 0.0f, 0.0f, 1.0f};
  zel_vector3<float> normal{0.0f, 0.0f, 0.0f};
  float tex_coord[3] = {0.0f, 0.0f, 0.0f};
  zel_avector<unsigned long> face_indices;  // faces that have this vertex as a corner
};

struct zel_2dgrid_face {
  uint64_t a_row = 0, a_col = 0;
  uint64_t b_row = 0, b_col = 0;
  uint64_t c_row = 0, c_col = 0;
  zel_vector3<float> normal{0.0f, 0.0f, 0.0f};
};

class zel_2dgrid_mesh {
 public:
  zel_avector_nd<zel_avector_nd<zel_grid_vertex>> vertices;  // rows of vertices
  zel_avector_nd<zel_2dgrid_face> faces;
};

#endif
