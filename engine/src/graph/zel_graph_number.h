#pragma once
#include "foundation/zel_string.h"

// Number text of parameter values, always in the C locale.
// strtod / strtol (base 10) of the text: leading blanks skipped, 0 when no number starts it.
double zel_graph_parse_double(const zel_string& text);
// The long result truncated to 32 bits.
int zel_graph_parse_int(const zel_string& text);
// "%.20f" of the value, without a length limit.
zel_string zel_graph_format_double(double v);
// "%d" of the value.
zel_string zel_graph_format_int(int v);
