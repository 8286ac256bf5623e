#include "zel_glsl/zel_glsl_deep_stack.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <exception>

// The sanitizers follow a switch of stacks only when told (ASan's shadow stack bounds, TSan's
// per-fiber state).
#if defined(__SANITIZE_ADDRESS__)
#define ZEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define ZEL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZEL_TSAN 1
#endif
#endif
#ifdef ZEL_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#ifdef ZEL_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace {

struct deep_call {
  void (*fn)(void*);
  void* arg;
  ucontext_t caller;
  std::exception_ptr error;  // what left fn, to be thrown again on the caller's stack
#ifdef ZEL_ASAN
  const void* caller_stack = nullptr;
  size_t caller_stack_size = 0;
#endif
#ifdef ZEL_TSAN
  void* caller_fiber = nullptr;
#endif
};

// makecontext passes int arguments only: the record's address comes in two halves.
void trampoline(unsigned int high, unsigned int low) {
  deep_call* call = reinterpret_cast<deep_call*>((uintptr_t(high) << 32) | uintptr_t(low));
#ifdef ZEL_ASAN
  __sanitizer_finish_switch_fiber(nullptr, &call->caller_stack, &call->caller_stack_size);
#endif
  try {
    call->fn(call->arg);
  } catch (...) {
    call->error = std::current_exception();
  }
#ifdef ZEL_ASAN
  // This stack is not used again: no fake stack to keep.
  __sanitizer_start_switch_fiber(nullptr, call->caller_stack, call->caller_stack_size);
#endif
#ifdef ZEL_TSAN
  __tsan_switch_to_fiber(call->caller_fiber, 0);
#endif
  // Straight back to the caller, never returning from here: this frame's exit would otherwise be
  // booked on the caller's side after the switch.
  setcontext(&call->caller);
}

}  // namespace

void zel_glsl_on_deep_stack(void (*fn)(void*), void* arg) {
  const size_t page = (size_t)sysconf(_SC_PAGESIZE);
  const size_t total = zel_glsl_deep_stack_bytes + page;
  // Reserved, not committed: only the pages the call touches take memory.
  void* base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) {
    fn(arg);
    return;
  }
  // The lowest page is a guard: an overflow still faults instead of writing into other memory.
  // Without it the deep stack would be no safer than the current one.
  ucontext_t callee;
  if (mprotect(base, page, PROT_NONE) != 0 || getcontext(&callee) != 0) {
    munmap(base, total);
    fn(arg);
    return;
  }
  char* stack = static_cast<char*>(base) + page;

  deep_call call{fn, arg, {}, nullptr};
  callee.uc_stack.ss_sp = stack;
  callee.uc_stack.ss_size = zel_glsl_deep_stack_bytes;
  callee.uc_link = nullptr;
  const uintptr_t address = reinterpret_cast<uintptr_t>(&call);
  makecontext(&callee, reinterpret_cast<void (*)()>(trampoline), 2, (unsigned int)(address >> 32),
              (unsigned int)(address & 0xffffffffu));
#ifdef ZEL_TSAN
  call.caller_fiber = __tsan_get_current_fiber();
  void* fiber = __tsan_create_fiber(0);
  __tsan_switch_to_fiber(fiber, 0);
#endif
#ifdef ZEL_ASAN
  void* fake_stack = nullptr;
  __sanitizer_start_switch_fiber(&fake_stack, stack, zel_glsl_deep_stack_bytes);
#endif
  swapcontext(&call.caller, &callee);
#ifdef ZEL_ASAN
  __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr);
#endif
#ifdef ZEL_TSAN
  __tsan_destroy_fiber(fiber);
#endif
#ifdef ZEL_ASAN
  // The frames left behind on this stack (the trampoline's, never returned from) keep their
  // redzones poisoned, and unmapping does not clear them: whatever is mapped here next (a library
  // loaded again, a large block) would be reported as a stack overflow when touched.
  __asan_unpoison_memory_region(stack, zel_glsl_deep_stack_bytes);
#endif
  munmap(base, total);
  if (call.error) std::rethrow_exception(call.error);
}
