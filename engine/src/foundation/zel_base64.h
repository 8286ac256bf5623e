// Base64 of RFC 4648 (standard alphabet, "=" padding, no line breaks) for text values that
// travel through the line- and separator-based formats.
//
// Decoding is lenient and reports nothing: padding is optional; "=" in the third or fourth
// place of a group ends decoding; any other foreign character (blank, line break, "-", "_",
// "=" in the first two places) takes a place in its group with the value 255. Decoded 0 bytes
// do not survive (the result is built with zel_string::push_back): base64 here carries text.
#ifndef ZEL_FOUNDATION_ZEL_BASE64_H
#define ZEL_FOUNDATION_ZEL_BASE64_H

#include "foundation/zel_string.h"

zel_string base64_encode(zel_string bytes);
zel_string base64_decode(zel_string text);

#endif
