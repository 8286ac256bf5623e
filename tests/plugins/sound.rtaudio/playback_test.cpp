// Playback for real, against a private PulseAudio server whose null sink is recorded, and the
// players changed under a running callback.

#include "listener_rig.h"
#include "pulse_server.h"
#include "zel_sample_players.h"
#include "zel_sound_mixer.h"
#include "zel_sound_rtaudio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// libpulse hands memory between its own threads through atomics of its own, which the thread
// sanitizer cannot see in an uninstrumented library; only races inside libpulse are silenced.
extern "C" __attribute__((used)) const char* __tsan_default_suppressions()
{
  return "race:libpulsecommon-16.1.so\n"
         "race:libpulse.so.0\n"
         "race:libpulse-simple.so.0\n";
}

namespace {

using zel_test::engine_rig;

// Runs the mixer model over a text input; its output lines.
std::vector<std::string> run_model(const std::string& input)
{
  const std::string in_path = zel_test::home_dir() + "/mixer_model_in.txt";
  const std::string out_path = zel_test::home_dir() + "/mixer_model_out.txt";
  std::ofstream(in_path) << input;
  const std::string cmd = std::string(ZEL_PYTHON) + " " + ZEL_TEST_SOURCE_DIR + "/mixer_reference.py < " + in_path +
                          " > " + out_path;
  std::vector<std::string> lines;
  if (std::system(cmd.c_str()) != 0)
  {
    return lines;
  }
  std::ifstream out(out_path);
  std::string line;
  while (std::getline(out, line))
  {
    lines.push_back(line);
  }
  return lines;
}

std::string dir()
{
  const std::string d = zel_test::home_dir() + "/playback";
  mkdir(d.c_str(), 0700);
  return d;
}

// A mono ramp written by numpy: 1000, 1007, ... (never 0, so its start shows in a recording).
std::vector<std::int16_t> write_ramp(const std::string& path, int n)
{
  const std::string cmd = std::string(ZEL_PYTHON) +
                          " -c \"import numpy as np, sys; (1000 + 7 * np.arange(" + std::to_string(n) +
                          ")).astype('<i2').tofile(sys.argv[1])\" " + path;
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> v(bytes.size() / 2);
  std::memcpy(v.data(), bytes.data(), v.size() * 2);
  return v;
}

// The mixer model's output for one mono sample started at 0 with pitch and gain 1: the frames
// from the first one that sounds until the sample has ended.
std::vector<std::int16_t> expected_frames(const std::vector<std::int16_t>& data)
{
  const int buffers = static_cast<int>(data.size() / 64) + 1;
  std::ostringstream in;
  in << "case ramp " << buffers << " 1\nsample 1 1 1 0 1 -1 0 " << data.size();
  for (std::int16_t v : data)
  {
    in << " " << v;
  }
  in << "\n";
  const std::vector<std::string> lines = run_model(in.str());
  std::vector<std::int16_t> out;
  if (lines.empty())
  {
    return out;
  }
  std::istringstream words(lines[0]);
  std::string word;
  words >> word >> word;  // "out ramp"
  int v = 0;
  while (words >> v)
  {
    out.push_back(static_cast<std::int16_t>(v));
  }
  // Drop the silent end.
  while (!out.empty() && out.back() == 0)
  {
    out.pop_back();
  }
  return out;
}

std::uintmax_t file_size(const std::string& path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
}

// Waits until `done` holds while the recording keeps growing: the wait ends when the recording
// has stood still for ten seconds (a loaded machine may start the recorder late), or has grown
// by `limit_bytes` without `done`.
bool wait_while_recording(const std::string& path, std::uintmax_t limit_bytes, const std::function<bool()>& done)
{
  const std::uintmax_t start = file_size(path);
  std::uintmax_t last = start;
  auto last_growth = std::chrono::steady_clock::now();
  for (;;)
  {
    if (done())
    {
      return true;
    }
    const std::uintmax_t now_size = file_size(path);
    if (now_size != last)
    {
      last = now_size;
      last_growth = std::chrono::steady_clock::now();
    }
    if (now_size - start > limit_bytes || std::chrono::steady_clock::now() - last_growth > std::chrono::seconds(10))
    {
      return done();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<std::int16_t> read_recording(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> v(bytes.size() / 2);
  std::memcpy(v.data(), bytes.data(), v.size() * 2);
  return v;
}

// Index of the first frame whose left side is not 0, or -1.
long first_sound(const std::vector<std::int16_t>& rec)
{
  for (std::size_t f = 0; 2 * f + 1 < rec.size(); ++f)
  {
    if (rec[2 * f] != 0)
    {
      return static_cast<long>(f);
    }
  }
  return -1;
}

// Creates, loads, triggers and deletes players a few times over.
void churn(engine_rig& rig, int rounds)
{
  for (int round = 0; round < rounds; ++round)
  {
    ASSERT_NE(rig.add("sound;raw_sample_trigger", "a"), nullptr);
    ASSERT_NE(rig.add("sound;raw_sample_play", "b"), nullptr);
    ASSERT_NE(rig.add("sound;ogg_sample_trigger", "c"), nullptr);
    rig.run({"param_set a filename ramp.raw", "param_set a trigger 1", "param_set b filename ramp.raw",
             "param_set b format 1"});
    for (int i = 0; i < 3; ++i)
    {
      ASSERT_TRUE(rig.frame());
      rig.run({"param_set a filename ramp.raw", "param_set a trigger " + std::string(i % 2 ? "1" : "0.5"),
               "param_set c filename junk.ogg"});
    }
    rig.run({"component_delete a"});
    ASSERT_TRUE(rig.frame());
    rig.run({"component_delete b", "component_delete c"});
  }
}

void churn_files()
{
  write_ramp(dir() + "/ramp.raw", 5000);
  std::ofstream(dir() + "/junk.ogg") << "junk";
}

bool mixer_empty()
{
  for (std::uint64_t i = 0; i < main_mixer.channel_list.used; ++i)
  {
    if (main_mixer.channel_list.elements[i] != nullptr)
    {
      return false;
    }
  }
  return true;
}

class Playback : public testing::Test
{
protected:
  void SetUp() override
  {
    zel_test::set_sound_arguments(false);
    rtaudio_type = 2;
    ASSERT_TRUE(server.start()) << server.log();
  }
  void TearDown() override
  {
    zel_test::stop_process(recorder);
    server.stop();
  }

  zel_test::pulse_server server;
  pid_t recorder = -1;
};

}  // namespace

// Runs first, while no server has ever been seen (RtAudio remembers the devices it found):
// without a stream, a thread of our own plays the part of the audio thread while players are
// created, loaded and deleted.
TEST(PlaybackNoServer, ChangesUnderACallbackThread)
{
  zel_test::use_pulse_socket(zel_test::home_dir() + "/nowhere/native");
  zel_test::set_sound_arguments(false);
  rtaudio_type = 2;
  churn_files();
  engine_rig rig;
  rig.engine.engine_info.filesystem->set_base_path(zel_test::zs(dir() + "/"));
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> calls{0};
  std::thread audio([&] {
    std::int16_t out[2 * 64];
    while (!stop.load())
    {
      play_callback(out, nullptr, 64, 0.0, 0, nullptr);
      calls.fetch_add(1);
    }
  });
  testing::internal::CaptureStdout();
  churn(rig, 10);
  testing::internal::GetCapturedStdout();
  // The callback kept running through all of it.
  const std::uint64_t seen = calls.load();
  while (calls.load() < seen + 10)
  {
    std::this_thread::yield();
  }
  stop = true;
  audio.join();
  EXPECT_EQ(padc_play, nullptr);
  EXPECT_EQ(rt_play_refcounter, 0u);
  EXPECT_TRUE(mixer_empty());
}

TEST_F(Playback, TriggeredSampleIsRecorded)
{
  const std::string raw = dir() + "/ramp.raw";
  const std::vector<std::int16_t> ramp = write_ramp(raw, 3000);
  ASSERT_EQ(ramp.size(), 3000u);
  const std::vector<std::int16_t> expected = expected_frames(ramp);
  ASSERT_GT(expected.size(), 2000u);

  engine_rig rig;
  rig.engine.engine_info.filesystem->set_base_path(zel_test::zs(dir() + "/"));
  ASSERT_NE(rig.add("sound;raw_sample_trigger", "t"), nullptr);
  ASSERT_NE(padc_play, nullptr);
  ASSERT_TRUE(padc_play->isStreamRunning()) << server.log();
  rig.run({"param_set t filename ramp.raw"});
  zel_sample_player* p = dynamic_cast<zel_sample_player*>(rig.module("t"));
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->sample.data.used, 3000u);
  ASSERT_TRUE(rig.frame());

  const std::string rec = dir() + "/recording.raw";
  std::remove(rec.c_str());
  recorder = zel_test::spawn({"parec", "--raw", "--format=s16le", "--channels=2", "--rate=44100",
                              std::string("--device=") + zel_test::pulse_server::sink + ".monitor", rec},
                             zel_test::home_dir() + "/parec.log");
  ASSERT_GT(recorder, 0);
  // The recorder runs once its file grows.
  ASSERT_TRUE(wait_while_recording(rec, 10 * 44100 * 4, [&] { return file_size(rec) >= 4 * 4410; }))
      << "the recording does not grow";

  rig.run({"param_set t trigger 1"});
  ASSERT_TRUE(rig.frame());
  // The whole sample and a little more in the recording.
  ASSERT_TRUE(wait_while_recording(rec, 10 * 44100 * 4, [&] {
    const std::vector<std::int16_t> r = read_recording(rec);
    const long f = first_sound(r);
    return f >= 0 && r.size() / 2 >= static_cast<std::size_t>(f) + expected.size() / 2 + 4410;
  })) << "the sample was not heard";
  zel_test::stop_process(recorder);

  const std::vector<std::int16_t> r = read_recording(rec);
  const long f = first_sound(r);
  ASSERT_GE(f, 0);
  int mismatches = 0;
  for (std::size_t i = 0; i < expected.size(); ++i)
  {
    if (r[2 * f + i] != expected[i] && ++mismatches <= 5)
    {
      ADD_FAILURE() << "entry " << i << ": recorded " << r[2 * f + i] << " expected " << expected[i];
    }
  }
  EXPECT_EQ(mismatches, 0);
  // Silence once the sample has ended.
  for (std::size_t i = 2 * f + expected.size(); i < r.size(); ++i)
  {
    ASSERT_EQ(r[i], 0) << "entry " << i;
  }

  // Two players share the stream; it closes with the last one.
  ASSERT_NE(rig.add("sound;ogg_sample_play", "p"), nullptr);
  EXPECT_EQ(rt_play_refcounter, 2u);
  rig.run({"component_delete t"});
  EXPECT_NE(padc_play, nullptr);
  rig.run({"component_delete p"});
  EXPECT_EQ(padc_play, nullptr);
  EXPECT_EQ(rt_play_refcounter, 0u);
}

// Loads, deletions and re-creations while the stream plays.
TEST_F(Playback, ChangesUnderARunningStream)
{
  churn_files();
  engine_rig rig;
  rig.engine.engine_info.filesystem->set_base_path(zel_test::zs(dir() + "/"));
  testing::internal::CaptureStdout();
  churn(rig, 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(padc_play, nullptr);
  EXPECT_EQ(rt_play_refcounter, 0u);
  EXPECT_TRUE(mixer_empty());
}
