/*
 * Computes the vertices of three meshes on the CPU and hands each to its output through publish.
 * The kaleidoscope is filled again when its input has updated, the thorn only while it holds no
 * faces, and the star on every run, because its rotations move on from those of the previous run.
 * Each run returns early without a mesh and reserves its storage before writing, so a failed
 * allocation ends that run before any vertex is changed. The star also owns its worms, which live
 * outside the mesh and which its destructor frees.
 */
#include "zel_mesh_decorative.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "core/zel_module_engine_info.h"
#include "module/zel_kaleido_disc.h"

using namespace zel_mesh_gen;

namespace {
typedef zel_vector3<float> vec;
}

// ---- kaleidoscope ----

void module_mesh_kaleidoscope::module_info(zel_module_info* info)
{
  info->identifier = "mesh;generators;ostrad;kaleido_mesh";
  info->in_param_spec = "hemispheric:float";
  info->out_param_spec = "mesh_out:mesh";
  info->component_class = "mesh";
}

void module_mesh_kaleidoscope::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  hemispheric = create_float(in, "hemispheric", 0.0f);
  mesh_out = create<ZEL_PARAM_MESH>(out, "mesh_out");
}

void module_mesh_kaleidoscope::run()
{
  if (!mesh) return;
  zel_mesh_data<float>* d = mesh->data;
  const bool changed = hemispheric && hemispheric->updates != 0;
  // A filled mesh is kept until the input reports an update; an empty one is built even without an
  // update, so a failed first attempt is tried again.
  if (d->vertices.used != 0 && !changed) return;
  if (hemispheric) hemispheric->updates = 0;
  const uint64_t n = zel_kaleido::vertex_count;
  try {
    reserve(d->vertices, n);
    reserve(d->vertex_tex_coords, n);
    reserve(d->faces, n / 3);
  } catch (const std::bad_alloc&) {
    return;
  }
  d->vertices.set_used(n);
  d->vertex_tex_coords.set_used(n);
  d->faces.set_used(n / 3);
  zel_vector3<float>* v = d->vertices.elements;
  zel_tex_coord2f* tex = d->vertex_tex_coords.elements;
  uint32_t k = 0;
  const uint32_t per_sector = zel_kaleido::steps * zel_kaleido::steps * 6;
  // The callback receives one vertex per call and numbers them with k. Nothing checks k against
  // the reserved size, so disc must not deliver more than vertex_count vertices.
  zel_kaleido::disc(read(hemispheric), [&](float s, float t, float x, float y, float z) {
    v[k] = vec(x, y, z);
    tex[k] = zel_tex_coord2f{s, t};
    // Every third vertex closes a triangle of the last three: k = 5 writes face 1 as 3, 4, 5.
    if (k % 3 == 2) d->faces.elements[k / 3] = zel_face3{k - 2, k - 1, k};
    k++;
    if (k % per_sector == 0) {
      mesh->timestamp++;
      loading_done = true;
    }
  });
  // The callback has already raised the timestamp after each per_sector vertices, so publish must
  // not count the content as new again.
  publish(mesh_out, mesh, false);
}

// ---- star ----

module_mesh_star::~module_mesh_star()
{
  // The list holds plain pointers, so destroying it would not free the worms. After a failed run
  // its used count is 0 and nothing is freed twice.
  for (uint64_t i = 0; i < worms.used; i++) {
    if (!worms.elements[i]) continue;
    worms.elements[i]->lines.clear();
    delete worms.elements[i];
  }
}

void module_mesh_star::module_info(zel_module_info* info)
{
  info->identifier = "mesh;particles;mesh_star";
  info->in_param_spec = "paths:float_array";
  info->out_param_spec = "mesh:mesh";
  info->component_class = "mesh";
}

void module_mesh_star::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  paths = create<ZEL_PARAM_FLOAT_ARRAY>(in, "paths");
  mesh_out = create<ZEL_PARAM_MESH>(out, "mesh");
  build = true;
}

namespace {

float signed_draw()
{
  // Gives steps of 0.0001 from -0.5 to 0.4999.
  return (float)((double)(std::rand() % 10000) * 0.0001 - 0.5);
}

float unit_draw()
{
  return (float)((double)(std::rand() % 10000) * 0.0001);
}

}  // namespace

// Appends a full set of worms whose points have speeds from 0.3 (k = 0) to 2.2 (k = 19). If an
// allocation fails, the worm in hand is not in the list yet and is freed here; those already
// listed are left to run, which catches the rethrown exception.
void module_mesh_star::make_worms()
{
  for (int w = 0; w < worm_count; w++) {
    star_worm* worm = new star_worm();
    try {
      for (int k = 0; k < line_count; k++) worm->lines[(uint64_t)k].speed = (float)((k + 3) * 0.1);
      worms.push_back(worm);
    } catch (const std::bad_alloc&) {
      worm->lines.clear();
      delete worm;
      throw;
    }
    for (int c = 0; c < 4; c++) worm->frequency[c] = signed_draw();
    for (int c = 0; c < 4; c++) worm->phase[c] = signed_draw();
    worm->color.b = unit_draw();
    worm->color.g = unit_draw();
    worm->color.r = unit_draw();
    worm->color.a = 0.5f;
  }
}

void module_mesh_star::run()
{
  if (!mesh) return;
  zel_mesh_data<float>* d = mesh->data;
  // Each worm takes 21 consecutive vertices, its centre and then its 20 points, which makes 2100
  // in all.
  const uint64_t total = (uint64_t)worm_count * (line_count + 1);
  try {
    reserve(d->vertices, total);
    reserve(d->vertex_colors, total);
    if (build) {
      make_worms();
      // Cleared only after make_worms has returned, so an exception leaves it set and the next run
      // builds the worms again.
      build = false;
    }
  } catch (const std::bad_alloc&) {
    // The next run starts over with a whole set of worms.
    for (uint64_t i = 0; i < worms.used; i++) {
      worms.elements[i]->lines.clear();
      delete worms.elements[i];
    }
    // Without this the list would keep pointers to deleted worms, and the destructor would delete
    // them a second time.
    worms.used = 0;
    return;
  }
  const float vt = engine_info ? engine_info->vtime : 0.0f;
  const float dt = engine_info ? engine_info->dtime : 0.0f;
  uint64_t j = 0;
  for (uint64_t w = 0; w < worms.used; w++) {
    const star_worm& worm = *worms.elements[w];
    float q[4];
    // The worm's target is a quaternion whose four components swing as independent sines of the
    // time; it is scaled to unit length below unless all four are 0.
    for (int c = 0; c < 4; c++) q[c] = std::sin(worm.frequency[c] * vt + worm.phase[c]);
    const float sq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    if (sq > 0.0f) {
      const float inv = (float)(1.0 / std::sqrt((double)sq));
      for (int c = 0; c < 4; c++) q[c] *= inv;
    }
    d->vertices[j] = vec(0.0f, 0.0f, 0.0f);
    // Only the alpha of the centre is given; its colour is the worm's.
    d->vertex_colors[j] = zel_color<float>{worm.color.r, worm.color.g, worm.color.b, 1.0f};
    for (uint64_t k = 0; k < (uint64_t)line_count && k < worm.lines.used; k++) {
      star_line& line = worm.lines.elements[k];
      // The share of the way to the target covered in this run. With dt = 0.02 the slowest point
      // moves 0.006 of it and the fastest 0.044, which strings the points out behind the target.
      const double t = (double)(dt * line.speed);
      double r[4], target[4];
      for (int c = 0; c < 4; c++) {
        r[c] = line.rotation[c];
        target[c] = q[c];
      }
      double cos_omega = r[0] * target[0] + r[1] * target[1] + r[2] * target[2] + r[3] * target[3];
      // A quaternion and its negative are the same rotation, so flipping the target makes the
      // point turn along the shorter arc.
      if (cos_omega < 0.0) {
        for (double& c : target) c = -c;
        cos_omega = -cos_omega;
      }
      double wr, wq;
      // Spherical interpolation divides by sin_omega, which nears 0 when the rotations almost
      // agree. Plain linear weights serve there, and they also keep a cosine rounded above 1 away
      // from acos.
      if (cos_omega < 0.99999) {
        const double omega = std::acos(cos_omega);
        const double sin_omega = std::sin(omega);
        wr = std::sin((1.0 - t) * omega) / sin_omega;
        wq = std::sin(t * omega) / sin_omega;
      } else {
        wr = 1.0 - t;
        wq = t;
      }
      for (int c = 0; c < 4; c++) line.rotation[c] = (float)(wr * r[c] + wq * target[c]);
      const float x = line.rotation[0], y = line.rotation[1], z = line.rotation[2], ww = line.rotation[3];
      const float n = x * x + y * y + z * z + ww * ww;
      vec p(1.0f, 0.0f, 0.0f);
      if (n > 0.0f) {
        // Turns the x axis by the quaternion. Dividing by n makes up for a length other than 1, so
        // the point stays on the unit sphere: 0, 0, 0, 1 gives (1, 0, 0), and 0, 0, 1, 0 gives
        // (-1, 0, 0).
        const float f = 2.0f / n;
        p = vec(1.0f - f * (y * y + z * z), f * (x * y + ww * z), f * (x * z - ww * y));
      }
      d->vertices[j + 1 + k] = p;
      d->vertex_colors[j + 1 + k] = worm.color;
    }
    j += line_count + 1;
  }
  publish(mesh_out, mesh, true);
}

// ---- thorn ----

void module_mesh_thorn::module_info(zel_module_info* info)
{
  info->identifier = "mesh;ostrad;thorn";
  info->out_param_spec = "mesh_result:mesh";
  info->component_class = "mesh";
}

void module_mesh_thorn::declare_params(zel_module_param_list&, zel_module_param_list& out)
{
  mesh_out = create<ZEL_PARAM_MESH>(out, "mesh_result");
}

namespace {

// A point of the thorn's surface at height parameter u and the angle whose cosine and sine
// are given.
vec thorn_point(float u, float c, float s)
{
  // The cross-section is an ellipse that is widest at u = 0, 0.08 along x and 0.2 along z, and
  // shrinks to a tip at (1, 2, 0) for u = 1. Past the tips r turns negative, and the tiny radius
  // stands in for it.
  const float r = 0.2f * (1.0f - u * u);
  const float rp = r >= 0.0f ? r : 0.00001f;
  return vec(u * u + 0.4f * rp * c, 2.0f * u, rp * s);
}

struct angle {
  float c, s;
};

vec normal_of(float u0, angle a0, float u1, angle a1, float u2, angle a2)
{
  const vec p = thorn_point(u0, a0.c, a0.s);
  const vec q = thorn_point(u1, a1.c, a1.s);
  const vec r = thorn_point(u2, a2.c, a2.s);
  return zel_face_normal(p, q, r);
}

vec sum4(const vec& a, const vec& b, const vec& c, const vec& d)
{
  return vec(a.x + b.x + c.x + d.x, a.y + b.y + c.y + d.y, a.z + b.z + c.z + d.z);
}

}  // namespace

void module_mesh_thorn::run()
{
  if (!mesh) return;
  zel_mesh_data<float>* d = mesh->data;
  // The shape has no inputs, so one successful build is enough.
  if (d->faces.used != 0) return;
  const uint64_t cells = 40 * 32;  // room for the 31 cells a row makes
  try {
    reserve(d->vertices, 6 * cells);
    reserve(d->vertex_normals, 6 * cells);
    reserve(d->vertex_colors, 6 * cells);
    reserve(d->faces, 2 * cells);
  } catch (const std::bad_alloc&) {
    return;
  }
  const float du = 0.04999995f;
  const float step = 0.20943952f;
  uint32_t v = 0;
  float f = -0.999999f;
  for (int row = 0; row < 40; row++) {
    const float g = f + du;
    const float l = f - du;
    const float h = f + 0.0999999f;
    float a = step;
    for (int c = 0;; c++) {
      angle t_minus, t0, t1, t2;
      if (c == 0) {
        t0 = {1.0f, 0.0f};
        t1 = {0.9781476f, 0.2079117f};
        t2 = {0.9135454f, 0.40673664f};
        t_minus = {0.9781476f, -0.2079117f};
      } else {
        // The cell spans the angles a0 to a, while am and a2 lie one step outside it for the
        // neighbours' normals. The constants used for c == 0 are these same four angles at a =
        // step: 0, 0.2094, -0.2094 and 0.4189.
        const float a0 = a - step, am = a - 0.41887903f, a2 = a + step;
        t0 = {std::cos(a0), std::sin(a0)};
        t1 = {std::cos(a), std::sin(a)};
        t_minus = {std::cos(am), std::sin(am)};
        t2 = {std::cos(a2), std::sin(a2)};
      }
      const vec zero(0.0f, 0.0f, 0.0f);
      // The corners of all these triangles run the same way round as those of the faces pushed
      // below. Reversing one would make its normal cancel the others in the sums instead of adding
      // to them.
      const vec own = normal_of(f, t0, g, t0, g, t1);
      const vec left = normal_of(g, t0, f, t0, f, t_minus);
      const vec right = normal_of(g, t2, f, t2, f, t1);
      const vec upper_left = normal_of(h, t0, g, t0, g, t_minus);
      const vec upper = normal_of(g, t0, h, t0, h, t1);
      const vec upper_right = normal_of(g, t1, h, t1, g, t2);
      // Only row 0 passes, since row 1 starts at about -0.949999. The row below it would lie
      // beyond the tip, so zero vectors take its place and add nothing to the sums.
      const bool first_row = f < -0.95f;
      const vec lower_left = first_row ? zero : normal_of(f, t0, l, t0, f, t_minus);
      const vec lower = first_row ? zero : normal_of(l, t0, f, t0, f, t1);
      const vec lower_right = first_row ? zero : normal_of(l, t1, f, t1, f, t2);

      const vec at_a = zel_normalized_or_zero(sum4(left, own, lower, lower_left));
      const vec at_b = zel_normalized_or_zero(sum4(upper, upper_left, left, own));
      const vec at_c = zel_normalized_or_zero(sum4(upper, upper_right, right, own));
      const vec at_e = zel_normalized_or_zero(sum4(right, lower, lower_right, own));
      // Cells share no vertices: two triangles are written as six points, with corners a and c
      // repeated.
      const vec points[6] = {thorn_point(f, t0.c, t0.s), thorn_point(g, t0.c, t0.s), thorn_point(g, t1.c, t1.s),
                             thorn_point(g, t1.c, t1.s), thorn_point(f, t1.c, t1.s), thorn_point(f, t0.c, t0.s)};
      const vec normals[6] = {at_a, at_b, at_c, at_c, at_e, at_a};
      for (int i = 0; i < 6; i++) {
        d->vertices[v + i] = points[i];
        d->vertex_normals[v + i] = normals[i];
        // The colour is the normal's x, y and z unscaled, so channels can be negative.
        d->vertex_colors[v + i] = zel_color<float>{normals[i].x, normals[i].y, normals[i].z, 1.0f};
      }
      d->faces.push_back(zel_face3{v, v + 1, v + 2});
      d->faces.push_back(zel_face3{v + 3, v + 4, v + 5});
      v += 6;
      a += step;
      // Thirty steps make a full turn. The test on c caps a row at 32 cells, the number the
      // storage was reserved for, however the rounding of a adds up.
      if (a >= 6.4926252f || c >= 31) break;
    }
    f += du;
  }
  publish(mesh_out, mesh, true);
  loading_done = true;
}
