/*
 * Reads a tagged binary file of four length-prefixed blocks straight into malloc'd buffers and
 * hands them to a mesh as its arrays. The buffers stay local until the counts, the face indices
 * and the guard have passed, so an early return can free them and leave the mesh alone. Only then
 * does take move ownership over, array by array, with no failing step in between.
 */
#include "zel_zem_reader.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint64_t max_records = 2147483647;
const uint64_t record_size[4] = {12, 12, 8, 12};  // vertices, normals, texture pairs, faces

// Makes the array own `buffer` with `records` elements, dropping (never freeing) borrowed storage.
template <class T>
void take(zel_array<T>& array, void* buffer, uint64_t records)
{
  if (!array.is_volatile) std::free(array.elements);
  array.is_volatile = 0;
  array.elements = static_cast<T*>(buffer);
  array.allocated = buffer ? records : 0;
  array.used = array.allocated;
}

}  // namespace

zel_zem_result zel_zem_read(const zel_zem_byte_source& read, uint64_t size, zel_mesh_data<float>& mesh,
                            const std::function<void(int block, uint64_t bytes)>& on_block,
                            const zel_mesh_read_guard& guard)
{
  char tag[4] = {0, 0, 0, 0};
  uint64_t taken = read(tag, 4);
  // The comparison covers four bytes, so the byte after "zem" has to be zero.
  if (std::strncmp(tag, "zem", 4) != 0) return zel_zem_result::bad_tag;

  void* blocks[4] = {nullptr, nullptr, nullptr, nullptr};
  uint64_t records[4] = {0, 0, 0, 0};
  uint64_t held = 0;
  auto fail = [&](zel_zem_result result = zel_zem_result::damaged) {
    for (void* b : blocks) std::free(b);
    return result;
  };
  for (int b = 0; b < 4; ++b) {
    unsigned char count_bytes[8];
    // Testing size < taken first keeps the unsigned subtraction from wrapping.
    if (size < taken || size - taken < 8 || read(count_bytes, 8) != 8) return fail();
    taken += 8;
    uint64_t count = 0;
    // The count is stored low byte first: 24, 1 and six zeros give 280 bytes.
    for (int i = 7; i >= 0; --i) count = (count << 8) | count_bytes[i];
    if (count == 0) continue;
    if (on_block) on_block(b, count);
    // Nothing is allocated on a count the file cannot hold.
    if (count > size - taken || count / record_size[b] > max_records) return fail();
    if (b == 0 && !guard.allow_vertices(count / record_size[b])) return fail(zel_zem_result::refused);
    if (b == 3 && !guard.allow_faces(count / record_size[b])) return fail(zel_zem_result::refused);
    if (!guard.allow_reading(held + count)) return fail(zel_zem_result::refused);
    held += count;
    blocks[b] = std::malloc(count);
    if (!blocks[b] || read(blocks[b], count) != count) return fail();
    taken += count;
    // A partial record at the end is dropped: 30 bytes of vertices make 2 records.
    records[b] = count / record_size[b];
    if (records[b] == 0) {
      std::free(blocks[b]);
      blocks[b] = nullptr;
    }
  }
  const zel_face3* faces = static_cast<const zel_face3*>(blocks[3]);
  // With no vertices records[0] is 0, so a single face is enough to fail.
  for (uint64_t f = 0; f < records[3]; ++f)
    if (faces[f].a >= records[0] || faces[f].b >= records[0] || faces[f].c >= records[0]) return fail();

  if (!guard.allow_mesh(records[0], held)) return fail(zel_zem_result::refused);
  take(mesh.vertices, blocks[0], records[0]);
  take(mesh.vertex_normals, blocks[1], records[1]);
  take(mesh.vertex_tex_coords, blocks[2], records[2]);
  take(mesh.faces, blocks[3], records[3]);
  return zel_zem_result::ok;
}
