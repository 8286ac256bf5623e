// The zem reader: a tag and four length-prefixed blocks that are the raw vertex, normal, texture
// coordinate and face arrays of a mesh. Everything is read and checked into new buffers before the
// mesh is touched, so a damaged file never leaves a half-replaced mesh.
#ifndef ZEL_PLUGIN_MESH_IMPORTERS_ZEM_READER_H
#define ZEL_PLUGIN_MESH_IMPORTERS_ZEM_READER_H

#include <cstdint>
#include <functional>

#include "module/zel_mesh.h"
#include "zel_mesh_read_guard.h"

// refused: the guard said no (it says why); the mesh is unchanged.
enum class zel_zem_result { ok, bad_tag, damaged, refused };

// Copies up to `length` bytes into `destination`; returns how many it copied.
typedef std::function<uint64_t(void* destination, uint64_t length)> zel_zem_byte_source;

// Reads a file of `size` bytes. On ok the four arrays of `mesh` are replaced (an absent block gives
// an empty array); otherwise the mesh is unchanged.
// A block larger than what is left of the file, more than 2,147,483,647 records, a file that ends
// inside a count or a block, or a face index not below the new vertex count is damaged.
// `on_block` (may be empty) hears of each non-zero byte count as it is read, block 0 to 3.
// The guard is asked before each block is taken (the vertex block's records are the mesh's
// vertices), and before the mesh's arrays are replaced.
zel_zem_result zel_zem_read(const zel_zem_byte_source& read, uint64_t size, zel_mesh_data<float>& mesh,
                            const std::function<void(int block, uint64_t bytes)>& on_block = {},
                            const zel_mesh_read_guard& guard = zel_mesh_read_guard());

#endif
