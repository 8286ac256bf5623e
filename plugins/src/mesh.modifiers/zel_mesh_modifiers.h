// The modules of the mesh.modifiers library. Those that publish a mesh own it (made by init,
// destroyed by on_delete) and recompute it only when the input mesh's timestamp or their own
// inputs changed; the pickers and converters read the input mesh on every run.
#ifndef ZEL_MESH_MODIFIERS_H
#define ZEL_MESH_MODIFIERS_H

#include <deque>
#include <vector>

#include "foundation/zel_avector.h"
#include "module/zel_2dgrid_mesh.h"
#include "module/zel_mesh_budget.h"
#include "zel_mesh_modifiers_common.h"

namespace zel_mesh_mod {

// Lets go of an output array borrowed from `in` when `in` no longer has that storage, or no
// longer that much of it: the borrowed block may have been freed. True when it let go.
template <class T>
bool drop_stale_borrow(zel_array<T>& out, const zel_array<T>& in)
{
  if (!out.is_volatile || !out.elements) return false;
  if (out.elements == in.elements && out.used <= readable(in)) return false;
  out.elements = nullptr;
  out.allocated = 0;
  out.used = 0;
  return true;
}

// The output mesh of a module that publishes one, and the input timestamp it last processed.
struct own_mesh {
  mesh_t* mesh = nullptr;
  int64_t kept_timestamp = -1;  // no mesh has it, so the first run recomputes
  // The output's vertices, and the storage of the arrays the module computes or copies and of
  // its working arrays, in the state's budget.
  zel_mesh_shares shares;

  void make()
  {
    if (!mesh) mesh = new mesh_t();
  }
  void destroy()
  {
    delete mesh;  // borrowed arrays are volatile and stay with their owner
    mesh = nullptr;
    shares.release();
  }
  ~own_mesh() { destroy(); }

  // Whether module m may give the output `vertices` vertices with `bytes` of its own; they are
  // then held. Otherwise m's message names the limit and the output stays as it was, save the
  // arrays it borrowed from `in` (may be null) whose storage has moved since: those are let go
  // and the output published anew, so that no consumer reads freed memory through it.
  bool allowed(zel_module& m, const mesh_t* in, uint64_t vertices, uint64_t bytes, zel_module_param_mesh* out_param)
  {
    if (zel_mesh_allowed_bytes(m, shares, vertices, bytes)) return true;
    if (!mesh || !in || !in->data) return false;
    zel_mesh_data<float>& d = *mesh->data;
    const zel_mesh_data<float>& s = *in->data;
    bool dropped = drop_stale_borrow(d.vertices, s.vertices);
    dropped = drop_stale_borrow(d.vertex_normals, s.vertex_normals) || dropped;
    dropped = drop_stale_borrow(d.vertex_colors, s.vertex_colors) || dropped;
    dropped = drop_stale_borrow(d.vertex_tex_coords, s.vertex_tex_coords) || dropped;
    dropped = drop_stale_borrow(d.faces, s.faces) || dropped;
    dropped = drop_stale_borrow(d.face_normals, s.face_normals) || dropped;
    dropped = drop_stale_borrow(d.vertex_tangents, s.vertex_tangents) || dropped;
    dropped = drop_stale_borrow(d.face_centers, s.face_centers) || dropped;
    if (dropped) publish(out_param, mesh);
    return false;
  }
};

// The check of a module M (with `out`, `mesh_out` and its update count) before it recomputes
// its output from `in`. A recompute beyond a limit counts as done: the module tries again when
// its input mesh or its values change. One the state's budget refused is asked again on every
// run (it is said once) until the state has room for it, so that memory given back later, by a
// picture that finished decoding for one, is used without any input changing.
template <class M>
bool output_allowed(M& m, const mesh_t* in, uint64_t vertices, uint64_t bytes)
{
  if (m.out.allowed(m, in, vertices, bytes, m.mesh_out)) return true;
  m.out.kept_timestamp = m.out.shares.refused ? -1 : in->timestamp;
  m.param_updates = 0;
  return false;
}

// Bytes of n elements of an array of T.
template <class T>
uint64_t bytes_of(uint64_t n)
{
  return n * sizeof(T);
}

// Bytes of src's six arrays held by a module that owns its own of each, copied or computed (the
// deformers' copy_input, the rotation).
inline uint64_t copy_bytes(const zel_mesh_data<float>& src)
{
  return bytes_of<vec3>(readable(src.vertices)) + bytes_of<vec3>(readable(src.vertex_normals)) +
         bytes_of<zel_tex_coord2f>(readable(src.vertex_tex_coords)) +
         bytes_of<zel_quaternion<float>>(readable(src.vertex_tangents)) +
         bytes_of<zel_color<float>>(readable(src.vertex_colors)) + bytes_of<zel_face3>(readable(src.faces));
}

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
  zel_budget_share memory{zel_state_budget::memory};  // the storage of its own tangents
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

// ---- deformers ----

class module_mesh_deformers_mesh_vertex_move : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool init() override;
  void run() override;
  void on_delete() override;
  ~module_mesh_deformers_mesh_vertex_move() override = default;

  // The walk from vertex v at distance d from the base; stop: visit v but walk no further.
  // Depth first over the faces, with an explicit stack so that a large mesh cannot overflow
  // the thread's stack.
  void do_falloff(float distance, unsigned long vertex, bool stop);

  zel_module_param_mesh* mesh_in = nullptr;
  zel_module_param_float* index = nullptr;
  zel_module_param_float3* offset = nullptr;
  zel_module_param_float* falloff_range = nullptr;
  zel_module_param_mesh* mesh_out = nullptr;
  float last_index = 0.0f;
  zel_mesh_mod::vec3 last_offset;
  float last_falloff_range = 0.0f;
  zel_mesh_mod::own_mesh out;
  std::vector<unsigned char> visited;  // one mark per vertex
  std::vector<uint32_t> moved;         // the vertices whose normals are recomputed, in walk order
  float range = 0.0f;                  // R of the current walk
  uint32_t base = 0;
  const zel_mesh_mod::mesh_t* input = nullptr;

 private:
  // The faces of each vertex (each face once, in face order), faces with a corner past the
  // vertices left out: corner_faces[corner_start[v] .. corner_start[v + 1]).
  void index_faces();
  zel_mesh_mod::vec3 face_cross(uint64_t face) const;

  std::vector<uint64_t> corner_start;
  std::vector<uint64_t> corner_faces;
  struct frame {
    uint32_t vertex;
    float t;
    bool stop;
    uint64_t next_face;  // position in the vertex's face list
    int next_corner;
  };
  std::vector<frame> stack;
};

class module_mesh_inflate_thread : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool init() override;
  void run() override;
  void on_delete() override;
  ~module_mesh_inflate_thread() override = default;

  zel_module_param_mesh* mesh_in = nullptr;
  zel_module_param_float* steps_per_second = nullptr;
  zel_module_param_float* step_size = nullptr;
  zel_module_param_float* gas_amount = nullptr;
  zel_module_param_float* gas_expansion_factor = nullptr;
  zel_module_param_float* grid_stiffness_factor = nullptr;
  zel_module_param_float* damping_factor = nullptr;
  zel_module_param_float* material_weight = nullptr;
  zel_module_param_float* lower_boundary = nullptr;
  zel_module_param_mesh* mesh_out = nullptr;
  zel_module_param_float* volume_out = nullptr;
  zel_mesh_mod::own_mesh out;
  zel_array<zel_mesh_mod::vec3> rest_lengths;  // per face: edges 0-1, 1-2, 2-0 as they arrived
  zel_array<zel_mesh_mod::vec3> velocities;    // per vertex
  bool has_copy = false;                       // an input mesh was taken
};

class module_mesh_deformers_random_normal_distort : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool init() override;
  void run() override;
  void on_delete() override;
  ~module_mesh_deformers_random_normal_distort() override = default;

  zel_module_param_mesh* mesh_in = nullptr;
  zel_module_param_float3* distortion_factor = nullptr;
  zel_module_param_int* distort_normals = nullptr;
  zel_module_param_int* distort_vertices = nullptr;
  zel_module_param_float* vertex_distortion_factor = nullptr;
  zel_module_param_mesh* mesh_out = nullptr;
  zel_mesh_mod::own_mesh out;
  zel_array<zel_mesh_mod::vec3> random_table;  // one vector per input vertex
  zel_mesh_mod::vec3 factor;                   // of the current run
  zel_mesh_mod::vec3 last_factor;
  float last_vertex_factor = 0.0f;
  int last_distort_normals = -1;
  int last_distort_vertices = -1;
};

class module_mesh_rain_down : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool init() override;
  void run() override;
  void on_delete() override;
  ~module_mesh_rain_down() override = default;

  zel_module_param_mesh* mesh_in = nullptr;
  zel_module_param_float* start = nullptr;
  zel_module_param_float* floor_level = nullptr;
  zel_module_param_float* explosion_factor = nullptr;
  zel_module_param_float* landing_fluffiness = nullptr;
  zel_module_param_mesh* mesh_out = nullptr;
  zel_mesh_mod::own_mesh out;
  float last_start = -1.0f;
  zel_array<float> weights;  // per output vertex
  zel_array<float> x_drift;
  zel_array<float> z_drift;
  bool raining = false;  // the own mesh holds the loose triangles

 private:
  // The input broken into loose triangles; false (with a message) when the state cannot hold them.
  bool rebuild(const zel_mesh_mod::mesh_t* in);
};

// ---- segment mesh conversion ----

class module_mesh_segmesh_to_mesh : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool init() override;
  void output(zel_module_param_abs* param) override;
  void on_delete() override;
  ~module_mesh_segmesh_to_mesh() override = default;

  zel_module_param_segment_mesh* seg_mesh_in = nullptr;
  zel_module_param_mesh* mesh_out = nullptr;
  zel_mesh_mod::own_mesh out;
  zel_2dgrid_mesh* input = nullptr;  // the grid of the last call; null when it had none
};

#endif
