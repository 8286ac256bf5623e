// The size of a shader text as the driver's compiler is handed it, measured before the text goes
// to the driver. Shader texts come from state files; a few macros, or functions calling one
// another, expand a short text into hundreds of thousands of terms, and the driver's compile and
// link time grows faster than what its compiler is given (a chain of functions each calling the
// next twice takes seconds from the eleventh level, minutes from the thirteenth). The measure
// counts the tokens of the text with its comments dropped, its macros expanded and every call of
// a function of the text as the function's body (the compiler copies it into each call).
// Bounding it bounds both the time and the depth of the chains the compiler recurses along; the
// deep stack every compile runs on holds the longest chain the bound lets through many times
// over, on a driver that compiles on the calling thread. What a program costs in pixels is not
// counted here: slow frames are the player's guard's.
#ifndef ZEL_GLSL_TEXT_BOUND_H
#define ZEL_GLSL_TEXT_BOUND_H

#include <cstdint>

#include "foundation/zel_limits.h"

// What every program counts toward its state's compiles beyond its tokens, for the driver's own
// work on any program (a program of a few tokens takes about as long as 1,000 ordinary ones).
constexpr uint64_t zel_glsl_program_charge_tokens = 1000;

// What the measure finds of one text.
struct zel_glsl_text_size {
  uint64_t tokens = 0;                 // the count (where a macro bound stopped the scan: so far)
  const zel_limit* refused = nullptr;  // a macro bound, or shader_tokens at the cap; null otherwise
  uint64_t asked = 0;                  // what the text asks of that limit
};

// Measures the text. The count goes on past any bound, so that a refusal can say how large the
// text is, up to a cap of 16 times shader_tokens of expansion work (beyond it the text is refused
// as beyond shader_tokens). Conditional groups whose condition is not a plain #ifdef/#ifndef all
// count, so the figure errs on the large side. Linear in the text and the expansion.
zel_glsl_text_size zel_glsl_measure_text(const char* text);

// Whether the text alone is within shader_tokens and the macro bounds.
bool zel_glsl_text_within_bound(const char* text);

#endif
