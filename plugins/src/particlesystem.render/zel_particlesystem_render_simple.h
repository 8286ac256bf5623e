// "renderers;particlesystems;simple": every particle as a camera-facing textured quad or as a
// point sprite, with size, alpha and colour optionally following the particle's age through
// keyframe sequences sampled into lookup tables.
#ifndef ZEL_PARTICLESYSTEM_RENDER_SIMPLE_H
#define ZEL_PARTICLESYSTEM_RENDER_SIMPLE_H

#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "module/zel_particle.h"
#include "sequence/zel_sequence.h"
#include "zel_glsl/zel_glsl.h"
#include "zel_particle_lifespan.h"

class zel_gl_state;
class zel_texture;

// The defaults of vertex_program and fragment_program: point sprites sized by distance.
extern const char* const zel_particle_sprite_vertex_program;
extern const char* const zel_particle_sprite_fragment_program;

class module_particlesystem_render : public zel_module {
 public:
  zel_module_param_particlesystem* particlesystem = nullptr;
  zel_module_param_texture* texture = nullptr;
  zel_module_param_int* render_type = nullptr;
  zel_module_param_int* size_lifespan_type = nullptr;
  zel_module_param_int* color_lifespan_type = nullptr;
  zel_module_param_sequence* size_lifespan_sequence = nullptr;
  zel_module_param_sequence* alpha_lifespan_sequence = nullptr;
  zel_module_param_sequence* r_lifespan_sequence = nullptr;
  zel_module_param_sequence* g_lifespan_sequence = nullptr;
  zel_module_param_sequence* b_lifespan_sequence = nullptr;
  zel_module_param_string* vertex_program = nullptr;
  zel_module_param_string* fragment_program = nullptr;
  zel_module_param_int* ignore_particles_at_center = nullptr;
  zel_module_param_render* render_out = nullptr;

  zel_particlesystem<float>* particles_value = nullptr;
  zel_texture* texture_value = nullptr;

  zel_sequence size_working, alpha_working, red_working, green_working, blue_working;
  float size_table[zel_particle_lifespan::table_size];
  float alpha_table[zel_particle_lifespan::table_size];
  float red_table[zel_particle_lifespan::table_size];
  float green_table[zel_particle_lifespan::table_size];
  float blue_table[zel_particle_lifespan::table_size];

  zel_array<float> sizes_array;
  zel_array<zel_vector3<float>> colors_array;
  zel_array<float> alphas_array;
  zel_float_array sizes;
  zel_vector_array<float> colors;
  zel_float_array alphas;

  zel_glsl program;
  // Set when the program texts changed since the last link attempt: a program that failed to
  // link is not compiled again every frame.
  bool link_pending = false;
  zel_gl_state* gl_state = nullptr;

  module_particlesystem_render();

  void param_set_notify(const zel_string& name) override;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void redeclare_in_params(zel_module_param_list& in) override;
  bool init() override { return true; }
  void run() override {}
  void output(zel_module_param_abs* param) override;

  void calc_sizes();
  void calc_alphas();
  void calc_colors();

 private:
  void draw_quads(const zel_particle<float>* p, uint64_t count);
  void draw_points(const zel_particle<float>* p, uint64_t count);
  void draw_point_arrays(zel_particle<float>* p, uint64_t count);
  int int_value(const zel_module_param_int* param) const;
};

#endif
