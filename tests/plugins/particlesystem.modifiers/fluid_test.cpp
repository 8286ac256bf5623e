// The fluid modifier: its velocity field against a float32 model over frames of a moving actor,
// the actor's cell and its out-of-range frames, particle cells, strength and the border rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "modifiers_test_support.h"
#include "zel_particlesystem_modifier_fluid.h"

using namespace modifiers_test;

namespace {

typedef module_particlesystem_modifier_fluid fluid_module;
constexpr int N = fluid_module::grid_n;
// Cells 1 to N on each axis are the inside of the grid; 0 and N + 1 are its border.
int IX(int i, int j) { return fluid_module::index(i, j); }

// The margin is relative, about 0.0001 for a wanted 10.4, plus a tiny absolute part so that a
// wanted 0 does not demand an exact match.
void near(float got, float want, const std::string& what)
{
  EXPECT_NEAR(got, want, 1e-5f * std::fabs(want) + 1e-12f) << what;
}

TEST(fluid, the_field_follows_the_model_over_frames_of_a_moving_actor)
{
  // The path covers small moves, a repeated position, one point off the grid at x = 1.2, and a
  // long jump back inside. The model has to agree on the skipped frame as well as on the moves.
  const float path[][2] = {{0.5f, 0.5f}, {0.52f, 0.49f}, {0.55f, 0.47f}, {0.55f, 0.47f},
                           {1.2f, 0.3f}, {0.3f, 0.7f},   {0.31f, 0.72f}, {0.1f, 0.95f}};
  std::ostringstream in;
  // Nine significant digits are enough for a float to survive the trip through text unchanged, so
  // the model starts from the same positions.
  in.precision(9);
  for (const auto& a : path) in << a[0] << " " << a[1] << "\n";
  const std::vector<std::string> lines = zel_test::python_model(model_path("fluid_model.py"), in.str());
  // The model answers with three lines a frame; the second and third hold u and v, and the first
  // is not used here.
  ASSERT_EQ(lines.size(), 3 * (sizeof path / sizeof path[0]));

  modifier m(fluid);
  particles p(3);
  m.feed(p);
  fluid_module* f = m.as<fluid_module>();
  for (size_t frame = 0; frame < sizeof path / sizeof path[0]; ++frame) {
    m.set("actor", {path[frame][0], path[frame][1], 0});
    m.run(0.02f);
    const std::vector<std::string> u = zel_test::split(lines[3 * frame + 1]);
    const std::vector<std::string> v = zel_test::split(lines[3 * frame + 2]);
    ASSERT_EQ(u.size(), (size_t)fluid_module::grid_size);
    ASSERT_EQ(v.size(), (size_t)fluid_module::grid_size);
    for (int k = 0; k < fluid_module::grid_size; ++k) {
      near(f->u[k], zel_test::from_hex(u[k]), "u frame " + std::to_string(frame) + " element " + std::to_string(k));
      near(f->v[k], zel_test::from_hex(v[k]), "v frame " + std::to_string(frame) + " element " + std::to_string(k));
    }
  }
}

TEST(fluid, the_first_frame_at_the_middle_sets_its_cell_before_the_step)
{
  modifier m(fluid);
  particles p(1);
  m.feed(p);
  m.set("actor", {0.5, 0.5, 0});
  m.run();
  // The same step over grids that hold only the injected velocity.
  std::vector<float> u(fluid_module::grid_size, 0.0f), v(u), u0(u), v0(u);
  // The actor at the middle falls in cell 21, 21. Its coordinate 0.5 times 20.8 gives the 10.4 put
  // into both velocities.
  u[IX(21, 21)] = 10.4f;
  v[IX(21, 21)] = 10.4f;
  EXPECT_EQ(20.8f * 0.5f, 10.4f);
  // The expected grids go through the module's own step, so this test pins down what is injected
  // and when, not the solver's arithmetic.
  fluid_module::vel_step(N, u.data(), v.data(), u0.data(), v0.data(), 0.001f, 0.01f);
  fluid_module* f = m.as<fluid_module>();
  // Comparing bytes is stricter than comparing values: it would even tell -0 from 0.
  EXPECT_EQ(0, std::memcmp(f->u, u.data(), sizeof f->u));
  EXPECT_EQ(0, std::memcmp(f->v, v.data(), sizeof f->v));
  EXPECT_EQ(f->previous_x, 0.5f);
}

// The actor input is never set, so nothing stirs the fluid. The particles' x and z speeds still
// become 0, because the field replaces them and is not added to them; y keeps its 4.
TEST(fluid, an_actor_that_never_moves_leaves_the_field_still)
{
  modifier m(fluid);
  particles p(2);
  p[0].speed = zel_vector3<float>(3, 4, 5);
  m.feed(p);
  for (int frame = 0; frame < 3; ++frame) m.run();
  fluid_module* f = m.as<fluid_module>();
  for (int k = 0; k < fluid_module::grid_size; ++k) ASSERT_EQ(f->u[k], 0.0f) << k;
  EXPECT_EQ(p[0].speed.x, 0.0f);
  EXPECT_EQ(p[0].speed.y, 4.0f);
  EXPECT_EQ(p[0].speed.z, 0.0f);
}

TEST(fluid, an_actor_off_the_grid_skips_the_frame)
{
  // The range is half open: 1.0 is already outside on either axis. The small negative value
  // matters because cutting off its fraction could bring it back to 0, and NaN and 1e30 have no
  // valid cell at all.
  const double off[][2] = {{1.0, 0.5}, {-0.01, 0.5}, {0.5, 1.0}, {0.5, -0.5},
                           {std::numeric_limits<double>::quiet_NaN(), 0.5}, {1e30, 0.5}};
  for (const auto& a : off) {
    SCOPED_TRACE(a[0]);
    modifier m(fluid);
    // Two arrays with different timestamps make it possible to tell afterwards which one the
    // output still carries.
    particles first(2), second(2);
    first.timestamp = 1;
    second.timestamp = 2;
    m.feed(first);
    m.set("actor", {0.3, 0.6, 0});
    m.run();
    ASSERT_TRUE(m.published());
    fluid_module* f = m.as<fluid_module>();
    std::vector<float> u(f->u, f->u + fluid_module::grid_size), v(f->v, f->v + fluid_module::grid_size);
    second[0].speed = zel_vector3<float>(7, 7, 7);
    m.feed(second);
    m.set("actor", {a[0], a[1], 0});
    m.run();
    EXPECT_EQ(0, std::memcmp(f->u, u.data(), sizeof f->u));
    EXPECT_EQ(0, std::memcmp(f->v, v.data(), sizeof f->v));
    EXPECT_EQ(second[0].speed.x, 7.0f);
    EXPECT_TRUE(m.published()) << "neither set nor cleared";
    // The skipped frame leaves the output from the first array in place, so consumers go on seeing
    // timestamp 1.
    EXPECT_EQ(m.output()->value_current[0].timestamp, 1);
    // The last position on the grid is kept, so the next good frame measures its move from 0.3 and
    // not from the rejected point.
    EXPECT_EQ(f->previous_x, 0.3f);
  }
}

TEST(fluid, particle_cells_round_and_stay_inside)
{
  // Halves round up, so 2.5 gives 3 and 2.49 gives 2, and the result is then held within 1 to 40:
  // 0.2 rounds to 0 and becomes 1. NaN ends up in cell 1, so it cannot index outside the grid.
  const struct {
    float x;
    int cell;
  } table[] = {{2.5f, 3}, {-7.0f, 1}, {0.2f, 1}, {100.0f, 40}, {2.49f, 2}, {0.5f, 1}, {39.5f, 40},
               {40.4f, 40}, {std::numeric_limits<float>::quiet_NaN(), 1}, {-std::numeric_limits<float>::infinity(), 1},
               {std::numeric_limits<float>::infinity(), 40}};
  for (const auto& c : table) EXPECT_EQ(fluid_module::particle_cell(c.x, N), c.cell) << c.x;

  // Through a frame: the speeds come from the cell under each particle, times the strength.
  modifier m(fluid);
  m.set("strength", {3});
  particles p(4);
  p[0].pos = zel_vector3<float>(2.5f, 0, 100.0f);
  p[1].pos = zel_vector3<float>(-7.0f, 9, 0.2f);
  p[2].pos = zel_vector3<float>(21.0f, 0, 21.0f);
  p[3].pos = zel_vector3<float>(std::nanf(""), 0, 19.6f);
  m.feed(p);
  m.set("actor", {0.5, 0.5, 0});
  m.run();
  fluid_module* f = m.as<fluid_module>();
  // Position x picks the first index and z the second: 2.5 rounds to 3, and 100 is held at 40. The
  // particle's height plays no part, as the one at y = 9 shows.
  EXPECT_EQ(p[0].speed.x, 3.0f * f->u[IX(3, 40)]);
  EXPECT_EQ(p[0].speed.z, 3.0f * f->v[IX(3, 40)]);
  EXPECT_EQ(p[1].speed.x, 3.0f * f->u[IX(1, 1)]);
  EXPECT_EQ(p[2].speed.x, 3.0f * f->u[IX(21, 21)]);
  // This guards against an empty pass: with a still field, the equalities above would hold for any
  // cell.
  EXPECT_NE(p[2].speed.x, 0.0f);
  EXPECT_EQ(p[3].speed.z, 3.0f * f->v[IX(1, 20)]);
}

TEST(fluid, strength_zero_stops_the_horizontal_speeds_only)
{
  modifier m(fluid);
  m.set("strength", {0});
  particles p(2);
  p[0].speed = zel_vector3<float>(1, 2, 3);
  // This particle sits in the cell the actor stirs, so its zero z speed comes from the strength
  // and not from a still field.
  p[1].pos = zel_vector3<float>(21, 0, 21);
  p[1].speed = zel_vector3<float>(1, -2, 3);
  m.feed(p);
  m.set("actor", {0.5, 0.5, 0});
  m.run();
  EXPECT_EQ(p[0].speed.x, 0.0f);
  EXPECT_EQ(p[0].speed.y, 2.0f);
  EXPECT_EQ(p[0].speed.z, 0.0f);
  EXPECT_EQ(p[1].speed.y, -2.0f);
  EXPECT_EQ(p[1].speed.z, 0.0f);
}

TEST(fluid, borders_mirror_and_corners_average_after_a_step)
{
  modifier m(fluid);
  particles p(1);
  m.feed(p);
  m.set("actor", {0.1, 0.05, 0});  // close to two walls, so the borders carry something
  m.run();
  m.set("actor", {0.12, 0.03, 0});
  m.run();
  fluid_module* f = m.as<fluid_module>();
  const float* u = f->u;
  const float* v = f->v;
  // Zero equals minus zero, so an all-zero field would satisfy every mirror check. This flag
  // records that at least one border value is real.
  bool something = false;
  for (int k = 1; k <= N; ++k) {
    // u, kind 1: mirrored with opposite sign at the left and right walls, copied at the others.
    EXPECT_EQ(u[IX(0, k)], -u[IX(1, k)]) << k;
    EXPECT_EQ(u[IX(N + 1, k)], -u[IX(N, k)]) << k;
    EXPECT_EQ(u[IX(k, 0)], u[IX(k, 1)]) << k;
    EXPECT_EQ(u[IX(k, N + 1)], u[IX(k, N)]) << k;
    // v, kind 2: mirrored at the bottom and top walls.
    EXPECT_EQ(v[IX(0, k)], v[IX(1, k)]) << k;
    EXPECT_EQ(v[IX(N + 1, k)], v[IX(N, k)]) << k;
    EXPECT_EQ(v[IX(k, 0)], -v[IX(k, 1)]) << k;
    EXPECT_EQ(v[IX(k, N + 1)], -v[IX(k, N)]) << k;
    something = something || u[IX(0, k)] != 0.0f;
  }
  EXPECT_TRUE(something);
  // A corner is the mean of its two neighbours on the border, so it can only be right if the edges
  // were filled before the corners.
  for (const float* x : {u, v}) {
    EXPECT_EQ(x[IX(0, 0)], 0.5f * (x[IX(1, 0)] + x[IX(0, 1)]));
    EXPECT_EQ(x[IX(0, N + 1)], 0.5f * (x[IX(1, N + 1)] + x[IX(0, N)]));
    EXPECT_EQ(x[IX(N + 1, 0)], 0.5f * (x[IX(N, 0)] + x[IX(N + 1, 1)]));
    EXPECT_EQ(x[IX(N + 1, N + 1)], 0.5f * (x[IX(N, N + 1)] + x[IX(N + 1, N)]));
  }
}

}  // namespace
