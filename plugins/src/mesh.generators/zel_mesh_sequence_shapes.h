// Shapes that keyframe sequences or a single size control: a tube whose rings follow five
// sequences, a tube wound along a (p, q) torus knot, a flat plane whose texture coordinates
// wave with two sequences, and a square grid of power-of-two size. Each rebuilds only when an
// input changed and otherwise leaves its published mesh alone.
#ifndef ZEL_MESH_SEQUENCE_SHAPES_H
#define ZEL_MESH_SEQUENCE_SHAPES_H

#include <cstdint>

#include "sequence/zel_sequence_table.h"
#include "zel_mesh_basic_solids.h"

class module_mesh_abstract_hand : public module_mesh_generator_base {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_sequence* x_shape = nullptr;
  zel_module_param_sequence* y_shape = nullptr;
  zel_module_param_sequence* z_shape = nullptr;
  zel_module_param_float* x_shape_multiplier = nullptr;
  zel_module_param_float* y_shape_multiplier = nullptr;
  zel_module_param_float* z_shape_multiplier = nullptr;
  zel_module_param_float* size_shape_x_multiplier = nullptr;
  zel_module_param_float* size_shape_y_multiplier = nullptr;
  zel_module_param_sequence* size_shape_x = nullptr;
  zel_module_param_sequence* size_shape_y = nullptr;
  zel_module_param_float* num_sectors = nullptr;
  zel_module_param_float* num_stacks = nullptr;
  zel_module_param_float* last_vertex_index = nullptr;
  zel_sampled_sequence x_table, y_table, z_table, size_x_table, size_y_table;
};

class module_mesh_torus_knot : public module_mesh_generator_base {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_float* size_shape_x_multiplier = nullptr;
  zel_module_param_float* size_shape_y_multiplier = nullptr;
  zel_module_param_sequence* size_shape_x = nullptr;
  zel_module_param_sequence* size_shape_y = nullptr;
  zel_module_param_float* num_sectors = nullptr;
  zel_module_param_float* num_stacks = nullptr;
  zel_module_param_float* p = nullptr;
  zel_module_param_float* q = nullptr;
  zel_module_param_float* phi_offset = nullptr;
  zel_sampled_sequence size_x_table, size_y_table;
};

class module_mesh_plane_uv_distort : public module_mesh_generator_base {
 public:
  static const char* const default_shape;

  module_mesh_plane_uv_distort();
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_float* x_res = nullptr;
  zel_module_param_float* y_res = nullptr;
  zel_module_param_sequence* x_shape = nullptr;
  zel_module_param_sequence* z_shape = nullptr;
  zel_module_param_float* x_shape_multiplier = nullptr;
  zel_module_param_float* z_shape_multiplier = nullptr;
  zel_sampled_sequence x_table, z_table;  // hold the sequence values; 0.5 comes off on reading
};

class module_mesh_grid : public module_mesh_generator_base {
 public:
  // 2^11 = 2048 on a side, four million vertices, is as large as a grid gets.
  static constexpr int32_t max_power = 11;

  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_float* power_of_two_size = nullptr;
  bool first_run = false;
};

#endif
