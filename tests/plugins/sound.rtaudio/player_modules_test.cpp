// The sample players as components of a real engine, driven by command lines, with no audio
// server: the stream finds no device, so nothing but the test moves the samples.

#include "listener_rig.h"
#include "pulse_server.h"
#include "foundation/zel_limits.h"
#include "foundation/zel_state_budget.h"
#include "zel_sample_players.h"
#include "zel_sound_mixer.h"
#include "zel_sound_rtaudio.h"
#include "zelfst/zelf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using zel_test::engine_rig;

const std::string sounds = "/usr/share/sounds/freedesktop/stereo/";

class PlayerModules : public testing::Test
{
protected:
  void SetUp() override
  {
    // No server: RtAudio finds no device and no stream runs.
    zel_test::use_pulse_socket(zel_test::home_dir() + "/nowhere/native");
    zel_test::set_sound_arguments(false);
    rig.reset(new engine_rig);
    dir = zel_test::home_dir() + "/players";
    mkdir(dir.c_str(), 0700);
    rig->engine.engine_info.filesystem->set_base_path(zel_test::zs(dir + "/"));
  }
  void TearDown() override { rig.reset(); }

  void write(const std::string& name, const std::vector<std::int16_t>& values, std::size_t extra_bytes = 0)
  {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 2));
    for (std::size_t i = 0; i < extra_bytes; ++i)
    {
      out.put('\x7f');
    }
  }

  zel_sample_player* player(const std::string& name)
  {
    return dynamic_cast<zel_sample_player*>(rig->module(name));
  }

  bool set(const std::string& component, const std::string& param, const std::string& value)
  {
    rig->run({"param_set " + component + " " + param + " " + value});
    return true;
  }

  std::unique_ptr<engine_rig> rig;
  std::string dir;
};

std::string read_all(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The Ogg page checksum: polynomial 0x04C11DB7, not reflected, over the page with its own
// checksum field zero.
std::uint32_t ogg_crc(const std::string& page)
{
  std::uint32_t crc = 0;
  for (unsigned char byte : page)
  {
    crc ^= static_cast<std::uint32_t>(byte) << 24;
    for (int k = 0; k < 8; ++k)
    {
      crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
  }
  return crc;
}

// The stream with the granule position of its last page, which a reader takes for the stream's
// length in frames, set to `frames`.
std::string claiming_length(std::string file, std::uint64_t frames)
{
  std::size_t at = 0, last = std::string::npos;
  while (at + 27 <= file.size() && file.compare(at, 4, "OggS") == 0)
  {
    const std::size_t segments = static_cast<unsigned char>(file[at + 26]);
    std::size_t length = 27 + segments;
    for (std::size_t i = 0; i < segments && at + 27 + i < file.size(); ++i)
    {
      length += static_cast<unsigned char>(file[at + 27 + i]);
    }
    last = at;
    at += length;
  }
  if (last == std::string::npos || at > file.size())
  {
    return "";
  }
  for (int i = 0; i < 8; ++i)
  {
    file[last + 6 + i] = static_cast<char>((frames >> (8 * i)) & 0xFF);
  }
  for (int i = 0; i < 4; ++i)
  {
    file[last + 22 + i] = 0;
  }
  const std::uint32_t crc = ogg_crc(file.substr(last, at - last));
  for (int i = 0; i < 4; ++i)
  {
    file[last + 22 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
  }
  return file;
}

// The stream cut to its first `bytes`, with the page the cut falls in reduced to the packets it
// holds whole (its checksum made anew): what a reader that checks each page's checksum decodes of
// all the cut stream holds whole. `granule` is the granule position of the last page left whole.
struct whole_packets
{
  std::string stream;
  std::uint64_t granule = 0;
};

whole_packets whole_packets_of(const std::string& file, std::size_t bytes)
{
  const std::string cut = file.substr(0, bytes);
  whole_packets out;
  std::size_t at = 0;
  while (at + 27 <= cut.size() && cut.compare(at, 4, "OggS") == 0)
  {
    const std::size_t segments = static_cast<unsigned char>(cut[at + 26]);
    const std::size_t body = at + 27 + segments;
    if (body > cut.size())
    {
      break;
    }
    std::size_t length = 0;
    for (std::size_t i = 0; i < segments; ++i)
    {
      length += static_cast<unsigned char>(cut[at + 27 + i]);
    }
    if (body + length <= cut.size())
    {
      out.stream += cut.substr(at, body + length - at);
      out.granule = 0;
      for (int i = 7; i >= 0; --i)
      {
        out.granule = (out.granule << 8) | static_cast<unsigned char>(cut[at + 6 + i]);
      }
      at = body + length;
      continue;
    }
    // The page the cut falls in: its segments up to the end of the last packet it holds whole.
    std::size_t kept = 0, end = body, p = body;
    for (std::size_t i = 0; i < segments; ++i)
    {
      const std::size_t lacing = static_cast<unsigned char>(cut[at + 27 + i]);
      if (p + lacing > cut.size())
      {
        break;
      }
      p += lacing;
      if (lacing < 255)
      {
        kept = i + 1;
        end = p;
      }
    }
    if (kept > 0)
    {
      std::string page = cut.substr(at, 27) + cut.substr(at + 27, kept) + cut.substr(body, end - body);
      page[26] = static_cast<char>(kept);
      for (int i = 0; i < 4; ++i)
      {
        page[22 + i] = 0;
      }
      const std::uint32_t crc = ogg_crc(page);
      for (int i = 0; i < 4; ++i)
      {
        page[22 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
      }
      out.stream += page;
    }
    break;
  }
  return out;
}

bool in_mixer(const zel_audio_mixer_channel* c)
{
  for (std::uint64_t i = 0; i < main_mixer.channel_list.used; ++i)
  {
    if (main_mixer.channel_list.elements[i] == c)
    {
      return true;
    }
  }
  return false;
}

}  // namespace

TEST(PlayerDescriptions, ExactTexts)
{
  struct row
  {
    std::uint64_t index;
    const char* identifier;
    const char* description;
    const char* in_spec;
  };
  const char* trigger = "filename:resource,trigger:float,pitch:float,gain:float,format:enum?mono|stereo";
  const char* play = "filename:resource,format:enum?mono|stereo";
  const row rows[] = {
      {1, "sound;raw_sample_trigger", "Plays 16-bit signed int PCM\nRAW files; mono or stereo.", trigger},
      {2, "sound;raw_sample_play", "Plays 16-bit signed int PCM\nRAW files; mono or stereo.", play},
      {3, "sound;ogg_sample_trigger", "Plays 16-bit signed int PCM\nOGG vorbis files; mono or stereo.", trigger},
      {4, "sound;ogg_sample_play", "Plays 16-bit signed int PCM\nOGG vorbis files; mono or stereo.", play},
  };
  zel_argvector none;
  for (const row& r : rows)
  {
    zel_module* m = zel_module_sound_rtaudio_cm(r.index, &none);
    ASSERT_NE(m, nullptr) << r.index;
    zel_module_info info;
    m->module_info(&info);
    EXPECT_EQ(zel_test::str(info.identifier), r.identifier);
    EXPECT_EQ(zel_test::str(info.description), r.description);
    EXPECT_EQ(zel_test::str(info.in_param_spec), r.in_spec);
    EXPECT_EQ(zel_test::str(info.out_param_spec), "");
    EXPECT_EQ(zel_test::str(info.component_class), "output");
    EXPECT_EQ(info.output, 1);
    zel_module_sound_rtaudio_dm(m, r.index);
  }
  EXPECT_EQ(zel_module_sound_rtaudio_nm(nullptr), 6u);
}

TEST_F(PlayerModules, TriggerTable)
{
  for (const char* id : {"sound;raw_sample_trigger", "sound;ogg_sample_trigger"})
  {
    SCOPED_TRACE(id);
    ASSERT_NE(rig->add(id, "t"), nullptr);
    zel_sample_player* p = player("t");
    ASSERT_NE(p, nullptr);
    zel_sample& s = p->sample;
    EXPECT_TRUE(in_mixer(&s));
    struct row
    {
      const char* param;
      const char* value;
      int playing;
      bool restarted;
      double pitch;
    };
    // Before every row the position is moved to 500, so a restart shows as 0.
    const row rows[] = {
        {"trigger", "0", 0, false, 0.0},
        {"trigger", "1", 1, true, 1.0},     // 0 to 1 starts
        {"trigger", "1", 1, false, 1.0},    // holding does not restart
        {"trigger", "0.5", 1, false, 0.5},  // 0.5 does not stop, the rate follows
        {"trigger", "1", 1, true, 1.0},     // and rising again restarts
        {"pitch", "0.5", 1, false, 2.0},    // pitch 0.5 doubles the rate
        {"trigger", "0.09", 0, false, 1.09f},  // below 0.1 stops
        {"trigger", "1.5", 1, true, 2.5},
    };
    for (const row& r : rows)
    {
      SCOPED_TRACE(std::string(r.param) + " " + r.value);
      s.position = 500.0;
      set("t", r.param, r.value);
      ASSERT_TRUE(rig->frame());
      EXPECT_EQ(s.playing.load(), r.playing);
      EXPECT_EQ(s.position.load(), r.restarted ? 0.0 : 500.0);
      EXPECT_FLOAT_EQ(static_cast<float>(s.pitch.load()), static_cast<float>(r.pitch));
      EXPECT_EQ(s.preview_countdown.load(), -1.0);
    }
    EXPECT_EQ(s.gain.load(), 1.0);
    EXPECT_EQ(s.channels.load(), 1);
    set("t", "gain", "0.25");
    set("t", "format", "1");
    ASSERT_TRUE(rig->frame());
    EXPECT_EQ(s.gain.load(), 0.25);
    EXPECT_EQ(s.channels.load(), 2);
    rig->run({"component_delete t"});
    EXPECT_FALSE(in_mixer(&s));
  }
}

TEST_F(PlayerModules, PlayFollowsTheTimeline)
{
  ASSERT_NE(rig->add("sound;raw_sample_play", "p"), nullptr);
  zel_sample_player* p = player("p");
  ASSERT_NE(p, nullptr);
  zel_sample& s = p->sample;
  set("p", "format", "1");
  rig->run({"play"});
  ASSERT_TRUE(rig->frame());
  ASSERT_TRUE(rig->frame());
  ASSERT_EQ(rig->engine.engine_info.state, 1);
  EXPECT_EQ(s.playing.load(), 1);
  EXPECT_EQ(s.pitch.load(), 1.0);
  EXPECT_EQ(s.channels.load(), 2);

  // Frames of no time: the engine time stands still while the position is moved by hand.
  const double t = rig->engine.engine_info.vtime;
  const double b = 44100.0 * 2;
  s.position = (t - 0.07) * b;
  ASSERT_TRUE(rig->frame(0.0));
  EXPECT_EQ(s.position.load(), (t - 0.07) * b) << "a drift of 0.07 s is kept";
  s.position = (t + 0.079) * b;
  ASSERT_TRUE(rig->frame(0.0));
  EXPECT_EQ(s.position.load(), (t + 0.079) * b);
  s.position = (t - 0.1) * b;
  ASSERT_TRUE(rig->frame(0.0));
  EXPECT_EQ(s.position.load(), t * b) << "a drift of 0.1 s is corrected";
  EXPECT_EQ(s.preview_countdown.load(), -1.0) << "no burst while playing";

  // Stopped and moved to 2.0 s: a burst from 2.0 x 44100 x 2 entries.
  rig->run({"stop"});
  ASSERT_TRUE(rig->frame(0.0));
  EXPECT_EQ(rig->engine.engine_info.state, 0);
  EXPECT_EQ(s.playing.load(), 0);
  s.preview_countdown = -1.0;
  rig->run({"time_set 2.0"});
  ASSERT_TRUE(rig->frame(0.0));
  EXPECT_FLOAT_EQ(rig->engine.engine_info.vtime, 2.0f);
  EXPECT_EQ(s.position.load(), static_cast<double>(rig->engine.engine_info.vtime) * b);
  EXPECT_EQ(s.preview_countdown.load(), 16384.0);
  EXPECT_TRUE(s.is_active());
  // Standing still starts nothing new.
  s.preview_countdown = -1.0;
  ASSERT_TRUE(rig->frame(0.0));
  EXPECT_EQ(s.preview_countdown.load(), -1.0);
}

TEST_F(PlayerModules, WaveformsAndDeletion)
{
  zel_module_engine_info& info = rig->engine.engine_info;
  ASSERT_NE(rig->add("sound;raw_sample_play", "p"), nullptr);
  zel_sample_timeline_player* p = dynamic_cast<zel_sample_timeline_player*>(rig->module("p"));
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(rig->frame());
  EXPECT_EQ(info.get_float_array(2), &p->wave_left);
  EXPECT_EQ(info.get_float_array(3), &p->wave_right);

  // A stereo raw file of 8 bytes: 4 entries, waveforms of 2.
  write("eight.raw", {1000, -2000, 32767, -32768});
  set("p", "filename", "eight.raw");
  ASSERT_EQ(p->sample.data.used, 4u);
  ASSERT_EQ(p->wave_left.array.used, 2u);
  ASSERT_EQ(p->wave_right.array.used, 2u);
  EXPECT_EQ(p->wave_left.array.elements[0], 1000.0f / 32767.0f);
  EXPECT_EQ(p->wave_right.array.elements[0], -2000.0f / 32767.0f);
  EXPECT_EQ(p->wave_left.array.elements[1], 1.0f);
  EXPECT_EQ(p->wave_right.array.elements[1], -32768.0f / 32767.0f);

  // A shorter file: the waveforms take its length. An odd last byte is not counted.
  write("short.raw", {7, 8}, 1);
  set("p", "filename", "short.raw");
  EXPECT_EQ(p->sample.data.used, 2u);
  EXPECT_EQ(p->wave_left.array.used, 1u);
  EXPECT_EQ(p->wave_left.array.elements[0], 7.0f / 32767.0f);

  // What cannot be read keeps the data: a missing file, a folder, a name outside the folder.
  mkdir((dir + "/folder.raw").c_str(), 0700);
  for (const char* name : {"missing.raw", "folder.raw", "../players/eight.raw", "/etc/passwd"})
  {
    SCOPED_TRACE(name);
    set("p", "filename", name);
    EXPECT_EQ(p->sample.data.used, 2u);
    EXPECT_EQ(p->sample.data.elements[0], 7);
    EXPECT_EQ(p->wave_left.array.used, 1u);
  }
  // Other parameters load nothing.
  write("short.raw", {1, 2, 3, 4});
  set("p", "format", "1");
  EXPECT_EQ(p->sample.data.used, 2u);

  // Deletion: out of the mixer, arrays 2 and 3 cleared, the stream released.
  const zel_sample* s = &p->sample;
  const std::uint64_t held = rt_play_refcounter;
  rig->run({"component_delete p"});
  EXPECT_FALSE(in_mixer(s));
  EXPECT_EQ(info.get_float_array(2), nullptr);
  EXPECT_EQ(info.get_float_array(3), nullptr);
  EXPECT_EQ(rt_play_refcounter, held - 1);
  EXPECT_EQ(padc_play, nullptr);
  ASSERT_TRUE(rig->frame());

  // A deleted module clears only slots that still hold its own arrays.
  ASSERT_NE(rig->add("sound;raw_sample_play", "a"), nullptr);
  ASSERT_TRUE(rig->frame());
  zel_engine_float_array other;
  info.set_float_array(2, &other);
  rig->run({"component_delete a"});
  EXPECT_EQ(info.get_float_array(2), &other);
  EXPECT_EQ(info.get_float_array(3), nullptr);
  info.set_float_array(2, nullptr);
}

TEST_F(PlayerModules, NoServerWarnsAndRuns)
{
  testing::internal::CaptureStdout();
  ASSERT_NE(rig->add("sound;raw_sample_trigger", "t1"), nullptr);
  ASSERT_NE(rig->add("sound;ogg_sample_trigger", "t2"), nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  // The first set-up finds no device; the second only counts.
  const std::string warning = "WARNING::::::::      No audio devices found!\n";
  const std::size_t at = out.find(warning);
  EXPECT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.find(warning, at + 1), std::string::npos) << out;
  EXPECT_NE(padc_play, nullptr);
  EXPECT_EQ(rt_play_refcounter, 2u);
  set("t1", "trigger", "1");
  ASSERT_TRUE(rig->frame());
  EXPECT_EQ(player("t1")->sample.playing.load(), 1);
  rig->run({"component_delete t1"});
  EXPECT_EQ(rt_play_refcounter, 1u);
  EXPECT_NE(padc_play, nullptr);
  rig->run({"component_delete t2"});
  EXPECT_EQ(rt_play_refcounter, 0u);
  EXPECT_EQ(padc_play, nullptr);
  // A release without a reference does nothing.
  shutdown_rtaudio_play();
  EXPECT_EQ(rt_play_refcounter, 0u);
}

// A sample's data is bounded by sample_bytes and charged to the state's memory, the play
// modules' waveforms with it, before the file is read and as an Ogg stream's decoding grows. An
// Ogg stream decodes what it holds, whatever its last page claims (that claim only trims its last
// packet, as oggdec does: the counts below are oggdec's). A load beyond either is refused with a
// message, and the sample keeps the data it had.
TEST_F(PlayerModules, SampleDataIsBoundedAndChargedBeforeTheWork)
{
#ifndef ZEL_TEST_SILENCE_OGG
  GTEST_SKIP() << "oggenc was not found at build time";
#else
  const std::uint64_t limit = zel_limits::sample_bytes.value;
  const std::string silence = read_all(ZEL_TEST_SILENCE_OGG);  // 8 channels, limit / 16 frames
  ASSERT_FALSE(silence.empty());
  std::ofstream(dir + "/silence.ogg", std::ios::binary) << silence;
  std::ofstream(dir + "/one_frame_more.ogg", std::ios::binary) << claiming_length(silence, limit / 16 + 1);
  // What a stream of 1200 s of 8 channels at 96 kHz says of itself: its last packet is decoded
  // whole, 1152 frames beyond the limit.
  std::ofstream(dir + "/twenty_minutes.ogg", std::ios::binary) << claiming_length(silence, 1200ull * 96000);
  std::ofstream(dir + "/says_1000_frames.ogg", std::ios::binary) << claiming_length(silence, 1000);
  std::ofstream(dir + "/before.ogg", std::ios::binary) << read_all(sounds + "bell.oga");
  std::ofstream(dir + "/too_big.ogg", std::ios::binary) << std::string(limit + 1, 'x');
  write("before.raw", {1, 2, 3, 4});
  write("limit.raw", std::vector<std::int16_t>(limit / 2, 0));
  write("beyond.raw", std::vector<std::int16_t>(limit / 2 + 1, 0));

  const std::string beyond = ", beyond the limit sample_bytes (" + std::to_string(limit) + ")";
  const std::uint64_t memory = zel_limits::state_memory_bytes.value;
  const std::uint64_t taken = memory - limit / 2;  // what the rest of the state holds in one row
  struct row
  {
    const char* module;
    const char* file;
    std::uint64_t entries;  // 0: refused
    std::uint64_t charged;  // of the state's memory, once loaded
    std::string message;
    std::uint64_t others = 0;  // taken by the rest of the state first
  };
  const row rows[] = {
      {"sound;raw_sample_trigger", "limit.raw", limit / 2, limit, ""},
      {"sound;raw_sample_play", "limit.raw", limit / 2, 3 * limit, ""},  // a float a side a pair
      {"sound;raw_sample_trigger", "beyond.raw", 0, 0, "The sample's bytes asks for " + std::to_string(limit + 2) + beyond},
      {"sound;ogg_sample_trigger", "silence.ogg", limit / 2, limit, ""},
      {"sound;ogg_sample_play", "silence.ogg", limit / 2, 3 * limit, ""},
      {"sound;ogg_sample_trigger", "one_frame_more.ogg", 0, 0,
       "The sample's bytes asks for " + std::to_string(limit + 16) + beyond},
      {"sound;ogg_sample_play", "twenty_minutes.ogg", 0, 0,
       "The sample's bytes asks for " + std::to_string(limit + 1152 * 16) + beyond},
      // All but its last packet: 4,193,408 frames.
      {"sound;ogg_sample_trigger", "says_1000_frames.ogg", 4193408ull * 8, 4193408ull * 16, ""},
      {"sound;ogg_sample_trigger", "too_big.ogg", 0, 0, "The sound file's bytes asks for " + std::to_string(limit + 1) + beyond},
      {"sound;raw_sample_trigger", "limit.raw", 0, 0,
       // The 8 bytes of before.raw stay until the new data replaces them; the file name's 9
       // characters are held by its parameter.
       "The state's memory with this sample asks for " + std::to_string(taken + 8 + 9 + limit) +
           ", beyond the limit state_memory_bytes (" + std::to_string(memory) + ")",
       taken},
  };
  zel_state_budget* budget = rig->engine.engine_info.budget();
  // What the state holds besides the file name's text, which its parameter holds.
  auto bytes_used = [&] {
    zel_module_param_abs* name = rig->engine.get_in_param_by_name(zel_test::zs("s"), zel_test::zs("filename"));
    return budget->bytes_used() - (name ? name->value_bytes() : 0);
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(std::string(r.module) + " " + r.file);
    ASSERT_NE(rig->add(r.module, "s"), nullptr);
    zel_sample_player* p = player("s");
    ASSERT_NE(p, nullptr);
    const bool ogg = std::string(r.module).find("ogg") != std::string::npos;
    set("s", "filename", ogg ? "before.ogg" : "before.raw");
    const std::uint64_t before = p->sample.data.used;
    ASSERT_GT(before, 0u);
    const std::int16_t first = p->sample.data.elements[before / 2];
    const std::uint64_t held = bytes_used();
    ASSERT_GT(held, 0u);
    ASSERT_TRUE(budget->take(r.others));

    // A refusal is said in the frame after the load.
    p->message = zel_string();
    set("s", "filename", r.file);
    ASSERT_TRUE(rig->frame());
    const std::string said = zel_test::str(p->message);
    if (r.entries != 0)
    {
      EXPECT_EQ(said, "");
      EXPECT_EQ(p->sample.data.used, r.entries);
      EXPECT_EQ(bytes_used(), r.charged);
    }
    else
    {
      EXPECT_EQ(said, "module||ERROR!! " + r.message);
      ASSERT_EQ(p->sample.data.used, before);
      EXPECT_EQ(p->sample.data.elements[before / 2], first);
      EXPECT_EQ(bytes_used(), held + r.others);
    }
    budget->give(r.others);
    rig->run({"component_delete s"});
    EXPECT_EQ(budget->bytes_used(), 0u);
  }
#endif
}

// Decoding matches oggdec's raw output. A stream cut short decodes every packet it holds whole,
// also those of the page the cut falls in, beyond what its last whole page says: oggdec, which
// drops a page whose checksum fails, is given that page reduced to its whole packets.
TEST(OggLoader, MatchesOggdec)
{
  const std::string dir = zel_test::home_dir() + "/ogg_decoded";
  mkdir(dir.c_str(), 0700);
  zelf fs;
  fs.set_base_path(zel_test::zs(dir + "/"));
  struct row
  {
    const char* name;
    bool cut_to_half;
  };
  for (const row& r : {row{"bell.oga", false}, row{"audio-channel-front-left.oga", false},
                       row{"alarm-clock-elapsed.oga", true}, row{"camera-shutter.oga", true}})
  {
    SCOPED_TRACE(r.name);
    const std::string file = read_all(sounds + r.name);
    ASSERT_FALSE(file.empty());
    std::string loaded = file, reference = file;
    std::uint64_t last_page_says = 0;
    if (r.cut_to_half)
    {
      loaded = file.substr(0, file.size() / 2);
      const whole_packets whole = whole_packets_of(file, loaded.size());
      reference = whole.stream;
      last_page_says = whole.granule;
      ASSERT_LT(reference.size(), loaded.size()) << "the cut falls inside a page";
    }
    std::ofstream(dir + "/loaded.ogg", std::ios::binary) << loaded;
    std::ofstream(dir + "/reference.ogg", std::ios::binary) << reference;
    const std::string raw = zel_test::home_dir() + "/decoded.raw";
    ASSERT_TRUE(zel_test::run_bounded({"oggdec", "-Q", "-R", "-o", raw, dir + "/reference.ogg"},
                                      zel_test::home_dir() + "/oggdec.log", 20000));
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t n = bytes.size() / 2;
    const std::int16_t* ref = reinterpret_cast<const std::int16_t*>(bytes.data());

    zel_sample_ogg s;
    s.filesystem = &fs;
    s.load_filename(zel_test::zs("loaded.ogg"));
    ASSERT_EQ(s.data.used, n);
    if (r.cut_to_half)
    {
      EXPECT_GT(s.data.used, 2 * last_page_says) << "more than the last whole page claims";
    }
    int worst = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
      worst = std::max(worst, std::abs(s.data.elements[i] - ref[i]));
    }
    EXPECT_LE(worst, 1);
  }
}

TEST(OggLoader, JunkKeepsTheOldData)
{
  const std::string dir = zel_test::home_dir() + "/ogg";
  mkdir(dir.c_str(), 0700);
  std::ofstream(dir + "/junk.ogg") << "OggS but not really a vorbis stream";
  std::ofstream(dir + "/empty.ogg");
  zelf fs;
  fs.set_base_path(zel_test::zs(sounds));
  zel_sample_ogg s;
  s.filesystem = &fs;
  s.load_filename(zel_test::zs("audio-channel-front-left.oga"));
  const std::uint64_t n = s.data.used;
  ASSERT_GT(n, 0u);
  fs.set_base_path(zel_test::zs(dir + "/"));
  for (const char* name : {"junk.ogg", "empty.ogg"})
  {
    SCOPED_TRACE(name);
    testing::internal::CaptureStdout();
    s.load_filename(zel_test::zs(name));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error loading ogg file, not a vorbis stream or other error...\n");
    EXPECT_EQ(s.data.used, n);
  }
  // Nothing to open, or no file system: silently nothing.
  testing::internal::CaptureStdout();
  s.load_filename(zel_test::zs("missing.ogg"));
  s.filesystem = nullptr;
  s.load_filename(zel_test::zs("junk.ogg"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(s.data.used, n);
}
