/*
 * Turns a base solid into a sphere mesh by repeated four-way splitting. A run reads the two
 * levels, asks mesh_allowed() about the final size, subdivides the base into a malloc'ed triangle
 * list, reserves the mesh arrays, fills them, releases the list and publishes. The octahedron
 * writes three vertices per triangle with normals taken from their positions; the icosahedron
 * first welds equal corners and then sums face normals at the shared vertices. The base solids are
 * static or stack tables, so a list may be freed only through release(), which spares them.
 */
#include "zel_mesh_polyhedral_spheres.h"

#include <cstdlib>
#include <cstring>
#include <new>

using namespace zel_mesh_gen;

namespace zel_polyhedron {

triangle octahedron[8] = {
    {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},    {{0, 1, 0}, {0, 0, 1}, {-1, 0, 0}},
    {{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},  {{0, -1, 0}, {0, 0, 1}, {1, 0, 0}},
    {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}},   {{0, 1, 0}, {-1, 0, 0}, {0, 0, -1}},
    {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}};
const triangle_list oct = {8, octahedron};

// B / A is about 1.618, the golden ratio, which makes the triangles equilateral. At scale 1 the
// corners lie about 1.003 from the centre. A corner repeated in several triangles comes from the
// same products each time, so its copies are exactly equal and weld() can join them.
void icosahedron(float scale, triangle out[20])
{
  const float A = 0.5271184f, B = 0.85290384f;
  const float table[20][9] = {
      {0, A, -B, A, B, 0, -A, B, 0},   {0, A, B, -A, B, 0, A, B, 0},     {0, A, B, 0, -A, B, -B, 0, A},
      {0, A, B, B, 0, A, 0, -A, B},    {0, A, -B, 0, -A, -B, B, 0, -A},  {0, A, -B, -B, 0, -A, 0, -A, -B},
      {0, -A, B, A, -B, 0, -A, -B, 0}, {0, -A, -B, -A, -B, 0, A, -B, 0}, {-A, B, 0, -B, 0, A, -B, 0, -A},
      {-A, -B, 0, -B, 0, -A, -B, 0, A}, {A, B, 0, B, 0, -A, B, 0, A},    {A, -B, 0, B, 0, A, B, 0, -A},
      {0, A, B, -B, 0, A, -A, B, 0},   {0, A, B, A, B, 0, B, 0, A},      {0, A, -B, -A, B, 0, -B, 0, -A},
      {0, A, -B, B, 0, -A, A, B, 0},   {0, -A, -B, -B, 0, -A, -A, -B, 0}, {0, -A, -B, A, -B, 0, B, 0, -A},
      {0, -A, B, -A, -B, 0, -B, 0, A}, {0, -A, B, B, 0, A, A, -B, 0}};
  for (int i = 0; i < 20; i++) {
    const float* t = table[i];
    out[i] = triangle{{t[0] * scale, t[1] * scale, t[2] * scale},
                      {t[3] * scale, t[4] * scale, t[5] * scale},
                      {t[6] * scale, t[7] * scale, t[8] * scale}};
  }
}

namespace {

// Swapping p and q gives the same result to the last bit, because float addition commutes. Two
// triangles that meet at an edge therefore get identical midpoints, which the exact comparison in
// weld() depends on. A midpoint at the origin has no direction and stays zero when normalised.
point midpoint(const point& p, const point& q, bool normalise)
{
  point m{(p.x + q.x) * 0.5f, (p.y + q.y) * 0.5f, (p.z + q.z) * 0.5f};
  if (normalise) {
    const zel_vector3<float> n = zel_normalized_or_zero(zel_vector3<float>(m.x, m.y, m.z));
    m = point{n.x, n.y, n.z};
  }
  return m;
}

}  // namespace

triangle_list subdivide(const triangle_list& base, int32_t level, int32_t normalization_level)
{
  triangle_list current = base;
  // Each pass replaces the list by one four times as long: from 8 triangles, level 3 makes two
  // passes, 8 to 32 to 128. At level 1 or below the result shares the base's storage.
  for (int32_t pass = 1; pass < level; pass++) {
    const uint64_t count = (uint64_t)current.count * 4;
    // The count is formed in 64 bits and must fit the int32_t of triangle_list. A count too large
    // takes the same way out as a failed malloc.
    triangle* next = count <= (uint64_t)INT32_MAX ? (triangle*)std::malloc(count * sizeof(triangle)) : nullptr;
    if (!next) {
      release(base, current);
      return triangle_list{-1, nullptr};
    }
    // With level 4 and normalization_level 3, passes 1 and 2 push midpoints out and pass 3 leaves
    // them on the flat triangles. With 0 or 1 no midpoint is moved. Corners from earlier passes
    // are kept as they are.
    const bool normalise = pass < normalization_level;
    for (int32_t i = 0; i < current.count; i++) {
      const triangle& t = current.triangles[i];
      const point ab = midpoint(t.a, t.b, normalise);
      const point bc = midpoint(t.c, t.b, normalise);
      const point ac = midpoint(t.c, t.a, normalise);
      triangle* o = next + 4 * (uint64_t)i;
      // Three corner triangles and the middle one, all wound like the parent, so the order of a, b
      // and c means the same at every level.
      o[0] = triangle{t.a, ab, ac};
      o[1] = triangle{ab, t.b, bc};
      o[2] = triangle{ac, ab, bc};
      o[3] = triangle{ac, bc, t.c};
    }
    release(base, current);
    current = triangle_list{(int32_t)count, next};
  }
  return current;
}

void release(const triangle_list& base, triangle_list& list)
{
  // Comparing pointers tells a malloc'ed list from one that still is the base. The list is cleared
  // afterwards, so a second call does nothing, and a failed list with a null pointer passes
  // through as well.
  if (list.triangles && list.triangles != base.triangles) std::free(list.triangles);
  list = triangle_list{0, nullptr};
}

namespace {

// Bits of a coordinate for exact comparison: -0 counts as 0.
uint32_t key_bits(float v)
{
  // The welding comparison finds 0 and -0 equal, but their bits differ. Without this they would
  // hash to different slots and could miss each other.
  if (v == 0.0f) return 0;
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// The quality of the mix affects only speed, as weld() compares the coordinates themselves. The
// last step folds the high half into the low bits, the ones the table mask keeps.
uint64_t hash(uint32_t x, uint32_t y, uint32_t z)
{
  uint64_t h = x * 0x9E3779B97F4A7C15ull;
  h ^= (h >> 29) ^ (y * 0xC2B2AE3D27D4EB4Full);
  h ^= (h >> 31) ^ (z * 0x165667B19E3779F9ull);
  return h ^ (h >> 32);
}

}  // namespace

void weld(const triangle* triangles, uint64_t count, std::vector<uint32_t>& index, std::vector<point>& points)
{
  const uint64_t corners = count * 3;
  // Both outputs are emptied first, so nothing from an earlier call survives. An allocation that
  // fails here or below throws std::bad_alloc to the caller.
  index.clear();
  points.clear();
  index.reserve(corners);
  // A power of two lets the mask replace a division, and at least twice as many slots as corners
  // guarantees that a probe meets an empty one. Twenty triangles have 60 corners and get 128
  // slots.
  uint64_t size = 16;
  while (size < corners * 2) size *= 2;
  const uint32_t empty_slot = UINT32_MAX;
  std::vector<uint32_t> slots(size, empty_slot);
  const uint64_t mask = size - 1;
  for (uint64_t c = 0; c < corners; c++) {
    const triangle& t = triangles[c / 3];
    const point& p = c % 3 == 0 ? t.a : (c % 3 == 1 ? t.b : t.c);
    // A NaN equals nothing, so such a corner gets a point of its own and stays out of the table,
    // where it could never be found again.
    if (p.x != p.x || p.y != p.y || p.z != p.z) {
      index.push_back((uint32_t)points.size());
      points.push_back(p);
      continue;
    }
    const uint32_t kx = key_bits(p.x), ky = key_bits(p.y), kz = key_bits(p.z);
    uint64_t s = hash(kx, ky, kz) & mask;
    for (;;) {
      const uint32_t at = slots[s];
      if (at == empty_slot) {
        slots[s] = (uint32_t)points.size();
        // The index is taken before the point is appended, while size() is still the new point's
        // position.
        index.push_back((uint32_t)points.size());
        points.push_back(p);
        break;
      }
      const point& q = points[at];
      if (q.x == p.x && q.y == p.y && q.z == p.z) {
        index.push_back(at);
        break;
      }
      // A slot taken by a different point moves the search to the next one, wrapping at the end of
      // the table.
      s = (s + 1) & mask;
    }
  }
}

}  // namespace zel_polyhedron

using namespace zel_polyhedron;

namespace {

const char* const octahedron_description =
    "A sphere based on an octahedron\nsubdivided [subdivision_level]\nnumber of times. You can set\n"
    "[max_normalization_leve] to stop\nnormalizing the vertices making\na more bulky surface.";
const char* const icosahedron_description =
    "A sphere based on an icosahedron\nsubdivided [subdivision_level]\nnumber of times. You can set\n"
    "[max_normalization_leve] to stop\nnormalizing the vertices making\na more bulky surface.";
const char* const out_of_memory = "module||not enough memory for the sphere mesh";

zel_vector3<float> vec(const point& p)
{
  return zel_vector3<float>(p.x, p.y, p.z);
}

}  // namespace

// ---- octahedron ----

void module_mesh_sphere_octahedron::module_info(zel_module_info* info)
{
  info->identifier = "mesh;solid;mesh_sphere_octahedron";
  info->description = octahedron_description;
  info->in_param_spec = "subdivision_level:float?min=1&nc=1,max_normalization_level:float?nc=1";
  info->out_param_spec = "mesh:mesh";
  info->component_class = "mesh";
}

void module_mesh_sphere_octahedron::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  subdivision_level = create_float(in, "subdivision_level", 1.0f);
  max_normalization_level = create_float(in, "max_normalization_level", 0.0f);
  mesh_out = create<ZEL_PARAM_MESH>(out, "mesh");
  last_subdivision_level = 0;
  last_normalization_level = 0;
  // Declaring the parameters again forces a build, whatever levels were recorded before.
  built = false;
}

void module_mesh_sphere_octahedron::run()
{
  if (!mesh) return;
  const int32_t s = count_from_float(read(subdivision_level), max_subdivision_level);
  const int32_t m = count_from_float(read(max_normalization_level), max_subdivision_level);
  // The recorded levels start at 0, so a first run at level 0 must build by the flag.
  if (built && s == last_subdivision_level && m == last_normalization_level && !mesh_shares.retry_due()) return;
  // The levels are recorded before anything can fail, so a refused or failed build is not repeated
  // on every run; another level or retry_due() starts the next attempt.
  built = true;
  last_subdivision_level = s;
  last_normalization_level = m;
  // Three vertices a triangle; each level past the first makes four triangles of one.
  const uint64_t faces = (uint64_t)oct.count << (2 * (s > 1 ? s - 1 : 0));
  // The size is known before any list is made: level 3 gives 8 << 4 = 128 faces and 384 vertices.
  if (!mesh_allowed(3 * faces, faces)) return;

  triangle_list list = subdivide(oct, s, m);
  zel_mesh_data<float>* d = mesh->data;
  try {
    // A failed subdivision joins the path of a failed reserve, so the release and the message are
    // in one place.
    if (list.count < 0) throw std::bad_alloc();
    const uint64_t n = (uint64_t)list.count;
    reserve(d->vertices, 3 * n);
    reserve(d->vertex_normals, 3 * n);
    reserve(d->faces, n);
  } catch (const std::bad_alloc&) {
    release(oct, list);
    message = out_of_memory;
    return;
  }
  // The mesh is emptied only once every reserve has succeeded; the failure path returns before
  // this.
  empty(d);
  for (int32_t j = 0; j < list.count; j++) {
    const triangle& t = list.triangles[j];
    const uint32_t v = 3 * (uint32_t)j;
    d->vertices[v] = vec(t.a);
    d->vertices[v + 1] = vec(t.b);
    d->vertices[v + 2] = vec(t.c);
    // The direction from the centre serves as the normal, so shading stays round even where the
    // midpoints were left on flat triangles.
    d->vertex_normals[v] = zel_normalized_or_zero(vec(t.a));
    d->vertex_normals[v + 1] = zel_normalized_or_zero(vec(t.b));
    d->vertex_normals[v + 2] = zel_normalized_or_zero(vec(t.c));
    // The first two corners are swapped because the table winds inwards: the first octahedron
    // triangle, taken as a, b, c, has a normal along (-1, -1, -1) although it lies on the positive
    // side of all three axes.
    d->faces[(uint64_t)j] = zel_face3{v + 1, v, v + 2};
  }
  release(oct, list);
  publish(mesh_out, mesh, true);
}

// ---- icosahedron ----

void module_mesh_sphere_icosahedron::module_info(zel_module_info* info)
{
  info->identifier = "mesh;solid;mesh_sphere_icosahedron";
  info->description = icosahedron_description;
  info->in_param_spec =
      "subdivision_level:float?min=1&nc=1,max_normalization_level:float?nc=1,initial_ico_scale:float?nc=1";
  info->out_param_spec = "mesh:mesh";
  info->component_class = "mesh";
}

void module_mesh_sphere_icosahedron::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  subdivision_level = create_float(in, "subdivision_level", 1.0f);
  max_normalization_level = create_float(in, "max_normalization_level", 0.0f);
  initial_ico_scale = create_float(in, "initial_ico_scale", 1.0f);
  mesh_out = create<ZEL_PARAM_MESH>(out, "mesh");
  last_subdivision_level = 0;
  last_normalization_level = 0;
}

void module_mesh_sphere_icosahedron::run()
{
  if (!mesh || (param_updates == 0 && !mesh_shares.retry_due())) return;
  // Cleared before the work, so a build that fails waits for a changed parameter or retry_due().
  // Counting updates also catches a new scale, which the levels alone would not show.
  param_updates = 0;
  const int32_t s = count_from_float(read(subdivision_level), max_subdivision_level);
  const int32_t m = count_from_float(read(max_normalization_level), max_subdivision_level);
  last_subdivision_level = s;
  last_normalization_level = m;
  // Welded, the triangles of a closed sphere share half as many vertices, and two.
  const uint64_t faces = (uint64_t)20 << (2 * (s > 1 ? s - 1 : 0));
  // Level 1 gives 20 faces and 12 vertices, level 2 gives 80 and 42, level 3 gives 320 and 162.
  if (!mesh_allowed(faces / 2 + 2, faces)) return;

  triangle table[20];
  icosahedron(read(initial_ico_scale), table);
  // The base points into this stack frame. At level 1 the list does too, so it must not outlive
  // the run.
  const triangle_list base = {20, table};
  triangle_list list = subdivide(base, s, m);
  zel_mesh_data<float>* d = mesh->data;
  std::vector<uint32_t> index;
  std::vector<point> points;
  try {
    if (list.count < 0) throw std::bad_alloc();
    weld(list.triangles, (uint64_t)list.count, index, points);
    reserve(d->vertices, points.size());
    reserve(d->vertex_normals, points.size());
    reserve(d->faces, (uint64_t)list.count);
  } catch (const std::bad_alloc&) {
    release(base, list);
    message = out_of_memory;
    return;
  }
  empty(d);
  for (uint64_t k = 0; k < points.size(); k++) {
    d->vertices[k] = vec(points[k]);
    // The loop over the triangles adds to these normals, so they have to start at zero.
    d->vertex_normals[k] = zel_vector3<float>(0.0f, 0.0f, 0.0f);
  }
  zel_vector3<float>* v = d->vertices.elements;
  zel_vector3<float>* normals = d->vertex_normals.elements;
  for (int32_t j = 0; j < list.count; j++) {
    const uint32_t ia = index[3 * (uint64_t)j], ib = index[3 * (uint64_t)j + 1], ic = index[3 * (uint64_t)j + 2];
    const zel_vector3<float> ab(v[ia].x - v[ib].x, v[ia].y - v[ib].y, v[ia].z - v[ib].z);
    const zel_vector3<float> cb(v[ic].x - v[ib].x, v[ic].y - v[ib].y, v[ic].z - v[ib].z);
    // The edges are taken from b, matching the face order b, a, c below, so normal and winding
    // agree. The length is twice the triangle's area, which gives larger triangles more weight in
    // the sum.
    const zel_vector3<float> n = zel_cross(ab, cb);
    for (uint32_t i : {ia, ib, ic}) {
      normals[i].x += n.x;
      normals[i].y += n.y;
      normals[i].z += n.z;
    }
    d->faces[(uint64_t)j] = zel_face3{ib, ia, ic};
  }
  // Scaling waits until every triangle has been added. A sum that cancels to zero stays zero
  // instead of dividing by it.
  for (uint64_t k = 0; k < points.size(); k++) normals[k] = zel_normalized_or_zero(normals[k]);
  release(base, list);
  publish(mesh_out, mesh, true);
}
