// A bound on the size of a shader text after its macros are expanded, checked before the text
// goes to the driver. Shader texts come from state files; a few macros expand a short text into
// hundreds of thousands of terms, and the driver's compiler recurses once per term of a chain and
// spends time and memory in proportion to the expanded text. Bounding the expanded tokens bounds
// all of these; the deep stack every compile runs on is sized for the longest chain that the
// bound lets through, many times over.
#ifndef ZEL_GLSL_TEXT_BOUND_H
#define ZEL_GLSL_TEXT_BOUND_H

#include <cstddef>

// Far above any shader of the bundled states (a few hundred tokens each).
constexpr size_t zel_glsl_max_expanded_tokens = 100000;

// Whether the text, with comments dropped and its macros expanded, has at most
// zel_glsl_max_expanded_tokens tokens. Conditional groups whose condition is not a plain
// #ifdef/#ifndef all count, so the figure errs on the large side. Linear in the
// text and the expansion, which stops at the bound.
bool zel_glsl_text_within_bound(const char* text);

#endif
