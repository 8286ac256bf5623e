// The output module "outputs;screen": the end of every drawing chain. Before the chain connected
// to `screen` draws, it clears the frame and puts GL and the state cache into the frame's start
// state; afterwards it gives the cache back the material colours it found.
#ifndef ZEL_OUTPUT_SCREEN_OPENGL_H
#define ZEL_OUTPUT_SCREEN_OPENGL_H

#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "zel_gl_state/zel_gl_state.h"

class module_output_screen_opengl : public zel_module {
 public:
  module_output_screen_opengl() = default;
  ~module_output_screen_opengl() override = default;

  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool activate_offscreen() override;
  void deactivate_offscreen() override;
  void stop() override {}

  zel_module_param_render* screen = nullptr;
  zel_module_param_int* opengl_silent = nullptr;
  zel_module_param_float* gamma_correction = nullptr;  // shown to users, no effect on drawing
  zel_module_param_float4* clear_color = nullptr;

 private:
  bool silent() const;

  zel_gl_state* gl_state = nullptr;
  // The cache's material block as activate_offscreen found it, for deactivate_offscreen.
  float saved_material[zel_gl_state::material_property_count][zel_gl_state::material_face_count][4] = {};
};

#endif
