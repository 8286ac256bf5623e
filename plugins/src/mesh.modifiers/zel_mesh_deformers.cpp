// The deformers: one vertex dragged with a soft falloff, a soft body blown up by its volume,
// normals and vertices mixed with a fixed random pattern, and a mesh rained down in loose
// triangles. A face with a corner at or past the vertex count is left out of every
// computation here, so no corner index ever reads or writes past an array.
#include <cmath>
#include <cstdlib>

#include "core/zel_module_engine_info.h"
#include "zel_mesh_modifiers.h"

using namespace zel_mesh_mod;

namespace {

void deformer_info(zel_module_info* info, const char* identifier, const char* description, const char* in_spec,
                   const char* out_spec = "mesh_out:mesh")
{
  info->identifier = identifier;
  info->description = description;
  info->in_param_spec = in_spec;
  info->out_param_spec = out_spec;
  info->component_class = "mesh";
}

zel_module_param_float* float_param(zel_module_param_list& list, const char* name, float value)
{
  zel_module_param_float* p = create<ZEL_PARAM_FLOAT>(list, name);
  p->set(value, 0);
  return p;
}

// Element copies of an input array into an owned output array.
template <class T>
void copy_array(zel_array<T>& out, const zel_array<T>& in)
{
  detach(out);
  const uint64_t n = readable(in);
  T* o = fill(out, n);
  for (uint64_t i = 0; i < n; i++) o[i] = in.elements[i];
}

// The six arrays a deformer that copies its input refills; all six are emptied first, so no
// array keeps elements of an earlier, longer input.
void copy_input(const mesh_t* in, mesh_t* own)
{
  const zel_mesh_data<float>& src = *in->data;
  zel_mesh_data<float>& dst = *own->data;
  copy_array(dst.vertices, src.vertices);
  copy_array(dst.vertex_normals, src.vertex_normals);
  copy_array(dst.vertex_tex_coords, src.vertex_tex_coords);
  copy_array(dst.vertex_tangents, src.vertex_tangents);
  copy_array(dst.vertex_colors, src.vertex_colors);
  copy_array(dst.faces, src.faces);
}

bool face_fits(const zel_face3& f, uint64_t n) { return f.a < n && f.b < n && f.c < n; }

vec3 sub(const vec3& a, const vec3& b) { return vec3(a.x - b.x, a.y - b.y, a.z - b.z); }

// Given two edges of a triangle, the result is perpendicular to it and twice its area long: edges
// (2, 0, 0) and (0, 3, 0) give (0, 0, 6) for an area of 3. Callers that skip normalizing use that
// length as a weight.
vec3 cross(const vec3& a, const vec3& b)
{
  return vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// A differing value; a non-number counts as equal, so it does not make the module recompute
// on every run.
bool differs(float a, float b) { return a < b || a > b; }

float unit_draw() { return static_cast<float>(static_cast<double>(std::rand() % 1000) * 0.001); }

float centred_draw() { return static_cast<float>(static_cast<double>(std::rand() % 1000) * 0.001 - 0.5); }

// Stored in kept_timestamp while no input has been taken, so that the first mesh is seen as new
// unless its own timestamp has this value.
const uint64_t no_timestamp = 4294967295ULL;

}  // namespace

// ---- vertex move ----

void module_mesh_deformers_mesh_vertex_move::module_info(zel_module_info* info)
{
  deformer_info(info, "mesh;modifiers;deformers;mesh_vertex_move", "Moves a single vertex with falloff",
                "mesh_in:mesh,index:float,offset:float3,falloff_range:float");
}

void module_mesh_deformers_mesh_vertex_move::declare_params(zel_module_param_list& in,
                                                            zel_module_param_list& out_list)
{
  mesh_in = create<ZEL_PARAM_MESH>(in, "mesh_in");
  index = create<ZEL_PARAM_FLOAT>(in, "index");
  offset = create<ZEL_PARAM_FLOAT3>(in, "offset");
  falloff_range = float_param(in, "falloff_range", 0.0f);
  loading_done = true;
  mesh_out = create<ZEL_PARAM_MESH>(out_list, "mesh_out");
}

bool module_mesh_deformers_mesh_vertex_move::init()
{
  out.make();
  return true;
}

void module_mesh_deformers_mesh_vertex_move::on_delete() { out.destroy(); }

// Lists the faces around each vertex in two flat arrays: one pass counts, a running sum turns the
// counts into offsets, a second pass fills. The faces of vertex v sit in corner_faces from
// corner_start[v] up to, not including, corner_start[v + 1]. With 4 vertices and faces (0, 1, 2)
// and (0, 2, 3), corner_start becomes 0, 2, 3, 5, 6 and corner_faces 0, 1, 0, 0, 1, 1.
void module_mesh_deformers_mesh_vertex_move::index_faces()
{
  const zel_mesh_data<float>& own = *out.mesh->data;
  const uint64_t n = readable(own.vertices);
  const uint64_t nf = readable(own.faces);
  corner_start.assign(n + 1, 0);
  for (uint64_t f = 0; f < nf; f++) {
    const zel_face3& c = own.faces.elements[f];
    if (!face_fits(c, n)) continue;
    corner_start[c.a + 1]++;
    // A face that repeats a corner is listed once under that vertex. The filling pass has to apply
    // the same tests, since the slots are laid out from these counts.
    if (c.b != c.a) corner_start[c.b + 1]++;
    if (c.c != c.a && c.c != c.b) corner_start[c.c + 1]++;
  }
  for (uint64_t v = 0; v < n; v++) corner_start[v + 1] += corner_start[v];
  corner_faces.assign(corner_start[n], 0);
  std::vector<uint64_t> at(corner_start.begin(), corner_start.end() - 1);
  for (uint64_t f = 0; f < nf; f++) {
    const zel_face3& c = own.faces.elements[f];
    if (!face_fits(c, n)) continue;
    corner_faces[at[c.a]++] = f;
    if (c.b != c.a) corner_faces[at[c.b]++] = f;
    if (c.c != c.a && c.c != c.b) corner_faces[at[c.c]++] = f;
  }
}

// Uses the moved positions and leaves the result unnormalized, so large faces weigh more in a
// vertex normal. The index must come from corner_faces, which holds just faces whose corners fit.
vec3 module_mesh_deformers_mesh_vertex_move::face_cross(uint64_t face) const
{
  const zel_mesh_data<float>& own = *out.mesh->data;
  const zel_face3& c = own.faces.elements[face];
  const vec3& p0 = own.vertices.elements[c.a];
  const vec3& p1 = own.vertices.elements[c.b];
  const vec3& p2 = own.vertices.elements[c.c];
  return cross(sub(p1, p0), sub(p2, p0));
}

// Walks depth first over shared faces with an explicit stack, so a large mesh cannot exhaust the
// call stack. Falloff depends on the straight-line distance from the base in the input mesh, not
// on the path, so the order of the walk does not change the positions. A vertex beyond a positive
// range is entered with stop set: it is neither moved nor walked on from, but it is listed,
// because faces it shares with moved vertices have changed.
void module_mesh_deformers_mesh_vertex_move::do_falloff(float distance, unsigned long vertex, bool stop)
{
  const zel_mesh_data<float>& src = *input->data;
  zel_mesh_data<float>& own = *out.mesh->data;
  const uint64_t n = readable(own.vertices);
  const bool has_faces = readable(own.faces) > 0;
  const vec3 off = last_offset;
  const vec3 base_position = src.vertices.elements[base];

  // A vertex is entered once: marked visited before its neighbours are walked, finished (moved
  // and listed) after them, just as a recursive walk would do it.
  auto enter = [&](float d, uint64_t v, bool s) {
    visited[v] = 1;
    // With R = 0 everything reached moves by the full offset.
    const float t = range != 0.0f ? d / range : 0.0f;
    stack.push_back(frame{static_cast<uint32_t>(v), t, s, corner_start[v], 0});
  };
  auto finish = [&](const frame& f) {
    // The start position comes from the input, so offsets do not add up from run to run.
    const vec3& p = src.vertices.elements[f.vertex];
    if (range == 0.0f) {
      own.vertices.elements[f.vertex] = vec3(p.x + off.x, p.y + off.y, p.z + off.z);
    } else if (f.t <= 1.0f) {
      // Linear falloff: with a range of 2, a vertex 0.5 away has t = 0.25 and takes 0.75 of the
      // offset; at exactly 2 it takes none of it.
      const float w = 1.0f - f.t;
      own.vertices.elements[f.vertex] = vec3(p.x + off.x * w, p.y + off.y * w, p.z + off.z * w);
    }
    moved.push_back(f.vertex);
  };

  if (vertex >= n) return;
  stack.clear();
  enter(distance, vertex, stop);
  while (!stack.empty()) {
    frame& f = stack.back();
    bool descended = false;
    if (!f.stop && has_faces) {
      const uint64_t end = corner_start[f.vertex + 1];
      while (f.next_face < end && !descended) {
        const zel_face3& c = own.faces.elements[corner_faces[f.next_face]];
        const uint32_t corners[3] = {c.a, c.b, c.c};
        while (f.next_corner < 3) {
          // The cursor moves on before enter is called, so when this frame is on top again it goes
          // on with the corner after u.
          const uint32_t u = corners[f.next_corner++];
          if (u == f.vertex || visited[u]) continue;
          const float du = sub(src.vertices.elements[u], base_position).norm();
          enter(du, u, du > range);  // invalidates f
          descended = true;
          break;
        }
        if (descended) break;
        f.next_face++;
        f.next_corner = 0;
      }
    }
    if (descended) continue;
    // Copied before the pop, which would leave f referring to a removed element.
    const frame done = stack.back();
    stack.pop_back();
    finish(done);
  }
}

// Recomputes from the input when a parameter or the input's timestamp changed. The order matters:
// the copy supplies the faces to index, the walk follows that index, and the normals need both the
// moved list and the positions the walk wrote.
void module_mesh_deformers_mesh_vertex_move::run()
{
  mesh_t* in = mesh_input(mesh_in);
  if (!in || !in->data || !out.mesh) return;
  const float i = float_input(index);
  const vec3 off = vec3_input(offset);
  const float r = float_input(falloff_range);
  const bool changed = differs(i, last_index) || differs(off.x, last_offset.x) || differs(off.y, last_offset.y) ||
                       differs(off.z, last_offset.z) || differs(r, last_falloff_range) ||
                       in->timestamp != out.kept_timestamp;
  if (!changed) return;
  // The new values are kept before the size check, so a refused request is not repeated until a
  // parameter or the input changes again.
  last_index = i;
  last_offset = off;
  last_falloff_range = r;
  out.kept_timestamp = in->timestamp;
  // The copy, and for the walk a mark, a list entry, a stack frame and a face index a vertex
  // and three face entries a face.
  const uint64_t nv = readable(in->data->vertices), nf = readable(in->data->faces);
  if (!output_allowed(*this, in, nv,
                      copy_bytes(*in->data) + nv * (1 + sizeof(uint32_t) + sizeof(frame) + sizeof(uint64_t)) +
                          3 * nf * sizeof(uint64_t)))
    return;
  input = in;

  copy_input(in, out.mesh);
  zel_mesh_data<float>& own = *out.mesh->data;
  const uint64_t n = readable(own.vertices);
  visited.assign(n, 0);
  moved.clear();
  stack.clear();
  if (n > 0) {
    index_faces();
    const int32_t b = floor_to_int32(i);
    // An index outside the mesh falls back to the last vertex: with 10 vertices both -1 and 12
    // pick vertex 9. The test for n > 0 around this keeps n - 1 from wrapping.
    base = (b >= 0 && static_cast<uint64_t>(b) < n) ? static_cast<uint32_t>(b) : static_cast<uint32_t>(n - 1);
    range = r;
    do_falloff(0.0f, base, false);
  }

  // The normal of every vertex the walk reached, from the moved positions.
  for (uint32_t v : moved) {
    vec3 s;
    for (uint64_t k = corner_start[v]; k < corner_start[v + 1]; k++) {
      const vec3 c = face_cross(corner_faces[k]);
      s = vec3(s.x + c.x, s.y + c.y, s.z + c.z);
    }
    if (v >= own.vertex_normals.used) {
      // The input may carry fewer normals than vertices. The walk does not list vertices in index
      // order, so the whole gap up to v is zeroed rather than left with whatever the storage held.
      const uint64_t from = own.vertex_normals.used;
      own.vertex_normals.allocate(v);
      for (uint64_t k = from; k <= v; k++) own.vertex_normals.elements[k] = vec3();
    }
    // No face area around the vertex: it keeps the normal it came with.
    if (s.x * s.x + s.y * s.y + s.z * s.z == 0.0f) continue;
    s.normalize();
    own.vertex_normals.elements[v] = s;
  }
  input = nullptr;
  publish(mesh_out, out.mesh);
  param_updates = 0;
}

// ---- inflate ----

void module_mesh_inflate_thread::module_info(zel_module_info* info)
{
  deformer_info(info, "mesh;modifiers;deformers;mesh_inflate", "Inflates a mesh",
                "mesh_in:mesh,steps_per_second:float,step_size:float,gas_amount:float,gas_expansion_factor:float,"
                "grid_stiffness_factor:float,damping_factor:float,material_weight:float,lower_boundary:float",
                "mesh_out:mesh,volume_out:float");
}

void module_mesh_inflate_thread::declare_params(zel_module_param_list& in, zel_module_param_list& out_list)
{
  mesh_in = create<ZEL_PARAM_MESH>(in, "mesh_in");
  steps_per_second = float_param(in, "steps_per_second", 100.0f);
  step_size = float_param(in, "step_size", 0.01f);
  gas_amount = float_param(in, "gas_amount", 1.0f);
  gas_expansion_factor = float_param(in, "gas_expansion_factor", 1.0f);
  grid_stiffness_factor = float_param(in, "grid_stiffness_factor", 1.0f);
  damping_factor = float_param(in, "damping_factor", 0.98f);
  material_weight = float_param(in, "material_weight", 0.0f);
  lower_boundary = float_param(in, "lower_boundary", -150.0f);
  loading_done = true;
  mesh_out = create<ZEL_PARAM_MESH>(out_list, "mesh_out");
  volume_out = float_param(out_list, "volume_out", 0.0f);
  out.kept_timestamp = static_cast<int64_t>(no_timestamp);
}

bool module_mesh_inflate_thread::init()
{
  out.make();
  return true;
}

void module_mesh_inflate_thread::on_delete() { out.destroy(); }

namespace {

// (r - L) / r / L: the pull of a spring of rest length r stretched to L. A spring of no rest
// or current length has no direction and pulls nothing.
float spring(float rest, float length)
{
  if (rest == 0.0f || length == 0.0f) return 0.0f;
  // The caller multiplies this by the edge vector, which makes it a relative stretch: rest 2 and
  // length 4 give -0.25, and times an edge of length 4 that is a pull of 1. A compressed edge
  // gives a positive value and pushes its ends apart.
  return (rest - length) / rest / length;
}

}  // namespace

// Takes a copy when the input's timestamp changes, then moves that copy one step on each call, so
// the shape builds up over the runs since the copy. A step measures the volume, adds spring,
// pressure and weight terms to the velocities, moves the vertices and rebuilds the normals.
void module_mesh_inflate_thread::run()
{
  mesh_t* in = mesh_input(mesh_in);
  if (!in || !in->data || !out.mesh) return;
  zel_mesh_data<float>& own = *out.mesh->data;
  bool first_run = false;
  if (in->timestamp != out.kept_timestamp) {
    // The copy with a normal, a velocity a vertex and three rest lengths a face.
    const zel_mesh_data<float>& src = *in->data;
    const uint64_t nv = readable(src.vertices), nn = readable(src.vertex_normals);
    if (!output_allowed(*this, in, nv,
                        copy_bytes(src) + bytes_of<vec3>(nv > nn ? nv - nn : 0) + bytes_of<vec3>(nv) +
                            bytes_of<vec3>(readable(src.faces))))
      return;  // the mesh taken before goes on
    // Kept after the size check, so a refused input is asked about again on the next run.
    out.kept_timestamp = in->timestamp;
    copy_input(in, out.mesh);
    const uint64_t n = readable(own.vertices);
    vec3* vel = fill(velocities, n);
    for (uint64_t i = 0; i < n; i++) vel[i] = vec3();
    const uint64_t nf = readable(own.faces);
    vec3* rest = fill(rest_lengths, nf);
    for (uint64_t f = 0; f < nf; f++) {
      const zel_face3& c = own.faces.elements[f];
      if (!face_fits(c, n)) {
        rest[f] = vec3();
        continue;
      }
      const vec3& p0 = own.vertices.elements[c.a];
      const vec3& p1 = own.vertices.elements[c.b];
      const vec3& p2 = own.vertices.elements[c.c];
      // Edge order a-b, b-c, c-a; the springs below read x, y and z in that order.
      rest[f] = vec3(sub(p1, p0).norm(), sub(p2, p1).norm(), sub(p0, p2).norm());
    }
    out.mesh->timestamp += 1;
    param_updates = 0;
    first_run = true;
    has_copy = true;
  }
  // Nothing to simulate until a mesh could be taken.
  if (!has_copy) return;

  const uint64_t n = readable(own.vertices);
  const uint64_t nf = readable(own.faces);
  vec3* p = own.vertices.elements;
  // Both arrays were sized with the copy, and a step does not change its vertex or face count, so
  // i below n and f below nf are valid in them.
  vec3* vel = velocities.elements;
  const vec3* rest = rest_lengths.elements;

  float volume = 0.0f;
  uint64_t faces = 0;
  for (uint64_t f = 0; f < nf; f++) {
    const zel_face3& c = own.faces.elements[f];
    if (!face_fits(c, n)) continue;
    faces++;
    const vec3 &p0 = p[c.a], &p1 = p[c.b], &p2 = p[c.c];
    // Adds the signed volume between the face and the plane z = 0: projected area times mean
    // height. Corners (0, 0, 3), (1, 0, 3) and (0, 1, 3) give -1 * 9 / 6 = -1.5, the opposite
    // winding +1.5. Over a closed surface the parts outside cancel and the enclosed volume
    // remains, its sign set by the winding.
    volume += ((p0.y - p2.y) * p1.x + (p1.y - p0.y) * p2.x + (p2.y - p1.y) * p0.x) * (p0.z + p1.z + p2.z) *
              0.16666667f;
  }

  // The measured volume replaces the value gas_amount had; as long as the two agree, a is 0 and
  // there is no pressure.
  if (first_run) gas_amount->set(volume, 0);
  // A flat or empty mesh encloses nothing: no pressure rather than a division by zero.
  float a = 0.0f;
  // With volume 2 and gas 3, a is 0.5. Dividing by the signed volume flips a with the winding,
  // just as the face normals flip, so on a closed mesh with a positive expansion factor, gas above
  // the volume pushes outwards for either winding.
  if (faces > 0 && volume != 0.0f) a = (float_input(gas_amount) - volume) / volume;

  const float k = float_input(grid_stiffness_factor);
  const float pressure = float_input(gas_expansion_factor) * a;
  const float weight = float_input(material_weight);
  // This loop changes velocities and leaves positions alone, so each face is computed from the
  // same shape whatever the face order.
  for (uint64_t f = 0; f < nf; f++) {
    const zel_face3& c = own.faces.elements[f];
    if (!face_fits(c, n)) continue;
    const vec3 &p0 = p[c.a], &p1 = p[c.b], &p2 = p[c.c];
    const vec3 e01 = sub(p1, p0), e12 = sub(p2, p1), e20 = sub(p0, p2);
    const float s01 = spring(rest[f].x, e01.norm());
    const float s12 = spring(rest[f].y, e12.norm());
    const float s20 = spring(rest[f].z, e20.norm());
    // Left at twice the face's area in length, so pressure acts in proportion to area.
    const vec3 normal = cross(e01, sub(p2, p0));
    vec3& v0 = vel[c.a];
    // An edge term enters its two ends with opposite signs, so a spring adds no net motion to the
    // mesh. An edge shared by two faces is handled once from each and so pulls twice as hard as a
    // border edge.
    v0 = vec3(v0.x - k * (s01 * e01.x - s20 * e20.x), v0.y - k * (s01 * e01.y - s20 * e20.y),
              v0.z - k * (s01 * e01.z - s20 * e20.z));
    vec3& v1 = vel[c.b];
    v1 = vec3(v1.x - k * (s12 * e12.x - s01 * e01.x), v1.y - k * (s12 * e12.y - s01 * e01.y),
              v1.z - k * (s12 * e12.z - s01 * e01.z));
    vec3& v2 = vel[c.c];
    v2 = vec3(v2.x - k * (s20 * e20.x - s12 * e12.x), v2.y - k * (s20 * e20.y - s12 * e12.y),
              v2.z - k * (s20 * e20.z - s12 * e12.z));
    const uint32_t corners[3] = {c.a, c.b, c.c};
    for (uint32_t v : corners)
      vel[v] = vec3(vel[v].x - pressure * normal.x, vel[v].y - pressure * normal.y, vel[v].z - pressure * normal.z);
    // The weight counts once per face corner, not per vertex: a vertex in six faces gains six
    // times the weight in a run, and one in no face does not fall.
    for (uint32_t v : corners) vel[v].y -= weight;
  }

  const float step = float_input(step_size);
  const float floor_y = float_input(lower_boundary);
  const float damping = float_input(damping_factor);
  for (uint64_t i = 0; i < n; i++) {
    // The position moves with the velocity just updated; damping comes last and acts on the next
    // run. At 0.98, half the speed is gone after about 34 runs without new forces. The floor
    // clamps the position and leaves the velocity as it is.
    p[i] = vec3(p[i].x + vel[i].x * step, p[i].y + vel[i].y * step, p[i].z + vel[i].z * step);
    if (floor_y > p[i].y) p[i].y = floor_y;
    vel[i] = vec3(vel[i].x * damping, vel[i].y * damping, vel[i].z * damping);
  }

  vec3* normals = fill(own.vertex_normals, n);
  for (uint64_t i = 0; i < n; i++) normals[i] = vec3();
  for (uint64_t f = 0; f < nf; f++) {
    const zel_face3& c = own.faces.elements[f];
    if (!face_fits(c, n)) continue;
    // The corners are taken in the opposite order to the pressure normal, so this points the other
    // way. Normalizing gives small and large faces the same say, unlike the area-weighted sum in
    // the vertex move.
    vec3 u = cross(sub(p[c.c], p[c.a]), sub(p[c.b], p[c.a]));
    // A face without area has no direction to add.
    if (u.x * u.x + u.y * u.y + u.z * u.z == 0.0f) continue;
    u.normalize();
    const uint32_t corners[3] = {c.a, c.b, c.c};
    for (uint32_t v : corners) normals[v] = vec3(normals[v].x + u.x, normals[v].y + u.y, normals[v].z + u.z);
  }

  // Measured before the vertices moved: the volume at the start of this step, not that of the mesh
  // being published.
  volume_out->set(volume, 0);
  publish(mesh_out, out.mesh);
}

// ---- random normal distortion ----

void module_mesh_deformers_random_normal_distort::module_info(zel_module_info* info)
{
  deformer_info(info, "mesh;modifiers;deformers;mesh_normal_randistort",
                "Distorts the normals & vertices\nMakes fore some interesting effects.",
                "mesh_in:mesh,distortion_factor:float3,distort_normals:enum?no|yes,distort_vertices:enum?no|yes,"
                "vertex_distortion_factor:float");
}

void module_mesh_deformers_random_normal_distort::declare_params(zel_module_param_list& in,
                                                                 zel_module_param_list& out_list)
{
  mesh_in = create<ZEL_PARAM_MESH>(in, "mesh_in");
  distortion_factor = create<ZEL_PARAM_FLOAT3>(in, "distortion_factor");
  loading_done = true;
  distort_normals = create<ZEL_PARAM_INT>(in, "distort_normals");
  distort_normals->set(1, 0);
  distort_vertices = create<ZEL_PARAM_INT>(in, "distort_vertices");
  distort_vertices->set(0, 0);
  vertex_distortion_factor = float_param(in, "vertex_distortion_factor", 1.0f);
  mesh_out = create<ZEL_PARAM_MESH>(out_list, "mesh_out");
  out.kept_timestamp = static_cast<int64_t>(no_timestamp);
  last_vertex_factor = 0.0f;
}

bool module_mesh_deformers_random_normal_distort::init()
{
  out.make();
  return true;
}

void module_mesh_deformers_random_normal_distort::on_delete() { out.destroy(); }

// Keeps one random vector a vertex and mixes it into the normals, the positions or both. Changes
// are tested twice, first by update count and timestamp, then by value, so setting a parameter to
// the value it already had does not rebuild the output.
void module_mesh_deformers_random_normal_distort::run()
{
  mesh_t* in = mesh_input(mesh_in);
  if (!in || !in->data || !out.mesh) return;
  if (param_updates == 0 && in->timestamp == out.kept_timestamp) return;
  const zel_mesh_data<float>& src = *in->data;
  zel_mesh_data<float>& dst = *out.mesh->data;

  // The pattern, and the normals and vertices it makes when they are switched on.
  const uint64_t n = readable(src.vertices);
  const uint64_t table = random_table.allocated > n ? random_table.allocated : n;
  const uint64_t distorted_normals = int_input(distort_normals) == 1 ? readable(src.vertex_normals) : 0;
  const uint64_t distorted_vertices = int_input(distort_vertices) == 1 ? n : 0;
  if (!output_allowed(*this, in, n, bytes_of<vec3>(table + distorted_normals + distorted_vertices))) return;

  // The pattern stays while the vertex count does, so the distortion does not flicker.
  if (random_table.used != n) {
    vec3* r = fill(random_table, n);
    for (uint64_t i = 0; i < n; i++) {
      const float x = unit_draw();
      const float y = unit_draw();
      const float z = unit_draw();
      r[i] = vec3(x, y, z);
    }
  }

  factor = vec3_input(distortion_factor);
  const float vertex_factor = float_input(vertex_distortion_factor);
  const int normals_on = int_input(distort_normals);
  const int vertices_on = int_input(distort_vertices);
  // The switches count as kept values too: flipping one acts at once.
  if (vertex_factor == last_vertex_factor && factor.x == last_factor.x && factor.y == last_factor.y &&
      factor.z == last_factor.z && normals_on == last_distort_normals && vertices_on == last_distort_vertices &&
      out.kept_timestamp != static_cast<int64_t>(no_timestamp) && out.kept_timestamp == in->timestamp)
    return;
  last_factor = factor;
  last_vertex_factor = vertex_factor;
  last_distort_normals = normals_on;
  last_distort_vertices = vertices_on;

  const vec3 f = factor;
  const vec3* r = random_table.elements;
  const uint64_t nn = readable(src.vertex_normals);
  if (normals_on == 1 && nn > 0) {
    // An earlier run may have passed the input's array through here, so it is detached before
    // anything is written.
    detach(dst.vertex_normals);
    vec3* o = fill(dst.vertex_normals, nn);
    for (uint64_t i = 0; i < nn; i++) {
      const vec3& s = src.vertex_normals.elements[i];
      // Normals past the vertices have no random vector: they stay as they are.
      if (i >= n) {
        o[i] = s;
        continue;
      }
      // The axes blend separately: factor 0.25, random 0.8 and input 0.4 give 0.2 + 0.3 = 0.5.
      // Factor 0 keeps the input's direction and 1 takes the random one.
      vec3 m(r[i].x * f.x + (1.0f - f.x) * s.x, r[i].y * f.y + (1.0f - f.y) * s.y, r[i].z * f.z + (1.0f - f.z) * s.z);
      m.normalize();
      o[i] = m;
    }
  } else {
    pass_through(dst.vertex_normals, src.vertex_normals);
  }

  if (vertices_on == 1) {
    // Positions get an added shift instead of a blend: factor 0.5, vertex factor 2 and a random
    // 0.3 shift an axis by 0.3. The random parts are zero or more, so positive factors shift
    // towards the positive side.
    const vec3 fv(f.x * vertex_factor, f.y * vertex_factor, f.z * vertex_factor);
    detach(dst.vertices);
    vec3* o = fill(dst.vertices, n);
    for (uint64_t i = 0; i < n; i++) {
      const vec3& s = src.vertices.elements[i];
      o[i] = vec3(r[i].x * fv.x + s.x, r[i].y * fv.y + s.y, r[i].z * fv.z + s.z);
    }
  } else {
    pass_through(dst.vertices, src.vertices);
  }
  pass_through(dst.vertex_tex_coords, src.vertex_tex_coords);
  pass_through(dst.vertex_tangents, src.vertex_tangents);
  pass_through(dst.vertex_colors, src.vertex_colors);
  pass_through(dst.faces, src.faces);

  publish(mesh_out, out.mesh);
  // A refused run returns before this point, so the timestamp and update count still show it as
  // pending and it is tried again.
  out.kept_timestamp = in->timestamp;
  param_updates = 0;
}

// ---- rain down ----

void module_mesh_rain_down::module_info(zel_module_info* info)
{
  deformer_info(info, "mesh;modifiers;deformers;mesh_rain_down", "Slowly rains the mesh down on the floor",
                "mesh_in:mesh,start:float,floor_level:float,explosion_factor:float,landing_fluffiness:float");
}

void module_mesh_rain_down::declare_params(zel_module_param_list& in, zel_module_param_list& out_list)
{
  mesh_in = create<ZEL_PARAM_MESH>(in, "mesh_in");
  start = float_param(in, "start", 0.0f);
  landing_fluffiness = float_param(in, "landing_fluffiness", 1.0f);
  explosion_factor = float_param(in, "explosion_factor", 0.0f);
  floor_level = float_param(in, "floor_level", -1.0f);
  last_start = -1.0f;
  loading_done = true;
  mesh_out = create<ZEL_PARAM_MESH>(out_list, "mesh_out");
  out.kept_timestamp = static_cast<int64_t>(no_timestamp);
}

bool module_mesh_rain_down::init()
{
  out.make();
  return true;
}

void module_mesh_rain_down::on_delete() { out.destroy(); }

// Splits the input into loose triangles with their own vertices, weight and drift, so that faces
// can part as they fall. Fitting faces are counted first to ask for exact sizes; a refusal returns
// false before the output is touched.
bool module_mesh_rain_down::rebuild(const mesh_t* in)
{
  const zel_mesh_data<float>& src = *in->data;
  const uint64_t nv = readable(src.vertices);
  const uint64_t nn = readable(src.vertex_normals);
  const uint64_t nt = readable(src.vertex_tex_coords);
  const uint64_t nf = readable(src.faces);
  uint64_t kept = 0;
  for (uint64_t f = 0; f < nf; f++) kept += face_fits(src.faces.elements[f], nv) ? 1 : 0;
  // Three vertices of its own a face, with normals and texture coordinates when the input has
  // them, a weight and two drifts; and the faces.
  const uint64_t made = 3 * kept;
  if (!out.allowed(*this, in, made,
                   bytes_of<vec3>(made) + (nn ? bytes_of<vec3>(made) : 0) + (nt ? bytes_of<zel_tex_coord2f>(made) : 0) +
                       3 * bytes_of<float>(made) + bytes_of<zel_face3>(kept),
                   mesh_out))
    return false;
  zel_mesh_data<float>& dst = *out.mesh->data;
  detach(dst.vertices);
  detach(dst.vertex_normals);
  detach(dst.vertex_tex_coords);
  detach(dst.faces);
  // Colours and tangents are not rebuilt: they would neither match the new vertices nor stay
  // valid once their producer reallocates them, so they are dropped.
  detach(dst.vertex_colors);
  dst.vertex_colors.set_used(0);
  detach(dst.vertex_tangents);
  dst.vertex_tangents.set_used(0);

  vec3* v = fill(dst.vertices, 3 * kept);
  vec3* nm = fill(dst.vertex_normals, nn ? 3 * kept : 0);
  zel_tex_coord2f* tc = fill(dst.vertex_tex_coords, nt ? 3 * kept : 0);
  zel_face3* fo = fill(dst.faces, kept);
  float* w = fill(weights, 3 * kept);
  float* dx = fill(x_drift, 3 * kept);
  float* dz = fill(z_drift, 3 * kept);
  uint64_t j = 0;
  // j numbers the kept faces and f the input's, so a face left out makes no gap: if face 1 of
  // three is unfit, face 2 lands at j = 1 with vertices 3 to 5.
  for (uint64_t f = 0; f < nf; f++) {
    const zel_face3& c = src.faces.elements[f];
    if (!face_fits(c, nv)) continue;
    const uint32_t corners[3] = {c.a, c.b, c.c};
    for (int k = 0; k < 3; k++) {
      const uint32_t i = corners[k];
      v[3 * j + k] = src.vertices.elements[i];
      if (nn) nm[3 * j + k] = i < nn ? src.vertex_normals.elements[i] : vec3();
      if (nt) tc[3 * j + k] = i < nt ? src.vertex_tex_coords.elements[i] : zel_tex_coord2f{0.0f, 0.0f};
    }
    const uint32_t b = static_cast<uint32_t>(3 * j);
    fo[j] = zel_face3{b, b + 1, b + 2};
    const vec3& q0 = v[b];
    const float area = cross(sub(v[b + 1], q0), sub(v[b + 2], q0)).norm();
    // The fifth root evens out the sizes: a cross product of length 32 gives a weight of about 2,
    // one of length 1 gives 1. run uses the weight for both the falling speed and the landing
    // height.
    const float weight = static_cast<float>(std::pow(static_cast<double>(area), static_cast<double>(0.2f)));
    const float x = centred_draw();
    const float z = centred_draw();
    const float s = centred_draw();
    // x and z give a horizontal direction and s its signed length, from -0.5 to 0.499, so a
    // negative s reverses it.
    vec3 d(x, 0.0f, z);
    // Both draws at the centre give no direction: the face falls straight down.
    if (x != 0.0f || z != 0.0f) {
      d.normalize();
    }
    // The three corners share these values, so a triangle drifts as one piece while none of its
    // corners has landed.
    for (int k = 0; k < 3; k++) {
      w[b + k] = weight;
      dx[b + k] = d.x * s;
      dz[b + k] = d.z * s;
    }
    j++;
  }
  return true;
}

// A start rising above zero cuts the mesh into loose triangles; while it stays above, that copy
// falls a little on each run and changes to the input are not picked up. At zero or below, the
// input passes through.
void module_mesh_rain_down::run()
{
  mesh_t* in = mesh_input(mesh_in);
  if (!in || !in->data || !out.mesh) return;
  const float s = float_input(start);
  zel_mesh_data<float>& dst = *out.mesh->data;
  // A rain refused when it began shows the input as it is until start falls and rises again.
  if (s > 0.0f && !(last_start > 0.0f)) raining = rebuild(in);
  if (s > 0.0f && raining) {
    float dt = engine_info ? engine_info->dtime : 0.0f;
    if (!std::isfinite(dt)) dt = 0.0f;
    const float a = s * 2.0f * dt;
    const float floor_y = float_input(floor_level);
    const float fluffiness = float_input(landing_fluffiness);
    const float explosion = float_input(explosion_factor);
    const float decay = 1.0f - 0.01f * a;
    uint64_t n = readable(dst.vertices);
    if (weights.used < n) n = weights.used;
    vec3* v = dst.vertices.elements;
    for (uint64_t i = 0; i < n; i++) {
      const float w = weights.elements[i];
      // With a positive fluffiness, heavier faces settle lower, which gives the pile depth. Floor
      // -1, fluffiness 1 and weight 0.5 make h = -6; a vertex at 4 with a = 0.1 then moves by (-6
      // - 2) * 0.1 to 3.2.
      const float h = floor_y - 10.0f * fluffiness * w;
      v[i].y = v[i].y + (h - w * v[i].y) * a;
      // A vertex that has landed is held at h and skips the drift, so it stops sliding sideways.
      if (h > v[i].y) {
        v[i].y = h;
        continue;
      }
      v[i].x += x_drift.elements[i] * explosion * a;
      v[i].z += z_drift.elements[i] * explosion * a;
      // The drift fades along with the fall, by a factor of 0.9998 at a = 0.02, so sideways motion
      // dies down slowly.
      x_drift.elements[i] *= decay;
      z_drift.elements[i] *= decay;
    }
    out.mesh->timestamp += 1;
    param_updates = 0;
  } else {
    const zel_mesh_data<float>& src = *in->data;
    pass_through(dst.vertices, src.vertices);
    pass_through(dst.vertex_normals, src.vertex_normals);
    pass_through(dst.vertex_tex_coords, src.vertex_tex_coords);
    pass_through(dst.vertex_tangents, src.vertex_tangents);
    pass_through(dst.vertex_colors, src.vertex_colors);
    pass_through(dst.faces, src.faces);
    out.mesh->timestamp = in->timestamp;
  }
  if (mesh_out) mesh_out->set(out.mesh, 0);
  // Kept after a refusal too; comparing it with the next start is how a rise is found.
  last_start = s;
  out.kept_timestamp = in->timestamp;
}
