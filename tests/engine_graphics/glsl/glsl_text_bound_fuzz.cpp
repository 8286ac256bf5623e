// The bound on shader texts after macro expansion over arbitrary texts: it must end, quickly,
// without a crash or a read past the text, whatever the macros and directives.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zel_glsl/zel_glsl_text_bound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  zel_glsl_text_within_bound(text.c_str());
  return 0;
}
