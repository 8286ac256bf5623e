#include "zel_mesh_segment_meshes.h"

#include <cmath>
#include <cstdlib>
#include <new>

using namespace zel_mesh_gen;

namespace {

typedef zel_vector3<float> vec;

// One colour channel from the process-wide C generator: 0 .. 0.999.
float channel()
{
  return (float)(std::rand() % 1000) * 0.001f;
}

// Three draws per vertex, taken as blue, green, red.
zel_color<float> random_color(float alpha)
{
  const float b = channel();
  const float g = channel();
  const float r = channel();
  return zel_color<float>{r, g, b, alpha};
}

// A float count of rings or vertices as a bounded integer, rounded up (ceil) or down (floor
// otherwise); 0 for anything not above 0.
uint64_t bounded_count(float v, bool up, uint64_t limit)
{
  const int32_t n = count_from_float(up ? std::ceil(v) : std::floor(v), max_row_count);
  const uint64_t c = n > 0 ? (uint64_t)n : 0;
  return c < limit ? c : limit;
}

}  // namespace

namespace zel_mesh_gen {

void turn_towards(zel_matrix<float>& m, const vec& direction)
{
  zel_matrix<float> t = m;
  t.rotation_from_vectors(&direction);
  for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10})
    if (!std::isfinite(t.m[i])) return;
  m = t;
}

}  // namespace zel_mesh_gen

// ---- shared by the producers ----

module_segmesh_producer::~module_segmesh_producer()
{
  grid.cleanup();
}

void module_segmesh_producer::on_delete()
{
  grid.cleanup();
}

void module_segmesh_producer::publish()
{
  if (grid_out) grid_out->set(grid, 0);
}

// ---- basic shape ----

void module_segmesh_shape_basic::module_info(zel_module_info* info)
{
  info->identifier = "mesh;segmesh;shape;segmesh_shape_basic";
  info->in_param_spec = "shape_type:enum?sphere|rectangle,sides:float,size:float";
  info->out_param_spec = "segment_mesh:segment_mesh";
  info->component_class = "mesh";
}

void module_segmesh_shape_basic::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  shape_type = create<ZEL_PARAM_INT>(in, "shape_type");
  shape_type->set(0, 0);
  size = create_float(in, "size", 1.0f);
  sides = create_float(in, "sides", 16.0f);
  grid_out = create<ZEL_PARAM_SEGMENT_MESH>(out, "segment_mesh");
  publish();
}

void module_segmesh_shape_basic::run()
{
  // The shape makes no faces; whatever a consumer added to the lists goes.
  const uint64_t rows = grid.row_count();
  for (uint64_t i = 0; i < rows; i++)
    for (uint64_t j = 0; j < grid.row_length(i); j++) grid.vertex(i, j)->face_indices.used = 0;

  if (read(shape_type) == 0) {
    const float n = read(sides);
    const float step = 6.2831855f / n;
    const float s = read(size);
    last_step = step;
    // a = 0, 1, ... while a < sides: ceil(sides) vertices.
    const uint64_t count = bounded_count(n, true, (uint64_t)max_row_count);
    try {
      for (uint64_t a = 0; a < count; a++) {
        zel_grid_vertex& v = grid.at(0, a);
        const float angle = (float)a * step;
        v.coord = vec(std::cos(angle) * s, std::sin(angle) * s, 0.0f);
        v.color = random_color(0.8f);
      }
    } catch (const std::bad_alloc&) {
    }
    // Fewer sides leave no vertices of the longer ring behind for a loft to pick up.
    if (grid.row_count() > 0 && grid.vertices.elements[0].used > count) grid.vertices.elements[0].used = count;
  }
  publish();
  loading_done = true;
}

// ---- loft ----

void module_segmesh_loft::module_info(zel_module_info* info)
{
  info->identifier = "mesh;segmesh;segmesh_loft";
  info->in_param_spec =
      "segment_mesh_in:segment_mesh,loft_x:sequence,loft_y:sequence,loft_z:sequence,segments:float?min=2,length:"
      "float";
  info->out_param_spec = "segment_mesh_out:segment_mesh";
  info->component_class = "mesh";
}

void module_segmesh_loft::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  zel_module_param_sequence** sequences[3] = {&loft_x, &loft_y, &loft_z};
  const char* names[3] = {"loft_x", "loft_y", "loft_z"};
  for (int i = 0; i < 3; i++) {
    *sequences[i] = create<ZEL_PARAM_SEQUENCE>(in, names[i]);
    (*sequences[i])->set(zel_sequence(), 0);
  }
  segments = create_float(in, "segments", 40.0f);
  length = create_float(in, "length", 1.0f);
  segment_mesh_in =
      static_cast<zel_module_param_segment_mesh*>(in.create(ZEL_PARAM_SEGMENT_MESH, "segment_mesh_in", true, false));
  grid_out = create<ZEL_PARAM_SEGMENT_MESH>(out, "segment_mesh_out");
  publish();
}

void module_segmesh_loft::run()
{
  const zel_2dgrid_mesh* input = read(segment_mesh_in);
  if (!input) {
    loading_done = true;
    return;
  }
  uint64_t count = input->row_length(0);
  if (count > max_grid_vertices) count = max_grid_vertices;
  input_count = (int32_t)count;
  const float segs = read(segments);
  spacing = read(length) / segs;
  x_table.refresh(loft_x);
  y_table.refresh(loft_y);
  z_table.refresh(loft_z);

  const uint64_t limit = count > 0 ? max_grid_vertices / count : (uint64_t)max_row_count;
  const uint64_t computed = bounded_count(segs, true, limit);  // i = 0, 1, ... while i < segments
  const uint64_t whole = bounded_count(segs, false, limit);
  const uint64_t before = grid.row_count();
  // The rings published: every computed one up to the whole part of segments; without
  // vertices in the input no ring is made, and only rings beyond segments go.
  const uint64_t rings = count > 0 ? whole : (before > whole ? whole : before);
  try {
    float z = 0.0f;
    for (uint64_t i = 0; i < computed; i++) {
      const float position = (float)i / segs;
      scale_x = x_table.at(position);
      scale_y = y_table.at(position);
      const float ring_z = z * z_table.at(position);
      z += spacing;
      if (count == 0) continue;
      const uint64_t had = i < before ? grid.row_length(i) : 0;
      zel_grid_row& r = grid.row(i);
      for (uint64_t j = 0; j < count; j++) {
        const vec& p = input->vertex(0, j)->coord;
        r[j].coord = vec(p.x * scale_x, p.y * scale_y, ring_z);
      }
      r.used = count;  // a shorter input ring leaves no vertices of the longer one behind
      // New vertices get colours; those that existed before keep theirs.
      if (i < rings)
        for (uint64_t j = had; j < count; j++) r.elements[j].color = random_color(1.0f);
    }
    if (grid.vertices.used > rings) grid.vertices.used = rings;
    if (count == 0)
      for (uint64_t i = 0; i < rings; i++) grid.vertices.elements[i].used = 0;

    // The bands between consecutive rings, band by band, column by column, made again whenever
    // the ring count or the ring length changes, so that no face list names a stale triangle.
    if ((int64_t)rings != faced_rings || (int64_t)count != faced_count) {
      faced_rings = -1;
      grid.clear_faces();
      for (uint64_t f = 1; f < rings; f++) {
        const uint64_t h = f - 1;
        for (uint64_t j = 1; j <= count; j++) {
          const uint64_t l = j < count ? j : 0;
          grid.add_face(f, l, f, j - 1, h, j - 1);
          grid.add_face(h, j - 1, h, l, f, l);
        }
      }
      faced_rings = (int64_t)rings;
      faced_count = (int64_t)count;
    }
  } catch (const std::bad_alloc&) {
    grid.clear_faces();
    faced_rings = -1;
  }
  publish();
  loading_done = true;
}

// ---- mapping onto a B-spline ----

module_segmesh_map_bspline::~module_segmesh_map_bspline()
{
  delete mesh;
  grid.cleanup();
}

void module_segmesh_map_bspline::module_info(zel_module_info* info)
{
  info->identifier = "mesh;segmesh;map_segmesh_bspline";
  info->in_param_spec = "seg_mesh_in:segment_mesh,bspline_vertices_mesh:mesh,b_pos:float,length:float";
  info->out_param_spec = "mesh_result:mesh";
  info->component_class = "mesh";
}

void module_segmesh_map_bspline::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  seg_mesh_in = create<ZEL_PARAM_SEGMENT_MESH>(in, "seg_mesh_in");
  bspline_vertices_mesh = create<ZEL_PARAM_MESH>(in, "bspline_vertices_mesh");
  b_pos = create_float(in, "b_pos", 1.0f);
  length = create_float(in, "length", 0.1f);
  mesh_result = create<ZEL_PARAM_MESH>(out, "mesh_result");
  if (!spline.points.is_volatile && spline.points.used == 0) {
    try {
      spline.points[0] = vec(0.0f, 0.0f, 0.0f);
    } catch (const std::bad_alloc&) {
    }
  }
}

bool module_segmesh_map_bspline::init()
{
  if (!mesh) mesh = new zel_mesh<float>();
  return true;
}

void module_segmesh_map_bspline::on_delete()
{
  delete mesh;
  mesh = nullptr;
  grid.cleanup();
}

void module_segmesh_map_bspline::run()
{
  // A state whose mapping has no usable input yet still finishes loading.
  loading_done = true;
  const zel_2dgrid_mesh* input = read(seg_mesh_in);
  if (!input) return;
  zel_mesh<float>* path = read(bspline_vertices_mesh);
  if (!path || !path->data || !mesh) return;

  const float position = read(b_pos);
  const uint64_t path_count = path->data->vertices.used;
  const int count = path_count > (uint64_t)INT32_MAX ? INT32_MAX : (int)path_count;
  if (!spline.points.is_volatile) spline.points.set_volatile();
  spline.points.borrow(path->data->vertices.elements, count);
  if (count == 0) return;

  spline.set_pos(position);
  uint64_t columns = input->row_length(0);
  if (columns > max_grid_vertices) columns = max_grid_vertices;
  uint64_t rings = input->row_count();
  if (columns > 0 && rings > max_grid_vertices / columns) rings = max_grid_vertices / columns;
  ring_count = (int32_t)rings;
  ring_length = (float)columns;
  spline_step = read(length) / (float)(rings + 1);

  spline.set_pos(spline.real_pos + spline_step);
  last_point = spline.calc_coord();
  try {
    for (uint64_t i = 0; i < rings; i++) {
      spline.set_pos(spline.real_pos + spline_step);
      const vec P = spline.calc_coord();
      direction = vec(P.x - last_point.x, P.y - last_point.y, P.z - last_point.z);
      direction.normalize();
      turn_towards(rotation, direction);
      last_point = P;
      if (columns == 0) continue;
      const float* m = rotation.m;
      zel_grid_row& r = grid.row(i);
      for (uint64_t j = 0; j < columns; j++) {
        const zel_grid_vertex* source = input->vertex(i, j);
        const vec v = source ? source->coord : vec(0.0f, 0.0f, 0.0f);
        zel_grid_vertex& out = r[j];
        out.coord = vec(m[0] * v.x + m[1] * v.y + m[2] * v.z + P.x, m[4] * v.x + m[5] * v.y + m[6] * v.z + P.y,
                        m[8] * v.x + m[9] * v.y + m[10] * v.z + P.z);
        out.color = zel_color<float>{0.5f, 0.5f, 0.5f, 1.0f};
      }
      r.used = columns;
    }
    // Rings and columns follow the input's, so no vertex of a larger earlier input stays.
    grid.vertices.used = columns > 0 ? rings : 0;

    // The faces join the rings the input has now; made again when its shape changes.
    if ((int64_t)rings != faced_rings || (int64_t)columns != faced_count) {
      faced_rings = -1;
      grid.clear_faces();
      for (uint64_t i = 1; rings > 2 && i + 1 < rings; i++) {
        for (uint64_t j = 1; j <= columns; j++) {
          const uint64_t l = j < columns ? j : 0;
          grid.add_face(i, l, i, j - 1, i - 1, j - 1);
          grid.add_face(i - 1, j - 1, i - 1, l, i, l);
        }
      }
      faced_rings = (int64_t)rings;
      faced_count = (int64_t)columns;
    }
    grid.calculate_face_normals();
    grid.calculate_vertex_normals();
    grid.dump_zel_mesh(mesh);
  } catch (const std::bad_alloc&) {
    grid.clear_faces();
    faced_rings = -1;
    return;
  }
  publish(mesh_result, mesh, true);
}
