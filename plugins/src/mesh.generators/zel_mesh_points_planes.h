// Points and small faces: reproducible random vertices in a box (a point source with its own
// Mersenne Twister generator), a fixed translucent cloud sheet with random heights and colours,
// and small squares strung along a closed B-spline through another mesh's vertices.
#ifndef ZEL_MESH_POINTS_PLANES_H
#define ZEL_MESH_POINTS_PLANES_H

#include <cstdint>

#include "foundation/zel_mersenne_twister.h"
#include "module/zel_2dgrid_mesh.h"
#include "module/zel_bspline.h"
#include "zel_mesh_basic_solids.h"

class module_mesh_vertices_rand_points : public module_mesh_generator_base {
 public:
  static constexpr int32_t max_points = 1 << 20;

  module_mesh_vertices_rand_points();
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_float* rand_seed = nullptr;
  zel_module_param_float* num_points = nullptr;
  zel_module_param_float3* scaling = nullptr;
  mt_state generator;
  bool build = false;
};

class module_mesh_cloud_plane : public module_mesh_generator_base {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;
};

class module_mesh_planeworld : public module_mesh_generator_base {
 public:
  static constexpr uint64_t max_path_points = 500;

  ~module_mesh_planeworld() override;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;
  void on_delete() override;

  zel_module_param_mesh* bspline_vertices_mesh = nullptr;
  zel_bspline spline;  // borrows the input's vertices, or owns a copy of the first 500
  zel_2dgrid_mesh grid;
};

// The seed a float parameter gives: truncated toward zero after clamping to the 32-bit range;
// not a number gives 0.
int32_t zel_seed_from_float(float v);

#endif
