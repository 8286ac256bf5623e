// Render surfaces: modules that draw the chain connected to their render_in into an offscreen
// texture and publish it. The graph calls activate_offscreen before it pulls render_in (the
// module rebuilds its buffers when a build input or the size changed, then binds the buffer) and
// deactivate_offscreen after it (the capture ends and the texture is published).
//
//   render_surface_single: two colour+depth buffers, alternated for feedback
//   render_surface_color_depth_buffer: one colour+depth buffer that can share another's depth
//   render_surface_color_buffer: one colour+depth buffer, only its colour published
//   render_buffer: colour and depth renderbuffers, optionally multisampled, resolved to a texture
#ifndef ZEL_PLUGIN_TEXTURE_SURFACES_H
#define ZEL_PLUGIN_TEXTURE_SURFACES_H

#include "foundation/zel_state_budget.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "zel_gl_state/zel_gl_state.h"
#include "zel_texture/zel_texture.h"
#include "zel_texture_common.h"

class zel_texture_render_surface : public zel_module {
 public:
  ~zel_texture_render_surface() override;

  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool can_run() override;
  bool activate_offscreen() override;
  void deactivate_offscreen() override;
  void start() override;
  void stop() override;
  void on_delete() override;

  // For tests and diagnostics.
  int width() const { return surface_width; }
  int height() const { return surface_height; }
  zel_texture* buffer(int index) const { return buffers[index]; }
  // What the buffers hold of the state's memory.
  uint64_t bytes_held() const { return buffer_share.held(); }

 protected:
  enum surface_kind { single, color_depth, color_only, render_buffer_kind };
  explicit zel_texture_render_surface(surface_kind kind) : kind_(kind) {}

 private:
  bool rebuild_needed();
  bool size_allowed(uint64_t bytes);
  bool rebuilt(int index) const;
  uint64_t bytes_at(int width, int height, bool is_float, bool own_depth, bool multisampled) const;
  void rebuild();
  void rebuild_one(zel_texture* buffer);
  void release_buffers();
  zel_texture* current_target(int feedback) const;
  int max_side() const;

  zel_module_param_render* render_in = nullptr;
  zel_module_param_int* support_feedback = nullptr;
  zel_module_param_int* float_texture = nullptr;
  zel_module_param_int* alpha_channel = nullptr;
  zel_module_param_int* multisample = nullptr;
  zel_module_param_float4* clear_color = nullptr;
  zel_module_param_int* texture_size = nullptr;
  zel_module_param_float* size_x = nullptr;
  zel_module_param_float* size_y = nullptr;
  zel_module_param_texture* depth_buffer_in = nullptr;
  zel_module_param_texture* color_out = nullptr;  // texture_out or color_buffer
  zel_module_param_texture* depth_buffer_out = nullptr;

  int surface_width = 512;
  int surface_height = 512;
  // The size the buffers were last made at, and a size refused (so that it is said once).
  int built_width = 512;
  int built_height = 512;
  zel_texture_lib::surface_size refused_size;  // the size last refused, said once
  zel_budget_share buffer_share;  // the buffers in the state's memory
  uint64_t buffer_bytes[2] = {0, 0};  // what each buffer holds as it was last made
  bool stopped = false;           // between stop and start: no buffers, none made
  bool start_refused = false;     // start could make no buffer (said once)
  int size_option = -1;
  int last_float_texture = 0;
  int last_alpha_channel = 1;
  int last_support_feedback = 1;
  int last_multisample = 0;
  GLuint last_depth_name = 0;
  zel_texture* buffers[2] = {nullptr, nullptr};  // owned; the second one for feedback only
  bool has_second_buffer = true;
  bool buffer_toggle = false;
  zel_texture* depth_output = nullptr;  // owned; names the buffer's depth texture
  zel_gl_state* gl_state = &zel_gl_state::instance;

  surface_kind kind_;
};

class zel_module_rendered_texture_single : public zel_texture_render_surface {
 public:
  zel_module_rendered_texture_single() : zel_texture_render_surface(single) {}
};

class module_texture_render_surface_color_depth_buffer : public zel_texture_render_surface {
 public:
  module_texture_render_surface_color_depth_buffer() : zel_texture_render_surface(color_depth) {}
};

class module_texture_render_surface_color_buffer : public zel_texture_render_surface {
 public:
  module_texture_render_surface_color_buffer() : zel_texture_render_surface(color_only) {}
};

class module_texture_render_buffer : public zel_texture_render_surface {
 public:
  module_texture_render_buffer() : zel_texture_render_surface(render_buffer_kind) {}
};

#endif
