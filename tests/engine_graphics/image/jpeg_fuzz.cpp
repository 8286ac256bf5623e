// libFuzzer target: the JPEG reader over arbitrary bytes in memory.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "jpeg/zel_jpeg.h"

namespace {
// Every pixel byte is read into this, so that ASan sees a buffer shorter than promised.
volatile unsigned char g_sink;
const unsigned k_fuzz_side = 1024;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  zel_image_memory memory = { data, size, 0 };
  CJPEGTest jpeg;
  zel_string error;
  if (jpeg.LoadJPEGSource(zel_image_memory_source(&memory), error, k_fuzz_side) == 1)
  {
    if (jpeg.GetResX() <= 0 || jpeg.GetResY() <= 0 || jpeg.GetResX() > (int)k_fuzz_side ||
        jpeg.GetResY() > (int)k_fuzz_side || !jpeg.Pixels)
      abort();
    const size_t count = (size_t)jpeg.GetResX() * jpeg.GetResY() * 3;
    for (size_t i = 0; i < count; ++i)
      g_sink ^= jpeg.Pixels[i];
  }
  else if (jpeg.Pixels)
  {
    abort();
  }
  return 0;
}
