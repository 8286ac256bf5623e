// The archive payload codec: the classic in-memory LZMA format on top of liblzma.
//
// A payload is one filter byte (0: data compressed as it is, 1: the x86 branch-call converter ran
// over the data before compression), the 13-byte ".lzma" header (5 property bytes, 64-bit
// little-endian uncompressed size) and the LZMA stream. The stream may or may not end with an
// end marker; the size field is always the real size.
#ifndef ZELFST_ZEL_LZMA_H
#define ZELFST_ZEL_LZMA_H

#include <atomic>
#include <cstddef>
#include <cstdint>

// Bytes before the LZMA stream: filter byte, 5 property bytes, 8 size bytes.
constexpr uint64_t ZEL_LZMA_HEADER_SIZE = 14;
// Dictionary used for every archive entry.
constexpr uint32_t ZEL_LZMA_DICTIONARY_SIZE = 2097152;
// Largest entry the container can describe (its size travels as an unsigned 32-bit number).
constexpr uint64_t ZEL_LZMA_MAX_DATA_SIZE = 0xFFFFFFFFull;

enum zel_lzma_filter_mode {
  ZEL_LZMA_FILTER_NONE = 0,  // compress the data as it is
  ZEL_LZMA_FILTER_X86 = 1,   // run the x86 branch converter first
  ZEL_LZMA_FILTER_AUTO = 2,  // both, keep the smaller (ties keep the plain one)
};

enum zel_lzma_result {
  ZEL_LZMA_OK = 0,
  ZEL_LZMA_BAD_HEADER,   // too short, unknown filter byte, invalid properties, size above 4 GiB
  ZEL_LZMA_BAD_STREAM,   // the stream does not decode to exactly the size the header gives
  ZEL_LZMA_NO_MEMORY,
  ZEL_LZMA_OUTPUT_FULL,  // encoder: the result does not fit the caller's buffer
  ZEL_LZMA_TOO_LARGE,    // encoder: data of 4 GiB or more
  ZEL_LZMA_CANCELLED,    // decoder: the caller's cancel flag was set before the end
};

// Capacity of the output buffer that an encoding of `size` bytes is given: size / 20 * 21 + 65536.
uint64_t zel_lzma_encode_capacity(uint64_t size);

// Reads the uncompressed size from a payload's header after checking the filter byte and the
// properties. Fails (ZEL_LZMA_BAD_HEADER) for a payload shorter than its header or a size above
// ZEL_LZMA_MAX_DATA_SIZE.
zel_lzma_result zel_lzma_get_uncompressed_size(const unsigned char* payload, uint64_t payload_size,
                                               uint64_t* size);

// Decodes a whole payload. All or nothing: on success *out is a malloc'd buffer of exactly *out_size
// bytes (null when the size is 0) that the caller frees with free(); on failure *out is null and
// *out_size 0. Memory follows what the stream really produces, not what its header claims: the
// output buffer grows with the decoded bytes, and the dictionary starts at first_window (or the
// header's size, if smaller) and is enlarged, with a fresh pass, only after the stream has produced
// more than the window it had and then referred past it.
// The stream is decoded ZEL_LZMA_DECODE_CHUNK bytes of output at a time; a cancel flag that is set
// between two chunks ends the decode with ZEL_LZMA_CANCELLED (and nothing kept), so whoever
// waits for a decode that is no longer wanted waits for one chunk at most.
constexpr uint64_t ZEL_LZMA_FIRST_WINDOW = 8u << 20;
constexpr uint64_t ZEL_LZMA_DECODE_CHUNK = 4u << 20;
zel_lzma_result zel_lzma_decode(const unsigned char* payload, uint64_t payload_size, unsigned char** out,
                                uint64_t* out_size, uint64_t first_window = ZEL_LZMA_FIRST_WINDOW,
                                const std::atomic<bool>* cancel = nullptr);

// Encodes data into out (capacity bytes; zel_lzma_encode_capacity gives the usual figure) and stores
// the number of bytes produced. Dictionary 2 MiB, no end marker, the real size in the header.
zel_lzma_result zel_lzma_encode(const unsigned char* data, uint64_t size, unsigned char* out,
                                uint64_t capacity, uint64_t* produced,
                                zel_lzma_filter_mode mode = ZEL_LZMA_FILTER_AUTO);

#endif
