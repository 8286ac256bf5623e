// The two rectangle modules of render.basic: a textured rectangle with per-corner colours that
// can turn to face the camera, and a filled rectangle with an optional outline. Both are 2 x 2
// units (-1 to 1 in x and y, z = 0) before their own scaling.
#ifndef ZEL_RENDER_BASIC_RECTANGLES_H
#define ZEL_RENDER_BASIC_RECTANGLES_H

#include "module/zel_matrix.h"
#include "module/zel_vector3.h"
#include "zel_gl_state/zel_gl_state.h"
#include "zel_render_basic_common.h"

class module_render_basic_textured_rectangle : public zel_module {
 public:
  ~module_render_basic_textured_rectangle() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void output(zel_module_param_abs* param) override;

  // The corner vectors of the billboard (u and w, so that the corners are -2u, 2w, 2u, -2w)
  // from the cache's model view and projection. Leaves both of the cache's matrices, its
  // projection stack and GL's projection as they were, and the model view mode selected.
  static void billboard_corners(zel_gl_state* gl, zel_matrix<float>* m, zel_vector3<float>* u,
                                zel_vector3<float>* w);

  zel_module_param_float* global_alpha = nullptr;
  zel_module_param_int* facing_camera = nullptr;
  zel_module_param_float* x_aspect_ratio = nullptr;
  zel_module_param_float* size = nullptr;
  zel_module_param_texture* texture_in = nullptr;
  zel_module_param_float* angle = nullptr;
  zel_module_param_float4* color_multiplier = nullptr;
  zel_module_param_float4* color_center = nullptr;
  zel_module_param_float4* color_a = nullptr;
  zel_module_param_float4* color_b = nullptr;
  zel_module_param_float4* color_c = nullptr;
  zel_module_param_float4* color_d = nullptr;
  zel_module_param_float3* tex_coord_a = nullptr;
  zel_module_param_float3* tex_coord_b = nullptr;
  zel_module_param_float3* position = nullptr;
  zel_module_param_render* render_out = nullptr;

 private:
  // Working values of one output call.
  float multiplier[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float corner_a[2] = {0.0f, 0.0f};
  float corner_b[2] = {1.0f, 1.0f};
  zel_matrix<float> billboard;
  zel_vector3<float> half_u;
  zel_vector3<float> half_w;

  void vertex(zel_texture* texture, const float* color, float s, float t, float x, float y, float z);
};

class module_render_basic_colored_rectangle : public zel_module {
 public:
  ~module_render_basic_colored_rectangle() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void output(zel_module_param_abs* param) override;

  zel_module_param_float3* position = nullptr;
  zel_module_param_float3* size = nullptr;
  zel_module_param_float* angle = nullptr;
  zel_module_param_int* border_enable = nullptr;
  zel_module_param_float* border_width = nullptr;
  zel_module_param_float4* border_color = nullptr;
  zel_module_param_float3* rotation_axis = nullptr;
  zel_module_param_float4* color = nullptr;
  zel_module_param_render* render_out = nullptr;

 private:
  zel_matrix<float> saved_modelview;  // only meaningful during output
  zel_gl_state* gl_state = nullptr;
};

#endif
