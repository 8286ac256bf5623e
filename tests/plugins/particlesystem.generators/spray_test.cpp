// The basic spray emitter: its first frames against the reference model, the spawn budget, the
// particle count and the storage it keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "generators_test_support.h"
#include "zel_particlesystem_generate_simple.h"

using namespace generators_test;

namespace {

// Drives the point emitter (index 0) and checks its slots, its spawn budget and the array it keeps
// between runs. A first run, or one with a negative step, only resets the slots to a dead state of
// time 3 and lifetime 2; later runs age them, spawn dead ones within the budget and publish. So
// the cases run once before they expect output, and read a time of exactly 0 as a spawn of that
// run. The parameterised part also sends its settings through json to a Python model and compares
// the frames.
struct spray_case {
  const char* name;
  double num, pps;
  int speed_type;
  std::vector<float> dts;
  std::vector<double> rot_dir;
};

// Repeats the fixed settings that the test body gives the emitter, so both have to change
// together. rot_dir must hold four numbers, as it is read by index.
std::string json(const spray_case& c)
{
  std::ostringstream s;
  s.precision(9);
  s << "{\"num\": " << c.num << ", \"pps\": " << c.pps << ", \"speed_type\": " << c.speed_type << ", \"dts\": [";
  for (size_t i = 0; i < c.dts.size(); ++i) s << (i ? ", " : "") << c.dts[i];
  s << "], \"speed\": [1.5, 2, -3], \"origin\": [1, -2, 0.5], \"color\": [1, 0.5, 0.25, 0.8],"
    << " \"size\": [0.1, 0.05], \"life\": [0.05, 0.04], \"rot_dir\": [" << c.rot_dir[0] << ", " << c.rot_dir[1]
    << ", " << c.rot_dir[2] << ", " << c.rot_dir[3] << "]}";
  return s.str();
}

void near(float got, float want, const std::string& what)
{
  // Absolute below 1 and relative above: a wanted -3 allows 0.000012, a wanted 0.05 allows
  // 0.000004.
  const float tolerance = 4e-6f * std::max(1.0f, std::fabs(want));
  EXPECT_NEAR(got, want, tolerance) << what;
}

class spray_against_model : public testing::TestWithParam<spray_case> {};

TEST_P(spray_against_model, matches_frame_by_frame)
{
  const spray_case& c = GetParam();
  const std::vector<std::string> lines = zel_test::python_model(model_path("spray_model.py"), json(c));
  ASSERT_FALSE(lines.empty());

  emitter e(0);
  e.set("num_particles", {c.num});
  e.set("particles_per_second", {c.pps});
  e.set("speed_type", {(double)c.speed_type});
  e.set("speed_x", {1.5});
  e.set("speed_y", {2});
  e.set("speed_z", {-3});
  e.set("emitter_position", {1, -2, 0.5});
  e.set("color", {1, 0.5, 0.25, 0.8});
  e.set("particle_size_base", {0.1});
  e.set("particle_size_random_weight", {0.05});
  e.set("particle_lifetime_base", {0.05});
  e.set("particle_lifetime_random_weight", {0.04});
  e.set("particle_rotation_dir", {c.rot_dir[0], c.rot_dir[1], c.rot_dir[2], c.rot_dir[3]});

  size_t line = 0;
  for (size_t frame = 0; frame < c.dts.size(); ++frame) {
    e.run(c.dts[frame]);
    // The model writes nothing for this run either, so the line cursor stays where it is.
    if (frame == 0) {
      EXPECT_FALSE(e.published()) << "the first run only resets";
      continue;
    }
    ASSERT_LT(line, lines.size());
    const std::vector<std::string> head = zel_test::split(lines[line++]);
    ASSERT_EQ(head.size(), 2u);
    ASSERT_TRUE(e.published());
    EXPECT_EQ(e.timestamp(), std::stoi(head[1]));
    // The slot count is taken from the array, so the fractional count needs no expected number
    // here; a wrong count shows as a shifted header or leftover lines.
    const uint64_t n = e.array()->used;
    for (uint64_t i = 0; i < n; ++i) {
      ASSERT_LT(line, lines.size());
      const std::vector<std::string> w = zel_test::split(lines[line++]);
      ASSERT_EQ(w.size(), 14u);
      const zel_particle<float>& p = e.slot(i);
      const float got[14] = {p.pos.x,  p.pos.y,     p.pos.z,  p.speed.x,    p.speed.y,    p.speed.z,    p.size,
                             p.orig_size, p.time, p.lifetime, p.rotation.x, p.rotation.y, p.rotation.z, p.rotation.w};
      for (int k = 0; k < 14; ++k)
        near(got[k], zel_test::from_hex(w[k]), "frame " + std::to_string(frame) + " slot " + std::to_string(i) +
                                                   " field " + std::to_string(k));
      // Checks two fields the model does not list, for slots spawned in this run: the emitter's x
      // position and an exact reciprocal.
      if (p.time == 0.0f) {
        EXPECT_EQ(p.orig_pos.x, 1.0f);
        EXPECT_EQ(p.one_div_lifetime, 1.0f / p.lifetime);
      }
    }
  }
  EXPECT_EQ(line, lines.size());
}

INSTANTIATE_TEST_SUITE_P(
    cases, spray_against_model,
    testing::Values(spray_case{"all_at_once", 12, -1, 0, {0.02f, 0.02f, 0.02f, 0.03f, 0.05f}, {0.1, 0.2, 0, 1}},
                    spray_case{"directional_at_a_rate", 9, 150, 1, {0.02f, 0.02f, 0.02f, 0.02f}, {0, 0, 0, 1}},
                    spray_case{"fractional_count_unturned", 7.5, -1, 0, {0.02f, 0.04f, 0.04f}, {0, 0, 0, 0}}),
    [](const testing::TestParamInfo<spray_case>& i) { return std::string(i.param.name); });

// Slots that came back to life this run: their time is still 0 (a run ages a slot before it
// looks at it).
uint64_t respawned(const emitter& e)
{
  uint64_t count = 0;
  for (uint64_t i = 0; i < e.array()->used; ++i) count += e.slot(i).time == 0.0f;
  return count;
}

struct budget_case {
  const char* name;
  float pps, dt;
  bool published;
  uint64_t respawned;
};

TEST(basic_spray, spawns_at_most_the_rounded_budget_a_run)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The budget is rate times step, rounded: 90 / 60 = 1.5 gives 2, 156 / 60 = 2.6 gives 3, 20 / 60
  // = 0.33 gives 0. A rate of -1 lifts the limit, even with a stopped clock, and the ten slots cap
  // the huge rate.
  const budget_case table[] = {
      {"unlimited", -1, 1.0f / 60, true, 10},
      {"rate_zero", 0, 1.0f / 60, true, 0},
      {"one_a_frame", 60, 1.0f / 60, true, 1},
      {"one_and_a_half_rounds_up", 90, 1.0f / 60, true, 2},
      {"two_point_six_rounds_to_three", 156, 1.0f / 60, true, 3},
      {"below_a_half", 20, 1.0f / 60, true, 0},
      {"stopped_clock_with_a_rate", 60, 0, true, 0},
      {"stopped_clock_unlimited", -1, 0, true, 10},
      {"rate_not_a_number", nan, 1.0f / 60, true, 0},
      {"huge_rate", 1e30f, 1.0f / 60, true, 10},
      {"clock_going_back", -1, -0.5f, false, 0},
  };
  for (const budget_case& c : table) {
    SCOPED_TRACE(c.name);
    emitter e(0);
    e.set("num_particles", {10});
    e.set("particles_per_second", {c.pps});
    e.run(1.0f / 60);  // resets: every slot dead (time 3, lifetime 2)
    e.run(c.dt);
    ASSERT_EQ(e.published(), c.published);
    if (!c.published) continue;
    EXPECT_EQ(e.timestamp(), 1);
    ASSERT_EQ(e.array()->used, 10u);
    EXPECT_EQ(respawned(e), c.respawned);
  }
}

TEST(basic_spray, first_run_resets_and_the_second_publishes_dead_slots)
{
  emitter e(0);
  e.set("num_particles", {5});
  e.set("particles_per_second", {0});
  e.run(0.1f);
  EXPECT_FALSE(e.published());
  e.run(0.1f);
  ASSERT_TRUE(e.published());
  EXPECT_EQ(e.timestamp(), 1);
  ASSERT_EQ(e.array()->used, 5u);
  for (uint64_t i = 0; i < 5; ++i) {
    const zel_particle<float>& p = e.slot(i);
    // The reset sets time to 3 and the second run adds its 0.1; the first run's step is not
    // counted. 3.1 exceeds the lifetime of 2, and a rate of 0 keeps the slots dead.
    EXPECT_FLOAT_EQ(p.time, 3.1f);
    EXPECT_EQ(p.lifetime, 2.0f);
    EXPECT_EQ(p.size, 0.0f);
    EXPECT_EQ(p.pos.x, 0.0f);
    EXPECT_EQ(p.rotation.w, 1.0f);  // defined though never spawned
    EXPECT_EQ(p.one_div_lifetime, 0.5f);
    EXPECT_EQ(p.color.a, i == 4 ? 0.0f : 1.0f);
  }
  e.run(0.1f);
  EXPECT_EQ(e.timestamp(), 2);
  // A clock going back resets again and publishes nothing new.
  e.run(-1.0f);
  EXPECT_EQ(e.timestamp(), 2);
  EXPECT_FLOAT_EQ(e.slot(0).time, 3.0f);
}

// The colour's alpha is left at its first value of 1, so the 0 in the last slot does not come from
// the parameter and has to hold again after every run.
TEST(basic_spray, the_last_particle_is_always_transparent)
{
  emitter e(0);
  e.set("num_particles", {4});
  e.run(0.02f);
  for (int frame = 0; frame < 5; ++frame) {
    e.run(0.02f);
    ASSERT_EQ(e.array()->used, 4u);
    for (uint64_t i = 0; i < 3; ++i) EXPECT_EQ(e.slot(i).color.a, 1.0f);
    EXPECT_EQ(e.slot(3).color.a, 0.0f);
  }
}

TEST(basic_spray, lowering_then_raising_the_count_reuses_the_storage_and_its_contents)
{
  emitter e(0);
  e.set("num_particles", {200});
  e.run(0.02f);
  e.run(0.02f);
  zel_particle_array* a = e.array();
  ASSERT_EQ(a->used, 200u);
  const zel_particle<float>* storage = a->elements;
  const uint64_t allocated = a->allocated;
  // A copy by value, because slot refers into storage that later runs change. Slot 150 lies
  // outside the 100 in use next, so nothing may touch it meanwhile.
  const zel_particle<float> kept = e.slot(150);

  e.set("num_particles", {100});
  e.run(0.02f);
  EXPECT_EQ(e.array(), a);
  EXPECT_EQ(a->used, 100u);
  EXPECT_EQ(a->elements, storage);
  EXPECT_EQ(a->allocated, allocated);

  // Raised again with a stopped clock and no spawning: the old slots come back as they were.
  e.set("num_particles", {200});
  // Without a rate of 0 the default of -1 could spawn even at a step of 0 and overwrite old
  // contents.
  e.set("particles_per_second", {0});
  e.run(0.0f);
  EXPECT_EQ(a->used, 200u);
  EXPECT_EQ(a->elements, storage);
  const zel_particle<float>& back = e.slot(150);
  EXPECT_EQ(back.pos.x, kept.pos.x);
  EXPECT_EQ(back.speed.y, kept.speed.y);
  EXPECT_EQ(back.time, kept.time);
  EXPECT_EQ(back.lifetime, kept.lifetime);
  EXPECT_EQ(back.size, kept.size);
}

TEST(basic_spray, slots_grown_between_resets_start_as_reset_slots)
{
  emitter e(0);
  e.set("num_particles", {3});
  e.set("particles_per_second", {0});
  e.run(0.02f);
  e.run(0.02f);
  e.set("num_particles", {8});
  // The step of 0 adds no age, so the new slots 3 to 7 show the reset values exactly. They differ
  // from the mesh emitter's layout in rotation_dir.w, which is 0 here.
  e.run(0.0f);
  ASSERT_EQ(e.array()->used, 8u);
  for (uint64_t i = 3; i < 8; ++i) {
    EXPECT_EQ(e.slot(i).time, 3.0f);
    EXPECT_EQ(e.slot(i).lifetime, 2.0f);
    EXPECT_EQ(e.slot(i).rotation.w, 1.0f);
    EXPECT_EQ(e.slot(i).rotation_dir.w, 0.0f);
  }
}

TEST(basic_spray, counts_below_one_or_not_a_number_publish_a_valid_empty_system)
{
  // A count of 0.5 ends as no particle. An empty system is still a real output: the array exists
  // and the timestamp advances on each run.
  const double counts[] = {0, -5, 0.5, std::numeric_limits<double>::quiet_NaN()};
  for (double count : counts) {
    emitter e(0);
    e.set("num_particles", {count});
    e.run(0.02f);
    for (int frame = 1; frame <= 3; ++frame) {
      e.run(0.02f);
      ASSERT_TRUE(e.published()) << count;
      EXPECT_EQ(e.timestamp(), frame);
      ASSERT_NE(e.array(), nullptr);
      EXPECT_EQ(e.array()->used, 0u);
    }
  }
}

TEST(basic_spray, a_huge_count_is_capped)
{
  emitter e(0);
  e.set("num_particles", {1e12});
  e.set("particles_per_second", {0});
  e.run(0.0f);
  e.run(0.0f);
  ASSERT_TRUE(e.published());
  // No extra slot here, unlike the mesh emitter, whose array holds one more than the count.
  EXPECT_EQ(e.array()->used, zel_particlesystem_generators::max_particles);
}

TEST(basic_spray, the_real_clock_drives_it_when_chosen)
{
  emitter e(0);
  e.set("num_particles", {2});
  e.set("time_source", {1});
  e.set("particles_per_second", {0});
  // The second argument is the real clock's step. Only that step ages the slots: 3 + 0.25 = 3.25.
  e.run(0.0f, 0.0f);
  e.run(0.0f, 0.25f);
  EXPECT_FLOAT_EQ(e.slot(0).time, 3.25f);
  e.run(-1.0f, 0.25f);  // the sequencer going back does not matter to the real clock
  EXPECT_EQ(e.timestamp(), 2);
}

TEST(basic_spray, a_spawned_particle_ends_its_run_one_step_from_the_emitter)
{
  emitter e(0);
  e.set("num_particles", {1});
  e.set("speed_type", {1});
  e.set("speed_x", {2});
  e.set("speed_y", {0});
  e.set("speed_z", {-4});
  e.set("emitter_position", {1, 2, 3});
  e.run(0.5f);
  e.run(0.5f);
  const zel_particle<float>& p = e.slot(0);
  // A spawned particle is still moved in the same run: speed (2, 0, -4) times 0.5 takes (1, 2, 3)
  // to (2, 2, 1), while time stays 0 and orig_pos keeps the start.
  EXPECT_EQ(p.time, 0.0f);
  EXPECT_EQ(p.pos.x, 2.0f);
  EXPECT_EQ(p.pos.y, 2.0f);
  EXPECT_EQ(p.pos.z, 1.0f);
  EXPECT_EQ(p.orig_pos.x, 1.0f);
  EXPECT_EQ(p.orig_pos.z, 3.0f);
}

}  // namespace

namespace {

// Storage that cannot be had: a growth step so large that the next growth cannot be sized,
// which the array reports as an allocation failure.
void make_growth_fail(zel_particle_array* a) { a->growth_step = UINT64_MAX / 2; }

TEST(basic_spray, storage_that_cannot_be_had_clears_the_output)
{
  emitter e(0);
  e.set("num_particles", {4});
  e.run(0.02f);
  e.run(0.02f);
  ASSERT_TRUE(e.published());
  zel_particle_array* a = e.array();
  // The count has to need more room than the four slots take, as the growth step matters only when
  // the array grows.
  e.set("num_particles", {(float)zel_particlesystem_generators::max_particles});
  make_growth_fail(a);
  e.run(0.02f);
  EXPECT_FALSE(e.published());
  EXPECT_EQ(a->used, 4u) << "the old particles stay as they were";
  // Restoring the step is the only change; the count is still wanted and the next run must get the
  // storage by itself.
  a->growth_step = 1;
  e.run(0.02f);
  EXPECT_TRUE(e.published());
  EXPECT_EQ(a->used, zel_particlesystem_generators::max_particles);
}

}  // namespace
