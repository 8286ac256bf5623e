// The GLSL helper compiling on a thread of a small stack, as a host's render thread may have:
// programs nested deeper than the driver's compiler can follow there link on the deep stack, and
// texts past the size bound fail with the usual text. An exception thrown inside the call comes
// out on the caller's side. Under the thread sanitizer this also checks the stack switch's
// annotations.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <cstdint>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "glsl_test_support.h"
#include "zel_deep_shader_texts.h"
#include "zel_gl_rig.h"
#include "zel_glsl/zel_glsl.h"
#include "zel_glsl/zel_glsl_deep_stack.h"
#include "zel_glsl/zel_glsl_text_bound.h"

// Last: X11 names (None, Bool) clash with GoogleTest's.
#include <GL/glx.h>

namespace {

class GlslDeepStack : public zel_gl_test {};

const char* const good_vertex = "void main() { gl_Position = vec4(0.0); }";
const char* const good_fragment = "uniform float a; void main() { gl_FragColor = vec4(a); }";

// Texts that nest deeper than the driver's compiler can follow on a small thread stack: within the
// bounds they link; a chain one term deeper, and texts longer than the bound once their macros
// are expanded (the nested macros expand to 100,000 terms), fail with the refusal naming the
// limit, and create no GL object. None may crash.
TEST_F(GlslDeepStack, DeeplyNestedProgramsLinkOrFailWithTheUsualText) {
  using deep_shader::chain_fragment;
  const std::string beyond = ", beyond the limit shader_tokens (" + std::to_string(zel_limits::shader_tokens.value) + ")";
  // What the text asks: all of it, or as far as the measure went where it stopped at its cap.
  auto size_of = [](const std::string& text) {
    const zel_glsl_text_size size = zel_glsl_measure_text(text.c_str());
    return size.refused ? size.asked : size.tokens;
  };
  auto refused = [&](bool in_vertex, const std::string& vertex, const std::string& fragment) {
    const uint64_t asked = in_vertex ? size_of(vertex) : zel_glsl_measure_text(vertex.c_str()).tokens + size_of(fragment);
    return "module||ERROR!! The program asks for " + std::to_string(asked) + beyond;
  };
  const int longest = deep_shader::longest_chain(good_vertex);
  const int longest_uniform = deep_shader::longest_chain(good_vertex, "u+");
  const std::string nested = deep_shader::nested_macros();
  const std::string nested_vertex = deep_shader::nested_macros("gl_Position");
  const std::string past = chain_fragment(longest + 1);
  const struct {
    const char* what;
    std::string vertex, fragment;
    bool links;
    std::string failure;
  } cases[] = {
      {"the longest chain within the bound", good_vertex, chain_fragment(longest), true, ""},
      {"the longest chain of a uniform", good_vertex, chain_fragment(longest_uniform, "u+"), true, ""},
      {"one term more", good_vertex, past, false,
       "module||ERROR!! The fragment program's nesting of expressions asks for " +
           std::to_string(zel_glsl_measure_text(past.c_str()).expression_depth) + ", beyond the limit shader_expression_depth (" +
           std::to_string(zel_limits::shader_expression_depth.value) + ")"},
      {"nested macros", good_vertex, nested, false, refused(false, good_vertex, nested)},
      {"nested macros in the vertex program", nested_vertex, good_fragment, false, refused(true, nested_vertex, good_fragment)},
  };
  const int before = gl_object_count();
  // On a thread of a 256 KiB stack, as a host's render thread may be: the longest chain needs about
  // 1 MiB of the driver, which the deep stack gives.
  Display* display = glXGetCurrentDisplay();
  GLXDrawable drawable = glXGetCurrentDrawable();
  GLXContext context = glXGetCurrentContext();
  ASSERT_TRUE(glXMakeCurrent(display, None, nullptr));
  struct outcome {
    bool linked;
    std::string result;
    int objects;
  };
  std::vector<outcome> outcomes;
  auto body = [&] {
    if (!glXMakeCurrent(display, drawable, context)) return;
    for (const auto& c : cases) {
      zel_glsl glsl;
      set_texts(glsl, c.vertex.c_str(), c.fragment.c_str());
      const std::string result = as_text(glsl.link());
      const bool linked = glsl.linked;
      glsl.release();
      outcomes.push_back({linked, result, gl_object_count()});
    }
    glXMakeCurrent(display, None, nullptr);
  };
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, size_t(256) << 10);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* p) -> void* {
                  (*static_cast<decltype(body)*>(p))();
                  return nullptr;
                },
                &body),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  ASSERT_TRUE(glXMakeCurrent(display, drawable, context));
  ASSERT_EQ(outcomes.size(), std::size(cases));
  for (size_t i = 0; i < outcomes.size(); i++) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(outcomes[i].linked, cases[i].links) << outcomes[i].result.substr(0, 300);
    EXPECT_EQ(outcomes[i].result, cases[i].failure);
    EXPECT_EQ(outcomes[i].objects, before);
  }
}

// An exception thrown inside the call, from deep in a recursion on the deep stack, comes out of
// zel_glsl_on_deep_stack on the caller's side; the process lives on and the deep stack serves the
// next call as before.
int recurse_then_throw(int depth) {
  volatile char frame[256];
  frame[0] = (char)depth;
  if (depth == 0) throw std::runtime_error("thrown on the deep stack");
  return recurse_then_throw(depth - 1) + frame[0];
}

TEST(GlslDeepStackCall, AnExceptionComesOutOnTheCallersSide) {
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    std::string caught;
    try {
      // About 10 MiB of frames: more than the thread's own stack holds.
      auto call = [] { recurse_then_throw(40000); };
      zel_glsl_on_deep_stack(call);
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    EXPECT_EQ(caught, "thrown on the deep stack");
    int result = 0;
    auto call = [&] { result = 42; };
    zel_glsl_on_deep_stack(call);
    EXPECT_EQ(result, 42);
  }
}

// The stack's pages are given back after the call; whatever the process maps there next is
// ordinary memory. Under the address sanitizer the frames left on the deep stack kept their
// redzones, and a library loaded again there was reported as a stack overflow when touched.
TEST(GlslDeepStackCall, TheStacksAddressesAreOrdinaryMemoryAfterwards) {
  const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
  volatile uintptr_t top = 0;
  auto call = [&] {
    volatile char local = 0;
    top = reinterpret_cast<uintptr_t>(&local);
  };
  zel_glsl_on_deep_stack(call);
  ASSERT_NE(top, 0u);
  // The two pages around the top of the deep stack, where its first frames were.
  void* at = reinterpret_cast<void*>((top & ~(page - 1)) - page);
  void* mapped = mmap(at, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  ASSERT_EQ(mapped, at) << "the stack's pages were not given back";
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(__asan_region_is_poisoned(mapped, 2 * page), nullptr);
#endif
  std::memset(mapped, 1, 2 * page);
  munmap(mapped, 2 * page);
}

}  // namespace
