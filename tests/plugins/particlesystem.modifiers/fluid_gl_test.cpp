// The fluid modifier's velocity lines on a real GL context, captured with GL feedback.
#include <gtest/gtest.h>

#include <cmath>

#include "modifiers_test_support.h"
#include "zel_gl_feedback.h"
#include "zel_gl_rig.h"
#include "zel_particlesystem_modifier_fluid.h"

using namespace modifiers_test;

namespace {

typedef module_particlesystem_modifier_fluid fluid_module;
constexpr int N = fluid_module::grid_n;

class fluid_lines : public zel_gl_test {};

// Checks each captured segment against the module's own velocity grids, read after the same run
// that drew it.
TEST_F(fluid_lines, one_white_translucent_segment_a_cell_in_the_plane_y_0)
{
  modifier m(fluid);
  m.set("draw_velocity", {1});
  particles p(1);
  m.feed(p);
  m.set("actor", {0.4, 0.6, 0});
  // This frame draws outside the capture. It leaves a field and an actor position behind, so the
  // captured frame adds a small move of 0.02 on each axis to a field already in motion.
  m.run();

  // World x to window x and world z to window y over a wide square, world y to depth: a
  // segment in the plane y = 0 lies at depth 0.5.
  const float span = 400.0f;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Feedback returns clipped geometry, so the view is far wider than the 40-cell grid; a segment
  // cut at the edge would report a different end point.
  glOrtho(-span, span, -span, span, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  // Sends (x, y, z) to (x, z, y). The matrix is symmetric, so row or column order makes no
  // difference.
  const GLfloat swap_y_z[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
  glLoadMatrixf(swap_y_z);
  m.set("actor", {0.42, 0.58, 0});
  const std::vector<fb_primitive> lines = feedback([&] { m.run(); });
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();

  ASSERT_EQ(lines.size(), (size_t)(N * N));
  const fluid_module* f = m.as<fluid_module>();
  // The 800 world units across fill the window's width, so a world x of 0.5 lands at 400.5 times
  // this factor.
  const float to_window = window_width / (2.0f * span);
  int index = 0;
  for (int i = 1; i <= N; ++i) {
    for (int j = 1; j <= N; ++j, ++index) {
      const fb_primitive& line = lines[index];
      ASSERT_TRUE(line.token == GL_LINE_TOKEN || line.token == GL_LINE_RESET_TOKEN);
      ASSERT_EQ(line.v.size(), 2u);
      const float x = (i - 0.5f), z = (j - 0.5f);
      // A segment starts at the middle of its cell and ends one velocity away, with the velocity
      // scaled from grid widths to cells by N.
      const float x1 = x + f->u[fluid_module::index(i, j)] * N, z1 = z + f->v[fluid_module::index(i, j)] * N;
      EXPECT_NEAR(line.v[0].x, (x + span) * to_window, 1e-3f);
      EXPECT_NEAR(line.v[0].y, (z + span) * to_window, 1e-3f);
      EXPECT_NEAR(line.v[1].x, (x1 + span) * to_window, 1e-3f);
      EXPECT_NEAR(line.v[1].y, (z1 + span) * to_window, 1e-3f);
      for (const fb_vertex& vertex : line.v) {
        EXPECT_NEAR(vertex.z, 0.5f, 1e-6f);
        EXPECT_NEAR(vertex.color[0], 1.0f, 1e-6f);
        EXPECT_NEAR(vertex.color[1], 1.0f, 1e-6f);
        EXPECT_NEAR(vertex.color[2], 1.0f, 1e-6f);
        EXPECT_NEAR(vertex.color[3], 0.2f, 1e-6f);
      }
    }
  }
  EXPECT_EQ(zel_gl_get_floats(GL_LINE_WIDTH, 1)[0], 1.0f);
}

// With draw_velocity left unset, the frame still runs with a moving actor but must send no
// primitives.
TEST_F(fluid_lines, nothing_is_drawn_unless_asked)
{
  modifier m(fluid);
  particles p(1);
  m.feed(p);
  m.set("actor", {0.4, 0.6, 0});
  const std::vector<fb_primitive> lines = feedback([&] { m.run(); });
  EXPECT_TRUE(lines.empty());
}

}  // namespace
