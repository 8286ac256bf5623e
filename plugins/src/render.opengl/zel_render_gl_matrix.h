// Modules that change one GL matrix for their chain and put it back afterwards (translate,
// rotate, rotate by a quaternion, scale, multiply by a matrix input, a 2-D orthographic and a
// frustum projection), and one that reads a matrix into the graph. All of them work on the state
// cache's software matrices, never on matrices read back from GL.
//
// A factor that is not finite (a zero axis, frustum bounds that divide by zero, non-numbers from
// a state) is not multiplied in: the matrix stays as it was, in the cache and in GL.
#ifndef ZEL_RENDER_GL_MATRIX_H
#define ZEL_RENDER_GL_MATRIX_H

#include "module/zel_matrix.h"
#include "zel_render_gl_common.h"

class module_render_gl_translate : public zel_module {
 public:
  ~module_render_gl_translate() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool activate_offscreen() override;
  void deactivate_offscreen() override;
  void output(zel_module_param_abs* param) override;

  zel_module_param_float3* translation = nullptr;
  zel_module_param_render* render_in = nullptr;
  zel_module_param_render* render_out = nullptr;

 private:
  zel_gl_state* gl_state = nullptr;
  float saved[16];
};

class module_render_gl_rotate : public zel_module {
 public:
  ~module_render_gl_rotate() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool activate_offscreen() override;
  void deactivate_offscreen() override;
  void output(zel_module_param_abs* param) override;

  zel_module_param_float3* axis = nullptr;
  zel_module_param_float* angle = nullptr;  // in turns: 1.0 is a full turn
  zel_module_param_render* render_in = nullptr;
  zel_module_param_render* render_out = nullptr;

 private:
  zel_gl_state* gl_state = nullptr;
  float saved[16];
};

class module_render_gl_rotate_quat : public zel_module {
 public:
  ~module_render_gl_rotate_quat() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool activate_offscreen() override;
  void deactivate_offscreen() override;
  void output(zel_module_param_abs* param) override;

  zel_module_param_quaternion* rotation = nullptr;
  zel_module_param_int* matrix_target = nullptr;
  zel_module_param_int* invert_rotation = nullptr;
  zel_module_param_render* render_in = nullptr;
  zel_module_param_render* render_out = nullptr;

  // The rotation matrix of a quaternion (x, y, z, w) as GL reads it: it turns by the
  // conjugate of q. The identity when the quaternion's squared norm is not above 0.
  static void rotation_matrix(const float* q, float* out);

 private:
  zel_gl_state* gl_state = nullptr;
  float saved[16];
  float quaternion[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // the last rotation, normalised
  int applied_mode = -1;  // the mode the activation changed, -1 none
};

class module_render_gl_scale : public zel_module {
 public:
  ~module_render_gl_scale() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool activate_offscreen() override;
  void deactivate_offscreen() override;
  void output(zel_module_param_abs* param) override;

  zel_module_param_float3* scale = nullptr;
  zel_module_param_int* matrix = nullptr;
  zel_module_param_render* render_in = nullptr;
  zel_module_param_render* render_out = nullptr;

 private:
  zel_gl_state* gl_state = nullptr;
  float saved[16];
  int applied_mode = -1;
};

class module_render_gl_matrix_multiply : public zel_module {
 public:
  ~module_render_gl_matrix_multiply() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool activate_offscreen() override;
  void deactivate_offscreen() override;
  void output(zel_module_param_abs* param) override;

  zel_module_param_matrix* matrix_in = nullptr;
  zel_module_param_int* matrix_target = nullptr;
  zel_module_param_render* render_in = nullptr;
  zel_module_param_render* render_out = nullptr;

 private:
  zel_gl_state* gl_state = nullptr;
  float saved[16];
  const zel_matrix<float>* matrix_used = nullptr;  // the value the last activation used, or null
  int32_t applied = 0;                             // 1 when that activation changed a matrix
  int applied_mode = -1;
};

class module_render_gl_matrix_get : public zel_module {
 public:
  ~module_render_gl_matrix_get() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void output(zel_module_param_abs* param) override;

  zel_module_param_int* matrix_target = nullptr;
  zel_module_param_render* render_in = nullptr;
  zel_module_param_matrix* matrix_out = nullptr;
  zel_module_param_render* render_out = nullptr;

 private:
  zel_gl_state* gl_state = nullptr;
  zel_matrix<float> copy;  // the matrix last read
};

class module_render_gl_ortho_2d : public zel_module {
 public:
  ~module_render_gl_ortho_2d() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool activate_offscreen() override;
  void deactivate_offscreen() override;
  void output(zel_module_param_abs* param) override;

  zel_module_param_float3* scale = nullptr;  // declared, never read
  zel_module_param_render* render_in = nullptr;
  zel_module_param_render* render_out = nullptr;

 private:
  zel_gl_state* gl_state = nullptr;
  float saved[16];
};

class module_render_gl_frustum : public zel_module {
 public:
  ~module_render_gl_frustum() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool activate_offscreen() override;
  void deactivate_offscreen() override;
  void output(zel_module_param_abs* param) override;

  zel_module_param_float* left = nullptr;
  zel_module_param_float* right = nullptr;
  zel_module_param_float* bottom = nullptr;
  zel_module_param_float* top = nullptr;
  zel_module_param_float* near = nullptr;
  zel_module_param_float* far = nullptr;
  zel_module_param_render* render_in = nullptr;
  zel_module_param_render* render_out = nullptr;

 private:
  zel_gl_state* gl_state = nullptr;
  float saved[16];
};

#endif
