#include "foundation/zel_string_helper.h"

#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>

namespace {

const int max_decimals = 214;

// A C locale object for the parsing calls; created once, never freed (it outlives every user).
locale_t c_locale()
{
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

// The C string of a text without touching the caller's string (it is const here).
zel_string terminated_copy(const zel_string& text)
{
  zel_string copy(text);
  copy.zero_add();
  return copy;
}

}  // namespace

zel_string zel_string_helper::fixed(double value, int decimals)
{
  if (decimals < 0) decimals = 6;
  if (decimals > max_decimals) decimals = max_decimals;
  // to_chars writes exactly what printf writes in the C locale. Room for the sign, 309
  // integer digits of the largest double, the point and the decimals.
  char buffer[1 + 309 + 1 + max_decimals + 8];
  const std::to_chars_result r =
      std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return zel_string();
  *r.ptr = 0;
  return zel_string(buffer);
}

zel_string zel_string_helper::i2s(int value)
{
  char buffer[16];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer - 1, value);
  *r.ptr = 0;
  return zel_string(buffer);
}

zel_string zel_string_helper::f2s(float value) { return fixed(static_cast<double>(value), 6); }

zel_string zel_string_helper::f2s(float value, int decimals) { return fixed(static_cast<double>(value), decimals); }

int zel_string_helper::s2i(const zel_string& text)
{
  const zel_string copy = terminated_copy(text);
  const long v = strtol_l(copy.chars.elements, nullptr, 10, c_locale());
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

double zel_string_helper::s2d(const zel_string& text)
{
  const zel_string copy = terminated_copy(text);
  return strtod_l(copy.chars.elements, nullptr, c_locale());
}
