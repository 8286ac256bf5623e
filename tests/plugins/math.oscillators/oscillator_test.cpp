// The oscillator: every waveform against a numpy model over frame scripts, the drive types and
// time bases, the noise draws against the C library generator, and the oscillator inside an
// engine whose time is stopped, rewound and played.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "library_engine_rig.h"
#include "oscillators_test_support.h"
#include "zel_oscillator.h"

using namespace osc_test;
using zel_test::hex;

namespace {

// Input of one frame: total time and step of the real clock, the same pair for the state time, and
// the value of the external drive.
struct frame_times {
  float real_total, real_delta, total, delta, drive;
};

// A real clock at 60 frames a second from 0; a state time that plays, stops, runs back, is
// rewound and plays again; a drive that sweeps through negative and positive values.
std::vector<frame_times> frame_script()
{
  std::vector<frame_times> frames;
  float real = 0.0f, real_delta = 0.0f, total = 0.0f;
  const float seq_deltas[] = {0.0f, 0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.0f,  0.0f,  -0.03f,
                              -0.03f, -0.03f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f,
                              0.0f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f};
  for (int i = 0; i < 30; i++) {
    float delta = seq_deltas[i];
    // The step at index 20 is 0 as well, so this frame has both time and step at zero, which is
    // what restarts a relative drive. Until then the total has climbed to about 1.01.
    if (i == 20) total = 0.0f;  // rewound: time 0, no step
    total += delta;
    // The drive runs from -1.3 to about 2.68 and changes sign between frames 9 and 10.
    frames.push_back({real, real_delta, total, delta, -1.3f + 0.1371f * (float)i});
    // Set after the push, so that frame 0 has a real time and step of 0 and later frames step by a
    // sixtieth of a second.
    real_delta = 1.0f / 60.0f;
    real += real_delta;
  }
  return frames;
}

// In time_source, 0 selects the real clock and 1 the state time. A drive_type of 2 takes the time
// from the drive input, and 3 is an unknown type that leaves the time alone.
struct wave_case {
  int osc_type, drive_type, time_source;
  float amp, ofs, phase, freq;
};

std::string case_line(const wave_case& c)
{
  std::ostringstream s;
  // The order is the one the model reads, not that of the struct: the four floats come between
  // osc_type and drive_type. They go out as hex so that no decimal rounding gets in.
  s << "C " << c.osc_type << " " << hex(c.amp) << " " << hex(c.ofs) << " " << hex(c.phase) << " " << hex(c.freq) << " "
    << c.drive_type << " " << c.time_source << "\n";
  return s.str();
}

// Sets what stays fixed for a whole case. The drive input is left out because it changes from
// frame to frame.
void configure(timed_module& m, const wave_case& c)
{
  m.i("osc_type", c.osc_type);
  m.i("drive_type", c.drive_type);
  m.i("time_source", c.time_source);
  m.f("amp", c.amp);
  m.f("ofs", c.ofs);
  m.f("phase", c.phase);
  m.f("freq", c.freq);
}

}  // namespace

TEST(oscillator, every_waveform_drive_and_time_base_matches_the_model_bit_for_bit)
{
  const std::vector<frame_times> frames = frame_script();
  // The third and fourth shapes have an amp of 0 and below 0, which takes the quadratic waveform
  // through its case without a positive amp.
  const float shapes[][4] = {{0.5f, 0.5f, 0.0f, 1.0f}, {2.0f, -1.0f, 0.3f, 1.7f}, {0.0f, 0.25f, -0.25f, 0.5f},
                             {-0.5f, 0.25f, 0.1f, 2.0f}};
  std::vector<wave_case> cases;
  // Noise, type 0, is left out because it depends on random draws and has its own test. Type 6 is
  // no known waveform and checks that the output is left alone. This makes 6 * 4 * 2 * 4 = 192
  // cases.
  for (int type = 1; type <= 6; type++)
    for (int drive = 0; drive <= 3; drive++)
      for (int source = 0; source <= 1; source++)
        for (const auto& s : shapes) cases.push_back({type, drive, source, s[0], s[1], s[2], s[3]});
  std::string input;
  for (const wave_case& c : cases) {
    input += case_line(c);
    for (const frame_times& f : frames)
      input += "F " + hex(f.real_total) + " " + hex(f.real_delta) + " " + hex(f.total) + " " + hex(f.delta) + " " +
               hex(f.drive) + "\n";
  }
  // All cases go through a single model run, which answers with one line per frame: 192 * 30 =
  // 5760. The line index therefore runs on across cases and is not reset.
  const std::vector<std::string> lines = zel_test::python_model(ZEL_TEST_SOURCE_DIR "/oscillator_model.py", input);
  ASSERT_EQ(lines.size(), cases.size() * frames.size());
  size_t line = 0;
  for (const wave_case& c : cases) {
    // A fresh module per case, since osc_time and the output carry over from frame to frame.
    timed_module m(oscillator);
    configure(m, c);
    // An output that has not been written yet reads 0.
    std::string last = hex(0.0f);
    for (size_t i = 0; i < frames.size(); i++, line++) {
      const frame_times& f = frames[i];
      m.f("drive", f.drive);
      m.frame(f.real_total, f.real_delta, f.total, f.delta);
      if (lines[line] != "-") last = lines[line];  // nothing written: the output keeps its value
      ASSERT_EQ(hex(m.result("float")), last) << case_line(c) << "frame " << i;
    }
  }
}

// The saw row with phase -0.25 is the telling one: the remainder keeps its sign, so the value is
// (-0.25 - 0.5) * 0.5 + 0.5 = 0.125. A remainder wrapped into 0 to 1 would give 0.625. For the
// square, x = 0.5 already belongs to the upper half.
TEST(oscillator, square_halves_go_up_and_saw_keeps_the_sign_of_a_negative_time)
{
  struct row {
    int type;
    float phase, drive, expected;
  };
  // amp 0.5, ofs 0.5 on the external drive: x = phase + drive.
  const row rows[] = {{3, 0.0f, 0.25f, 0.25f}, {3, 0.0f, 0.5f, 0.75f}, {3, 0.0f, 0.75f, 0.75f},
                      {2, -0.25f, 0.0f, -0.75f * 0.5f + 0.5f}, {2, 0.0f, 0.25f, 0.375f}, {4, 0.0f, 1.0f, 1.0f},
                      {1, 0.0f, 0.5f, 1.0f}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.type);
    timed_module m(oscillator);
    m.i("osc_type", r.type);
    m.i("drive_type", 2);
    m.f("phase", r.phase);
    m.f("drive", r.drive);
    m.frame(1.0f, 0.02f, 0.0f, 0.0f);
    EXPECT_EQ(m.result("float"), r.expected);
  }
}

TEST(oscillator, relative_drive_restarts_when_time_and_step_are_both_zero)
{
  timed_module m(oscillator);
  m.i("osc_type", 2);  // saw: (t mod 1 - 0.5) / 2 + 0.5
  m.i("time_source", 1);
  m.frame(5.0f, 0.02f, 0.25f, 0.25f);
  m.frame(5.0f, 0.02f, 0.5f, 0.25f);
  // Two steps of 0.25 bring the oscillator to 0.5, where the saw is at its middle.
  EXPECT_EQ(m.result("float"), 0.5f);
  m.frame(5.0f, 0.02f, 0.0f, 0.0f);
  EXPECT_EQ(m.result("float"), 0.25f);
  EXPECT_EQ(m.as<module_plugin_maths_oscillator>()->osc_time, 0.0f);
  // A step back to 0 is not a restart: time 0 with a step of -0.25 walks back.
  m.frame(5.0f, 0.02f, 0.25f, 0.25f);
  m.frame(5.0f, 0.02f, 0.0f, -0.25f);
  EXPECT_EQ(m.as<module_plugin_maths_oscillator>()->osc_time, 0.0f);
  // The previous frame ends at 0 whether it walked back or restarted. Only this second step tells
  // them apart, because a restart would stay at 0.
  m.frame(5.0f, 0.02f, 0.0f, -0.25f);
  EXPECT_EQ(m.as<module_plugin_maths_oscillator>()->osc_time, -0.25f);
}

TEST(oscillator, external_drive_ignores_freq_and_an_unknown_type_keeps_the_output)
{
  timed_module m(oscillator);
  m.i("drive_type", 2);
  m.f("freq", 37.0f);
  m.f("drive", 0.5f);
  m.frame(3.0f, 0.5f, 3.0f, 0.5f);
  // With freq applied the time would be 18.5.
  EXPECT_EQ(m.as<module_plugin_maths_oscillator>()->osc_time, 0.5f);
  EXPECT_EQ(m.result("float"), 1.0f);
  m.i("osc_type", 6);
  m.f("drive", 1.5f);
  m.frame(4.0f, 0.5f, 4.0f, 0.5f);
  // The drive moved to 1.5, but type 6 writes nothing, so the 1.0 of the frame before remains.
  EXPECT_EQ(m.result("float"), 1.0f);
  // An unknown drive type keeps the time.
  m.i("osc_type", 1);
  m.i("drive_type", 3);
  m.frame(5.0f, 0.5f, 5.0f, 0.5f);
  // This 1.5 was stored during the type 6 frame: the time follows the drive even when no waveform
  // is written.
  EXPECT_EQ(m.as<module_plugin_maths_oscillator>()->osc_time, 1.5f);
}

TEST(oscillator, quadratic_without_a_positive_amp_gives_ofs)
{
  for (float amp : {0.0f, -0.0f, -2.0f}) {
    SCOPED_TRACE(amp);
    timed_module m(oscillator);
    m.i("osc_type", 5);
    m.f("amp", amp);
    // Differs from the default ofs of 0.5, so the result shows that the parameter was used.
    m.f("ofs", 0.75f);
    m.frame(1.0f, 0.3f, 0.0f, 0.0f);
    m.frame(1.3f, 0.3f, 0.0f, 0.0f);
    EXPECT_EQ(m.result("float"), 0.75f);
  }
}

TEST(oscillator, noise_is_drawn_once_the_period_has_passed_and_held_in_between)
{
  const unsigned seed = 1234;
  std::srand(seed);
  std::vector<int> draws;
  for (int i = 0; i < 3; i++) draws.push_back(std::rand());
  // Puts the generator back to the start so that the module draws the same numbers that were just
  // recorded. Any other rand call before the loop ends would shift them.
  std::srand(seed);

  timed_module m(oscillator);
  m.i("osc_type", 0);
  m.f("amp", 2.0f);
  m.f("ofs", 1.0f);
  const float step = 1.0f / 60.0f;
  float timer = 0.0f, real = 0.0f;
  size_t drawn = 0;
  float expected = 0.0f;
  for (int frame = 0; frame < 150; frame++) {
    real += step;
    timer += step;
    // Mirrors the module's own timer, with the same float additions and a strict comparison. Sixty
    // steps of 1/60 do not exceed 1, so the draw comes on the 61st step, frame 60, and the next
    // one 61 frames later at 121.
    if (timer > 1.0f) {
      timer = 0.0f;
      // Scales a draw to the range from -0.5 up to 0.5, which an amp of 2 and an ofs of 1 turn
      // into 0 up to 2.
      const float r = (float)((double)draws.at(drawn++) / 2147483648.0 - 0.5);
      expected = r * 2.0f + 1.0f;
      EXPECT_TRUE(frame == 60 || frame == 121) << frame;
    }
    m.frame(real, step, 0.0f, 0.0f);
    ASSERT_EQ(m.result("float"), expected) << frame;
  }
  EXPECT_EQ(drawn, 2u);
  EXPECT_GE(expected, 0.0f);
  EXPECT_LT(expected, 2.0f);
}

TEST(oscillator, in_an_engine_the_state_time_holds_while_stopped_and_restarts_on_rewind)
{
  zel_test::library_engine_rig rig(library());
  rig.engine->set_constant_frame_progression(0.05f);
  ASSERT_NE(rig.add("maths;oscillators;oscillator", "seq_osc"), nullptr);
  ASSERT_NE(rig.add("maths;oscillators;oscillator", "real_osc"), nullptr);
  ASSERT_NE(rig.add("test;probe", "seq_probe"), nullptr);
  ASSERT_NE(rig.add("test;probe", "real_probe"), nullptr);
  ASSERT_TRUE(rig.connect("seq_probe", "value", "seq_osc", "float"));
  ASSERT_TRUE(rig.connect("real_probe", "value", "real_osc", "float"));
  // Saws: the value is (t mod 1 - 0.5) / 2 + 0.5, so it shows the oscillator time itself.
  rig.run({"param_set seq_osc osc_type 2", "param_set seq_osc time_source 1", "param_set real_osc osc_type 2"});
  auto seq_time = [&] { return rig.module("seq_osc") ? static_cast<module_plugin_maths_oscillator*>(rig.module("seq_osc"))->osc_time : -1.0f; };
  auto real_time = [&] { return static_cast<module_plugin_maths_oscillator*>(rig.module("real_osc"))->osc_time; };

  rig.run({"play"});
  for (int i = 0; i < 10; i++) rig.frame();
  const float played = seq_time();
  // Ten frames of 0.05 make 0.5. The tolerance allows for one frame more or less around the start
  // of play.
  EXPECT_NEAR(played, 0.5f, 0.06f);
  const float real_before = real_time();

  rig.run({"stop"});
  rig.frame();  // the frame that stops
  const float held = seq_time();
  EXPECT_NEAR(held, played, 0.051f);
  for (int i = 0; i < 4; i++) rig.frame();
  EXPECT_EQ(seq_time(), held);  // stopped: no step
  // The real clock ignores the stop: the stopping frame and the four after it add 5 * 0.05.
  EXPECT_NEAR(real_time(), real_before + 0.25f, 1e-4f);

  rig.run({"rewind"});
  rig.frame();
  // The rewound frame has time and step both at zero, so the oscillator restarts instead of
  // keeping the held time.
  EXPECT_EQ(seq_time(), 0.0f);
  EXPECT_EQ(rig.probe("seq_probe")->seen.back(), 0.25f);  // the saw at t = 0
  rig.run({"play"});
  rig.frame();
  rig.frame();
  EXPECT_GT(seq_time(), 0.0f);
  EXPECT_LT(seq_time(), 0.11f);
  // Adds the rewind frame and the two played ones, 3 * 0.05, to the five frames around the stop.
  EXPECT_NEAR(real_time(), real_before + 0.25f + 0.15f, 1e-4f);
  // The probe records once per frame: 10 played, 5 around the stop, 1 rewound and 2 played again.
  EXPECT_EQ(rig.probe("real_probe")->seen.size(), 18u);
}
