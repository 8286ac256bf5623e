// The spring-mass simulation against the numpy model: clocks, step counts, positions and rings to
// the last bit; mass ranges; collapsing onto a point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "lines_test_support.h"

using namespace lines_test;

namespace {

TEST(gravity_lines_init, masses_fall_into_two_ranges)
{
  std::srand(1234);
  gravity_lines g;
  g.init();
  ASSERT_EQ(g.num_lines, 40);
  ASSERT_EQ(g.masses.used, 40u);
  for (int i = 0; i < 40; i++) {
    const float m = g.masses.elements[i].mass;
    // The first 13 of the 40 masses use the wide range and the other 27 the narrow one, so a
    // change to either the split or the limits shows up here.
    if (i < 13) {
      EXPECT_GE(m, 2.46f) << i;
      EXPECT_LE(m, 20.0f) << i;
    } else {
      EXPECT_GE(m, 2.9f) << i;
      EXPECT_LE(m, 5.34f) << i;
    }
    EXPECT_FLOAT_EQ(g.masses.elements[i].friction, 0.07f);
  }
  EXPECT_FLOAT_EQ(g.width, 0.1f);
  EXPECT_FLOAT_EQ(g.steps_per_second, 100.0f);
  EXPECT_TRUE(g.first);
}

TEST(gravity_lines_init, a_strip_after_init_keeps_the_first_mass)
{
  std::srand(99);
  gravity_strip s;
  s.init();
  const float first = s.masses.elements[0].mass;
  // init_strip cuts the set to one line, and the exact comparison below proves that it reuses the
  // mass already in slot 0 instead of drawing a new one.
  s.init_strip();
  EXPECT_EQ(s.num_lines, 1);
  EXPECT_EQ(s.masses.elements[0].mass, first);
  EXPECT_FLOAT_EQ(s.length, 1.0f);
}

struct clock_case {
  // Becomes the suffix of the generated test name, so it must be unique and hold only letters,
  // digits and underscores.
  const char* name;
  float time_acc, step_time;  // set before the update (after the first one)
  float dt, rate;
  int steps;                  // what the update takes
};

class gravity_lines_clock : public ::testing::TestWithParam<clock_case> {};

TEST_P(gravity_lines_clock, matches_the_model)
{
  const clock_case& c = GetParam();
  std::srand(77);
  gravity_lines g;
  g.init();
  g.friction = 1;
  // The model's setup is built from g here, after the friction change. From now on each update of
  // g needs a matching command in the same order, or the two sides drift apart.
  std::string commands = lines_command(g);
  // The first update: 1024 steps whatever dt is, the ring back at 0, the next update takes none.
  g.update(0.02f, 1, 2, 3);
  commands += update_command(0.02f, 1, 2, 3, 1, 100);
  EXPECT_EQ(g.offset, 0u);
  EXPECT_FALSE(g.first);
  const float before = g.step_time;
  g.update(0.02f, 1, 2, 3);
  commands += update_command(0.02f, 1, 2, 3, 1, 100);
  EXPECT_LT(g.step_time, before);
  EXPECT_EQ(g.offset, 0u) << "no step";

  // Overwrites both clocks so that the case starts from its own values and not from what the first
  // two updates left. The model gets the same values through the clock command.
  g.time_acc = c.time_acc;
  g.step_time = c.step_time;
  g.steps_per_second = c.rate;
  commands += "clock " + hex(c.time_acc) + " " + hex(c.step_time) + "\n";
  const float acc_before = g.time_acc;
  g.update(c.dt, -2, 0.5f, 4);
  commands += update_command(c.dt, -2, 0.5f, 4, 1, c.rate);
  commands += "history\n";

  const std::vector<std::string> out = zel_test::python_model(model_script(), commands);
  // One row per update, in order: column 1 is time_acc, 2 is step_time, 3 is the ring offset and 4
  // is the step count.
  const auto u = tagged(out, "u");
  const auto h = tagged(out, "h");
  ASSERT_EQ(u.size(), 3u);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(u[0][3], "0");
  EXPECT_EQ(u[0][4], "1024");
  EXPECT_LT(std::atoi(u[1][4].c_str()), 0) << "the clock stands ahead: a negative count, no step";
  // The model reports the raw count, which can be below zero when no step is due, so it is floored
  // at 0 before it is compared.
  EXPECT_EQ(std::max(0, std::atoi(u[2][4].c_str())), c.steps) << c.name;
  EXPECT_EQ(hex(g.time_acc), u[2][1]);
  EXPECT_EQ(hex(g.step_time), u[2][2]);
  EXPECT_EQ(std::to_string(g.offset), u[2][3]);
  // The ring stood at 0 before this update, so the offset is the step count wrapped at 1024: 25
  // steps give 25, and 1024 steps give 0 again.
  EXPECT_EQ(g.offset, (uint64_t)(c.steps % 1024));
  // For these deltas the clock must move forward by exactly 0.16667, even when dt is negative:
  // -100 seconds does not turn it back.
  if (c.dt == 0.5f || c.dt == -0.5f || c.dt == -100.0f) {
    EXPECT_EQ(g.time_acc, acc_before + 0.16667f);
  }
  // The row is the tag followed by x, y and z for 1024 samples of each of 40 lines. The size is
  // asserted first because the loop below indexes without a check.
  ASSERT_EQ(h[0].size(), 1u + 40 * 1024 * 3);
  int differing = 0;
  for (int i = 0; i < 40; i++)
    for (int j = 0; j < 1024; j++) {
      const zel_vector3<float>& p = g.history.elements[i][j];
      const size_t at = 1 + (size_t)(i * 1024 + j) * 3;
      // Adds 1 for a sample that differs in any coordinate, so a mismatch gives one total and not
      // thousands of failures.
      differing += hex(p.x) != h[0][at] || hex(p.y) != h[0][at + 1] || hex(p.z) != h[0][at + 2];
    }
  EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(
    cases, gravity_lines_clock,
    ::testing::Values(clock_case{"quarter_second", 0.0f, 0.0f, 0.25f, 100, 16},  // dt is clamped
                      clock_case{"a_quarter_due", 0.25f, 0.0f, 0.0f, 100, 25},
                      clock_case{"half_a_step_waits", 0.255f, 0.25f, 0.0f, 100, 0},
                      clock_case{"rate_zero", 5.0f, 0.0f, 0.1f, 0, 0},
                      clock_case{"rate_negative", 5.0f, 0.0f, 0.1f, -3, 0},
                      clock_case{"half_second", 0.0f, 0.0f, 0.5f, 100, 16},
                      clock_case{"rewind_half_second", 0.0f, 0.0f, -0.5f, 100, 16},
                      clock_case{"rewind_100_seconds", 0.0f, 0.0f, -100.0f, 100, 16},
                      clock_case{"huge_rate_takes_one_history", 0.0f, 0.0f, 0.1f, 1e9f, 1024}),
    [](const ::testing::TestParamInfo<clock_case>& i) { return std::string(i.param.name); });

TEST(gravity_lines_clock_carry, a_fraction_of_a_step_carries_into_the_next_update)
{
  std::srand(5);
  gravity_lines g;
  g.init();
  g.update(0.0f, 0, 0, 0);
  g.time_acc = 0.25f;
  g.step_time = 0.25f;
  g.update(0.005f, 0, 0, 0);
  EXPECT_EQ(g.offset, 0u);
  EXPECT_EQ(g.step_time, 0.25f) << "no step leaves the clock alone";
  // The clocks are now 0.261 and 0.25, so 1.1 steps are due and one is taken. Had the previous
  // update moved step_time, its half step would be lost.
  g.update(0.006f, 0, 0, 0);
  EXPECT_EQ(g.offset, 1u) << "the two halves make a step";
}

TEST(gravity_lines_clock_cap, a_huge_rate_lets_the_step_clock_catch_up)
{
  std::srand(5);
  gravity_lines g;
  g.init();
  g.update(0.0f, 0, 0, 0);
  g.time_acc = g.step_time = 0;
  g.steps_per_second = 1e30f;
  // At this rate 1024 steps cover almost no time, so step_time has to be brought up to time_acc
  // separately. Otherwise the backlog would remain for later updates.
  g.update(0.1f, 1, 1, 1);
  EXPECT_EQ(g.step_time, g.time_acc);
  EXPECT_EQ(g.offset, 0u) << "1024 steps: one whole lap";
}

TEST(gravity_lines_clock_standing, a_trail_first_run_at_rate_zero_moves_once_the_rate_rises)
{
  std::srand(6);
  gravity_lines g;
  g.init();
  g.steps_per_second = 0;
  g.update(0.0f, 1, 1, 1);
  EXPECT_FALSE(g.first) << "the pre-run happens whatever the rate";
  EXPECT_EQ(g.step_time, 0.0f);
  g.update(0.1f, 1, 1, 1);
  EXPECT_EQ(g.offset, 0u) << "no step at rate 0";
  g.steps_per_second = 100;
  // The clock holds 0.1 from the update at rate 0 plus 0.05 from this one, and 0.15 * 100 gives
  // the 15 steps.
  g.update(0.05f, 1, 1, 1);
  EXPECT_EQ(g.offset, 15u) << "the time since the start is stepped";
}

TEST(gravity_lines_reset, before_the_first_update_nothing_happens)
{
  gravity_lines g;
  g.init();
  // The rings are made by the first update, so there is nothing to fill yet. The call must also
  // leave first set, or the pre-run would be skipped.
  g.reset_pos(1, 2, 3);
  EXPECT_EQ(g.history.used, 0u);
  EXPECT_TRUE(g.first);
}

TEST(gravity_lines_reset, after_it_every_sample_is_the_point)
{
  std::srand(8);
  gravity_lines g;
  g.init();
  g.update(0.0f, 5, 5, 5);
  const zel_vector3<float> mass_pos = g.masses.elements[3].pos;
  g.reset_pos(-1, 2, -3);
  for (int i = 0; i < 40; i++)
    for (int j = 0; j < 1024; j++) {
      const zel_vector3<float>& p = g.history.elements[i][j];
      ASSERT_EQ(p.x, -1.0f);
      ASSERT_EQ(p.y, 2.0f);
      ASSERT_EQ(p.z, -3.0f);
    }
  EXPECT_EQ(g.masses.elements[3].pos.x, mass_pos.x) << "the masses stay where they are";
  EXPECT_EQ(g.offset, 0u);
}

TEST(gravity_lines_un_init, the_next_update_makes_fresh_rings)
{
  gravity_lines g;
  g.init();
  g.update(0.0f, 5, 5, 5);
  g.un_init();
  EXPECT_EQ(g.history.used, 0u);
  // No second init is needed: the update after un_init builds all 40 rings again.
  g.update(0.0f, 5, 5, 5);
  EXPECT_EQ(g.history.used, 40u);
}

}  // namespace
