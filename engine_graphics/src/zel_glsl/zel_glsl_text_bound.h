// A bound on the size of a shader text after its macros are expanded, checked before the text
// goes to the driver. Shader texts come from state files; a few macros expand a short text into
// hundreds of thousands of terms. The driver's compiler recurses once per term of a chain, and its
// compile and link time grows with the square of the text (here about a second at 20,000 tokens of
// single-use temporaries, half a minute at 100,000). Bounding the expanded tokens bounds both; the
// deep stack every compile runs on holds the longest chain that the bound lets through many
// times over, whatever the stack of the host's thread.
#ifndef ZEL_GLSL_TEXT_BOUND_H
#define ZEL_GLSL_TEXT_BOUND_H

#include <cstddef>

#include "foundation/zel_limits.h"

constexpr size_t zel_glsl_max_expanded_tokens = zel_limits::shader_tokens.value;

// Whether the text, with comments dropped and its macros expanded, has at most
// zel_glsl_max_expanded_tokens tokens. Conditional groups whose condition is not a plain
// #ifdef/#ifndef all count, so the figure errs on the large side. Linear in the
// text and the expansion, which stops at the bound.
bool zel_glsl_text_within_bound(const char* text);

#endif
