// "renderers;particlesystems;sparks": line strips that jump between neighbouring particles, bent
// sideways by a float array such as the audio wave, with a line width built from energies that
// every particle gathers over time.
#ifndef ZEL_PARTICLESYSTEM_RENDER_SPARKS_H
#define ZEL_PARTICLESYSTEM_RENDER_SPARKS_H

#include <cstdint>

#include "foundation/zel_avector.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "module/zel_particle.h"

class zel_gl_state;

class module_particlesystem_render_sparks : public zel_module {
 public:
  static constexpr uint64_t max_particles = 300;  // the partner search is quadratic

  zel_module_param_particlesystem* particlesystem = nullptr;
  zel_module_param_float_array* float_array_in = nullptr;
  zel_module_param_float* proximity_level = nullptr;
  zel_module_param_float4* color = nullptr;
  zel_module_param_render* render_out = nullptr;

  bool seeded = false;
  zel_particlesystem<float>* particles_value = nullptr;
  zel_float_array* float_array_value = nullptr;
  zel_avector<float> energies;
  zel_avector<float> speeds;
  zel_avector<int32_t> sparked;

  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void output(zel_module_param_abs* param) override;

 private:
  bool has_sparked(int32_t index) const;
  void seed_up_to(uint64_t n);
};

#endif
