#include "foundation/zel_text.h"

#include <cstdint>

namespace {

enum class split_form { list, vector, avector };

// The scan shared by every form; add(part) appends one part, last() is the part just added.
template <class Add, class Last>
int split_scan(const zel_string& text, const zel_string& delimiter, int max_parts, split_form form, Add add, Last last)
{
  if (text == delimiter) {
    add(zel_string(text));
    return 1;
  }
  const bool escapes = form != split_form::list;
  const uint64_t n = text.size();
  const uint64_t d = delimiter.size();
  const char* t = text.chars.elements;
  const char* delim = delimiter.chars.elements;

  zel_string part;
  uint64_t held = 0;  // characters of a possible delimiter held back
  int count = 0;
  bool have_previous = false;
  char previous = 0;
  for (uint64_t i = 0; i < n; ++i) {
    const char c = t[i];
    const bool escaped = escapes && have_previous && previous == '\\';
    bool closed_by_delimiter = false;
    if (held < d && c == delim[held] && !escaped) {
      ++held;
    } else {
      // The held-back start of the delimiter goes into the part; c is not tried again as the
      // start of a new delimiter.
      for (uint64_t k = 0; k < held; ++k) part.push_back(delim[k]);
      part.push_back(c);
      held = 0;
    }
    if (held == d) {
      add(part);
      part = zel_string();
      ++count;
      held = 0;
      closed_by_delimiter = true;
    } else if (i == n - 1) {
      for (uint64_t k = 0; k < held; ++k) part.push_back(delim[k]);
      add(part);
      part = zel_string();
      ++count;
      held = 0;
    }
    if (max_parts > 0 && count >= max_parts) {
      if (form == split_form::vector) {
        // The last part runs on to the end of the text, from the delimiter that closed it.
        zel_string& tail = last();
        if (closed_by_delimiter)
          for (uint64_t k = 0; k < d; ++k) tail.push_back(delim[k]);
        for (uint64_t j = i + 1; j < n; ++j) tail.push_back(t[j]);
      }
      return count;
    }
    have_previous = true;
    previous = c;
  }
  if (count > 0) return count;
  if (form != split_form::list) add(zel_string(text));
  return 0;
}

}  // namespace

int split_string(const zel_string& text, const zel_string& delimiter, std::list<zel_string>& parts, int max_parts)
{
  return split_scan(
      text, delimiter, max_parts, split_form::list, [&](const zel_string& p) { parts.push_back(p); },
      [&]() -> zel_string& { return parts.back(); });
}

int explode(const zel_string& text, const zel_string& delimiter, std::list<zel_string>& parts, int max_parts)
{
  return split_string(text, delimiter, parts, max_parts);
}

int split_string(const zel_string& text, const zel_string& delimiter, std::vector<zel_string>& parts, int max_parts)
{
  parts.clear();
  return split_scan(
      text, delimiter, max_parts, split_form::vector, [&](const zel_string& p) { parts.push_back(p); },
      [&]() -> zel_string& { return parts.back(); });
}

int explode(const zel_string& text, const zel_string& delimiter, std::vector<zel_string>& parts, int max_parts)
{
  return split_string(text, delimiter, parts, max_parts);
}

int explode(const zel_string& text, const zel_string& delimiter, zel_avector<zel_string>& parts, int max_parts)
{
  parts.clear();
  return split_scan(
      text, delimiter, max_parts, split_form::avector, [&](const zel_string& p) { parts[parts.used] = p; },
      [&]() -> zel_string& { return parts.elements[parts.used - 1]; });
}

namespace {

// Joined as repeated zel_string concatenation would join them: left operands lose their 0
// bytes, so only the last part keeps its own. Built in one pass instead of one copy per part.
template <class Iter>
zel_string join(Iter begin, Iter end, uint64_t count, const zel_string& delimiter)
{
  if (count == 0) return zel_string();
  if (count == 1) return zel_string(*begin);
  zel_string result;
  auto append_without_zeros = [&](const zel_string& s) {
    const uint64_t n = s.size();
    for (uint64_t i = 0; i < n; ++i)
      if (s.chars.elements[i] != 0) result.chars[result.chars.used] = s.chars.elements[i];
  };
  uint64_t index = 0;
  for (Iter it = begin; it != end; ++it, ++index) {
    if (index + 1 < count) {
      append_without_zeros(*it);
      append_without_zeros(delimiter);
    } else {
      result += *it;
    }
  }
  return result;
}

}  // namespace

zel_string implode(std::vector<zel_string> parts, zel_string delimiter)
{
  return join(parts.begin(), parts.end(), parts.size(), delimiter);
}

zel_string implode(std::list<zel_string> parts, zel_string delimiter)
{
  return join(parts.begin(), parts.end(), parts.size(), delimiter);
}

zel_string implode(zel_avector<zel_string>& parts, const zel_string& delimiter)
{
  return join(parts.elements, parts.elements + parts.used, parts.used, delimiter);
}

void str_remove_equal_prefix(zel_string* first, zel_string* second, zel_string delimiter)
{
  std::list<zel_string> a, b;
  split_string(*first, delimiter, a, 0);
  split_string(*second, delimiter, b, 0);
  while (!a.empty() && !b.empty() && a.front() == b.front()) {
    a.pop_front();
    b.pop_front();
  }
  *first = implode(a, delimiter);
  *second = implode(b, delimiter);
}
