// Archive payloads that decode to many zero bytes (hundreds of MiB from a few hundred KB), and the
// record that carries one in a package, for tests and benchmarks of what decoding costs.
#ifndef TESTS_SUPPORT_ZEL_ZERO_PAYLOAD_H
#define TESTS_SUPPORT_ZEL_ZERO_PAYLOAD_H

#include <lzma.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zelfst/zel_lzma.h"

namespace zel_test_packages {

// The payload (filter byte 0, properties, dictionary, size, stream without an end marker) of
// `size` zero bytes, fed to liblzma's fast mode a MiB at a time. Empty when liblzma fails.
inline std::string zero_payload(uint64_t size)
{
  const uint32_t dictionary = 1u << 16;
  lzma_options_lzma opt;
  if (lzma_lzma_preset(&opt, 0)) return std::string();
  opt.dict_size = dictionary;
  opt.lc = 3;
  opt.lp = 0;
  opt.pb = 2;
  opt.mode = LZMA_MODE_FAST;
  opt.mf = LZMA_MF_HC3;
  opt.nice_len = 273;
  opt.depth = 1;
  opt.ext_flags = 0;
  lzma_set_ext_size(opt, size);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&strm, filters) != LZMA_OK) return std::string();

  std::string payload(ZEL_LZMA_HEADER_SIZE, '\0');
  payload[1] = static_cast<char>((2 * 5 + 0) * 9 + 3);
  for (int i = 0; i < 4; ++i) payload[2 + i] = static_cast<char>(dictionary >> (8 * i));
  for (int i = 0; i < 8; ++i) payload[6 + i] = static_cast<char>(size >> (8 * i));

  const std::vector<uint8_t> zeros(1u << 20, 0);
  std::vector<uint8_t> out(1u << 16);
  uint64_t fed = 0;
  lzma_ret ret = LZMA_OK;
  while (ret == LZMA_OK) {
    if (strm.avail_in == 0 && fed < size) {
      const uint64_t n = size - fed < zeros.size() ? size - fed : zeros.size();
      strm.next_in = zeros.data();
      strm.avail_in = n;
      fed += n;
    }
    strm.next_out = out.data();
    strm.avail_out = out.size();
    ret = lzma_code(&strm, fed < size || strm.avail_in ? LZMA_RUN : LZMA_FINISH);
    payload.append(reinterpret_cast<const char*>(out.data()), out.size() - strm.avail_out);
  }
  lzma_end(&strm);
  return ret == LZMA_STREAM_END ? payload : std::string();
}

// One archive record: the length word, the name, a 0 byte, the payload.
inline std::string archive_record(const std::string& name, const std::string& payload)
{
  const uint64_t length = name.size() + 1 + payload.size();
  std::string record;
  for (int i = 0; i < 4; ++i) record += static_cast<char>(length >> (8 * i));
  return record + name + std::string(1, '\0') + payload;
}

}  // namespace zel_test_packages

#endif
