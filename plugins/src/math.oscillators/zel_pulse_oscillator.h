// The pulse oscillator: half sine waves up and down that pause at the top and at the bottom
// until a trigger releases them.
#ifndef ZEL_PULSE_OSCILLATOR_H
#define ZEL_PULSE_OSCILLATOR_H

#include "zel_oscillators_common.h"

class module_plugin_maths_oscillators_pulse_oscillator : public zel_module {
 public:
  ~module_plugin_maths_oscillators_pulse_oscillator() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_float* trigger = nullptr;
  zel_module_param_float* amp = nullptr;
  zel_module_param_float* fade_speed = nullptr;
  zel_module_param_float* result1 = nullptr;

  float pulse_phase = 0.0f;
  bool paused = true;
  float direction = 1.0f;  // 1 rising towards the top, 2 falling towards the bottom
  float held = 0.0f;       // the last value computed
};

#endif
