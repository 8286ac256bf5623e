// Fuzz target over the OBJ/robj and zem readers from memory: whatever the bytes, every face index
// stays below the vertex count; the OBJ reader's texture and normal arrays are empty or as long as
// asked (zem blocks are taken as they stand, whatever their lengths).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "module/zel_mesh.h"
#include "zel_obj_reader.h"
#include "zel_zem_reader.h"

namespace {

void check_faces(const zel_mesh_data<float>& m)
{
  for (uint64_t f = 0; f < m.faces.used; ++f)
    if (m.faces.elements[f].a >= m.vertices.used || m.faces.elements[f].b >= m.vertices.used ||
        m.faces.elements[f].c >= m.vertices.used)
      std::abort();
}

void check_obj(const zel_mesh_data<float>& m, uint64_t pairs)
{
  check_faces(m);
  if (m.vertex_tex_coords.used && m.vertex_tex_coords.used != m.vertices.used * pairs &&
      m.vertex_tex_coords.used != m.vertices.used)
    std::abort();
  if (m.vertex_normals.used && m.vertex_normals.used != m.vertices.used) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  zel_mesh<float> mesh;
  if (mode & 1) {
    size_t at = 0;
    zel_zem_read(
        [&](void* out, uint64_t n) {
          const uint64_t k = std::min<uint64_t>(n, body.size() - at);
          std::memcpy(out, body.data() + at, k);
          at += k;
          return k;
        },
        body.size(), *mesh.data);
    check_faces(*mesh.data);
  } else {
    zel_obj_options options;
    options.per_corner = mode & 2;
    options.robj = mode & 4;
    options.center = mode & 8;
    zel_obj_read(zel_obj_memory_lines(body, (mode & 16) ? 7 : 65535), options, *mesh.data);
    check_obj(*mesh.data, options.robj ? 2 : 1);
  }
  return 0;
}
