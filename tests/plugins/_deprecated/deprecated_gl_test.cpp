// The _deprecated render modules on a real GL context: the depth switches change GL but not the
// state cache, a chain below them draws with the depth setting they made, and the kaleidoscope
// draws from its display list, in the frame that builds it too.
#include <gtest/gtest.h>

#include <memory>

#include "basic_test_support.h"
#include "zel_deprecated_depth.h"
#include "zel_gl_rig.h"
#include "zel_gl_state/zel_gl_state.h"
#include "zel_kaleido_star.h"
#include "zel_texture/zel_texture.h"

using namespace basic_test;

namespace {

constexpr int W = zel_gl_test::window_width;
constexpr int H = zel_gl_test::window_height;

struct pixels {
  std::vector<unsigned char> px = zel_gl_read_pixels(0, 0, W, H);
  const unsigned char* at(int x, int y) const { return &px[(size_t)(y * W + x) * 4]; }
  bool lit(int x, int y) const { return at(x, y)[0] + at(x, y)[1] + at(x, y)[2] > 0; }
  int count_lit() const
  {
    int n = 0;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) n += lit(x, y);
    return n;
  }
};

void make_solid_texture(zel_texture& t, unsigned char r, unsigned char g, unsigned char b)
{
  t.init_opengl_texture_2d();
  unsigned char px[16];
  for (int i = 0; i < 4; i++) {
    px[4 * i] = r;
    px[4 * i + 1] = g;
    px[4 * i + 2] = b;
    px[4 * i + 3] = 255;
  }
  t.upload_ram_bitmap_2d((void*)px, 2, 2, false, 4, GL_RGBA, false);
}

class deprecated_gl : public zel_gl_test {
 protected:
  void SetUp() override
  {
    zel_gl_test::SetUp();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
};

}  // namespace

TEST_F(deprecated_gl, depth_test_changes_gl_but_not_the_cache)
{
  std::unique_ptr<driven_module> m(deprecated(0));
  const zel_gl_state& cache = zel_gl_state::instance;
  struct status_case {
    int status;
    bool enabled;
  };
  for (status_case c : {status_case{1, true}, status_case{0, false}, status_case{2, true}, status_case{-1, true}}) {
    m->set_int("status", c.status);
    EXPECT_TRUE(m->module->activate_offscreen());
    EXPECT_EQ((bool)glIsEnabled(GL_DEPTH_TEST), c.enabled) << c.status;
    EXPECT_EQ(cache.depth_test, 0);
  }
  // Nothing is put back after the chain.
  m->module->deactivate_offscreen();
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  // The render value passes through.
  m->input<ZEL_PARAM_RENDER>("render_in")->set(1, 0);
  m->draw();
  EXPECT_EQ(m->render_out(), 1);
  EXPECT_TRUE(m->output_param<ZEL_PARAM_RENDER>("render_out")->valid);
  EXPECT_EQ(m->output_param<ZEL_PARAM_RENDER>("render_out")->value_suggestion[0], 1);
  m->input<ZEL_PARAM_RENDER>("render_in")->set(0, 0);
  m->draw();
  EXPECT_EQ(m->render_out(), 0);
  glDisable(GL_DEPTH_TEST);
}

TEST_F(deprecated_gl, depth_mask_changes_gl_but_not_the_cache)
{
  std::unique_ptr<driven_module> m(deprecated(1));
  zel_gl_state& cache = zel_gl_state::instance;
  cache.depth_mask_set(1);
  struct status_case {
    int status;
    GLint mask;
  };
  // Only 1 enables writes.
  for (status_case c : {status_case{0, GL_FALSE}, status_case{1, GL_TRUE}, status_case{2, GL_FALSE}}) {
    m->set_int("status", c.status);
    EXPECT_TRUE(m->module->activate_offscreen());
    EXPECT_EQ(zel_gl_get_int(GL_DEPTH_WRITEMASK), c.mask) << c.status;
    EXPECT_EQ(cache.depth_mask, 1);
  }
  m->input<ZEL_PARAM_RENDER>("render_in")->set(1, 0);
  m->draw();
  EXPECT_EQ(m->render_out(), 1);
  glDepthMask(GL_TRUE);
}

// screen0 <- depth_test <- depth_mask <- a red square in front, then a green one behind it.
TEST_F(deprecated_gl, a_chain_below_the_depth_modules_is_depth_tested)
{
  auto frame_colour = [](const char* test_status, const char* mask_status) {
    graph g;
    EXPECT_NE(g.create("outputs;screen", "screen0"), nullptr);
    EXPECT_NE(g.create("renderers;opengl_modifiers;depth_test", "dt"), nullptr);
    EXPECT_NE(g.create("renderers;opengl_modifiers;depth_mask", "dm"), nullptr);
    EXPECT_NE(g.create("renderers;basic;colored_rectangle", "near"), nullptr);
    EXPECT_NE(g.create("renderers;basic;colored_rectangle", "far"), nullptr);
    EXPECT_GE(g.connect("screen0", "screen", "dt", "render_out"), 0);
    EXPECT_GE(g.connect("dt", "render_in", "dm", "render_out"), 0);
    EXPECT_GE(g.connect("dm", "render_in", "near", "render_out"), 0);
    EXPECT_GE(g.connect("dm", "render_in", "far", "render_out"), 0);
    g.set("near", "color", "1,0,0,1");
    g.set("near", "position", "0,0,-0.5");
    g.set("near", "size", "0.5,0.5,0");
    g.set("far", "color", "0,1,0,1");
    g.set("far", "position", "0,0,0.5");
    g.set("far", "size", "0.5,0.5,0");
    g.set("dt", "status", test_status);
    g.set("dm", "status", mask_status);
    // Two frames: the first one's clear may meet a depth mask left off before it.
    g.frame();
    g.frame();
    pixels p;
    EXPECT_EQ(static_cast<zel_module_param_render*>(g.out("dt", "render_out")->module_param)->value_current[0], 1);
    return std::vector<int>{p.at(32, 32)[0], p.at(32, 32)[1], p.at(32, 32)[2]};
  };
  EXPECT_EQ(frame_colour("1", "1"), (std::vector<int>{255, 0, 0}));  // the far square is hidden
  EXPECT_EQ(frame_colour("0", "1"), (std::vector<int>{0, 255, 0}));  // drawn in order: the last wins
  EXPECT_EQ(frame_colour("1", "0"), (std::vector<int>{0, 255, 0}));  // no depth written, nothing hides
  // The cache still holds what the output screen set through it.
  EXPECT_EQ(zel_gl_state::instance.depth_test, 0);
  EXPECT_EQ(zel_gl_state::instance.depth_mask, 0);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
}

TEST_F(deprecated_gl, kaleidoscope_without_a_texture_draws_nothing)
{
  std::unique_ptr<driven_module> m(deprecated(3));
  auto* k = m->as<zel_module_kaleido_star>();
  glEnable(GL_DEPTH_TEST);
  m->output_param<ZEL_PARAM_RENDER>("render_out")->set(1, 0);
  m->draw();
  EXPECT_EQ(m->render_out(), 0);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));  // left alone
  EXPECT_FALSE(k->list_built);
  EXPECT_EQ(k->module_index, 0);
  EXPECT_EQ(m->module->param_updates, 1);

  // A texture input whose source gave no valid value.
  zel_texture t;
  make_solid_texture(t, 0, 255, 0);
  m->input<ZEL_PARAM_TEXTURE>("texture_a")->set(&t, 0);
  m->input<ZEL_PARAM_TEXTURE>("texture_a")->valid = false;
  m->draw();
  EXPECT_EQ(m->render_out(), 0);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_EQ(pixels().count_lit(), 0);
  glDisable(GL_DEPTH_TEST);
}

TEST_F(deprecated_gl, kaleidoscope_draws_from_its_list_and_rebuilds_after_a_change)
{
  zel_texture t;
  make_solid_texture(t, 0, 255, 0);
  std::unique_ptr<driven_module> m(deprecated(3));
  auto* k = m->as<zel_module_kaleido_star>();
  m->input<ZEL_PARAM_TEXTURE>("texture_a")->set(&t, 0);
  zel_gl_state::instance.depth_test_set(1);

  // The first pull builds the list and shows the disc at once.
  m->draw();
  ASSERT_TRUE(k->list_built);
  const GLuint first_list = k->list;
  EXPECT_TRUE(glIsList(first_list));
  EXPECT_EQ(m->module->param_updates, 0);
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_EQ(zel_gl_state::instance.depth_test, 1);  // the cache is not told
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_EQ(m->render_out(), 0);  // this path leaves render_out as it was
  auto expect_disc = [] {
    pixels p;
    const int lit = p.count_lit();
    // A 64-gon of radius 32 pixels: about 3211 pixels.
    EXPECT_GT(lit, 3150);
    EXPECT_LT(lit, 3260);
    EXPECT_EQ(p.at(32, 32)[1], 255);
    EXPECT_EQ(p.at(32, 32)[0], 0);
    EXPECT_FALSE(p.lit(1, 1));
    EXPECT_FALSE(p.lit(62, 62));
  };
  expect_disc();

  // Later pulls replay the same list.
  glClear(GL_COLOR_BUFFER_BIT);
  m->draw();
  EXPECT_EQ(k->list, first_list);
  expect_disc();

  // An input value changed (the engine raises the counter): the list is built again, and the
  // frame that builds it still shows the disc.
  glClear(GL_COLOR_BUFFER_BIT);
  m->set_float("hemispheric", {1.0f});
  m->draw();
  EXPECT_TRUE(k->list_built);
  EXPECT_EQ(m->module->param_updates, 0);
  EXPECT_TRUE(glIsList(k->list));
  if (k->list != first_list) {
    EXPECT_FALSE(glIsList(first_list));
  }
  expect_disc();

  // Deleting the module gives the list back.
  const GLuint last_list = k->list;
  m.reset();
  EXPECT_FALSE(glIsList(last_list));
}

TEST_F(deprecated_gl, kaleidoscope_list_holds_the_whole_disc)
{
  zel_texture t;
  make_solid_texture(t, 255, 255, 255);
  std::unique_ptr<driven_module> m(deprecated(3));
  m->input<ZEL_PARAM_TEXTURE>("texture_a")->set(&t, 0);
  m->draw();
  auto* k = m->as<zel_module_kaleido_star>();
  ASSERT_TRUE(k->list_built);
  // Replayed in feedback mode: every triangle of the disc comes back.
  std::vector<GLfloat> buffer(1 << 20);
  glFeedbackBuffer((GLsizei)buffer.size(), GL_3D, buffer.data());
  glRenderMode(GL_FEEDBACK);
  glCallList(k->list);
  const GLint n = glRenderMode(GL_RENDER);
  int polygons = 0, vertices = 0;
  for (GLint i = 0; i < n;) {
    ASSERT_EQ((GLenum)buffer[i], (GLenum)GL_POLYGON_TOKEN);
    const int count = (int)buffer[i + 1];
    polygons++;
    vertices += count;
    i += 2 + 3 * count;
  }
  EXPECT_EQ(polygons, 3072);
  EXPECT_EQ(vertices, 9216);
}
