// The line and the two line-strip modules of render.basic. The line-strip modules draw a float
// array (an audio wave or spectrum, say) across x = -1 .. 1: the oscilloscope with the samples as
// heights, the colour line flat with each sample blending its colour between two colours.
#ifndef ZEL_RENDER_BASIC_LINES_H
#define ZEL_RENDER_BASIC_LINES_H

#include <cstdint>

#include "zel_render_basic_common.h"

class module_render_line : public zel_module {
 public:
  ~module_render_line() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void output(zel_module_param_abs* param) override;

  zel_module_param_float3* point_a = nullptr;
  zel_module_param_float3* point_b = nullptr;
  zel_module_param_float4* color_a = nullptr;
  zel_module_param_float4* color_b = nullptr;
  zel_module_param_float* width = nullptr;  // declared and saved, not used by the drawing
  zel_module_param_render* render_out = nullptr;
};

// The x position of every sample, kept while the sample count stays the same. Its used count is
// the count the positions were computed for.
class zel_render_basic_x_positions {
 public:
  zel_array<float> x;

  // Makes x hold n positions, evenly from -1 (first) to 1 (last); a single sample sits at 0.
  // False when the storage cannot be had (x is then empty).
  bool update(uint64_t n);
};

// What both line-strip modules hold and do alike: the data input, where the strip is placed, the
// x positions. The modules keep one each as a member.
class zel_render_basic_strip {
 public:
  zel_module_param_float_array* data_in = nullptr;
  zel_module_param_float3* position = nullptr;
  zel_module_param_float3* size = nullptr;
  zel_module_param_float* angle = nullptr;
  zel_module_param_float* line_width = nullptr;
  zel_module_param_float3* rotation_axis = nullptr;
  zel_module_param_render* render_out = nullptr;

  zel_float_array* data = nullptr;  // data_in's value during output; null while it is not valid
  zel_render_basic_x_positions positions;

  // data_in and the spatial inputs and line width, in declaration order.
  void declare(zel_module_param_list& in, float default_angle);
  void declare_output(zel_module_param_list& out);
  // Refreshes data from data_in and returns its samples, or null: then render_out is 0.
  zel_array<float>* samples();
  // Pushes GL's model view, switches line smoothing on and places the strip: translate, rotate
  // (in turns), scale.
  void place();
  void set_line_width();
  // Ends the strip and gives the model view back.
  void finish();
};

class module_render_basic_oscilloscope : public zel_module {
 public:
  ~module_render_basic_oscilloscope() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void output(zel_module_param_abs* param) override;

  zel_render_basic_strip strip;
  zel_module_param_float4* color = nullptr;
};

class module_render_basic_simple_colorline : public zel_module {
 public:
  ~module_render_basic_simple_colorline() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void output(zel_module_param_abs* param) override;

  zel_render_basic_strip strip;
  zel_module_param_float4* color_a = nullptr;  // where a sample is 1
  zel_module_param_float4* color_b = nullptr;  // where a sample is 0
};

#endif
