/*
 * Estimates expression depth from a stream of tokens. Tokens gather until a semicolon or brace,
 * then one pass over the statement keeps a stack of open parentheses and brackets, folding each
 * closed level into the one around it. Depths of assigned names carry over to later statements, so
 * tokens must arrive in text order.
 */
#include "zel_glsl/zel_glsl_text_depth.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

bool is_operator(std::string_view t) { return t.size() == 1 && std::strchr("+-*/%<>=!&|^?:~", t[0]); }
bool is_identifier(std::string_view t) { return !t.empty() && (std::isalpha((unsigned char)t[0]) || t[0] == '_'); }

}  // namespace

void zel_glsl_depth_meter::add_token(std::string_view t) {
  if (t == ";" || t == "{" || t == "}") {
    // Comes before the brace is counted, so a statement ended by a function's last brace still
    // finds its names.
    measure();
    if (t == "{") braces++;
    if (t == "}" && braces > 0 && --braces == 0) values.clear();
    return;
  }
  // Only a view is kept: the characters must outlive the statement, and names in values last
  // longer still.
  statement.push_back(t);
}

// Also ends the pending statement, so tokens added afterwards start a new one.
uint64_t zel_glsl_depth_meter::deepest() {
  measure();
  return deepest_;
}

// Whether statement[i] is "=" alone, not part of "==".
bool zel_glsl_depth_meter::single_equals(size_t i) const { return at(i) == "=" && at(i + 1) != "="; }

// Needs an enclosing level. Siblings compete instead of adding up: (a + b) * (c + d + e) gives 1 +
// 2 = 3.
void zel_glsl_depth_meter::close_level() {
  const uint64_t d = levels.back().depth();
  levels.pop_back();
  levels.back().part = std::max(levels.back().part, d);
}

void zel_glsl_depth_meter::measure() {
  levels.assign(1, level());
  // The name the outermost level assigns to, where its "=" is, and the operators before the
  // value.
  std::string_view target;
  size_t target_equals = 0;
  bool assigning = false;
  uint64_t start = 0;
  auto declarator_ends = [&] {
    if (assigning) {
      // In x = a + b * c, operators is 3 and start 1, so x is worth 2; y = x + 1 then makes y
      // worth 1 + 2 = 3.
      const uint64_t d = levels[0].operators - start + levels[0].part;
      auto found = values.find(target);
      if (found != values.end())
        found->second.assigned_again = true;
      else
        values[target] = {d, false};
    }
    assigning = false;
    target = std::string_view();
  };
  for (size_t i = 0; i < statement.size(); i++) {
    const std::string_view t = statement[i];
    const bool outermost = levels.size() == 1;
    if (t == "(" || t == "[") {
      levels.push_back(level());
    } else if ((t == ")" || t == "]") && !outermost) {
      // The last piece of a for header has a ")" without its "("; it is skipped, so levels[0] is
      // never popped.
      close_level();
    } else if (t == ",") {
      // Must precede the reset below, which clears the counts this reads.
      if (outermost) declarator_ends();
      level& l = levels.back();
      l.before = l.depth();
      l.operators = l.part = 0;
    } else if (is_operator(t)) {
      levels.back().operators++;
      if (outermost && i == target_equals && !target.empty()) {
        assigning = true;
        start = levels[0].operators;
      }
    } else if (is_identifier(t)) {
      const std::string_view next = at(i + 1);
      if (single_equals(i + 1)) {
        if (outermost) {
          target = t;
          target_equals = i + 1;
        }
      } else if (next.size() == 1 && std::strchr("+-*/%&|^", next[0]) && single_equals(i + 2)) {
        values[t] = {0, true};  // a compound assignment
      } else if (next != "(") {
        auto found = values.find(t);
        if (found != values.end() && !found->second.assigned_again)
          levels.back().part = std::max(levels.back().part, found->second.depth);
      }
    }
  }
  while (levels.size() > 1) close_level();
  declarator_ends();
  deepest_ = std::max(deepest_, levels[0].depth());
  statement.clear();
}
