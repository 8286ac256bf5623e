/*
 * Turns MIDI messages into float outputs. declare_params creates the outputs under fixed names and
 * opens the current port; after that each run settles which port is open, then empties the queue
 * through handle, which passes control changes to control_change and note messages to note. Knobs
 * and multi-clip pads write to the current bank, which two consecutive knob messages can switch.
 * If the constructor gets no MIDI input, midi_in stays null and the outputs keep their zeros.
 */
#include "zel_midi_apc40.h"

#include <algorithm>
#include <cstdio>

int zel_module_midi_akai_apc_40_controller::num_modules = 0;

namespace {

// The order is the index into misc: the last fifteen are reached as 10 + (note - 87), so note 91
// gives index 14, play. Moving a name would put one button's value under another output.
const char* const misc_names[zel_module_midi_akai_apc_40_controller::misc_count] = {
    "crossfader", "clip_track", "device_on_off", "arrow_left", "arrow_right", "detail_view", "rec_quant",
    "midi_overdub", "metronome", "master", "pan", "send_a", "send_b", "send_c", "play", "stop", "record",
    "up", "down", "right", "left", "shift", "tap_tempo", "nudge_plus", "nudge_minus"};
enum
{
  misc_crossfader = 0,
  misc_clip_track = 1,    // notes 58-65 give misc 1-8
  misc_master = 9,        // note 80
  misc_pan = 10,          // notes 87-101 give misc 10-24
};

std::string n(int v)
{
  return std::to_string(v);
}

std::string multi_name(int t, int a, int b)
{
  return "multi_clip_launch_" + n(t) + "_" + n(a) + "_" + n(b);
}

const char* const port_name_for_open = "RtMidi Input";

zel_module_param_float* create_output(zel_module_param_list& out, const std::string& name)
{
  zel_module_param_float* p =
      static_cast<zel_module_param_float*>(out.create(ZEL_PARAM_FLOAT, name.c_str(), false, false));
  if (p != nullptr)
  {
    p->set(0.0f, 0);
  }
  return p;
}

void set(zel_module_param_float* p, float v)
{
  if (p != nullptr)
  {
    p->set(v, 0);
  }
}

// Port names go into an enum option: blanks and ":" would break the parameter text's syntax.
std::string option_name(std::string s)
{
  for (char& c : s)
  {
    if (c == ' ' || c == ':')
    {
      c = '_';
    }
  }
  return s;
}

}  // namespace

// Describes the outputs as nested groups: one for each bank with its knobs and 40 multi-clip pads,
// then the tracks, then misc. The names have to be those that declare_params creates, though the
// order differs. The string is built on the first call and kept, so the reference stays valid.
const std::string& zel_module_midi_akai_apc_40_controller::out_param_spec()
{
  static const std::string spec = [] {
    std::string s = "track_select_multi:complex{";
    for (int t = 1; t <= 8; ++t)
    {
      s += (t > 1 ? ",mtrack" : "mtrack") + n(t) + ":complex{knobs:complex{";
      for (int k = 1; k <= 8; ++k)
      {
        s += (k > 1 ? ",tknob" : "tknob") + n(t) + "_" + n(k) + ":float";
      }
      for (int k = 1; k <= 8; ++k)
      {
        s += ",dknob" + n(t) + "_" + n(k) + ":float";
      }
      s += "}";
      for (int a = 1; a <= 8; ++a)
      {
        for (int b = 1; b <= 5; ++b)
        {
          s += "," + multi_name(t, a, b) + ":float";
        }
      }
      s += "}";
    }
    s += "},tracks:complex{";
    for (int t = 1; t <= 8; ++t)
    {
      s += (t > 1 ? ",track" : "track") + n(t) + ":complex{";
      for (int k = 1; k <= 5; ++k)
      {
        s += (k > 1 ? ",clip_launch" : "clip_launch") + n(t) + "_" + n(k) + ":float";
      }
      if (t == 8)
      {
        s += ",track_select8:float,clip_stop8:float";
      }
      else
      {
        s += ",clip_stop" + n(t) + ":float,track_select" + n(t) + ":float";
      }
      s += ",activator" + n(t) + ":float,solo" + n(t) + ":float,record_arm" + n(t) + ":float,fader" + n(t) +
           ":float}";
    }
    s += ",scene_launch:complex{";
    for (int k = 1; k <= 5; ++k)
    {
      s += "scene_launch" + n(k) + ":float,";
    }
    s += "stop_all_clips:float,knob_dir:float,fader9:float}},misc:complex{";
    for (int i = 0; i < misc_count; ++i)
    {
      s += std::string(i > 0 ? "," : "") + misc_names[i] + ":float";
    }
    s += "}";
    return s;
  }();
  return spec;
}

// Walks the same loops as declare_params and must change together with it. The sum is 569: 320
// multi-clip pads, 128 knobs, 9 faders, 80 track buttons, 5 scene buttons, 2 single outputs and 25
// misc.
const std::vector<std::string>& zel_module_midi_akai_apc_40_controller::output_names()
{
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (int t = 1; t <= 8; ++t)
    {
      for (int a = 1; a <= 8; ++a)
      {
        for (int b = 1; b <= 5; ++b)
        {
          v.push_back(multi_name(t, a, b));
        }
      }
      for (int k = 1; k <= 8; ++k)
      {
        v.push_back("tknob" + n(t) + "_" + n(k));
      }
      for (int k = 1; k <= 8; ++k)
      {
        v.push_back("dknob" + n(t) + "_" + n(k));
      }
    }
    for (int t = 1; t <= 9; ++t)
    {
      v.push_back("fader" + n(t));
      if (t <= 8)
      {
        for (int k = 1; k <= 5; ++k)
        {
          v.push_back("clip_launch" + n(t) + "_" + n(k));
        }
        v.push_back("track_select" + n(t));
        v.push_back("clip_stop" + n(t));
        v.push_back("activator" + n(t));
        v.push_back("solo" + n(t));
        v.push_back("record_arm" + n(t));
      }
    }
    for (int k = 1; k <= 5; ++k)
    {
      v.push_back("scene_launch" + n(k));
    }
    v.push_back("stop_all_clips");
    v.push_back("knob_dir");
    for (const char* m : misc_names)
    {
      v.push_back(m);
    }
    return v;
  }();
  return names;
}

zel_module_midi_akai_apc_40_controller::zel_module_midi_akai_apc_40_controller()
{
  ++num_modules;
  client_name = "zelu_midi_" + std::to_string(num_modules);
  try
  {
    midi_in = zel_midi_make_input(client_name, queue_limit);
    if (midi_in != nullptr)
    {
      // False means not ignored: RtMidi would otherwise drop sysex, timing and active sensing.
      // They enter the queue and run drains them with the rest.
      midi_in->ignore_types(false, false, false);
    }
  }
  catch (const RtMidiError& e)
  {
    e.printMessage();
    // The factory may have thrown, leaving midi_in null, or ignore_types may have, leaving an
    // input to free. Null afterwards tells the other methods to do without MIDI.
    delete midi_in;
    midi_in = nullptr;
  }
}

zel_module_midi_akai_apc_40_controller::~zel_module_midi_akai_apc_40_controller()
{
  delete midi_in;
  midi_in = nullptr;
}

void zel_module_midi_akai_apc_40_controller::module_info(zel_module_info* info)
{
  info->identifier = "sound;midi;akai_apc_40_controller";
  info->description = "This represents the Akai APC20 midi\ncontroller.";
  info->component_class = "system";
  info->output = 0;
  std::string spec = "midi_source:enum?";
  unsigned int ports = 0;
  if (midi_in != nullptr)
  {
    try
    {
      ports = midi_in->port_count();
      for (unsigned int i = 0; i < ports; ++i)
      {
        spec += (i > 0 ? "|" : "") + std::to_string(i) + "__" + option_name(midi_in->port_name(i));
      }
    }
    catch (const RtMidiError& e)
    {
      e.printMessage();
    }
  }
  // Remembers the count found while the option list was built, so that run can tell when the list
  // is out of date. It is 0 when there is no input or the ports can't be counted.
  port_count = ports;
  info->in_param_spec = spec.c_str();
  info->out_param_spec = out_param_spec().c_str();
}

void zel_module_midi_akai_apc_40_controller::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  for (int t = 0; t < 8; ++t)
  {
    for (int a = 0; a < 8; ++a)
    {
      for (int b = 0; b < 5; ++b)
      {
        multi_clip_launch[t][a][b] = create_output(out, multi_name(t + 1, a + 1, b + 1));
      }
    }
    for (int k = 0; k < 8; ++k)
    {
      tknob[t][k] = create_output(out, "tknob" + n(t + 1) + "_" + n(k + 1));
    }
    for (int k = 0; k < 8; ++k)
    {
      dknob[t][k] = create_output(out, "dknob" + n(t + 1) + "_" + n(k + 1));
    }
  }
  for (int t = 0; t < 9; ++t)
  {
    fader[t] = create_output(out, "fader" + n(t + 1));
    if (t < 8)
    {
      for (int k = 0; k < 5; ++k)
      {
        clip_launch[t][k] = create_output(out, "clip_launch" + n(t + 1) + "_" + n(k + 1));
      }
      track_select[t] = create_output(out, "track_select" + n(t + 1));
      clip_stop[t] = create_output(out, "clip_stop" + n(t + 1));
      activator[t] = create_output(out, "activator" + n(t + 1));
      solo[t] = create_output(out, "solo" + n(t + 1));
      record_arm[t] = create_output(out, "record_arm" + n(t + 1));
    }
  }
  for (int k = 0; k < 5; ++k)
  {
    scene_launch[k] = create_output(out, "scene_launch" + n(k + 1));
  }
  stop_all_clips = create_output(out, "stop_all_clips");
  knob_dir = create_output(out, "knob_dir");
  for (int i = 0; i < misc_count; ++i)
  {
    misc[i] = create_output(out, misc_names[i]);
  }
  redeclare_in_params(in);
  open_current();
  loading_done = true;
}

void zel_module_midi_akai_apc_40_controller::redeclare_in_params(zel_module_param_list& in)
{
  midi_source = static_cast<zel_module_param_int*>(in.create(ZEL_PARAM_INT, "midi_source", false, false));
  if (midi_source != nullptr)
  {
    midi_source->set(0, 0);
  }
}

void zel_module_midi_akai_apc_40_controller::open_current()
{
  if (midi_in == nullptr)
  {
    return;
  }
  try
  {
    // RtMidi may warn when a port is opened over an open one, and the input turns a report during
    // opening into a failure, so the old port is closed first.
    midi_in->close_port();
    midi_in->open_port(current_port, port_name_for_open);
    open_failed = false;
  }
  catch (const RtMidiError& e)
  {
    open_failed = true;
    message = zel_string("module||") + zel_string(e.getMessage().c_str());
  }
}

void zel_module_midi_akai_apc_40_controller::run()
{
  if (midi_in == nullptr)
  {
    return;
  }
  const std::uint32_t selection =
      midi_source != nullptr && midi_source->value_current != nullptr
          ? static_cast<std::uint32_t>(midi_source->value_current[0])
          : 0u;
  // With 3 ports a selection of 5 gives port 2, and so does a negative one, which the cast made
  // huge. With no ports, port_count - 1u wraps to the largest 32-bit value and the selection
  // passes unchanged.
  const std::uint32_t wanted = std::min(port_count - 1u, selection);
  if (wanted != current_port)
  {
    // Set before the attempt, so a port that fails to open isn't tried again on every run.
    current_port = wanted;
    open_current();
  }

  unsigned int count = port_count;
  try
  {
    count = midi_in->port_count();
  }
  catch (const RtMidiError& e)
  {
    e.printMessage();
  }
  if (count != port_count)
  {
    port_count = count;
    redeclare_in = true;
    // A port that could not be opened may be the one that has just appeared.
    if (open_failed)
    {
      // The comparison of wanted and current_port can't catch this case: going from 0 ports to 1
      // with selection 0, both are 0. port_count is already the new one here, so the selection is
      // limited by the ports that exist now.
      current_port = std::min(port_count - 1u, selection);
      open_current();
    }
  }

  for (;;)
  {
    try
    {
      midi_in->get_message(&_message);
    }
    catch (const RtMidiError& e)
    {
      e.printMessage();
      // Leaves the loop, since a call that goes on failing would otherwise hold up the render
      // thread.
      break;
    }
    if (_message.empty())
    {
      break;
    }
    handle(_message);
  }
}

// Sorts by the status byte: the high half is the kind and the low half the channel, so 0xB2 is a
// control change on channel 2. Other kinds with three or more bytes change no output but are still
// remembered.
void zel_module_midi_akai_apc_40_controller::handle(const std::vector<unsigned char>& m)
{
  // Shorter messages (program change, clock, sensing, ...) map to nothing.
  if (m.size() < 3)
  {
    return;
  }
  const unsigned int s = m[0];
  const unsigned int d1 = m[1];
  const unsigned int d2 = m[2];
  if (s >= 0xB0 && s <= 0xBF)
  {
    control_change(s - 0xB0, d1, d2);
  }
  else if (s >= 0x90 && s <= 0x9F)
  {
    note(s - 0x90, d1, 1.0f);
  }
  else if (s >= 0x80 && s <= 0x8F)
  {
    note(s - 0x80, d1, 0.0f);
  }
  // Stored after the dispatch, so that control_change still finds the message before the current
  // one here. Stored earlier, the bank test would compare a message with itself and never succeed.
  previous_message[0] = static_cast<unsigned char>(s);
  previous_message[1] = static_cast<unsigned char>(d1);
  previous_message[2] = static_cast<unsigned char>(d2);
}

// Picks the output by controller number; unlisted numbers do nothing. Values 0 to 127 become 0 to
// 1, except that knob_dir gets the raw value. Fader 9 is reached in two ways: controller 7 on
// channel 8, and controller 14 on any channel.
void zel_module_midi_akai_apc_40_controller::control_change(unsigned int c, unsigned int d1, unsigned int d2)
{
  const float v = static_cast<float>(d2) * (1.0f / 127.0f);
  if (d1 == 7)
  {
    if (c < 9)
    {
      set(fader[c], v);
    }
  }
  else if (d1 == 14)
  {
    set(fader[8], v);
  }
  else if (d1 == 15)
  {
    set(misc[misc_crossfader], v);
  }
  else if (d1 >= 16 && d1 <= 22)
  {
    set(dknob[bank][d1 - 16], v);
  }
  else if (d1 == 23)
  {
    // Knob 7 then knob 8 selects the bank of the channel; there are eight banks.
    if (previous_message[1] == 22 && c < 8)
    {
      // Changed before the knob is stored, so its value already lands in the new bank. Controllers
      // 22 and then 23 on channel 3 select bank 3, whose outputs start with tknob4_, dknob4_ and
      // multi_clip_launch_4_.
      bank = c;
    }
    set(dknob[bank][7], v);
  }
  else if (d1 == 47)
  {
    set(knob_dir, static_cast<float>(d2));
  }
  else if (d1 >= 48 && d1 <= 55)
  {
    set(tknob[bank][d1 - 48], v);
  }
}

// The value is 1 for note on and 0 for note off; the velocity isn't used. From note 58 on, the
// channel doesn't matter.
void zel_module_midi_akai_apc_40_controller::note(unsigned int c, unsigned int d1, float v)
{
  if (d1 >= 48 && d1 <= 57)
  {
    // Track buttons exist for channels 0 to 7 only.
    if (c >= 8)
    {
      return;
    }
    switch (d1)
    {
      case 48: set(record_arm[c], v); break;
      case 49: set(solo[c], v); break;
      case 50: set(activator[c], v); break;
      case 51: set(track_select[c], v); break;
      case 52: set(clip_stop[c], v); break;
      // Notes 53 to 57 are the five clips of a track. Note 55 on channel 2 in bank 4 sets
      // clip_launch3_3 and multi_clip_launch_5_3_3; the first is written in whatever bank is
      // current, the second only in bank 4.
      default:
        set(clip_launch[c][d1 - 53], v);
        set(multi_clip_launch[bank][c][d1 - 53], v);
        break;
    }
    return;
  }
  if (d1 >= 58 && d1 <= 65)
  {
    set(misc[misc_clip_track + (d1 - 58)], v);
  }
  else if (d1 == 80)
  {
    set(misc[misc_master], v);
  }
  else if (d1 == 81)
  {
    set(stop_all_clips, v);
  }
  else if (d1 >= 82 && d1 <= 86)
  {
    set(scene_launch[d1 - 82], v);
  }
  else if (d1 >= 87 && d1 <= 101)
  {
    set(misc[misc_pan + (d1 - 87)], v);
  }
}
