// The GL initialiser (idempotent, a clear failure without a context) and the capability check.
#include <GL/glew.h>

#include <cstdlib>
#include <string>

#include "zel_gl_init/zel_gl_init.h"
#include "zel_gl_rig.h"
#include "zel_gl_state/zel_gl_state.h"

namespace {

// Runs before any context exists in this process (the fixture's tests come later).
TEST(GlInitWithoutContext, FailsClearlyAndCanBeRetried) {
  // The statement runs in a child process, so the context and the GLEW state it sets up stay out
  // of the process that runs the other tests. Exit code 1 means initialisation claimed success
  // without a context, 2 means the retry with a context failed, and 0 is the pass. The empty
  // pattern puts no demand on stderr.
  EXPECT_EXIT(
      {
        if (zel_gl_init() || zel_gl_is_initialised()) std::exit(1);
        // With a context current, the next call succeeds.
        zel_gl_rig_context context;
        std::string error;
        std::exit(context.open(16, 16, &error) && zel_gl_is_initialised() ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

class GlInitTest : public zel_gl_test {};

TEST_F(GlInitTest, IsIdempotent) {
  EXPECT_TRUE(zel_gl_is_initialised());
  // The flag is already set here, so both calls take the path of a repeated initialisation and
  // must still report success.
  EXPECT_TRUE(zel_gl_init());
  EXPECT_TRUE(zel_gl_init());
  EXPECT_TRUE(zel_gl_is_initialised());
}

TEST_F(GlInitTest, TheSoftwareRendererHasEverything) {
  const zel_gl_capabilities c = zel_gl_capabilities_get();
  EXPECT_TRUE(c.framebuffer_object);
  EXPECT_TRUE(c.framebuffer_blit);
  EXPECT_TRUE(c.framebuffer_multisample);
  EXPECT_TRUE(c.blend_color);
  EXPECT_TRUE(c.texture_filter_anisotropic);
  EXPECT_TRUE(c.texture_float);
  EXPECT_TRUE(c.vertex_shader);
  EXPECT_TRUE(c.fragment_shader);
  EXPECT_TRUE(c.gl_2_0);
  std::string out;
  zel_capture_output([&] { EXPECT_TRUE(zel_gl_check_capabilities()); }, &out, nullptr);
  EXPECT_EQ(out, "");
}

TEST_F(GlInitTest, MissingExtensionsAreReportedOneBannerEach) {
  struct row {
    // Each row ties one GLEW flag to the text its absence prints and to the capability field read
    // from it. The member pointer lets one loop body check eight different fields.
    GLboolean* flag;
    const char* message;
    bool zel_gl_capabilities::*field;
  };
  const row rows[] = {
      {&__GLEW_EXT_framebuffer_object, "GLEW_EXT_framebuffer_object missing", &zel_gl_capabilities::framebuffer_object},
      {&__GLEW_EXT_framebuffer_blit, "GLEW_EXT_framebuffer_blit missing", &zel_gl_capabilities::framebuffer_blit},
      {&__GLEW_EXT_framebuffer_multisample, "GLEW_EXT_framebuffer_multisample missing",
       &zel_gl_capabilities::framebuffer_multisample},
      {&__GLEW_EXT_blend_color, "GLEW_EXT_blend_color missing", &zel_gl_capabilities::blend_color},
      {&__GLEW_EXT_texture_filter_anisotropic, "GLEW_EXT_texture_filter_anisotropic missing",
       &zel_gl_capabilities::texture_filter_anisotropic},
      {&__GLEW_ARB_texture_float, "GLEW_ARB_texture_float missing", &zel_gl_capabilities::texture_float},
      {&__GLEW_ARB_vertex_shader, "GLEW_ARB_vertex_shader missing", &zel_gl_capabilities::vertex_shader},
      {&__GLEW_ARB_fragment_shader, "GLEW_ARB_fragment_shader missing", &zel_gl_capabilities::fragment_shader},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.message);
    // These flags are globals of the process, so the old value goes back before the expectations
    // that follow; otherwise the next row would find two extensions absent and print two banners.
    const GLboolean saved = *r.flag;
    *r.flag = GL_FALSE;
    // The field follows the flag at once, so capabilities are read anew on a call and not kept
    // from initialisation.
    EXPECT_FALSE(zel_gl_capabilities_get().*r.field);
    std::string out, err;
    // Starts as true so that a check that fails to report the absent extension cannot pass by
    // accident.
    bool all = true;
    zel_capture_output([&] { all = zel_gl_check_capabilities(); }, &out, &err);
    *r.flag = saved;
    EXPECT_FALSE(all);
    // Finding the prefix at position 0 means the output begins with it: 82 asterisks, a line
    // break, then the error heading.
    EXPECT_EQ(out.rfind(std::string(82, '*') + "\nERROR in ", 0), 0u) << out;
    EXPECT_NE(out.find(std::string(":    ") + r.message + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("ERROR in "), out.rfind("ERROR in "));  // one banner only
    EXPECT_NE(err.find("BACKTRACE ------------"), std::string::npos);
    EXPECT_TRUE(zel_gl_capabilities_get().*r.field);
  }
}

TEST_F(GlInitTest, StackLimitsComeFromGl) {
  // Index 0 is projection, 1 modelview and 2 texture. A limit above zero allows at least one push,
  // and the upper bound keeps pushes within the cache's own stack.
  for (int m = 0; m < 3; m++) {
    EXPECT_GT(zel_gl_state::instance.matrix_stack_limit[m], 0);
    EXPECT_LE(zel_gl_state::instance.matrix_stack_limit[m], zel_gl_state::matrix_stack_max);
  }
}

}  // namespace
