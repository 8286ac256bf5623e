/*
 * Fills meshes that follow a line or curve: a waving ribbon of two crossing strips, a strip of
 * cloth moved by springs, a row of points on a similar wave, and points sampled from a B-spline.
 * The three ribbons scale the up vector by the width and take their phase from engine time, then
 * feed the phase to one shared wave function. declare_params has to come before run, because it
 * creates the parameters that run reads. A run that needs storage reserves it up front and, if
 * that fails, returns without publishing. The cloth carries positions and velocities from run to
 * run, and the spline module skips runs in which nothing changed.
 */
#include "zel_mesh_ribbons.h"

#include <cmath>
#include <new>

#include "core/zel_module_engine_info.h"

using namespace zel_mesh_gen;

namespace {

typedef zel_vector3<float> vec;

vec add(const vec& a, const vec& b)
{
  return vec(a.x + b.x, a.y + b.y, a.z + b.z);
}
vec sub(const vec& a, const vec& b)
{
  return vec(a.x - b.x, a.y - b.y, a.z - b.z);
}
vec scale(const vec& a, float s)
{
  return vec(a.x * s, a.y * s, a.z * s);
}
float length(const vec& a)
{
  return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}

const zel_color<float> white{1.0f, 1.0f, 1.0f, 1.0f};

}  // namespace

namespace zel_ribbon {

// At t = 0 the product is -sin(phase) squared, so it is never positive there. With phase 0 and t =
// 0.5 it is about 1 * -0.52 = -0.52.
float wave(float phase, float t)
{
  const float a = phase + 3.14159f * t;
  const float b = -5.18674f * t - phase;
  return (float)(std::sin((double)a) * std::sin((double)b));
}

// Uw arrives already scaled by the width, so it is normalized again here. A zero width therefore
// gives a zero un and a zero side, and a negative one flips both. side has unit length only where
// the up vector is perpendicular to the ribbon; otherwise it is shorter.
frame make_frame(const vec& S, const vec& E, const vec& Uw)
{
  frame f;
  f.dir = zel_normalized_or_zero(sub(E, S));
  f.un = zel_normalized_or_zero(Uw);
  f.side = zel_cross(f.dir, f.un);
  return f;
}

}  // namespace zel_ribbon

// Without engine info the time is 0, which leaves the wave at phase 0, a still shape.
float module_mesh_ribbon_base::vtime() const
{
  return engine_info ? engine_info->vtime : 0.0f;
}

// ---- ribbon ----

void module_mesh_ribbon::module_info(zel_module_info* info)
{
  info->identifier = "mesh;generators;ribbon";
  info->in_param_spec = "start_point:float3,end_point:float3,up_vector:float3,width:float,skew_amp:float,time_amp:float";
  info->out_param_spec = "mesh:mesh";
  info->component_class = "mesh";
}

void module_mesh_ribbon::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  start_point = create<ZEL_PARAM_FLOAT3>(in, "start_point");
  end_point = create<ZEL_PARAM_FLOAT3>(in, "end_point");
  up_vector = create<ZEL_PARAM_FLOAT3>(in, "up_vector");
  width = create_float(in, "width", 0.1f);
  skew_amp = create_float(in, "skew_amp", 1.0f);
  time_amp = create_float(in, "time_amp", 1.0f);
  mesh_out = create<ZEL_PARAM_MESH>(out, "mesh");
  // The check keeps the existing mesh if the parameters are declared again, instead of leaking it.
  if (!mesh) mesh = new zel_mesh<float>();
}

void module_mesh_ribbon::run()
{
  if (!mesh) return;
  zel_mesh_data<float>* d = mesh->data;
  try {
    // 20 cross-sections of 4 vertices make 80, and the 19 gaps between them hold 4 triangles each,
    // 76 in all.
    reserve(d->vertices, 80);
    reserve(d->vertex_normals, 80);
    reserve(d->vertex_colors, 80);
    reserve(d->vertex_tex_coords, 80);
    reserve(d->faces, 76);
  } catch (const std::bad_alloc&) {
    return;
  }
  const vec S = read(start_point), E = read(end_point);
  const vec Uw = scale(read(up_vector), read(width));
  const zel_ribbon::frame fr = zel_ribbon::make_frame(S, E, Uw);
  const float phase = vtime() * read(time_amp);
  d->faces.set_used(0);
  // F is the taper of the cross-section about to be written. It starts at 0, so the first four
  // vertices all coincide with the start point.
  float F = 0.0f;
  vec pos = S;
  const vec step = scale(sub(E, S), 0.05f);
  // side carries no width of its own, so the length of Uw gives the second strip the same
  // half-width as the first.
  const float C = length(Uw);
  const vec skew = scale(Uw, read(skew_amp));
  for (uint32_t k = 0; k < 20; k++) {
    const float t = (float)k * 0.05f;
    const float G = zel_ribbon::wave(phase, t);
    const vec sk = scale(scale(skew, F), G);
    const uint32_t L = 4 * k;
    const vec up = scale(Uw, F);
    const vec across = scale(scale(fr.side, C), F);
    // Vertices L and L + 1 are the two edges of the strip along the up vector, L + 2 and L + 3
    // those of the strip across it. All four share the skew offset sk, so the wave shifts the
    // whole cross-section without changing its width.
    d->vertices[L] = add(add(pos, up), sk);
    d->vertices[L + 1] = add(sub(pos, up), sk);
    d->vertices[L + 2] = add(add(pos, across), sk);
    d->vertices[L + 3] = add(sub(pos, across), sk);
    for (uint32_t i = 0; i < 4; i++) {
      d->vertex_normals[L + i] = fr.side;
      d->vertex_colors[L + i] = white;
      d->vertex_tex_coords[L + i] = zel_tex_coord2f{t, (float)(i & 1)};
    }
    pos = add(pos, step);
    // The first cross-section has nothing behind it to join. For k = 1, L is 4 and the faces are
    // (4,1,0) and (4,5,1) on the first strip, (6,3,2) and (6,7,3) on the second.
    if (k >= 1) {
      d->faces.push_back(zel_face3{L, L - 3, L - 4});
      d->faces.push_back(zel_face3{L, L + 1, L - 3});
      d->faces.push_back(zel_face3{L + 2, L - 1, L - 2});
      d->faces.push_back(zel_face3{L + 2, L + 3, L - 1});
    }
    // The taper for the next cross-section is half a sine period over 20 steps: k = 9 sets
    // sin(1.5708), about 1, for the middle one, and k = 18 sets about 0.16 for the last.
    F = std::sin((float)(k + 1) * 0.1570795f);
  }
  publish(mesh_out, mesh, true);
}

// ---- ribbon cloth ----

void module_mesh_ribbon_cloth::module_info(zel_module_info* info)
{
  info->identifier = "mesh;generators;ribbon_cloth";
  info->in_param_spec =
      "start_point:float3,end_point:float3,up_vector:float3,width:float,skew_amp:float,time_amp:float,damping_"
      "Factor:float,step_size:float,stiffness:float,floor_y:float,reinit:enum?no|yes";
  info->out_param_spec = "mesh:mesh";
  info->component_class = "mesh";
}

void module_mesh_ribbon_cloth::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  start_point = create<ZEL_PARAM_FLOAT3>(in, "start_point");
  end_point = create<ZEL_PARAM_FLOAT3>(in, "end_point");
  damping_factor = create_float(in, "damping_Factor", 0.5f);
  step_size = create_float(in, "step_size", 1.0f);
  stiffness = create_float(in, "stiffness", 0.8f);
  up_vector = create<ZEL_PARAM_FLOAT3>(in, "up_vector");
  width = create_float(in, "width", 0.1f);
  skew_amp = create_float(in, "skew_amp", 1.0f);
  floor_y = create_float(in, "floor_y", 0.0f);
  time_amp = create_float(in, "time_amp", 1.0f);
  reinit = create<ZEL_PARAM_INT>(in, "reinit");
  reinit->set(0, 0);
  mesh_out = create<ZEL_PARAM_MESH>(out, "mesh");
  // Makes the next run lay the cloth out afresh before simulating.
  needs_build = true;
}

namespace {

// |c1 - c0|, |c2 - c1|, |c0 - c2|, each at least 0.04.
vec rest_of(const vec& c0, const vec& c1, const vec& c2)
{
  // simulate_step divides by these lengths, so the lower bound keeps a collapsed edge from
  // producing infinities. Edges laid out shorter than 0.04 start compressed, and the springs push
  // them apart.
  auto at_least = [](float l) { return l < 0.04f ? 0.04f : l; };
  return vec(at_least(length(sub(c1, c0))), at_least(length(sub(c2, c1))), at_least(length(sub(c0, c2))));
}

}  // namespace

// Expects run to have reserved the arrays. Resets positions, velocities, faces and rest lengths
// together, since a rest length is matched to its face by index.
void module_mesh_ribbon_cloth::build()
{
  zel_mesh_data<float>* d = mesh->data;
  const vec S = read(start_point), E = read(end_point);
  const vec Uw = scale(read(up_vector), read(width));
  const float phase = vtime() * read(time_amp);
  // With last_start equal to the current start point, the first step after a build sees no drag.
  last_start = S;
  velocities.set_used(0);
  for (uint64_t i = 0; i < 80; i++) velocities[i] = vec(0.0f, -0.04f, 0.0f);
  d->faces.set_used(0);
  rest_lengths.set_used(0);
  needs_build = false;

  const vec hw = scale(Uw, 0.0638f);
  const vec sk = scale(scale(Uw, read(skew_amp)), 0.0638f);
  const vec step = scale(sub(E, S), 0.002f);
  vec pos(0.0f, 0.0f, 0.0f);
  d->vertices.set_used(0);
  d->vertex_normals.set_used(0);
  d->vertex_colors.set_used(0);
  d->vertex_tex_coords.set_used(0);
  for (uint32_t f = 0; f < 20; f++) {
    const float t = (float)f * 0.05f;
    const float G = zel_ribbon::wave(phase, t);
    const vec skg = scale(sk, G);
    d->vertices[2 * f] = add(add(pos, hw), skg);
    d->vertices[2 * f + 1] = add(sub(pos, hw), skg);
    d->vertex_normals[2 * f] = vec(0.0f, 0.0f, 0.0f);
    d->vertex_normals[2 * f + 1] = vec(0.0f, 0.0f, 0.0f);
    d->vertex_colors[2 * f] = white;
    d->vertex_colors[2 * f + 1] = white;
    d->vertex_tex_coords[2 * f] = zel_tex_coord2f{t, 0.0f};
    d->vertex_tex_coords[2 * f + 1] = zel_tex_coord2f{t, 1.0f};
    pos = add(pos, step);
    // Faces start at the third pair because the first two pairs are the four vertices
    // simulate_step pins to one point. For f = 2 they are (4,3,2) and (3,4,5); 18 pairs give 36
    // faces.
    if (f >= 2) {
      const zel_face3 faces[2] = {{2 * f, 2 * f - 1, 2 * f - 2}, {2 * f - 1, 2 * f, 2 * f + 1}};
      for (const zel_face3& face : faces) {
        d->faces.push_back(face);
        const vec* v = d->vertices.elements;
        rest_lengths.push_back(rest_of(v[face.a], v[face.b], v[face.c]));
      }
    }
  }
}

// Gathers velocity changes from all the faces first and moves vertices only afterwards, so each
// spring sees the same positions whatever the face order.
void module_mesh_ribbon_cloth::simulate_step()
{
  zel_mesh_data<float>* d = mesh->data;
  vec* v = d->vertices.elements;
  vec* vel = velocities.elements;
  const uint64_t nv = d->vertices.used;
  const uint64_t nf = d->faces.used;
  const float k = read(stiffness);
  const vec S = read(start_point), E = read(end_point);
  for (uint64_t i = 0; i < nf; i++) {
    // The pull fades along the strip: 2 * M cubed is about 0.71 for the first face and nearly 0
    // for the last.
    const double M = std::sin(0.785 * (1.0 - (double)i / (double)nf));
    const float pull = (float)(2.0 * M * M * M);
    const zel_face3& f = d->faces.elements[i];
    const vec e01 = sub(v[f.b], v[f.a]), e12 = sub(v[f.c], v[f.b]), e20 = sub(v[f.a], v[f.c]);
    // The pinned vertices coincide, so edges between them have zero length. The bound keeps the
    // divisions below finite, and the zero edge vector then contributes nothing.
    auto at_least = [](float l) { return l < 0.0001f ? 0.0001f : l; };
    const float l01 = at_least(length(e01)), l12 = at_least(length(e12)), l20 = at_least(length(e20));
    const vec& r = rest_lengths.elements[i];
    // Relative strain divided by the current length, so that multiplying by the edge vector leaves
    // a push of the strain's size. With rest 0.04 and length 0.05 this is -5, and -5 * 0.05 =
    // -0.25 draws the two ends together.
    const float a = (r.x - l01) / r.x / l01;
    const float b = (r.y - l12) / r.y / l12;
    const float c = (r.z - l20) / r.z / l20;
    vel[f.a] = sub(vel[f.a], scale(sub(scale(e01, a), scale(e20, c)), k));
    vel[f.b] = sub(vel[f.b], scale(sub(scale(e12, b), scale(e01, a)), k));
    vel[f.c] = sub(vel[f.c], scale(sub(scale(e20, c), scale(e12, b)), k));
    // Applied per face corner, so a vertex shared by three faces gains three times the downward
    // 0.003 in a step.
    for (uint32_t corner : {f.a, f.b, f.c}) {
      vel[corner].y -= 0.003f;
      vel[corner].x += pull * 0.05f * E.x;
      vel[corner].z += pull * 0.05f * E.z;
    }
  }
  const vec drag = sub(S, last_start);
  const float dl = length(drag);
  // Start point moves of up to 0.07 are left to the springs. Beyond that the free vertices are
  // carried along by the excess: a jump of 0.10 shifts them by 0.03.
  if (dl > 0.07f) {
    const vec move = scale(zel_normalized_or_zero(drag), dl - 0.07f);
    for (uint64_t i = 4; i < nv; i++) v[i] = add(v[i], move);
  }
  last_start = S;
  // The first two pairs are fixed to the start point, which is why the loops that move vertices
  // begin at 4.
  for (uint64_t i = 0; i < 4 && i < nv; i++) v[i] = S;
  const float step = read(step_size);
  const float floor = read(floor_y);
  const float damping = read(damping_factor);
  for (uint64_t i = 4; i < nv; i++) {
    v[i] = add(v[i], scale(scale(vel[i], 0.02f), step));
    if (v[i].y < floor) v[i].y = floor;
    // The factor is the share of velocity kept: 1 keeps it all, 0.5 halves it every step, and 0
    // drops it.
    vel[i] = scale(vel[i], damping);
  }
}

void module_mesh_ribbon_cloth::run()
{
  if (!mesh) return;
  // reinit works as a one-shot trigger: it is set back to 0 here, so one request rebuilds the
  // cloth once.
  if (read(reinit) != 0) {
    needs_build = true;
    reinit->set(0, 0);
  }
  zel_mesh_data<float>* d = mesh->data;
  if (needs_build) {
    try {
      reserve(d->vertices, 40);
      reserve(d->vertex_normals, 40);
      reserve(d->vertex_colors, 40);
      reserve(d->vertex_tex_coords, 40);
      reserve(d->faces, 36);
      reserve(rest_lengths, 36);
      reserve(velocities, 80);
    } catch (const std::bad_alloc&) {
      // needs_build is still true here, so the next run tries again.
      return;
    }
    build();
  }
  // Steps are counted per run and take no account of engine time, so the cloth's speed follows how
  // often run is called.
  for (int s = 0; s < 8; s++) simulate_step();
  const vec* v = d->vertices.elements;
  for (uint64_t i = 0; i < d->faces.used; i++) {
    const zel_face3& f = d->faces.elements[i];
    // Shared vertices keep the normal of the last face that names them. A face with two corners at
    // the pinned point has no area and yields a zero normal.
    const vec n = zel_normalized_or_zero(zel_cross(sub(v[f.c], v[f.a]), sub(v[f.b], v[f.a])));
    d->vertex_normals.elements[f.a] = n;
    d->vertex_normals.elements[f.b] = n;
    d->vertex_normals.elements[f.c] = n;
  }
  publish(mesh_out, mesh, true);
}

// ---- ribbon vertices ----

void module_mesh_vertices_ribbon::module_info(zel_module_info* info)
{
  info->identifier = "mesh;vertices;ribbon_vertices";
  info->description = "Useful for feeding particle cloud.";
  info->in_param_spec =
      "start_point:float3,end_point:float3,up_vector:float3,num_segments:float,particle_scale:float,width:float,"
      "skew_amp:float,time_amp:float";
  info->out_param_spec = "mesh:mesh";
  info->component_class = "mesh";
}

void module_mesh_vertices_ribbon::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  start_point = create<ZEL_PARAM_FLOAT3>(in, "start_point");
  end_point = create<ZEL_PARAM_FLOAT3>(in, "end_point");
  up_vector = create<ZEL_PARAM_FLOAT3>(in, "up_vector");
  width = create_float(in, "width", 0.1f);
  num_segments = create_float(in, "num_segments", 20.0f);
  particle_scale = create_float(in, "particle_scale", 1.0f);
  skew_amp = create_float(in, "skew_amp", 1.0f);
  time_amp = create_float(in, "time_amp", 1.0f);
  mesh_out = create<ZEL_PARAM_MESH>(out, "mesh");
  if (!mesh) mesh = new zel_mesh<float>();
}

void module_mesh_vertices_ribbon::run()
{
  if (!mesh) return;
  zel_mesh_data<float>* d = mesh->data;
  const float n = read(num_segments);
  const int32_t N = count_from_float(n, max_row_count);
  const uint64_t count = N > 0 ? (uint64_t)N : 0;
  try {
    // The loop below writes through the raw element pointers, so the capacity has to be there
    // before it starts.
    reserve(d->vertices, count);
    reserve(d->vertex_normals, count);
    reserve(d->vertex_colors, count);
    reserve(d->vertex_tex_coords, count);
  } catch (const std::bad_alloc&) {
    return;
  }
  const vec S = read(start_point), E = read(end_point);
  const vec Uw = scale(read(up_vector), read(width));
  const zel_ribbon::frame fr = zel_ribbon::make_frame(S, E, Uw);
  const float phase = vtime() * read(time_amp);
  d->faces.set_used(0);
  // A shorter row leaves nothing of the longer one behind.
  d->vertices.set_used(count);
  d->vertex_normals.set_used(count);
  d->vertex_colors.set_used(count);
  d->vertex_tex_coords.set_used(count);
  // Spacing uses the float n, not the bounded count. With a count of 0 the loop does not run, so
  // the result of dividing by zero goes unused.
  const vec step(sub(E, S).x / n, sub(E, S).y / n, sub(E, S).z / n);
  const vec skew = scale(Uw, read(skew_amp));
  const float ps = read(particle_scale);
  vec pos = S;
  for (uint64_t i = 0; i < count; i++) {
    const float t = (float)i * (1.0f / n);
    const float G = zel_ribbon::wave(phase, t);
    // J lies between 0 and 1 and scales both the offset from the line and the grey level. At phase
    // 0 the first point sits on the start point with black colour, and the point at t = 0.5 has
    // the full offset.
    const float J = (float)std::fabs(std::sin((double)(3.14159f * t + phase * 0.5f)));
    d->vertices.elements[i] = add(pos, scale(add(scale(skew, G), Uw), J));
    d->vertex_normals.elements[i] = fr.side;
    d->vertex_colors.elements[i] = zel_color<float>{J * ps, J * ps, J * ps, 1.0f};
    d->vertex_tex_coords.elements[i] = zel_tex_coord2f{t, 0.0f};
    pos = add(pos, step);
  }
  publish(mesh_out, mesh, true);
}

// ---- B-spline vertices ----

void module_mesh_bspline_vertices::module_info(zel_module_info* info)
{
  info->identifier = "mesh;vertices;bspline_vertices";
  info->in_param_spec = "source:mesh,density:float";
  info->out_param_spec = "mesh:mesh";
  info->component_class = "mesh";
}

void module_mesh_bspline_vertices::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  source = create<ZEL_PARAM_MESH>(in, "source");
  density = create_float(in, "density", 10.0f);
  mesh_out = create<ZEL_PARAM_MESH>(out, "mesh");
  needs_rebuild = true;
}

void module_mesh_bspline_vertices::run()
{
  zel_mesh<float>* src = read(source);
  if (!src || !src->data || !mesh) return;
  const uint64_t source_count = src->data->vertices.used;
  const int count = source_count > (uint64_t)INT32_MAX ? INT32_MAX : (int)source_count;
  if (!spline.points.is_volatile) spline.points.set_volatile();
  // Borrowed again on every run, even one that rebuilds nothing, so the spline follows the
  // source's current array and count.
  spline.points.borrow(src->data->vertices.elements, count);
  spline.set_pos(0.0f);
  spline.set_pos(spline.real_pos + 1.0f);
  // These three conditions are reset only after a successful rebuild, so a failed allocation is
  // retried on the next run.
  if (src->timestamp == built_source_timestamp && !needs_rebuild && param_updates == 0) return;

  const int32_t b = count_from_float(std::floor(read(density)), max_density);
  // Density 10 with 5 source vertices gives 10 * 4 = 40 points; a single vertex, or a density
  // below 1, gives none and an empty mesh is published. The product is taken in 64 bits because it
  // can exceed 32 before the cap applies.
  int64_t n = b > 0 && count > 0 ? (int64_t)b * ((int64_t)count - 1) : 0;
  if (n > max_points) n = max_points;
  zel_mesh_data<float>* d = mesh->data;
  try {
    reserve(d->vertices, n > 0 ? (uint64_t)n : 0);
  } catch (const std::bad_alloc&) {
    return;
  }
  const float step = n > 0 ? 1.0f / (float)b : 0.0f;
  for (int64_t i = 0; i < n; i++) {
    // The position advances before sampling, so the first point lies one step past the position
    // set above.
    spline.set_pos(spline.real_pos + step);
    d->vertices.elements[i] = spline.calc_coord();
  }
  d->vertices.set_used(n > 0 ? (uint64_t)n : 0);
  needs_rebuild = false;
  param_updates = 0;
  built_source_timestamp = src->timestamp;
  publish(mesh_out, mesh, true);
}
