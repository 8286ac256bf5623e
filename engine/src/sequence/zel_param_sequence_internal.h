// Helpers shared by the parameter sequence's playback, text form and row edits.
#ifndef ZEL_SEQUENCE_ZEL_PARAM_SEQUENCE_INTERNAL_H
#define ZEL_SEQUENCE_ZEL_PARAM_SEQUENCE_INTERNAL_H

#include "foundation/zel_string.h"

#include "sequence/zel_quaternion.h"

class zel_param_sequence_item;

// strtod in the C locale: leading white space skipped, the longest number prefix, 0 without one.
double zel_pseq_strtod(const zel_string& text);

// What zel_quaternion_helper::from_string reads from a text (four parts split at "," where no
// backslash comes right before it, each read with strtod; any other count is the identity),
// without making a string per part: quaternion sequences read two texts every frame.
zel_quaternion<float> zel_pseq_quaternion(const zel_string& text);

// Fills a row's value and handles from its decoded value part by the row's interpolation:
// up to 3 (negative codes too) the whole text is the value; 4 (Bezier) splits it at ":" into
// value, handle1 and handle2 ("x,y[,z]", missing parts zero); 5 and above leave the value empty.
void zel_pseq_read_value_part(zel_param_sequence_item& row, const zel_string& decoded);

#endif
