// The modules that publish a changed copy of their input mesh: five that move only vertices
// (and borrow every other array), mirror, the two quaternion rotations and the noise splitter.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "foundation/zel_log.h"
#include "module/zel_matrix.h"
#include "zel_mesh_modifiers.h"

using namespace zel_mesh_mod;

namespace {

// The modules below have mesh_out as their single output, so its spec is fixed here. The names in
// in_spec must match those that declare_params creates.
void mesh_info(zel_module_info* info, const char* identifier, const char* description, const char* in_spec)
{
  info->identifier = identifier;
  info->description = description;
  info->in_param_spec = in_spec;
  info->out_param_spec = "mesh_out:mesh";
  info->component_class = "mesh";
}

// Whether a cached module has to recompute: a new input mesh or a changed input value.
bool unchanged(const mesh_t* in, const own_mesh& out, int32_t param_updates)
{
  // True means that the published mesh still holds and the caller can return. Both tests are
  // needed: a new translation for the same mesh leaves the timestamp as it was and shows only in
  // param_updates.
  return in->timestamp == out.kept_timestamp && param_updates == 0;
}

// The body of the modules that compute only vertex positions: vertex i of the output is
// rule(vertex i of the input); the other arrays are the input's own.
template <class Rule>
void move_vertices(const mesh_t* in, mesh_t* out, Rule rule)
{
  // Both data pointers are used without a test; the callers check in->data and out.mesh
  // beforehand.
  const zel_mesh_data<float>& src = *in->data;
  zel_mesh_data<float>& dst = *out->data;
  dst.vertices.set_used(0);
  dst.vertex_normals.set_used(0);
  dst.vertex_tex_coords.set_used(0);
  dst.vertex_colors.set_used(0);
  dst.faces.set_used(0);
  const uint64_t n = readable(src.vertices);
  // The rule reads the input and the result goes to separate storage, so changes do not build up
  // from run to run: a translation of 1 and later 2 takes x = 5 to 6 and then to 7, not 8.
  vec3* v = fill(dst.vertices, n);
  const vec3* s = src.vertices.elements;
  for (uint64_t i = 0; i < n; i++) v[i] = rule(s[i]);
  // Borrowing is possible because output vertex i comes from input vertex i: face indices and
  // per-vertex data still fit.
  pass_through(dst.vertex_normals, src.vertex_normals);
  pass_through(dst.vertex_tex_coords, src.vertex_tex_coords);
  pass_through(dst.vertex_tangents, src.vertex_tangents);
  pass_through(dst.vertex_colors, src.vertex_colors);
  pass_through(dst.faces, src.faces);
}

// The output of the modules that move only vertices: one vertex each, the only array they own.
template <class M>
bool vertices_allowed(M& m, const mesh_t* in)
{
  // Reads in->data without a test, so it must come after the caller's own.
  const uint64_t n = readable(in->data->vertices);
  return output_allowed(m, in, n, bytes_of<vec3>(n));
}

// Element copies of an input array into an owned output array.
template <class T>
void copy_array(zel_array<T>& out, const zel_array<T>& in)
{
  const uint64_t n = readable(in);
  // The output takes the length of the input. With an empty input n is 0 and no element is read.
  T* o = fill(out, n);
  for (uint64_t i = 0; i < n; i++) o[i] = in.elements[i];
}

}  // namespace

// ---- translate ----

void module_mesh_translate::module_info(zel_module_info* info)
{
  mesh_info(info, "mesh;modifiers;transforms;mesh_translate", "Translates/moves mesh",
            "mesh_in:mesh,translation:float3");
}

void module_mesh_translate::declare_params(zel_module_param_list& in, zel_module_param_list& out_list)
{
  mesh_in = create<ZEL_PARAM_MESH>(in, "mesh_in");
  translation = create<ZEL_PARAM_FLOAT3>(in, "translation");
  mesh_out = create<ZEL_PARAM_MESH>(out_list, "mesh_out");
  loading_done = true;
}

// Makes the mesh that this module owns and on_delete destroys. As long as out.mesh is null, run
// returns without output.
bool module_mesh_translate::init()
{
  out.make();
  return true;
}

void module_mesh_translate::on_delete() { out.destroy(); }

// The pattern of the cached modules here: test the input, return if nothing changed, keep the
// timestamp, read the values, ask for the memory, fill the mesh, publish it and clear
// param_updates.
void module_mesh_translate::run()
{
  mesh_t* in = mesh_input(mesh_in);
  // Reported on each run without a usable mesh, and flushed so that the line does not wait in the
  // buffer. The mesh published before stays.
  if (!in || !in->data) {
    std::printf("error in zel_module_mesh_translate: mesh_in is invalid\n");
    std::fflush(stdout);
    return;
  }
  if (!out.mesh || unchanged(in, out, param_updates)) return;
  out.kept_timestamp = in->timestamp;
  last = vec3_input(translation);
  if (!vertices_allowed(*this, in)) return;
  // A local copy lets the lambda capture a plain value instead of the module.
  const vec3 t = last;
  move_vertices(in, out.mesh, [t](const vec3& v) { return vec3(v.x + t.x, v.y + t.y, v.z + t.z); });
  publish(mesh_out, out.mesh);
  // Cleared last: when the memory is refused, a changed value still counts as pending and the next
  // run tries again.
  param_updates = 0;
}

// ---- scale ----

void module_mesh_scale::module_info(zel_module_info* info)
{
  mesh_info(info, "mesh;modifiers;transforms;mesh_scale", "Scales mesh", "mesh_in:mesh,scale:float3");
}

void module_mesh_scale::declare_params(zel_module_param_list& in, zel_module_param_list& out_list)
{
  mesh_in = create<ZEL_PARAM_MESH>(in, "mesh_in");
  scale = create<ZEL_PARAM_FLOAT3>(in, "scale");
  mesh_out = create<ZEL_PARAM_MESH>(out_list, "mesh_out");
  loading_done = true;
}

bool module_mesh_scale::init()
{
  out.make();
  return true;
}

void module_mesh_scale::on_delete() { out.destroy(); }

// Runs like the translate module, with a factor for each axis about the origin: (2, 1, 1) takes
// (3, 4, 5) to (6, 4, 5).
void module_mesh_scale::run()
{
  mesh_t* in = mesh_input(mesh_in);
  if (!in || !in->data) {
    zel_error_report_at("plugins/src/mesh.modifiers/module_mesh_scale", 79, "virtual void module_mesh_scale::run()",
                        "mesh is invalid");
    return;
  }
  if (!out.mesh || unchanged(in, out, param_updates)) return;
  out.kept_timestamp = in->timestamp;
  last = vec3_input(scale);
  if (!vertices_allowed(*this, in)) return;
  const vec3 f = last;
  move_vertices(in, out.mesh, [f](const vec3& v) { return vec3(v.x * f.x, v.y * f.y, v.z * f.z); });
  publish(mesh_out, out.mesh);
  param_updates = 0;
}

// ---- translate with edge wrap-around ----

void module_mesh_translate_edge_wraparound::module_info(zel_module_info* info)
{
  mesh_info(info, "mesh;modifiers;transforms;mesh_translate_edge_wraparound", "Translates/moves mesh",
            "mesh_in:mesh,translation:float3,edge_min:float3,edge_max:float3");
}

void module_mesh_translate_edge_wraparound::declare_params(zel_module_param_list& in, zel_module_param_list& out_list)
{
  mesh_in = create<ZEL_PARAM_MESH>(in, "mesh_in");
  translation = create<ZEL_PARAM_FLOAT3>(in, "translation");
  edge_min = create<ZEL_PARAM_FLOAT3>(in, "edge_min");
  // The default box reaches from -1 to 1 on each axis, so its width is 2.
  set_values(edge_min, {-1.0f, -1.0f, -1.0f});
  edge_max = create<ZEL_PARAM_FLOAT3>(in, "edge_max");
  set_values(edge_max, {1.0f, 1.0f, 1.0f});
  mesh_out = create<ZEL_PARAM_MESH>(out_list, "mesh_out");
  loading_done = true;
}

bool module_mesh_translate_edge_wraparound::init()
{
  out.make();
  return true;
}

void module_mesh_translate_edge_wraparound::on_delete() { out.destroy(); }

namespace {

// A coordinate above the box comes back in at its lower edge, one below at its upper edge; the
// difference in float, the remainder and the sum in double. A box of no width on the axis puts
// the coordinate at its lower edge (the remainder by 0 has no value).
float wrap_above(float v, float lo, float hi, float width)
{
  // Written as a negation so that a NaN also leaves here unchanged. A coordinate exactly on hi
  // stays on hi.
  if (!(v > hi)) return v;
  if (width == 0.0f) return lo;
  // In the box from -1 to 1, v = 1.5 gives fmod(2.5, 2) = 0.5 and so -0.5. The remainder, rather
  // than one subtraction, also handles coordinates several widths away.
  return static_cast<float>(std::fmod(static_cast<double>(v - lo), static_cast<double>(width)) +
                            static_cast<double>(lo));
}

float wrap_below(float v, float lo, float hi, float width)
{
  if (!(v < lo)) return v;
  if (width == 0.0f) return lo;
  // fmod keeps the sign of its first operand, here negative, so the remainder counts back from hi.
  // In the box from -1 to 1, v = -1.5 gives -0.5 and so 0.5; v = -4.5 gives fmod(-3.5, 2) = -1.5
  // and so -0.5.
  return static_cast<float>(std::fmod(static_cast<double>(v - lo), static_cast<double>(width)) +
                            static_cast<double>(hi));
}

}  // namespace

void module_mesh_translate_edge_wraparound::run()
{
  mesh_t* in = mesh_input(mesh_in);
  if (!in || !in->data) {
    // The next mesh is recomputed whatever its timestamp.
    out.kept_timestamp = 4294967295LL;
    return;
  }
  if (!out.mesh || unchanged(in, out, param_updates)) return;
  out.kept_timestamp = in->timestamp;
  last = vec3_input(translation);
  const vec3 t = last;
  const vec3 lo = vec3_input(edge_min);
  const vec3 hi = vec3_input(edge_max);
  // fabs keeps the width from being negative when edge_min lies above edge_max on an axis.
  const vec3 w(std::fabs(hi.x - lo.x), std::fabs(hi.y - lo.y), std::fabs(hi.z - lo.z));
  if (!vertices_allowed(*this, in)) return;
  // The lambda is not kept beyond this call, so it can capture the locals by reference.
  move_vertices(in, out.mesh, [&](const vec3& v) {
    vec3 r(v.x + t.x, v.y + t.y, v.z + t.z);
    // The axes are independent of one another. With lo below hi, a coordinate that wrap_above
    // brought back is at least lo, so wrap_below leaves it alone and nothing is wrapped twice.
    r.x = wrap_above(r.x, lo.x, hi.x, w.x);
    r.y = wrap_above(r.y, lo.y, hi.y, w.y);
    r.z = wrap_above(r.z, lo.z, hi.z, w.z);
    r.x = wrap_below(r.x, lo.x, hi.x, w.x);
    r.y = wrap_below(r.y, lo.y, hi.y, w.y);
    r.z = wrap_below(r.z, lo.z, hi.z, w.z);
    return r;
  });
  publish(mesh_out, out.mesh);
  param_updates = 0;
}

// ---- vortex ----

void module_mesh_vortex::module_info(zel_module_info* info)
{
  mesh_info(info, "mesh;modifiers;deformers;mesh_vortex", "Sucks the vertices into a point.",
            "mesh_in:mesh,amount:float3,area:float3");
}

void module_mesh_vortex::declare_params(zel_module_param_list& in, zel_module_param_list& out_list)
{
  mesh_in = create<ZEL_PARAM_MESH>(in, "mesh_in");
  amount = create<ZEL_PARAM_FLOAT3>(in, "amount");
  area = create<ZEL_PARAM_FLOAT3>(in, "area");
  mesh_out = create<ZEL_PARAM_MESH>(out_list, "mesh_out");
  loading_done = true;
}

bool module_mesh_vortex::init()
{
  out.make();
  return true;
}

void module_mesh_vortex::on_delete() { out.destroy(); }

// Divides each coordinate of the vertices inside a sphere about the origin by (len / radius)
// raised to the amount for that axis. Vertices on or outside the sphere stay where they are.
void module_mesh_vortex::run()
{
  mesh_t* in = mesh_input(mesh_in);
  if (!in || !in->data) return;
  if (!out.mesh || unchanged(in, out, param_updates)) return;
  out.kept_timestamp = in->timestamp;
  const vec3 a = vec3_input(amount);
  // Only the x of area is used, as one radius for the three axes.
  const float radius = vec3_input(area).x;
  if (!vertices_allowed(*this, in)) return;
  move_vertices(in, out.mesh, [a, radius](const vec3& v) {
    const float len = v.norm();
    // The centre has no direction to be pulled along: it stays.
    if (!(len < radius) || len == 0.0f) return v;
    // Past the test above, len is greater than 0 and below radius, so r lies between 0 and 1. A
    // zero or negative radius never gets here and leaves the mesh unchanged.
    const float r = len / radius;
    // With radius 2 the vertex (1, 0, 0) has r = 0.5. An amount of 1 makes px 0.5 and moves x out
    // to 2, onto the sphere; -1 makes px 2 and draws x in to 0.5; 0 makes px 1 and changes
    // nothing.
    const float px = static_cast<float>(std::pow(static_cast<double>(r), static_cast<double>(a.x)));
    const float py = static_cast<float>(std::pow(static_cast<double>(r), static_cast<double>(a.y)));
    const float pz = static_cast<float>(std::pow(static_cast<double>(r), static_cast<double>(a.z)));
    // A factor that underflowed to 0 would throw the coordinate to infinity: it stays.
    return vec3(px != 0.0f ? v.x / px : v.x, py != 0.0f ? v.y / py : v.y, pz != 0.0f ? v.z / pz : v.z);
  });
  publish(mesh_out, out.mesh);
  param_updates = 0;
}

// ---- scale into the unit box ----

void module_mesh_scale_normalize::module_info(zel_module_info* info)
{
  mesh_info(info, "mesh;modifiers;transforms;mesh_norm_scale", "Scales mesh to within 0..1 size", "mesh_in:mesh");
}

void module_mesh_scale_normalize::declare_params(zel_module_param_list& in, zel_module_param_list& out_list)
{
  mesh_in = create<ZEL_PARAM_MESH>(in, "mesh_in");
  mesh_out = create<ZEL_PARAM_MESH>(out_list, "mesh_out");
  loading_done = true;
}

bool module_mesh_scale_normalize::init()
{
  out.make();
  return true;
}

void module_mesh_scale_normalize::on_delete() { out.destroy(); }

// Needs two passes over the vertices: one to find the box, one in move_vertices to scale and shift
// them by it.
void module_mesh_scale_normalize::run()
{
  mesh_t* in = mesh_input(mesh_in);
  if (!in || !in->data) return;
  if (!out.mesh || unchanged(in, out, param_updates)) return;
  out.kept_timestamp = in->timestamp;
  if (!vertices_allowed(*this, in)) return;
  // The box always holds the origin.
  vec3 lo, hi;
  const uint64_t n = readable(in->data->vertices);
  const vec3* s = in->data->vertices.elements;
  for (uint64_t i = 0; i < n; i++) {
    // A NaN coordinate fails both its comparisons and so does not disturb the box.
    if (s[i].x < lo.x) lo.x = s[i].x;
    if (s[i].y < lo.y) lo.y = s[i].y;
    if (s[i].z < lo.z) lo.z = s[i].z;
    if (s[i].x > hi.x) hi.x = s[i].x;
    if (s[i].y > hi.y) hi.y = s[i].y;
    if (s[i].z > hi.z) hi.z = s[i].z;
  }
  float size = std::fabs(hi.x - lo.x);
  // The longest side serves for the three axes, so the shape keeps its proportions and the shorter
  // sides end below 1.
  if (std::fabs(hi.y - lo.y) > size) size = std::fabs(hi.y - lo.y);
  if (std::fabs(hi.z - lo.z) > size) size = std::fabs(hi.z - lo.z);
  float factor = 1.0f;
  vec3 offset(-lo.x, -lo.y, -lo.z);
  // A size of 0 arises when the mesh is empty or its vertices all lie at the origin. The factor
  // then stays 1 instead of dividing by 0.
  if (size != 0.0f) {
    factor = 1.0f / size;
    // The rule scales first and adds afterwards, so the offset has to be divided by size too. With
    // x as the longest axis, -1 to 3 gives size 4, factor 0.25 and offset 0.25: -1 goes to 0 and 3
    // to 1. A range of 2 to 4 gives lo = 0 and size 4, and ends as 0.5 to 1.
    offset = vec3(-lo.x / size, -lo.y / size, -lo.z / size);
  }
  move_vertices(in, out.mesh, [factor, offset](const vec3& v) {
    return vec3(v.x * factor + offset.x, v.y * factor + offset.y, v.z * factor + offset.z);
  });
  publish(mesh_out, out.mesh);
  param_updates = 0;
}

// ---- mirror ----

void module_mesh_mirror::module_info(zel_module_info* info)
{
  mesh_info(info, "mesh;modifiers;transforms;mesh_mirror", "Mirrors mesh along one axis - x, y or z",
            "mesh_in:mesh,axis:enum?x|y|z");
}

void module_mesh_mirror::declare_params(zel_module_param_list& in, zel_module_param_list& out_list)
{
  mesh_in = create<ZEL_PARAM_MESH>(in, "mesh_in");
  axis = create<ZEL_PARAM_INT>(in, "axis");
  mesh_out = create<ZEL_PARAM_MESH>(out_list, "mesh_out");
  loading_done = true;
}

bool module_mesh_mirror::init()
{
  out.make();
  return true;
}

void module_mesh_mirror::on_delete() { out.destroy(); }

// Negates one coordinate of vertices, normals and tangents and reverses the faces, all in its own
// arrays. Texture coordinates and colours do not depend on position and are borrowed.
void module_mesh_mirror::run()
{
  mesh_t* in = mesh_input(mesh_in);
  if (!in || !in->data) {
    zel_error_report_at("plugins/src/mesh.modifiers/module_mesh_mirror", 83,
                        "virtual void module_mesh_mirror::run()", "mesh_in is invalid\n");
    return;
  }
  if (!out.mesh || unchanged(in, out, param_updates)) return;
  out.kept_timestamp = in->timestamp;
  const int a = int_input(axis);
  // Axis 0 flips x, 1 flips y and 2 flips z: axis 1 gives the factors (1, -1, 1).
  factors = vec3(a == 0 ? -1.0f : 1.0f, a == 1 ? -1.0f : 1.0f, a == 2 ? -1.0f : 1.0f);
  const vec3 f = factors;

  const zel_mesh_data<float>& src = *in->data;
  // The sum has one term for each array filled below. An array that changes from borrowed to owned
  // needs its term here as well.
  if (!output_allowed(*this, in, readable(src.vertices),
                      bytes_of<vec3>(readable(src.vertices)) + bytes_of<vec3>(readable(src.vertex_normals)) +
                          bytes_of<zel_quaternion<float>>(readable(src.vertex_tangents)) +
                          bytes_of<zel_face3>(readable(src.faces))))
    return;
  zel_mesh_data<float>& dst = *out.mesh->data;
  dst.vertices.set_used(0);
  dst.vertex_normals.set_used(0);
  dst.vertex_tex_coords.set_used(0);
  dst.vertex_colors.set_used(0);
  dst.faces.set_used(0);

  // n is set again before each array, since their lengths can differ.
  uint64_t n = readable(src.vertices);
  vec3* v = fill(dst.vertices, n);
  for (uint64_t i = 0; i < n; i++) {
    const vec3& s = src.vertices.elements[i];
    v[i] = vec3(s.x * f.x, s.y * f.y, s.z * f.z);
  }
  n = readable(src.vertex_normals);
  vec3* nm = fill(dst.vertex_normals, n);
  for (uint64_t i = 0; i < n; i++) {
    const vec3& s = src.vertex_normals.elements[i];
    // Normals can take the same factors as positions because these are 1 or -1: lengths stay the
    // same, so nothing has to be normalised again.
    nm[i] = vec3(s.x * f.x, s.y * f.y, s.z * f.z);
  }
  n = readable(src.vertex_tangents);
  zel_quaternion<float>* t = fill(dst.vertex_tangents, n);
  for (uint64_t i = 0; i < n; i++) {
    const zel_quaternion<float>& s = src.vertex_tangents.elements[i];
    t[i] = zel_quaternion<float>(s.x * f.x, s.y * f.y, s.z * f.z, 1.0f);
  }
  // Reversed winding keeps the mirrored faces facing outwards.
  n = readable(src.faces);
  zel_face3* fc = fill(dst.faces, n);
  for (uint64_t i = 0; i < n; i++) {
    const zel_face3& s = src.faces.elements[i];
    // Face (0, 1, 2) becomes (2, 1, 0). Mirroring the positions alone would turn the corner order
    // round as seen from outside.
    fc[i] = zel_face3{s.c, s.b, s.a};
  }
  pass_through(dst.vertex_tex_coords, src.vertex_tex_coords);
  pass_through(dst.vertex_colors, src.vertex_colors);
  publish(mesh_out, out.mesh);
  param_updates = 0;
}

// ---- rotate by a quaternion ----

void module_mesh_quat_rotate::module_info(zel_module_info* info)
{
  mesh_info(info, "mesh;modifiers;transforms;mesh_rotate_quat", "Rotates mesh by Quaternion",
            "mesh_in:mesh,quat_in:quaternion,invert_rotation:enum?no|yes");
}

void module_mesh_quat_rotate::declare_params(zel_module_param_list& in, zel_module_param_list& out_list)
{
  mesh_in = create<ZEL_PARAM_MESH>(in, "mesh_in");
  quat_in = create<ZEL_PARAM_QUATERNION>(in, "quat_in");
  // The identity rotation, so a mesh comes through unturned until a quaternion is supplied.
  set_values(quat_in, {0.0f, 0.0f, 0.0f, 1.0f});
  invert_rotation = create<ZEL_PARAM_INT>(in, "invert_rotation");
  invert_rotation->set(0, 0);
  mesh_out = create<ZEL_PARAM_MESH>(out_list, "mesh_out");
  loading_done = true;
}

bool module_mesh_quat_rotate::init()
{
  out.make();
  return true;
}

void module_mesh_quat_rotate::on_delete() { out.destroy(); }

// Rotates vertices and normals about the origin. The output gets its own copy of the remaining
// arrays, so it does not refer to storage of the input.
void module_mesh_quat_rotate::run()
{
  mesh_t* in = mesh_input(mesh_in);
  if (!in || !in->data) {
    std::printf("error in zel_module_mesh_quat_rotate: mesh_in is invalid\n");
    std::fflush(stdout);
    return;
  }
  if (!out.mesh || unchanged(in, out, param_updates)) return;
  out.kept_timestamp = in->timestamp;
  quaternion = quaternion_input(quat_in);
  // A matrix taken from a quaternion of length 1 is a pure rotation, without scaling.
  quaternion.normalize();
  // A zero quaternion normalises to non-numbers, whose matrix is the identity.
  zel_matrix<float> m = quaternion.matrix();
  if (int_input(invert_rotation) != 0) {
    // Holds the matrix to read from while assign_inverse writes into m.
    const zel_matrix<float> forward = m;
    m.assign_inverse(&forward);
  }

  const zel_mesh_data<float>& src = *in->data;
  // It copies every array it does not compute.
  if (!output_allowed(*this, in, readable(src.vertices), copy_bytes(src))) return;
  zel_mesh_data<float>& dst = *out.mesh->data;
  dst.vertices.set_used(0);
  dst.vertex_normals.set_used(0);
  dst.vertex_tex_coords.set_used(0);
  dst.vertex_colors.set_used(0);
  dst.faces.set_used(0);
  dst.vertex_tangents.set_used(0);

  uint64_t n = readable(src.vertices);
  vec3* v = fill(dst.vertices, n);
  for (uint64_t i = 0; i < n; i++) v[i] = m.multiply_vector(src.vertices.elements[i]);
  n = readable(src.vertex_normals);
  vec3* nm = fill(dst.vertex_normals, n);
  // A rotation keeps lengths, so unit normals stay unit normals.
  for (uint64_t i = 0; i < n; i++) nm[i] = m.multiply_vector(src.vertex_normals.elements[i]);
  // Each copy takes its length from its own source, whatever the number of vertices.
  copy_array(dst.vertex_tex_coords, src.vertex_tex_coords);
  copy_array(dst.vertex_tangents, src.vertex_tangents);
  copy_array(dst.vertex_colors, src.vertex_colors);
  copy_array(dst.faces, src.faces);
  publish(mesh_out, out.mesh);
  param_updates = 0;
}

// ---- rotate about a vertex ----

void module_mesh_quat_rotate_around_vertex::module_info(zel_module_info* info)
{
  mesh_info(info, "mesh;modifiers;transforms;mesh_rotate_quat_around_vertex",
            "Rotates mesh around vertex id by Quaternion",
            "mesh_in:mesh,quat_in:quaternion,vertex_rot_id:float,offset_pos:float3");
}

void module_mesh_quat_rotate_around_vertex::declare_params(zel_module_param_list& in, zel_module_param_list& out_list)
{
  mesh_in = create<ZEL_PARAM_MESH>(in, "mesh_in");
  quat_in = create<ZEL_PARAM_QUATERNION>(in, "quat_in");
  set_values(quat_in, {0.0f, 0.0f, 0.0f, 1.0f});
  vertex_rot_id = create<ZEL_PARAM_FLOAT>(in, "vertex_rot_id");
  offset_pos = create<ZEL_PARAM_FLOAT3>(in, "offset_pos");
  mesh_out = create<ZEL_PARAM_MESH>(out_list, "mesh_out");
  loading_done = true;
}

bool module_mesh_quat_rotate_around_vertex::init()
{
  out.make();
  return true;
}

void module_mesh_quat_rotate_around_vertex::on_delete() { out.destroy(); }

// Turns the mesh about one of its own vertices, then shifts it. The timestamp is kept near the end
// here, since the old one is needed to tell a new input from changed values. An empty or refused
// input therefore returns before it is marked as done.
void module_mesh_quat_rotate_around_vertex::run()
{
  mesh_t* in = mesh_input(mesh_in);
  if (!in || !in->data) return;
  if (!out.mesh || unchanged(in, out, param_updates)) return;
  const zel_mesh_data<float>& src = *in->data;
  const uint64_t n = readable(src.vertices);
  // The modulo that picks the pivot divides by n, and the pivot has to be an existing vertex.
  if (n == 0) return;
  // A borrowed array that a refusal let go is borrowed again at the next recompute.
  const zel_mesh_data<float>& own = *out.mesh->data;
  // True for a borrowed array whose pointer is gone while the input still has the data.
  auto lost = [](const auto& mine, const auto& theirs) { return mine.is_volatile && !mine.elements && theirs.elements; };
  const bool let_go = lost(own.vertex_tex_coords, src.vertex_tex_coords) ||
                      lost(own.vertex_tangents, src.vertex_tangents) || lost(own.vertex_colors, src.vertex_colors) ||
                      lost(own.faces, src.faces);
  // When only values changed, the arrays borrowed earlier still fit and are left alone. A new
  // timestamp or a lost array makes the code below borrow them again.
  const bool new_input = in->timestamp != out.kept_timestamp || let_go;
  if (!output_allowed(*this, in, n, bytes_of<vec3>(n) + bytes_of<vec3>(readable(src.vertex_normals)))) return;

  quaternion = quaternion_input(quat_in);
  zel_quaternion<float>& q = quaternion;
  const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  // A zero quaternion stays zero instead of being divided by its length.
  if (len != 0.0f) {
    const float r = 1.0f / len;
    q = zel_quaternion<float>(q.x * r, q.y * r, q.z * r, q.w * r);
  }
  const zel_matrix<float> m = q.matrix();

  // A negative id read as an unsigned 64-bit number: -1 among 10 vertices is vertex 5.
  const int32_t i = floor_to_int32(float_input(vertex_rot_id));
  // Ids past the end wrap round: 12 among 10 vertices is vertex 2.
  const uint64_t pivot_index = static_cast<uint64_t>(static_cast<int64_t>(i)) % n;
  const vec3 p = src.vertices.elements[pivot_index];
  const vec3 offset = vec3_input(offset_pos);

  zel_mesh_data<float>& dst = *out.mesh->data;
  vec3* v = fill(dst.vertices, n);
  for (uint64_t k = 0; k < n; k++) {
    const vec3& s = src.vertices.elements[k];
    // Brings the pivot to the origin, turns, and moves back in the next line. The pivot itself
    // becomes the zero vector, so it lands on p + offset and moves by the offset alone.
    const vec3 r = m.multiply_vector(vec3(s.x - p.x, s.y - p.y, s.z - p.z));
    v[k] = vec3(r.x + p.x + offset.x, r.y + p.y + offset.y, r.z + p.z + offset.z);
  }
  const uint64_t nn = readable(src.vertex_normals);
  vec3* nm = fill(dst.vertex_normals, nn);
  // Normals are directions, so neither the pivot nor the offset applies to them.
  for (uint64_t k = 0; k < nn; k++) nm[k] = m.multiply_vector(src.vertex_normals.elements[k]);
  if (new_input) {
    pass_through(dst.vertex_tex_coords, src.vertex_tex_coords);
    pass_through(dst.vertex_tangents, src.vertex_tangents);
    pass_through(dst.vertex_colors, src.vertex_colors);
    pass_through(dst.faces, src.faces);
  }
  out.kept_timestamp = in->timestamp;
  publish(mesh_out, out.mesh);
  param_updates = 0;
}

// ---- noise ----

void module_mesh_noise::module_info(zel_module_info* info)
{
  mesh_info(info, "mesh;modifiers;deformers;mesh_noise", "Trashes / applies noise to mesh",
            "mesh_in:mesh,noise_amount:float3");
}

void module_mesh_noise::declare_params(zel_module_param_list& in, zel_module_param_list& out_list)
{
  mesh_in = create<ZEL_PARAM_MESH>(in, "mesh_in");
  noise_amount = create<ZEL_PARAM_FLOAT3>(in, "noise_amount");
  mesh_out = create<ZEL_PARAM_MESH>(out_list, "mesh_out");
  loading_done = true;
}

bool module_mesh_noise::init()
{
  out.make();
  return true;
}

void module_mesh_noise::on_delete() { out.destroy(); }

namespace {
// rand() % 1000 gives 0 to 999, so the result runs from -0.5 to 0.499 in steps of 0.001: a draw of
// 750 gives 0.25.
float noise_draw() { return static_cast<float>(static_cast<double>(std::rand() % 1000) * 0.001 - 0.5); }
}  // namespace

// Takes the mesh apart into loose triangles and shifts each by its own offset. A first pass counts
// the usable faces, so that the arrays can be sized exactly; a second fills them. Colours are not
// carried over.
void module_mesh_noise::run()
{
  mesh_t* in = mesh_input(mesh_in);
  if (!in || !in->data) return;
  if (!out.mesh || unchanged(in, out, param_updates)) return;
  out.kept_timestamp = in->timestamp;
  last = vec3_input(noise_amount);
  const vec3 amount = last;

  const zel_mesh_data<float>& src = *in->data;
  // A face with a corner past the vertices adds nothing; a normal or texture coordinate past its
  // array reads as zero, and an array the input lacks stays empty.
  const uint64_t faces = readable(src.faces);
  const uint64_t nv = readable(src.vertices);
  const uint64_t nn = readable(src.vertex_normals);
  const uint64_t nt = readable(src.vertex_tex_coords);
  uint64_t kept_faces = 0;
  for (uint64_t i = 0; i < faces; i++) {
    const zel_face3& f = src.faces.elements[i];
    // The filling loop must apply the same test: the arrays are sized by this count, and a looser
    // test there would write past their ends.
    if (f.a < nv && f.b < nv && f.c < nv) kept_faces++;
  }
  // Three vertices of its own a face, with their normals and texture coordinates, the faces and
  // an offset a face.
  const uint64_t made = 3 * kept_faces;
  // Normals and texture coordinates count only when the input has them. The offsets keep their
  // storage, so the larger of what they need and what they already hold is counted.
  if (!output_allowed(*this, in, made,
                      bytes_of<vec3>(made) + (nn ? bytes_of<vec3>(made) : 0) +
                          (nt ? bytes_of<zel_tex_coord2f>(made) : 0) + bytes_of<zel_face3>(kept_faces) +
                          bytes_of<vec3>(faces > offsets.allocated ? faces : offsets.allocated)))
    return;
  zel_mesh_data<float>& dst = *out.mesh->data;
  dst.vertices.set_used(0);
  dst.vertex_normals.set_used(0);
  dst.vertex_tex_coords.set_used(0);
  dst.vertex_colors.set_used(0);
  dst.faces.set_used(0);

  // The offsets are drawn again only when the face count changes, so an animated input does
  // not flicker.
  if (offsets.size() != faces) {
    // Cuts the array down when there are fewer faces than before. With no faces this is all that
    // happens, as faces - 1 would wrap round.
    if (faces < offsets.used) offsets.used = faces;
    if (faces > 0) offsets.allocate(faces - 1);
    for (uint64_t i = 0; i < faces; i++) {
      // Drawn in separate statements because C++ leaves the order in which arguments are evaluated
      // open; this way x, y and z take the draws in a fixed order.
      const float x = noise_draw();
      const float y = noise_draw();
      const float z = noise_draw();
      // Each input face gets an offset, even one that is skipped below, so offset i belongs to
      // face i whichever faces are usable.
      offsets.elements[i] = vec3(x, y, z);
    }
  }

  vec3* v = fill(dst.vertices, 3 * kept_faces);
  // Without normals in the input the size is 0 and nm is not written in the loop; the same goes
  // for tc.
  vec3* nm = fill(dst.vertex_normals, nn ? 3 * kept_faces : 0);
  zel_tex_coord2f* tc = fill(dst.vertex_tex_coords, nt ? 3 * kept_faces : 0);
  zel_face3* fo = fill(dst.faces, kept_faces);
  // i counts the input faces and j the written ones, so j falls behind at each skipped face.
  uint64_t j = 0;
  for (uint64_t i = 0; i < faces; i++) {
    const zel_face3& f = src.faces.elements[i];
    if (!(f.a < nv && f.b < nv && f.c < nv)) continue;
    const vec3& o = offsets.elements[i];
    const uint32_t corners[3] = {f.a, f.b, f.c};
    for (int k = 0; k < 3; k++) {
      const uint32_t c = corners[k];
      const vec3& s = src.vertices.elements[c];
      // The three corners share o, so a triangle moves without changing its shape. With o.x = 0.25
      // and amount.x = 2, x shifts by 0.5. The amount is not part of the stored offset, so
      // changing it moves the face further or less far by the same draw.
      v[3 * j + k] = vec3(s.x + o.x * amount.x, s.y + o.y * amount.y, s.z + o.z * amount.z);
      if (nn) nm[3 * j + k] = c < nn ? src.vertex_normals.elements[c] : vec3();
      if (nt) tc[3 * j + k] = c < nt ? src.vertex_tex_coords.elements[c] : zel_tex_coord2f{0.0f, 0.0f};
    }
    // No vertex is shared, so the indices simply run on: the second written face, j = 1, has
    // corners 3, 4, 5.
    fo[j] = zel_face3{static_cast<uint32_t>(3 * j), static_cast<uint32_t>(3 * j + 1), static_cast<uint32_t>(3 * j + 2)};
    j++;
  }
  publish(mesh_out, out.mesh);
  param_updates = 0;
}
