// The playback callback on a buffer of our own (no device) against a numpy model of the read
// and mix rules.

#include "zel_sound_mixer.h"

#include "../../support/modules/zel_module_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One mixer channel as plain data, written twice: as text for the model by model_input and as a
// live sample by install. Both must carry the same fields, or the two sides start from different
// states.
struct slot
{
  bool null = false;
  int channels = 1;
  double pitch = 1.0;
  double gain = 1.0;
  // Counted in entries of data, not frames: 3.0 in a stereo slot falls on the right side of frame
  // 1.
  double position = 0.0;
  int playing = 1;
  // -1 means no preview burst; preview_slot sets 16384 to start one.
  double countdown = -1.0;
  int last_left = 0;
  std::vector<std::int16_t> data;
};

struct mix_case
{
  std::string name;
  int buffers;
  std::vector<slot> slots;
};

// The fixed seed repeats the same data on every run of a build. The amplitude must stay within
// 32767 so that the cast keeps the value; -32768 is not produced.
std::vector<std::int16_t> noise(std::size_t n, unsigned seed, int amplitude = 32767)
{
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-amplitude, amplitude);
  std::vector<std::int16_t> v(n);
  for (std::int16_t& x : v)
  {
    x = static_cast<std::int16_t>(d(rng));
  }
  return v;
}

std::vector<std::int16_t> constant(std::size_t n, std::int16_t value)
{
  return std::vector<std::int16_t>(n, value);
}

slot playing_slot(int channels, double pitch, double gain, std::vector<std::int16_t> data, double position = 0.0)
{
  slot s;
  s.channels = channels;
  s.pitch = pitch;
  s.gain = gain;
  s.position = position;
  s.data = std::move(data);
  return s;
}

// A burst sounds while playing is 0, so the countdown alone keeps this slot audible.
slot preview_slot(int channels, double position, int last_left, std::vector<std::int16_t> data)
{
  slot s;
  s.channels = channels;
  s.playing = 0;
  s.countdown = 16384.0;
  s.position = position;
  s.last_left = last_left;
  s.data = std::move(data);
  return s;
}

// The other fields keep their defaults and are ignored, because model_input and install both stop
// at the null flag.
slot null_slot()
{
  slot s;
  s.null = true;
  return s;
}

// Has data but neither plays nor previews, so it must add nothing to the mix.
slot idle_slot(std::vector<std::int16_t> data)
{
  slot s;
  s.playing = 0;
  s.data = std::move(data);
  return s;
}

// 17 significant digits bring any double back unchanged from text. The test compares positions
// with EXPECT_EQ, so a shorter form could fail on rounding alone.
std::string repr(double v)
{
  std::ostringstream o;
  o.precision(17);
  o << v;
  return o.str();
}

// Writes a "case" line with name, buffer count and slot count, then one line per slot: "null", or
// "sample" with its state, the entry count and the entries. Fields are separated by spaces, so a
// case name must not contain one.
std::string model_input(const std::vector<mix_case>& cases)
{
  std::ostringstream in;
  for (const mix_case& c : cases)
  {
    in << "case " << c.name << " " << c.buffers << " " << c.slots.size() << "\n";
    for (const slot& s : c.slots)
    {
      if (s.null)
      {
        in << "null\n";
        continue;
      }
      in << "sample " << s.channels << " " << repr(s.pitch) << " " << repr(s.gain) << " " << repr(s.position) << " "
         << s.playing << " " << repr(s.countdown) << " " << s.last_left << " " << s.data.size();
      for (std::int16_t v : s.data)
      {
        in << " " << v;
      }
      in << "\n";
    }
  }
  return in.str();
}

// Puts the case's slots into the global mixer as they are (null slots included).
std::vector<std::unique_ptr<zel_sample_raw>> install(const mix_case& c)
{
  // The mixer gets raw pointers and this vector owns the samples, so the caller must keep it alive
  // for as long as the callback runs on them.
  std::vector<std::unique_ptr<zel_sample_raw>> samples;
  // Drops the pointers of the previous case, whose samples are already destroyed.
  main_mixer.channel_list.set_used(0);
  for (const slot& s : c.slots)
  {
    if (s.null)
    {
      main_mixer.channel_list.push_back(nullptr);
      // A null slot takes a place in the mixer but none in the returned vector, so the vector can
      // be shorter than the slot list.
      continue;
    }
    std::unique_ptr<zel_sample_raw> x(new zel_sample_raw);
    x->channels = s.channels;
    x->pitch = s.pitch;
    x->gain = s.gain;
    x->position = s.position;
    x->playing = s.playing;
    x->preview_countdown = s.countdown;
    x->last_left = static_cast<std::int16_t>(s.last_left);
    for (std::int16_t v : s.data)
    {
      x->data.push_back(v);
    }
    main_mixer.channel_list.push_back(x.get());
    samples.push_back(std::move(x));
  }
  return samples;
}

}  // namespace

TEST(PlayCallback, MatchesTheModel)
{
  // Both sets are 300 frames long: 300 mono entries or 600 stereo ones.
  const std::vector<std::int16_t> mono = noise(300, 1);
  const std::vector<std::int16_t> stereo = noise(600, 2);
  // Some cases aim at a limit: over_plus_one sums 30000 and 20000 to 50000, over_minus_one sums
  // -30000 and twice -20000 to -70000, both outside 16 bits. In shorter_than_lead_in, 50 mono and
  // 129 stereo entries are fewer than the 66 and 130 that the end rule subtracts, so the end
  // position would be negative.
  const std::vector<mix_case> cases = {
      {"empty", 1, {}},
      {"all_null", 1, {null_slot(), null_slot()}},
      // 300 entries: the end (position 234) comes within the four buffers.
      {"mono_pitch_1", 4, {playing_slot(1, 1.0, 1.0, mono)}},
      {"mono_pitch_half", 4, {playing_slot(1, 0.5, 1.0, mono)}},
      {"mono_pitch_1_5", 4, {playing_slot(1, 1.5, 1.0, mono)}},
      {"stereo_pitch_1", 4, {playing_slot(2, 1.0, 1.0, stereo)}},
      {"stereo_odd_position", 4, {playing_slot(2, 1.0, 1.0, stereo, 3.0)}},
      {"stereo_pitch_half", 4, {playing_slot(2, 0.5, 1.0, stereo)}},
      {"stereo_pitch_1_5", 4, {playing_slot(2, 1.5, 1.0, stereo)}},
      {"stereo_pitch_minus_1", 2, {playing_slot(2, -1.0, 1.0, stereo, 100.0)}},
      {"gains", 2, {playing_slot(1, 1.0, 0.5, mono), playing_slot(2, 1.0, 0.25, stereo)}},
      {"over_plus_one", 1, {playing_slot(1, 1.0, 1.0, constant(300, 30000)), playing_slot(2, 1.0, 1.0, constant(600, 20000))}},
      {"over_minus_one", 1, {playing_slot(1, 1.0, 1.0, constant(300, -30000)), playing_slot(1, 1.0, 2.0, constant(300, -20000))}},
      {"shorter_than_lead_in", 1, {playing_slot(1, 1.0, 1.0, noise(50, 3)), playing_slot(2, 1.0, 1.0, noise(129, 4))}},
      {"null_and_idle_slots", 2, {null_slot(), idle_slot(mono), playing_slot(1, 1.0, 1.0, mono), null_slot()}},
      // A burst reads 16385 entries one frame each; the data ends before the burst does.
      {"preview_stereo", 258, {preview_slot(2, 10.0, 777, noise(20000, 5))}},
      {"preview_mono", 258, {preview_slot(1, 3.0, 1234, noise(20000, 6))}},
      {"preview_fraction", 2, {preview_slot(1, 2.5, 0, noise(400, 7))}},
      {"no_data", 1, {playing_slot(2, 1.0, 1.0, {}), preview_slot(1, 0.0, 5, {})}},
  };

  // The model runs once for all the cases, and its output is then read in the same order.
  const std::vector<std::string> lines =
      zel_test::python_model(std::string(ZEL_TEST_SOURCE_DIR) + "/mixer_reference.py", model_input(cases));
  ASSERT_FALSE(lines.empty()) << "the model did not run";

  // Runs on across the cases: each takes one output line, then one state line per sample that is
  // not null.
  std::size_t line = 0;
  for (const mix_case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<zel_sample_raw>> samples = install(c);
    // Filled with -1 so that an entry the callback leaves unwritten differs from silence.
    std::vector<std::int16_t> out(2 * 64 * c.buffers, -1);
    for (int b = 0; b < c.buffers; ++b)
    {
      // Each call fills 64 frames, or 128 entries, and the samples carry their state into the next
      // call. RtAudio takes a return of 0 as "keep the stream running".
      ASSERT_EQ(play_callback(out.data() + 2 * 64 * b, nullptr, 64, 0.0, 0, nullptr), 0);
    }
    ASSERT_LT(line, lines.size());
    const std::vector<std::string> w = zel_test::split(lines[line++]);
    // Two words precede the entries, the second being the case name: 4 buffers make 512 entries
    // and 514 words.
    ASSERT_EQ(w.size(), out.size() + 2);
    ASSERT_EQ(w[1], c.name);
    int mismatches = 0;
    for (std::size_t i = 0; i < out.size(); ++i)
    {
      // Every mismatch is counted, but only the first five are printed.
      if (out[i] != std::atoi(w[i + 2].c_str()) && ++mismatches <= 5)
      {
        ADD_FAILURE() << "entry " << i << " (frame " << i / 2 << (i % 2 ? " right" : " left") << "): " << out[i]
                      << " model " << w[i + 2];
      }
    }
    EXPECT_EQ(mismatches, 0);
    for (const std::unique_ptr<zel_sample_raw>& s : samples)
    {
      ASSERT_LT(line, lines.size());
      const std::vector<std::string> st = zel_test::split(lines[line++]);
      ASSERT_EQ(st.size(), 4u);
      // Exact comparison, so a rounding difference in how the position is accumulated also fails.
      EXPECT_EQ(s->position.load(), std::strtod(st[1].c_str(), nullptr));
      EXPECT_EQ(s->preview_countdown.load(), std::strtod(st[2].c_str(), nullptr));
      EXPECT_EQ(s->last_left.load(), std::atoi(st[3].c_str()));
    }
  }
  // The last case's samples are gone, but the global mixer outlives this test.
  main_mixer.channel_list.set_used(0);
}

// The rules the model shares with the mixer, stated on their own.
TEST(PlayCallback, EdgesOfTheRules)
{
  std::vector<std::int16_t> ramp(1000);
  for (std::size_t i = 0; i < ramp.size(); ++i)
  {
    // Each value is ten times its index, so an output of 1300 identifies entry 130. The largest,
    // 9990, fits in 16 bits.
    ramp[i] = static_cast<std::int16_t>(i * 10);
  }
  zel_sample_raw s;
  for (std::int16_t v : ramp)
  {
    s.data.push_back(v);
  }
  main_mixer.channel_list.set_used(0);
  main_mixer.add(&s);

  // Stereo from 0 at pitch 1: the first frame plays entries 130 and 131 (the read point runs 64
  // frames ahead and the first call advances before reading).
  s.channels = 2;
  s.pitch = 1.0;
  s.playing = 1;
  std::int16_t out[2 * 64];
  play_callback(out, nullptr, 64, 0.0, 0, nullptr);
  // 64 frames of two entries each at pitch 1.
  EXPECT_EQ(s.position.load(), 128.0);
  // Values up to 32767 survive the round trip through the mix exactly at whole positions.
  EXPECT_NEAR(out[0], 1300, 1);
  EXPECT_NEAR(out[1], 1310, 1);

  // At the end: silent, parked at used - 64 x channels - 2, still active.
  s.position = 860.0;
  // From 860 at two entries a frame, the parking position 870 is reached within the first few
  // frames. Those may still sound, so only the last frame is checked for silence.
  play_callback(out, nullptr, 64, 0.0, 0, nullptr);
  EXPECT_EQ(s.position.load(), 1000.0 - 128.0 - 2.0);
  EXPECT_TRUE(s.is_active());
  EXPECT_EQ(out[2 * 63], 0);
  EXPECT_EQ(out[2 * 63 + 1], 0);

  // Far into a long sample (past 2^24 entries) the read point keeps its fraction: left entries
  // alternate 0 and 20000 from frame to frame, right entries are 0.
  zel_sample_raw big;
  big.data.allocate(2 * 44100 * 200 - 1);
  for (std::uint64_t i = 0; i < big.data.used; ++i)
  {
    // Entries 2, 6, 10 and so on hold 20000, which are the left sides of the odd frames.
    big.data.elements[i] = static_cast<std::int16_t>(i % 2 == 0 && (i / 2) % 2 == 1 ? 20000 : 0);
  }
  // This sample is never added to the mixer; the test consumes one frame from it directly.
  big.channels = 2;
  big.playing = 1;
  big.pitch = 0.5;
  // Entry 17,199,000, the start of an even frame. At this size a 32-bit float holds only even
  // whole numbers, so the step of one entry (pitch 0.5 times 2 channels) would be lost.
  big.position = 2.0 * 44100 * 195;
  // Half-way between an even frame and the next.
  EXPECT_NEAR(big.consume_left(), 10000, 1);
  // The position is now odd, yet the right side must blend right entries only; a left one would
  // bring in 20000.
  EXPECT_EQ(big.consume_right(), 0);
  EXPECT_EQ(big.position.load(), 2.0 * 44100 * 195 + 1.0);
  // The mixer still points to s, which lives on this test's stack.
  main_mixer.channel_list.set_used(0);
}

// Underflows are counted by the callback and printed later, on the render thread.
TEST(PlayCallback, UnderflowsArePrintedLater)
{
  main_mixer.channel_list.set_used(0);
  std::int16_t out[2 * 64];
  testing::internal::CaptureStdout();
  play_callback(out, nullptr, 64, 0.0, RTAUDIO_OUTPUT_UNDERFLOW, nullptr);
  play_callback(out, nullptr, 64, 0.0, 0, nullptr);
  play_callback(out, nullptr, 64, 0.0, RTAUDIO_OUTPUT_UNDERFLOW, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The buffer was never initialised, so zeros show that the callback writes silence even with no
  // channels.
  for (std::int16_t v : out)
  {
    ASSERT_EQ(v, 0);
  }
  testing::internal::CaptureStdout();
  // Two underflows give two lines over both calls, so none is reported twice.
  zel_play_report();
  zel_play_report();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Stream underflow detected!\nStream underflow detected!\n");
}
