#include "zel_glsl/zel_glsl_text_loops.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace {

// Past this a loop's turns count as this many: far more than the driver copies.
constexpr double many_turns = 1e9;

bool is_name(std::string_view t) { return !t.empty() && (std::isalpha((unsigned char)t[0]) || t[0] == '_'); }

// A number at tokens[*i] (an optional "-" before it), its suffix ignored.
bool number_at(const std::vector<std::string_view>& tokens, size_t* i, double* value) {
  bool negative = false;
  if (*i < tokens.size() && tokens[*i] == "-") {
    negative = true;
    ++*i;
  }
  if (*i >= tokens.size()) return false;
  const std::string_view t = tokens[*i];
  double v = 0;
  const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (error != std::errc() || end == t.data() || !std::isfinite(v)) return false;
  ++*i;
  *value = negative ? -v : v;
  return true;
}

}  // namespace

uint64_t zel_glsl_loop_turns(const std::vector<std::string_view>& header, std::string_view* counter) {
  // The three parts, split at their semicolons.
  std::vector<std::string_view> part[3];
  size_t p = 0;
  for (std::string_view t : header) {
    if (t == ";") {
      if (++p == 3) return 0;
    } else {
      part[p].push_back(t);
    }
  }
  if (p != 2) return 0;

  // "[type] i = a"
  const std::vector<std::string_view>& init = part[0];
  size_t i = init.size() >= 2 && init[1] == "=" ? 0 : 1;
  if (i + 1 >= init.size() || !is_name(init[i]) || init[i + 1] != "=") return 0;
  const std::string_view name = init[i];
  i += 2;
  double a = 0;
  if (!number_at(init, &i, &a) || i != init.size()) return 0;

  // "i < b", "i <= b", "i > b", "i >= b"
  const std::vector<std::string_view>& cond = part[1];
  if (cond.size() < 3 || cond[0] != name || (cond[1] != "<" && cond[1] != ">")) return 0;
  const bool less = cond[1] == "<";
  i = 2;
  const bool or_equal = cond[i] == "=";
  if (or_equal) i++;
  double b = 0;
  if (!number_at(cond, &i, &b) || i != cond.size()) return 0;

  // "i++", "++i", "i--", "--i", "i += s", "i -= s"
  const std::vector<std::string_view>& step = part[2];
  double s = 0;
  if (step.size() == 3 && ((step[0] == name && step[1] == step[2]) || (step[2] == name && step[0] == step[1])) &&
      (step[1] == "+" || step[1] == "-")) {
    s = step[1] == "+" ? 1 : -1;
  } else if (step.size() >= 4 && step[0] == name && (step[1] == "+" || step[1] == "-") && step[2] == "=") {
    i = 3;
    if (!number_at(step, &i, &s) || i != step.size()) return 0;
    if (step[1] == "-") s = -s;
  } else {
    return 0;
  }
  // A loop that never ends, or that counts away from its bound: its turns are not told.
  if (s == 0 || (less && s < 0) || (!less && s > 0)) return 0;

  // Where the division of decimals lands just by a whole number, the count that the driver may
  // copy: a loop of "x < 3.2; x += 0.1" turns 32 times, not 33.
  const double x = (less ? b - a : a - b) / std::fabs(s);
  double turns = std::ceil(x - 1e-6);
  if (or_equal) {
    const double high = std::floor(x + 1e-6) + 1, low = std::floor(x - 1e-6) + 1;
    turns = high > (double)zel_glsl_unrolled_turns && low <= (double)zel_glsl_unrolled_turns ? low : high;
  }
  if (!(turns >= 1)) turns = 1;  // a loop that never turns (or NaN) counts its body once
  *counter = name;
  return (uint64_t)std::min(turns, many_turns);
}

uint64_t zel_glsl_loop_cost(uint64_t body, uint64_t turns) {
  const uint64_t copies = turns == 0 ? zel_glsl_unrolled_turns : turns;
  if (copies > zel_glsl_unrolled_turns) return body;
  const uint64_t most = std::max(body, zel_glsl_unrolled_tokens);
  return body > most / copies ? most : body * copies;
}
