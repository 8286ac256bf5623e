// The plain GL state modules: blending, depth buffer, polygon modes, colour, fog, culling,
// normalisation, line width, the two clears and the depth function. What each sets in GL and in
// the cache while its chain draws, what it gives back, and pixels where the state shows in them.
#include <cmath>

#include "render_opengl_test.h"

using gl_recorder::E;
using gl_recorder::F;
using gl_recorder::text;

namespace {
// Each test sets options on a state module, activates it or pulls its chain, and compares GL's own
// state, the recorded calls and the cache with what the options should give. Most tests call
// frame_start first, because the expected fallbacks and restored values are those of a fresh
// frame. The modules end in different ways: blending, depth state, polygon modes and line width
// return to their earlier values, fog, culling and normalisation are switched off, and the colour
// and clear colour stay set. The tests that draw or clear use a small framebuffer and read back
// one pixel.
GLint get_int(GLenum name) { return zel_gl_get_int(name); }
}  // namespace

TEST_F(render_opengl_test, blend_mode_maps_every_option_to_its_factor_and_gives_the_old_back)
{
  // The position in the table is the option's value. Options 2 and 3 name the destination colour
  // here and the source colour in the list below, and the saturate factor exists only for the
  // source, hence 13 entries against 12.
  const GLenum sources[13] = {GL_ZERO,
                              GL_ONE,
                              GL_DST_COLOR,
                              GL_ONE_MINUS_DST_COLOR,
                              GL_SRC_ALPHA,
                              GL_ONE_MINUS_SRC_ALPHA,
                              GL_DST_ALPHA,
                              GL_ONE_MINUS_DST_ALPHA,
                              GL_CONSTANT_COLOR,
                              GL_ONE_MINUS_CONSTANT_COLOR,
                              GL_CONSTANT_ALPHA,
                              GL_ONE_MINUS_CONSTANT_ALPHA,
                              GL_SRC_ALPHA_SATURATE};
  const GLenum dests[12] = {GL_ZERO,
                            GL_ONE,
                            GL_SRC_COLOR,
                            GL_ONE_MINUS_SRC_COLOR,
                            GL_SRC_ALPHA,
                            GL_ONE_MINUS_SRC_ALPHA,
                            GL_DST_ALPHA,
                            GL_ONE_MINUS_DST_ALPHA,
                            GL_CONSTANT_COLOR,
                            GL_ONE_MINUS_CONSTANT_COLOR,
                            GL_CONSTANT_ALPHA,
                            GL_ONE_MINUS_CONSTANT_ALPHA};
  frame_start();
  gs->blend_set(0);  // switched on for the chain, off again after it
  const cache_snapshot before(*gs);
  // One module serves all 156 pairs, so a value saved in one pull must not leak into the next.
  auto d = make(m_blend_mode);
  for (int s = 0; s < 13; s++)
    for (int t = 0; t < 12; t++) {
      SCOPED_TRACE(testing::Message() << s << " " << t);
      d->set("source_blend", {(double)s});
      d->set("dest_blend", {(double)t});
      d->pull([&] {
        EXPECT_EQ(get_int(GL_BLEND_SRC_RGB), (GLint)sources[s]);
        EXPECT_EQ(get_int(GL_BLEND_DST_RGB), (GLint)dests[t]);
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        EXPECT_TRUE(mirror_holds());
      });
      EXPECT_TRUE(mirror_holds());
      EXPECT_TRUE(cache_snapshot(*gs) == before);
    }
  // The cache had blending off before the chains, and GL has to agree after the last one.
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(render_opengl_test, blend_options_outside_their_lists_keep_the_current_factor)
{
  frame_start();
  auto d = make(m_blend_mode);
  // Each row has at least one option outside its list; the fourth and fifth pair a valid source
  // with a bad destination.
  const int rows[][2] = {{-1, 0}, {13, 0}, {1000000, 0}, {1, -1}, {1, 12}, {-7, 99}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r[0] << " " << r[1]);
    d->set("source_blend", {(double)r[0]});
    d->set("dest_blend", {(double)r[1]});
    d->pull([&] {
      const GLint src = get_int(GL_BLEND_SRC_RGB), dst = get_int(GL_BLEND_DST_RGB);
      // The two options are judged separately: 1 with -1 sets the source to GL_ONE and keeps the
      // frame's GL_ONE_MINUS_SRC_ALPHA as destination.
      EXPECT_EQ(src, (GLint)(r[0] == 1 ? GL_ONE : GL_SRC_ALPHA));
      EXPECT_EQ(dst, (GLint)(r[1] == 0 ? GL_ZERO : GL_ONE_MINUS_SRC_ALPHA));
      EXPECT_TRUE(mirror_holds());
    });
    EXPECT_TRUE(mirror_holds());
  }
}

TEST_F(render_opengl_test, blend_colour_reaches_gl_only_with_the_extension)
{
  // The first half expects glBlendColor to be called, which needs the extension in this context.
  ASSERT_TRUE(GLEW_EXT_blend_color);
  frame_start();
  auto d = make(m_blend_mode);
  d->set("blend_color", {0.25, 0.5, 0.75, 1.0});
  std::vector<std::string> calls = gl_recorder::during([&] { d->module->activate_offscreen(); });
  EXPECT_EQ(gl_recorder::count("glBlendColor"), 1u);
  // Blending is enabled last, once the factors and the colour are in place.
  EXPECT_EQ(calls.back(), text("glEnable", {E(GL_BLEND)}));
  d->module->deactivate_offscreen();

  const GLboolean saved = __GLEW_EXT_blend_color;
  // GLEW's extension macro reads this variable, so clearing it makes the extension look absent. It
  // is global, and the saved value must go back before the test ends or later tests would see it
  // missing.
  __GLEW_EXT_blend_color = GL_FALSE;
  gl_recorder::during([&] { d->module->activate_offscreen(); });
  EXPECT_EQ(gl_recorder::count("glBlendColor"), 0u);
  EXPECT_EQ(gs->blend_color[1], 0.5f);  // the cache keeps the colour all the same
  gl_recorder::during([&] { d->module->deactivate_offscreen(); });
  EXPECT_EQ(gl_recorder::count("glBlendColor"), 0u);
  __GLEW_EXT_blend_color = saved;
  // The cached colour is given back even though GL was never told of it.
  EXPECT_EQ(gs->blend_color[1], 0.0f);
}

TEST_F(render_opengl_test, blend_modes_show_in_the_pixels)
{
  use_framebuffer(8, 8);
  frame_start();
  struct row {
    int source, dest;
    float blend_color[4];
    std::array<int, 3> expected;
  };
  // Half-transparent red over opaque blue.
  const row rows[] = {
      {4, 5, {1, 1, 1, 1}, {128, 0, 128}},           // normal transparency
      {4, 1, {1, 1, 1, 1}, {128, 0, 255}},           // saturating add
      {1, 0, {1, 1, 1, 1}, {255, 0, 0}},             // replace
      {8, 0, {0.5f, 0.25f, 1, 1}, {128, 0, 0}},      // constant colour times the source
      {0, 2, {1, 1, 1, 1}, {0, 0, 0}},               // blue times red
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.source << " " << r.dest);
    // Every row needs the blue background again, since the quad of the row before has changed it.
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    auto d = make(m_blend_mode);
    d->set("source_blend", {(double)r.source});
    d->set("dest_blend", {(double)r.dest});
    d->set("blend_color", {r.blend_color[0], r.blend_color[1], r.blend_color[2], r.blend_color[3]});
    d->pull([&] {
      glColor4f(1, 0, 0, 0.5f);
      draw_quad();
    });
    std::array<int, 4> p = pixel(4, 4);
    // Two steps of tolerance allow for rounding in the framebuffer; alpha is not checked.
    for (int c = 0; c < 3; c++) EXPECT_NEAR(p[c], r.expected[c], 2) << c;
  }
}

TEST_F(render_opengl_test, depth_buffer_sets_mask_then_test_and_restores_both)
{
  struct row {
    int test, mask;
  };
  // The last row shows that any value other than zero counts as on, negative ones included.
  const row rows[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {5, -3}};
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.test << " " << r.mask);
    frame_start();
    const cache_snapshot before(*gs);
    auto d = make(m_depth_buffer);
    d->set("depth_test", {(double)r.test});
    d->set("depth_mask", {(double)r.mask});
    std::vector<std::string> calls = gl_recorder::during([&] { d->module->activate_offscreen(); });
    // Fatal on purpose, because the next lines index the list.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], text("glDepthMask", {E(r.mask ? GL_TRUE : GL_FALSE)}));
    EXPECT_EQ(calls[1], text(r.test ? "glEnable" : "glDisable", {E(GL_DEPTH_TEST)}));
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST) == GL_TRUE, r.test != 0);
    EXPECT_EQ(get_int(GL_DEPTH_WRITEMASK) != 0, r.mask != 0);
    EXPECT_TRUE(mirror_holds());
    d->module->deactivate_offscreen();
    EXPECT_TRUE(mirror_holds());
    EXPECT_TRUE(cache_snapshot(*gs) == before);
  }
}

TEST_F(render_opengl_test, rendering_mode_calls_gl_only_for_a_face_that_changes)
{
  const GLenum modes[3] = {GL_POINT, GL_LINE, GL_FILL};
  struct row {
    int front, back;
    size_t calls;
  };
  // The frame starts with both faces at fill, option 2, so a face set to 2 or to a value outside
  // the list costs no call. 0 and 1 change both faces and cost two.
  const row rows[] = {{2, 2, 0}, {1, 2, 1}, {2, 0, 1}, {0, 1, 2}, {3, 2, 0}, {-1, 1, 1}, {99, 99, 0}};
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.front << " " << r.back);
    frame_start();
    auto d = make(m_rendering_mode);
    d->set("front_facing", {(double)r.front});
    d->set("back_facing", {(double)r.back});
    gl_recorder::during([&] { d->module->activate_offscreen(); });
    EXPECT_EQ(gl_recorder::count("glPolygonMode"), r.calls);
    // GL_POLYGON_MODE returns two values, front then back, so a query for a single integer would
    // not do.
    GLint gl_modes[2];
    glGetIntegerv(GL_POLYGON_MODE, gl_modes);
    // An option outside points, lines, solid leaves the face as it was (fill).
    EXPECT_EQ(gl_modes[0], (GLint)(r.front >= 0 && r.front < 3 ? modes[r.front] : GL_FILL));
    EXPECT_EQ(gl_modes[1], (GLint)(r.back >= 0 && r.back < 3 ? modes[r.back] : GL_FILL));
    EXPECT_TRUE(mirror_holds());
    gl_recorder::during([&] { d->module->deactivate_offscreen(); });
    // Giving back costs as many calls as setting did: a face that was not changed is not touched
    // on the way out either.
    EXPECT_EQ(gl_recorder::count("glPolygonMode"), r.calls);
    EXPECT_TRUE(mirror_holds());
    EXPECT_EQ(gs->polygon_mode_front, 2);
    EXPECT_EQ(gs->polygon_mode_back, 2);
  }
}

TEST_F(render_opengl_test, colour_stays_set_after_the_chain)
{
  frame_start();
  auto d = make(m_color);
  d->set("color", {0.5, 0.25, 0.125, 0.75});
  std::vector<std::string> calls = gl_recorder::during([&] { d->pull(); });
  // The list covers the whole pull, so the single call also shows that no old colour is put back.
  // The components are exact in binary, which keeps the recorded text exact.
  EXPECT_EQ(calls, std::vector<std::string>{text("glColor4f", {F(0.5), F(0.25), F(0.125), F(0.75)})});
  std::vector<GLfloat> c = zel_gl_get_floats(GL_CURRENT_COLOR, 4);
  EXPECT_FLOAT_EQ(c[0], 0.5f);
  EXPECT_FLOAT_EQ(c[1], 0.25f);
  EXPECT_FLOAT_EQ(c[3], 0.75f);
}

TEST_F(render_opengl_test, fog_sets_linear_fog_and_switches_it_off_after_the_chain)
{
  frame_start();
  auto outer = make(m_fog);
  auto inner = make(m_fog);
  outer->set("status", {1});
  outer->set("fog_color", {0.1, 0.2, 0.3, 0.4});
  outer->set("fog_start", {2});
  outer->set("fog_end", {9});
  inner->set("status", {1});
  std::vector<std::string> calls = gl_recorder::during([&] { outer->module->activate_offscreen(); });
  // The order is part of the check, with the enable last so that fog starts with all its values
  // set. The density was never set by this test, and linear fog does not use it.
  const std::vector<std::string> expected = {
      text("glFogi", {E(GL_FOG_MODE), E(GL_LINEAR)}),
      text("glFogfv", {E(GL_FOG_COLOR), F(0.1f), F(0.2f), F(0.3f), F(0.4f)}),
      text("glFogf", {E(GL_FOG_DENSITY), F(0.35f)}),
      text("glFogf", {E(GL_FOG_START), F(2)}),
      text("glFogf", {E(GL_FOG_END), F(9)}),
      text("glEnable", {E(GL_FOG)}),
  };
  EXPECT_EQ(calls, expected);
  EXPECT_TRUE(glIsEnabled(GL_FOG));
  EXPECT_EQ(get_int(GL_FOG_MODE), GL_LINEAR);
  EXPECT_FLOAT_EQ(zel_gl_get_floats(GL_FOG_DENSITY, 1)[0], 0.35f);
  EXPECT_FLOAT_EQ(zel_gl_get_floats(GL_FOG_END, 1)[0], 9.0f);
  // An inner fog ends the outer one's fog too.
  inner->pull();
  EXPECT_FALSE(glIsEnabled(GL_FOG));
  outer->module->deactivate_offscreen();
  EXPECT_FALSE(glIsEnabled(GL_FOG));

  auto off = make(m_fog);
  // Fog is switched on behind the module's back, so a module whose status was left unset has to
  // disable it and cannot just do nothing.
  glEnable(GL_FOG);
  off->module->activate_offscreen();
  EXPECT_FALSE(glIsEnabled(GL_FOG));
  off->module->deactivate_offscreen();
  EXPECT_TRUE(mirror_holds());
}

TEST_F(render_opengl_test, fog_shows_in_the_pixels)
{
  use_framebuffer(8, 8);
  frame_start();
  // With blending off the fogged colour reaches the framebuffer as it is.
  gs->blend_set(0);
  struct row {
    int status;
    float start, end;
    std::array<int, 3> expected;
  };
  // A white quad half way between the start and the end of red fog is half red.
  const row rows[] = {{1, 0.0f, 1.0f, {255, 128, 128}}, {0, 0.0f, 1.0f, {255, 255, 255}},
                      {1, 0.5f, 5.0f, {255, 255, 255}}, {1, 0.0f, 0.25f, {255, 0, 0}}};
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.status << " " << r.start << " " << r.end);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    auto d = make(m_fog);
    d->set("status", {(double)r.status});
    d->set("fog_color", {1, 0, 0, 1});
    d->set("fog_start", {r.start});
    d->set("fog_end", {r.end});
    d->pull([&] {
      glColor4f(1, 1, 1, 1);
      draw_quad(-0.5f);
    });
    std::array<int, 4> p = pixel(4, 4);
    for (int c = 0; c < 3; c++) EXPECT_NEAR(p[c], r.expected[c], 2) << c;
  }
}

TEST_F(render_opengl_test, backface_culling_switches_culling_on_or_off_and_off_after)
{
  // 3 and -1 stand for any value that is not zero, and both switch culling on.
  const int rows[] = {0, 1, 3, -1};
  for (int status : rows) {
    SCOPED_TRACE(status);
    // Culling starts on, with the front face culled, so status 0 has to disable it and the other
    // values have to change the face to back.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
    auto d = make(m_backface_culling);
    d->set("status", {(double)status});
    std::vector<std::string> calls = gl_recorder::during([&] { d->module->activate_offscreen(); });
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE) == GL_TRUE, status != 0);
    if (status != 0) {
      EXPECT_EQ(calls, (std::vector<std::string>{text("glEnable", {E(GL_CULL_FACE)}), text("glCullFace", {E(GL_BACK)})}));
      EXPECT_EQ(get_int(GL_CULL_FACE_MODE), GL_BACK);
    }
    d->module->deactivate_offscreen();
    // Off after the chain even though it was on before, so the earlier culling state is not given
    // back.
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
  }
}

TEST_F(render_opengl_test, normalisation_is_on_for_the_chain_only)
{
  auto d = make(m_normalize);
  d->pull([] { EXPECT_TRUE(glIsEnabled(GL_NORMALIZE)); });
  EXPECT_FALSE(glIsEnabled(GL_NORMALIZE));
}

TEST_F(render_opengl_test, line_width_nests_and_ignores_widths_gl_refuses)
{
  frame_start();
  auto outer = make(m_line_width);
  auto inner = make(m_line_width);
  outer->set("width", {5});
  inner->set("width", {3});
  outer->pull([&] {
    EXPECT_EQ(zel_gl_get_floats(GL_LINE_WIDTH, 1)[0], 5.0f);
    inner->pull([&] { EXPECT_EQ(zel_gl_get_floats(GL_LINE_WIDTH, 1)[0], 3.0f); });
    // The inner module gives back the width it found, 5, and not the frame's 1.
    EXPECT_EQ(zel_gl_get_floats(GL_LINE_WIDTH, 1)[0], 5.0f);
    EXPECT_TRUE(mirror_holds());
  });
  EXPECT_EQ(gs->line_width, 1.0f);
  EXPECT_TRUE(mirror_holds());

  // GL rejects zero and negative widths and keeps the old one. If the cache stored such a width it
  // would no longer match GL, which the mirror check inside the chain would show.
  for (float bad : {0.0f, -2.0f, NAN, INFINITY}) {
    SCOPED_TRACE(bad);
    auto d = make(m_line_width);
    d->set("width", {bad});
    d->pull([&] { EXPECT_TRUE(mirror_holds()); });
    EXPECT_TRUE(mirror_holds());
    EXPECT_EQ(gs->line_width, 1.0f);
  }
}

TEST_F(render_opengl_test, depth_buffer_clear_clears_depth_only)
{
  use_framebuffer(4, 4);
  gs->depth_mask_set(1);  // a clear leaves a masked depth buffer alone
  glClearColor(0, 1, 0, 1);
  // The depth buffer is filled with 0.25 and the clear value then moved to 1, so a clear by the
  // module can be told from the starting contents. The clear colour changes from green to red for
  // the same reason.
  glClearDepth(0.25);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glClearDepth(1.0);
  glClearColor(1, 0, 0, 1);
  auto d = make(m_depth_buffer_clear);
  std::vector<std::string> calls = gl_recorder::during([&] { d->pull(); });
  EXPECT_EQ(calls, std::vector<std::string>{text("glClear", {E(GL_DEPTH_BUFFER_BIT)})});
  float depth = 0;
  glReadPixels(1, 1, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  EXPECT_FLOAT_EQ(depth, 1.0f);
  // Still green: had the colour buffer been cleared as well, the pixel would be red.
  EXPECT_EQ(pixel(1, 1), (std::array<int, 4>{0, 255, 0, 255}));
}

TEST_F(render_opengl_test, depth_function_nests_and_ignores_values_past_its_table)
{
  frame_start();
  auto outer = make(m_depth_func);
  auto inner = make(m_depth_func);
  inner->set("depth_func", {7});
  outer->pull([&] {
    // The outer module's option is left unset, and GL_LESS is what it selects then.
    EXPECT_EQ(get_int(GL_DEPTH_FUNC), GL_LESS);
    inner->pull([&] { EXPECT_EQ(get_int(GL_DEPTH_FUNC), GL_ALWAYS); });
    EXPECT_EQ(get_int(GL_DEPTH_FUNC), GL_LESS);  // the outer chain goes on with LESS
  });
  const GLenum table[8] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  // GL_LEQUAL differs from the GL_LESS an unset module selects, so a value outside the table that
  // fell back to that default would be noticed.
  gs->depth_function_set(3);
  for (int v : {0, 1, 2, 3, 4, 5, 6, 7, 8, -1, 1 << 30}) {
    SCOPED_TRACE(v);
    auto d = make(m_depth_func);
    d->set("depth_func", {(double)v});
    d->pull([&] {
      // The option is the index into the table: 0 to 7 select an entry, while 8, -1 and 1 << 30
      // leave the current function alone.
      EXPECT_EQ(get_int(GL_DEPTH_FUNC), (GLint)(v >= 0 && v < 8 ? table[v] : GL_LEQUAL));
      EXPECT_TRUE(mirror_holds());
    });
    EXPECT_EQ(gs->depth_function, 3);
    EXPECT_TRUE(mirror_holds());
  }
}

TEST_F(render_opengl_test, buffer_clear_always_sets_the_clear_colour_and_clears_what_is_asked)
{
  use_framebuffer(4, 4);
  gs->depth_mask_set(1);
  struct row {
    int color, depth;
    GLbitfield mask;
  };
  // Only the value 1 asks for a clear here: 2 and 5 clear nothing, unlike the depth buffer module,
  // where any value but zero counts as on.
  const row rows[] = {{0, 0, 0}, {1, 0, GL_COLOR_BUFFER_BIT}, {0, 1, GL_DEPTH_BUFFER_BIT},
                      {1, 1, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT}, {2, 5, 0}};
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.color << " " << r.depth);
    // Blue and a depth of 0.5 are laid down first and the clear depth is then put back to 1, so
    // each buffer shows by itself whether the module cleared it.
    glClearColor(0, 0, 1, 1);
    glClearDepth(0.5);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearDepth(1.0);
    auto d = make(m_buffer_clear);
    d->set("color_buffer", {(double)r.color});
    d->set("depth_buffer", {(double)r.depth});
    d->set("clear_color", {1, 1, 0, 1});
    std::vector<std::string> calls = gl_recorder::during([&] { d->pull(); });
    // Both calls are made in every row; with nothing asked for, glClear gets a mask of 0, which
    // leaves the buffers alone.
    EXPECT_EQ(calls, (std::vector<std::string>{text("glClearColor", {F(1), F(1), F(0), F(1)}),
                                               text("glClear", {E(r.mask)})}));
    EXPECT_EQ(pixel(1, 1), (r.mask & GL_COLOR_BUFFER_BIT) ? (std::array<int, 4>{255, 255, 0, 255})
                                                           : (std::array<int, 4>{0, 0, 255, 255}));
    float depth = 0;
    glReadPixels(1, 1, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_NEAR(depth, (r.mask & GL_DEPTH_BUFFER_BIT) ? 1.0f : 0.5f, 1e-6);
    // Green was 0 in the test's own clear colour and is 1 in the module's, so the module's colour
    // is still set after the chain.
    EXPECT_FLOAT_EQ(zel_gl_get_floats(GL_COLOR_CLEAR_VALUE, 4)[1], 1.0f);
  }
}
