/*
 * Builds two meshes. The first multiplies a latitude and a longitude profile of one superformula
 * into a surface, and rebuilds only when an input changed or a retry is due. The second draws a
 * jagged line of points from a random vertex of a source mesh, without waiting for an input to
 * change. Its start, step and remaining_frames persist between runs, so a bolt keeps its start
 * vertex and direction for several frames while its jitter is drawn afresh.
 */
#include "zel_mesh_supershape_lightning.h"

#include <cmath>
#include <new>
#include <vector>

using namespace zel_mesh_gen;

namespace {

typedef zel_vector3<float> vec;

// The superformula's radius for one set of shape parameters.
struct superformula {
  float quarter_m;
  double inv_a, inv_b, n2, n3, exponent;

  // The exponent that run passes in is 1 / n1, where the superformula has -1 / n1, so this is the
  // reciprocal of the formula's radius and inverse_radius gives the distance used for the points.
  // With all parameters at 1 and alpha = pi / 2 this is about 1.307, and its inverse 0.765.
  double radius(float alpha) const
  {
    const float mu = quarter_m * alpha;
    const double t1 = std::fabs(std::cos((double)mu) * inv_a);
    const double t2 = std::fabs(std::sin((double)mu) * inv_b);
    return std::pow(std::pow(t1, n2) + std::pow(t2, n3), exponent);
  }
  // 1/R, taken as 0 where R is 0 (and where R is not a number, which a zero x_a or x_b gives),
  // so that the point collapses onto the centre instead of leaving the mesh.
  double inverse_radius(float alpha) const
  {
    const double r = radius(alpha);
    if (r == 0.0 || !(r == r)) return 0.0;
    const double inv = 1.0 / r;
    return std::isfinite(inv) ? inv : 0.0;
  }
};

}  // namespace

// ---- supershape ----

void module_mesh_supershape::module_info(zel_module_info* info)
{
  info->identifier = "mesh;solid;mesh_solid_supershape";
  info->in_param_spec =
      "x:complex{x_num_segments:float?min=2,x_start:float?muin=-1.570794&muax=1.570794,x_stop:float?muin=-1."
      "570794&muax=1.570794,y_start:float?muin=-1.570794&muax=1.570794,y_stop:float?muin=-1.570794&muax=1.570794,"
      "x_a:float,x_b:float,x_n1:float,x_n2:float,x_n3:float,x_m:float}";
  info->out_param_spec = "mesh:mesh";
  info->component_class = "mesh";
}

void module_mesh_supershape::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  last_param_updates = -1;
  loading_done = true;
  const float half_pi = (float)(3.141592653589793 / 2.0);
  const float pi = (float)3.141592653589793;
  x_num_segments = create_float(in, "x_num_segments", 40.0f);
  x_start = create_float(in, "x_start", -half_pi);
  x_stop = create_float(in, "x_stop", half_pi);
  x_a = create_float(in, "x_a", 1.0f);
  x_b = create_float(in, "x_b", 1.0f);
  x_n1 = create_float(in, "x_n1", 1.0f);
  x_n2 = create_float(in, "x_n2", 1.0f);
  x_n3 = create_float(in, "x_n3", 1.0f);
  x_m = create_float(in, "x_m", 1.0f);
  y_start = create_float(in, "y_start", -pi);
  y_stop = create_float(in, "y_stop", pi);
  mesh_out = create<ZEL_PARAM_MESH>(out, "mesh");
  rebuild = true;
}

void module_mesh_supershape::run()
{
  if (!mesh) return;
  if (param_updates != last_param_updates || mesh_shares.retry_due()) rebuild = true;
  if (!rebuild) return;
  // The count is remembered and compared, not cleared. It is recorded before the budget test, so a
  // refused size isn't asked for again until an input changes or a retry is due.
  last_param_updates = param_updates;

  const float xs = read(x_start), xe = read(x_stop), ys = read(y_start), ye = read(y_stop);
  // Sorted so that neither step is negative: swapped limits give the same surface, and the face
  // order below keeps facing outward.
  const float t_lo = xs < xe ? xs : xe, t_hi = xs < xe ? xe : xs;
  const float p_lo = ys < ye ? ys : ye, p_hi = ys < ye ? ye : ys;
  float N = read(x_num_segments);
  // N is capped along with n because the steps divide by N; a larger value would give steps too
  // small to reach the upper limits.
  if (N > (float)max_segments) N = (float)max_segments;
  const int32_t n = count_from_float(N, max_segments);
  // With no second column or ring the steps are never taken; N = 0 would make them 0/0.
  const float dt = n > 0 ? (t_hi - t_lo) / N : 0.0f;
  const float dp = n > 0 ? (p_hi - p_lo) / N : 0.0f;
  // A negative count is an empty mesh, whose vertices go back to the state.
  const uint64_t side = n >= 0 ? (uint64_t)n + 1 : 0;
  // n segments need n + 1 vertices a side: 40 give 41 * 41 = 1681 vertices and 3200 faces, while 0
  // gives one vertex and no face.
  if (!mesh_allowed(side * side, n >= 0 ? 2 * (uint64_t)n * (uint64_t)n : 0)) {
    rebuild = false;
    return;
  }
  zel_mesh_data<float>* d = mesh->data;
  empty(d);

  if (n >= 0) {
    const uint64_t row = (uint64_t)n + 1;
    const uint64_t count = row * row;
    bool room = true;
    try {
      reserve(d->vertices, count);
      reserve(d->vertex_normals, count);
      reserve(d->faces, 2 * (uint64_t)n * (uint64_t)n);
    } catch (const std::bad_alloc&) {
      room = false;
    }
    if (room) {
      const superformula shape{read(x_m) * 0.25f,       1.0 / (double)read(x_a), 1.0 / (double)read(x_b),
                               (double)read(x_n2),      (double)read(x_n3),      (double)(1.0f / read(x_n1))};
      vec* v = d->vertices.elements;
      vec* normals = d->vertex_normals.elements;
      // The latitude factors are the same for every ring: computed once.
      std::vector<float> lat_cos(row), lat_sin(row);
      float t = t_lo;
      for (uint64_t j = 0; j < row; j++) {
        const double inv = shape.inverse_radius(t);
        lat_cos[j] = (float)(std::cos((double)t) * inv);
        lat_sin[j] = (float)(std::sin((double)t) * inv);
        t += dt;
      }
      float p = p_lo;
      uint64_t k = 0;
      for (uint64_t i = 0; i < row; i++) {
        const double inv = shape.inverse_radius(p);
        const float lon_cos = (float)(std::cos((double)p) * inv);
        const float lon_sin = (float)(std::sin((double)p) * inv);
        for (uint64_t j = 0; j < row; j++, k++) {
          v[k] = vec(lat_cos[j] * lon_cos, lat_cos[j] * lon_sin, lat_sin[j]);
          // The faces are summed into the normals further down, so these have to start from zero.
          normals[k] = vec(0.0f, 0.0f, 0.0f);
        }
        p += dp;
      }
      // Two triangles a quad, both wound so that their normals face away from the centre;
      // each vertex normal is the area-weighted sum of the normals of the faces around it.
      zel_face3* faces = d->faces.elements;
      uint64_t f = 0;
      // Stores a face and adds its cross product, whose length is twice the triangle's area, to
      // the normals of its three corners. It reads the positions, so it can run only after the
      // vertex loops.
      auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
        faces[f++] = zel_face3{a, b, c};
        const vec u(v[b].x - v[a].x, v[b].y - v[a].y, v[b].z - v[a].z);
        const vec w(v[c].x - v[a].x, v[c].y - v[a].y, v[c].z - v[a].z);
        const vec cr = zel_cross(u, w);
        for (uint32_t idx : {a, b, c}) normals[idx] = vec(normals[idx].x + cr.x, normals[idx].y + cr.y, normals[idx].z + cr.z);
      };
      const uint32_t r = (uint32_t)row;
      for (uint32_t i = 1; i < r; i++) {
        for (uint32_t j = 1; j < r; j++) {
          const uint32_t a = (i - 1) * r + j - 1, b = (i - 1) * r + j, c = i * r + j - 1, e = i * r + j;
          // With 41 vertices a row the first quad has a = 0, b = 1, c = 41 and e = 42, giving
          // faces (0, 41, 1) and (1, 41, 42).
          add(a, c, b);
          add(b, c, e);
        }
      }
      for (uint64_t q = 0; q < count; q++) {
        const vec s = normals[q];
        normals[q] = std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z) ? zel_normalized_or_zero(s)
                                                                                      : vec(0.0f, 0.0f, 0.0f);
      }
      d->vertices.set_used(count);
      d->vertex_normals.set_used(count);
      d->faces.set_used(f);
    }
  }
  rebuild = false;
  publish(mesh_out, mesh, true);
}

// ---- lightning ----

module_mesh_lightning_vertices::module_mesh_lightning_vertices()
{
  mts_seed32(&generator, 1);
}

void module_mesh_lightning_vertices::module_info(zel_module_info* info)
{
  info->identifier = "mesh;vertices;lightning_vertices";
  info->description = "Generates a line with random offset\nvertices from one mesh to another.";
  info->in_param_spec = "rand_seed:float,lifetime:float,length:float,mesh_a:mesh,num_points:float,scaling:float3?nc=1";
  info->out_param_spec = "mesh:mesh";
  info->component_class = "mesh";
}

void module_mesh_lightning_vertices::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  rand_seed = create_float(in, "rand_seed", 0.0f);
  length = create_float(in, "length", 1.0f);
  lifetime = create_float(in, "lifetime", 1.0f);
  num_points = create_float(in, "num_points", 100.0f);
  scaling = create_float3(in, "scaling", 1.0f, 1.0f, 1.0f);
  mesh_a = create<ZEL_PARAM_MESH>(in, "mesh_a");
  mesh_out = create<ZEL_PARAM_MESH>(out, "mesh");
}

void module_mesh_lightning_vertices::run()
{
  const zel_mesh<float>* source = read(mesh_a);
  if (!mesh || !source || !source->data) return;
  const zel_mesh_data<float>& src = *source->data;
  const uint64_t vertex_count = src.vertices.used;
  // Without vertices there is nowhere to start from: nothing is published, as without a mesh.
  if (vertex_count == 0) return;
  const float len = read(length);
  int32_t np = count_from_float(read(num_points), max_points);
  // A start the source no longer has (it shrank) is as good as a finished bolt.
  if (remaining_frames <= 0 || start >= vertex_count) {
    start = mts_lrand(&generator) % vertex_count;
    // A bolt lasts 0 to 9 times lifetime, plus 5 runs: 5 to 14 at the default lifetime of 1. A
    // negative lifetime can bring the sum to 0 or below, and the bolt is then drawn once.
    float frames = (float)(mts_lrand(&generator) % 10) * read(lifetime);
    // Converting NaN or a float outside the integer's range is undefined, hence the replacement
    // and the two limits before the cast.
    if (!(frames == frames)) frames = 0.0f;
    if (frames > 1e9f) frames = 1e9f;
    if (frames < -1e9f) frames = -1e9f;
    remaining_frames = (int64_t)frames + 5;
    const float dist = mts_frand(&generator);
    // Stays zero when the start vertex has no normal or there are no points; the line then moves
    // by jitter alone. Otherwise the steps add up to length times dist along the normal: length 1,
    // 100 points and dist 0.5 give 0.005 a step for a unit normal.
    step = vec(0.0f, 0.0f, 0.0f);
    if (np >= 1 && start < src.vertex_normals.used) {
      const vec n = src.vertex_normals.elements[start];
      const float inv = 1.0f / (float)np;
      step = vec(n.x * len * dist * inv, n.y * len * dist * inv, n.z * len * dist * inv);
    }
  }
  // Read anew on each run, so the bolt stays attached to a vertex that moves.
  walk = src.vertices.elements[start];
  if (np < 0) np = 0;
  const uint64_t count = (uint64_t)np;
  zel_mesh_data<float>* d = mesh->data;
  const vec* old_vertices = d->vertices.elements;
  const zel_color<float>* old_colors = d->vertex_colors.elements;
  try {
    reserve(d->vertices, count);
    reserve(d->vertex_colors, count);
  } catch (const std::bad_alloc&) {
    return;
  }
  // A consumer that kept the old storage must see a new timestamp to let go of it.
  const bool moved = (old_vertices && d->vertices.elements != old_vertices) ||
                     (old_colors && d->vertex_colors.elements != old_colors);
  const float inv = np > 0 ? 1.0f / (float)np : 0.0f;
  const vec sc = read(scaling);
  const vec s(sc.x * len, sc.y * len, sc.z * len);
  const double pi = 3.141592653589793;
  for (uint64_t i = 0; i < count; i++) {
    const float t = (float)i * inv;
    // Jitter is zero at the start, full halfway and almost zero at the end: of 100 points, point
    // 50 gets 1 and point 99 about 0.03.
    const float g = i == 0 ? 0.0f : (float)std::sin((double)t * pi);
    // Drawn in separate statements to fix the order x, y, z; C++ leaves the order in which a
    // call's arguments are evaluated open.
    const float ux = mts_frand(&generator);
    const float uy = mts_frand(&generator);
    const float uz = mts_frand(&generator);
    const vec p(walk.x + s.x * (ux - 0.5f) * g, walk.y + s.y * (uy - 0.5f) * g, walk.z + s.z * (uz - 0.5f) * g);
    d->vertices.elements[i] = p;
    const float c = 1.0f - t;
    d->vertex_colors.elements[i] = zel_color<float>{c, c, c, 1.0f};
    // The next point starts from the jittered one, so the offsets add up along the line instead of
    // scattering round a straight path.
    walk = vec(p.x + step.x, p.y + step.y, p.z + step.z);
  }
  d->vertices.set_used(count);
  d->vertex_colors.set_used(count);
  // Counts only runs that filled the line: the early returns above leave it alone.
  remaining_frames--;
  if (moved) mesh->timestamp++;
  publish(mesh_out, mesh, false);
}
