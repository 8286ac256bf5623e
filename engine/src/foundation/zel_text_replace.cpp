#include "foundation/zel_text.h"

#include <cstdint>

namespace {

// Counts one replacement; true once a non-zero limit is reached.
bool count_reached(int max_replacements, int& count)
{
  if (max_replacements == 0) return false;
  ++count;
  return count >= max_replacements;
}

}  // namespace

zel_string str_replace(zel_string search, zel_string replace, zel_string subject, int max_replacements,
                       int max_position)
{
  zel_string result(subject);
  if (search.size() == 0) return result;
  const int search_size = static_cast<int>(search.size());
  const int replace_size = static_cast<int>(replace.size());
  int resume = 0;
  int count = 0;
  // The text that the last replacement inserted, [inserted_begin, inserted_end).
  int inserted_begin = 0, inserted_end = 0;
  for (;;) {
    const int p = result.find(search, resume);
    if (p < 0) return result;
    if (p + search_size <= inserted_end && p >= inserted_begin) {
      // A match made only of the text just inserted would be replaced forever.
      resume = inserted_end;
      continue;
    }
    if (max_position != -1 && p > max_position) return result;
    if (replace_size > 0) {
      zel_string head = result.substr(0, p);
      zel_string tail = result.substr(p + search_size, -1);
      result = head + replace + tail;
      resume = p + replace_size - 1;
      inserted_begin = static_cast<int>(head.size());
      inserted_end = static_cast<int>(result.size() - tail.size());
    } else {
      result = result.substr(0, p) + result.substr(p + search_size, -1);
      resume = p;
      inserted_begin = inserted_end = 0;
    }
    if (count_reached(max_replacements, count)) return result;
  }
}

zel_string str_replace_char_pad(zel_string search, zel_string fill, zel_string first, zel_string second,
                                int max_replacements, int max_position)
{
  if (first.size() != second.size()) return second;
  if (fill.size() == 0) return second;  // no padding character
  if (search.size() == 0) return second;
  const char pad = fill.chars.elements[0];
  const int search_size = static_cast<int>(search.size());
  const int fill_size = static_cast<int>(fill.size());
  int resume = 0;
  int count = 0;
  int last_match = -1;
  for (;;) {
    const int p = first.find(search, resume);
    if (p < 0) return second;
    if (p == last_match) {
      // The padding itself matches at the same place again: move past it.
      resume = p + search_size;
      continue;
    }
    if (max_position != -1 && p > max_position) return second;
    for (int i = p; i < p + search_size; ++i) {
      first.chars.elements[i] = pad;
      second.chars.elements[i] = pad;
    }
    last_match = p;
    resume = p + fill_size - 1;
    if (count_reached(max_replacements, count)) return second;
  }
}

zel_string str_pad(const zel_string& text, const zel_string& pad, unsigned long length, int pad_after,
                   int keep_start)
{
  using wide = unsigned __int128;
  const uint64_t s = text.size();
  const uint64_t L = length;
  const char* t = text.chars.elements;
  zel_string result;
  auto put = [&](char c) { result.chars[result.chars.used] = c; };

  if (s > L) {
    const uint64_t from = keep_start ? 0 : s - L;
    for (uint64_t i = 0; i < L; ++i) put(t[from + i]);
    return result;
  }
  const uint64_t ps = pad.size();
  if (ps == 0 || s == L) return zel_string(text);

  // The padded text is text + pad repeated (L - s) times, or the other way round, and is cut
  // to L characters by the same keep rule. Only the L characters that survive are made.
  const wide padding = static_cast<wide>(ps) * (L - s);
  const wide total = padding + s;
  const wide from = keep_start ? 0 : total - L;
  const char* p = pad.chars.elements;
  for (uint64_t i = 0; i < L; ++i) {
    const wide j = from + i;
    if (pad_after) {
      put(j < s ? t[static_cast<uint64_t>(j)] : p[static_cast<uint64_t>((j - s) % ps)]);
    } else {
      put(j < padding ? p[static_cast<uint64_t>(j % ps)] : t[static_cast<uint64_t>(j - padding)]);
    }
  }
  return result;
}

int crlf(char* buffer, int length)
{
  if (!buffer || length <= 0) return 0;
  bool lf = false, cr = false;
  for (int i = length - 1; i >= 0; --i) {
    if (buffer[i] == 10) lf = true;
    if (buffer[i] == 13) cr = true;
    if (lf && cr) return 1;
  }
  return 0;
}

namespace {

// The C locale's tolower, whatever the process locale is.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool verify_filesuffix(const zel_string& name, const char* suffix)
{
  std::vector<zel_string> parts;
  zel_string dot(".");
  explode(name, dot, parts, 0);
  zel_string last(parts.back());
  const uint64_t n = last.size();
  for (uint64_t i = 0; i < n; ++i) last.chars.elements[i] = ascii_lower(last.chars.elements[i]);
  zel_string wanted(suffix);
  const uint64_t m = wanted.size();
  for (uint64_t i = 0; i < m; ++i) wanted.chars.elements[i] = ascii_lower(wanted.chars.elements[i]);
  return last == wanted;
}
