#include "zel_listener_pulse.h"

#include "core/zel_module_engine_info.h"
#include "zel_sound_capture.h"

#include <cstdint>
#include <cstring>

zel_listener_pulse::~zel_listener_pulse()
{
  // A module deleted without on_delete must not keep the stream running for nobody.
  release_stream();
}

void zel_listener_pulse::module_info(zel_module_info* info)
{
  zel_listener_outputs::describe(info);
}

void zel_listener_pulse::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  _out.declare(in, out);
  loading_done = true;
}

bool zel_listener_pulse::init()
{
  if (!_holds_stream)
  {
    // A set-up that found no back end at all takes no reference; releasing one later would
    // take another listener's.
    const std::uint64_t before = rt_record_refcounter;
    setup_rtaudio_record();
    _holds_stream = rt_record_refcounter > before;
  }
  return true;
}

void zel_listener_pulse::run()
{
  // The callback applies the scale from its next block on; the listener that ran last decides.
  const float amp = engine_info != nullptr ? engine_info->amp : 1.0f;
  pa_audio_data.gain.store(_out.multiplier() * amp, std::memory_order_relaxed);

  // The latest block stays unchanged until the next call on this thread, and the copies are
  // the listener's own: readers of the outputs never see the capture thread writing.
  const zel_sound_analysis& latest = zel_capture_latest();
  std::memcpy(_out.wave_storage(), latest.wave_l, sizeof latest.wave_l);
  std::memcpy(_out.spectrum_storage(), latest.spectrum, sizeof latest.spectrum);
  _out.publish_wave();
  _out.publish_spectrum();
  _out.publish_levels(latest.vu[0], latest.vu[1]);
  _out.publish_octaves(latest.octaves);
}

void zel_listener_pulse::on_delete()
{
  release_stream();
  _out.release();
}

void zel_listener_pulse::release_stream()
{
  if (_holds_stream)
  {
    _holds_stream = false;
    shutdown_rtaudio_record();
  }
}
