// The point-sprite billboards: one textured, camera-facing sprite at every vertex of a mesh,
// sized and faded by a GLSL program. The program's texts are string inputs; a new text is linked
// at once and, when it links, the module's inputs are declared again so that every uniform and
// attribute of the program becomes an input. The point list can be kept in a display list.
#ifndef ZEL_MESH_RENDER_BILLBOARDS_H
#define ZEL_MESH_RENDER_BILLBOARDS_H

#include <GL/glew.h>

#include <cstdint>

#include "zel_gl_state/zel_gl_state.h"
#include "zel_glsl/zel_glsl.h"
#include "zel_mesh_render_common.h"

class module_mesh_render_billboards : public zel_module {
 public:
  ~module_mesh_render_billboards() override;
  void param_set_notify(const zel_string& name) override;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void redeclare_in_params(zel_module_param_list& in) override;
  void output(zel_module_param_abs* param) override;

  zel_module_param_mesh* mesh_in = nullptr;
  zel_module_param_float4* base_color = nullptr;  // declared, not used by the drawing
  zel_module_param_float* dot_size = nullptr;     // declared, not used by the drawing
  zel_module_param_string* vertex_program = nullptr;
  zel_module_param_string* fragment_program = nullptr;
  zel_module_param_int* use_display_list = nullptr;
  zel_module_param_render* render_out = nullptr;

  zel_mesh_render::mesh_t* mesh = nullptr;  // seen in this frame
  zel_gl_state* gl_state = nullptr;
  int64_t timestamp = 0;  // of the mesh the point list was last drawn or compiled from
  GLuint display_list = 0;
  bool list_compiled = false;
  zel_glsl program;

  // The texts the program starts with (GLSL 1.20).
  static const char* const builtin_vertex_program;
  static const char* const builtin_fragment_program;

 private:
  void emit_points();
  void delete_list();
};

#endif
