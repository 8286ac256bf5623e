// The floor: walls on each axis that stop or bounce particles, with scatter values taken from a
// pool of rand() values. Each case seeds rand() and draws the same values itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "modifiers_test_support.h"
#include "zel_particlesystem_modifiers.h"

using namespace modifiers_test;

namespace {

// Both sides of each comparison start rand() from this seed; with different seeds the expected
// scatter would not match.
constexpr unsigned seed = 1234;
// This comes to 0.95. The loss inputs start at 5, so the cases that set no loss expect this
// factor.
const float f5 = 1.0f - 5.0f * 0.01f;  // what is left after a 5 % loss

// The values the module's pool holds for one particle after srand(seed): ten of them, then the
// cursor's own rand() (0 for a single particle).
std::vector<float> pool_for_one()
{
  // This resets the global generator and then uses up ten values, so a caller that wants the
  // module to draw the same ten has to seed again afterwards.
  std::srand(seed);
  std::vector<float> r;
  // The remainder runs from 0 to 999999, so the value runs from 0 to just under 1: a remainder of
  // 250000 gives about 0.25. It is scaled in float because the pool is compared exactly.
  for (int i = 0; i < 10; ++i) r.push_back(static_cast<float>(std::rand() % 1000000) * 0.000001f);
  return r;
}

// A case's expect function starts from copies of the input position and speed and overwrites only
// what the wall should change. Components it does not touch are therefore checked for staying as
// they were.
struct floor_case {
  const char* name;
  std::function<void(modifier&)> settings;
  zel_vector3<float> pos, speed;
  // Expected position and speed from the pool values r.
  std::function<void(const std::vector<float>& r, zel_vector3<float>& pos, zel_vector3<float>& speed)> expect;
};

TEST(floor, the_axis_rules)
{
  const floor_case table[] = {
      {"y_clamp_without_bounce_stops_vertically",
       [](modifier& m) { m.set("y_floor", {1}); },
       {1, -2, 3},
       {4, -5, 6},
       [](const std::vector<float>&, zel_vector3<float>& pos, zel_vector3<float>& speed) {
         // At y = -2 the particle is below the wall at 0, so it is lifted onto the wall and its
         // fall of -5 is dropped. The sideways speeds 4 and 6 must survive.
         pos.y = 0;
         speed.y = 0;
       }},
      {"on_the_wall_is_left_alone",
       [](modifier& m) {
         m.set("y_floor", {1});
         // The wall is at exactly the particle's height, so only a position strictly below it
         // counts as a hit: the speed of -5 stays.
         m.set("floor", {0, 1, 0});
       },
       {0, 1, 0},
       {0, -5, 0},
       [](const std::vector<float>&, zel_vector3<float>&, zel_vector3<float>&) {}},
      {"x_bounce_with_loss_5",
       [](modifier& m) {
         m.set("x_floor", {1});
         m.set("x_bounce", {1});
       },
       {-1, 0, 0},
       {-3, 1, 1},
       [](const std::vector<float>& r, zel_vector3<float>& pos, zel_vector3<float>& speed) {
         pos.x = 0;
         // The speed of -3 is turned round, then scaled by the first pool value and the loss.
         // Results are compared exactly, so the order of the float multiplications in these
         // functions matters.
         speed.x = 3.0f * r[0] * f5;
       }},
      {"x_refraction",
       [](modifier& m) {
         m.set("x_floor", {1});
         m.set("x_bounce", {1});
         m.set("refraction", {1});
         m.set("refraction_amount", {0.5, 2, 4});
       },
       {-1, 0, 0},
       {-3, 1, 1},
       [](const std::vector<float>& r, zel_vector3<float>& pos, zel_vector3<float>& speed) {
         pos.x = 0;
         speed.x = 3.0f * r[0] * f5;
         // Subtracting 0.5 centres the scatter on zero: with an amount of 2 it adds between -1 and
         // 1 to the old speed of 1. A pool value of 0.75 gives 1.5.
         speed.y = (r[1] - 0.5f) * 2.0f + 1.0f;
         speed.z = 4.0f * (r[2] - 0.5f) + 1.0f;
       }},
      {"y_bounce",
       [](modifier& m) {
         m.set("y_floor", {1});
         m.set("y_bounce", {1});
         m.set("y_loss", {20});
       },
       {0, -1, 0},
       {1, -2, 1},
       [](const std::vector<float>& r, zel_vector3<float>& pos, zel_vector3<float>& speed) {
         pos.y = 0;
         // A loss of 20 leaves 0.8, so the fall of -2 becomes a rise of 1.6 before the pool value
         // scales it.
         speed.y = -(-2.0f * (1.0f - 20.0f * 0.01f)) * r[0];
       }},
      {"y_bounce_below_the_threshold_only_lands",
       [](modifier& m) {
         // A fall of 0.00001 is too slow to bounce. The particle is put on the wall but keeps all
         // its speeds, the tiny vertical one included, and refraction does not touch it.
         m.set("y_floor", {1});
         m.set("y_bounce", {1});
         m.set("refraction", {1});
         m.set("refraction_amount", {1, 1, 1});
       },
       {0, -1, 0},
       {1, -0.00001f, 1},
       [](const std::vector<float>&, zel_vector3<float>& pos, zel_vector3<float>&) { pos.y = 0; }},
      {"y_refraction_scaled_by_a_tenth_and_the_new_vertical_speed",
       [](modifier& m) {
         m.set("y_floor", {1});
         m.set("y_bounce", {1});
         m.set("refraction", {1});
         m.set("refraction_amount", {0.5, 2, 4});
       },
       {0, -1, 0},
       {1, -2, 3},
       [](const std::vector<float>& r, zel_vector3<float>& pos, zel_vector3<float>& speed) {
         pos.y = 0;
         speed.y = -(-2.0f * f5) * r[0];
         // The new speed.y has to be ready first, because both sideways speeds are multiplied by
         // it. With 0.5 for r[0] and r[1], speed.y is 1.9 * 0.5 = 0.95 and speed.x is 1 * 0.1 *
         // 0.95 = 0.095.
         speed.x = (0.5f * (r[1] - 0.5f) + 1.0f) * 0.1f * speed.y;
         speed.z = speed.y * ((4.0f * (r[2] - 0.5f) + 3.0f) * 0.1f);
       }},
      {"z_refraction",
       [](modifier& m) {
         m.set("z_floor", {1});
         m.set("z_bounce", {1});
         m.set("refraction", {1});
         m.set("refraction_amount", {0.5, 2, 4});
         m.set("floor", {0, 0, 2});
       },
       {0, 0, 1},
       {1, 1, -3},
       [](const std::vector<float>& r, zel_vector3<float>& pos, zel_vector3<float>& speed) {
         pos.z = 2;
         speed.z = 3.0f * (f5 * r[0]);
         // The amounts go by axis, not by order of use: x scatters by 0.5 and y by 2, while the 4
         // for z plays no part when z is the wall's own axis.
         speed.x = (r[1] - 0.5f) * 0.5f + 1.0f;
         speed.y = 2.0f * (r[2] - 0.5f) + 1.0f;
       }},
      {"every_axis_in_turn_takes_the_next_values",
       [](modifier& m) {
         for (const char* name : {"x_floor", "y_floor", "z_floor", "x_bounce", "y_bounce", "z_bounce"}) m.set(name, {1});
       },
       {-1, -1, -1},
       {-1, -2, -3},
       [](const std::vector<float>& r, zel_vector3<float>& pos, zel_vector3<float>& speed) {
         pos = zel_vector3<float>(0, 0, 0);
         // Without refraction a bounce takes one pool value, so x, y and z use r[0], r[1] and
         // r[2]. A change in the order of the axes would show up here.
         speed.x = 1.0f * r[0] * f5;
         speed.y = -(-2.0f * f5) * r[1];
         speed.z = 3.0f * (f5 * r[2]);
       }},
  };
  for (const floor_case& c : table) {
    SCOPED_TRACE(c.name);
    modifier m(floor_walls);
    c.settings(m);
    particles p(1);
    p[0].pos = c.pos;
    p[0].speed = c.speed;
    m.feed(p);
    const std::vector<float> r = pool_for_one();
    // Working out the expected values has moved rand() on, so it is seeded again right before the
    // run.
    std::srand(seed);
    m.run(0.02f);
    zel_vector3<float> pos = c.pos, speed = c.speed;
    c.expect(r, pos, speed);
    EXPECT_EQ(p[0].pos.x, pos.x);
    EXPECT_EQ(p[0].pos.y, pos.y);
    EXPECT_EQ(p[0].pos.z, pos.z);
    EXPECT_EQ(p[0].speed.x, speed.x);
    EXPECT_EQ(p[0].speed.y, speed.y);
    EXPECT_EQ(p[0].speed.z, speed.z);
    const zel_array<float>& pool = m.as<module_particlesystem_modifier_floor>()->pool;
    // Ten values are drawn for the particle whether or not it bounces; the cases that only clamp
    // check this too.
    ASSERT_EQ(pool.used, 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(pool.elements[i], r[i]);
  }
}

// Three runs with 3, 8 and 3 particles show that the pool holds ten values a particle, grows by
// adding at the end and does not shrink.
TEST(floor, the_pool_grows_with_the_count_and_keeps_its_values)
{
  modifier m(floor_walls);
  particles small(3), big(8);
  m.feed(small);
  std::srand(5);
  m.run();
  const zel_array<float>& pool = m.as<module_particlesystem_modifier_floor>()->pool;
  ASSERT_EQ(pool.used, 30u);
  // A copy is needed because pool refers to the module's live array, which the larger run extends.
  const std::vector<float> first(pool.elements, pool.elements + 30);
  for (float v : first) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LT(v, 1.0f);
  }
  m.feed(big);
  m.run();
  ASSERT_EQ(pool.used, 80u);
  // The 30 old values must still lead the 80, so growth adds 50 new ones and draws none again.
  for (int i = 0; i < 30; ++i) EXPECT_EQ(pool.elements[i], first[i]);
  m.feed(small);
  m.run();
  EXPECT_EQ(pool.used, 80u);
}

}  // namespace
