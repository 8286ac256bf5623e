// The depth-sorted renderer: the faces of a (transparent) mesh drawn back to front from client
// memory, sorted by the depth of their centres under the current projection and model view.
#ifndef ZEL_MESH_RENDER_ZSORT_H
#define ZEL_MESH_RENDER_ZSORT_H

#include <GL/glew.h>

#include <cstdint>
#include <vector>

#include "zel_mesh_render_common.h"

// One sort entry.
struct face_depth_item {
  double depth;
  int32_t face;
};

// Orders entries by descending depth, equal depths by ascending face index, so the order is
// fully given by the depths (a depth that is not a number sorts as the nearest).
void zel_mesh_render_sort_by_depth(face_depth_item* items, uint64_t count);

class module_mesh_render_zsort : public zel_module {
 public:
  ~module_mesh_render_zsort() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void output(zel_module_param_abs* param) override;

  zel_module_param_texture* tex_a = nullptr;
  zel_module_param_mesh* mesh_in = nullptr;
  zel_module_param_int* vertex_colors = nullptr;
  zel_module_param_render* render_out = nullptr;

  zel_mesh_render::mesh_t* mesh = nullptr;  // seen in this frame
  zel_texture* texture = nullptr;
  bool normal_array = false;
  bool tex_coord_array = false;
  bool color_array = false;
  float modelview[16] = {};
  float projection[16] = {};

  // Kept from frame to frame (storage only grows).
  std::vector<face_depth_item> sort_array;
  std::vector<zel_face3> sorted_faces;
  std::vector<zel_vector3<float>> centres;  // corner sums, when the mesh's own do not fit its faces
};

#endif
