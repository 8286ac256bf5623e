// "renderers;particlesystems;render_particlesystem_ext": the living particles as point sprites
// from a vertex buffer; the program looks the size and colour over the age up in two 1-D float
// textures baked from the lifespan sequences, so the lookups run on the GPU.
#ifndef ZEL_PARTICLESYSTEM_RENDER_EXT_H
#define ZEL_PARTICLESYSTEM_RENDER_EXT_H

#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "module/zel_particle.h"
#include "sequence/zel_quaternion.h"
#include "sequence/zel_sequence.h"
#include "zel_glsl/zel_glsl.h"
#include "zel_vbo_bucket.h"

class zel_gl_state;
class zel_texture;

extern const char* const zel_particle_ext_vertex_program;
extern const char* const zel_particle_ext_fragment_program;

struct zel_lookup_color {
  float r, g, b, a;
};

class module_particlesystem_render_ext : public zel_module {
 public:
  static constexpr int lookup_entries = 8192;
  static constexpr int lookup_texels = 8191;

  zel_module_param_particlesystem* particlesystem = nullptr;
  zel_module_param_texture* texture = nullptr;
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
  zel_texture* size_lookup = nullptr;
  zel_texture* color_lookup = nullptr;
  zel_glsl program;
  zel_gl_state* gl_state = nullptr;
  zel_vbo_bucket<zel_face1, 0u, 35040u, zel_quaternion<float>, zel_tex_coord2f> bucket;
  zel_array<float> size_lookup_array;
  zel_array<zel_lookup_color> color_lookup_array;
  uint64_t drawn_count = 0;
  // Set when the program texts changed since the last link attempt.
  bool link_pending = false;

  ~module_particlesystem_render_ext() override;

  void param_set_notify(const zel_string& name) override;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void redeclare_in_params(zel_module_param_list& in) override;
  bool init() override { return true; }
  void run() override;
  void output(zel_module_param_abs* param) override;
  void on_delete() override;

  void calc_sizes();
  void calc_alphas();
  void calc_colors();

 private:
  void upload_sizes();
  void upload_colors();
  void free_lookups();
};

#endif
