// The controller module on real MIDI ports: RtMidi's JACK API against a private JACK server
// that the test starts and stops by process id. Senders are RtMidi outputs with virtual ports.

#include "listener_rig.h"
#include "pulse_server.h"
#include "zel_midi_apc40.h"
#include "zel_midi_input.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using apc = zel_module_midi_akai_apc_40_controller;
using zel_test::engine_rig;

// Has the signature of a zel_midi_input_factory, so the suite can assign it to
// zel_midi_make_input. It fixes the API to JACK, which makes the module's ports show up on the
// test's own server.
zel_midi_input* jack_input(const std::string& client, unsigned int limit)
{
  return zel_midi_rtmidi_input(RtMidi::UNIX_JACK, client, limit);
}

class jack_server
{
public:
  bool start()
  {
    // The name carries the process id, so two runs at once get different servers. It is set before
    // jackd is spawned and before a client opens, because both read the server name from this
    // variable.
    setenv("JACK_DEFAULT_SERVER", ("zelu_test_" + std::to_string(getpid())).c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    // The dummy driver needs no sound card. A period of 256 frames at 44100 Hz lasts about 5.8 ms.
    _pid = zel_test::spawn({"jackd", "--no-realtime", "-d", "dummy", "-r", "44100", "-p", "256"},
                           zel_test::home_dir() + "/jackd.log");
    if (_pid <= 0)
    {
      return false;
    }
    // At most 500 tries with 20 ms of sleep after each, so about ten seconds before giving up.
    for (int i = 0; i < 500 && _client == nullptr; ++i)
    {
      // With WNOHANG the call returns the id only once jackd has exited. The process is then
      // reaped, so the id is dropped and stop() does not pass on a stale one.
      if (waitpid(_pid, nullptr, WNOHANG) == _pid)
      {
        _pid = -1;
        return false;
      }
      jack_status_t status;
      // JackNoStartServer keeps the library from launching a server itself. A null client here
      // just means that jackd is not ready yet.
      _client = jack_client_open("zelu test lister", JackNoStartServer, &status);
      if (_client == nullptr)
      {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    return _client != nullptr;
  }

  void stop()
  {
    // The client is closed while the server still runs. It is null when start() failed, and stop()
    // is called in that case too.
    if (_client != nullptr)
    {
      jack_client_close(_client);
      _client = nullptr;
    }
    zel_test::stop_process(_pid);
  }

  // The input ports of the module clients.
  std::vector<std::string> module_ports()
  {
    std::vector<std::string> names;
    // The result is a null-terminated array, or null when no port matches, hence both tests in the
    // loop. The names are copied into strings before the array is freed.
    const char** ports = jack_get_ports(_client, "zelu_midi_", nullptr, JackPortIsInput);
    for (int i = 0; ports != nullptr && ports[i] != nullptr; ++i)
    {
      names.push_back(ports[i]);
    }
    jack_free(ports);
    return names;
  }

  std::string log() const
  {
    std::ifstream in(zel_test::home_dir() + "/jackd.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

private:
  pid_t _pid = -1;
  jack_client_t* _client = nullptr;
};

jack_server* server = nullptr;

// The virtual port exists as long as this object does, so a test must keep its sender in scope
// while the module listens.
struct sender
{
  sender(const std::string& client, const std::string& port) : out(RtMidi::UNIX_JACK, client)
  {
    out.openVirtualPort(port);
  }
  // Takes the bytes by value so that a test can pass a brace list and sendMessage still gets the
  // address of a named vector.
  void send(std::vector<unsigned char> m) { out.sendMessage(&m); }
  RtMidiOut out;
};

class MidiJack : public testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    // Must come before the first controller is made, since a module gets its input from this
    // factory when it is created.
    zel_midi_make_input = &jack_input;
    server = new jack_server;
    if (!server->start())
    {
      FAIL() << "jackd did not come up:\n" << server->log();
    }
  }
  static void TearDownTestSuite()
  {
    server->stop();
    delete server;
    server = nullptr;
  }

  void SetUp() override { zel_test::set_sound_arguments(false); }

  // A controller component whose fader1 is pulled by a probe, so that it runs every frame.
  apc* controller(const std::string& name)
  {
    if (rig.add("sound;midi;akai_apc_40_controller", name) == nullptr)
    {
      return nullptr;
    }
    const std::string probe = name + "_probe";
    rig.add("test;probe", probe);
    rig.connect(probe, "level", name, "fader1");
    return dynamic_cast<apc*>(rig.module(name));
  }

  float output(const std::string& component, const std::string& name) { return rig.out_float(component, name); }

  // Renders frames until `ok` holds, for at most ten seconds; the replies seen on the way.
  bool frames_until(const std::function<bool()>& ok, std::vector<std::string>* replies = nullptr)
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end)
    {
      rig.frame();
      // Re-declarations and messages go out after the next command.
      const std::vector<std::string> r = rig.run({"fps"});
      // The replies are stored before `ok` is called, so a condition that searches them also sees
      // those of the current round.
      if (replies != nullptr)
      {
        replies->insert(replies->end(), r.begin(), r.end());
      }
      if (ok())
      {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  engine_rig rig;
};

bool has_reply(const std::vector<std::string>& replies, const std::string& start)
{
  for (const std::string& r : replies)
  {
    if (r.compare(0, start.size(), start) == 0)
    {
      return true;
    }
  }
  return false;
}

// Multiplies by the reciprocal instead of dividing: the results are compared with ==, and a
// division could round differently. 64 gives about 0.504 and 127 gives 1.
float scaled(int v)
{
  return static_cast<float>(v) * (1.0f / 127.0f);
}

}  // namespace

TEST_F(MidiJack, MessagesReachTheOutputsInOrder)
{
  sender a("test sender", "out: a b");
  apc* m = controller("m");
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->midi_in, nullptr);
  zel_module_info info;
  m->module_info(&info);
  EXPECT_EQ(zel_test::str(info.in_param_spec), "midi_source:enum?0__test_sender_out__a_b");

  // The connection is up once a message comes through.
  ASSERT_TRUE(frames_until([&] {
    // Sent again in each round, because a message sent before the ports are connected is lost.
    // knob_dir takes the raw value, so 1 arrives as 1.0 and not as 1/127.
    a.send({0xB0, 47, 1});
    return output("m", "knob_dir") == 1.0f;
  }));
  a.send({0x92, 53, 100});
  a.send({0xF8});
  a.send({0xB0, 7, 127});
  // The wait below is for 30, the last message sent. As messages arrive in order, the earlier ones
  // have been handled by then and the checks after it need no wait of their own.
  for (int v : {10, 20, 30})
  {
    a.send({0xB1, 7, static_cast<unsigned char>(v)});
  }
  ASSERT_TRUE(frames_until([&] { return output("m", "fader2") == scaled(30); }));
  EXPECT_EQ(output("m", "clip_launch3_1"), 1.0f);
  EXPECT_EQ(output("m", "multi_clip_launch_1_3_1"), 1.0f);
  EXPECT_EQ(output("m", "fader1"), 1.0f);

  // A second port re-declares the input with both ports as options; a selection above the
  // last port opens the last one.
  sender b("second sender", "two");
  std::vector<std::string> replies;
  ASSERT_TRUE(frames_until([&] { return has_reply(replies, "in_param_spec m "); }, &replies));
  for (const std::string& r : replies)
  {
    // 16 is the length of the prefix with its trailing space. The options are searched without
    // their numbers, so the order in which JACK lists the ports does not matter here.
    if (r.compare(0, 16, "in_param_spec m ") == 0)
    {
      EXPECT_NE(r.find("midi_source:enum?"), std::string::npos) << r;
      EXPECT_NE(r.find("__test_sender_out__a_b"), std::string::npos) << r;
      EXPECT_NE(r.find("__second_sender_two"), std::string::npos) << r;
    }
  }
  rig.run({"param_set m midi_source 9"});
  ASSERT_TRUE(frames_until([&] { return m->current_port == 1; }));
  const std::uint32_t last = m->current_port;
  // Only the second sender sends on channel 2, so a change of fader3 shows that port 1 is the one
  // being heard.
  ASSERT_TRUE(frames_until([&] {
    b.send({0xB2, 7, 64});
    return output("m", "fader3") == scaled(64);
  }));
  EXPECT_EQ(m->current_port, last);
}

TEST_F(MidiJack, PortThatAppearsLaterIsOpened)
{
  // No port yet: the open fails and the error reaches the client as the component's message.
  ASSERT_TRUE(rig.frame());
  // Created by a raw command instead of controller(), because the reply to the creation itself is
  // what gets checked.
  const std::vector<std::string> replies = rig.run({"component_create sound;midi;akai_apc_40_controller late 0 0"});
  EXPECT_TRUE(has_reply(replies, "c_msg late ")) << replies.size();
  rig.add("test;probe", "late_probe");
  ASSERT_TRUE(rig.connect("late_probe", "level", "late", "fader1"));
  apc* m = dynamic_cast<apc*>(rig.module("late"));
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->midi_in, nullptr);
  EXPECT_EQ(m->port_count, 0u);
  EXPECT_TRUE(m->open_failed);

  sender a("plugged in", "apc");
  ASSERT_TRUE(frames_until([&] {
    a.send({0x90, 91, 1});
    return output("late", "play") == 1.0f;
  }));
  EXPECT_FALSE(m->open_failed);
}

TEST_F(MidiJack, InstancesHaveTheirOwnClients)
{
  sender a("test sender", "out");
  apc* one = controller("one");
  apc* two = controller("two");
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_NE(one->client_name, two->client_name);
  const std::vector<std::string> ports = server->module_ports();
  const std::set<std::string> names(ports.begin(), ports.end());
  // JACK names a port as client, colon, port, and "RtMidi Input" is the port name the module opens
  // with.
  EXPECT_EQ(names.count(one->client_name + ":RtMidi Input"), 1u);
  EXPECT_EQ(names.count(two->client_name + ":RtMidi Input"), 1u);
  // Both hear the same port.
  ASSERT_TRUE(frames_until([&] {
    a.send({0xB0, 15, 127});
    return output("one", "crossfader") == 1.0f && output("two", "crossfader") == 1.0f;
  }));
}
