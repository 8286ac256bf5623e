// Runs a call on a large stack of its own, on the calling thread (so the GL context stays
// current). The driver's shader compiler recurses once per level of an expression, and shader
// texts come from state files: a long chain of terms overflows the host thread's stack inside the
// driver. Every shader compile and link goes through here. This holds for a driver that compiles
// on the calling thread (llvmpipe does); one that compiles on threads of its own does so on their
// stacks, which this cannot reach: there the bound on the texts is what keeps chains short.
#ifndef ZEL_GLSL_DEEP_STACK_H
#define ZEL_GLSL_DEEP_STACK_H

#include <cstddef>

// The stack's size; its pages are only taken as the call goes deep, and returned afterwards. The
// driver takes about 500 bytes a level of a chain (an 8 MiB stack overflows between 15,000 and
// 20,000 terms; this one holds 100,000).
constexpr size_t zel_glsl_deep_stack_bytes = size_t(64) << 20;

// Calls fn(arg) on the deep stack. When the stack or its guard page cannot be set up, calls it on
// the current one. An exception that leaves fn is caught on the deep stack (it could not unwind
// across the switch of stacks) and thrown again here, on the caller's, once the switch is back.
void zel_glsl_on_deep_stack(void (*fn)(void*), void* arg);

// Calls f() on the deep stack.
template <typename F>
void zel_glsl_on_deep_stack(F& f) {
  zel_glsl_on_deep_stack([](void* p) { (*static_cast<F*>(p))(); }, &f);
}

#endif
