// Small helpers shared by the interpreter branches that build and edit the graph.
#ifndef ZEL_CORE_ZEL_ENGINE_CMD_UTIL_H
#define ZEL_CORE_ZEL_ENGINE_CMD_UTIL_H

#include <cfloat>
#include <cmath>
#include <cstring>

#include "foundation/zel_string.h"
#include "foundation/zel_string_helper.h"

namespace zel_engine_cmd {

// Whether s begins with prefix (plain bytes; the empty prefix begins everything).
inline bool begins_with(const zel_string& s, const zel_string& prefix)
{
  const size_t n = prefix.size();
  if (s.size() < n) return false;
  return n == 0 || std::memcmp(s.chars.elements, prefix.chars.elements, n) == 0;
}

// A command's number word as a 32-bit float: strtod in the C locale, 0 for text that is no
// number. Finite values beyond the float range become the largest float of their sign (a
// plain conversion of such a double is undefined); infinities and NaN pass as they are.
inline float number_word(const zel_string& word)
{
  const double v = zel_string_helper::s2d(word);
  if (std::isfinite(v)) {
    if (v > FLT_MAX) return FLT_MAX;
    if (v < -FLT_MAX) return -FLT_MAX;
  }
  return static_cast<float>(v);
}

}  // namespace zel_engine_cmd

#endif
