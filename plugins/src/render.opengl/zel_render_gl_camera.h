// The orbit, target and free-look cameras set the projection and the viewing transform for their
// chain and put both matrices back afterwards; gl_get_camera_orientation reads the camera's axis
// back out of the model view.
//
// A perspective that divides by zero (aspect 0, near equal to far) is not loaded: the projection
// stays as it was. A viewing transform whose eye, centre or up vector is not finite is not
// multiplied in either.
#ifndef ZEL_RENDER_GL_CAMERA_H
#define ZEL_RENDER_GL_CAMERA_H

#include "module/zel_matrix.h"
#include "module/zel_vector3.h"
#include "zel_render_gl_common.h"

// What the three cameras share: the two saved matrices, the perspective and the look-at.
struct zel_render_gl_camera_matrices {
  float saved_projection[16];
  float saved_modelview[16];

  void save(zel_gl_state* gs);
  void restore(zel_gl_state* gs);
  // Perspective with |near| and the model view mode current afterwards, as the cache's perspective
  // leaves it.
  static void perspective(zel_gl_state* gs, float fov, double aspect, float near_clipping, float far_clipping);
  static void look_at(zel_gl_state* gs, const float* eye, const float* center, const float* up);
};

class module_render_gl_orbit_camera : public zel_module {
 public:
  ~module_render_gl_orbit_camera() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool activate_offscreen() override;
  void deactivate_offscreen() override;
  void output(zel_module_param_abs* param) override;

  zel_module_param_float3* rotation = nullptr;
  zel_module_param_float* distance = nullptr;
  zel_module_param_float3* destination = nullptr;
  zel_module_param_float3* upvector = nullptr;
  zel_module_param_float* fov = nullptr;
  zel_module_param_float* near_clipping = nullptr;
  zel_module_param_float* far_clipping = nullptr;
  zel_module_param_int* perspective_correct = nullptr;
  zel_module_param_render* render_in = nullptr;
  zel_module_param_render* render_out = nullptr;

 private:
  zel_gl_state* gl_state = nullptr;
  zel_render_gl_camera_matrices matrices;
  zel_vector3<float> rotation_vector;  // the last rotation input, normalised
};

class module_render_gl_target_camera : public zel_module {
 public:
  ~module_render_gl_target_camera() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool activate_offscreen() override;
  void deactivate_offscreen() override;
  void output(zel_module_param_abs* param) override;

  zel_module_param_float3* position = nullptr;
  zel_module_param_float3* destination = nullptr;
  zel_module_param_float3* upvector = nullptr;
  zel_module_param_float* fov = nullptr;
  zel_module_param_float* near_clipping = nullptr;
  zel_module_param_float* far_clipping = nullptr;
  zel_module_param_int* perspective_correct = nullptr;
  zel_module_param_render* render_in = nullptr;
  zel_module_param_render* render_out = nullptr;

 private:
  zel_gl_state* gl_state = nullptr;
  zel_render_gl_camera_matrices matrices;
};

class module_render_gl_freelook_camera : public zel_module {
 public:
  ~module_render_gl_freelook_camera() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool activate_offscreen() override;
  void deactivate_offscreen() override;
  void output(zel_module_param_abs* param) override;

  zel_module_param_float3* position = nullptr;
  zel_module_param_float3* rotation = nullptr;  // the viewing direction; its length does not matter
  zel_module_param_float3* upvector = nullptr;
  zel_module_param_float* fov = nullptr;
  zel_module_param_float* near_clipping = nullptr;
  zel_module_param_float* far_clipping = nullptr;
  zel_module_param_render* render_in = nullptr;
  zel_module_param_render* render_out = nullptr;

 private:
  zel_gl_state* gl_state = nullptr;
  zel_render_gl_camera_matrices matrices;
};

class module_render_gl_get_camera_orientation : public zel_module {
 public:
  ~module_render_gl_get_camera_orientation() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void output(zel_module_param_abs* param) override;

  zel_module_param_render* render_in = nullptr;
  zel_module_param_float3* direction_out = nullptr;
  zel_module_param_render* render_out = nullptr;

 private:
  zel_gl_state* gl_state = nullptr;
  zel_matrix<float> copy;  // the model view last read
};

#endif
