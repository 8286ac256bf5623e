// The modules of the mesh.modifiers library. Those that publish a mesh own it (made by init,
// destroyed by on_delete) and recompute it only when the input mesh's timestamp or their own
// inputs changed; the pickers and converters read the input mesh on every run.
#ifndef ZEL_MESH_MODIFIERS_H
#define ZEL_MESH_MODIFIERS_H

#include <deque>

#include "foundation/zel_avector.h"
#include "zel_mesh_modifiers_common.h"

namespace zel_mesh_mod {

// The output mesh of a module that publishes one, and the input timestamp it last processed.
struct own_mesh {
  mesh_t* mesh = nullptr;
  int64_t kept_timestamp = -1;  // no mesh has it, so the first run recomputes

  void make()
  {
    if (!mesh) mesh = new mesh_t();
  }
  void destroy()
  {
    delete mesh;  // borrowed arrays are volatile and stay with their owner
    mesh = nullptr;
  }
  ~own_mesh() { destroy(); }
};

}  // namespace zel_mesh_mod

// ---- transforms and deformers that publish a new mesh ----

class module_mesh_translate : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool init() override;
  void run() override;
  void on_delete() override;
  ~module_mesh_translate() override = default;

  zel_module_param_mesh* mesh_in = nullptr;
  zel_module_param_float3* translation = nullptr;
  zel_module_param_mesh* mesh_out = nullptr;
  zel_mesh_mod::own_mesh out;
  zel_mesh_mod::vec3 last;
};

class module_mesh_scale : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool init() override;
  void run() override;
  void on_delete() override;
  ~module_mesh_scale() override = default;

  zel_module_param_mesh* mesh_in = nullptr;
  zel_module_param_float3* scale = nullptr;
  zel_module_param_mesh* mesh_out = nullptr;
  zel_mesh_mod::own_mesh out;
  zel_mesh_mod::vec3 last;
};

class module_mesh_translate_edge_wraparound : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool init() override;
  void run() override;
  void on_delete() override;
  ~module_mesh_translate_edge_wraparound() override = default;

  zel_module_param_mesh* mesh_in = nullptr;
  zel_module_param_float3* translation = nullptr;
  zel_module_param_float3* edge_min = nullptr;
  zel_module_param_float3* edge_max = nullptr;
  zel_module_param_mesh* mesh_out = nullptr;
  zel_mesh_mod::own_mesh out;
  zel_mesh_mod::vec3 last;
};

class module_mesh_vortex : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool init() override;
  void run() override;
  void on_delete() override;
  ~module_mesh_vortex() override = default;

  zel_module_param_mesh* mesh_in = nullptr;
  zel_module_param_float3* amount = nullptr;
  zel_module_param_float3* area = nullptr;
  zel_module_param_mesh* mesh_out = nullptr;
  zel_mesh_mod::own_mesh out;
};

class module_mesh_scale_normalize : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool init() override;
  void run() override;
  void on_delete() override;
  ~module_mesh_scale_normalize() override = default;

  zel_module_param_mesh* mesh_in = nullptr;
  zel_module_param_mesh* mesh_out = nullptr;
  zel_mesh_mod::own_mesh out;
};

class module_mesh_mirror : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool init() override;
  void run() override;
  void on_delete() override;
  ~module_mesh_mirror() override = default;

  zel_module_param_mesh* mesh_in = nullptr;
  zel_module_param_int* axis = nullptr;
  zel_module_param_mesh* mesh_out = nullptr;
  zel_mesh_mod::own_mesh out;
  zel_mesh_mod::vec3 factors;
};

class module_mesh_quat_rotate : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool init() override;
  void run() override;
  void on_delete() override;
  ~module_mesh_quat_rotate() override = default;

  zel_module_param_mesh* mesh_in = nullptr;
  zel_module_param_quaternion* quat_in = nullptr;
  zel_module_param_int* invert_rotation = nullptr;
  zel_module_param_mesh* mesh_out = nullptr;
  zel_mesh_mod::own_mesh out;
  zel_quaternion<float> quaternion;  // the last rotation, normalised
};

class module_mesh_quat_rotate_around_vertex : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool init() override;
  void run() override;
  void on_delete() override;
  ~module_mesh_quat_rotate_around_vertex() override = default;

  zel_module_param_mesh* mesh_in = nullptr;
  zel_module_param_quaternion* quat_in = nullptr;
  zel_module_param_float* vertex_rot_id = nullptr;
  zel_module_param_float3* offset_pos = nullptr;
  zel_module_param_mesh* mesh_out = nullptr;
  zel_mesh_mod::own_mesh out;
  zel_quaternion<float> quaternion;  // the last rotation, normalised
};

class module_mesh_noise : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool init() override;
  void run() override;
  void on_delete() override;
  ~module_mesh_noise() override = default;

  zel_module_param_mesh* mesh_in = nullptr;
  zel_module_param_float3* noise_amount = nullptr;
  zel_module_param_mesh* mesh_out = nullptr;
  zel_mesh_mod::own_mesh out;
  zel_mesh_mod::vec3 last;
  zel_avector<zel_mesh_mod::vec3> offsets;  // one per input face, drawn when the face count changes
};

// ---- analysis, picking and conversion ----

class module_mesh_vertex_picker : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;
  ~module_mesh_vertex_picker() override = default;
  void set_default_values();

  zel_module_param_mesh* mesh_in = nullptr;
  zel_module_param_mesh* passthru = nullptr;
  zel_module_param_float* id = nullptr;
  zel_module_param_float3* vertex = nullptr;
  zel_module_param_float3* normal = nullptr;
  zel_module_param_float4* color = nullptr;
  zel_module_param_float3* texcoords = nullptr;
};

class module_mesh_calc_attachment : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;
  void on_delete() override {}
  ~module_mesh_calc_attachment() override = default;
  void set_default_values();

  zel_module_param_mesh* mesh_in = nullptr;
  zel_module_param_float* id_a = nullptr;
  zel_module_param_float* id_b = nullptr;
  zel_module_param_float3* position = nullptr;
  zel_module_param_quaternion* rotation = nullptr;
};

struct vertex_holder {
  float distance;
  int32_t index;
};

class module_mesh_vertex_distance_sort : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool init() override;
  void run() override;
  void on_delete() override;
  ~module_mesh_vertex_distance_sort() override = default;

  // Sorts holders[first .. last] by ascending distance (partitioning about the middle one).
  static void quicksort(vertex_holder** holders, int64_t first, int64_t last);

  zel_module_param_mesh* mesh_in = nullptr;
  zel_module_param_float3* distance_to = nullptr;
  zel_module_param_mesh* mesh_out = nullptr;
  zel_module_param_float_array* original_ids = nullptr;
  zel_mesh_mod::own_mesh out;
  zel_array<vertex_holder*> holder_list;
  std::deque<vertex_holder> holders;  // what holder_list points at; a deque never moves them
  zel_array<float> ids;
  zel_float_array ids_record;
};

class module_mesh_to_float3_arrays : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;
  ~module_mesh_to_float3_arrays() override = default;

  zel_module_param_mesh* mesh_in = nullptr;
  zel_module_param_float3_array* vertices = nullptr;
  zel_module_param_float3_array* vertex_normals = nullptr;
  zel_module_param_float3_array* face_normals = nullptr;
  zel_module_param_float3_array* face_centers = nullptr;
  zel_array<zel_mesh_mod::vec3> fallback;  // what the outputs show before the first mesh
  zel_vector_array<float> records[4];
};

class module_mesh_compute_tangents : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool init() override { return true; }
  void run() override;
  void on_delete() override {}
  ~module_mesh_compute_tangents() override = default;

  zel_module_param_mesh* mesh_in = nullptr;
  zel_module_param_quaternion_array* tangents_out = nullptr;
  zel_quaternion_array<float> record;
  zel_array<zel_quaternion<float>> tangents;
  int64_t kept_timestamp = -1;
};

class module_mesh_compute_tangents_vertex_color_array : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool init() override;
  void run() override;
  void on_delete() override;
  ~module_mesh_compute_tangents_vertex_color_array() override = default;

  zel_module_param_mesh* mesh_in = nullptr;
  zel_module_param_mesh* mesh_out = nullptr;
  zel_mesh_mod::own_mesh out;
};

class module_mesh_dummy : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;
  ~module_mesh_dummy() override = default;

  zel_module_param_mesh* mesh_in = nullptr;
  zel_module_param_mesh* mesh_out = nullptr;
};

#endif
