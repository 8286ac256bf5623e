/*
 * Builds three kinds of mesh on one pattern: a run first decides whether there is anything to do,
 * then fills storage and ends with publish() on success. Random vertices are redrawn when a
 * parameter changes, the cloud sheet is built while its mesh has no faces, and the squares along
 * the spline follow the input mesh's timestamp. The last two lay out rows in a zel_2dgrid_mesh,
 * compute normals there and dump it into the mesh. The random vertices use their own seeded
 * generator, while the cloud sheet draws from the process-wide std::rand(), which declaring a
 * plane world reseeds.
 */
#include "zel_mesh_points_planes.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <new>

#include "zel_mesh_segment_meshes.h"

using namespace zel_mesh_gen;

namespace {

typedef zel_vector3<float> vec;

// The remainder runs from 0 to 999, so a scale of 0.0002 keeps the result below 0.2: a draw of
// 12345 gives 345 * 0.0002 = 0.069.
float hundredth_of(int draw, float scale)
{
  return (float)(draw % 1000) * scale;
}

}  // namespace

int32_t zel_seed_from_float(float v)
{
  // Only a NaN differs from itself. It has to leave here, since it would fail both range tests
  // below and reach a cast that is undefined for it.
  if (!(v == v)) return 0;
  // A float holds 2^31 exactly but not INT32_MAX, hence the >= against 2147483648. The largest
  // float that still reaches the cast is 2147483520.
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return (int32_t)v;
}

// ---- random vertices ----

module_mesh_vertices_rand_points::module_mesh_vertices_rand_points()
{
  mts_seed32(&generator, 1);
}

void module_mesh_vertices_rand_points::module_info(zel_module_info* info)
{
  info->identifier = "mesh;vertices;random_vertices";
  info->description =
      "Generates [num_points] vertices\nconfined within the box\ndefined by [scaling]\ndelivered as a mesh.\nColors, "
      "faces etc. are not genarated.\nPrimarily for use with particle systems\nand point renderers and data source "
      "for\nthe b-spline generator.";
  info->in_param_spec = "rand_seed:float,num_points:float,scaling:float3?nc=1";
  info->out_param_spec = "mesh:mesh";
  info->component_class = "mesh";
}

void module_mesh_vertices_rand_points::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  rand_seed = create<ZEL_PARAM_FLOAT>(in, "rand_seed");
  num_points = create_float(in, "num_points", 100.0f);
  scaling = create_float3(in, "scaling", 1.0f, 1.0f, 1.0f);
  mesh_out = create<ZEL_PARAM_MESH>(out, "mesh");
  build = true;
}

void module_mesh_vertices_rand_points::run()
{
  if (!mesh || (!build && param_updates == 0 && !mesh_shares.retry_due())) return;
  // The same seed restarts the same sequence: equal parameters give equal points.
  mts_seed32(&generator, (uint32_t)zel_seed_from_float(read(rand_seed)));
  const int32_t n = count_from_float(read(num_points), max_points);
  // A negative count must become 0 first, as the conversion to unsigned would make it huge.
  const uint64_t count = n > 0 ? (uint64_t)n : 0;
  if (!mesh_allowed(count, 0)) {
    // A refused size counts as handled, so it is not asked for again on every run; a changed
    // parameter or retry_due() brings it back. A failed allocation below leaves both flags alone,
    // so a pending build stays pending.
    build = false;
    param_updates = 0;
    return;
  }
  zel_mesh_data<float>* d = mesh->data;
  try {
    reserve(d->vertices, count);
  } catch (const std::bad_alloc&) {
    return;
  }
  const vec s = read(scaling);
  for (uint64_t i = 0; i < count; i++) {
    // Separate statements fix the order of the draws. As arguments of one call they could be
    // evaluated in any order, and a seed would not give the same points everywhere. A draw of 0.75
    // with a scaling of 2 lands at 0.5.
    const float x = mts_frand(&generator);
    const float y = mts_frand(&generator);
    const float z = mts_frand(&generator);
    d->vertices.elements[i] = vec((x - 0.5f) * s.x, (y - 0.5f) * s.y, (z - 0.5f) * s.z);
  }
  d->vertices.set_used(count);
  build = false;
  param_updates = 0;
  publish(mesh_out, mesh, true);
}

// ---- cloud plane ----

void module_mesh_cloud_plane::module_info(zel_module_info* info)
{
  info->identifier = "mesh;ostrad;cloud_plane";
  info->out_param_spec = "mesh_result:mesh";
  info->component_class = "mesh";
}

void module_mesh_cloud_plane::declare_params(zel_module_param_list&, zel_module_param_list& out)
{
  mesh_out = create<ZEL_PARAM_MESH>(out, "mesh_result");
}

void module_mesh_cloud_plane::run()
{
  if (!mesh || mesh->data->faces.used != 0) return;
  zel_2dgrid_mesh sheet;
  try {
    // The rows and columns run from -25 * 0.8 = -20 to 24 * 0.8 = 19.2, and the texture
    // coordinates from 0 to 0.98.
    for (int i = 0; i < 50; i++) {
      for (int j = 0; j < 50; j++) {
        zel_grid_vertex& v = sheet.at((uint64_t)i, (uint64_t)j);
        const float height = hundredth_of(std::rand(), 0.0002f);
        const int d1 = std::rand();
        const int d2 = std::rand();
        const int d3 = std::rand();
        const int d4 = std::rand();
        v.coord = vec((float)(i - 25) * 0.8f, height, (float)(j - 25) * 0.8f);
        v.tex_coord[0] = (float)i * 0.02f;
        v.tex_coord[1] = (float)j * 0.02f;
        v.tex_coord[2] = 0.0f;
        v.color = zel_color<float>{hundredth_of(d4, 0.001f), hundredth_of(d3, 0.001f), hundredth_of(d2, 0.001f),
                                   hundredth_of(d1, 0.0005f)};
      }
    }
    // Both triangles share the diagonal from (i - 1, j) to (i, j + 1) and wind the same way, so
    // their normals agree.
    for (uint64_t i = 1; i < 50; i++) {
      for (uint64_t j = 0; j < 48; j++) {
        sheet.add_face(i - 1, j + 1, i, j + 1, i - 1, j);
        sheet.add_face(i - 1, j, i, j + 1, i, j);
      }
    }
    sheet.calculate_face_normals();
    sheet.calculate_vertex_normals();
    sheet.dump_zel_mesh(mesh);
    // The centres are computed on the mesh, not the sheet, so this has to follow the dump.
    mesh->data->calculate_face_centers();
  } catch (const std::bad_alloc&) {
    sheet.cleanup();
    // Loading is reported as done even without a sheet, so a shortage of memory does not hold it
    // up.
    loading_done = true;
    return;
  }
  sheet.cleanup();
  loading_done = true;
  publish(mesh_out, mesh, true);
}

// ---- plane world ----

module_mesh_planeworld::~module_mesh_planeworld()
{
  grid.cleanup();
}

void module_mesh_planeworld::module_info(zel_module_info* info)
{
  info->identifier = "mesh;ostrad;planeworld";
  info->in_param_spec = "bspline_vertices_mesh:mesh";
  info->out_param_spec = "mesh_result:mesh";
  info->component_class = "mesh";
}

void module_mesh_planeworld::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  mesh_out = create<ZEL_PARAM_MESH>(out, "mesh_result");
  bspline_vertices_mesh = create<ZEL_PARAM_MESH>(in, "bspline_vertices_mesh");
  // Every rand() user after this point sees a sequence that depends on when the module came.
  std::srand((unsigned)std::time(nullptr));
}

void module_mesh_planeworld::on_delete()
{
  module_mesh_generator_base::on_delete();
  grid.cleanup();
}

void module_mesh_planeworld::run()
{
  // A state whose plane world has no usable input yet still finishes loading.
  loading_done = true;
  zel_mesh<float>* source = read(bspline_vertices_mesh);
  if (!source || !source->data || !mesh) return;
  // Equal timestamps mean the squares already match the input. A mesh without faces is built
  // whatever the timestamps say.
  if (mesh->data->faces.used != 0 && source->timestamp == mesh->timestamp) return;
  mesh->timestamp = source->timestamp;

  zel_array<vec>& points = spline.points;
  const zel_array<vec>& input = source->data->vertices;
  try {
    if (input.used <= max_path_points) {
      if (!points.is_volatile) points.set_volatile();
      // Up to 500 vertices are used in place without a copy. The pointer belongs to the input, so
      // each build sets it anew.
      points.borrow(input.elements, (int)input.used);
    } else {
      if (points.is_volatile) {
        // Let go of the borrowed block (it is the input's) before owning storage again.
        points.elements = nullptr;
        points.allocated = 0;
        points.used = 0;
        points.growth_step = 1;
        points.is_volatile = 0;
      }
      reserve(points, max_path_points);
      for (uint64_t i = 0; i < max_path_points; i++) points.elements[i] = input.elements[i];
      points.set_used(max_path_points);
    }
  } catch (const std::bad_alloc&) {
    return;
  }
  const uint64_t n = points.used;
  // An empty input leaves the mesh's geometry as it was and must not reach the fmod below, where a
  // divisor of 0 gives NaN.
  if (n == 0) return;

  // The spline's position is kept below n: the same curve points, and steps of 0.05 that a
  // float can still take after hours of changing input.
  float raw = std::fmod(spline.real_pos, (float)n);
  if (!std::isfinite(raw) || raw < 0.0f) raw = 0.0f;
  spline.real_pos = raw;

  // Rows and faces are laid anew; the storage of the previous build is reused.
  grid.clear_faces();
  grid.vertices.used = 0;
  try {
    spline.set_pos(spline.real_pos + 1.0f);
    (void)spline.calc_coord();
    const vec square[4] = {
        vec(-0.008f, -0.008f, 0.0f), vec(0.008f, -0.008f, 0.0f), vec(0.008f, 0.008f, 0.0f), vec(-0.008f, 0.008f, 0.0f)};
    const float tex[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    for (uint64_t c = 0; c < 4; c++) grid.at(0, c).coord = square[c];
    vec previous(0.0f, 0.0f, 0.0f);
    zel_matrix<float> orientation;
    // Twenty steps of 0.05 cover one unit of the spline, so n points give one full round: 8 points
    // make 160 squares.
    const uint64_t squares = 20 * n;
    for (uint64_t k = 1; k <= squares; k++) {
      spline.set_pos(spline.real_pos + 0.05f);
      const vec p = spline.calc_coord();
      // The chord from the previous sample stands in for the curve's tangent.
      vec direction(p.x - previous.x, p.y - previous.y, p.z - previous.z);
      direction.normalize();
      turn_towards(orientation, direction);
      zel_grid_row& r = grid.row(k);
      for (uint64_t c = 0; c < 4; c++) {
        zel_grid_vertex& v = r[c];
        // The corners are turned about the square's own centre and only then moved to p; the other
        // order would swing the square around the origin.
        const vec turned = orientation.multiply_vector(square[c]);
        v.coord = vec(p.x + turned.x, p.y + turned.y, p.z + turned.z);
        v.tex_coord[0] = tex[c][0];
        v.tex_coord[1] = tex[c][1];
        v.tex_coord[2] = 0.0f;
        v.color = zel_color<float>{1.0f, 1.0f, 1.0f, 0.5f};
      }
      // Both faces stay within row k, so neighbouring squares are not joined. Row 0 gets no faces.
      grid.add_face(k, 1, k, 3, k, 0);
      grid.add_face(k, 1, k, 2, k, 3);
      previous = p;
    }
    grid.calculate_face_normals();
    grid.calculate_vertex_normals();
    grid.dump_zel_mesh(mesh);
    mesh->data->calculate_face_centers();
  } catch (const std::bad_alloc&) {
    return;
  }
  publish(mesh_out, mesh, false);
}
