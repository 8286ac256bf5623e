/*
 * Keeps text in one growable array and stores the terminating 0 only when a C string is wanted.
 * zero_add writes that 0, size() leaves it out, and the appending calls take it off again through
 * drop_terminator. Appending is done by writing to the element at index used, which grows the
 * array by one. Because the array is mutable, const calls such as a comparison may also write and
 * move the storage, so a pointer into it holds only until the next call that can grow it.
 */
#include "foundation/zel_string.h"

#include <cstring>
#include <utility>

zel_string::zel_string(const char* text)
{
  if (text) append_raw(text, std::strlen(text));
}

zel_string::zel_string(const zel_string& other)
{
  const size_t n = other.size();
  if (n == 0) return;
  // One step, sized exactly: from the initial state a growth to index n - 1 makes n slots.
  chars.allocate(n - 1);
  std::memcpy(chars.elements, other.chars.elements, n);
}

zel_string::zel_string(zel_string&& other) noexcept : chars(std::move(other.chars)) {}

zel_string::zel_string(const char& c)
{
  chars.push_back(c);
}

zel_string& zel_string::operator=(const zel_string& other)
{
  if (this == &other) return *this;
  zel_string copy(other);
  chars = std::move(copy.chars);
  return *this;
}

zel_string& zel_string::operator=(zel_string&& other) noexcept
{
  if (this != &other) chars = std::move(other.chars);
  return *this;
}

zel_string& zel_string::operator=(const char* text)
{
  // Built aside first, so a text that lies in this string's own storage is still read whole.
  zel_string fresh(text);
  chars = std::move(fresh.chars);
  return *this;
}

// Takes off at most one final 0: text that ends in two 0 bytes keeps the first as a character.
void zel_string::drop_terminator() const
{
  if (chars.used != 0 && chars.elements[chars.used - 1] == 0) --chars.used;
}

// The bytes must not lie in this string's own storage, since any step of the loop may grow and
// move it; both operator+= forms copy such input first.
void zel_string::append_raw(const char* bytes, size_t count)
{
  for (size_t i = 0; i < count; ++i) {
    const char c = bytes[i];
    chars[chars.used] = c;
  }
}

void zel_string::push_back(char c)
{
  drop_terminator();
  chars[chars.used] = c;
}

// With "ab" plus a stored terminator, used goes 3, 2, 1 and 'b' is returned. An empty string gives
// 0.
char zel_string::pop_back() const
{
  drop_terminator();
  if (chars.used == 0) return 0;
  --chars.used;
  return chars.elements[chars.used];
}

zel_string& zel_string::operator+=(const zel_string& other)
{
  if (&other == this) {
    // The copy is a different object, so the nested call takes the ordinary path and the recursion
    // ends there.
    const zel_string copy(other);
    return *this += copy;
  }
  drop_terminator();
  append_raw(other.chars.elements, other.size());
  return *this;
}

zel_string& zel_string::operator+=(const char* text)
{
  if (!text) return *this;
  const size_t n = std::strlen(text);
  const char* begin = chars.elements;
  if (begin && text >= begin && text < begin + chars.allocated) {
    // Appending part of our own storage: growth could move it while it is read.
    const zel_string copy(text);
    return *this += copy;
  }
  drop_terminator();
  append_raw(text, n);
  return *this;
}

zel_string zel_string::operator+(const zel_string& right) const
{
  zel_string result;
  // Runs to used rather than size(): a stored terminator is skipped like the other 0 bytes.
  for (uint64_t i = 0; i < chars.used; ++i) {
    const char c = chars.elements[i];
    if (c != 0) result.chars[result.chars.used] = c;
  }
  result.append_raw(right.chars.elements, right.size());
  return result;
}

zel_string zel_string::operator+(const char* right) const
{
  zel_string result;
  for (uint64_t i = 0; i < chars.used && chars.elements[i] != 0; ++i)
    result.chars[result.chars.used] = chars.elements[i];
  if (right) result.append_raw(right, std::strlen(right));
  return result;
}

zel_string operator+(const char* left, const zel_string& right)
{
  zel_string result(left);
  result.append_raw(right.chars.elements, right.size());
  return result;
}

size_t zel_string::size() const
{
  const uint64_t n = chars.used;
  if (n != 0 && chars.elements[n - 1] == 0) return static_cast<size_t>(n - 1);
  return static_cast<size_t>(n);
}

const char* zel_string::zero_add() const
{
  if (chars.used == 0) {
    chars[0] = 0;
  } else if (chars.elements[chars.used - 1] != 0) {
    // Text already ending in 0 gets no second one, so repeated calls leave used alone.
    chars[chars.used] = 0;
  }
  return chars.elements;
}

// A negative start counts from the end and also caps the length. On "abcdef", start -2 with length
// 5 gives back 2, from 4 and len 2, hence "ef".
zel_string zel_string::substr(int start, int length)
{
  zel_string result;
  drop_terminator();
  const int64_t n = static_cast<int64_t>(size());
  int64_t from = start;
  int64_t len = length;
  if (len == -1) len = n;
  if (from < 0) {
    const int64_t back = -from;
    from += n;
    if (len > back) len = back;
    if (from < 0) from = 0;  // a start before the beginning counts from the beginning
  }
  if (n <= from) return result;
  // The length is read as an unsigned 32-bit count: a negative one never stops the copy.
  const uint64_t limit = static_cast<uint32_t>(len);
  for (int64_t i = from; i < n && static_cast<uint64_t>(i - from) < limit; ++i)
    result.push_back(chars.elements[i]);
  return result;
}

int zel_string::find(const zel_string& pattern, int start) const
{
  const int64_t m = static_cast<int64_t>(pattern.size());
  // An empty pattern gives 0 whatever the start, even one outside the text.
  if (m == 0) return 0;
  const int64_t n = static_cast<int64_t>(size());
  if (start < 0 || start > n) return -1;
  int64_t k = 0;
  for (int64_t j = start; j < n; ++j) {
    if (chars.elements[j] == pattern.chars.elements[k]) {
      ++k;
      // For "ab" in "xab" the match completes at j = 2 with k = 2, giving position 1.
      if (k == m) return static_cast<int>(j + 1 - k);
    } else {
      // No backing up: the breaking character is not tried again as a new start.
      k = 0;
    }
  }
  return -1;
}

int operator==(const zel_string& left, const zel_string& right)
{
  if (left.size() != right.size()) return 0;
  // If both sides are the same string, the second zero_add finds the terminator in place and moves
  // nothing, so r stays good.
  const char* r = right.zero_add();
  const char* l = left.zero_add();
  return std::strcmp(l, r) == 0 ? 1 : 0;
}

int operator!=(const zel_string& left, const zel_string& right)
{
  if (left.size() != right.size()) return 1;
  const char* r = right.zero_add();
  const char* l = left.zero_add();
  // Passes on strcmp's own result, which may be negative: test it against 0, not 1.
  return std::strcmp(l, r);
}

int operator<(const zel_string& left, const zel_string& right)
{
  const char* r = right.zero_add();
  const char* l = left.zero_add();
  return std::strcmp(l, r) < 0 ? 1 : 0;
}

zel_string zel_string_of(const char* bytes, size_t length)
{
  zel_string text;
  // For length 0, length - 1 would wrap round to the largest size_t.
  if (length != 0) {
    text.chars.allocate(length - 1);
    std::memcpy(text.chars.elements, bytes, length);
  }
  return text;
}
