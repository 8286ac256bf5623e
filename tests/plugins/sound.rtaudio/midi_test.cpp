// The controller module fed through a fake MIDI input: the message map, the outputs'
// description, port selection; and RtMidi's default API, which finds no sequencer here.

#include "zel_midi_apc40.h"
#include "zel_midi_input.h"
#include "zel_sound_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// What the fake inputs share with the test.
struct fake_world
{
  // The index in this list is the port number. Tests change the list between runs to act out
  // plugging in a device.
  std::vector<std::string> ports;
  // Messages waiting to be read, the oldest at the front.
  std::deque<std::vector<unsigned char>> queue;
  std::set<unsigned int> failing;  // ports whose opening fails
  // Successful openings only, in order: a failing open_port throws before it gets to record
  // anything.
  std::vector<unsigned int> opened;
  std::vector<std::string> clients;
  int deleted = 0;
};
// Shared by the fake inputs, so a test that uses them assigns a fresh world before it makes its
// rig. Otherwise ports, openings and counts of an earlier test would leak into its checks.
fake_world world;

class fake_input : public zel_midi_input
{
public:
  ~fake_input() override { ++world.deleted; }
  void ignore_types(bool sysex, bool timing, bool sensing) override
  {
    // One flag for all three kinds: it turns false only when none of them is to be ignored.
    ignored = sysex || timing || sensing;
  }
  unsigned int port_count() override { return static_cast<unsigned int>(world.ports.size()); }
  std::string port_name(unsigned int port) override { return port < world.ports.size() ? world.ports[port] : ""; }
  void open_port(unsigned int port, const std::string& name) override
  {
    EXPECT_EQ(name, "RtMidi Input");
    // Fails with the same exception type as RtMidi, so the module's own error handling runs. With
    // no ports at all, even port 0 ends up here.
    if (port >= world.ports.size() || world.failing.count(port) != 0)
    {
      throw RtMidiError("no such port " + std::to_string(port), RtMidiError::INVALID_PARAMETER);
    }
    world.opened.push_back(port);
  }
  void close_port() override {}
  void get_message(std::vector<unsigned char>* message) override
  {
    // An empty vector tells the caller that nothing is waiting, which is what ends the module's
    // loop over the queue.
    message->clear();
    if (!world.queue.empty())
    {
      *message = world.queue.front();
      world.queue.pop_front();
    }
  }
  // Starts as true, so a module that never calls ignore_types fails the check in the Description
  // test.
  bool ignored = true;
};

// Also checks the queue limit the module asks for. The new input belongs to the module, and
// world.deleted counts its destruction.
zel_midi_input* make_fake(const std::string& client, unsigned int limit)
{
  EXPECT_EQ(limit, 6144u);
  world.clients.push_back(client);
  return new fake_input;
}

// Throws from the factory itself, as RtMidi does when its constructor finds no usable MIDI system,
// so the module ends up with no input object.
zel_midi_input* make_none(const std::string&, unsigned int)
{
  throw RtMidiError("no MIDI here", RtMidiError::DRIVER_ERROR);
}

using apc = zel_module_midi_akai_apc_40_controller;

// A controller module with its parameters, made through the library.
struct rig
{
  // The factory is swapped only while the module is created and is put back right after, so one
  // test's choice does not reach the next. Declaring the parameters opens the port and fills `in`
  // and `out`, and module_info then describes the ports found.
  explicit rig(zel_midi_input_factory factory = &make_fake)
  {
    const zel_midi_input_factory saved = zel_midi_make_input;
    zel_midi_make_input = factory;
    module = dynamic_cast<apc*>(zel_module_sound_rtaudio_cm(zel_sound_module_apc40, nullptr));
    zel_midi_make_input = saved;
    module->declare_params(in, out);
    module->module_info(&info);
  }
  // The module is destroyed in the body, while the parameter lists it was declared with still
  // exist; members go only after the body has run.
  ~rig() { zel_module_sound_rtaudio_dm(module, zel_sound_module_apc40); }

  std::map<std::string, float> outputs() const
  {
    std::map<std::string, float> v;
    for (std::uint64_t i = 0; i < out.params.size(); ++i)
    {
      const zel_module_param_abs* p = out.params.elements[i];
      const std::string name(p->name.chars.elements, p->name.size());
      const zel_module_param_float* f = static_cast<const zel_module_param_float*>(p);
      // -1 marks an output that is not a float, has no value, or is not both valid and locally
      // set. The tests expect values from 0 up, so such an output fails any comparison. The cast
      // above is harmless for other types because the type is tested before the value is read.
      v[name] = (p->type == ZEL_PARAM_FLOAT && f->value_current && p->valid && p->locally_set)
                    ? f->value_current[0]
                    : -1.0f;
    }
    return v;
  }

  // Only sets the parameter; the module acts on it in its next run().
  void select(int port) { module->midi_source->set(port, 0); }

  apc* module = nullptr;
  zel_module_param_list in, out;
  zel_module_info info;
};

std::string text(const zel_string& s)
{
  // The pointer may be null for an empty string, and std::string must not be built from a null
  // pointer.
  return std::string(s.chars.elements ? s.chars.elements : "", s.size());
}

// Multiplies by the reciprocal, since the results are compared with == and a division could differ
// in the last bit. 127 gives 1 and 64 about 0.504.
float scaled(int v)
{
  return static_cast<float>(v) * (1.0f / 127.0f);
}

// A parsed specification: the leaves under their group path.
void parse_spec(const std::string& s, std::size_t& i, const std::string& path,
                std::vector<std::pair<std::string, std::string>>& leaves)
{
  // Stops at a closing brace without consuming it; the caller that opened the group checks for it
  // and steps over it.
  while (i < s.size() && s[i] != '}')
  {
    const std::size_t colon = s.find(':', i);
    ASSERT_NE(colon, std::string::npos);
    const std::string name = s.substr(i, colon - i);
    i = colon + 1;
    if (s.compare(i, 8, "complex{") == 0)
    {
      i += 8;
      // `i` is a reference, so parsing goes on here after the nested group. For example
      // "a:complex{b:float,c:float}" yields the leaves "/a/b" and "/a/c", both with the type
      // "float".
      parse_spec(s, i, path + "/" + name, leaves);
      ASSERT_LT(i, s.size());
      ASSERT_EQ(s[i], '}');
      ++i;
    }
    else
    {
      // A type ends at a comma or a brace. The last leaf at the top level may have neither, in
      // which case the rest of the text is its type.
      const std::size_t end = s.find_first_of(",}", i);
      leaves.push_back({path + "/" + name, s.substr(i, end == std::string::npos ? std::string::npos : end - i)});
      i = end == std::string::npos ? s.size() : end;
    }
    if (i < s.size() && s[i] == ',')
    {
      ++i;
    }
  }
}

}  // namespace

TEST(MidiController, Description)
{
  world = fake_world();
  // The name holds spaces and colons, which also separate things in a specification. The expected
  // text below shows each of them turned into an underscore.
  world.ports = {"APC40:APC40 MIDI 1 20:0", "other"};
  rig r;
  EXPECT_EQ(text(r.info.identifier), "sound;midi;akai_apc_40_controller");
  EXPECT_EQ(text(r.info.description), "This represents the Akai APC20 midi\ncontroller.");
  EXPECT_EQ(text(r.info.component_class), "system");
  EXPECT_EQ(r.info.output, 0);
  EXPECT_EQ(text(r.info.in_param_spec), "midi_source:enum?0__APC40_APC40_MIDI_1_20_0|1__other");
  EXPECT_EQ(r.module->port_count, 2u);
  EXPECT_TRUE(r.module->loading_done);
  ASSERT_EQ(r.in.params.size(), 1u);
  EXPECT_EQ(text(r.in.params[0]->name), "midi_source");
  EXPECT_EQ(r.in.params[0]->type, ZEL_PARAM_INT);
  // Every message type is asked for; port 0 is opened at declaration.
  EXPECT_FALSE(static_cast<fake_input*>(r.module->midi_in)->ignored);
  EXPECT_EQ(world.opened, std::vector<unsigned int>{0});

  // The outputs: 569 floats, declared in their order, the same names as the description's
  // leaves, in its three groups.
  const std::vector<std::string>& names = apc::output_names();
  ASSERT_EQ(r.out.params.size(), 569u);
  for (std::size_t i = 0; i < names.size(); ++i)
  {
    EXPECT_EQ(text(r.out.params[i]->name), names[i]);
  }
  // The last number counts fastest: five clips for each of eight tracks take the indices 0 to 39,
  // so tknob1_1 comes at 40.
  EXPECT_EQ(names[0], "multi_clip_launch_1_1_1");
  EXPECT_EQ(names[1], "multi_clip_launch_1_1_2");
  EXPECT_EQ(names[40], "tknob1_1");
  EXPECT_EQ(names[448], "fader1");
  EXPECT_EQ(names[449], "clip_launch1_1");
  EXPECT_EQ(names[454], "track_select1");
  EXPECT_EQ(names[537], "scene_launch1");
  EXPECT_EQ(names[544], "crossfader");
  EXPECT_EQ(names.back(), "nudge_minus");
  const std::map<std::string, float> values = r.outputs();
  for (const auto& v : values)
  {
    // This also shows that the outputs are valid and set before the first run, since outputs()
    // would report -1 otherwise.
    EXPECT_EQ(v.second, 0.0f) << v.first;
  }

  const std::string spec = text(r.info.out_param_spec);
  std::vector<std::pair<std::string, std::string>> leaves;
  std::size_t i = 0;
  parse_spec(spec, i, "", leaves);
  // A stray closing brace would end the parse early, so the position has to be at the very end of
  // the text.
  EXPECT_EQ(i, spec.size());
  ASSERT_EQ(leaves.size(), 569u);
  std::set<std::string> leaf_names;
  std::set<std::string> groups;
  std::vector<std::string> track1, track8;
  for (const auto& l : leaves)
  {
    EXPECT_EQ(l.second, "float") << l.first;
    const std::string leaf = l.first.substr(l.first.rfind('/') + 1);
    leaf_names.insert(leaf);
    // Takes the first part of the path: "/tracks/track1/solo1" gives "tracks".
    groups.insert(l.first.substr(1, l.first.find('/', 1) - 1));
    if (l.first.compare(0, 15, "/tracks/track1/") == 0) track1.push_back(leaf);
    if (l.first.compare(0, 15, "/tracks/track8/") == 0) track8.push_back(leaf);
  }
  EXPECT_EQ(leaf_names, std::set<std::string>(names.begin(), names.end()));
  EXPECT_EQ(groups, (std::set<std::string>{"track_select_multi", "tracks", "misc"}));
  EXPECT_EQ(track1, (std::vector<std::string>{"clip_launch1_1", "clip_launch1_2", "clip_launch1_3", "clip_launch1_4",
                                              "clip_launch1_5", "clip_stop1", "track_select1", "activator1", "solo1",
                                              "record_arm1", "fader1"}));
  // Track 8 lists its select button before its clip stop, the reverse of track 1 above. The order
  // is part of the expected description.
  EXPECT_EQ(track8[5], "track_select8");
  EXPECT_EQ(track8[6], "clip_stop8");
  const std::string start = "track_select_multi:complex{mtrack1:complex{knobs:complex{tknob1_1:float,";
  EXPECT_EQ(spec.compare(0, start.size(), start), 0);
  EXPECT_NE(spec.find("scene_launch:complex{scene_launch1:float,scene_launch2:float,scene_launch3:float,"
                      "scene_launch4:float,scene_launch5:float,stop_all_clips:float,knob_dir:float,fader9:float}"),
            std::string::npos);
}

TEST(MidiController, MessageMap)
{
  world = fake_world();
  world.ports = {"apc"};
  rig r;
  struct row
  {
    std::vector<unsigned char> message;
    // Only the outputs this message changes. The loop below requires all others to keep their
    // value, so an empty map means that the message has no effect.
    std::map<std::string, float> changes;
  };
  // The rows run in order on one module and build on each other, mainly through the bank. The low
  // four bits of the status are the channel: 0x92 is channel 2, so note 53 is the first clip of
  // track 3. Controller 23 right after 22 on channel 3 selects bank 3, counted from 0, so {0xB0,
  // 48, 30} then moves tknob4_1 although its own channel is 0. Moving a row can change what later
  // rows should expect.
  const row rows[] = {
      {{0x92, 53, 100}, {{"clip_launch3_1", 1.0f}, {"multi_clip_launch_1_3_1", 1.0f}}},
      {{0x82, 53, 0}, {{"clip_launch3_1", 0.0f}, {"multi_clip_launch_1_3_1", 0.0f}}},
      {{0x90, 60, 0}, {{"arrow_left", 1.0f}}},  // velocity 0 is still a press
      {{0xB0, 7, 127}, {{"fader1", 1.0f}}},
      {{0xB0, 7, 0}, {{"fader1", 0.0f}}},
      {{0xB8, 7, 127}, {{"fader9", 1.0f}}},
      {{0xB9, 7, 127}, {}},  // there is no fader 10
      {{0xBF, 7, 99}, {}},
      {{0xB5, 14, 64}, {{"fader9", scaled(64)}}},
      {{0xBF, 15, 127}, {{"crossfader", 1.0f}}},
      {{0xB0, 47, 65}, {{"knob_dir", 65.0f}}},
      {{0xB3, 16, 5}, {{"dknob1_1", scaled(5)}}},
      {{0xB3, 22, 10}, {{"dknob1_7", scaled(10)}}},
      {{0xB3, 23, 20}, {{"dknob4_8", scaled(20)}}},  // 22 then 23: bank 3
      {{0xB0, 48, 30}, {{"tknob4_1", scaled(30)}}},
      {{0xB0, 55, 31}, {{"tknob4_8", scaled(31)}}},
      {{0xB1, 23, 40}, {{"dknob4_8", scaled(40)}}},  // 23 without 22 keeps the bank
      {{0x90, 55, 1}, {{"clip_launch1_3", 1.0f}, {"multi_clip_launch_4_1_3", 1.0f}}},
      {{0xB0, 22, 1}, {{"dknob4_7", scaled(1)}}},
      {{0xB9, 23, 50}, {{"dknob4_8", scaled(50)}}},  // channel 9 names no bank
      {{0xB0, 48, 2}, {{"tknob4_1", scaled(2)}}},
      {{0xB0, 56, 2}, {}},
      {{0x90, 48, 1}, {{"record_arm1", 1.0f}}},
      {{0x97, 49, 1}, {{"solo8", 1.0f}}},
      {{0x97, 50, 1}, {{"activator8", 1.0f}}},
      {{0x97, 51, 1}, {{"track_select8", 1.0f}}},
      {{0x97, 52, 1}, {{"clip_stop8", 1.0f}}},
      {{0x98, 48, 1}, {}},  // tracks 9 to 16 do not exist
      {{0x9F, 57, 1}, {}},
      {{0x9F, 91, 1}, {{"play", 1.0f}}},  // the other notes ignore the channel
      {{0x90, 81, 1}, {{"stop_all_clips", 1.0f}}},
      {{0x90, 82, 1}, {{"scene_launch1", 1.0f}}},
      {{0x90, 86, 1}, {{"scene_launch5", 1.0f}}},
      {{0x90, 80, 1}, {{"master", 1.0f}}},
      {{0x90, 58, 1}, {{"clip_track", 1.0f}}},
      {{0x90, 65, 1}, {{"metronome", 1.0f}}},
      {{0x90, 87, 1}, {{"pan", 1.0f}}},
      {{0x90, 101, 1}, {{"nudge_minus", 1.0f}}},
      {{0x90, 47, 1}, {}},
      {{0x90, 66, 1}, {}},
      {{0x90, 79, 1}, {}},
      {{0x90, 102, 1}, {}},
      {{0xC0, 5}, {}},  // shorter messages
      {{0xF8}, {}},
      {{0xB0, 7}, {}},
      {{0xA0, 53, 100}, {}},  // other statuses
      {{0xC0, 53, 100}, {}},
      {{0xE0, 7, 127}, {}},
      {{0xF0, 53, 100, 0xF7}, {}},
  };
  for (const row& x : rows)
  {
    std::string name;
    for (unsigned char b : x.message)
    {
      // The trace shows the bytes in decimal, so 0xB0, 7, 127 reads "176 7 127".
      name += std::to_string(b) + " ";
    }
    SCOPED_TRACE(name);
    const std::map<std::string, float> before = r.outputs();
    world.queue.push_back(x.message);
    r.module->run();
    // Messages without effect, short ones included, must still be taken off the queue.
    EXPECT_TRUE(world.queue.empty());
    const std::map<std::string, float> after = r.outputs();
    // The map is keyed by name, so two outputs with the same name would make it smaller than 569.
    ASSERT_EQ(after.size(), 569u);
    for (const auto& a : after)
    {
      const auto change = x.changes.find(a.first);
      // Falls back to the value from before the run, which catches a message that also disturbs an
      // output it should not touch.
      const float want = change != x.changes.end() ? change->second : before.at(a.first);
      EXPECT_EQ(a.second, want) << a.first;
    }
  }
  EXPECT_EQ(r.module->bank, 3);

  // A whole queue is drained in one run, oldest first.
  world.queue = {{0xB0, 7, 1}, {0xB0, 7, 2}, {0xB0, 7, 3}};
  r.module->run();
  // Reading one message per run would leave 1/127 here, and reading newest first would end on the
  // same wrong value.
  EXPECT_EQ(r.outputs().at("fader1"), scaled(3));
  EXPECT_TRUE(world.queue.empty());
}

TEST(MidiController, PortSelection)
{
  world = fake_world();
  world.ports = {"a", "b", "c"};
  rig r;
  EXPECT_EQ(world.opened, std::vector<unsigned int>{0});
  r.module->run();
  EXPECT_FALSE(r.module->redeclare_in);
  // A selection above the last port opens the last one, once.
  r.select(7);
  r.module->run();
  // The selection still says 7 while port 2 is open. The second run must compare the limited
  // number, or it would open the port again in each frame.
  r.module->run();
  EXPECT_EQ(world.opened, (std::vector<unsigned int>{0, 2}));
  EXPECT_EQ(r.module->current_port, 2u);
  // A negative number counts as a very large one.
  r.select(-1);
  r.module->run();
  // The last port is already open, so limiting -1 to it leads to no new opening.
  EXPECT_EQ(world.opened, (std::vector<unsigned int>{0, 2}));
  r.select(1);
  r.module->run();
  EXPECT_EQ(world.opened, (std::vector<unsigned int>{0, 2, 1}));
  // A change in the port count asks for the inputs to be declared again.
  world.ports.push_back("d");
  r.module->run();
  EXPECT_TRUE(r.module->redeclare_in);
  EXPECT_EQ(r.module->port_count, 4u);
  EXPECT_EQ(world.opened, (std::vector<unsigned int>{0, 2, 1}));
  // The test plays the engine's part here: it clears the request, has the inputs declared again
  // and then asks for the description, which now lists four ports.
  r.module->redeclare_in = false;
  r.module->redeclare_in_params(r.in);
  r.module->module_info(&r.info);
  EXPECT_EQ(text(r.info.in_param_spec), "midi_source:enum?0__a|1__b|2__c|3__d");
}

TEST(MidiController, FailedPortIsTriedAgainWhenPortsChange)
{
  world = fake_world();
  // No port yet: the first open fails and the error becomes the module's message.
  rig r;
  // Declaration tries port 0 even when there are no ports, and the fake throws. The module catches
  // this and keeps the text as its message.
  EXPECT_TRUE(world.opened.empty());
  EXPECT_EQ(text(r.module->message), "module||no such port 0");
  EXPECT_EQ(text(r.info.in_param_spec), "midi_source:enum?");
  r.module->message = zel_string();
  // The count is still 0, so this run has no reason to try again.
  r.module->run();
  EXPECT_TRUE(world.opened.empty());
  // The controller is plugged in: the next change in the count opens it.
  world.ports = {"apc"};
  r.module->run();
  EXPECT_EQ(world.opened, std::vector<unsigned int>{0});
  world.queue.push_back({0xB0, 7, 127});
  r.module->run();
  EXPECT_EQ(r.outputs().at("fader1"), 1.0f);
  // A port that opened is not opened again when more appear.
  world.ports.push_back("other");
  r.module->run();
  EXPECT_EQ(world.opened, std::vector<unsigned int>{0});

  // Switching to a port that fails: the message, the outputs keep their values.
  world.failing = {1};
  r.select(1);
  r.module->run();
  EXPECT_EQ(text(r.module->message), "module||no such port 1");
  EXPECT_EQ(r.outputs().at("fader1"), 1.0f);
}

TEST(MidiController, InstancesHaveTheirOwnClients)
{
  world = fake_world();
  // Read instead of assumed to be 0, because other tests in the same process may have made modules
  // already.
  const int before = apc::num_modules;
  {
    rig a;
    rig b;
    EXPECT_EQ(a.module->client_name, "zelu_midi_" + std::to_string(before + 1));
    EXPECT_EQ(b.module->client_name, "zelu_midi_" + std::to_string(before + 2));
  }
  // Destroying a module deletes its input.
  EXPECT_EQ(world.deleted, 2);
  // The counter does not go down when modules are destroyed, so a later module does not reuse the
  // client name of an earlier one.
  EXPECT_EQ(apc::num_modules, before + 2);
}

TEST(MidiController, WithoutAnInput)
{
  world = fake_world();
  // Capturing starts before the rig is made, because the error is printed while the module is
  // being created.
  testing::internal::CaptureStderr();
  rig r(&make_none);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no MIDI here"), std::string::npos);
  EXPECT_EQ(r.module->midi_in, nullptr);
  EXPECT_EQ(text(r.info.in_param_spec), "midi_source:enum?");
  // With no input object, both a changed selection and a run have to pass without touching it, and
  // the outputs stay at their initial 0.
  r.select(3);
  r.module->run();
  for (const auto& v : r.outputs())
  {
    EXPECT_EQ(v.second, 0.0f) << v.first;
  }
}

// Here there is no ALSA sequencer: RtMidi's default API fails, and the module goes on without.
TEST(MidiController, DefaultApiWithoutSequencer)
{
  testing::internal::CaptureStderr();
  // Passes the factory that the variable already holds, so no fake is put in its place.
  rig r(zel_midi_make_input);
  const std::string err = testing::internal::GetCapturedStderr();
  // Where a sequencer does exist, the failure cannot be provoked, so the test is skipped instead
  // of failing.
  if (r.module->midi_in != nullptr)
  {
    GTEST_SKIP() << "this machine has a MIDI system";
  }
  EXPECT_NE(err.find("MidiInAlsa::initialize: error creating ALSA sequencer client object."), std::string::npos)
      << err;
  // A run without an input must not crash, and the port list stays empty.
  r.module->run();
  EXPECT_EQ(text(r.info.in_param_spec), "midi_source:enum?");
}
