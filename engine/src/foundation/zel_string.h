// The engine's string: one growable character array (zel_avector<char>).
//
// The text is not kept 0-terminated. A terminating 0 is stored only on demand (zero_add and
// the comparisons), size() never counts it, and every append drops it again first. The
// operations differ on purpose in how they treat a 0 byte inside the text:
//   - push_back drops a stored final 0 before it appends, so a 0 it appended is lost as soon
//     as anything follows it;
//   - operator+(zel_string) skips every 0 byte of the left operand, keeps those of the right;
//   - operator+(const char*) keeps the left operand only up to its first 0 byte;
//   - copies, operator+= and the free operator+(const char*, zel_string) keep 0 bytes.
//
// find() scans forward once and never backs up after a partial match: "ab" is not found in
// "aab". A search from 0 that gives 0 is still a reliable prefix test.
//
// zero_add(), pop_back() and the comparison operators are const but write to the string
// (they may store a terminator and move the storage): a string belongs to one thread at a time.
#ifndef ZEL_FOUNDATION_ZEL_STRING_H
#define ZEL_FOUNDATION_ZEL_STRING_H

#include <cstddef>
#include <cstdint>

#include "foundation/zel_avector.h"

class zel_string {
 public:
  // Characters are elements 0 .. used - 1, possibly followed by one stored terminator.
  mutable zel_avector<char> chars;

  constexpr zel_string() noexcept = default;
  zel_string(const char* text);  // null gives the empty string
  zel_string(const zel_string& other);
  zel_string(zel_string&& other) noexcept;
  zel_string(const char& c);
  ~zel_string() = default;

  zel_string& operator=(const zel_string& other);
  zel_string& operator=(zel_string&& other) noexcept;
  zel_string& operator=(const char* text);  // null gives the empty string

  void push_back(char c);
  char pop_back() const;
  zel_string& operator+=(const zel_string& other);
  zel_string& operator+=(const char* text);

  zel_string operator+(const zel_string& right) const;
  zel_string operator+(const char* right) const;

  size_t size() const;
  const char* zero_add() const;

  // Element access grows the string like the array underneath (index at or past the end adds
  // characters of unspecified value).
  char& operator[](uint64_t index) const { return chars[index]; }

  zel_string substr(int start, int length = -1);
  int find(const zel_string& pattern, int start = 0) const;

 private:
  void drop_terminator() const;
  // Appends bytes as they are (0 bytes kept), one at a time under the growth rule.
  void append_raw(const char* bytes, size_t count);
  friend zel_string operator+(const char* left, const zel_string& right);
};

zel_string operator+(const char* left, const zel_string& right);
// A string of exactly these bytes (0 bytes kept), in one allocation of their size.
zel_string zel_string_of(const char* bytes, size_t length);
int operator==(const zel_string& left, const zel_string& right);
int operator!=(const zel_string& left, const zel_string& right);
int operator<(const zel_string& left, const zel_string& right);

#endif
