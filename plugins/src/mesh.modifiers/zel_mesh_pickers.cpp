// The modules that read a mesh without moving it: the two pickers, the distance sorter, the
// float3-array converter, the two tangent modules and the dummy.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "module/zel_matrix.h"
#include "core/zel_module_engine_info.h"
#include "zel_mesh_modifiers.h"

using namespace zel_mesh_mod;

namespace {

// Fills the registry record for the modules below. A null description leaves the one in info as it
// was. The names in both specs are the ones the module's declare_params creates, so a renamed
// parameter has to change in both places.
void describe(zel_module_info* info, const char* identifier, const char* description, const char* in_spec,
              const char* out_spec)
{
  info->identifier = identifier;
  if (description) info->description = description;
  info->in_param_spec = in_spec;
  info->out_param_spec = out_spec;
  info->component_class = "mesh";
}

// The result is not normalised: (1,0,0) with (0,1,0) gives (0,0,1), while parallel or zero vectors
// give the zero vector, a case the attachment picker has to catch afterwards.
vec3 cross(const vec3& a, const vec3& b)
{
  return vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

bool finite(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The four floats of a tangent, whichever record holds them.
inline void tangent_get(const zel_quaternion<float>& q, float* t)
{
  t[0] = q.x;
  t[1] = q.y;
  t[2] = q.z;
  t[3] = q.w;
}
// The overloads on the record type let one compute_tangents write quaternions or colours; x, y, z,
// w travel as r, g, b, a in the same order.
inline void tangent_set(zel_quaternion<float>& q, const float* t) { q = zel_quaternion<float>(t[0], t[1], t[2], t[3]); }
inline void tangent_get(const zel_color<float>& c, float* t)
{
  t[0] = c.r;
  t[1] = c.g;
  t[2] = c.b;
  t[3] = c.a;
}
inline void tangent_set(zel_color<float>& c, const float* t) { c = zel_color<float>{t[0], t[1], t[2], t[3]}; }

}  // namespace

namespace zel_mesh_mod {

// Writes one tangent for each of the first n vertices. Both out and mesh.vertices must hold at
// least n elements. The first pass adds the texture s direction of a face to its three corners, so
// a shared vertex gets the sum over its faces; the second removes the part along the normal and
// normalises.
template <class Q>
void compute_tangents(const zel_mesh_data<float>& mesh, Q* out, uint64_t n)
{
  const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // The face loop adds to what out holds, so old content has to go first. A vertex that no face
  // uses stays at zero here and ends as (0, 0, 0, 1).
  for (uint64_t i = 0; i < n; i++) tangent_set(out[i], zero);
  const vec3* p = mesh.vertices.elements;
  const zel_tex_coord2f* tc = mesh.vertex_tex_coords.elements;
  const uint64_t nt = readable(mesh.vertex_tex_coords);
  const uint64_t nf = readable(mesh.faces);
  for (uint64_t f = 0; f < nf; f++) {
    const zel_face3& face = mesh.faces.elements[f];
    // A corner past the vertices or texture coordinates adds nothing (and is never written).
    if (face.a >= n || face.b >= n || face.c >= n || face.a >= nt || face.b >= nt || face.c >= nt) continue;
    const vec3& pa = p[face.a];
    const vec3& pb = p[face.b];
    const vec3& pc = p[face.c];
    const zel_tex_coord2f& ta = tc[face.a];
    const zel_tex_coord2f& tb = tc[face.b];
    const zel_tex_coord2f& tcc = tc[face.c];
    const float s1 = tb.s - ta.s, t1 = tb.t - ta.t;
    const float s2 = tcc.s - ta.s, t2 = tcc.t - ta.t;
    // Twice the signed area of the face in texture space. Texture coordinates (0,0), (1,0), (0,1)
    // give 1 * 1 - 0 * 0 = 1; coordinates on one line give 0, which has no reciprocal.
    const float area = s1 * t2 - s2 * t1;
    if (area == 0.0f) continue;  // no texture-space direction
    const float r = 1.0f / area;
    // Solves the two edge equations for the change of position per unit of s. With the coordinates
    // above and positions (0,0,0), (2,0,0), (0,2,0), u is (2,0,0). It is not normalised, so a face
    // with a more stretched texture weighs more in the sum.
    const float u[3] = {((pb.x - pa.x) * t2 - (pc.x - pa.x) * t1) * r, ((pb.y - pa.y) * t2 - (pc.y - pa.y) * t1) * r,
                        ((pb.z - pa.z) * t2 - (pc.z - pa.z) * t1) * r};
    const uint32_t corners[3] = {face.a, face.b, face.c};
    for (uint32_t c : corners) {
      float t[4];
      tangent_get(out[c], t);
      t[0] += u[0];
      t[1] += u[1];
      t[2] += u[2];
      t[3] += 0.0f;
      tangent_set(out[c], t);
    }
  }
  const uint64_t nn = readable(mesh.vertex_normals);
  for (uint64_t i = 0; i < n; i++) {
    float t[4];
    tangent_get(out[i], t);
    const vec3 N = i < nn ? mesh.vertex_normals.elements[i] : vec3();  // no normal: nothing removed
    // Measures the part of the tangent along N, which the next line takes out. That is exact only
    // for normals of length 1, as N is not normalised here.
    const float h = N.x * t[0] + N.y * t[1] + N.z * t[2];
    const float x = t[0] - N.x * h, y = t[1] - N.y * h, z = t[2] - N.z * h;
    // The 1 is the w component before scaling, so the four floats together get length 1, not x, y,
    // z alone. It also keeps the sum from being 0. The face above with normal (0,0,1) has x = 2,
    // sum = 5 and l = 0.447, which gives (0.894, 0, 0, 0.447).
    const float sum = x * x + y * y + 1.0f + z * z;
    const float l = static_cast<float>(1.0 / std::sqrt(static_cast<double>(sum)));
    const float result[4] = {x * l, y * l, z * l, l};
    tangent_set(out[i], result);
  }
}

// The template's body is in this source file, so other sources can link only against the record
// types instantiated here. A further type needs its own tangent_get and tangent_set and a line
// like these.
template void compute_tangents<zel_quaternion<float>>(const zel_mesh_data<float>&, zel_quaternion<float>*, uint64_t);
template void compute_tangents<zel_color<float>>(const zel_mesh_data<float>&, zel_color<float>*, uint64_t);

}  // namespace zel_mesh_mod

// ---- vertex picker ----

void module_mesh_vertex_picker::module_info(zel_module_info* info)
{
  describe(info, "mesh;modifiers;pickers;mesh_vertex_picker", "Picks out a vertex from a mesh", "mesh_in:mesh,id:float",
           "vertex:float3,normal:float3,color:float4,texcoords:float3,passthru:mesh");
}

void module_mesh_vertex_picker::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  mesh_in = create<ZEL_PARAM_MESH>(in, "mesh_in");
  passthru = create<ZEL_PARAM_MESH>(out, "passthru");
  id = create<ZEL_PARAM_FLOAT>(in, "id");
  id->set(0.0f, 0);
  vertex = create<ZEL_PARAM_FLOAT3>(out, "vertex");
  normal = create<ZEL_PARAM_FLOAT3>(out, "normal");
  color = create<ZEL_PARAM_FLOAT4>(out, "color");
  texcoords = create<ZEL_PARAM_FLOAT3>(out, "texcoords");
  // Gives the outputs their zeros before the first run, for readers that come while no mesh is
  // connected.
  set_default_values();
  loading_done = true;
}

void module_mesh_vertex_picker::set_default_values()
{
  set_values(vertex, {0.0f, 0.0f, 0.0f});
  set_values(normal, {0.0f, 0.0f, 0.0f});
  set_values(color, {0.0f, 0.0f, 0.0f, 0.0f});
  set_values(texcoords, {0.0f, 0.0f, 0.0f});
}

// Copies the attributes of one vertex to the outputs on each call. There is no timestamp test, so
// a new id or a changed mesh takes effect at once.
void module_mesh_vertex_picker::run()
{
  mesh_t* in = mesh_input(mesh_in);
  if (!in) return;
  // Set ahead of the data test, so a mesh without data still reaches the modules behind this one.
  passthru->set(in, 0);
  if (!in->data) return;
  const zel_mesh_data<float>& m = *in->data;
  uint64_t i = 0;
  // An id that yields no index puts the outputs back to zero instead of leaving the last vertex
  // there.
  if (!vertex_index(float_input(id), readable(m.vertices), &i)) {
    set_default_values();
    return;
  }
  const vec3& v = m.vertices.elements[i];
  set_values(vertex, {v.x, v.y, v.z});
  // The attribute arrays can be shorter than the vertices, so i is tested against the length of
  // each one before it is used.
  if (i < readable(m.vertex_normals)) {
    const vec3& n = m.vertex_normals.elements[i];
    set_values(normal, {n.x, n.y, n.z});
  }
  if (i < readable(m.vertex_colors)) {
    const zel_color<float>& c = m.vertex_colors.elements[i];
    set_values(color, {c.r, c.g, c.b, c.a});
  }
  if (i < readable(m.vertex_tex_coords)) {
    const zel_tex_coord2f& t = m.vertex_tex_coords.elements[i];
    // A texture coordinate has two components; the third of the output keeps the 0 from
    // set_default_values.
    texcoords->set(t.s, 0);
    texcoords->set(t.t, 1);
  }
}

// ---- attachment picker ----

void module_mesh_calc_attachment::module_info(zel_module_info* info)
{
  describe(info, "mesh;modifiers;pickers;mesh_attach_picker",
           "Builds a matrix/quaternion from 2 vertex id's\nand positions an object there.",
           "mesh_in:mesh,id_a:float,id_b:float", "position:float3,rotation:quaternion");
}

void module_mesh_calc_attachment::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  mesh_in = create<ZEL_PARAM_MESH>(in, "mesh_in");
  id_a = create<ZEL_PARAM_FLOAT>(in, "id_a");
  id_a->set(0.0f, 0);
  id_b = create<ZEL_PARAM_FLOAT>(in, "id_b");
  id_b->set(0.0f, 0);
  position = create<ZEL_PARAM_FLOAT3>(out, "position");
  rotation = create<ZEL_PARAM_QUATERNION>(out, "rotation");
  set_default_values();
  loading_done = true;
}

// The pose given out when an id cannot be used: the origin with the identity quaternion.
void module_mesh_calc_attachment::set_default_values()
{
  set_values(position, {0.0f, 0.0f, 0.0f});
  set_values(rotation, {0.0f, 0.0f, 0.0f, 1.0f});
}

// Places an object at vertex a, turned by the normal there and the direction to vertex b. These
// two yield three perpendicular unit axes, the axes a matrix, and the matrix a quaternion. Without
// a mesh the outputs keep their values.
void module_mesh_calc_attachment::run()
{
  mesh_t* in = mesh_input(mesh_in);
  if (!in || !in->data) return;
  const zel_mesh_data<float>& mesh = *in->data;
  const uint64_t n = readable(mesh.vertices);
  const uint64_t nn = readable(mesh.vertex_normals);
  uint64_t a = 0, b = 0;
  // Both vertices must have a normal, although only the one at a goes into the axes.
  if (!vertex_index(float_input(id_a), n, &a) || !vertex_index(float_input(id_b), n, &b) || a >= nn || b >= nn) {
    set_default_values();
    return;
  }
  const vec3& va = mesh.vertices.elements[a];
  const vec3& vb = mesh.vertices.elements[b];
  vec3 d(vb.x - va.x, vb.y - va.y, vb.z - va.z);
  d.normalize();
  vec3 m = mesh.vertex_normals.elements[a];
  m.normalize();
  // c is perpendicular to direction and normal, e to c and m. For d = (1,0,0) and m = (0,1,0), c
  // is (0,0,1) and e is (-1,0,0). d itself cannot serve as an axis, since it need not be
  // perpendicular to the normal.
  vec3 c = cross(d, m);
  c.normalize();
  vec3 e = cross(c, m);
  e.normalize();

  // The columns m, e, c of the rotation; the quaternion is read from its inverse.
  zel_matrix<float> r;
  // m, e, c are right-handed (m x e = c), which the quaternion needs: exchanging two columns would
  // make a reflection, and no quaternion expresses one.
  r.m[0] = m.x;
  r.m[4] = m.y;
  r.m[8] = m.z;
  r.m[1] = e.x;
  r.m[5] = e.y;
  r.m[9] = e.z;
  r.m[2] = c.x;
  r.m[6] = c.y;
  r.m[10] = c.z;
  zel_matrix<float> q;
  // For perpendicular unit axes the inverse is the transpose. The sign terms below are written for
  // that layout; reading r directly would negate x, y and z and so give the opposite rotation.
  q.assign_inverse(&r);
  const float* k = q.m;
  // The diagonal gives the size of each component, a pair of off-diagonal terms its sign. Rounding
  // can push a sum just below 0, so max keeps the root real. In the example above k[1] = 1, k[4] =
  // -1, k[10] = 1 and k[0] = k[5] = 0: w = z = sqrt(2) / 2 = 0.707, x = y = 0.
  const float w = std::sqrt(std::max(0.0f, 1.0f + k[0] + k[5] + k[10])) / 2.0f;
  const float x = std::copysign(std::sqrt(std::max(0.0f, 1.0f + k[0] - k[5] - k[10])) / 2.0f, k[6] - k[9]);
  const float y = std::copysign(std::sqrt(std::max(0.0f, 1.0f - k[0] + k[5] - k[10])) / 2.0f, k[8] - k[2]);
  const float z = std::copysign(std::sqrt(std::max(0.0f, 1.0f - k[0] - k[5] + k[10])) / 2.0f, k[1] - k[4]);
  zel_quaternion<float> rot(x, y, z, w);
  rot.normalize();
  // The position needs only vertex a, so it is given out even when the rotation falls back to the
  // identity. The test below looks at the axes as well as rot, because std::max(0.0f, NaN) returns
  // 0 and can hide a NaN they carry.
  set_values(position, {va.x, va.y, va.z});
  // Coinciding vertices or a normal along the direction give no rotation to take.
  if (!finite(d) || !finite(m) || !finite(c) || !finite(e) || !std::isfinite(rot.x) || !std::isfinite(rot.y) ||
      !std::isfinite(rot.z) || !std::isfinite(rot.w)) {
    set_values(rotation, {0.0f, 0.0f, 0.0f, 1.0f});
    return;
  }
  set_values(rotation, {rot.x, rot.y, rot.z, rot.w});
}

// ---- distance sort ----

void module_mesh_vertex_distance_sort::module_info(zel_module_info* info)
{
  describe(info, "mesh;vertices;modifiers;mesh_vertex_distance_sort",
           "Sorts vertices by distance to a point\n - camera/eye for instance", "mesh_in:mesh,distance_to:float3",
           "mesh_out:mesh,original_ids:float_array");
}

void module_mesh_vertex_distance_sort::declare_params(zel_module_param_list& in, zel_module_param_list& out_list)
{
  mesh_in = create<ZEL_PARAM_MESH>(in, "mesh_in");
  distance_to = create<ZEL_PARAM_FLOAT3>(in, "distance_to");
  mesh_out = create<ZEL_PARAM_MESH>(out_list, "mesh_out");
  original_ids = create<ZEL_PARAM_FLOAT_ARRAY>(out_list, "original_ids");
  // The record refers to the member array ids, so the output shows storage that this module owns
  // and refills in run.
  ids_record.array = &ids;
  original_ids->set(ids_record, 0);
  loading_done = true;
}

bool module_mesh_vertex_distance_sort::init()
{
  out.make();
  return true;
}

void module_mesh_vertex_distance_sort::on_delete() { out.destroy(); }

// Sorts h[first..last], both ends included, by rising distance. It swaps pointers only; the
// holders stay where they are.
void module_mesh_vertex_distance_sort::quicksort(vertex_holder** h, int64_t first, int64_t last)
{
  // Partitions as a plain recursive quicksort does, but recurses only into the smaller part and
  // loops on the larger, so the depth stays logarithmic whatever the input; the order is the same.
  while (first < last) {
    // Kept by value, as the swaps below move the pointer it was read through.
    const float pivot = h[(first + last) / 2]->distance;
    int64_t i = first, j = last;
    while (i <= j) {
      while (h[i]->distance < pivot) i++;
      while (h[j]->distance > pivot) j--;
      if (i <= j) {
        std::swap(h[i], h[j]);
        i++;
        j--;
      }
    }
    // Now j < i, and anything between them equals the pivot. Distances 5, 1, 3 with pivot 1 become
    // 1, 5, 3 with j = 0 and i = 1, so only [1, 2] is left to sort, and the next round swaps it to
    // 3, 5.
    if (j - first < last - i) {
      if (first < j) quicksort(h, first, j);
      first = i;
    } else {
      if (i < last) quicksort(h, i, last);
      last = j;
    }
  }
}

void module_mesh_vertex_distance_sort::run()
{
  mesh_t* in = mesh_input(mesh_in);
  if (!in || !in->data || !out.mesh) return;
  // param_updates is cleared only after a finished sort, so a changed point is not forgotten when
  // one of the returns below is taken.
  if (in->timestamp == out.kept_timestamp && param_updates == 0) return;
  out.kept_timestamp = in->timestamp;
  const zel_mesh_data<float>& src = *in->data;
  uint64_t n = readable(src.vertices);
  if (n > static_cast<uint64_t>(INT32_MAX)) n = INT32_MAX;  // holders keep 32-bit indices
  // The code below uses n - 1, which would wrap round for an unsigned 0.
  if (n == 0) return;
  // The sorted vertices, a holder and its pointer for each of the most vertices seen, the ids.
  const uint64_t holders_kept = holder_list.size() > n ? holder_list.size() : n;
  // The holders are not released between runs, so the larger of the old and new number counts:
  // after a mesh of 1000 vertices, one of 10 still counts 1000 holders.
  if (!output_allowed(*this, in, n,
                      bytes_of<vec3>(n) + holders_kept * (sizeof(vertex_holder) + sizeof(vertex_holder*)) +
                          bytes_of<float>(n)))
    return;
  const vec3 p = vec3_input(distance_to);

  if (holder_list.size() < n) {
    const uint64_t had = holder_list.size();
    // The argument is the highest index needed, not the count. Only the new places from had
    // onwards get a holder below.
    holder_list.allocate(n - 1);
    for (uint64_t i = had; i < n; i++) {
      // holder_list keeps addresses of these elements, so holders must be a container whose
      // push_back leaves the existing ones in place.
      holders.push_back(vertex_holder{0.0f, 0});
      holder_list.elements[i] = &holders.back();
    }
  }
  vertex_holder** h = holder_list.elements;
  for (uint64_t i = 0; i < n; i++) {
    const vec3& v = src.vertices.elements[i];
    const float dx = p.x - v.x, dy = p.y - v.y, dz = p.z - v.z;
    h[i]->distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Written afresh on each run, because the pointers still stand in the order of the last sort.
    h[i]->index = static_cast<int32_t>(i);
  }
  quicksort(h, 0, static_cast<int64_t>(n) - 1);

  // Farthest first in the mesh, nearest first in the ids.
  zel_mesh_data<float>& dst = *out.mesh->data;
  // Only the vertices are filled; faces of the input would index the old order.
  vec3* v = fill(dst.vertices, n);
  float* id = fill(ids, n);
  for (uint64_t k = 0; k < n; k++) {
    // Distances 5, 1, 3 sort to the indices 1, 2, 0: the mesh gets vertices 0, 2, 1 and the ids
    // read 1, 2, 0. Entry k of the ids therefore belongs to output vertex n - 1 - k.
    v[n - 1 - k] = src.vertices.elements[h[k]->index];
    id[k] = static_cast<float>(h[k]->index);
  }
  publish(mesh_out, out.mesh);
  original_ids->set(ids_record, 0);
  param_updates = 0;
}

// ---- mesh to float3 arrays ----

void module_mesh_to_float3_arrays::module_info(zel_module_info* info)
{
  describe(info, "mesh;modifiers;converters;mesh_to_float3_arrays", "Pick out the vector data from a mesh",
           "mesh_in:mesh",
           "vertices:float3_array,vertex_normals:float3_array,face_normals:float3_array,face_centers:float3_array");
}

void module_mesh_to_float3_arrays::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  mesh_in = create<ZEL_PARAM_MESH>(in, "mesh_in");
  vertices = create<ZEL_PARAM_FLOAT3_ARRAY>(out, "vertices");
  vertex_normals = create<ZEL_PARAM_FLOAT3_ARRAY>(out, "vertex_normals");
  face_normals = create<ZEL_PARAM_FLOAT3_ARRAY>(out, "face_normals");
  face_centers = create<ZEL_PARAM_FLOAT3_ARRAY>(out, "face_centers");
  zel_module_param_float3_array* outputs[4] = {vertices, vertex_normals, face_normals, face_centers};
  // Until a first mesh arrives, the four outputs refer to fallback rather than to no array.
  for (int i = 0; i < 4; i++) {
    records[i].array = &fallback;
    outputs[i]->set(records[i], 0);
  }
  loading_done = true;
}

void module_mesh_to_float3_arrays::run()
{
  mesh_t* in = mesh_input(mesh_in);
  if (!in || !in->data) return;
  zel_mesh_data<float>& m = *in->data;
  // These are pointers into the input mesh, not copies, so the outputs are valid only as long as
  // its arrays are.
  records[0].array = &m.vertices;
  records[1].array = &m.vertex_normals;
  records[2].array = &m.face_normals;
  records[3].array = &m.face_centers;
  vertices->set(records[0], 0);
  vertex_normals->set(records[1], 0);
  face_normals->set(records[2], 0);
  face_centers->set(records[3], 0);
}

// ---- tangents as a quaternion array ----

void module_mesh_compute_tangents::module_info(zel_module_info* info)
{
  describe(info, "mesh;modifiers;helpers;mesh_compute_tangents", "Computes tangent space for the mesh",
           "mesh_in:mesh", "tangents:quaternion_array");
}

void module_mesh_compute_tangents::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  mesh_in = create<ZEL_PARAM_MESH>(in, "mesh_in");
  tangents_out = create<ZEL_PARAM_QUATERNION_ARRAY>(out, "tangents");
  record.array = &tangents;
  tangents_out->set(record, 0);
  loading_done = true;
}

void module_mesh_compute_tangents::run()
{
  mesh_t* in = mesh_input(mesh_in);
  if (!in || !in->data) return;
  // The mesh is the only input, so its timestamp alone decides whether to recompute.
  if (in->timestamp == kept_timestamp) return;
  kept_timestamp = in->timestamp;
  zel_mesh_data<float>& m = *in->data;
  if (readable(m.vertex_tangents) > 0) {
    record.array = &m.vertex_tangents;  // the input's own tangents
  } else {
    const uint64_t n = readable(m.vertices);
    // Its array keeps its storage: what it holds never goes down.
    const uint64_t bytes = bytes_of<zel_quaternion<float>>(n);
    // More memory is asked for only when this mesh needs more than is already held. A refusal
    // leaves its text in message and the output as it was.
    if (bytes > memory.held() && !memory.hold(engine_info ? engine_info->budget() : nullptr, bytes)) {
      message = memory.refusal("The state's memory with these tangents", bytes);
      return;
    }
    zel_quaternion<float>* t = fill(tangents, n);
    compute_tangents(m, t, n);
    record.array = &tangents;
  }
  tangents_out->set(record, 0);
}

// ---- tangents into the colour array ----

void module_mesh_compute_tangents_vertex_color_array::module_info(zel_module_info* info)
{
  describe(info, "mesh;modifiers;helpers;mesh_compute_tangents_vertex_color_array",
           "Computes tangent space for the mesh.\nStores in color array of the mesh.\nUseful for saving "
           "bandwidth\nsince they can be part of VBO\nwhen sending to shader.",
           "mesh_in:mesh", "mesh_out:mesh");
}

void module_mesh_compute_tangents_vertex_color_array::declare_params(zel_module_param_list& in,
                                                                      zel_module_param_list& out_list)
{
  mesh_in = create<ZEL_PARAM_MESH>(in, "mesh_in");
  mesh_out = create<ZEL_PARAM_MESH>(out_list, "mesh_out");
  loading_done = true;
}

bool module_mesh_compute_tangents_vertex_color_array::init()
{
  out.make();
  return true;
}

void module_mesh_compute_tangents_vertex_color_array::on_delete() { out.destroy(); }

// Writes the tangents into the colour array of its own mesh and borrows the other arrays, so
// colours of the input are not passed on.
void module_mesh_compute_tangents_vertex_color_array::run()
{
  mesh_t* in = mesh_input(mesh_in);
  if (!in || !in->data || !out.mesh) return;
  if (in->timestamp == out.kept_timestamp) return;
  out.kept_timestamp = in->timestamp;
  const zel_mesh_data<float>& src = *in->data;
  zel_mesh_data<float>& dst = *out.mesh->data;
  const uint64_t n = readable(src.vertices);
  // Counts the colours alone, the one array whose storage belongs to this module.
  if (!output_allowed(*this, in, n, bytes_of<zel_color<float>>(n))) return;
  zel_color<float>* c = fill(dst.vertex_colors, n);
  compute_tangents(src, c, n);
  pass_through(dst.vertices, src.vertices);
  pass_through(dst.vertex_normals, src.vertex_normals);
  pass_through(dst.vertex_tex_coords, src.vertex_tex_coords);
  pass_through(dst.vertex_tangents, src.vertex_tangents);
  pass_through(dst.faces, src.faces);
  publish(mesh_out, out.mesh);
}

// ---- dummy ----

void module_mesh_dummy::module_info(zel_module_info* info)
{
  describe(info, "mesh;dummies;mesh_dummy||dummies;mesh_dummy", "dummy for mesh (useful in macros)", "mesh_in:mesh",
           "mesh_out:mesh");
}

void module_mesh_dummy::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  mesh_in = create<ZEL_PARAM_MESH>(in, "mesh_in");
  mesh_out = create<ZEL_PARAM_MESH>(out, "mesh_out");
  loading_done = true;
}

// Hands on the input mesh itself, without a copy and without looking at its data, so modules
// downstream see the same object and timestamp.
void module_mesh_dummy::run()
{
  mesh_t* in = mesh_input(mesh_in);
  if (!in) return;
  mesh_out->set(in, 0);
}
