#include "zelfst/zel_lzma.h"

#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// lc=3, lp=0, pb=2: the property byte every classic encoder writes by default.
constexpr unsigned LC = 3, LP = 0, PB = 2;

void put_le(unsigned char* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint64_t get_le(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

struct header {
  int filter;
  uint64_t size;
  lzma_options_lzma* options;  // from lzma_properties_decode, freed by the caller
};

zel_lzma_result parse_header(const unsigned char* payload, uint64_t payload_size, header* h, bool want_options) {
  h->options = nullptr;
  if (!payload || payload_size < ZEL_LZMA_HEADER_SIZE) return ZEL_LZMA_BAD_HEADER;
  if (payload[0] > 1) return ZEL_LZMA_BAD_HEADER;
  h->filter = payload[0];
  h->size = get_le(payload + 6, 8);
  if (h->size > ZEL_LZMA_MAX_DATA_SIZE) return ZEL_LZMA_BAD_HEADER;
  // Let liblzma judge the property bytes, so we accept exactly what it can decode.
  lzma_filter f{LZMA_FILTER_LZMA1EXT, nullptr};
  if (lzma_properties_decode(&f, nullptr, payload + 1, 5) != LZMA_OK) return ZEL_LZMA_BAD_HEADER;
  if (want_options) {
    h->options = static_cast<lzma_options_lzma*>(f.options);
  } else {
    free(f.options);
  }
  return ZEL_LZMA_OK;
}

}  // namespace

uint64_t zel_lzma_encode_capacity(uint64_t size) { return size / 20 * 21 + 65536; }

zel_lzma_result zel_lzma_get_uncompressed_size(const unsigned char* payload, uint64_t payload_size,
                                               uint64_t* size) {
  header h;
  zel_lzma_result r = parse_header(payload, payload_size, &h, false);
  if (r == ZEL_LZMA_OK && size) *size = h.size;
  return r;
}

namespace {

// One decoding pass with the given dictionary. On failure *reached is the output produced before
// the stream was refused.
zel_lzma_result decode_pass(const unsigned char* stream, uint64_t stream_size, int filter, uint64_t size,
                            lzma_options_lzma opt, uint32_t dict_size, unsigned char** out, uint64_t* reached,
                            const std::atomic<bool>* cancel) {
  *out = nullptr;
  *reached = 0;
  opt.dict_size = dict_size;
  opt.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  lzma_set_ext_size(opt, size);
  lzma_filter filters[3];
  int n = 0;
  if (filter == 1) filters[n++] = lzma_filter{LZMA_FILTER_X86, nullptr};
  filters[n++] = lzma_filter{LZMA_FILTER_LZMA1EXT, &opt};
  filters[n] = lzma_filter{LZMA_VLI_UNKNOWN, nullptr};

  lzma_stream strm = LZMA_STREAM_INIT;
  lzma_ret ret = lzma_raw_decoder(&strm, filters);
  if (ret != LZMA_OK) return ret == LZMA_MEM_ERROR ? ZEL_LZMA_NO_MEMORY : ZEL_LZMA_BAD_HEADER;

  // Grow the output with what the stream yields; the header's size is only an upper bound
  // until the stream has shown it.
  uint64_t capacity = stream_size * 8 + 65536;
  if (capacity > size) capacity = size;
  unsigned char* buf = static_cast<unsigned char*>(malloc(capacity));
  if (!buf) {
    lzma_end(&strm);
    return ZEL_LZMA_NO_MEMORY;
  }
  strm.next_in = stream;
  strm.avail_in = stream_size;
  strm.next_out = buf;
  // Output is offered a chunk at a time, so that a cancel is seen between chunks.
  uint64_t filled = 0;
  zel_lzma_result r = ZEL_LZMA_BAD_STREAM;
  for (;;) {
    if (cancel && cancel->load(std::memory_order_relaxed)) {
      r = ZEL_LZMA_CANCELLED;
      break;
    }
    if (filled == capacity) {
      if (capacity == size) break;  // more output than the header allows
      uint64_t grown = capacity * 2 > size ? size : capacity * 2;
      unsigned char* nb = static_cast<unsigned char*>(realloc(buf, grown));
      if (!nb) {
        r = ZEL_LZMA_NO_MEMORY;
        break;
      }
      buf = nb;
      capacity = grown;
    }
    const uint64_t offered = std::min(capacity - filled, ZEL_LZMA_DECODE_CHUNK);
    strm.next_out = buf + filled;
    strm.avail_out = offered;
    ret = lzma_code(&strm, LZMA_FINISH);
    filled += offered - strm.avail_out;
    if (ret == LZMA_STREAM_END) {
      if (strm.total_out == size) r = ZEL_LZMA_OK;
      break;
    }
    if (ret != LZMA_OK) {
      if (ret == LZMA_MEM_ERROR) r = ZEL_LZMA_NO_MEMORY;
      break;
    }
  }
  *reached = strm.total_out;
  lzma_end(&strm);
  if (r != ZEL_LZMA_OK) {
    free(buf);
    return r;
  }
  *out = buf;
  return ZEL_LZMA_OK;
}

}  // namespace

zel_lzma_result zel_lzma_decode(const unsigned char* payload, uint64_t payload_size, unsigned char** out,
                                uint64_t* out_size, uint64_t first_window, const std::atomic<bool>* cancel) {
  *out = nullptr;
  *out_size = 0;
  header h;
  zel_lzma_result r = parse_header(payload, payload_size, &h, true);
  if (r != ZEL_LZMA_OK) return r;
  const lzma_options_lzma opt = *h.options;
  free(h.options);
  if (h.size == 0) return ZEL_LZMA_OK;

  // A dictionary larger than the output is never referenced. Beyond that, the header's
  // dictionary size is only a claim: the decoder reserves it whole before reading a byte, so it
  // starts small and grows only once the stream has produced more than the window it had (a
  // reference past the window is refused, so no wrong byte comes out of a smaller one).
  const uint64_t wanted = std::min<uint64_t>(opt.dict_size, std::max<uint64_t>(h.size, LZMA_DICT_SIZE_MIN));
  uint64_t dict = std::min(wanted, std::max<uint64_t>(first_window, LZMA_DICT_SIZE_MIN));
  const unsigned char* stream = payload + ZEL_LZMA_HEADER_SIZE;
  const uint64_t stream_size = payload_size - ZEL_LZMA_HEADER_SIZE;
  for (;;) {
    unsigned char* buf = nullptr;
    uint64_t reached = 0;
    r = decode_pass(stream, stream_size, h.filter, h.size, opt, static_cast<uint32_t>(dict), &buf, &reached, cancel);
    if (r == ZEL_LZMA_OK) {
      *out = buf;
      *out_size = h.size;
      return r;
    }
    if (r != ZEL_LZMA_BAD_STREAM || dict >= wanted || reached <= dict) return r;
    dict = std::min(wanted, std::max(dict, reached) * 2);
  }
}

namespace {

zel_lzma_result encode_one(const unsigned char* data, uint64_t size, bool x86, unsigned char* out,
                           uint64_t capacity, uint64_t* produced) {
  *produced = 0;
  if (capacity < ZEL_LZMA_HEADER_SIZE) return ZEL_LZMA_OUTPUT_FULL;
  lzma_options_lzma opt;
  if (lzma_lzma_preset(&opt, 6)) return ZEL_LZMA_NO_MEMORY;
  opt.dict_size = ZEL_LZMA_DICTIONARY_SIZE;
  opt.lc = LC;
  opt.lp = LP;
  opt.pb = PB;
  opt.ext_flags = 0;  // no end marker: the header carries the size
  lzma_set_ext_size(opt, size);

  lzma_filter filters[3];
  int n = 0;
  if (x86) filters[n++] = lzma_filter{LZMA_FILTER_X86, nullptr};
  filters[n++] = lzma_filter{LZMA_FILTER_LZMA1EXT, &opt};
  filters[n] = lzma_filter{LZMA_VLI_UNKNOWN, nullptr};

  out[0] = x86 ? 1 : 0;
  out[1] = static_cast<unsigned char>((PB * 5 + LP) * 9 + LC);
  put_le(out + 2, ZEL_LZMA_DICTIONARY_SIZE, 4);
  put_le(out + 6, size, 8);
  size_t pos = 0;
  lzma_ret ret = lzma_raw_buffer_encode(filters, nullptr, data, size, out + ZEL_LZMA_HEADER_SIZE, &pos,
                                        capacity - ZEL_LZMA_HEADER_SIZE);
  if (ret == LZMA_BUF_ERROR) return ZEL_LZMA_OUTPUT_FULL;
  if (ret == LZMA_MEM_ERROR) return ZEL_LZMA_NO_MEMORY;
  if (ret != LZMA_OK) return ZEL_LZMA_BAD_STREAM;
  *produced = ZEL_LZMA_HEADER_SIZE + pos;
  return ZEL_LZMA_OK;
}

}  // namespace

zel_lzma_result zel_lzma_encode(const unsigned char* data, uint64_t size, unsigned char* out,
                                uint64_t capacity, uint64_t* produced, zel_lzma_filter_mode mode) {
  *produced = 0;
  if (size > ZEL_LZMA_MAX_DATA_SIZE) return ZEL_LZMA_TOO_LARGE;
  if (!data && size) return ZEL_LZMA_BAD_STREAM;
  static const unsigned char nothing = 0;
  if (!data) data = &nothing;
  if (mode != ZEL_LZMA_FILTER_AUTO) return encode_one(data, size, mode == ZEL_LZMA_FILTER_X86, out, capacity, produced);

  uint64_t plain_size = 0;
  zel_lzma_result plain = encode_one(data, size, false, out, capacity, &plain_size);
  if (plain != ZEL_LZMA_OK && plain != ZEL_LZMA_OUTPUT_FULL) return plain;
  // The converted result goes to a scratch buffer that only needs to beat the plain one.
  uint64_t scratch_cap = plain == ZEL_LZMA_OK ? plain_size : capacity;
  unsigned char* scratch = static_cast<unsigned char*>(malloc(scratch_cap ? scratch_cap : 1));
  if (!scratch) {
    if (plain != ZEL_LZMA_OK) return ZEL_LZMA_NO_MEMORY;
    *produced = plain_size;
    return ZEL_LZMA_OK;
  }
  uint64_t x86_size = 0;
  zel_lzma_result x86 = encode_one(data, size, true, scratch, scratch_cap, &x86_size);
  if (x86 == ZEL_LZMA_OK && (plain != ZEL_LZMA_OK || x86_size < plain_size)) {
    memcpy(out, scratch, x86_size);
    *produced = x86_size;
    free(scratch);
    return ZEL_LZMA_OK;
  }
  free(scratch);
  if (plain != ZEL_LZMA_OK) return x86 == ZEL_LZMA_OUTPUT_FULL || x86 == ZEL_LZMA_OK ? ZEL_LZMA_OUTPUT_FULL : x86;
  // The plain result is still intact in out: encode_one wrote nothing there for the x86 attempt.
  *produced = plain_size;
  return ZEL_LZMA_OK;
}
