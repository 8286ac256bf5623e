// Beat detection on a sound level: a beat is the frame on which the level enters the range
// (low, high); a random share of the beats is passed on as well.
#ifndef ZEL_INSIDE_RANGE_H
#define ZEL_INSIDE_RANGE_H

#include "zel_oscillators_common.h"

class module_plugin_maths_oscillators_inside_range : public zel_module {
 public:
  ~module_plugin_maths_oscillators_inside_range() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_float* sound_in = nullptr;
  zel_module_param_float* range_low = nullptr;
  zel_module_param_float* range_high = nullptr;
  zel_module_param_float* randomness = nullptr;
  zel_module_param_float* every_beat = nullptr;
  zel_module_param_float* random_beat = nullptr;
  zel_module_param_float* in_range = nullptr;

  bool inside = false;  // the level was inside the range on the previous frame
};

#endif
