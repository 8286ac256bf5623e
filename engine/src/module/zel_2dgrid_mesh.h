// The segment mesh value (segment_mesh parameters): a mesh whose vertices are addressed by
// (row, column). The record holds its rows and faces through zel_avector_nd headers, so a
// copy of the record shares every row, vertex and face with the original; nothing is freed
// by a copy or by the record's destruction. The storage belongs to the module that builds the
// mesh, which releases it with cleanup().
//
// Two ways in: the producer grows the mesh through row() and at() (and add_face), everybody
// else reads through row_count(), row_length(), vertex() and face(), which never grow
// anything, so a consumer holding a copy cannot reallocate storage the producer still uses.
// The normal and dump operations read the same way and are safe on a consumer's copy.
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

typedef zel_avector_nd<zel_grid_vertex> zel_grid_row;

class zel_2dgrid_mesh {
 public:
  zel_avector_nd<zel_grid_row> vertices;  // rows of vertices
  zel_avector_nd<zel_2dgrid_face> faces;

  // ---- reading (never grows) ----

  // Rows and faces within the used counts that also have storage behind them.
  uint64_t row_count() const { return readable(vertices); }
  // The vertex count of row i; 0 for a row the mesh does not have.
  uint64_t row_length(uint64_t i) const { return i < row_count() ? readable(vertices.elements[i]) : 0; }
  // Vertex (i, j), or null when the mesh does not have it.
  const zel_grid_vertex* vertex(uint64_t i, uint64_t j) const
  {
    return j < row_length(i) ? &vertices.elements[i].elements[j] : nullptr;
  }
  zel_grid_vertex* vertex(uint64_t i, uint64_t j)
  {
    return j < row_length(i) ? &vertices.elements[i].elements[j] : nullptr;
  }
  uint64_t face_count() const { return readable(faces); }
  const zel_2dgrid_face* face(uint64_t k) const { return k < face_count() ? &faces.elements[k] : nullptr; }

  // ---- building (the producer only) ----

  // Row i, made when missing. Rows that an owner cut off by lowering the row count keep their
  // storage and come back unchanged, also when the row array has to grow for row i.
  zel_grid_row& row(uint64_t i);
  // Vertex (i, j), made when missing.
  zel_grid_vertex& at(uint64_t i, uint64_t j) { return row(i)[j]; }

  // Appends the face with corners (a_row, a_col), (b_row, b_col), (c_row, c_col) and names it in
  // each corner's face list, once per corner; missing corners are made.
  void add_face(uint64_t a_row, uint64_t a_col, uint64_t b_row, uint64_t b_col, uint64_t c_row, uint64_t c_col);
  // No faces, and every vertex's face list empty, also those of vertices beyond the used counts
  // that may come back later; the storage stays for the next faces.
  void clear_faces();

  // ---- results (safe on a consumer's copy) ----

  // The unit normal (B - A) x (C - A) of every face; a face without area, or with a corner the
  // mesh does not have, gets (0, 0, 0).
  void calculate_face_normals();
  // Each vertex's normal: the sum of the normals of the faces it lists, made unit length;
  // (0, 0, 0) for a vertex in no face. Run calculate_face_normals first.
  void calculate_vertex_normals();
  // Writes the vertices row by row into mesh's vertex, normal, colour and texture coordinate
  // arrays (exactly as many as the grid has), records each vertex's index there in
  // mesh_index, and rewrites the face array from the faces. A face with a corner the mesh does
  // not have is left out. Nothing else of the mesh changes, not its timestamp.
  void dump_zel_mesh(zel_mesh<float>* mesh);

  // Frees every row, vertex, face list and face, also those beyond the used counts; the mesh
  // is then empty and can be filled again.
  void cleanup();

 private:
  template <class T>
  static uint64_t readable(const zel_avector_nd<T>& a)
  {
    if (!a.elements) return 0;
    return a.used < a.allocated ? a.used : a.allocated;
  }
};

#endif
