#pragma once
// How a float array's text was read before it was read in place: cut into part strings at ";",
// then each part read as a number. What the engine reads now must give the same values.
#include <cstring>
#include <vector>

#include "foundation/zel_text.h"
#include "graph/zel_graph_number.h"

namespace gt {

inline std::vector<float> float_array_by_parts(const zel_string& text) {
  std::vector<zel_string> parts;
  explode(text, zel_string(";"), parts, 0);
  std::vector<float> values;
  for (const zel_string& part : parts) values.push_back((float)zel_graph_parse_double(part));
  return values;
}

// Equal element for element to the last bit (NaNs and the sign of zero included).
inline bool same_floats(const float* a, size_t n, const std::vector<float>& b) {
  return n == b.size() && (n == 0 || std::memcmp(a, b.data(), n * sizeof(float)) == 0);
}

}  // namespace gt
