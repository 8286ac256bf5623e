// The four render modules of the lines library: a bundle of gravity lines and a gravity ribbon
// that chase one point, a ribbon behind every particle of a particle system and ribbons behind a
// run of mesh vertices (drawn, or written into a mesh of the module's own).
#ifndef ZEL_LINES_MODULES_H
#define ZEL_LINES_MODULES_H

#include "foundation/zel_limits.h"
#include "foundation/zel_state_budget.h"
#include "module/zel_matrix.h"
#include "module/zel_mesh.h"
#include "module/zel_mesh_budget.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "zel_gravity_lines.h"

namespace zel_lines {
// Most ribbons one particle or mesh ribbon module keeps: each draws up to 2048 vertices a frame.
constexpr uint64_t max_strips = zel_limits::ribbon_strips.value;
// What one ribbon holds: the strip, its mass, its history and the two pointers to them.
constexpr uint64_t strip_bytes = sizeof(gravity_strip) + sizeof(Mass) +
                                 zel_lines::history_size * sizeof(zel_vector3<float>) + 2 * sizeof(void*);
// What one entry of a mesh ribbon's mesh takes: a vertex, its normal and texture coordinates,
// and a face.
constexpr uint64_t mesh_entry_bytes =
    2 * sizeof(zel_vector3<float>) + sizeof(zel_tex_coord2f) + sizeof(zel_face3);
}  // namespace zel_lines

class zel_module_render_gravity_lines : public zel_module {
 public:
  zel_module_param_float3* pos = nullptr;
  zel_module_param_float4* color0 = nullptr;
  zel_module_param_float4* color1 = nullptr;
  zel_module_param_float* friction = nullptr;
  zel_module_param_float* step_length = nullptr;
  zel_module_param_render* render_out = nullptr;
  gravity_lines lines;
  float last_time = -1;

  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void output(zel_module_param_abs* param) override;
};

class zel_module_render_gravity_ribbon : public zel_module {
 public:
  zel_module_param_float3* pos = nullptr;
  zel_module_param_float4* color0 = nullptr;
  zel_module_param_float4* color1 = nullptr;
  zel_module_param_float* friction = nullptr;
  zel_module_param_float* step_length = nullptr;
  zel_module_param_float* ribbon_width = nullptr;
  zel_module_param_float* length = nullptr;
  zel_module_param_render* render_out = nullptr;
  gravity_strip strip;
  float last_time = -1;

  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool init() override;
  void output(zel_module_param_abs* param) override;
};

// What the particle and mesh ribbon modules share: their strips and the per-frame set-up.
class zel_lines_strip_set {
 public:
  zel_avector<gravity_strip*> strips;  // a strip at every index below strips.used
  uint64_t count = 0;                  // how many take part in a frame
  bool cut = false;                    // the count asked for was cut, and that was said
  // Every strip held (idle ones too), in the state's memory.
  zel_budget_share memory{zel_state_budget::memory};

  zel_lines_strip_set() = default;
  zel_lines_strip_set(const zel_lines_strip_set&) = delete;
  zel_lines_strip_set& operator=(const zel_lines_strip_set&) = delete;

  // Makes fresh strips from the count up to `wanted`, or only lowers the count. A count beyond
  // ribbon_strips is cut to it, and one beyond what the state's memory gives to the strips held
  // (asked again every frame, so the rest come once memory is given back); m's message says so
  // once, until a count is given whole.
  void want(uint64_t wanted, zel_module& m);
  void destroy_all();
};

class zel_module_render_gravity_ribbon_particles : public zel_module {
 public:
  zel_module_param_float4* color0 = nullptr;
  zel_module_param_float4* color1 = nullptr;
  zel_module_param_float* friction = nullptr;
  zel_module_param_float* step_length = nullptr;
  zel_module_param_float* ribbon_width = nullptr;
  zel_module_param_float* length = nullptr;
  const zel_particlesystem<float>* particles = nullptr;
  zel_module_param_particlesystem* in_particlesystem = nullptr;
  zel_module_param_render* render_out = nullptr;
  zel_lines_strip_set set;

  ~zel_module_render_gravity_ribbon_particles() override;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool init() override;
  void output(zel_module_param_abs* param) override;
  void on_delete() override;
};

class zel_module_render_gravity_ribbon_mesh : public zel_module {
 public:
  zel_module_param_float4* color0 = nullptr;
  zel_module_param_float4* color1 = nullptr;
  zel_module_param_float* mesh_id_start = nullptr;
  zel_module_param_float* mesh_id_count = nullptr;
  zel_module_param_float* friction = nullptr;
  zel_module_param_float* step_length = nullptr;
  zel_module_param_float* ribbon_width = nullptr;
  zel_module_param_float* length = nullptr;
  zel_module_param_float* reset_pos = nullptr;
  zel_module_param_mesh* in_mesh = nullptr;
  zel_module_param_matrix* modelview_matrix = nullptr;
  zel_module_param_float3* upvector = nullptr;
  zel_module_param_render* render_out = nullptr;
  zel_module_param_mesh* mesh_out = nullptr;
  zel_lines_strip_set set;
  zel_mesh<float>* mesh = nullptr;         // the input's value while it is valid
  zel_mesh<float>* output_mesh = nullptr;  // ours, from init to on_delete
  zel_mesh_shares mesh_shares;             // what output_mesh holds of the state
  uint64_t mesh_entries = 0;               // the entries mesh_shares was last allowed
  zel_matrix<float> fallback_matrix;

  ~zel_module_render_gravity_ribbon_mesh() override;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool init() override;
  void output(zel_module_param_abs* param) override;
  void on_delete() override;
};

ZEL_MODULE_LIBRARY_DECLARE(lines);

#endif
