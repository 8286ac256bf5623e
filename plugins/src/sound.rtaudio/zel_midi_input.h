#ifndef ZEL_SOUND_MIDI_INPUT_H
#define ZEL_SOUND_MIDI_INPUT_H

// The MIDI input the controller module reads, behind a thin seam: RtMidi's input by default, a
// fake one in tests. Errors arrive as RtMidiError, as RtMidi raises them.

#include <RtMidi.h>

#include <string>
#include <vector>

class zel_midi_input
{
public:
  virtual ~zel_midi_input() = default;
  virtual void ignore_types(bool sysex, bool timing, bool sensing) = 0;
  virtual unsigned int port_count() = 0;
  virtual std::string port_name(unsigned int port) = 0;
  virtual void open_port(unsigned int port, const std::string& name) = 0;
  virtual void close_port() = 0;
  // The oldest queued message; empty when the queue is empty.
  virtual void get_message(std::vector<unsigned char>* message) = 0;
};

// An RtMidi input on `api` for a client of that name with a queue of `queue_limit` messages.
zel_midi_input* zel_midi_rtmidi_input(RtMidi::Api api, const std::string& client_name, unsigned int queue_limit);

// Makes the controller module's input; RtMidi's default API unless a test swapped it.
typedef zel_midi_input* (*zel_midi_input_factory)(const std::string& client_name, unsigned int queue_limit);
extern zel_midi_input_factory zel_midi_make_input;

#endif
