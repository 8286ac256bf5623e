// The superformula solid, rebuilt only when a parameter changes, and a lightning bolt: a
// jittered line of vertices that leaves a random vertex of another mesh along its normal and
// keeps that start for a random number of frames.
#ifndef ZEL_MESH_SUPERSHAPE_LIGHTNING_H
#define ZEL_MESH_SUPERSHAPE_LIGHTNING_H

#include <cstdint>

#include "foundation/zel_mersenne_twister.h"
#include "zel_mesh_basic_solids.h"

class module_mesh_supershape : public module_mesh_generator_base {
 public:
  // Segments per angle at most: (2048 + 1)^2 vertices.
  static constexpr int32_t max_segments = 2048;

  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_float* x_num_segments = nullptr;
  zel_module_param_float* x_start = nullptr;
  zel_module_param_float* x_stop = nullptr;
  zel_module_param_float* x_a = nullptr;
  zel_module_param_float* x_b = nullptr;
  zel_module_param_float* x_n1 = nullptr;
  zel_module_param_float* x_n2 = nullptr;
  zel_module_param_float* x_n3 = nullptr;
  zel_module_param_float* x_m = nullptr;
  zel_module_param_float* y_start = nullptr;
  zel_module_param_float* y_stop = nullptr;
  bool rebuild = false;
  int64_t last_param_updates = -1;
};

class module_mesh_lightning_vertices : public module_mesh_generator_base {
 public:
  static constexpr int32_t max_points = 65536;

  module_mesh_lightning_vertices();
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_float* rand_seed = nullptr;
  zel_module_param_float* length = nullptr;
  zel_module_param_float* lifetime = nullptr;
  zel_module_param_float* num_points = nullptr;
  zel_module_param_float3* scaling = nullptr;
  zel_module_param_mesh* mesh_a = nullptr;
  mt_state generator;
  uint64_t start = 0;
  int64_t remaining_frames = 0;
  zel_vector3<float> step{0.0f, 0.0f, 0.0f};
  zel_vector3<float> walk{0.0f, 0.0f, 0.0f};
};

#endif
