// A vertex buffer and an index buffer built from growable arrays. The blocks lie in one
// GL_ARRAY_BUFFER in the order normals, texture coordinates, colours, vertices (each only when its
// array is not empty); the index buffer always streams. While the vertex and index counts stay
// those of the last full upload, changed blocks are rewritten in place; otherwise the owner
// deletes both buffers and builds them again with init_vbo.
#ifndef ZEL_VBO_BUCKET_H
#define ZEL_VBO_BUCKET_H

#include <GL/glew.h>

#include <cstdint>

#include "foundation/zel_avector.h"
#include "module/zel_mesh.h"
#include "module/zel_vector3.h"

struct zel_face1 {
  uint32_t index;
};

struct zel_vertex4f {
  float x, y, z, w;
};

// F: the index element; usage_default: the GL usage a new bucket records; C: the colour element
// (16 bytes); T: the texture-coordinate element (8 bytes). The second argument is not used by the
// particle renderer.
template <class F, unsigned kind, unsigned usage_default, class C, class T>
class zel_vbo_bucket {
 public:
  enum : uint8_t { vertices_changed = 1, normals_changed = 2, colors_changed = 4, tex_coords_changed = 8 };
  enum : uint8_t { normal_array = 2, color_array = 4, tex_coord_array = 8 };

  zel_array<zel_vertex4f> vertices;
  zel_array<zel_vector3<float>> normals;
  zel_array<C> colors;
  zel_array<T> tex_coords;
  zel_array<F> indices;
  uint64_t normal_offset = 0, vertex_offset = 0, tex_coord_offset = 0, color_offset = 0;
  uint8_t invalidation = 0;
  uint8_t client_arrays = 0;
  GLuint vertex_buffer = 0;
  GLuint index_buffer = 0;
  GLenum usage = usage_default;
  uint64_t uploaded_vertices = 0;
  uint64_t uploaded_indices = 0;

  zel_vbo_bucket() = default;
  zel_vbo_bucket(const zel_vbo_bucket&) = delete;
  zel_vbo_bucket& operator=(const zel_vbo_bucket&) = delete;
  ~zel_vbo_bucket() { delete_buffers(); }

  static bool available() { return glGenBuffers && glBindBuffer && glBufferData && glBufferSubData && glDeleteBuffers; }

  // Builds both buffers when there is no vertex buffer yet.
  bool init_vbo(GLenum buffer_usage)
  {
    if (vertex_buffer) return true;
    if (!available()) return false;
    usage = buffer_usage;
    normal_offset = vertex_offset = tex_coord_offset = color_offset = 0;
    const uint64_t size = normals.used * 12 + tex_coords.used * 8 + (vertices.used + colors.used) * 16 + 10;
    glGenBuffers(1, &vertex_buffer);
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)size, nullptr, usage);
    uint64_t offset = 0;
    if (normals.used) {
      normal_offset = offset;
      glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)offset, (GLsizeiptr)(normals.used * 12), normals.elements);
      offset += normals.used * 12;
    }
    if (tex_coords.used) {
      tex_coord_offset = offset;
      glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)offset, (GLsizeiptr)(tex_coords.used * 8), tex_coords.elements);
      offset += tex_coords.used * 8;
    }
    if (colors.used) {
      color_offset = offset;
      glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)offset, (GLsizeiptr)(colors.used * 16), colors.elements);
      offset += colors.used * 16;
    }
    vertex_offset = offset;
    if (vertices.used)
      glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)offset, (GLsizeiptr)(vertices.used * 16), vertices.elements);
    uploaded_vertices = vertices.used;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (!index_buffer) glGenBuffers(1, &index_buffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(indices.used * sizeof(F)), indices.elements, GL_STREAM_DRAW);
    uploaded_indices = indices.used;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    invalidation = 0;
    return true;
  }

  // True when the buffers still fit the arrays, so changed blocks can be rewritten in place.
  bool fits() const
  {
    return vertex_buffer && indices.used != 0 && vertices.used == uploaded_vertices && indices.used == uploaded_indices;
  }

  // Rewrites the flagged blocks of a buffer that still fits; does nothing otherwise.
  void update_in_place()
  {
    if (!fits()) return;
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer);
    if ((invalidation & normals_changed) && normals.used)
      glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)normal_offset, (GLsizeiptr)(normals.used * 12), normals.elements);
    if ((invalidation & tex_coords_changed) && tex_coords.used)
      glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)tex_coord_offset, (GLsizeiptr)(tex_coords.used * 8),
                      tex_coords.elements);
    if ((invalidation & colors_changed) && colors.used)
      glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)color_offset, (GLsizeiptr)(colors.used * 16), colors.elements);
    if (invalidation & vertices_changed)
      glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)vertex_offset, (GLsizeiptr)(vertices.used * 16), vertices.elements);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    invalidation = 0;
  }

  void delete_buffers()
  {
    if (!vertex_buffer && !index_buffer) return;
    if (glDeleteBuffers) {
      if (index_buffer) glDeleteBuffers(1, &index_buffer);
      if (vertex_buffer) glDeleteBuffers(1, &vertex_buffer);
    }
    index_buffer = vertex_buffer = 0;
  }

  // Points GL's client arrays into the buffer and draws `count` points of the index buffer.
  void draw_points(uint64_t count)
  {
    client_arrays = 0;
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer);
    if (colors.used) {
      glColorPointer(4, GL_FLOAT, 0, reinterpret_cast<const void*>(color_offset));
      client_arrays |= color_array;
    }
    if (normals.used) {
      glNormalPointer(GL_FLOAT, 0, reinterpret_cast<const void*>(normal_offset));
      client_arrays |= normal_array;
    }
    if (tex_coords.used) {
      glTexCoordPointer(2, GL_FLOAT, 0, reinterpret_cast<const void*>(tex_coord_offset));
      client_arrays |= tex_coord_array;
    }
    glVertexPointer(4, GL_FLOAT, 0, reinterpret_cast<const void*>(vertex_offset));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    if (client_arrays & color_array) glEnableClientState(GL_COLOR_ARRAY);
    if (client_arrays & normal_array) glEnableClientState(GL_NORMAL_ARRAY);
    if (client_arrays & tex_coord_array) glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glDrawElements(GL_POINTS, (GLsizei)(count ? count : indices.used), GL_UNSIGNED_INT, nullptr);
    glDisableClientState(GL_VERTEX_ARRAY);
    if (client_arrays & color_array) glDisableClientState(GL_COLOR_ARRAY);
    if (client_arrays & normal_array) glDisableClientState(GL_NORMAL_ARRAY);
    if (client_arrays & tex_coord_array) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  }
};

#endif
