#include "zel_listener_mediaplayer.h"

#include "core/zel_module_engine_info.h"

#include <algorithm>

zel_listener_mediaplayer::~zel_listener_mediaplayer()
{
  delete _analyser;
}

void zel_listener_mediaplayer::module_info(zel_module_info* info)
{
  zel_listener_outputs::describe(info);
}

void zel_listener_mediaplayer::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  _out.declare(in, out);
  delete _analyser;
  _analyser = new zel_mediaplayer_analyser();
  loading_done = true;
}

bool zel_listener_mediaplayer::init()
{
  return true;
}

void zel_listener_mediaplayer::run()
{
  // Host audio counts only when slot 0 was really set: the list may have been grown by a
  // module that keeps its own arrays further up, leaving slot 0 empty.
  const zel_engine_float_array* host = engine_info != nullptr ? engine_info->get_float_array(0) : nullptr;
  if (host != nullptr && _analyser != nullptr)
  {
    const float amp = engine_info->amp;
    const float g = 0.4f * amp * _out.multiplier();
    // Only elements below both counts exist; a short wave is padded with zeros.
    const zel_avector<float>& source = host->array;
    std::size_t count = static_cast<std::size_t>(std::min(source.used, source.allocated));
    if (source.elements == nullptr)
    {
      count = 0;
    }
    float* const wave = _out.wave_storage();
    float* const spectrum = _out.spectrum_storage();
    const float level = _analyser->analyse(source.elements, count, g, wave, spectrum);
    _out.publish_levels(level, level);
    _out.publish_wave();
  }

  // Republished every frame, analysed or not.
  _out.publish_spectrum();
  float octaves[zel_sound_octave_count];
  zel_sound_octaves_halfstep(_out.spectrum_storage(), octaves);
  _out.publish_octaves(octaves);
}

void zel_listener_mediaplayer::on_delete()
{
  _out.release();
  delete _analyser;
  _analyser = nullptr;
}
