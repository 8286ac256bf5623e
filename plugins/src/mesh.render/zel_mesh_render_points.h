// The line and dot renderers: a mesh's vertices joined as one strip or as spokes from the
// centre, and one smoothed point at every vertex. Both draw straight from the mesh's arrays and
// read no faces.
#ifndef ZEL_MESH_RENDER_POINTS_H
#define ZEL_MESH_RENDER_POINTS_H

#include <GL/glew.h>

#include "zel_gl_state/zel_gl_state.h"
#include "zel_mesh_render_common.h"

class module_mesh_render_line : public zel_module {
 public:
  ~module_mesh_render_line() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void output(zel_module_param_abs* param) override;

  zel_module_param_int* override_base_color = nullptr;
  zel_module_param_float* line_width = nullptr;
  zel_module_param_float4* base_color = nullptr;
  zel_module_param_float4* base_color_add = nullptr;
  zel_module_param_float4* center_color = nullptr;
  zel_module_param_float4* center_color_add = nullptr;
  zel_module_param_mesh* mesh_in = nullptr;
  zel_module_param_int* each_to_center = nullptr;
  zel_module_param_render* render_out = nullptr;

  zel_mesh_render::mesh_t* mesh = nullptr;
  float line_width_before = 1.0f;
};

class module_mesh_render_dots : public zel_module {
 public:
  ~module_mesh_render_dots() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void output(zel_module_param_abs* param) override;

  zel_module_param_mesh* mesh_in = nullptr;
  zel_module_param_float4* base_color = nullptr;
  zel_module_param_float* dot_size = nullptr;
  zel_module_param_render* render_out = nullptr;

  zel_mesh_render::mesh_t* mesh = nullptr;
  float point_size_before = 1.0f;
  zel_gl_state* gl_state = nullptr;
};

#endif
