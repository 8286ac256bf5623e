// Sequence texts arrive from state files: any text must read into rows, play and write back
// without touching memory outside the rows, and what it writes must read back to itself.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "sequence/zel_sequence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // The first bytes choose the steps, the rest is the text.
  float steps[4] = {0.01f, 0.5f, -0.3f, 7.0f};
  if (size >= sizeof steps) {
    std::memcpy(steps, data, sizeof steps);
    data += sizeof steps;
    size -= sizeof steps;
  }
  std::string text(reinterpret_cast<const char*>(data), size);
  zel_sequence s;
  s.set_string(zel_string(text.c_str()));
  const uint64_t rows = s.items.size();
  if (rows == 0) __builtin_trap();
  for (int round = 0; round < 8; ++round)
    for (float step : steps) s.execute(step);
  if (s.items.size() != rows) __builtin_trap();

  zel_string first = s.get_string();
  zel_sequence again;
  again.set_string(first);
  zel_string second = again.get_string();
  zel_sequence third;
  third.set_string(second);
  if (!(third.get_string() == second)) __builtin_trap();

  zel_sequence copy(s);
  copy = again;
  copy.execute(1.0f);
  return 0;
}
