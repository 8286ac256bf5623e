#include "module/zel_2dgrid_mesh.h"

#include <cstdint>
#include <new>

#include "module/zel_mesh_geometry.h"

namespace {

// Makes room for n elements of a mesh array, keeping its used count.
template <class T>
void reserve(zel_array<T>& a, uint64_t n)
{
  if (n == 0 || n <= a.allocated) return;
  const uint64_t used = a.used;
  a.allocate(n - 1);
  a.used = used;
}

}  // namespace

zel_grid_row& zel_2dgrid_mesh::row(uint64_t i)
{
  if (i >= vertices.allocated && vertices.elements) {
    // Growth moves only the rows below the used count and drops the others, and a dropped
    // row would lose its vertices without freeing them: count every row as used while the
    // array grows. Access at i leaves the used count at i + 1 either way.
    const uint64_t used = vertices.used;
    vertices.used = vertices.allocated;
    try {
      return vertices[i];
    } catch (...) {
      vertices.used = used;
      throw;
    }
  }
  return vertices[i];
}

void zel_2dgrid_mesh::add_face(uint64_t a_row, uint64_t a_col, uint64_t b_row, uint64_t b_col, uint64_t c_row,
                               uint64_t c_col)
{
  // The corners first, so that a failed growth leaves no face that its corners do not list.
  zel_grid_vertex* corner[3] = {&at(a_row, a_col), nullptr, nullptr};
  corner[1] = &at(b_row, b_col);
  corner[2] = &at(c_row, c_col);
  // Making a later corner may have moved the row of an earlier one.
  corner[0] = vertex(a_row, a_col);
  corner[1] = vertex(b_row, b_col);
  const uint64_t f = faces.used;
  zel_2dgrid_face& face = faces[f];
  face.a_row = a_row;
  face.a_col = a_col;
  face.b_row = b_row;
  face.b_col = b_col;
  face.c_row = c_row;
  face.c_col = c_col;
  face.normal = zel_vector3<float>(0.0f, 0.0f, 0.0f);
  for (zel_grid_vertex* v : corner) v->face_indices.push_back(f);
}

void zel_2dgrid_mesh::clear_faces()
{
  faces.used = 0;
  if (!vertices.elements) return;
  for (uint64_t i = 0; i < vertices.allocated; i++) {
    zel_grid_row& r = vertices.elements[i];
    if (!r.elements) continue;
    for (uint64_t j = 0; j < r.allocated; j++) r.elements[j].face_indices.used = 0;
  }
}

void zel_2dgrid_mesh::calculate_face_normals()
{
  const uint64_t n = face_count();
  for (uint64_t k = 0; k < n; k++) {
    zel_2dgrid_face& f = faces.elements[k];
    const zel_grid_vertex* a = vertex(f.a_row, f.a_col);
    const zel_grid_vertex* b = vertex(f.b_row, f.b_col);
    const zel_grid_vertex* c = vertex(f.c_row, f.c_col);
    f.normal = a && b && c ? zel_face_normal(a->coord, b->coord, c->coord) : zel_vector3<float>(0.0f, 0.0f, 0.0f);
  }
}

void zel_2dgrid_mesh::calculate_vertex_normals()
{
  const uint64_t rows = row_count();
  const uint64_t nf = face_count();
  for (uint64_t i = 0; i < rows; i++) {
    const uint64_t cols = row_length(i);
    for (uint64_t j = 0; j < cols; j++) {
      zel_grid_vertex& v = vertices.elements[i].elements[j];
      zel_vector3<float> sum(0.0f, 0.0f, 0.0f);
      // The face list is read in place: its element access would grow it.
      for (uint64_t k = 0; k < v.face_indices.used; k++) {
        const unsigned long f = v.face_indices.elements[k];
        if (f >= nf) continue;  // a face the producer has cut off
        const zel_vector3<float>& n = faces.elements[f].normal;
        sum = zel_vector3<float>(sum.x + n.x, sum.y + n.y, sum.z + n.z);
      }
      v.normal = zel_normalized_or_zero(sum);
    }
  }
}

void zel_2dgrid_mesh::dump_zel_mesh(zel_mesh<float>* mesh)
{
  if (!mesh || !mesh->data) return;
  zel_mesh_data<float>& d = *mesh->data;
  const uint64_t rows = row_count();
  uint64_t total = 0;
  for (uint64_t i = 0; i < rows; i++) total += row_length(i);
  d.vertices.set_used(0);
  d.vertex_normals.set_used(0);
  d.vertex_colors.set_used(0);
  d.vertex_tex_coords.set_used(0);
  reserve(d.vertices, total);
  reserve(d.vertex_normals, total);
  reserve(d.vertex_colors, total);
  reserve(d.vertex_tex_coords, total);
  uint64_t k = 0;
  for (uint64_t i = 0; i < rows; i++) {
    const uint64_t cols = row_length(i);
    for (uint64_t j = 0; j < cols; j++, k++) {
      zel_grid_vertex& v = vertices.elements[i].elements[j];
      v.mesh_index = k;
      d.vertices.elements[k] = v.coord;
      d.vertex_normals.elements[k] = v.normal;
      d.vertex_colors.elements[k] = v.color;
      d.vertex_tex_coords.elements[k] = zel_tex_coord2f{v.tex_coord[0], v.tex_coord[1]};
    }
  }
  d.vertices.set_used(total);
  d.vertex_normals.set_used(total);
  d.vertex_colors.set_used(total);
  d.vertex_tex_coords.set_used(total);

  // The faces are written every time: an equal face count says nothing about equal corners
  // once rows have changed length.
  const uint64_t nf = face_count();
  d.faces.set_used(0);
  reserve(d.faces, nf);
  uint64_t written = 0;
  for (uint64_t f = 0; f < nf; f++) {
    const zel_2dgrid_face& face = faces.elements[f];
    const zel_grid_vertex* a = vertex(face.a_row, face.a_col);
    const zel_grid_vertex* b = vertex(face.b_row, face.b_col);
    const zel_grid_vertex* c = vertex(face.c_row, face.c_col);
    if (!a || !b || !c) continue;
    d.faces.elements[written++] =
        zel_face3{(uint32_t)a->mesh_index, (uint32_t)b->mesh_index, (uint32_t)c->mesh_index};
  }
  d.faces.set_used(written);
}

void zel_2dgrid_mesh::cleanup()
{
  if (vertices.elements)
    for (uint64_t i = 0; i < vertices.allocated; i++) vertices.elements[i].clear();
  vertices.clear();
  faces.clear();
}
