// The float sequencer over frame scripts with a two-row linear curve, whose table is known in
// closed form: entry k is (k + 1) / 8192. Behaviours, drives, lengths that leave no table
// position, and when the curve is resampled, alone and inside an engine.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "library_engine_rig.h"
#include "oscillators_test_support.h"
#include "zel_float_sequencer.h"

using namespace osc_test;

namespace {

// Rises linearly from 0 at time 0 to 1 at time 1.
zel_sequence ramp()
{
  zel_sequence s;
  s.items.elements[0].value = 0.0f;
  s.items.elements[0].delay = 1.0f;
  s.items.elements[0].interpolation = ZEL_SEQUENCE_LINEAR;
  return s;
}

float entry(int k) { return (float)(k + 1) / 8192.0f; }

// The entry nearest to f of a curve played over `length`.
float at(float f, float length = 1.0f) { return entry((int)std::lround(f / length * 8191.0f)); }

class sequencer : public timed_module {
 public:
  float total = 0.0f;

  sequencer() : timed_module(float_sequencer)
  {
    zel_module_param_sequence* p = input<ZEL_PARAM_SEQUENCE>("float_sequence");
    p->set(ramp(), 0);
    p->updates++;
  }
  module_plugin_maths_oscillators_float_sequencer* m() { return as<module_plugin_maths_oscillators_float_sequencer>(); }
  // One frame on the real clock that moves by delta.
  float step(float delta, float trigger = -1.0f)
  {
    if (trigger >= 0.0f) f("trigger", trigger);
    total += delta;
    frame(total, delta, 0.0f, 0.0f);
    return result("float");
  }
};

}  // namespace

TEST(float_sequencer, the_table_of_a_linear_ramp)
{
  sequencer s;
  s.step(0.0f);
  ASSERT_EQ(s.m()->table.size(), 8192u);
  for (int k = 0; k < 8192; k++) ASSERT_EQ(s.m()->table[k], entry(k)) << k;
  EXPECT_EQ(s.input<ZEL_PARAM_SEQUENCE>("float_sequence")->updates, 0u);
}

TEST(float_sequencer, oscillating_wraps_the_position)
{
  sequencer s;
  s.i("behaviour", 0);
  EXPECT_EQ(s.step(0.0f), entry(0));  // time and step 0: the start
  const float expected[] = {0.3f, 0.6f, 0.9f};
  for (float e : expected) EXPECT_EQ(s.step(0.3f), at(e));
  const float wrapped = (float)std::fmod((double)(0.9f + 0.3f), 1.0);
  EXPECT_EQ(s.step(0.3f), at(wrapped));
  EXPECT_EQ(s.m()->position, wrapped);
  // Over a length of 2 the curve's second is stretched across the length.
  s.f("length", 2.0f);
  EXPECT_EQ(s.step(0.5f), at(wrapped + 0.5f, 2.0f));
}

TEST(float_sequencer, trigger_holds_the_end_and_restarts_on_a_rising_edge)
{
  sequencer s;
  s.i("behaviour", 1);
  s.step(0.0f);
  EXPECT_EQ(s.step(0.4f), at(0.4f));
  EXPECT_EQ(s.step(0.4f), at(0.8f));
  EXPECT_EQ(s.step(0.4f), entry(8191));
  EXPECT_EQ(s.step(0.4f), entry(8191));
  EXPECT_EQ(s.step(0.4f, 1.0f), entry(0));  // rising: restart
  EXPECT_EQ(s.m()->position, 0.0f);
  EXPECT_EQ(s.step(0.4f), at(0.4f));  // held high: no second restart
  EXPECT_EQ(s.step(0.4f, 0.00001f), at(0.8f));
  // A previous trigger at the threshold counts as low.
  EXPECT_EQ(s.step(0.4f, 0.5f), entry(0));
}

TEST(float_sequencer, ping_pong_over_four_triggers)
{
  sequencer s;
  s.i("behaviour", 2);
  s.step(0.0f);
  EXPECT_EQ(s.step(0.25f), entry(0));  // resting
  struct frame {
    float trigger, expected;
    int state;
  };
  const frame script[] = {
      {1.0f, entry(0), 1},        // first trigger: forward from the start
      {0.0f, at(0.25f), 1},      {0.0f, at(0.5f), 1},  {0.0f, at(0.75f), 1}, {0.0f, at(1.0f), 1},
      {0.0f, entry(8191), 2},     // past the end: hold it
      {0.0f, entry(8191), 2},
      {1.0f, entry(8191), 3},     // second trigger: backward from the end
      {0.0f, at(0.75f), 3},      {0.0f, at(0.5f), 3},  {0.0f, at(0.25f), 3}, {0.0f, at(0.0f), 3},
      {0.0f, entry(0), 0},        // back at the start: rest
      {0.0f, entry(0), 0},
      {1.0f, entry(0), 1},        // third trigger: forward again
      {0.0f, at(0.25f), 1},      {0.0f, at(0.5f), 1},
      {1.0f, entry(0), 1},        // fourth, while playing forward: restart
      {1.0f, at(0.25f), 1},       // held high is not an edge
  };
  int i = 0;
  for (const frame& f : script) {
    SCOPED_TRACE(i++);
    EXPECT_EQ(s.step(0.25f, f.trigger), f.expected);
    EXPECT_EQ(s.m()->pingpong, f.state);
  }
}

TEST(float_sequencer, trigger_sync_runs_back_to_the_first_sample)
{
  sequencer s;
  s.i("behaviour", 3);
  s.step(0.0f, 1.0f);
  EXPECT_EQ(s.step(0.25f), at(0.25f));
  EXPECT_EQ(s.step(0.25f), at(0.5f));
  EXPECT_EQ(s.step(0.25f, 0.000001f), at(0.75f));  // the threshold itself holds (after the step)
  EXPECT_EQ(s.step(0.25f, 0.0f), at(0.5f));        // +0.25, then back by twice the step
  EXPECT_EQ(s.step(0.25f), at(0.25f));
  for (int i = 0; i < 5; i++) s.step(0.25f);
  EXPECT_EQ(s.m()->position, 0.0f);
  EXPECT_EQ(s.step(0.25f), entry(0));
  // Forward again, and held at the length.
  s.f("trigger", 1.0f);
  for (int i = 0; i < 8; i++) s.step(0.25f);
  EXPECT_EQ(s.m()->position, 1.0f);
  EXPECT_EQ(s.step(0.25f), entry(8191));
}

TEST(float_sequencer, external_drive_picks_the_entries_nearest_the_drive)
{
  sequencer s;
  s.i("drive_type", 1);
  for (float d : {0.2f, 0.4f, 0.6f}) {
    s.f("drive", d);
    EXPECT_EQ(s.step(0.02f), at(d)) << d;
  }
  // The delta becomes the drive's own step once the previous drive is above 0.
  EXPECT_FLOAT_EQ(s.m()->delta, 0.2f);
  EXPECT_EQ(s.m()->previous_drive, 0.6f);
  // A negative drive is held at the start.
  s.f("drive", -3.0f);
  EXPECT_EQ(s.step(0.02f), entry(0));
}

TEST(float_sequencer, lengths_that_leave_the_table_read_its_ends)
{
  const float lengths[] = {0.0f, -0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(), 1e-30f};
  for (float len : lengths) {
    for (int behaviour = 0; behaviour <= 4; behaviour++) {
      for (int drive_type = 0; drive_type <= 1; drive_type++) {
        SCOPED_TRACE(std::to_string(len) + " " + std::to_string(behaviour) + " " + std::to_string(drive_type));
        sequencer s;
        s.f("length", len);
        s.i("behaviour", behaviour);
        s.i("drive_type", drive_type);
        for (int i = 0; i < 12; i++) {
          s.f("drive", 0.3f * (float)i - 1.0f);
          const float v = s.step(0.3f, (float)(i % 3 == 0));
          ASSERT_TRUE(v == entry(0) || v == entry(8191) || (len > 0.0f && v >= entry(0) && v <= entry(8191))) << v;
        }
        // A sane length plays again.
        s.f("length", 1.0f);
        s.i("behaviour", 1);
        s.i("drive_type", 0);
        const float v = s.step(0.3f, 0.0f);
        EXPECT_TRUE(v >= entry(0) && v <= entry(8191));
      }
    }
  }
  EXPECT_EQ(module_plugin_maths_oscillators_float_sequencer::lookup_index(std::nanf(""), 1.0f), 0u);
  EXPECT_EQ(module_plugin_maths_oscillators_float_sequencer::lookup_index(1.0f, 0.0f), 8191u);
  EXPECT_EQ(module_plugin_maths_oscillators_float_sequencer::lookup_index(-1.0f, 0.0f), 0u);
  EXPECT_EQ(module_plugin_maths_oscillators_float_sequencer::lookup_index(0.5f, 1.0f), 4096u);  // 4095.5 up
}

TEST(float_sequencer, the_curve_is_resampled_only_when_it_reports_an_update)
{
  // Before any update the table holds the default curve: 1.0 everywhere.
  timed_module fresh(float_sequencer);
  fresh.frame(0.5f, 0.5f, 0.0f, 0.0f);
  EXPECT_EQ(fresh.result("float"), 1.0f);

  sequencer s;
  s.step(0.0f);
  EXPECT_EQ(s.step(0.5f), at(0.5f));
  // Rows changed without an update: the old table stays.
  zel_module_param_sequence* p = s.input<ZEL_PARAM_SEQUENCE>("float_sequence");
  p->value_current[0].items.elements[1].value = 3.0f;
  EXPECT_EQ(s.step(0.0f), at(0.5f));
  p->updates = 2;
  EXPECT_EQ(s.step(0.0f), at(0.5f) * 3.0f);
  EXPECT_EQ(p->updates, 0u);
}

TEST(float_sequencer, in_an_engine_a_set_curve_is_sampled_once_and_a_connected_one_every_frame)
{
  zel_test::library_engine_rig rig(library());
  rig.engine->set_constant_frame_progression(0.25f);
  ASSERT_NE(rig.add("maths;oscillators;float_sequencer", "seq"), nullptr);
  ASSERT_NE(rig.add("test;probe", "probe"), nullptr);
  ASSERT_TRUE(rig.connect("probe", "value", "seq", "float"));
  rig.run({"param_set seq drive_type 1", "param_set seq drive 0.5"});
  rig.frame();
  EXPECT_EQ(rig.probe("probe")->seen.back(), 1.0f);  // the default curve

  zel_sequence r = ramp();
  rig.run({"param_set seq float_sequence " + zel_test::library_engine_rig::str(r.get_string())});
  rig.frame();
  EXPECT_EQ(rig.probe("probe")->seen.back(), at(0.5f));
  auto* seq_param = static_cast<zel_module_param_sequence*>(rig.in_param("seq", "float_sequence"));
  EXPECT_EQ(seq_param->updates, 0u);
  rig.frame();
  EXPECT_EQ(seq_param->updates, 0u);

  ASSERT_NE(rig.add("test;curve", "curve"), nullptr);
  auto* source = static_cast<zel_module_param_sequence*>(rig.out_param("curve", "curve"));
  source->value_current[0] = ramp();
  ASSERT_TRUE(rig.connect("seq", "float_sequence", "curve", "curve"));
  rig.frame();
  EXPECT_EQ(rig.probe("probe")->seen.back(), at(0.5f));
  // The source changes its curve and says nothing else: the next frame shows it.
  source->value_current[0].items.elements[1].value = 2.0f;
  rig.frame();
  EXPECT_EQ(rig.probe("probe")->seen.back(), at(0.5f) * 2.0f);
  source->value_current[0].items.elements[1].value = 4.0f;
  rig.frame();
  EXPECT_EQ(rig.probe("probe")->seen.back(), at(0.5f) * 4.0f);
}
