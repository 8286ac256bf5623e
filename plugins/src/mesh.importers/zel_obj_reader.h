// The OBJ and robj text reader: "v", "vt", "vn", "f" (and robj's "vt2") lines into mesh arrays,
// in the shared-vertex or the per-corner layout.
#ifndef ZEL_PLUGIN_MESH_IMPORTERS_OBJ_READER_H
#define ZEL_PLUGIN_MESH_IMPORTERS_OBJ_READER_H

#include <functional>
#include <string>

#include "module/zel_mesh.h"
#include "zel_mesh_read_guard.h"

// Gives the next line (as the file system's line reader hands it, line feed included when it
// fits); false at the end of the data.
typedef std::function<bool(std::string& line)> zel_obj_line_source;

struct zel_obj_options {
  bool per_corner = true;  // every face gets three vertices of its own, with texture pairs and normals
  bool robj = false;       // "vt2" lines: a second texture set
  bool center = false;     // the bounding box is moved onto the origin
};

// Replaces the vertices, vertex normals, texture coordinates and faces of `mesh` with what the
// lines give; colours and the other arrays are left alone. Faces that name a vertex the file does
// not have are left out; texture pairs and normals named outside their lists read as zeros; the
// texture coordinate and normal arrays are empty or exactly as long as the layout asks.
// The guard is asked as the vertices the mesh will have grow (a "v" line in the shared layout,
// a face in the per-corner one) and as the lists grow; when it says no, reading stops there, the
// mesh is left as it was and the result is false. Storage that cannot be had throws
// std::bad_alloc, the mesh left as it was or, when it was being written, empty.
bool zel_obj_read(const zel_obj_line_source& lines, const zel_obj_options& options, zel_mesh_data<float>& mesh,
                  const zel_mesh_read_guard& guard = zel_mesh_read_guard());

// Lines of a text in memory, cut as the file system's reader cuts them (at most `piece` - 1
// characters at a time): for tests and fuzzing.
zel_obj_line_source zel_obj_memory_lines(const std::string& text, size_t piece = 65535);

#endif
