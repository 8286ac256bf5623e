// The oscillator: a waveform (noise, sine, saw, square, triangle, quadratic) over the real
// clock, the state's time or an outside drive, scaled by amp and moved by ofs.
#ifndef ZEL_OSCILLATOR_H
#define ZEL_OSCILLATOR_H

#include "zel_oscillators_common.h"

class module_plugin_maths_oscillator : public zel_module {
 public:
  ~module_plugin_maths_oscillator() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_int* osc_type = nullptr;
  zel_module_param_float* freq = nullptr;
  zel_module_param_float* amp = nullptr;
  zel_module_param_float* ofs = nullptr;
  zel_module_param_float* phase = nullptr;
  zel_module_param_int* time_source = nullptr;
  zel_module_param_int* drive_type = nullptr;
  zel_module_param_float* drive = nullptr;
  zel_module_param_float* result = nullptr;

  float osc_time = 0.0f;     // the drive position, carried from frame to frame
  float noise_timer = 0.0f;  // seconds since the last noise value
};

#endif
