// What a mesh reader asks before it takes more: the importer answers from the mesh limits and its
// state's budget, and a reader told no stops at once and leaves the mesh as it was. A file is
// read synchronously, so one beyond a limit must stop being read as soon as it passes it.
#ifndef ZEL_PLUGIN_MESH_IMPORTERS_READ_GUARD_H
#define ZEL_PLUGIN_MESH_IMPORTERS_READ_GUARD_H

#include <cstdint>
#include <functional>

struct zel_mesh_read_guard {
  // Before the mesh being read has `vertices` vertices.
  std::function<bool(uint64_t vertices)> vertices;
  // Before the mesh being read has `faces` faces that share its vertices.
  std::function<bool(uint64_t faces)> faces;
  // Before the reading holds `bytes` in all beside the mesh (its lists and buffers).
  std::function<bool(uint64_t bytes)> reading;
  // Before the mesh's arrays are written: its vertices and the bytes those arrays then take.
  std::function<bool(uint64_t vertices, uint64_t bytes)> mesh;

  bool allow_vertices(uint64_t v) const { return !vertices || vertices(v); }
  bool allow_faces(uint64_t f) const { return !faces || faces(f); }
  bool allow_reading(uint64_t bytes) const { return !reading || reading(bytes); }
  bool allow_mesh(uint64_t v, uint64_t bytes) const { return !mesh || mesh(v, bytes); }
};

#endif
