// Fixed shapes: a needle of five points, a fan of random rays, a flat ring, a stack of square
// planes, a unit box and a latitude/longitude sphere. Each owns one mesh, made by init and
// deleted by on_delete, and rebuilds it in run when its inputs call for it.
#ifndef ZEL_MESH_BASIC_SOLIDS_H
#define ZEL_MESH_BASIC_SOLIDS_H

#include <cstdint>

#include "module/zel_mesh_budget.h"
#include "zel_mesh_generators_common.h"

// Shared by the mesh modules of this file: the mesh, its life cycle and the output.
class module_mesh_generator_base : public zel_module {
 public:
  ~module_mesh_generator_base() override;  // a mesh on_delete did not take is released here
  bool init() override;
  void on_delete() override;

  zel_mesh<float>* mesh = nullptr;
  zel_module_param_mesh* mesh_out = nullptr;
  zel_mesh_shares mesh_shares;  // the mesh's vertices and storage in the state's budget

 protected:
  bool mesh_allowed(uint64_t vertices, uint64_t faces, const char* asked_by = nullptr)
  {
    return zel_mesh_allowed(*this, mesh_shares, vertices, faces, asked_by);
  }
};

class module_mesh_needle : public module_mesh_generator_base {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_float* num_points = nullptr;
  zel_module_param_float* size = nullptr;
};

class module_mesh_rays : public module_mesh_generator_base {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_float* num_rays = nullptr;
  zel_module_param_float* limit_ray_size = nullptr;
  zel_module_param_float4* center_color = nullptr;
  bool rebuild = true;
  int32_t last_ray_count = 40;
};

class module_mesh_disc : public module_mesh_generator_base {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_float* num_segments = nullptr;
  zel_module_param_float* border_width = nullptr;
  zel_module_param_float* diameter = nullptr;
  bool rebuild = true;
  int32_t last_segment_count = 20;
  int32_t last_param_updates = -1;
};

class module_mesh_planes : public module_mesh_generator_base {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_float* num_planes = nullptr;
  zel_module_param_float* space_between = nullptr;
  zel_module_param_float* diameter = nullptr;
  zel_module_param_float3* normals = nullptr;
  bool rebuild = true;
  int32_t last_plane_count = 20;
  int32_t last_param_updates = -1;
};

class module_mesh_box : public module_mesh_generator_base {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  bool build = true;
};

class module_mesh_sphere : public module_mesh_generator_base {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_float* num_sectors = nullptr;
  zel_module_param_float* num_stacks = nullptr;
  int32_t last_sector_count = 0;
  int32_t last_stack_count = 0;
};

#endif
