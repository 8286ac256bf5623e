// The visual fader ("system;visual_fader"): the meeting point of the player and a fader state.
// During a cross-fade the player writes the outgoing and incoming states' textures and the fade
// position into its inputs; the module hands them to the fader state's own graph, which draws
// the blend. Outside a cross-fade it hands on two small built-in checkerboards and a fade
// position that runs from 0 to 1 once a second.
#ifndef ZEL_PLUGIN_TEXTURE_VISUAL_FADER_H
#define ZEL_PLUGIN_TEXTURE_VISUAL_FADER_H

#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "module/zel_module_values.h"
#include "zel_texture/zel_texture.h"

class module_texture_visual_fader : public zel_module {
 public:
  module_texture_visual_fader();
  ~module_texture_visual_fader() override;

  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void output(zel_module_param_abs* param) override;

  // The built-in textures (A: blue and black, B: black and red, 2 x 2 texels each).
  zel_texture* builtin_a() { return &texture_a; }
  zel_texture* builtin_b() { return &texture_b; }

 private:
  zel_module_param_texture* texture_a_in = nullptr;
  zel_module_param_texture* texture_b_in = nullptr;
  zel_module_param_float* fade_pos_from_engine = nullptr;
  zel_module_param_float* fade_pos_in = nullptr;
  zel_module_param_float* fade_pos_out = nullptr;
  zel_module_param_texture* texture_a_out = nullptr;
  zel_module_param_texture* texture_b_out = nullptr;

  // Destroyed in reverse order: B first, then A.
  zel_texture texture_a;
  zel_texture texture_b;
  zel_bitmap bitmap_a;
  zel_bitmap bitmap_b;
  unsigned char pixels_a[16];
  unsigned char pixels_b[16];
};

#endif
