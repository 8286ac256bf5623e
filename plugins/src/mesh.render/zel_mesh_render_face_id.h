// The face-id renderer: the index of every vertex inside a box printed beside it, a help in
// building states. The numbers are drawn with the bitmap font "font-ascii.png" of the font folder.
#ifndef ZEL_MESH_RENDER_FACE_ID_H
#define ZEL_MESH_RENDER_FACE_ID_H

#include <GL/glew.h>

#include "zel_font/zel_font.h"
#include "zel_mesh_render_common.h"

class module_mesh_render_face_id : public zel_module {
 public:
  ~module_mesh_render_face_id() override;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void output(zel_module_param_abs* param) override;

  // The folder the font image is loaded from, ending in "/": the system data folder's "fonts"
  // folder unless set otherwise before declare_params (the tests point it into the build tree).
  static zel_string font_folder;

  zel_module_param_mesh* mesh_in = nullptr;
  zel_module_param_float4* base_color = nullptr;
  zel_module_param_float3* min_box = nullptr;
  zel_module_param_float3* max_box = nullptr;
  zel_module_param_float* font_size = nullptr;
  zel_module_param_float* font_align = nullptr;
  zel_module_param_float* max_id = nullptr;
  zel_module_param_render* render_out = nullptr;

  zel_mesh_render::mesh_t* mesh = nullptr;
  zel_font* font = nullptr;
};

// The number of the last vertex to print: max_id with its fraction cut off when above 0
// (saturated at the 64-bit end), else 0, meaning no limit.
uint64_t zel_mesh_render_id_limit(float max_id);

#endif
