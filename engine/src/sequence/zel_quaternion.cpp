/*
 * Parses a rotation from comma-separated text by splitting it into parts and converting each
 * through double to float.
 */
#include "sequence/zel_quaternion.h"

#include <cstdlib>

#include "foundation/zel_avector.h"
#include "foundation/zel_string_helper.h"
#include "foundation/zel_text.h"

template <>
zel_quaternion<float> zel_quaternion_helper::from_string<float>(zel_string& text)
{
  zel_avector<zel_string> parts;
  zel_string comma(",");
  explode(text, comma, parts, 0);
  // Testing the count first keeps the four reads below within the parts; "0,0,1" splits into three
  // and so yields the identity.
  if (parts.used != 4) return zel_quaternion<float>(0.0f, 0.0f, 0.0f, 1.0f);
  return zel_quaternion<float>(static_cast<float>(zel_string_helper::s2d(parts.elements[0])),
                               static_cast<float>(zel_string_helper::s2d(parts.elements[1])),
                               static_cast<float>(zel_string_helper::s2d(parts.elements[2])),
                               static_cast<float>(zel_string_helper::s2d(parts.elements[3])));
}
