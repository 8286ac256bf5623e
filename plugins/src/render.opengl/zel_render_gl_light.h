// A directional light, material parameters, texture binding and texture coordinate generation
// (chain modules), a cube map built from six bitmaps, and the viewport size as two floats.
#ifndef ZEL_RENDER_GL_LIGHT_H
#define ZEL_RENDER_GL_LIGHT_H

#include "zel_render_gl_common.h"
#include "zel_texture/zel_texture.h"

class module_render_gl_light_directional : public zel_module {
 public:
  ~module_render_gl_light_directional() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool activate_offscreen() override;
  void deactivate_offscreen() override;
  void output(zel_module_param_abs* param) override;

  zel_module_param_render* render_in = nullptr;
  zel_module_param_int* light_id = nullptr;
  zel_module_param_int* enabled = nullptr;
  zel_module_param_float3* position = nullptr;
  zel_module_param_float4* ambient_color = nullptr;
  zel_module_param_float4* diffuse_color = nullptr;
  zel_module_param_float4* specular_color = nullptr;
  zel_module_param_render* render_out = nullptr;

 private:
  // GL_LIGHT0 + light_id while the light is enabled and its number is one GL has; 0 otherwise.
  GLenum active_light() const;
  float scratch[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

class module_render_gl_material_param : public zel_module {
 public:
  ~module_render_gl_material_param() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool activate_offscreen() override;
  void deactivate_offscreen() override;
  void output(zel_module_param_abs* param) override;

  zel_module_param_render* render_in = nullptr;
  zel_module_param_int* faces_affected = nullptr;
  zel_module_param_float4* ambient_reflectance = nullptr;
  zel_module_param_float4* diffuse_reflectance = nullptr;
  zel_module_param_float4* specular_reflectance = nullptr;
  zel_module_param_float4* emission_intensity = nullptr;
  zel_module_param_float* specular_exponent = nullptr;
  zel_module_param_render* render_out = nullptr;

 private:
  zel_gl_state* gl_state = nullptr;
  // Per face (0 front, 1 back): the five cache values found by the activation, and whether it
  // replaced them (only those faces are written back).
  float saved[2][zel_gl_state::material_property_count][4] = {};
  bool face_saved[2] = {false, false};
};

class module_render_gl_texture_bind : public zel_module {
 public:
  ~module_render_gl_texture_bind() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool activate_offscreen() override;
  void deactivate_offscreen() override;

  zel_module_param_render* render_in = nullptr;
  zel_module_param_texture* tex_in = nullptr;
  zel_module_param_render* render_out = nullptr;

 private:
  zel_gl_state* gl_state = nullptr;
  zel_texture* held = nullptr;   // the texture bound by the activation, for the deactivation
  bool pushed = false;           // the texture matrix was pushed and must be popped
};

class module_render_gl_texture_coord_gen : public zel_module {
 public:
  ~module_render_gl_texture_coord_gen() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool activate_offscreen() override;
  void deactivate_offscreen() override;

  zel_module_param_render* render_in = nullptr;
  zel_module_param_int* gen_s = nullptr;
  zel_module_param_int* gen_t = nullptr;
  zel_module_param_int* gen_r = nullptr;
  zel_module_param_float4* parameter = nullptr;  // declared and kept, no effect
  zel_module_param_render* render_out = nullptr;
};

class module_render_gl_viewport_size : public zel_module {
 public:
  ~module_render_gl_viewport_size() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_float* vx = nullptr;
  zel_module_param_float* vy = nullptr;

 private:
  zel_gl_state* gl_state = nullptr;
};

class module_render_gl_build_cubemap_texture : public zel_module {
 public:
  ~module_render_gl_build_cubemap_texture() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;
  void on_delete() override {}

  // positive_x, negative_x, positive_y, negative_y, positive_z, negative_z
  zel_module_param_bitmap* faces[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  zel_module_param_texture* texture_out = nullptr;
  zel_texture texture;

  // Whether a bitmap can be a face: valid, with pixels, square, of a size GL takes, and a pixel
  // format whose byte count is the bitmap's bytes per pixel (so GL reads exactly its rows).
  static bool usable_face(const zel_bitmap& bitmap);

 private:
  // The face's value storage while the input is valid and holds a usable bitmap, else null.
  const zel_bitmap* source_of(int face) const;
  void build(const zel_bitmap* const* sources);
  void reset();

  const zel_bitmap* recorded[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
};

#endif
