/*
 * Wraps RtMidiIn so that a port that fails to open raises RtMidiError even where RtMidi would only
 * warn. While openPort runs, an error callback records the first report, and open_port throws it
 * afterwards; the other calls pass straight through.
 */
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
  // Some APIs only warn about a port that cannot be opened (JACK with no such port) and go on
  // unconnected: every report during the call counts as a failure.
  void open_port(unsigned int port, const std::string& name) override
  {
    _failed = false;
    // With a callback set, RtMidi hands errors to it instead of throwing, so warnings and errors
    // alike end up in _failed.
    _in.setErrorCallback(&record_error, this);
    try
    {
      _in.openPort(port, name);
    }
    catch (...)
    {
      // Needed on this way out too: a callback left in place would swallow errors that port_count
      // and get_message should throw.
      _in.setErrorCallback(nullptr, nullptr);
      throw;
    }
    _in.setErrorCallback(nullptr, nullptr);
    if (_failed)
    {
      throw RtMidiError(_error, _error_type);
    }
  }
  void close_port() override { _in.closePort(); }
  void get_message(std::vector<unsigned char>* message) override { _in.getMessage(message); }

private:
  static void record_error(RtMidiError::Type type, const std::string& text, void* self)
  {
    rtmidi_input* in = static_cast<rtmidi_input*>(self);
    // Later reports of the same call are dropped, so the first one is what gets thrown.
    if (!in->_failed)
    {
      in->_failed = true;
      in->_error = text;
      in->_error_type = type;
    }
  }

  RtMidiIn _in;
  bool _failed = false;
  std::string _error;
  RtMidiError::Type _error_type = RtMidiError::UNSPECIFIED;
};

zel_midi_input* default_input(const std::string& client_name, unsigned int queue_limit)
{
  return zel_midi_rtmidi_input(RtMidi::UNSPECIFIED, client_name, queue_limit);
}

}  // namespace

// The caller owns the returned input and has to delete it.
zel_midi_input* zel_midi_rtmidi_input(RtMidi::Api api, const std::string& client_name, unsigned int queue_limit)
{
  return new rtmidi_input(api, client_name, queue_limit);
}

zel_midi_input_factory zel_midi_make_input = &default_input;
