// The size of a shader text as the driver's compiler pays for it, measured before the text goes
// to the driver. Shader texts come from state files: a few macros, functions calling one another
// or small loops expand a short text into hundreds of thousands of terms, and the driver's
// compile, link and code generation (at the first draw) grow faster than what its compiler is
// given, about four times as long for twice the program (a chain of functions each calling the
// next twice links in 0.5 s at its eleventh level, 7.6 s at its thirteenth). The measure counts
// the tokens of the text with its comments dropped and its macros expanded, each once, and the
// code the compiler makes of them: every call of a function of the text as the function's body
// (the compiler copies it into each call), every loop as the copies of its body the driver may
// make (zel_glsl_text_loops.h), both within the functions that no other function calls (main).
// It weighs the calls of the built-ins the driver turns into long code, and the values of array
// constructors (a constant table), by what they cost it here: unweighted, 2,000 calls of sin
// (22,000 tokens) took 48 s where as many tokens of temporaries took 1.6 s. It also finds the
// deepest expression (zel_glsl_text_depth.h), for the compiler's time grows with the square of
// an expression's depth. That is the driver's cost of making the program, whatever the frame;
// what a program costs in pixels is not counted (slow frames are the player's guard's). Bounding
// the measure bounds both the time and the depth of the trees the compiler recurses along; the
// deep stack every compile runs on holds the deepest the bounds let through many times over, on
// a driver that compiles on the calling thread.
#ifndef ZEL_GLSL_TEXT_BOUND_H
#define ZEL_GLSL_TEXT_BOUND_H

#include <cstdint>

#include "foundation/zel_limits.h"

// What a call of the costliest built-ins counts, its name and parenthesis included: the
// trigonometric ones (sin, cos, their inverses, atan of one argument, the hyperbolic forms), pow,
// log and log2. What a call of tan, or of atan with two arguments, counts: at 60 a program of them
// at shader_tokens took 7.6 and 12.9 s where one of sines took 4.3. What a call of the other
// costly ones counts: exp, exp2 and texture lookups. Set so that a program at shader_tokens of
// any one kind takes about as long as any other: here 3.1 to 4.9 s at a load of 5 to 9.
constexpr uint64_t zel_glsl_costliest_call_tokens = 60;
constexpr uint64_t zel_glsl_heaviest_call_tokens = 100;
constexpr uint64_t zel_glsl_costly_call_tokens = 25;
// What each token between the parentheses of an array constructor counts.
constexpr uint64_t zel_glsl_array_value_tokens = 4;

// What every program counts toward its state's compiles beyond its tokens, for the driver's own
// work on any program (a program of a few tokens takes about as long as 1,000 ordinary ones).
constexpr uint64_t zel_glsl_program_charge_tokens = 1000;

// What the measure finds of one text.
struct zel_glsl_text_size {
  uint64_t tokens = 0;                 // the weighted count (where a macro bound stopped the scan: so far)
  const zel_limit* refused = nullptr;  // a macro bound, or shader_tokens at the cap; null otherwise
  uint64_t asked = 0;                  // what the text asks of that limit
  // The deepest expression, in operators: at its outermost level, with its deepest operand's
  // added (a parenthesis, an argument; a name given a value once counts as that value, which the
  // compiler grafts in). The depth of the compiler's tree of it, or more.
  uint64_t expression_depth = 0;
};

// Measures the text. The count goes on past any bound, so that a refusal can say how large the
// text is, up to a cap of 16 times shader_tokens of expansion work (beyond it the text is refused
// as beyond shader_tokens). Conditional groups whose condition is not a plain #ifdef/#ifndef all
// count, so the figure errs on the large side. Linear in the text and the expansion.
zel_glsl_text_size zel_glsl_measure_text(const char* text);

// Whether the text alone is within shader_tokens, shader_expression_depth and the macro bounds.
bool zel_glsl_text_within_bound(const char* text);

#endif
