// The float sequencer: plays the first second of a keyframe curve as a float, looping,
// triggered, ping-ponging or following a trigger level, over the real clock, the state's time
// or an outside drive. The curve is sampled into a table when it changes, so that a frame costs
// one lookup.
#ifndef ZEL_FLOAT_SEQUENCER_H
#define ZEL_FLOAT_SEQUENCER_H

#include <vector>

#include "sequence/zel_sequence.h"
#include "zel_oscillators_common.h"

class module_plugin_maths_oscillators_float_sequencer : public zel_module {
 public:
  module_plugin_maths_oscillators_float_sequencer();
  ~module_plugin_maths_oscillators_float_sequencer() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_sequence* float_sequence = nullptr;
  zel_module_param_int* behaviour = nullptr;
  zel_module_param_float* trigger = nullptr;
  zel_module_param_float* trigger_reverse = nullptr;  // shown and saved; playback ignores it
  zel_module_param_float* length = nullptr;
  zel_module_param_float* drive = nullptr;
  zel_module_param_int* time_source = nullptr;
  zel_module_param_int* drive_type = nullptr;
  zel_module_param_float* result = nullptr;

  float position = 0.0f;  // in the units of length
  float total_time = 0.0f;
  float delta = 0.0f;
  float previous_trigger = 0.0f;
  int pingpong = 0;  // 0 resting at the start, 1 forward, 2 holding the end, 3 backward
  float previous_drive = 0.0f;
  zel_sequence sequence;     // the working copy of the curve
  std::vector<float> table;  // the curve's first second, 8192 samples

  // The table entry nearest to f / length of the table; NaN and anything outside the table
  // land on its ends.
  static uint64_t lookup_index(float f, float length);

 private:
  void resample();
  float pingpong_position(float trigger_now);
};

#endif
