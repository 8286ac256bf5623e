#ifndef ZEL_SOUND_LISTENER_PULSE_H
#define ZEL_SOUND_LISTENER_PULSE_H

#include "zel_listener_common.h"

// The listener that captures audio itself: it holds one reference on the shared capture
// stream from init to on_delete and every frame copies the stream's latest analysed block into
// arrays of its own, so that what it publishes is never rewritten under a reader by the
// capture thread. Without a device (or before the first block) its outputs are zeros.
class zel_listener_pulse : public zel_module
{
public:
  zel_listener_pulse() = default;
  ~zel_listener_pulse() override;

  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool init() override;
  void run() override;
  void on_delete() override;

  const zel_listener_outputs& outputs() const { return _out; }
  // Whether this listener holds a reference on the capture stream.
  bool holds_stream() const { return _holds_stream; }

private:
  void release_stream();

  zel_listener_outputs _out;
  bool _holds_stream = false;
};

#endif
