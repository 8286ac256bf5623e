// libFuzzer target: the PNG reader over arbitrary bytes in memory.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "glpng/glpng.h"

namespace {
// Every pixel byte is read into this, so that ASan sees a buffer shorter than promised.
volatile unsigned char g_sink;
// Keeps single inputs fast; the reader's limit logic is the same for any value.
const unsigned k_fuzz_side = 1024;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  // The reader's messages on stdout would drown the fuzzer's report.
  if (!freopen("/dev/null", "w", stdout))
    return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  zel_image_memory memory = { data, size, 0 };
  pngRawInfo info = {};
  if (pngLoadRawSource("fuzz", &info, zel_image_memory_source(&memory), k_fuzz_side) == 1)
  {
    if (info.Width > k_fuzz_side || info.Height > k_fuzz_side)
      abort();
    const size_t pixel_bytes = (info.Components == 2 || info.Components == 4) ? 4 : 3;
    const size_t count = (size_t)info.Width * info.Height * pixel_bytes;
    for (size_t i = 0; i < count; ++i)
      g_sink ^= info.Data[i];
    free(info.Data);
    free(info.Palette);
  }
  return 0;
}
