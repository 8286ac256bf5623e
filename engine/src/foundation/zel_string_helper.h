// Numbers and three-component vectors to text and back.
//
// Every conversion uses the C locale whatever the process locale is: a point as decimal
// separator, so that "x,y,z" texts written under one locale read back under any other.
#ifndef ZEL_FOUNDATION_ZEL_STRING_HELPER_H
#define ZEL_FOUNDATION_ZEL_STRING_HELPER_H

#include "foundation/zel_avector.h"
#include "foundation/zel_string.h"
#include "foundation/zel_text.h"
#include "module/zel_vector3.h"

class zel_string_helper {
 public:
  static zel_string i2s(int value);    // "%d"
  static zel_string f2s(float value);  // "%f": six decimals, never an exponent
  // Fixed notation with the given number of decimals. A negative count means the default six
  // (as a negative printf precision does); counts above 214 are cut to 214, which keeps every
  // result below 256 characters.
  static zel_string f2s(float value, int decimals);
  // strtol in base 10: leading white space skipped, optional sign, stops at the first
  // non-digit, 0 without digits; values beyond int are clamped to its range.
  static int s2i(const zel_string& text);

  // The double as "%.<decimals>f" would write it in the C locale.
  static zel_string fixed(double value, int decimals);
  // strtod in the C locale: leading white space skipped, longest number prefix, 0 without one.
  static double s2d(const zel_string& text);
};

class zel_vector3_helper {
 public:
  // x, then y when count > 1, then z when count > 2, each "%f", separated by ",".
  template <class T>
  static zel_string to_string(const zel_vector3<T>& v, int count)
  {
    zel_string result = zel_string_helper::fixed(static_cast<double>(v.x), 6);
    if (count > 1) {
      result += ",";
      result += zel_string_helper::fixed(static_cast<double>(v.y), 6);
    }
    if (count > 2) {
      result += ",";
      result += zel_string_helper::fixed(static_cast<double>(v.z), 6);
    }
    return result;
  }

  // Splits on "," (a comma after a backslash does not split): x from part 0, y from part 1,
  // z from part 2 only when there are exactly three parts; missing components are 0.
  template <class T>
  static zel_vector3<T> from_string(const zel_string& text)
  {
    zel_avector<zel_string> parts;
    zel_string comma(",");
    explode(text, comma, parts, 0);
    T x = 0, y = 0, z = 0;
    if (parts.size() >= 1) x = static_cast<T>(zel_string_helper::s2d(parts.elements[0]));
    if (parts.size() >= 2) y = static_cast<T>(zel_string_helper::s2d(parts.elements[1]));
    if (parts.size() == 3) z = static_cast<T>(zel_string_helper::s2d(parts.elements[2]));
    return zel_vector3<T>(x, y, z);
  }
};

#endif
