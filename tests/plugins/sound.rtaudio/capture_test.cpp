// Capture for real, against a PulseAudio server that each test starts and stops itself.

#include "pulse_server.h"
#include "zel_sound_capture.h"
#include "zel_sound_rtaudio.h"

#include <dirent.h>
#include <sys/prctl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

// libpulse hands memory between its own threads through atomics of its own, which the thread
// sanitizer cannot see in an uninstrumented library; only races inside libpulse are silenced.
extern "C" __attribute__((used)) const char* __tsan_default_suppressions()
{
  return "race:libpulsecommon-16.1.so\n"
         "race:libpulse.so.0\n"
         "race:libpulse-simple.so.0\n";
}

namespace {

using clock_type = std::chrono::steady_clock;

// Polls the latest block on this (the render) thread until `ok` holds or the time is up.
bool wait_for(const std::function<bool(const zel_sound_analysis&)>& ok, double seconds = 20.0)
{
  const auto end = clock_type::now() + std::chrono::duration<double>(seconds);
  while (clock_type::now() < end)
  {
    if (ok(zel_capture_latest()))
    {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Waits for `count` blocks newer than the latest one seen now.
bool wait_for_new_blocks(std::uint64_t count, double seconds = 120.0)
{
  const std::uint64_t seen = zel_capture_latest().blocks;
  return wait_for([&](const zel_sound_analysis& a) { return a.blocks >= seen + count; }, seconds);
}

bool thread_named(const std::string& name)
{
  DIR* d = opendir("/proc/self/task");
  if (d == nullptr)
  {
    return false;
  }
  bool found = false;
  while (dirent* e = readdir(d))
  {
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string line;
    if (std::getline(comm, line) && line == name)
    {
      found = true;
    }
  }
  closedir(d);
  return found;
}

int peak_entry(const float* spectrum)
{
  return static_cast<int>(std::max_element(spectrum, spectrum + 512) - spectrum);
}

const float tone_hz = 12.0f * zel_sound_bin_hz;

}  // namespace

// Runs first, while this process has never analysed a block.
TEST(CaptureNoServer, WarnsAndGivesZeros)
{
  zel_test::use_pulse_socket(zel_test::home_dir() + "/nowhere/native");
  rtaudio_type = 2;
  pa_audio_data.gain = 1.0f;
  for (int round = 0; round < 2; ++round)
  {
    testing::internal::CaptureStdout();
    setup_rtaudio_record();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "WARNING::::::::      No audio devices found!\n") << "round " << round;
    EXPECT_NE(padc_record, nullptr);
    EXPECT_EQ(rt_record_refcounter, 1u);

    const zel_sound_analysis& a = zel_capture_latest();
    EXPECT_EQ(a.blocks, 0u);
    for (int i = 0; i < 512; ++i)
    {
      ASSERT_EQ(a.wave_l[i], 0.0f);
      ASSERT_EQ(a.wave_r[i], 0.0f);
      ASSERT_EQ(a.spectrum[i], 0.0f);
    }
    EXPECT_EQ(a.vu[0], 0.0f);
    EXPECT_EQ(a.vu[1], 0.0f);
    for (float o : a.octaves)
    {
      EXPECT_EQ(o, 0.0f);
    }

    shutdown_rtaudio_record();
    EXPECT_EQ(padc_record, nullptr);
    EXPECT_EQ(fftr, nullptr);
    EXPECT_EQ(rt_record_refcounter, 0u);
    // A release without a set-up does nothing.
    shutdown_rtaudio_record();
    EXPECT_EQ(rt_record_refcounter, 0u);
  }
  // The library's unload hook is one release.
  testing::internal::CaptureStdout();
  setup_rtaudio_record();
  testing::internal::GetCapturedStdout();
  on_unload_library();
  EXPECT_EQ(padc_record, nullptr);
}

// The callback itself, fed on this thread (no stream runs): partial deliveries are collected,
// an overflow is reported on the render side, and the thread is named.
TEST(CaptureNoServer, CallbackCollectsAndReportsOverflows)
{
  zel_test::use_pulse_socket(zel_test::home_dir() + "/nowhere/native");
  rtaudio_type = 2;
  pa_audio_data.gain = 1.0f;
  testing::internal::CaptureStdout();
  setup_rtaudio_record();
  testing::internal::GetCapturedStdout();
  ASSERT_NE(fftr, nullptr);
  ASSERT_EQ(capture_ring.position() % 512, 0u);

  std::vector<std::int16_t> block(1024);
  for (int i = 0; i < 512; ++i)
  {
    block[2 * i] = static_cast<std::int16_t>(std::lround(16383.0 * std::sin(2.0 * M_PI * 12.0 * i / 512.0)));
    block[2 * i + 1] = static_cast<std::int16_t>(-block[2 * i]);
  }
  const std::uint64_t before = zel_capture_latest().blocks;
  std::vector<std::int16_t> first(block.begin(), block.begin() + 512);
  std::vector<std::int16_t> second(block.begin() + 512, block.end());
  EXPECT_EQ(record(nullptr, first.data(), 256, 0.0, 0, nullptr), 0);
  EXPECT_EQ(zel_capture_latest().blocks, before) << "half a block is not analysed";
  EXPECT_EQ(record(nullptr, second.data(), 256, 0.0, RTAUDIO_INPUT_OVERFLOW, nullptr), 0);

  testing::internal::CaptureStdout();
  const zel_sound_analysis& a = zel_capture_latest();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Stream overflow detected!\n");
  EXPECT_EQ(a.blocks, before + 1);
  EXPECT_NEAR(a.vu[0], 0.5f, 1e-3f);
  const int p = peak_entry(a.spectrum);
  EXPECT_TRUE(p == 24 || p == 25) << p;
  EXPECT_EQ(a.wave_r[5], -a.wave_l[5]);
  // Reported once only.
  testing::internal::CaptureStdout();
  zel_capture_latest();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  char name[32] = {};
  prctl(PR_GET_NAME, name, 0, 0, 0);
  EXPECT_STREQ(name, "sound.rtaudio");
  prctl(PR_SET_NAME, "capture_test", 0, 0, 0);

  // Without input nothing happens.
  EXPECT_EQ(record(nullptr, nullptr, 512, 0.0, 0, nullptr), 0);
  EXPECT_EQ(zel_capture_latest().blocks, before + 1);
  shutdown_rtaudio_record();
  EXPECT_EQ(padc_record, nullptr);
}

class CaptureTest : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(server.start()) << server.log();
    rtaudio_type = 2;
    pa_audio_data.gain = 1.0f;
  }

  void TearDown() override
  {
    while (rt_record_refcounter > 0)
    {
      shutdown_rtaudio_record();
    }
    server.stop_tone();
    server.stop();
  }

  zel_test::pulse_server server;
};

TEST_F(CaptureTest, SilenceGivesZeros)
{
  setup_rtaudio_record();
  ASSERT_NE(padc_record, nullptr);
  ASSERT_TRUE(padc_record->isStreamRunning());
  ASSERT_TRUE(wait_for_new_blocks(3)) << server.log();
  const zel_sound_analysis& a = zel_capture_latest();
  for (int i = 0; i < 512; ++i)
  {
    ASSERT_EQ(a.wave_l[i], 0.0f);
    ASSERT_EQ(a.wave_r[i], 0.0f);
    ASSERT_EQ(a.spectrum[i], 0.0f);
  }
  EXPECT_EQ(a.vu[0], 0.0f);
  EXPECT_EQ(a.vu[1], 0.0f);
  for (float o : a.octaves)
  {
    EXPECT_EQ(o, 0.0f);
  }
  EXPECT_TRUE(thread_named("sound.rtaudio"));
}

// A sine centred on bin 12 with amplitude 0.5 has magnitude 0.5, in spectrum entries 24 and 25.
TEST_F(CaptureTest, ToneShowsInItsBins)
{
  ASSERT_TRUE(server.play_tone(tone_hz, 0.5, 60.0));
  setup_rtaudio_record();
  const float gain = 2.0f;
  pa_audio_data.gain = gain;
  ASSERT_TRUE(wait_for([&](const zel_sound_analysis& a) { return a.vu[0] > 0.45f * gain && a.wave_l[0] != 0.0f; }))
      << server.log();
  ASSERT_TRUE(wait_for_new_blocks(2));
  const zel_sound_analysis& a = zel_capture_latest();

  const float want24 = static_cast<float>(3.0 * 0.5 * gain * std::log(24.0 * 86.1328125 + 10.0));
  const float want25 = static_cast<float>(3.0 * 0.5 * gain * std::log(25.0 * 86.1328125 + 10.0));
  EXPECT_NEAR(a.spectrum[24], want24, 0.01 * want24);
  EXPECT_NEAR(a.spectrum[25], want25, 0.01 * want25);
  const int peak = peak_entry(a.spectrum);
  EXPECT_TRUE(peak == 24 || peak == 25) << peak;
  for (int i = 0; i < 512; ++i)
  {
    if (i != 24 && i != 25)
    {
      EXPECT_LT(a.spectrum[i], 0.01f * want24) << "entry " << i;
    }
  }
  EXPECT_NEAR(a.vu[0], 0.5f * gain, 0.02f * gain);
  EXPECT_EQ(a.vu[0], a.vu[1]);
  EXPECT_NEAR(a.octaves[0], 0.02f * (a.spectrum[24] + a.spectrum[25]), 0.02f * want24 * 0.05f);
  for (int b = 1; b < 8; ++b)
  {
    EXPECT_LT(a.octaves[b], 0.01f * a.octaves[0]) << b;
  }
  const float peak_l = *std::max_element(a.wave_l, a.wave_l + 512);
  const float peak_r = *std::max_element(a.wave_r, a.wave_r + 512);
  EXPECT_NEAR(peak_l, 0.5f * gain, 0.01f * gain);
  EXPECT_NEAR(peak_r, 0.5f * gain, 0.01f * gain);

  // Gain 0 silences every output from the next blocks on, with the tone still playing.
  pa_audio_data.gain = 0.0f;
  ASSERT_TRUE(wait_for_new_blocks(3));
  const zel_sound_analysis& m = zel_capture_latest();
  EXPECT_EQ(m.vu[0], 0.0f);
  EXPECT_EQ(*std::max_element(m.spectrum, m.spectrum + 512), 0.0f);
  EXPECT_EQ(*std::max_element(m.wave_l, m.wave_l + 512), 0.0f);
}

TEST_F(CaptureTest, UsersShareOneStreamUntilTheLastLeaves)
{
  setup_rtaudio_record();
  RtAudio* const first = padc_record;
  ASSERT_NE(first, nullptr);
  setup_rtaudio_record();
  EXPECT_EQ(padc_record, first);
  EXPECT_EQ(rt_record_refcounter, 2u);
  ASSERT_TRUE(wait_for_new_blocks(2)) << server.log();

  shutdown_rtaudio_record();
  EXPECT_EQ(padc_record, first);
  EXPECT_EQ(rt_record_refcounter, 1u);
  EXPECT_TRUE(wait_for_new_blocks(2)) << "the stream goes on for the remaining user";

  shutdown_rtaudio_record();
  EXPECT_EQ(padc_record, nullptr);
  EXPECT_EQ(fftr, nullptr);
  EXPECT_EQ(rt_record_refcounter, 0u);
  const std::uint64_t last = zel_capture_latest().blocks;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(zel_capture_latest().blocks, last) << "no block after the last user left";

  // A restart opens a new stream; the tone arrives through it.
  ASSERT_TRUE(server.play_tone(tone_hz, 0.5, 60.0));
  setup_rtaudio_record();
  ASSERT_NE(padc_record, nullptr);
  EXPECT_TRUE(wait_for([](const zel_sound_analysis& a) {
    const int p = peak_entry(a.spectrum);
    return a.vu[0] > 0.45f && (p == 24 || p == 25);
  })) << server.log();
  shutdown_rtaudio_record();
  EXPECT_EQ(padc_record, nullptr);
}

// The server vanishing under a running stream ends the stream: silence is left behind, the
// error is reported once on the render thread, the callback is not called over and over, and
// the release neither hangs nor ends the process.
TEST_F(CaptureTest, ServerGoingAwayLeavesSilence)
{
  ASSERT_TRUE(server.play_tone(tone_hz, 0.5, 60.0));
  setup_rtaudio_record();
  ASSERT_TRUE(wait_for([](const zel_sound_analysis& a) { return a.vu[0] > 0.45f; })) << server.log();
  testing::internal::CaptureStderr();
  server.stop_tone();
  server.stop();
  const bool silent = wait_for([](const zel_sound_analysis& a) {
    return a.vu[0] == 0.0f && *std::max_element(a.spectrum, a.spectrum + 512) == 0.0f &&
           *std::max_element(a.wave_l, a.wave_l + 512) == 0.0f;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::uint64_t blocks = zel_capture_latest().blocks;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::uint64_t later = zel_capture_latest().blocks;
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(silent);
  EXPECT_EQ(later, blocks) << "the ended stream must not call back any more";
  EXPECT_NE(err.find("error"), std::string::npos) << err;
  EXPECT_LT(err.size(), 2000u) << err;
  shutdown_rtaudio_record();
  EXPECT_EQ(padc_record, nullptr);
}
