/*
 * Builds simple meshes and publishes each through its module's output parameter. The base class
 * owns one zel_mesh per module: init allocates it, on_delete or the destructor frees it, and run
 * returns at once without it. A build reserves room in the mesh arrays, fills vertices and faces
 * by index and then publishes the mesh pointer. Flags and remembered counts tell run whether a new
 * build is due; where declare_params sets them, the first run builds.
 */
#include "zel_mesh_basic_solids.h"

#include <cmath>
#include <cstdlib>
#include <new>

using namespace zel_mesh_gen;

module_mesh_generator_base::~module_mesh_generator_base()
{
  delete mesh;
}

// Can be called again: an existing mesh is kept, and after on_delete a new one is allocated.
bool module_mesh_generator_base::init()
{
  if (!mesh) mesh = new zel_mesh<float>();
  return true;
}

void module_mesh_generator_base::on_delete()
{
  delete mesh;
  // Without this the destructor would delete the mesh a second time, and run, which tests only the
  // pointer, would go on using freed memory.
  mesh = nullptr;
  mesh_shares.release();
}

namespace {

const zel_color<float> white{1.0f, 1.0f, 1.0f, 1.0f};

// One draw of the process-wide C generator, in [-0.5, 0.4999].
float ray_draw()
{
  // A remainder of 0 gives -0.5 and 5000 gives 0. A rebuild goes on from wherever the shared
  // sequence stands, so it gives other rays than before.
  return (float)(std::rand() % 10000) * 0.0001f - 0.5f;
}

}  // namespace

// ---- needle ----

void module_mesh_needle::module_info(zel_module_info* info)
{
  info->identifier = "mesh;vertices;needle";
  info->in_param_spec = "num_points:float,size:float";
  info->out_param_spec = "mesh:mesh";
  info->component_class = "mesh";
}

void module_mesh_needle::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  num_points = create_float(in, "num_points", 5.0f);
  size = create_float(in, "size", 1.0f);
  mesh_out = create<ZEL_PARAM_MESH>(out, "mesh");
}

void module_mesh_needle::run()
{
  // param_updates serves as a changed flag here: it is cleared for a build, and runs return early
  // until it is nonzero again.
  if (!mesh || param_updates == 0) return;
  param_updates = 0;
  zel_mesh_data<float>* d = mesh->data;
  try {
    reserve(d->vertices, 5);
    reserve(d->vertex_colors, 5);
  } catch (const std::bad_alloc&) {
    return;
  }
  // A fifth of size, so the five points end one step short of it: size 1 gives x = 0, 0.2, 0.4,
  // 0.6 and 0.8.
  const float step = 0.2f * read(size);
  float x = 0.0f;
  for (int i = 0; i < 5; i++) {
    d->vertices[i] = zel_vector3<float>(x, 0.0f, 0.0f);
    // Green is the step itself, so the colour shifts with size: size 1 gives 0.2, size 5 gives 1.
    d->vertex_colors[i] = zel_color<float>{1.0f, step, 1.0f, 1.0f};
    x += step;
  }
  publish(mesh_out, mesh, true);
}

// ---- rays ----

void module_mesh_rays::module_info(zel_module_info* info)
{
  info->identifier = "mesh;particles;mesh_rays";
  info->description = "A bunch of random triangles with edges alpha = 0";
  info->in_param_spec = "num_rays:float,center_color:float4,options:complex{limit_ray_size:float}";
  info->out_param_spec = "mesh:mesh";
  info->component_class = "mesh";
}

void module_mesh_rays::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  num_rays = create_float(in, "num_rays", 40.0f);
  // Zero or below means no limit, so by default both outer corners of a ray are drawn
  // independently.
  limit_ray_size = create_float(in, "limit_ray_size", -1.0f);
  center_color = create<ZEL_PARAM_FLOAT4>(in, "center_color");
  const float color[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  for (int i = 0; i < 4; i++) center_color->set(color[i], i);
  mesh_out = create<ZEL_PARAM_MESH>(out, "mesh");
  // Needed because last_ray_count already equals the default count, which alone would make the
  // first run look up to date.
  rebuild = true;
  last_ray_count = 40;
}

void module_mesh_rays::run()
{
  if (!mesh) return;
  zel_mesh_data<float>* d = mesh->data;
  float c[4];
  read(center_color, c);
  const int32_t n = count_from_float(read(num_rays), max_row_count);
  // One centre, one spare vertex and two outer corners for each of the n - 1 triangles make 2n: 40
  // gives 80 vertices and 39 faces.
  const uint64_t vertex_total = n > 1 ? 2 * (uint64_t)n : 1;
  try {
    reserve(d->vertices, vertex_total);
    reserve(d->vertex_colors, vertex_total);
    reserve(d->vertex_tex_coords, vertex_total);
    if (n > 1) reserve(d->faces, (uint64_t)n - 1);
  } catch (const std::bad_alloc&) {
    return;
  }
  // Written ahead of the rebuild test, so a new center_color reaches the vertex without new random
  // rays being drawn.
  d->vertices[0] = zel_vector3<float>(0.0f, 0.0f, 0.0f);
  d->vertex_colors[0] = zel_color<float>{c[0], c[1], c[2], c[3]};

  const bool limit_changed = limit_ray_size && limit_ray_size->updates != 0;
  if (!(rebuild || n != last_ray_count || limit_changed)) return;
  // Marks the change as handled; left nonzero, it would make every later run draw new rays.
  if (limit_ray_size) limit_ray_size->updates = 0;
  d->vertex_tex_coords[0] = zel_tex_coord2f{0.0f, 0.0f};
  d->vertices.set_used(0);
  d->faces.set_used(0);
  const float limit = read(limit_ray_size);
  if (n > 1) {
    // Vertex 1 belongs to no face; it is kept at the centre, transparent.
    d->vertices[1] = zel_vector3<float>(0.0f, 0.0f, 0.0f);
    d->vertex_colors[1] = zel_color<float>{0.0f, 0.0f, 0.0f, 0.0f};
    d->vertex_tex_coords[1] = zel_tex_coord2f{0.0f, 0.0f};
    for (int32_t i = 0; i + 1 < n; i++) {
      // Triangle i owns vertices 2i + 2 and 2i + 3: i = 0 uses 2 and 3, and for n = 40 the last, i
      // = 38, uses 78 and 79.
      const uint32_t b = 2 * (uint32_t)i + 2;
      const uint32_t m = 2 * (uint32_t)i + 3;
      zel_vector3<float> vb;
      // One statement per draw fixes the order x, y, z; as constructor arguments the calls could
      // run in any order.
      vb.x = ray_draw();
      vb.y = ray_draw();
      vb.z = ray_draw();
      d->vertices[b] = vb;
      d->vertex_colors[b] = zel_color<float>{0.0f, 0.0f, 0.0f, 0.0f};
      d->vertex_tex_coords[b] = zel_tex_coord2f{0.0f, 1.0f};
      zel_vector3<float> vm;
      if (limit <= 0.0f) {
        vm.x = ray_draw();
        vm.y = ray_draw();
        vm.z = ray_draw();
      } else {
        // The second corner stays near the first: on each axis they differ by at most half the
        // limit, so 0.1 allows 0.05 either way.
        vm.x = vb.x + ray_draw() * limit;
        vm.y = vb.y + ray_draw() * limit;
        vm.z = vb.z + ray_draw() * limit;
      }
      d->vertices[m] = vm;
      d->vertex_colors[m] = zel_color<float>{0.0f, 0.0f, 0.0f, 0.0f};
      d->vertex_tex_coords[m] = zel_tex_coord2f{1.0f, 0.0f};
      d->faces[(uint64_t)i] = zel_face3{0, b, m};
      last_ray_count = n;
    }
  }
  rebuild = false;
  publish(mesh_out, mesh, true);
}

// ---- disc ----

void module_mesh_disc::module_info(zel_module_info* info)
{
  info->identifier = "mesh;particles;mesh_disc";
  info->description = "A disc. simple as that.";
  info->in_param_spec = "num_segments:float,diameter:float,border_width:float";
  info->out_param_spec = "mesh:mesh";
  info->component_class = "mesh";
}

void module_mesh_disc::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  num_segments = create_float(in, "num_segments", 20.0f);
  border_width = create_float(in, "border_width", 1.0f);
  diameter = create_float(in, "diameter", 1.0f);
  mesh_out = create<ZEL_PARAM_MESH>(out, "mesh");
  rebuild = true;
  last_segment_count = 20;
  last_param_updates = -1;
}

void module_mesh_disc::run()
{
  if (!mesh) return;
  if (param_updates != last_param_updates) rebuild = true;
  const float segments = read(num_segments);
  // Compared as floats: 2.5 never equals the 2 segments it builds, so it rebuilds every run.
  if (!rebuild && !(segments != (float)last_segment_count && segments == segments)) return;
  const int32_t n = count_from_float(segments, max_row_count);
  zel_mesh_data<float>* d = mesh->data;
  // With no segments there is nothing to reserve, but the run still resets the arrays below and
  // publishes the mesh.
  if (n > 0) {
    try {
      reserve(d->vertices, 4 * (uint64_t)n);
      reserve(d->vertex_colors, 4 * (uint64_t)n);
      reserve(d->vertex_tex_coords, 4 * (uint64_t)n);
      reserve(d->faces, 2 * (uint64_t)n);
    } catch (const std::bad_alloc&) {
      return;
    }
  }
  // Recorded only once all the room is there: a failed reservation leaves the change pending, so
  // the next run tries again.
  last_param_updates = param_updates;
  d->vertices.set_used(0);
  d->faces.set_used(0);
  if (n > 0) {
    const float step = (float)(6.283185307179586 / (double)n);
    const float du = 1.0f / (float)n;
    // diameter is used as the radius of the inner circle, and the border adds 0.15 per unit of
    // width: the defaults give r = 1 and R = 1.15.
    const float r = read(diameter);
    const float R = 0.15f * read(border_width) + r;
    float a = 0.0f, u = 0.0f;
    float cos_a = 1.0f, sin_a = 0.0f;
    for (int32_t k = 0; k < n; k++) {
      const uint32_t v = 4 * (uint32_t)k;
      d->vertices[v] = zel_vector3<float>(r * cos_a, 0.0f, r * sin_a);
      d->vertex_tex_coords[v] = zel_tex_coord2f{u, 0.0f};
      d->vertices[v + 1] = zel_vector3<float>(R * cos_a, 0.0f, R * sin_a);
      d->vertex_tex_coords[v + 1] = zel_tex_coord2f{u, 1.0f};
      // The angle moves on in the middle of the segment: v and v + 1 use the old sine and cosine,
      // v + 2 and v + 3 the new ones, which then carry over to the next segment. Neighbours
      // therefore meet exactly, though each segment has its own four vertices.
      a += step;
      sin_a = std::sin(a);
      cos_a = std::cos(a);
      u += du;
      d->vertices[v + 2] = zel_vector3<float>(R * cos_a, 0.0f, R * sin_a);
      d->vertex_tex_coords[v + 2] = zel_tex_coord2f{u, 1.0f};
      d->vertices[v + 3] = zel_vector3<float>(r * cos_a, 0.0f, r * sin_a);
      d->vertex_tex_coords[v + 3] = zel_tex_coord2f{u, 0.0f};
      for (uint32_t i = 0; i < 4; i++) d->vertex_colors[v + i] = white;
      // Both triangles share the diagonal from v to v + 2 and run the same way round; reordering
      // one alone would turn it over.
      d->faces[2 * (uint64_t)k] = zel_face3{v + 2, v, v + 1};
      d->faces[2 * (uint64_t)k + 1] = zel_face3{v + 2, v + 3, v};
    }
  }
  rebuild = false;
  last_segment_count = n;
  publish(mesh_out, mesh, true);
}

// ---- planes ----

void module_mesh_planes::module_info(zel_module_info* info)
{
  info->identifier = "mesh;solid;mesh_planes";
  info->description = "Multiple planes layered on top of each other";
  info->in_param_spec = "num_planes:float,space_between:float,diameter:float,normals:float3";
  info->out_param_spec = "mesh:mesh";
  info->component_class = "mesh";
}

void module_mesh_planes::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  num_planes = create_float(in, "num_planes", 20.0f);
  space_between = create_float(in, "space_between", 0.05f);
  diameter = create_float(in, "diameter", 1.0f);
  normals = create_float3(in, "normals", 0.0f, 1.0f, 0.0f);
  mesh_out = create<ZEL_PARAM_MESH>(out, "mesh");
  rebuild = true;
  last_plane_count = 20;
  last_param_updates = -1;
}

void module_mesh_planes::run()
{
  if (!mesh) return;
  if (param_updates != last_param_updates) rebuild = true;
  const float planes = read(num_planes);
  // planes == planes is false only for a NaN, which differs from every count and would otherwise
  // force a rebuild on each run.
  if (rebuild || (planes != (float)last_plane_count && planes == planes)) {
    const int32_t n = count_from_float(planes, max_row_count);
    zel_mesh_data<float>* d = mesh->data;
    // A failed reservation does not return here: it skips the build, leaves the change pending and
    // still reaches publish.
    bool room = true;
    if (n > 0) {
      try {
        reserve(d->vertices, 4 * (uint64_t)n);
        reserve(d->vertex_normals, 4 * (uint64_t)n);
        reserve(d->vertex_colors, 4 * (uint64_t)n);
        reserve(d->vertex_tex_coords, 4 * (uint64_t)n);
        reserve(d->faces, 2 * (uint64_t)n);
      } catch (const std::bad_alloc&) {
        room = false;
      }
    }
    if (room) {
      last_param_updates = param_updates;
      d->vertices.set_used(0);
      d->faces.set_used(0);
      const float s = read(space_between);
      const float dd = read(diameter);
      const zel_vector3<float> normal = read(normals);
      const zel_tex_coord2f tex[4] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
      float z = 0.0f;
      for (int32_t k = 0; k < n; k++) {
        const uint32_t v = 4 * (uint32_t)k;
        // dd is half the side: the default diameter of 1 gives corners from -1 to 1.
        d->vertices[v] = zel_vector3<float>(-dd, -dd, z);
        d->vertices[v + 1] = zel_vector3<float>(dd, -dd, z);
        d->vertices[v + 2] = zel_vector3<float>(dd, dd, z);
        d->vertices[v + 3] = zel_vector3<float>(-dd, dd, z);
        for (uint32_t i = 0; i < 4; i++) {
          d->vertex_tex_coords[v + i] = tex[i];
          d->vertex_colors[v + i] = white;
          d->vertex_normals[v + i] = normal;
        }
        d->faces[2 * (uint64_t)k] = zel_face3{v + 2, v, v + 1};
        d->faces[2 * (uint64_t)k + 1] = zel_face3{v + 2, v + 3, v};
        // The planes stack along z from 0; the defaults, 20 planes 0.05 apart, put the last one
        // near 0.95.
        z += s;
      }
      // This module raises the timestamp itself, only after a rebuild, and passes false to the
      // publish call that also follows runs without one. The other modules pass true.
      mesh->timestamp++;
      rebuild = false;
      last_plane_count = n;
    }
  }
  publish(mesh_out, mesh, false);
}

// ---- box ----

void module_mesh_box::module_info(zel_module_info* info)
{
  info->identifier = "mesh;solid;mesh_box";
  info->out_param_spec = "mesh:mesh";
  info->component_class = "mesh";
}

void module_mesh_box::declare_params(zel_module_param_list&, zel_module_param_list& out)
{
  loading_done = true;
  mesh_out = create<ZEL_PARAM_MESH>(out, "mesh");
  build = true;
}

void module_mesh_box::run()
{
  // There are no inputs, so once the box is built later runs return here. A failed reservation
  // leaves build set for another try.
  if (!mesh || !build) return;
  // Four corners for each side, in the order +x, -x, -y, +y, -z, +z, so each corner of the cube
  // appears three times.
  static const float corners[24][3] = {
      {0.5f, -0.5f, 0.5f},   {0.5f, 0.5f, 0.5f},   {0.5f, 0.5f, -0.5f},   {0.5f, -0.5f, -0.5f},
      {-0.5f, -0.5f, 0.5f},  {-0.5f, 0.5f, 0.5f},  {-0.5f, 0.5f, -0.5f},  {-0.5f, -0.5f, -0.5f},
      {-0.5f, -0.5f, -0.5f}, {-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f},   {0.5f, -0.5f, -0.5f},
      {-0.5f, 0.5f, -0.5f},  {-0.5f, 0.5f, 0.5f},  {0.5f, 0.5f, 0.5f},    {0.5f, 0.5f, -0.5f},
      {-0.5f, -0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, -0.5f},   {0.5f, -0.5f, -0.5f},
      {-0.5f, -0.5f, 0.5f},  {-0.5f, 0.5f, 0.5f},  {0.5f, 0.5f, 0.5f},    {0.5f, -0.5f, 0.5f}};
  // Two triangles per side, in the same order of sides. All of them run counter-clockwise seen
  // from outside; the index order differs between sides to make up for the way their corners are
  // listed.
  static const uint32_t faces[12][3] = {{2, 1, 0},    {3, 2, 0},    {4, 5, 6},    {4, 6, 7},
                                        {10, 9, 8},   {11, 10, 8},  {12, 13, 14}, {12, 14, 15},
                                        {16, 17, 18}, {16, 18, 19}, {22, 21, 20}, {23, 22, 20}};
  zel_mesh_data<float>* d = mesh->data;
  try {
    reserve(d->vertices, 24);
    reserve(d->vertex_normals, 24);
    reserve(d->faces, 12);
  } catch (const std::bad_alloc&) {
    return;
  }
  for (int k = 0; k < 24; k++) {
    const zel_vector3<float> p(corners[k][0], corners[k][1], corners[k][2]);
    d->vertices[k] = p;
    // The position doubles as the normal, pointing from the centre through the corner. The next
    // loop scales it to length 1: (0.5, -0.5, 0.5) becomes about (0.577, -0.577, 0.577). The three
    // copies of a corner thus share one normal.
    d->vertex_normals[k] = p;
  }
  for (int k = 0; k < 24; k++) d->vertex_normals[k] = zel_normalized_or_zero(d->vertex_normals[k]);
  for (int f = 0; f < 12; f++) d->faces[f] = zel_face3{faces[f][0], faces[f][1], faces[f][2]};
  build = false;
  publish(mesh_out, mesh, true);
}

// ---- sphere ----

void module_mesh_sphere::module_info(zel_module_info* info)
{
  info->identifier = "mesh;solid;mesh_sphere";
  info->description = "U/V Sphere generatr";
  info->in_param_spec = "num_sectors:float?min=2,num_stacks:float?min=2";
  info->out_param_spec = "mesh:mesh";
  info->component_class = "mesh";
}

void module_mesh_sphere::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  num_sectors = create_float(in, "num_sectors", 6.0f);
  num_stacks = create_float(in, "num_stacks", 4.0f);
  mesh_out = create<ZEL_PARAM_MESH>(out, "mesh");
  // Zero never matches, since run uses at least 2, so the first run does not take the early
  // return.
  last_sector_count = 0;
  last_stack_count = 0;
}

void module_mesh_sphere::run()
{
  if (!mesh) return;
  // Below 2 sectors or stacks the caps would name vertices that do not exist: 2 at least.
  int32_t S = count_from_float(read(num_sectors), max_axis_count);
  int32_t T = count_from_float(read(num_stacks), max_axis_count);
  if (S < 2) S = 2;
  if (T < 2) T = 2;
  if (S == last_sector_count && T == last_stack_count && !mesh_shares.retry_due()) return;
  const uint32_t s = (uint32_t)S, t = (uint32_t)T;
  // There are t - 1 rings of s vertices, and the poles come on top. The defaults 6 and 4 give K =
  // 18, so 20 vertices and 36 faces. The cast comes first so that the product is formed in 64
  // bits.
  const uint64_t K = (uint64_t)(t - 1) * s;
  if (!mesh_allowed(K + 2, 2 * (uint64_t)s * (t - 1), "num_sectors and num_stacks")) {
    // Asked once: the refused size counts as built, the sphere shown stays.
    last_sector_count = S;
    last_stack_count = T;
    return;
  }
  zel_mesh_data<float>* d = mesh->data;
  try {
    reserve(d->vertices, K + 2);
    reserve(d->vertex_normals, K + 2);
    reserve(d->vertex_colors, K + 2);
    reserve(d->faces, 2 * (uint64_t)s * (t - 1));
  } catch (const std::bad_alloc&) {
    return;
  }
  // Stored after the reservations, so that a failed one is tried again on the next run; until here
  // the arrays have not been emptied either.
  last_sector_count = S;
  last_stack_count = T;
  empty(d);
  const double pi = 3.141592653589793;
  uint64_t v = 0;
  for (uint32_t i = 1; i < t; i++) {
    // i leaves out the poles, where sin_phi would be 0 and a whole ring would fall onto one point.
    // Four stacks give rings at 45, 90 and 135 degrees.
    const double phi = ((double)i / (double)t) * pi;
    const float sin_phi = (float)std::sin(phi);
    const float cos_phi = (float)std::cos(phi);
    for (uint32_t j = 0; j < s; j++) {
      const double theta = ((double)j / (double)s) * 2.0 * pi;
      const float sin_theta = (float)std::sin(theta);
      const float cos_theta = (float)std::cos(theta);
      // The radius is 1, so the position is also the unit normal. The poles lie on y, and with the
      // defaults the first vertex is about (0, 0.707, 0.707).
      const zel_vector3<float> p(sin_theta * sin_phi, cos_phi, cos_theta * sin_phi);
      d->vertices[v] = p;
      d->vertex_normals[v] = p;
      d->vertex_colors[v] = white;
      v++;
    }
  }
  const zel_vector3<float> north(0.0f, 1.0f, 0.0f), south(0.0f, -1.0f, 0.0f);
  d->vertices[K] = north;
  d->vertex_normals[K] = north;
  d->vertex_colors[K] = white;
  d->vertices[K + 1] = south;
  d->vertex_normals[K + 1] = south;
  d->vertex_colors[K + 1] = white;
  const uint32_t k = (uint32_t)K;
  uint64_t f = 0;
  // Joins each ring to the next one down. With two stacks there is a single ring and no band.
  for (uint32_t i = 1; i + 1 < t; i++) {
    const uint32_t a = (i - 1) * s, b = i * s;
    for (uint32_t j = 0; j < s; j++) {
      // Leads the last sector back to the start of the ring, closing the seam without duplicate
      // vertices: with 6 sectors, j = 5 gives 0.
      const uint32_t jn = (j + 1) % s;
      d->faces[f++] = zel_face3{a + j, b + j, a + jn};
      d->faces[f++] = zel_face3{a + jn, b + j, b + jn};
    }
  }
  // First vertex of the lowest ring, 12 by default. The minimum of two stacks keeps this unsigned
  // subtraction from wrapping.
  const uint32_t last_ring = (t - 2) * s;
  for (uint32_t j = 0; j < s; j++) {
    const uint32_t jn = (j + 1) % s;
    d->faces[f++] = zel_face3{k, j, jn};
    // Names its ring vertices in the reverse order of the north cap, so that both caps face
    // outward.
    d->faces[f++] = zel_face3{k + 1, jn + last_ring, last_ring + j};
  }
  publish(mesh_out, mesh, true);
}
