// The GLSL helper compiling on a thread of a small stack, as a host's render thread may have:
// programs nested deeper than the driver's compiler can follow there link on the deep stack, and
// texts past the size bound fail with the usual text. Under the thread sanitizer this also checks
// the stack switch's annotations.
#include <gtest/gtest.h>
#include <pthread.h>

#include <iterator>
#include <string>
#include <vector>

#include "glsl_test_support.h"
#include "zel_deep_shader_texts.h"
#include "zel_gl_rig.h"
#include "zel_glsl/zel_glsl.h"

// Last: X11 names (None, Bool) clash with GoogleTest's.
#include <GL/glx.h>

namespace {

class GlslDeepStack : public zel_gl_test {};

const char* const good_vertex = "void main() { gl_Position = vec4(0.0); }";
const char* const good_fragment = "uniform float a; void main() { gl_FragColor = vec4(a); }";

// Texts that nest deeper than the driver's compiler can follow on a small thread stack: within the
// bound they link; texts longer than the bound once their macros are expanded (the nested macros
// expand to 100,000 terms) fail as a compilation does, with the usual text, and create no GL
// object. None may crash.
TEST_F(GlslDeepStack, DeeplyNestedProgramsLinkOrFailWithTheUsualText) {
  using deep_shader::chain_fragment;
  const std::string fragment_prefix = "module||Fragment program compilation failed.\n\nThe message from OpenGL was:";
  const std::string vertex_prefix = "module||Vertex program compilation failed.\n\nThe message from OpenGL was:";
  const std::string refused = "the program is beyond the limit shader_tokens (20000 tokens once its macros are expanded) or shader_macro_depth (256 levels of macros)\n";
  const struct {
    const char* what;
    std::string vertex, fragment;
    bool links;
    std::string failure;
  } cases[] = {
      {"9,000 terms", good_vertex, chain_fragment(9000), true, ""},
      {"9,900 terms of a uniform", good_vertex, chain_fragment(9900, "u+"), true, ""},
      {"20,000 terms", good_vertex, chain_fragment(20000), false, fragment_prefix + refused},
      {"nested macros", good_vertex, deep_shader::nested_macros(), false, fragment_prefix + refused},
      {"nested macros in the vertex program", deep_shader::nested_macros("gl_Position"), good_fragment, false,
       vertex_prefix + refused},
  };
  const int before = gl_object_count();
  // On a thread of a 1 MiB stack, as a host's render thread may be: 9,000 terms need about 4 MiB of
  // the driver, which the deep stack gives.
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
  pthread_attr_setstacksize(&attributes, size_t(1) << 20);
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

}  // namespace
