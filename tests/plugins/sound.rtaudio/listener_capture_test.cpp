// The capture listener in a real engine: fed through the capture callback on this thread, and
// capturing for real from a PulseAudio server that the tests start and stop themselves.

#include "listener_rig.h"
#include "pulse_server.h"
#include "reference.h"
#include "zel_listener_mediaplayer.h"
#include "zel_listener_pulse.h"
#include "zel_sound_capture.h"
#include "zel_sound_rtaudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <thread>

// libpulse hands memory between its own threads through atomics of its own, which the thread
// sanitizer cannot see in an uninstrumented library; only races inside libpulse are silenced.
extern "C" __attribute__((used)) const char* __tsan_default_suppressions()
{
  return "race:libpulsecommon-16.1.so\n"
         "race:libpulse.so.0\n"
         "race:libpulse-simple.so.0\n";
}

// RtAudio's PulseAudio back end leaks its stream handle when opening a stream fails (it frees
// the handle only for a stream whose callback thread runs); only that allocation is let pass.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions()
{
  return "leak:RtApiPulse::probeDeviceOpen\n";
}

using namespace zel_test;

namespace {

const char* const no_devices = "WARNING::::::::      No audio devices found!\n";

// A fixed stereo block: two tones and noise on the left, another tone on the right.
std::vector<std::int16_t> fixed_block()
{
  std::vector<std::int16_t> s(1024);
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> noise(-600, 600);
  for (int i = 0; i < 512; ++i)
  {
    const double l = 14000.0 * std::sin(2.0 * M_PI * 12.0 * i / 512.0) +
                     4000.0 * std::sin(2.0 * M_PI * 63.7 * i / 512.0) + noise(rng);
    s[2 * i] = static_cast<std::int16_t>(std::lround(l));
    s[2 * i + 1] = static_cast<std::int16_t>(std::lround(8000.0 * std::cos(2.0 * M_PI * 5.0 * i / 512.0)));
  }
  return s;
}

// What the capture callback makes of the left samples, as host audio.
std::vector<float> left_as_floats(const std::vector<std::int16_t>& block)
{
  std::vector<float> x(512);
  for (int i = 0; i < 512; ++i)
  {
    x[i] = static_cast<float>(block[2 * i]) * zel_sound_sample_scale;
  }
  return x;
}

void feed_callback(const std::vector<std::int16_t>& block)
{
  ASSERT_EQ(capture_ring.position() % 512, 0u);
  ASSERT_EQ(record(nullptr, const_cast<std::int16_t*>(block.data()), 512, 0.0, 0, nullptr), 0);
}

// An engine with one capture listener "listener0"; what its creation printed.
struct capture_rig
{
  capture_rig()
  {
    set_sound_arguments(false);
    testing::internal::CaptureStdout();
    added = rig.add(listener_id, "listener0") != nullptr;
    printed = testing::internal::GetCapturedStdout();
  }

  zel_listener_pulse* listener() { return dynamic_cast<zel_listener_pulse*>(rig.module("listener0")); }

  engine_rig rig;
  bool added = false;
  std::string printed;
};

void point_at_no_server()
{
  use_pulse_socket(home_dir() + "/nowhere/native");
}

int peak_entry(const std::vector<float>& spectrum)
{
  return static_cast<int>(std::max_element(spectrum.begin(), spectrum.end()) - spectrum.begin());
}

// Renders frames of the given engines, 20 ms apart, until `ok` holds for listener0 of the
// first. It gives up when the stream has analysed `blocks` more blocks (about 7 s of audio) with
// `ok` still false, so a slow, loaded machine gets as much audio to see as a quick one; a stream
// that stalls altogether gives up after `hang_seconds`. The tone is started again if it ended.
bool render_until(zel_test::pulse_server& server, std::vector<engine_rig*> rigs,
                  const std::function<bool(const listener_outputs&)>& ok, std::uint64_t blocks = 600,
                  double hang_seconds = 240.0)
{
  const std::uint64_t first = zel_capture_latest().blocks;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(hang_seconds);
  while (std::chrono::steady_clock::now() < end && zel_capture_latest().blocks < first + blocks)
  {
    for (engine_rig* r : rigs)
    {
      r->frame();
    }
    if (ok(read_listener(*rigs[0], "listener0")))
    {
      return true;
    }
    server.keep_tone();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Waits until the stream has analysed `count` blocks more than it had now.
bool wait_for_new_blocks(engine_rig& rig, std::uint64_t count, double seconds = 120.0)
{
  const std::uint64_t seen = zel_capture_latest().blocks;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end)
  {
    rig.frame();
    if (zel_capture_latest().blocks >= seen + count)
    {
      rig.frame();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

// Runs first, while this process has never captured anything.
TEST(CaptureListenerNoServer, WarnsAndPublishesZeros)
{
  point_at_no_server();
  {
    capture_rig c;
    EXPECT_EQ(c.printed, no_devices);
    ASSERT_NE(c.listener(), nullptr);
    EXPECT_TRUE(c.listener()->holds_stream());
    EXPECT_TRUE(c.listener()->loading_done);
    EXPECT_EQ(rt_record_refcounter, 1u);
    EXPECT_EQ(rtaudio_type, 2);

    c.rig.engine.set_amp(2.0f);
    c.rig.run({"param_set listener0 multiplier 1.25"});
    for (int i = 0; i < 3; ++i)
    {
      ASSERT_TRUE(c.rig.frame());
      const listener_outputs o = read_listener(c.rig, "listener0");
      EXPECT_TRUE(all_zero(o)) << "frame " << i;
    }
    // multiplier x amplification goes to the callback.
    EXPECT_EQ(pa_audio_data.gain.load(), 2.5f);
    // The listener's own arrays, the spectrum in both spectrum outputs.
    EXPECT_EQ(c.rig.out_array("listener0", "wave"), c.listener()->outputs().wave_array().array);
    EXPECT_EQ(c.rig.out_array("listener0", "spectrum"), c.listener()->outputs().spectrum_array().array);
    EXPECT_EQ(c.rig.out_array("listener0", "spectrum_hq"), c.listener()->outputs().spectrum_array().array);
  }
  // The engine went and with it the only reference.
  EXPECT_EQ(rt_record_refcounter, 0u);
  EXPECT_EQ(padc_record, nullptr);
  EXPECT_EQ(fftr, nullptr);
}

// A block fed to the capture callback reaches the outputs as the golden says, from the frame
// after it arrived; the listener's arrays change only when the listener runs.
TEST(CaptureListenerSeam, BlockMatchesFloat32Golden)
{
  point_at_no_server();
  const std::vector<std::int16_t> block = fixed_block();
  const float amp = 1.5f;
  const float multiplier = 1.25f;

  std::vector<char> in;
  append(in, amp);
  append(in, multiplier);
  append(in, block.data(), block.size());
  write_bytes(temp_path("listener_capture_in"), in);
  ASSERT_EQ(run_reference("analysis_reference.py", temp_path("listener_capture_in"), temp_path("listener_capture_out"),
                          "listener_capture"),
            0);
  const std::vector<float> g = as_values<float>(read_bytes(temp_path("listener_capture_out")));
  ASSERT_EQ(g.size(), 512u + 512 + 1 + 8);

  capture_rig c;
  ASSERT_NE(fftr, nullptr);
  c.rig.engine.set_amp(amp);
  c.rig.run({"param_set listener0 multiplier 1.25"});
  ASSERT_TRUE(c.rig.frame());  // hands the scale to the callback
  feed_callback(block);
  EXPECT_TRUE(all_zero(read_listener(c.rig, "listener0"))) << "nothing changes before the listener runs";
  ASSERT_TRUE(c.rig.frame());

  const listener_outputs o = read_listener(c.rig, "listener0");
  ASSERT_TRUE(o.arrays_valid);
  for (int i = 0; i < 512; ++i)
  {
    ASSERT_EQ(o.wave[i], g[i]) << "wave " << i;
  }
  double largest = 0.0;
  for (int i = 0; i < 512; ++i)
  {
    largest = std::max(largest, static_cast<double>(g[512 + i]));
  }
  for (int i = 0; i < 512; ++i)
  {
    EXPECT_NEAR(o.spectrum[i], g[512 + i], 2e-6 * largest) << "spectrum " << i;
  }
  EXPECT_EQ(o.spectrum_hq, o.spectrum);
  EXPECT_NEAR(o.vu_l, g[1024], 2e-6 * g[1024]);
  EXPECT_EQ(o.vu_r, o.vu_l);
  double band_max = 0.0;
  for (int b = 0; b < 8; ++b)
  {
    band_max = std::max(band_max, static_cast<double>(g[1025 + b]));
  }
  for (int b = 0; b < 8; ++b)
  {
    EXPECT_NEAR(o.octaves_l[b], g[1025 + b], 2e-6 * band_max) << "band " << b;
    EXPECT_EQ(o.octaves_r[b], o.octaves_l[b]) << "band " << b;
  }

  // A new block in the callback does not touch what the listener published.
  zel_array<float>* wave = c.rig.out_array("listener0", "wave");
  feed_callback(std::vector<std::int16_t>(1024, 0));
  EXPECT_EQ(first_512(wave), o.wave);
  EXPECT_EQ(first_512(c.rig.out_array("listener0", "spectrum")), o.spectrum);
  ASSERT_TRUE(c.rig.frame());
  EXPECT_EQ(c.rig.out_array("listener0", "wave"), wave) << "the same own array, refilled";
  EXPECT_TRUE(all_zero(read_listener(c.rig, "listener0"))) << "a block of silence gives exact zeros";
}

// The same samples through both listeners, each scaled to 1: the same wave, spectrum and
// level; the bands follow each listener's own rule over that spectrum.
TEST(CaptureListenerSeam, SameSamplesGiveTheHostListenersOutputs)
{
  point_at_no_server();
  const std::vector<std::int16_t> block = fixed_block();
  ASSERT_EQ(0.4f * 1.0f * 2.5f, 1.0f);

  capture_rig c;
  ASSERT_TRUE(c.rig.frame());  // scale 1 x 1
  feed_callback(block);
  ASSERT_TRUE(c.rig.frame());
  const listener_outputs captured = read_listener(c.rig, "listener0");

  set_sound_arguments(true);
  engine_rig host;
  ASSERT_NE(host.add(listener_id, "listener0"), nullptr);
  ASSERT_NE(dynamic_cast<zel_listener_mediaplayer*>(host.module("listener0")), nullptr);
  std::unique_ptr<zel_engine_float_array> wave = host_array(left_as_floats(block));
  host.engine.set_float_array_param(0, wave.get());
  host.run({"param_set listener0 multiplier 2.5"});
  ASSERT_TRUE(host.frame());
  const listener_outputs hosted = read_listener(host, "listener0");
  set_sound_arguments(false);

  ASSERT_TRUE(captured.arrays_valid);
  ASSERT_TRUE(hosted.arrays_valid);
  ASSERT_GT(captured.vu_l, 0.0f);
  EXPECT_EQ(captured.wave, hosted.wave);
  EXPECT_EQ(captured.spectrum, hosted.spectrum);
  EXPECT_EQ(captured.spectrum_hq, hosted.spectrum_hq);
  EXPECT_EQ(captured.vu_l, hosted.vu_l);
  EXPECT_EQ(captured.vu_r, hosted.vu_r);
  float capture_bands[8];
  float host_bands[8];
  zel_sound_octaves_capture(captured.spectrum.data(), capture_bands);
  zel_sound_octaves_halfstep(hosted.spectrum.data(), host_bands);
  for (int b = 0; b < 8; ++b)
  {
    EXPECT_EQ(captured.octaves_l[b], capture_bands[b]) << b;
    EXPECT_EQ(hosted.octaves_l[b], host_bands[b]) << b;
    EXPECT_EQ(captured.octaves_r[b], captured.octaves_l[b]) << b;
    EXPECT_EQ(hosted.octaves_r[b], hosted.octaves_l[b]) << b;
  }
}

class CaptureListenerTest : public testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(server.start()) << server.log(); }

  void TearDown() override
  {
    EXPECT_EQ(rt_record_refcounter, 0u) << "every listener released its reference";
    server.stop_tone();
    server.stop();
  }

  zel_test::pulse_server server;
};

// A sine centred on bin 12 with amplitude 0.5 has magnitude 0.5, shown in spectrum entries 24
// and 25, scaled by multiplier x amplification.
TEST_F(CaptureListenerTest, ToneShowsInItsSpectrumEntries)
{
  ASSERT_TRUE(server.play_tone(12.0 * zel_sound_bin_hz, 0.5, 60.0));
  capture_rig c;
  EXPECT_EQ(c.printed, "");
  ASSERT_NE(padc_record, nullptr);
  ASSERT_TRUE(padc_record->isStreamRunning());
  const float gain = 3.0f;
  c.rig.engine.set_amp(2.0f);
  c.rig.run({"param_set listener0 multiplier 1.5"});
  ASSERT_TRUE(render_until(server, {&c.rig}, [&](const listener_outputs& o) { return o.vu_l > 0.45f * gain; }))
      << server.log();
  EXPECT_EQ(pa_audio_data.gain.load(), gain);
  // Two more blocks, so that the one published was wholly captured at this scale.
  ASSERT_TRUE(wait_for_new_blocks(c.rig, 2));
  const listener_outputs o = read_listener(c.rig, "listener0");
  ASSERT_TRUE(o.arrays_valid);

  const float want24 = static_cast<float>(3.0 * 0.5 * gain * std::log(24.0 * 86.1328125 + 10.0));
  const float want25 = static_cast<float>(3.0 * 0.5 * gain * std::log(25.0 * 86.1328125 + 10.0));
  EXPECT_NEAR(o.spectrum[24], want24, 0.01 * want24);
  EXPECT_NEAR(o.spectrum[25], want25, 0.01 * want25);
  const int peak = peak_entry(o.spectrum);
  EXPECT_TRUE(peak == 24 || peak == 25) << peak;
  for (int i = 0; i < 512; ++i)
  {
    if (i != 24 && i != 25)
    {
      EXPECT_LT(o.spectrum[i], 0.01f * want24) << "entry " << i;
    }
  }
  EXPECT_EQ(o.spectrum_hq, o.spectrum);
  EXPECT_NEAR(o.vu_l, 0.5f * gain, 0.02f * gain);
  EXPECT_EQ(o.vu_r, o.vu_l);
  EXPECT_NEAR(o.octaves_l[0], 0.02f * (o.spectrum[24] + o.spectrum[25]), 0.001f * want24);
  for (int b = 1; b < 8; ++b)
  {
    EXPECT_LT(o.octaves_l[b], 0.01f * o.octaves_l[0]) << b;
  }
  for (int b = 0; b < 8; ++b)
  {
    EXPECT_EQ(o.octaves_r[b], o.octaves_l[b]) << b;
  }
  EXPECT_NEAR(*std::max_element(o.wave.begin(), o.wave.end()), 0.5f * gain, 0.01f * gain);
  EXPECT_EQ(c.rig.out_array("listener0", "wave"), c.listener()->outputs().wave_array().array);

  // Multiplier 0 silences every output from the next blocks on, the tone still playing.
  c.rig.run({"param_set listener0 multiplier 0"});
  ASSERT_TRUE(wait_for_new_blocks(c.rig, 3));
  EXPECT_TRUE(all_zero(read_listener(c.rig, "listener0")));
}

// Listeners in two engines share one stream; it runs until the last of them goes, whether its
// component is deleted or its engine, and a listener made afterwards that gets no stream shows
// silence, not the last captured block.
TEST_F(CaptureListenerTest, ListenersShareOneStreamUntilTheLastGoes)
{
  ASSERT_TRUE(server.play_tone(12.0 * zel_sound_bin_hz, 0.5, 60.0));
  std::unique_ptr<capture_rig> first(new capture_rig);
  ASSERT_TRUE(first->added);
  RtAudio* const stream = padc_record;
  ASSERT_NE(stream, nullptr);
  ASSERT_NE(first->rig.add(listener_id, "listener1"), nullptr);
  std::unique_ptr<capture_rig> second(new capture_rig);
  ASSERT_TRUE(second->added);
  EXPECT_EQ(padc_record, stream);
  EXPECT_EQ(rt_record_refcounter, 3u);
  EXPECT_TRUE(first->listener()->holds_stream());
  EXPECT_TRUE(second->listener()->holds_stream());

  auto loud = [](const listener_outputs& o) {
    const int p = peak_entry(o.spectrum);
    return o.vu_l > 0.45f && (p == 24 || p == 25);
  };
  ASSERT_TRUE(render_until(server, {&first->rig, &second->rig}, loud)) << server.log();
  ASSERT_TRUE(render_until(server, {&second->rig, &first->rig}, loud));
  EXPECT_TRUE(loud(read_listener(first->rig, "listener1")));
  // Each publishes its own copy.
  EXPECT_NE(first->rig.out_array("listener0", "wave"), second->rig.out_array("listener0", "wave"));
  EXPECT_NE(first->rig.out_array("listener0", "wave"), first->rig.out_array("listener1", "wave"));

  const std::vector<std::string> replies = first->rig.run({"component_delete listener0"});
  EXPECT_NE(std::find(replies.begin(), replies.end(), "component_delete_ok listener0"), replies.end());
  EXPECT_EQ(rt_record_refcounter, 2u);
  second.reset();
  EXPECT_EQ(padc_record, stream);
  EXPECT_EQ(rt_record_refcounter, 1u);
  ASSERT_TRUE(wait_for_new_blocks(first->rig, 3)) << "the stream goes on for the remaining listener";
  EXPECT_TRUE(loud(read_listener(first->rig, "listener1")));

  first->rig.run({"component_delete listener1"});
  EXPECT_EQ(padc_record, nullptr);
  EXPECT_EQ(fftr, nullptr);
  EXPECT_EQ(rt_record_refcounter, 0u);
  const std::uint64_t last = zel_capture_latest().blocks;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(zel_capture_latest().blocks, last) << "no block after the last listener went";
  first.reset();

  // Without the server the next listener gets no stream (RtAudio may still report the device
  // it saw before, and then fail to open it): silence, not the last block captured.
  server.stop_tone();
  server.stop();
  point_at_no_server();
  testing::internal::CaptureStderr();
  {
    capture_rig late;
    ASSERT_TRUE(late.rig.frame());
    EXPECT_TRUE(all_zero(read_listener(late.rig, "listener0")));
  }
  testing::internal::GetCapturedStderr();
}
