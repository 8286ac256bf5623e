// The general mesh renderer: draws a mesh from vertex buffer objects, textured, lit and
// optionally vertex-coloured, once, or at every vertex of a cloud mesh, or at every particle of a
// particle system.
//
// One GL_ARRAY_BUFFER holds the regions normals, texture coordinates, colours, vertices (each only
// when the mesh has that array) one after the other, plus 10 bytes; one GL_ELEMENT_ARRAY_BUFFER
// holds the faces. The buffers are rebuilt whenever a region count, the face count or the usage
// changes; a dynamic buffer is refreshed in run() whenever the mesh's timestamp changes, and so is
// the element buffer when the faces themselves changed at equal counts (a surface whose topology
// moves, such as the metaballs, would otherwise be drawn with the previous frame's faces).
#ifndef ZEL_MESH_RENDER_BASIC_H
#define ZEL_MESH_RENDER_BASIC_H

#include <GL/glew.h>

#include <cstdint>
#include <vector>

#include "zel_mesh_render_common.h"

class module_mesh_render : public zel_module {
 public:
  ~module_mesh_render() override;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;
  void output(zel_module_param_abs* param) override;
  void stop() override;

  zel_module_param_texture* tex_a = nullptr;
  zel_module_param_mesh* mesh_in = nullptr;
  zel_module_param_mesh* particle_cloud = nullptr;
  zel_module_param_int* vertex_colors = nullptr;
  zel_module_param_int* use_vertex_colors = nullptr;
  zel_module_param_int* use_display_list = nullptr;
  zel_module_param_int* particles_size_center = nullptr;
  zel_module_param_int* particles_size_from_color = nullptr;
  zel_module_param_int* ignore_uvs_in_vbo_updates = nullptr;
  zel_module_param_particlesystem* particles_in = nullptr;
  zel_module_param_render* render_out = nullptr;

  // Seen in this frame.
  zel_mesh_render::mesh_t* cloud = nullptr;
  zel_mesh_render::mesh_t* mesh = nullptr;
  zel_texture* texture = nullptr;

  bool normal_array = false;
  bool tex_coord_array = false;
  bool color_array = false;

  zel_particlesystem<float>* particles = nullptr;
  float rotation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  int64_t timestamp = 16777215;  // of the mesh whose data the vertex buffer last received

  uint64_t normal_offset = 0;
  uint64_t vertex_offset = 0;
  uint64_t tex_coord_offset = 0;
  uint64_t color_offset = 0;

  GLuint vertex_buffer = 0;
  GLuint element_buffer = 0;
  GLenum usage = 0;

  // The counts the buffers were built from: every region's, and the faces'.
  uint64_t vertex_count = 0;
  uint64_t face_count = 0;
  uint64_t normal_count = 0;
  uint64_t tex_coord_count = 0;
  uint64_t color_count = 0;

  int32_t refresh_count = 0;  // dynamic refreshes over the module's life; never reset

  bool build_buffers(GLenum usage_hint);
  bool prepare_buffers(GLenum usage_hint);
  bool enable_arrays();
  void disable_arrays();

 private:
  // The three checks of run and output; false (message and render_out 0 written) when the mesh
  // cannot be drawn.
  bool mesh_check();
  // Whether the buffers were built from counts equal to the mesh's.
  bool counts_match() const;
  void delete_buffers();
  // glDrawElements of every face from the element buffer.
  void draw_faces();
  void draw_cloud();
  void draw_particles();
  // The texture and colour-material state of output's set-up undone (as disable_arrays does).
  void undo_setup();

  // The faces as the element buffer holds them: a corner naming a vertex the mesh lacks went up as
  // (0, 0, 0). Kept for dynamic buffers only, to see whether a refresh must rewrite them.
  std::vector<zel_face3> uploaded_faces;
  // The mesh's faces with such corners replaced, into uploaded_faces; true when they differ from
  // what it held.
  bool take_faces(const zel_mesh_data<float>& d);
};

#endif
