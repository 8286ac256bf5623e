// "renderers;particlesystems;render_particle_center": one camera-facing quad per particle,
// stretched from a fixed centre point out to the particle.
#ifndef ZEL_PARTICLESYSTEM_RENDER_CENTER_H
#define ZEL_PARTICLESYSTEM_RENDER_CENTER_H

#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "module/zel_particle.h"

class zel_gl_state;
class zel_texture;

class module_particlesystem_render_c : public zel_module {
 public:
  zel_module_param_particlesystem* particlesystem = nullptr;
  zel_module_param_texture* texture = nullptr;
  // Three components, preset to 0, 1, 0 by declare_params.
  zel_module_param_float3* position = nullptr;
  zel_module_param_float* alpha = nullptr;
  zel_module_param_float* size = nullptr;
  zel_module_param_render* render_out = nullptr;

  // Borrowed from the inputs at the start of each output call and not freed here; null when the
  // input is missing or not valid.
  zel_particlesystem<float>* particles_value = nullptr;
  zel_texture* texture_value = nullptr;
  // Loop counter of output, kept as a member; after a full pass it equals the particle count.
  uint64_t particle_index = 0;
  zel_gl_state* gl_state = nullptr;

  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void output(zel_module_param_abs* param) override;
};

#endif
