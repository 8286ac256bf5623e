// Segment meshes: a ring of vertices (the basic shape), a tube of scaled copies of a ring (the
// loft, shaped by three sequences) and the rings of a segment mesh laid along a closed B-spline
// through another mesh's vertices (the mapping, which outputs an ordinary mesh).
#ifndef ZEL_MESH_SEGMENT_MESHES_H
#define ZEL_MESH_SEGMENT_MESHES_H

#include <cstdint>

#include "module/zel_2dgrid_mesh.h"
#include "module/zel_bspline.h"
#include "module/zel_matrix.h"
#include "sequence/zel_sequence_table.h"
#include "zel_mesh_basic_solids.h"

namespace zel_mesh_gen {

// Bound on the vertices of a grid the segment modules build (a ring count times a ring length).
constexpr uint64_t max_grid_vertices = 1 << 21;

// The segment mesh input's grid, or null while it holds no value.
inline const zel_2dgrid_mesh* read(const zel_module_param_segment_mesh* p)
{
  return p && p->valid && p->value_current ? p->value_current : nullptr;
}

// Turns m so that its third axis points along direction (zel_matrix rotation_from_vectors). A
// direction without length or along the y axis has no such rotation: m stays as it was.
void turn_towards(zel_matrix<float>& m, const zel_vector3<float>& direction);

}  // namespace zel_mesh_gen

// A module that outputs its own grid as a segment mesh.
class module_segmesh_producer : public zel_module {
 public:
  ~module_segmesh_producer() override;  // storage on_delete did not release goes here
  void on_delete() override;

  zel_2dgrid_mesh grid;
  zel_module_param_segment_mesh* grid_out = nullptr;

 protected:
  // The grid's current headers into the output's value and suggestion, valid and set.
  void publish();
};

class module_segmesh_shape_basic : public module_segmesh_producer {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_int* shape_type = nullptr;
  zel_module_param_float* size = nullptr;
  zel_module_param_float* sides = nullptr;
  float last_step = 0.0f;
};

class module_segmesh_loft : public module_segmesh_producer {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_segment_mesh* segment_mesh_in = nullptr;
  zel_module_param_sequence* loft_x = nullptr;
  zel_module_param_sequence* loft_y = nullptr;
  zel_module_param_sequence* loft_z = nullptr;
  zel_module_param_float* segments = nullptr;
  zel_module_param_float* length = nullptr;
  zel_sampled_sequence x_table, y_table, z_table;
  int32_t input_count = 0;
  float scale_x = 1.0f, scale_y = 1.0f;
  float spacing = 0.0f;
  // The ring count and ring length the face list was made for; -1 before the first.
  int64_t faced_rings = -1;
  int64_t faced_count = -1;
};

class module_segmesh_map_bspline : public zel_module {
 public:
  ~module_segmesh_map_bspline() override;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool init() override;
  void run() override;
  void on_delete() override;

  zel_module_param_segment_mesh* seg_mesh_in = nullptr;
  zel_module_param_mesh* bspline_vertices_mesh = nullptr;
  zel_module_param_float* b_pos = nullptr;
  zel_module_param_float* length = nullptr;
  zel_module_param_mesh* mesh_result = nullptr;
  zel_2dgrid_mesh grid;
  zel_mesh<float>* mesh = nullptr;
  zel_bspline spline;  // its point list borrows the path mesh's vertices after the first run
  zel_vector3<float> last_point{0.0f, 0.0f, 0.0f};
  zel_vector3<float> direction{0.0f, 0.0f, 0.0f};
  zel_matrix<float> rotation;
  int32_t ring_count = 0;
  float ring_length = 0.0f;
  float spline_step = 0.0f;
  // The ring count and ring length the face list was made for; -1 before the first.
  int64_t faced_rings = -1;
  int64_t faced_count = -1;
};

#endif
