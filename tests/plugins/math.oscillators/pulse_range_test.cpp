// The pulse oscillator's rise, pause and fall frame by frame, and the inside-range module's
// beats on a level script with the random share predicted from the seeded C library generator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "oscillators_test_support.h"
#include "zel_pulse_oscillator.h"

using namespace osc_test;

namespace {

// Phase added per frame at the default fade_speed of 1: one sixtieth, so a phase of 1, half a sine
// period, takes 60 frames.
const float step = 1.0f * 0.016666668f;

// The value of the pulse after k steps of the default speed: sin(phase pi) amp + amp.
float pulse_at(int k, float amp = 0.5f)
{
  // Added up step by step and not computed as k * step, because float rounding differs between the
  // two and the tests compare for exact equality.
  float phase = 0.0f;
  for (int i = 0; i < k; i++) phase += step;
  // The curve runs between 0 and 2 amp. With amp 0.5, k = 25 gives about 0.98296 and k = 26 about
  // 0.98907; the second is the first value above 1 - step, about 0.98333, which puts the top on
  // frame 26.
  return (float)std::sin((double)(phase * 3.1415927f)) * amp + amp;
}

}  // namespace

TEST(pulse_oscillator, rests_at_zero_until_triggered)
{
  timed_module m(pulse_oscillator);
  for (int i = 0; i < 5; i++) {
    m.run();
    EXPECT_EQ(m.result("result1"), 0.0f);
  }
  // The phase itself has to stand still. An output of 0 is not the curve's value there, since at
  // phase 0 the curve gives amp, 0.5.
  EXPECT_EQ(m.as<module_plugin_maths_oscillators_pulse_oscillator>()->pulse_phase, 0.0f);
}

TEST(pulse_oscillator, a_held_trigger_tops_on_frame_26_and_turns_every_60_frames)
{
  timed_module m(pulse_oscillator);
  m.f("trigger", 1.0f);
  std::vector<int> tops, bottoms;
  for (int frame = 1; frame <= 150; frame++) {
    m.run();
    const float out = m.result("result1");
    // The top frame shows as 0.5 where the curve is already within one step of 1. The second half
    // of the test keeps an ordinary 0.5 on the curve from counting as a top.
    if (out == 0.5f && frame > 1 && pulse_at(frame) > 1.0f - step) {
      tops.push_back(frame);
      continue;
    }
    // The bottom frame shows as 0 while the curve is still a little above it: about 0.011 on frame
    // 86.
    if (out == 0.0f && pulse_at(frame) != 0.0f) {
      bottoms.push_back(frame);
      continue;
    }
    // pulse_at counts the top and bottom frames as well, so equality here also proves that the
    // phase kept moving through them.
    ASSERT_EQ(out, pulse_at(frame)) << frame;  // the trigger keeps it from pausing
  }
  // Two tops lie a whole period of 120 frames apart, with the bottom halfway between.
  EXPECT_EQ(tops, (std::vector<int>{26, 146}));
  EXPECT_EQ(bottoms, (std::vector<int>{86}));
}

TEST(pulse_oscillator, one_trigger_frame_runs_to_the_top_and_holds_one)
{
  timed_module m(pulse_oscillator);
  m.f("trigger", 1.0f);
  m.run();
  EXPECT_EQ(m.result("result1"), pulse_at(1));
  m.f("trigger", 0.0f);
  // Frame 25 is the last one below the top threshold. The pulse climbs this far with the trigger
  // already back at 0.
  for (int frame = 2; frame <= 25; frame++) {
    m.run();
    ASSERT_EQ(m.result("result1"), pulse_at(frame)) << frame;
  }
  m.run();
  EXPECT_EQ(m.result("result1"), 0.5f);  // the top frame
  for (int frame = 27; frame < 60; frame++) {
    m.run();
    ASSERT_EQ(m.result("result1"), 1.0f) << frame;
  }
  auto* p = m.as<module_plugin_maths_oscillators_pulse_oscillator>();
  EXPECT_TRUE(p->paused);
  // While paused, direction tells which way the next trigger leads: 2 at the top before the fall,
  // 1 at the bottom before the rise.
  EXPECT_EQ(p->direction, 2.0f);
  // The next trigger frame starts the fall, which runs by itself to the bottom and rests at 0.
  m.f("trigger", 1.0f);
  m.run();
  m.f("trigger", 0.0f);
  // Frame 27 of the curve follows the top directly, although 33 held frames lie between, so the
  // phase did not advance during the pause.
  EXPECT_EQ(m.result("result1"), pulse_at(27));
  // The bottom comes 59 frames after this point, on curve frame 86; the remaining runs show that
  // the pulse rests there.
  for (int i = 0; i < 100; i++) m.run();
  EXPECT_EQ(m.result("result1"), 0.0f);
  EXPECT_TRUE(p->paused);
  EXPECT_EQ(p->direction, 1.0f);
}

TEST(pulse_oscillator, below_half_amplitude_it_never_pauses)
{
  timed_module m(pulse_oscillator);
  m.f("amp", 0.3f);
  m.f("trigger", 1.0f);
  m.run();
  m.f("trigger", 0.0f);
  // With amp 0.3 the curve peaks at 0.6, far from the top threshold near 0.983. The 400 frames
  // cover more than three periods, and the passes close to 0 must not pause it either.
  for (int frame = 2; frame <= 400; frame++) {
    m.run();
    ASSERT_EQ(m.result("result1"), pulse_at(frame, 0.3f)) << frame;
    ASSERT_FALSE(m.as<module_plugin_maths_oscillators_pulse_oscillator>()->paused);
  }
}

TEST(inside_range, a_beat_is_the_frame_that_enters_the_range)
{
  timed_module m(inside_range);
  // Against the default range of 0.5 to 1: 0.7 enters and beats, 0.8 and 1.0 stay inside without a
  // new beat, 1.2 leaves, and the second 0.7 enters again.
  const float levels[] = {0.4f, 0.7f, 0.8f, 1.0f, 1.2f, 0.7f};
  const float every[] = {0, 1, 0, 0, 0, 1};
  const float inside[] = {0, 1, 1, 1, 0, 1};
  for (int i = 0; i < 6; i++) {
    SCOPED_TRACE(i);
    m.f("sound_in", levels[i]);
    m.run();
    EXPECT_EQ(m.result("every_beat"), every[i]);
    EXPECT_EQ(m.result("in_range"), inside[i]);
  }
  // The top itself does not start a beat.
  timed_module top(inside_range);
  // The same level of 1.0 counted as inside above, where the level was already in the range. The
  // upper end is enough to stay in but not to enter.
  top.f("sound_in", 1.0f);
  top.run();
  EXPECT_EQ(top.result("every_beat"), 0.0f);
  EXPECT_EQ(top.result("in_range"), 0.0f);
}

TEST(inside_range, the_random_share_follows_the_generator)
{
  struct row {
    float randomness;
    int passes_at_least, passes_at_most;  // of 40 beats
  };
  // A remainder runs from 0 to 99, so -1 passes none and 99 passes all. 0.5 lets only remainder 0
  // through and 30 the 31 values from 0 to 30; those two rows leave the count open and rely on the
  // prediction.
  const row rows[] = {{0.5f, 0, 40}, {30.0f, 0, 40}, {-1.0f, 0, 0}, {99.0f, 40, 40}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.randomness);
    const unsigned seed = 77;
    std::srand(seed);
    std::vector<float> predicted;
    for (int i = 0; i < 40; i++) predicted.push_back((float)(std::rand() % 100) <= r.randomness ? 1.0f : 0.0f);
    // Restarts the sequence the prediction used up. The module must draw once per beat and at no
    // other time, or the results shift against predicted.
    std::srand(seed);

    timed_module m(inside_range);
    m.f("randomness", r.randomness);
    m.f("sound_in", 0.2f);
    m.run();
    EXPECT_EQ(m.result("random_beat"), 10.0f);  // no beat yet
    int passes = 0;
    for (int beat = 0; beat < 40; beat++) {
      m.f("sound_in", 0.7f);
      m.run();
      ASSERT_EQ(m.result("random_beat"), predicted[beat]) << beat;
      passes += predicted[beat] == 1.0f;
      // Still inside the range: no new beat, so the random output falls back to 0.
      m.f("sound_in", 0.75f);
      m.run();
      ASSERT_EQ(m.result("random_beat"), 0.0f);
      // Leaves the range, without which the next 0.7 would not count as entering.
      m.f("sound_in", 0.2f);
      m.run();
      ASSERT_EQ(m.result("random_beat"), 0.0f);
      ASSERT_EQ(m.result("in_range"), 0.0f);
    }
    EXPECT_GE(passes, r.passes_at_least);
    EXPECT_LE(passes, r.passes_at_most);
  }
}
