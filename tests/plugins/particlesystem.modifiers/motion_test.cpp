// The wind and the gravity: what moves, by how much, on which clock.
#include <gtest/gtest.h>

#include <cmath>

#include "modifiers_test_support.h"

using namespace modifiers_test;

namespace {

TEST(wind, moves_every_particle_by_the_wind_times_the_frame_step)
{
  modifier m(wind);
  m.set("wind", {1, -2, 4});
  particles p(2);
  // 9 is past the lifetime of 2 that the particles constructor gives.
  p[1].time = 9.0f;  // dead ones move too
  p[1].pos = zel_vector3<float>(1, 1, 1);
  m.feed(p);
  // The step of 0.5 times (1, -2, 4) gives (0.5, -1, 2); with the real step of 3, x would become
  // 3.
  m.run(0.5f, 3.0f);  // the sequencer's step, never the real one
  EXPECT_EQ(p[0].pos.x, 0.5f);
  EXPECT_EQ(p[0].pos.y, -1.0f);
  EXPECT_EQ(p[0].pos.z, 2.0f);
  // This particle began at (1, 1, 1), so the same shift ends at 1 + 0.5 and 1 + 2.
  EXPECT_EQ(p[1].pos.x, 1.5f);
  EXPECT_EQ(p[1].pos.z, 3.0f);
  m.run(0.0f, 1.0f);  // the sequencer stopped: nothing moves
  EXPECT_EQ(p[0].pos.x, 0.5f);
  // The wind writes positions directly; the speed stays 0, so nothing carries over into later
  // frames.
  EXPECT_EQ(p[0].speed.x, 0.0f);
}

TEST(gravity, damps_by_one_minus_friction_times_the_step)
{
  modifier m(gravity);
  // With no pull, any change of speed comes from the friction alone.
  m.set("amount", {0, 0, 0});
  m.set("friction", {1.5, 1.5, 1.5});
  particles p(1);
  p[0].speed = zel_vector3<float>(2, -4, 8);
  m.feed(p);
  m.run(0.02f);
  const float damping = 1.0f - 1.5f * 0.02f;
  EXPECT_FLOAT_EQ(damping, 0.97f);
  EXPECT_EQ(p[0].speed.x, 2.0f * damping);
  EXPECT_EQ(p[0].speed.y, -4.0f * damping);
  EXPECT_EQ(p[0].speed.z, 8.0f * damping);
  EXPECT_EQ(p[0].pos.x, 0.0f) << "positions are left to the emitter";
}

TEST(gravity, pulls_towards_the_centre_inversely_to_the_mass)
{
  modifier m(gravity);
  m.set("friction", {0, 0, 0});
  // The particles sit at the origin, so the centre is 3 away along y and that distance scales the
  // pull.
  m.set("center", {0, 3, 0});
  particles p(3);
  p[0].orig_size = 1.0f;
  p[1].orig_size = 2.0f;
  p[2].orig_size = 1.0f;
  p[2].time = 2.0f;  // time equal to lifetime: dead, untouched
  p[2].speed = zel_vector3<float>(5, 5, 5);
  m.feed(p);
  m.run(0.02f);
  EXPECT_FLOAT_EQ(p[0].speed.y, 0.02f * 3.0f);
  // The mass is orig_size here: mass 1 gains 0.02 * 3 = 0.06, mass 2 half of that, 0.03.
  EXPECT_FLOAT_EQ(p[1].speed.y, 0.02f * 3.0f / 2.0f);
  EXPECT_EQ(p[0].speed.x, 0.0f) << "amount (0, 1, 0) pulls along y only";
  EXPECT_EQ(p[2].speed.y, 5.0f);

  // Uniform mass: every particle is pulled by amount / uniform_mass.
  m.set("mass_type", {1});
  m.set("uniform_mass", {0.5});
  // Speeds add up over frames, so they are zeroed to leave one step's pull: 0.02 * (1 / 0.5) * 3 =
  // 0.12 for both sizes.
  p[0].speed = p[1].speed = zel_vector3<float>(0, 0, 0);
  m.run(0.02f);
  EXPECT_FLOAT_EQ(p[0].speed.y, 0.02f * 2.0f * 3.0f);
  EXPECT_EQ(p[0].speed.y, p[1].speed.y);
}

TEST(gravity, the_real_clock_keeps_pulling_while_the_sequencer_is_stopped)
{
  modifier m(gravity);
  particles p(1);
  // Below the default centre, so a working pull shows as a positive y speed.
  p[0].pos.y = -1.0f;
  m.feed(p);
  m.run(0.0f, 0.02f);
  EXPECT_EQ(p[0].speed.y, 0.0f) << "the sequencer's clock is stopped";
  m.set("time_source", {1});
  m.run(0.0f, 0.02f);
  EXPECT_GT(p[0].speed.y, 0.0f);
}

TEST(gravity, a_zero_mass_gets_no_pull_and_stays_finite)
{
  for (int uniform = 0; uniform <= 1; ++uniform) {
    SCOPED_TRACE(uniform);
    modifier m(gravity);
    m.set("mass_type", {(double)uniform});
    m.set("uniform_mass", {0});
    m.set("amount", {1, 1, 1});
    particles p(1);
    p[0].orig_size = 0.0f;
    p[0].pos = zel_vector3<float>(1, 2, 3);
    p[0].speed = zel_vector3<float>(1, 1, 1);
    m.feed(p);
    m.run(0.02f);
    // 1 - 1.5 * 0.02 = 0.97 is the default friction alone: a pull divided by a mass of 0 would
    // have added to it or made it infinite.
    EXPECT_FLOAT_EQ(p[0].speed.x, 0.97f);
    EXPECT_TRUE(std::isfinite(p[0].speed.y));
    EXPECT_TRUE(std::isfinite(p[0].speed.z));
  }
}

}  // namespace
