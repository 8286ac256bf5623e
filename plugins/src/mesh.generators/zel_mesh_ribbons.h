// Line-like meshes: a waving ribbon between two points, the same ribbon hanging as cloth, a row
// of vertices along a ribbon for particle clouds, and the vertices of a closed B-spline through
// another mesh's vertices.
#ifndef ZEL_MESH_RIBBONS_H
#define ZEL_MESH_RIBBONS_H

#include <cstdint>

#include "module/zel_bspline.h"
#include "zel_mesh_basic_solids.h"

namespace zel_ribbon {

// The wave factor at position t along a ribbon: sin(phase + 3.14159 t) sin(-5.18674 t - phase),
// the sines in double on float arguments, the product rounded to float.
float wave(float phase, float t);

// The frame of a ribbon from S to E with up vector Uw: the unit direction, the unit up vector
// and side = dir x un. Zero vectors where a direction has no length.
struct frame {
  zel_vector3<float> dir, un, side;
};
frame make_frame(const zel_vector3<float>& S, const zel_vector3<float>& E, const zel_vector3<float>& Uw);

}  // namespace zel_ribbon

// Inputs the three ribbons share.
class module_mesh_ribbon_base : public module_mesh_generator_base {
 public:
  zel_module_param_float3* start_point = nullptr;
  zel_module_param_float3* end_point = nullptr;
  zel_module_param_float3* up_vector = nullptr;
  zel_module_param_float* width = nullptr;
  zel_module_param_float* skew_amp = nullptr;
  zel_module_param_float* time_amp = nullptr;

 protected:
  float vtime() const;
};

class module_mesh_ribbon : public module_mesh_ribbon_base {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;
};

class module_mesh_ribbon_cloth : public module_mesh_ribbon_base {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_float* damping_factor = nullptr;
  zel_module_param_float* step_size = nullptr;
  zel_module_param_float* stiffness = nullptr;
  zel_module_param_float* floor_y = nullptr;
  zel_module_param_int* reinit = nullptr;

  zel_array<zel_vector3<float>> rest_lengths;  // one entry a face: edges 0-1, 1-2, 2-0
  zel_array<zel_vector3<float>> velocities;    // one entry a vertex index
  zel_vector3<float> last_start{0.0f, 0.0f, 0.0f};
  bool needs_build = true;

 private:
  void build();
  void simulate_step();
};

class module_mesh_vertices_ribbon : public module_mesh_ribbon_base {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_float* num_segments = nullptr;
  zel_module_param_float* particle_scale = nullptr;
};

class module_mesh_bspline_vertices : public module_mesh_generator_base {
 public:
  // Bounds on the curve: steps per source vertex and points in all.
  static constexpr int32_t max_density = 4096;
  static constexpr int64_t max_points = 1 << 20;

  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_mesh* source = nullptr;
  zel_module_param_float* density = nullptr;
  zel_bspline spline;  // its point list borrows the source mesh's vertices
  bool needs_rebuild = true;
  // The source's timestamp at the last rebuild; the output gets timestamps of its own.
  int64_t built_source_timestamp = 0;
};

#endif
