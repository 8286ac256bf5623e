// The blur ("texture;effects;blur"): a separable 11-tap GLSL filter over the glow_source texture,
// drawn in run into two float colour buffers used in turn as target and source: horizontal into
// A, vertical into B, and with passes TWO a second, four times wider pair. The output is B.
#ifndef ZEL_PLUGIN_TEXTURE_BLUR_H
#define ZEL_PLUGIN_TEXTURE_BLUR_H

#include "foundation/zel_state_budget.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "zel_gl_state/zel_gl_state.h"
#include "zel_glsl/zel_glsl.h"
#include "zel_texture/zel_texture.h"
#include "zel_texture_common.h"

class module_texture_effect_blur : public zel_module {
 public:
  ~module_texture_effect_blur() override;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;
  void start() override;
  void stop() override;
  void on_delete() override;

  // For tests and diagnostics.
  int width() const { return buffer_width; }
  int height() const { return buffer_height; }
  zel_texture* buffer_a() const { return buffer_a_; }
  zel_texture* buffer_b() const { return buffer_b_; }
  bool program_linked() const { return program.linked; }
  int passes_drawn() const { return passes_drawn_; }

  static const char* const vertex_text;
  static const char* const fragment_text;

 private:
  void make_buffers();
  void release_buffers();
  // Whether both buffers may be made w x h: within picture_pixels and the state's memory, which
  // they then hold. Otherwise the message names the limit (once while that size is asked).
  bool size_allowed(int w, int h);
  void link_program();
  void draw_pass(zel_texture* target, zel_texture* source, float offset_s, float offset_t);

  zel_module_param_texture* glow_source = nullptr;
  zel_module_param_texture* texture_out = nullptr;
  zel_module_param_int* texture_size = nullptr;
  zel_module_param_int* passes = nullptr;
  zel_module_param_float* start_value = nullptr;
  zel_module_param_float* attenuation = nullptr;

  int size_option = 3;
  int buffer_width = 256;
  int buffer_height = 256;
  zel_texture* buffer_a_ = nullptr;  // owned
  zel_texture* buffer_b_ = nullptr;  // owned
  zel_budget_share buffer_share{zel_state_budget::memory};  // both buffers, in the state's memory
  zel_texture_lib::surface_size refused_size;  // the size last refused, said once
  zel_glsl program;
  GLint location_offset = -1;
  GLint location_texture = -1;
  GLint location_attenuation = -1;
  zel_gl_state* gl_state = &zel_gl_state::instance;
  int passes_drawn_ = 0;  // in the last run
};

#endif
