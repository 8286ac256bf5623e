// The render.basic modules drawing on a real GL context: pixels read back from the 64 x 64 rig
// window (identity matrices, so x and y of -1 .. 1 span the window), plus GL feedback where the
// exact vertices matter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "basic_test_support.h"
#include "zel_gl_feedback.h"
#include "zel_gl_rig.h"
#include "zel_gl_state/zel_gl_state.h"
#include "zel_render_basic_lines.h"
#include "zel_render_basic_rectangles.h"
#include "zel_texture/zel_texture.h"

using namespace basic_test;

namespace {

// Window pixels follow from these sizes: a coordinate v of -1 .. 1 lands at (v + 1) * 32, so -1 is
// pixel edge 0, 0 is edge 32 and 1 is edge 64. The expected rows and columns below are worked out
// this way, and GL counts rows from the bottom.
constexpr int W = zel_gl_test::window_width;
constexpr int H = zel_gl_test::window_height;

struct rgba {
  int r, g, b, a;
};

// A snapshot of the window, taken while the object is constructed because the read is the member's
// initialiser. Drawing done later does not show in it, so each test makes a new image after each
// draw it wants to look at.
class image {
 public:
  std::vector<unsigned char> px = zel_gl_read_pixels(0, 0, W, H);
  rgba at(int x, int y) const
  {
    // Four bytes per pixel, rows stored one after another: pixel (1, 2) starts at byte (2 * 64 +
    // 1) * 4 = 516. There is no range check, so x and y must stay within 0 .. 63.
    const unsigned char* p = &px[(size_t)(y * W + x) * 4];
    return rgba{p[0], p[1], p[2], p[3]};
  }
  // Alpha is left out on purpose of the sum: the fixture clears to opaque black, so counting alpha
  // would make the background lit. A pixel drawn in pure black counts as unlit too.
  bool lit(int x, int y) const
  {
    rgba c = at(x, y);
    return c.r + c.g + c.b > 0;
  }
  int count_lit() const
  {
    int n = 0;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) n += lit(x, y);
    return n;
  }
};

// The tolerance applies to each channel by itself and is inclusive; alpha is not compared.
bool near_color(rgba c, int r, int g, int b, int tolerance = 3)
{
  return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance;
}

::testing::AssertionResult is_color(rgba c, int r, int g, int b, int tolerance = 3)
{
  if (near_color(c, r, g, b, tolerance)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << c.r << ", " << c.g << ", " << c.b << ") is not (" << r << ", "
                                       << g << ", " << b << ")";
}

// A 2 x 2 texture: texel (s, t) = (0, 0) red, (1, 0) green, (0, 1) blue, (1, 1) white.
void make_quadrant_texture(zel_texture& t)
{
  t.init_opengl_texture_2d();
  const unsigned char px[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  t.upload_ram_bitmap_2d((void*)px, 2, 2, false, 4, GL_RGBA, false);
  glBindTexture(GL_TEXTURE_2D, t.texture_info->gl_name);
  // Nearest filtering gives each texel a flat quarter of the rectangle. With blending between
  // texels the orientation tests could not ask for exact colours at tolerance 0.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// All four texels are equal, so filtering and texture coordinates cannot alter the colour, and
// whatever varies in the picture comes from the vertices.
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

// The input is given the texture's address, so the texture has to stay alive for as long as the
// module draws with it.
void give_texture(driven_module* m, const char* name, zel_texture* t)
{
  m->input<ZEL_PARAM_TEXTURE>(name)->set(t, 0);
}

// A float array as a source component publishes it.
struct wave {
  // The constructor sets no size beforehand: it relies on indexed writes to extend the array one
  // sample at a time. An empty vector writes nothing and leaves the array with no samples.
  zel_array<float> samples;
  explicit wave(const std::vector<float>& v)
  {
    for (size_t i = 0; i < v.size(); i++) samples[i] = v[i];
  }
  void connect_to(driven_module* m)
  {
    // The published value points into this wave, so the wave must outlive every draw that reads
    // it.
    zel_float_array value;
    value.array = &samples;
    m->input<ZEL_PARAM_FLOAT_ARRAY>("data_in")->set(value, 0);
  }
};

// Mode 0 is the projection and mode 1 the model view, as the comparisons with GL's own matrices
// below show. The vector is sized to 16 first because the cache writes through the raw pointer.
std::vector<float> cache_matrix(int mode)
{
  std::vector<float> m(16);
  zel_gl_state::instance.matrix_get_v(mode, m.data());
  return m;
}

std::vector<float> identity()
{
  std::vector<float> m(16, 0.0f);
  m[0] = m[5] = m[10] = m[15] = 1.0f;
  return m;
}

// The base SetUp has to run first, since the calls after it need a current GL context. Black is
// what lit() treats as undrawn, and line smoothing starts off so that a test can tell whether a
// module switched it on.
class render_basic_gl : public zel_gl_test {
 protected:
  void SetUp() override
  {
    zel_gl_test::SetUp();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
    glDisable(GL_LINE_SMOOTH);
  }
};

}  // namespace

// ---- colored rectangle ----

TEST_F(render_basic_gl, colored_rectangle_defaults_cover_a_white_band)
{
  std::unique_ptr<driven_module> m(render_basic(1));
  // GL's model view holds something the cache does not know: the rectangle follows the cache,
  // and GL ends with the cache's matrix.
  glMatrixMode(GL_MODELVIEW);
  // This goes to GL directly and bypasses the cache. A rectangle drawn with GL's own matrix would
  // sit 16 pixels to the right and leave columns 0 .. 15 dark, which the check of every column
  // would catch.
  glTranslatef(0.5f, 0.0f, 0.0f);
  m->draw();
  EXPECT_EQ(m->render_out(), 1);
  EXPECT_TRUE(m->module->loading_done);
  image img;
  // -0.3 .. 0.3 in y: pixel rows 22 .. 41, every column.
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      // -0.3 maps to 22.4 and 0.3 to 41.6. A pixel is filled when its centre lies inside, so row
      // 22 (centre 22.5) is the first and row 41 (centre 41.5) the last.
      const bool inside = y >= 22 && y <= 41;
      ASSERT_EQ(img.lit(x, y), inside) << x << "," << y;
      if (inside) {
        ASSERT_TRUE(is_color(img.at(x, y), 255, 255, 255, 0));
      }
    }
  // The translation made above is gone from GL, because the draw loads the cache's matrix in its
  // place.
  EXPECT_EQ(zel_gl_get_floats(GL_MODELVIEW_MATRIX, 16), identity());
  EXPECT_EQ(cache_matrix(1), identity());
  EXPECT_EQ(zel_gl_state::instance.current_matrix_mode, 1);
  EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), GL_MODELVIEW);
  EXPECT_FALSE(glIsEnabled(GL_LINE_SMOOTH));
}

TEST_F(render_basic_gl, colored_rectangle_follows_the_cache_model_view)
{
  std::unique_ptr<driven_module> m(render_basic(1));
  zel_gl_state& gl = zel_gl_state::instance;
  gl.matrix_mode(1);
  // Moved through the cache this time. Half a unit is 16 pixels, which takes rows 22 .. 41 to 38
  // .. 57; the dark rows tested lie a row beyond each edge to leave room for rounding.
  gl.matrix_translate_f(0.0f, 0.5f, 0.0f);
  const std::vector<float> before = cache_matrix(1);
  m->draw();
  image img;
  // Shifted up by 0.5: rows 38 .. 57.
  EXPECT_FALSE(img.lit(32, 36));
  EXPECT_TRUE(img.lit(32, 38));
  EXPECT_TRUE(img.lit(32, 57));
  EXPECT_FALSE(img.lit(32, 59));
  // Whatever the module does to place itself must be undone in the cache, or the next module to
  // draw would inherit it.
  EXPECT_EQ(cache_matrix(1), before);
  EXPECT_EQ(zel_gl_get_floats(GL_MODELVIEW_MATRIX, 16), before);
}

TEST_F(render_basic_gl, colored_rectangle_border)
{
  std::unique_ptr<driven_module> m(render_basic(1));
  // Sizes are half extents: 0.5 reaches from -0.5 to 0.5, which is 32 pixels and not 16.
  m->set_float("size", {0.5f, 0.5f, 0.0f});
  m->set_float("color", {0, 0, 1, 1});
  m->set_int("border_enable", 1);
  m->set_float("border_color", {1, 0, 0, 1});
  m->draw();
  image img;
  // The fill spans pixels 16 .. 47; the outline of width 1.5 lies on x = 16 and y = 16 (and 48).
  EXPECT_TRUE(is_color(img.at(32, 32), 0, 0, 255));
  EXPECT_TRUE(is_color(img.at(32, 16), 255, 0, 0, 80)) << "bottom edge";
  EXPECT_TRUE(is_color(img.at(16, 32), 255, 0, 0, 80)) << "left edge";
  // The top edge lies at y = 48, the boundary between rows 47 and 48, so rasterisation may put the
  // line in either.
  EXPECT_TRUE(is_color(img.at(32, 47), 255, 0, 0, 80) || is_color(img.at(32, 48), 255, 0, 0, 80)) << "top edge";
  EXPECT_FALSE(img.lit(8, 32));
  EXPECT_FALSE(img.lit(32, 56));
  // Smoothing and the line width stay set after the draw; the border does not put them back.
  EXPECT_TRUE(glIsEnabled(GL_LINE_SMOOTH));
  EXPECT_EQ(zel_gl_get_floats(GL_LINE_WIDTH, 1)[0], 1.5f);
}

TEST_F(render_basic_gl, colored_rectangle_rotation)
{
  // A quarter turn about z stands the default band upright: columns 22 .. 41.
  {
    std::unique_ptr<driven_module> m(render_basic(1));
    // Angles are in whole turns, so 0.25 is 90 degrees.
    m->set_float("angle", {0.25f});
    m->set_float("rotation_axis", {0, 0, 1});
    m->draw();
    image img;
    EXPECT_TRUE(img.lit(22, 2));
    EXPECT_TRUE(img.lit(41, 61));
    EXPECT_FALSE(img.lit(20, 32));
    EXPECT_FALSE(img.lit(43, 32));
    // Columns 22 .. 41 are 20 columns of 64 rows. The exact total rules out stray pixels that the
    // four probes would miss.
    EXPECT_EQ(img.count_lit(), 20 * 64);
  }
  // An axis that is not of unit length turns as its unit form does.
  auto draw_with_axis = [](float ax, float ay, float az) {
    // A new module for each call keeps inputs of one axis from leaking into the next. The returned
    // bytes are the whole window, so two axes count as equal only if every pixel matches.
    glClear(GL_COLOR_BUFFER_BIT);
    std::unique_ptr<driven_module> m(render_basic(1));
    m->set_float("angle", {0.125f});
    m->set_float("rotation_axis", {ax, ay, az});
    // Width and height differ so that an eighth of a turn about z visibly changes the picture; a
    // turn that did not happen would then be noticed.
    m->set_float("size", {0.6f, 0.3f, 0.0f});
    m->draw();
    return image().px;
  };
  // (r, r, 0) has length 1 and points the same way as (1, 1, 0). Without normalising, the longer
  // axis would scale the rotation matrix and change the pixels.
  const float r = 1.0f / std::sqrt(2.0f);
  EXPECT_EQ(draw_with_axis(1, 1, 0), draw_with_axis(r, r, 0));
  EXPECT_EQ(draw_with_axis(0, 0, 3), draw_with_axis(0, 0, 1));
  // A zero axis turns nothing, and no matrix of non-numbers reaches GL or the cache.
  std::vector<unsigned char> unturned = draw_with_axis(0, 0, 1);
  {
    // The reference picture leaves the angle at its default of 0, so it is unturned whatever the
    // axis.
    glClear(GL_COLOR_BUFFER_BIT);
    std::unique_ptr<driven_module> m(render_basic(1));
    m->set_float("rotation_axis", {0, 0, 1});
    m->set_float("size", {0.6f, 0.3f, 0.0f});
    m->draw();
    unturned = image().px;
  }
  // Normalising a zero axis would divide by its length of 0. The picture has to equal the
  // reference even though the angle is 0.125.
  EXPECT_EQ(draw_with_axis(0, 0, 0), unturned);
  for (float e : cache_matrix(1)) EXPECT_TRUE(std::isfinite(e));
}

// ---- textured rectangle ----

TEST_F(render_basic_gl, textured_rectangle_without_a_usable_texture_draws_nothing)
{
  std::unique_ptr<driven_module> m(render_basic(0));
  // Set to 1 beforehand so that the 0 read afterwards proves that the draw wrote it and is not
  // just the starting value.
  m->output_param<ZEL_PARAM_RENDER>("render_out")->set(1, 0);
  m->draw();  // texture_in never set
  EXPECT_EQ(m->render_out(), 0);
  // This covers a different case from the unset input: the pointer is there, but the texture was
  // never initialised or given an image.
  zel_texture loading;  // no image yet
  give_texture(m.get(), "texture_in", &loading);
  m->output_param<ZEL_PARAM_RENDER>("render_out")->set(1, 0);
  m->draw();
  EXPECT_EQ(m->render_out(), 0);
  // Untouched: the rig leaves GL in projection mode with the texture targets off.
  EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), GL_PROJECTION);
  // GL counts its stacks from 1, so 1 means that nothing was left pushed.
  EXPECT_EQ(zel_gl_get_int(GL_MODELVIEW_STACK_DEPTH), 1);
  EXPECT_EQ(image().count_lit(), 0);
}

TEST_F(render_basic_gl, textured_rectangle_orientation_plain_and_billboard)
{
  zel_texture t;
  make_quadrant_texture(t);
  std::unique_ptr<driven_module> m(render_basic(0));
  give_texture(m.get(), "texture_in", &t);
  m->draw();
  EXPECT_EQ(m->render_out(), 1);
  {
    image img;
    // The default size of 1 reaches the window's edges. Probes at 16 and 48 then sit in the middle
    // of each quarter, well away from the seams between texels.
    EXPECT_EQ(img.count_lit(), W * H);
    EXPECT_TRUE(is_color(img.at(16, 16), 255, 0, 0, 0));    // (-1, -1) -> texel (0, 0)
    EXPECT_TRUE(is_color(img.at(48, 16), 0, 255, 0, 0));    // (1, -1) -> (1, 0)
    EXPECT_TRUE(is_color(img.at(16, 48), 0, 0, 255, 0));    // (-1, 1) -> (0, 1)
    EXPECT_TRUE(is_color(img.at(48, 48), 255, 255, 255, 0));
  }
  EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), GL_MODELVIEW);
  EXPECT_EQ(zel_gl_get_int(GL_MODELVIEW_STACK_DEPTH), 1);
  EXPECT_EQ(zel_gl_get_int(GL_TEXTURE_STACK_DEPTH), 1);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  // The plain fan leaves the cache alone.
  EXPECT_EQ(zel_gl_state::instance.current_matrix_mode, 0);

  glClear(GL_COLOR_BUFFER_BIT);
  // The same module draws again with just this input changed, so the difference in the picture is
  // down to the billboard path.
  m->set_int("facing_camera", 1);
  m->draw();
  {
    image img;
    EXPECT_EQ(img.count_lit(), W * H);
    // The billboard shows the image turned by half a turn.
    EXPECT_TRUE(is_color(img.at(16, 16), 255, 255, 255, 0));
    EXPECT_TRUE(is_color(img.at(48, 16), 0, 0, 255, 0));
    EXPECT_TRUE(is_color(img.at(16, 48), 0, 255, 0, 0));
    EXPECT_TRUE(is_color(img.at(48, 48), 255, 0, 0, 0));
  }
  EXPECT_EQ(zel_gl_state::instance.current_matrix_mode, 1);
  // The cache counts stack levels from 0 and GL from 1, so this and the GL depth of 1 below
  // describe the same balanced state.
  EXPECT_EQ(zel_gl_state::instance.matrix_stack_depth[0], 0);
  EXPECT_EQ(cache_matrix(0), identity());
  EXPECT_EQ(zel_gl_get_floats(GL_PROJECTION_MATRIX, 16), identity());
  EXPECT_EQ(zel_gl_get_int(GL_PROJECTION_STACK_DEPTH), 1);
  EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), GL_MODELVIEW);
}

TEST_F(render_basic_gl, billboard_faces_the_viewer_under_a_tilted_model_view)
{
  zel_texture t;
  make_quadrant_texture(t);
  zel_gl_state& gl = zel_gl_state::instance;
  gl.matrix_mode(1);
  // cos 60 degrees is 0.5, so a rectangle tilted about x shows half its height: 0.25 either side
  // of the centre, or 16 rows, while its 32 columns stay.
  gl.matrix_rotate_f(60.0f, 1.0f, 0.0f, 0.0f);  // cache and GL both tilted
  const std::vector<float> modelview = cache_matrix(1);
  std::unique_ptr<driven_module> m(render_basic(0));
  give_texture(m.get(), "texture_in", &t);
  m->set_float("size", {0.5f});

  // The plain rectangle is tilted away: half its height shows.
  m->draw();
  EXPECT_EQ(image().count_lit(), 32 * 16);
  glClear(GL_COLOR_BUFFER_BIT);
  m->set_int("facing_camera", 1);
  m->draw();
  {
    image img;
    EXPECT_EQ(img.count_lit(), 32 * 32);  // upright, at its full size
    EXPECT_TRUE(is_color(img.at(24, 24), 255, 255, 255, 0));
    EXPECT_TRUE(is_color(img.at(40, 40), 255, 0, 0, 0));
  }
  // The billboard works with both matrices, and both must come back as they were before the draw.
  EXPECT_EQ(cache_matrix(1), modelview);
  EXPECT_EQ(cache_matrix(0), identity());

  // A translation only moves it: the orientation ignores it.
  zel_matrix<float> mm;
  zel_vector3<float> u, w;
  gl.matrix_mode(1);
  gl.matrix_load_identity();
  gl.matrix_translate_f(0.25f, 0.5f, -2.0f);
  // Called directly, as the matrix and the two corner vectors cannot be read from pixels. The
  // translation in the cache must leave no trace in any of them.
  module_render_basic_textured_rectangle::billboard_corners(&gl, &mm, &u, &w);
  // Indices 0, 5, 10 and 15, the multiples of 5, are the diagonal of a 4 x 4 matrix.
  for (int i = 0; i < 16; i++) EXPECT_EQ(mm[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
  EXPECT_EQ(u.x, -0.5f);
  EXPECT_EQ(u.y, 0.5f);
  EXPECT_EQ(w.x, 0.5f);
  EXPECT_EQ(w.y, 0.5f);

  // Under a symmetric perspective, R is diag(1, 1, -1, 1).
  gl.matrix_glu_perspective(60.0, 1.0, 0.1, 100.0);
  gl.matrix_load_identity();
  module_render_basic_textured_rectangle::billboard_corners(&gl, &mm, &u, &w);
  const float diagonal[4] = {1, 1, -1, 1};
  // i / 5 turns the diagonal indices 0, 5, 10, 15 into 0 .. 3, so mm[10] is compared with -1. The
  // comparison allows for rounding, since the perspective brings in values that are not exact in
  // binary.
  for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(mm[i], (i % 5 == 0) ? diagonal[i / 5] : 0.0f) << i;
}

// With no room left, a push cannot succeed, and a pop made regardless would discard a level that
// belongs to someone else. Both depths must therefore be the same after the call.
TEST_F(render_basic_gl, billboard_with_a_full_projection_stack_leaves_the_stack_alone)
{
  zel_gl_state& gl = zel_gl_state::instance;
  gl.matrix_mode(0);
  while (gl.matrix_stack_depth[0] < gl.matrix_stack_limit[0]) gl.matrix_push();
  const int depth = gl.matrix_stack_depth[0];
  const GLint gl_depth = zel_gl_get_int(GL_PROJECTION_STACK_DEPTH);
  zel_matrix<float> mm;
  zel_vector3<float> u, w;
  module_render_basic_textured_rectangle::billboard_corners(&gl, &mm, &u, &w);
  EXPECT_EQ(gl.matrix_stack_depth[0], depth);
  EXPECT_EQ(zel_gl_get_int(GL_PROJECTION_STACK_DEPTH), gl_depth);
  for (int i = 0; i < 16; i++) EXPECT_EQ(mm[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
  // The mode is selected again because the call may have left another one current. The pops then
  // empty the stack, as the cache is one shared instance that outlives this test.
  gl.matrix_mode(0);
  while (gl.matrix_stack_depth[0] > 0) gl.matrix_pop();
}

TEST_F(render_basic_gl, textured_rectangle_colours_alpha_and_shape)
{
  zel_texture t;
  // Plain white, so that each colour read back is the product of the vertex inputs alone.
  make_solid_texture(t, 255, 255, 255);
  std::unique_ptr<driven_module> m(render_basic(0));
  give_texture(m.get(), "texture_in", &t);

  // Half the alpha of every vertex, blended over black.
  zel_gl_state::instance.blend_set(1);
  zel_gl_state::instance.blend_func(6, 7);
  m->set_float("global_alpha", {0.5f});
  m->draw();
  // White at alpha 0.5 over black gives 0.5 * 255 = 127.5, hence 128 with a little room for
  // rounding.
  EXPECT_TRUE(is_color(image().at(32, 32), 128, 128, 128, 2));
  zel_gl_state::instance.blend_set(0);
  m->set_float("global_alpha", {1.0f});

  // The multiplier keeps only red.
  glClear(GL_COLOR_BUFFER_BIT);
  m->set_float("color_multiplier", {1, 0, 0, 1});
  m->draw();
  EXPECT_TRUE(is_color(image().at(10, 50), 255, 0, 0, 0));
  m->set_float("color_multiplier", {1, 1, 1, 1});

  // Corner colours reach the corners, the centre colour the middle.
  glClear(GL_COLOR_BUFFER_BIT);
  m->set_float("color_a", {1, 0, 0, 1});
  m->set_float("color_b", {0, 1, 0, 1});
  m->set_float("color_c", {0, 0, 1, 1});
  m->set_float("color_d", {1, 1, 0, 1});
  m->set_float("color_center", {0, 0, 0, 1});
  m->draw();
  {
    image img;
    // The corner pixel's centre is half a pixel in, 1/64 of the way to the black centre: 255 * 63
    // / 64 is about 251. The tolerance of 12 covers this, and likewise the trace of color_c at
    // (32, 32).
    EXPECT_TRUE(is_color(img.at(0, 0), 255, 0, 0, 12));
    EXPECT_TRUE(is_color(img.at(0, 63), 0, 255, 0, 12));
    EXPECT_TRUE(is_color(img.at(63, 63), 0, 0, 255, 12));
    EXPECT_TRUE(is_color(img.at(63, 0), 255, 255, 0, 12));
    EXPECT_TRUE(is_color(img.at(32, 32), 0, 0, 0, 12));
  }
  // Back to white before the shapes are measured: count_lit() would miss pixels darkened to black
  // by the centre colour.
  for (const char* c : {"color_a", "color_b", "color_c", "color_d", "color_center"}) m->set_float(c, {1, 1, 1, 1});

  // x_aspect_ratio 2 at size 0.5: 2 units wide, 1 high.
  glClear(GL_COLOR_BUFFER_BIT);
  m->set_float("size", {0.5f});
  m->set_float("x_aspect_ratio", {2.0f});
  m->draw();
  {
    image img;
    // The half width is 0.5 * 2 = 1, all 64 columns; the half height stays 0.5, rows 16 .. 47.
    EXPECT_EQ(img.count_lit(), 64 * 32);
    EXPECT_TRUE(img.lit(0, 16));
    EXPECT_FALSE(img.lit(32, 15));
  }
  // A quarter turn stands it upright.
  glClear(GL_COLOR_BUFFER_BIT);
  m->set_float("angle", {0.25f});
  m->draw();
  {
    image img;
    // The turn comes after the aspect ratio, so the wide shape is turned as a whole and its 64 x
    // 32 pixels become 32 x 64.
    EXPECT_EQ(img.count_lit(), 32 * 64);
    EXPECT_TRUE(img.lit(16, 0));
    EXPECT_FALSE(img.lit(15, 32));
  }
}

// ---- line ----

TEST_F(render_basic_gl, line_defaults)
{
  std::unique_ptr<driven_module> m(render_basic(2));
  // Feedback returns the transformed vertices and rasterises nothing, so the window is still black
  // for the pixel checks further down. The defaults (0, 0) and (1, 0) arrive as (32, 32) and (64,
  // 32).
  std::vector<fb_primitive> lines = feedback([&] { m->draw(); });
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].v.size(), 2u);
  EXPECT_FLOAT_EQ(lines[0].v[0].x, 32.0f);
  EXPECT_FLOAT_EQ(lines[0].v[0].y, 32.0f);
  EXPECT_FLOAT_EQ(lines[0].v[1].x, 64.0f);
  EXPECT_FLOAT_EQ(lines[0].v[1].y, 32.0f);
  EXPECT_EQ(lines[0].v[0].color[3], 1.0f);
  EXPECT_EQ(lines[0].v[1].color[3], 0.0f);
  EXPECT_EQ(m->render_out(), 1);
  EXPECT_TRUE(m->module->loading_done);

  // Blended, the line fades out towards point_b; the width input does not change GL's width.
  zel_gl_state::instance.blend_set(1);
  zel_gl_state::instance.blend_func(6, 7);
  m->set_float("width", {5.0f});
  m->draw();
  zel_gl_state::instance.blend_set(0);
  image img;
  // The line runs along the boundary of rows 31 and 32; either may hold it.
  auto red = [&](int x) { return std::max(img.at(x, 31).r, img.at(x, 32).r); };
  // Alpha falls from 1 at x = 32 to 0 at x = 64. At pixel 34 it is about 0.92, a red of 235; at
  // pixel 60 it is about 0.11, a red of 28.
  EXPECT_GT(red(34), 200);
  EXPECT_LT(red(60), 40);
  EXPECT_GT(red(60), 0);
  EXPECT_FALSE(img.lit(34, 34));
  EXPECT_FALSE(img.lit(28, 32));
  EXPECT_EQ(zel_gl_get_floats(GL_LINE_WIDTH, 1)[0], 1.0f);
}

// ---- oscilloscope ----

TEST_F(render_basic_gl, oscilloscope_missing_or_empty_data)
{
  std::unique_ptr<driven_module> m(render_basic(3));
  auto* osc = m->as<module_render_basic_oscilloscope>();
  // Cleared by hand because declaring the parameters already sets it. The draw must set it again
  // even though no data is connected.
  m->module->loading_done = false;
  m->draw();  // data_in unconnected
  EXPECT_EQ(m->render_out(), 0);
  EXPECT_TRUE(m->module->loading_done);
  EXPECT_EQ(osc->strip.data, nullptr);
  EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), GL_PROJECTION);
  EXPECT_FALSE(glIsEnabled(GL_LINE_SMOOTH));

  // Valid but without an array.
  m->input<ZEL_PARAM_FLOAT_ARRAY>("data_in")->set(zel_float_array(), 0);
  m->output_param<ZEL_PARAM_RENDER>("render_out")->set(1, 0);
  m->draw();
  EXPECT_EQ(m->render_out(), 0);

  wave empty_wave({});
  empty_wave.connect_to(m.get());
  m->draw();
  // An array with no samples reports 1, whereas a missing one reports 0. In both cases no GL state
  // is touched.
  EXPECT_EQ(m->render_out(), 1);
  EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), GL_PROJECTION);
  EXPECT_FALSE(glIsEnabled(GL_LINE_SMOOTH));
  EXPECT_EQ(image().count_lit(), 0);
}

TEST_F(render_basic_gl, oscilloscope_draws_a_known_wave)
{
  std::vector<float> values(64);
  // Dividing by 63 and not 64 puts the end of the period on the last sample, which is drawn at x =
  // 1.
  for (int i = 0; i < 64; i++) values[i] = 0.5f * std::sin(2.0f * (float)M_PI * (float)i / 63.0f);
  wave w(values);
  std::unique_ptr<driven_module> m(render_basic(3));
  w.connect_to(m.get());
  m->set_float("color", {0, 1, 0, 1});
  glMatrixMode(GL_MODELVIEW);
  m->draw();
  EXPECT_EQ(m->render_out(), 1);
  image img;
  // Each column's lit pixels centre on the curve y = 0.5 sin(2 pi (x + 1) / 2).
  for (int x = 2; x < W - 2; x++) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < H; y++)
      if (img.lit(x, y)) {
        EXPECT_TRUE(is_color(img.at(x, y), 0, 255, 0, 0));
        sum += y + 0.5;
        count++;
      }
    // Checked before the mean is taken, since a column without lit pixels would divide by 0.
    ASSERT_GT(count, 0) << x;
    const double xn = (x + 0.5) / 32.0 - 1.0;
    // Column 15 has its centre at xn = -0.516, near the crest, where the curve is about 0.5 and
    // the expected row about 48. The line is 2 pixels wide, so the mean of its rows is compared
    // and not one pixel.
    const double expected = (0.5 * std::sin(M_PI * (xn + 1.0)) + 1.0) * 32.0;
    EXPECT_NEAR(sum / count, expected, 1.5) << "column " << x;
  }
  EXPECT_TRUE(glIsEnabled(GL_LINE_SMOOTH));
  EXPECT_EQ(zel_gl_get_floats(GL_LINE_WIDTH, 1)[0], 2.0f);
  EXPECT_EQ(zel_gl_get_floats(GL_MODELVIEW_MATRIX, 16), identity());
  EXPECT_EQ(zel_gl_get_int(GL_MODELVIEW_STACK_DEPTH), 1);

  // Three samples 0, 1, 0: the strip (-1, 0), (0, 1), (1, 0).
  wave peak({0.0f, 1.0f, 0.0f});
  peak.connect_to(m.get());
  std::vector<fb_primitive> lines = feedback([&] { m->draw(); });
  // Three samples are joined by two segments, and the middle vertex is reported in both.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FLOAT_EQ(lines[0].v[0].x, 0.0f);
  EXPECT_FLOAT_EQ(lines[0].v[0].y, 32.0f);
  EXPECT_FLOAT_EQ(lines[0].v[1].x, 32.0f);
  EXPECT_FLOAT_EQ(lines[0].v[1].y, 64.0f);
  EXPECT_FLOAT_EQ(lines[1].v[1].x, 64.0f);
  EXPECT_FLOAT_EQ(lines[1].v[1].y, 32.0f);
}

TEST_F(render_basic_gl, oscilloscope_x_positions_follow_the_array_size)
{
  std::unique_ptr<driven_module> m(render_basic(3));
  auto* osc = m->as<module_render_basic_oscilloscope>();
  // One module goes through all three sizes, so positions kept from an earlier size would show:
  // the step is 2 / 511 for 512 samples and 2 / 255 for 256. Returning to 512 checks shrinking and
  // growing.
  for (int n : {512, 256, 512}) {
    std::vector<float> ramp(n);
    // All samples are equal, so each vertex has y = (0.25 + 1) * 32 = 40 and only x varies.
    for (int i = 0; i < n; i++) ramp[i] = 0.25f;
    wave w(ramp);
    w.connect_to(m.get());
    std::vector<fb_primitive> lines = feedback([&] { m->draw(); });
    ASSERT_EQ(osc->strip.positions.x.size(), (uint64_t)n);
    ASSERT_EQ(lines.size(), (size_t)(n - 1)) << n;
    const float step = 2.0f / (float)(n - 1);
    for (int i = 0; i + 1 < n; i++) {
      const float expected = ((float)i * step - 1.0f + 1.0f) * 32.0f;
      ASSERT_NEAR(lines[i].v[0].x, expected, 1e-3) << n << " #" << i;
      ASSERT_NEAR(lines[i].v[0].y, 40.0f, 1e-3);
    }
    // The loop checks the start of each segment, which leaves the end of the last one to check
    // here.
    EXPECT_NEAR(lines[n - 2].v[1].x, 64.0f, 1e-3);
  }
}

// The usual step 2 / (n - 1) would divide by 0 for a single sample. It is placed at x = 0 instead,
// so GL gets an ordinary number.
TEST_F(render_basic_gl, oscilloscope_over_one_sample_sends_numbers)
{
  std::unique_ptr<driven_module> m(render_basic(3));
  auto* osc = m->as<module_render_basic_oscilloscope>();
  wave w({0.5f});
  w.connect_to(m.get());
  m->draw();
  EXPECT_EQ(m->render_out(), 1);
  ASSERT_EQ(osc->strip.positions.x.size(), 1u);
  EXPECT_EQ(osc->strip.positions.x.elements[0], 0.0f);
  EXPECT_EQ(image().count_lit(), 0);  // one vertex makes no line
}

// ---- colour line ----

TEST_F(render_basic_gl, colour_line_blends_between_its_colours)
{
  std::unique_ptr<driven_module> m(render_basic(4));
  m->set_float("angle", {0.0f});
  m->set_float("color_a", {0.5f, 0.25f, 0.0f, 1.0f});
  m->set_float("color_b", {0.25f, 0.0f, 0.5f, 1.0f});
  wave w({1.0f, 0.0f, 0.5f, 2.0f});
  w.connect_to(m.get());
  std::vector<fb_primitive> lines = feedback([&] { m->draw(); });
  ASSERT_EQ(lines.size(), 3u);
  // Each colour is color_b + d * (color_a - color_b) for a sample d: 1 gives color_a, 0 gives
  // color_b and 0.5 their mean. The sample 2 goes beyond color_a: red 0.25 + 2 * 0.25 = 0.75,
  // while blue would be -0.5 and is held at 0.
  const float expected[4][3] = {{0.5f, 0.25f, 0.0f}, {0.25f, 0.0f, 0.5f}, {0.375f, 0.125f, 0.25f}, {0.75f, 0.5f, 0.0f}};
  for (int i = 0; i < 4; i++) {
    // Three segments hold four vertices: the first three are segment starts, the fourth is the end
    // of the last segment.
    const fb_vertex& v = i < 3 ? lines[i].v[0] : lines[2].v[1];
    for (int k = 0; k < 3; k++) EXPECT_NEAR(v.color[k], expected[i][k], 1e-5) << i << "," << k;
    EXPECT_FLOAT_EQ(v.y, 32.0f);  // every vertex on y = 0
  }
}

TEST_F(render_basic_gl, colour_line_defaults_stand_upright)
{
  std::unique_ptr<driven_module> m(render_basic(4));
  wave w(std::vector<float>(16, 0.5f));
  w.connect_to(m.get());
  m->draw();
  EXPECT_EQ(m->render_out(), 1);
  image img;
  // Half a turn about (1, 1, 0): from (0, -1) to (0, 1), the mean of the two colours.
  for (int y = 2; y < H - 2; y++) {
    // The line lies at x = 0, the boundary between columns 31 and 32, so either may hold it.
    const bool left = img.lit(31, y), right = img.lit(32, y);
    ASSERT_TRUE(left || right) << y;
    // The sample 0.5 mixes the defaults (1, 1, 1) and (0.5, 0.5, 0) to (0.75, 0.75, 0.5), which is
    // 191, 191, 128 in bytes.
    ASSERT_TRUE(is_color(left ? img.at(31, y) : img.at(32, y), 191, 191, 128, 2)) << y;
    ASSERT_FALSE(img.lit(28, y));
    ASSERT_FALSE(img.lit(35, y));
  }
  EXPECT_TRUE(glIsEnabled(GL_LINE_SMOOTH));
  EXPECT_EQ(zel_gl_get_floats(GL_MODELVIEW_MATRIX, 16), identity());
}

TEST_F(render_basic_gl, colour_line_reports_loaded_only_after_drawing_data)
{
  std::unique_ptr<driven_module> m(render_basic(4));
  zel_module* mod = m->module;
  EXPECT_FALSE(mod->loading_done);
  m->draw();  // unconnected
  EXPECT_EQ(m->render_out(), 0);
  EXPECT_FALSE(mod->loading_done);

  wave empty_wave({});
  empty_wave.connect_to(m.get());
  // 7 is a value the module does not write, so finding it afterwards shows that an empty array
  // leaves the output alone. The oscilloscope differs here and reports 1.
  m->output_param<ZEL_PARAM_RENDER>("render_out")->set(7, 0);
  m->draw();  // nothing at all changes
  EXPECT_EQ(m->render_out(), 7);
  EXPECT_FALSE(mod->loading_done);
  EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), GL_PROJECTION);
  EXPECT_FALSE(glIsEnabled(GL_LINE_SMOOTH));

  // Two samples are the fewest that make a segment.
  wave w({0.0f, 1.0f});
  w.connect_to(m.get());
  m->draw();
  EXPECT_TRUE(mod->loading_done);
  EXPECT_EQ(m->render_out(), 1);
}

// ---- through the registry and the graph, below the output screen ----

TEST_F(render_basic_gl, a_state_draws_through_the_screen)
{
  graph g;
  ASSERT_NE(g.create("outputs;screen", "screen0"), nullptr);
  ASSERT_NE(g.create("renderers;examples;simple", "rect"), nullptr);
  ASSERT_NE(g.create("renderers;oscilloscopes;simple_oscilloscope", "osc"), nullptr);
  // The result is checked at each step, because a failed connection would otherwise show up only
  // later as a dark window.
  ASSERT_GE(g.connect("screen0", "screen", "rect", "render_out"), 0);
  ASSERT_GE(g.connect("screen0", "screen", "osc", "render_out"), 0);
  ASSERT_TRUE(g.set("rect", "color", "1,0,0,1"));
  ASSERT_TRUE(g.set("rect", "size", "0.5,0.5,0"));
  g.frame();
  image img;
  // Half extents of 0.5 fill pixels 16 .. 47, so (32, 32) is inside and (5, 5) well outside.
  EXPECT_TRUE(is_color(img.at(32, 32), 255, 0, 0));
  EXPECT_FALSE(img.lit(5, 5));
  // The oscilloscope has no data: it reports 0 and draws nothing.
  EXPECT_EQ(static_cast<zel_module_param_render*>(g.out("osc", "render_out")->module_param)->value_current[0], 0);
  EXPECT_EQ(static_cast<zel_module_param_render*>(g.out("rect", "render_out")->module_param)->value_current[0], 1);
}
