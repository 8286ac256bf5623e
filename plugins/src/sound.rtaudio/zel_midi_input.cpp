#include "zel_midi_input.h"

#include <memory>

namespace {

class rtmidi_input : public zel_midi_input
{
public:
  rtmidi_input(RtMidi::Api api, const std::string& client_name, unsigned int queue_limit)
      : _in(api, client_name, queue_limit)
  {
  }

  void ignore_types(bool sysex, bool timing, bool sensing) override { _in.ignoreTypes(sysex, timing, sensing); }
  unsigned int port_count() override { return _in.getPortCount(); }
  std::string port_name(unsigned int port) override { return _in.getPortName(port); }
  void open_port(unsigned int port, const std::string& name) override { _in.openPort(port, name); }
  void close_port() override { _in.closePort(); }
  void get_message(std::vector<unsigned char>* message) override { _in.getMessage(message); }

private:
  RtMidiIn _in;
};

zel_midi_input* default_input(const std::string& client_name, unsigned int queue_limit)
{
  return zel_midi_rtmidi_input(RtMidi::UNSPECIFIED, client_name, queue_limit);
}

}  // namespace

zel_midi_input* zel_midi_rtmidi_input(RtMidi::Api api, const std::string& client_name, unsigned int queue_limit)
{
  return new rtmidi_input(api, client_name, queue_limit);
}

zel_midi_input_factory zel_midi_make_input = &default_input;
