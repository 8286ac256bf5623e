// Chain modules that each hold one item of plain GL state while the chain connected to render_in
// draws: blending, depth testing, polygon modes, colour, fog, culling, normalisation, line width,
// buffer clears and the depth function. Those that restore read the previous value from the
// state cache (never from GL) and write it back through the cache afterwards.
#ifndef ZEL_RENDER_GL_STATE_H
#define ZEL_RENDER_GL_STATE_H

#include "zel_render_gl_common.h"

// Declares eleven modules of one shape: each has a render_in and a render_out parameter and
// overrides activate_offscreen. All but the colour module also override deactivate_offscreen, the
// place where a change made on the way in can be undone. Five of them hold a gl_state pointer and
// saved_ members, which can carry earlier values from the first call to the second. There is room
// for one set of saved values per instance. Parameter pointers start null, and the defaulted
// destructors release none of them.
class module_render_gl_blend_mode : public zel_module {
 public:
  ~module_render_gl_blend_mode() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool activate_offscreen() override;
  void deactivate_offscreen() override;
  void output(zel_module_param_abs* param) override;

  zel_module_param_int* source_blend = nullptr;
  zel_module_param_int* dest_blend = nullptr;
  // In OpenGL the constant blend colour enters the result only when a factor refers to it, so with
  // other factors a change here is not visible.
  zel_module_param_float4* blend_color = nullptr;
  zel_module_param_render* render_in = nullptr;
  zel_module_param_render* render_out = nullptr;

 private:
  zel_gl_state* gl_state = nullptr;
  // The two factors, the constant colour and the enable flag form one record. Restoring only part
  // of it would leave later drawing with a mix of two blend setups, so a new blend setting needs
  // its own saved member here.
  int saved_src = 6;
  int saved_dst = 7;
  float saved_color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  bool saved_enabled = false;
};

// Test and mask are separate settings but interact: OpenGL writes no depth while the depth test is
// disabled, whatever the mask says. Both therefore have a saved value.
class module_render_gl_depth_buffer : public zel_module {
 public:
  ~module_render_gl_depth_buffer() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool activate_offscreen() override;
  void deactivate_offscreen() override;
  void output(zel_module_param_abs* param) override;

  zel_module_param_int* depth_test = nullptr;
  zel_module_param_int* depth_mask = nullptr;
  zel_module_param_render* render_in = nullptr;
  zel_module_param_render* render_out = nullptr;

 private:
  zel_gl_state* gl_state = nullptr;
  int saved_mask = 0;
  int saved_test = 0;
};

// Front and back faces each have their own polygon mode, so two values are saved. Keeping just one
// would lose the earlier state whenever the two sides differed.
class module_render_gl_rendering_mode : public zel_module {
 public:
  ~module_render_gl_rendering_mode() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool activate_offscreen() override;
  void deactivate_offscreen() override;
  void output(zel_module_param_abs* param) override;

  zel_module_param_render* render_in = nullptr;
  zel_module_param_int* front_facing = nullptr;
  zel_module_param_int* back_facing = nullptr;
  zel_module_param_int* smooth_edges = nullptr;  // declared and kept, no effect
  zel_module_param_render* render_out = nullptr;

 private:
  zel_gl_state* gl_state = nullptr;
  int saved_front = 2;
  int saved_back = 2;
};

// This class has no deactivate_offscreen of its own and no saved member, so the object has nowhere
// to keep an earlier colour.
class module_render_gl_color : public zel_module {
 public:
  ~module_render_gl_color() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool activate_offscreen() override;
  void output(zel_module_param_abs* param) override;

  zel_module_param_float4* color = nullptr;
  zel_module_param_render* render_in = nullptr;
  zel_module_param_render* render_out = nullptr;
};

// Unlike the blend module, this one overrides deactivate_offscreen without any saved member, so
// the object holds no record of earlier fog settings.
class module_render_gl_fog : public zel_module {
 public:
  ~module_render_gl_fog() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool activate_offscreen() override;
  void deactivate_offscreen() override;
  void output(zel_module_param_abs* param) override;

  zel_module_param_int* status = nullptr;
  zel_module_param_float4* fog_color = nullptr;
  // OpenGL uses a start and an end only for linear fog, where the unfogged share is (end -
  // distance) / (end - start). With start 10 and end 50, a point at 30 keeps (50 - 30) / (50 - 10)
  // = 0.5 of its own colour. Equal values would make the divisor zero.
  zel_module_param_float* fog_start = nullptr;
  zel_module_param_float* fog_end = nullptr;
  zel_module_param_render* render_in = nullptr;
  zel_module_param_render* render_out = nullptr;
};

class module_render_gl_backface_culling : public zel_module {
 public:
  ~module_render_gl_backface_culling() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool activate_offscreen() override;
  void deactivate_offscreen() override;
  void output(zel_module_param_abs* param) override;

  zel_module_param_int* status = nullptr;
  zel_module_param_render* render_in = nullptr;
  zel_module_param_render* render_out = nullptr;
};

// There is no setting and no output override here, so the module has just its two render
// parameters. Normalisation matters for lighting under a scaled matrix: a uniform scale of 2
// shortens transformed normals to 0.5, which would halve diffuse light if they were not brought
// back to unit length.
class module_render_gl_normalize : public zel_module {
 public:
  ~module_render_gl_normalize() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool activate_offscreen() override;
  void deactivate_offscreen() override;

  zel_module_param_render* render_in = nullptr;
  zel_module_param_render* render_out = nullptr;
};

class module_render_gl_line_width : public zel_module {
 public:
  ~module_render_gl_line_width() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool activate_offscreen() override;
  void deactivate_offscreen() override;

  zel_module_param_render* render_in = nullptr;
  zel_module_param_float* width = nullptr;
  zel_module_param_render* render_out = nullptr;

 private:
  zel_gl_state* gl_state = nullptr;
  // Starts at 1, which is also OpenGL's initial line width. OpenGL rejects a width of zero or less
  // with an error and keeps the old one.
  float saved_width = 1.0f;
};

// deactivate_offscreen is empty because a clear cannot be undone: the old depth values are gone. A
// depth clear also obeys the depth mask, so it changes nothing while depth writes are off.
class module_render_gl_depth_buffer_clear : public zel_module {
 public:
  ~module_render_gl_depth_buffer_clear() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool activate_offscreen() override;
  void deactivate_offscreen() override {}
  void output(zel_module_param_abs* param) override;

  zel_module_param_render* render_in = nullptr;
  zel_module_param_render* render_out = nullptr;
};

// Holds the comparison alone. Switching the test on or off belongs to
// module_render_gl_depth_buffer, and the comparison has no effect while the test is disabled.
class module_render_gl_depth_func : public zel_module {
 public:
  ~module_render_gl_depth_func() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool activate_offscreen() override;
  void deactivate_offscreen() override;
  void output(zel_module_param_abs* param) override;

  zel_module_param_int* depth_func = nullptr;
  zel_module_param_render* render_in = nullptr;
  zel_module_param_render* render_out = nullptr;

 private:
  zel_gl_state* gl_state = nullptr;
  int saved_function = 1;
};

// Colour and depth have separate integer switches, and clear_color concerns the colour buffer
// alone. As with the depth clear above, there is nothing to restore afterwards.
class module_render_gl_buffer_clear : public zel_module {
 public:
  ~module_render_gl_buffer_clear() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool activate_offscreen() override;
  void deactivate_offscreen() override {}
  void output(zel_module_param_abs* param) override;

  zel_module_param_render* render_in = nullptr;
  zel_module_param_int* color_buffer = nullptr;
  zel_module_param_float4* clear_color = nullptr;
  zel_module_param_int* depth_buffer = nullptr;
  zel_module_param_render* render_out = nullptr;
};

#endif
