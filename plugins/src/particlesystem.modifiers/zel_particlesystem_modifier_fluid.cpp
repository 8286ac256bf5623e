/*
 * Stirs a square velocity grid with a moving point and lets the flow drive particles. Each run
 * writes the point's movement into one cell of u and v, advances the field through vel_step, then
 * overwrites the x and z speeds of the particles from their cells. vel_step chains diffuse,
 * project and advect and swaps the roles of the current and previous arrays along the way. Each of
 * these stages refreshes the border with set_bnd, because the next one reads those cells.
 */
#include "zel_particlesystem_modifier_fluid.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

using namespace zel_particlesystem_modifiers;

namespace {

constexpr float time_step = 0.01f;
constexpr int sweeps = 20;

// The stride n + 2 counts the border cells on both sides: with n = 40, cell (3, 2) is element 3 +
// 42 * 2 = 87.
inline int ix(int n, int i, int j) { return i + (n + 2) * j; }

// Kind 1 mirrors x velocities at the left and right walls, kind 2 y velocities at the bottom and
// top, kind 0 copies (pressure, divergence); corners average their two neighbours.
void set_bnd(int n, int b, float* x)
{
  for (int k = 1; k <= n; ++k) {
    // A negated neighbour makes the velocity midway between the two cells zero, so nothing flows
    // through the wall: 3 inside gives -3 outside.
    x[ix(n, 0, k)] = b == 1 ? -x[ix(n, 1, k)] : x[ix(n, 1, k)];
    x[ix(n, n + 1, k)] = b == 1 ? -x[ix(n, n, k)] : x[ix(n, n, k)];
    x[ix(n, k, 0)] = b == 2 ? -x[ix(n, k, 1)] : x[ix(n, k, 1)];
    x[ix(n, k, n + 1)] = b == 2 ? -x[ix(n, k, n)] : x[ix(n, k, n)];
  }
  // The corners come last because they read edge cells written by the loop above.
  x[ix(n, 0, 0)] = 0.5f * (x[ix(n, 1, 0)] + x[ix(n, 0, 1)]);
  x[ix(n, 0, n + 1)] = 0.5f * (x[ix(n, 1, n + 1)] + x[ix(n, 0, n)]);
  x[ix(n, n + 1, 0)] = 0.5f * (x[ix(n, n, 0)] + x[ix(n, n + 1, 1)]);
  x[ix(n, n + 1, n + 1)] = 0.5f * (x[ix(n, n, n + 1)] + x[ix(n, n + 1, n)]);
}

// Gauss-Seidel in place: cells updated earlier in a sweep feed the ones after them.
void diffuse(int n, int b, float* x, const float* x0, float viscosity, float dt)
{
  // With dt 0.01, viscosity 0.001 and n = 40, a is 0.016 and c is 1 / 1.064, about 0.94, so a cell
  // stays close to x0.
  const float a = dt * viscosity * n * n;
  const float c = 1.0f / (1.0f + 4.0f * a);
  for (int sweep = 0; sweep < sweeps; ++sweep) {
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j)
        x[ix(n, i, j)] =
            ((x[ix(n, i - 1, j)] + x[ix(n, i + 1, j)] + x[ix(n, i, j - 1)] + x[ix(n, i, j + 1)]) * a + x0[ix(n, i, j)]) *
            c;
    set_bnd(n, b, x);
  }
}

// Follows the flow backwards from each cell and blends the four old values around the spot it
// reaches. d must not be the same array as d0, which is still being read while d is written.
void advect(int n, int b, float* d, const float* d0, const float* u, const float* v, float dt)
{
  const float dt0 = dt * n;
  const float high = n + 0.5f;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      float x = i - dt0 * u[ix(n, i, j)];
      float y = j - dt0 * v[ix(n, i, j)];
      // Written so that a value that is not a number lands on the low end.
      if (!(x >= 0.5f)) x = 0.5f;
      if (x > high) x = high;
      if (!(y >= 0.5f)) y = 0.5f;
      if (y > high) y = high;
      // The clamps keep i0 and j0 within 0 .. n and i1 and j1 within n + 1: with n = 40, x = 40.5
      // blends column 40 with border column 41.
      const int i0 = static_cast<int>(x), i1 = i0 + 1;
      const int j0 = static_cast<int>(y), j1 = j0 + 1;
      const float s1 = x - i0, s0 = 1.0f - s1;
      const float t1 = y - j0, t0 = 1.0f - t1;
      d[ix(n, i, j)] = s0 * (t0 * d0[ix(n, i0, j0)] + t1 * d0[ix(n, i0, j1)]) +
                       s1 * (t0 * d0[ix(n, i1, j0)] + t1 * d0[ix(n, i1, j1)]);
    }
  }
  set_bnd(n, b, d);
}

}  // namespace

int module_particlesystem_modifier_fluid::particle_cell(float coordinate, int n)
{
  const float r = std::round(coordinate);
  // Both limits are tested before the cast, since converting NaN or a huge float to int is
  // undefined. 2.5 rounds to 3, while 0.4 and -7 give 1.
  if (!(r > 0.0f)) return 1;
  if (r > static_cast<float>(n)) return n;
  return static_cast<int>(r);
}

// Solves for a pressure whose gradient, once subtracted, takes most of the divergence out of u and
// v. p and div are scratch and get overwritten, so they must be separate from u and v.
void module_particlesystem_modifier_fluid::project(int n, float* u, float* v, float* p, float* div)
{
  const float h = 1.0f / n;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      div[ix(n, i, j)] =
          h * -0.5f * (u[ix(n, i + 1, j)] - u[ix(n, i - 1, j)] + v[ix(n, i, j + 1)] - v[ix(n, i, j - 1)]);
      p[ix(n, i, j)] = 0.0f;
    }
  }
  set_bnd(n, 0, div);
  set_bnd(n, 0, p);
  for (int sweep = 0; sweep < sweeps; ++sweep) {
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j)
        p[ix(n, i, j)] =
            (div[ix(n, i, j)] + p[ix(n, i - 1, j)] + p[ix(n, i + 1, j)] + p[ix(n, i, j - 1)] + p[ix(n, i, j + 1)]) *
            0.25f;
    set_bnd(n, 0, p);
  }
  // The central difference spans two cells of width 1 / n, hence the factor n / 2, which is 20 for
  // n = 40.
  const float half_n = 0.5f * n;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      u[ix(n, i, j)] = u[ix(n, i, j)] - half_n * (p[ix(n, i + 1, j)] - p[ix(n, i - 1, j)]);
      v[ix(n, i, j)] = v[ix(n, i, j)] - half_n * (p[ix(n, i, j + 1)] - p[ix(n, i, j - 1)]);
    }
  }
  set_bnd(n, 1, u);
  set_bnd(n, 2, v);
}

// On entry u_prev and v_prev hold source terms; on return they hold the pressure and divergence of
// the last projection, so the caller must clear or refill them before the next step.
void module_particlesystem_modifier_fluid::vel_step(int n, float* u, float* v, float* u_prev, float* v_prev,
                                                    float viscosity, float dt)
{
  const int size = (n + 2) * (n + 2);
  for (int k = 0; k < size; ++k) {
    u[k] += dt * u_prev[k];
    v[k] += dt * v_prev[k];
  }
  diffuse(n, 1, u_prev, u, viscosity, dt);
  diffuse(n, 2, v_prev, v, viscosity, dt);
  // The diffused field now lives in u_prev and v_prev, which frees u and v as scratch until advect
  // overwrites them.
  project(n, u_prev, v_prev, u, v);
  advect(n, 1, u, u_prev, u_prev, v_prev, dt);
  advect(n, 2, v, v_prev, u_prev, v_prev, dt);
  project(n, u, v, u_prev, v_prev);
}

void module_particlesystem_modifier_fluid::module_info(zel_module_info* info)
{
  info->identifier = "particlesystems;modifiers;particle_fluid_deformer";
  info->description = "";
  info->in_param_spec = "in_particlesystem:particlesystem,actor:float3,strength:float,draw_velocity:enum?no|yes";
  info->out_param_spec = "particlesystem:particlesystem";
  info->component_class = "particlesystem";
}

void module_particlesystem_modifier_fluid::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  in_particlesystem = create<ZEL_PARAM_PARTICLESYSTEM>(in, "in_particlesystem");
  particlesystem = create<ZEL_PARAM_PARTICLESYSTEM>(out, "particlesystem");
  actor = create<ZEL_PARAM_FLOAT3>(in, "actor");
  strength = create<ZEL_PARAM_FLOAT>(in, "strength");
  strength->set(20.0f, 0);
  draw_velocity = create<ZEL_PARAM_INT>(in, "draw_velocity");
  previous_x = 0.0f;
  previous_y = 0.0f;
  // index() has the stride of grid_n built in while the solver takes n, so the two must stay
  // equal.
  n = grid_n;
  viscosity = 0.001f;
  force = 20.8f;
  std::memset(u, 0, sizeof u);
  std::memset(v, 0, sizeof v);
  std::memset(u_prev, 0, sizeof u_prev);
  std::memset(v_prev, 0, sizeof v_prev);
}

void module_particlesystem_modifier_fluid::run()
{
  const zel_particlesystem<float>* value_in = incoming(in_particlesystem, particlesystem);
  if (!value_in) return;
  // The last step left pressure and divergence here, which vel_step would add to the field as
  // sources.
  std::memset(u_prev, 0, sizeof u_prev);
  std::memset(v_prev, 0, sizeof v_prev);

  // The actor's cell, checked in float before it becomes an index; outside the grid (or not a
  // number) the frame is skipped and the output keeps what it had.
  const float ax = value(actor, 0.0f, 0), ay = value(actor, 0.0f, 1);
  // Maps 0 up to, but not including, 1 onto cells 1 .. n: with n = 40, 0.5 gives 21, while 1.0
  // gives 41 and is rejected.
  const float fi = ax * n + 1, fj = ay * n + 1;
  const float end = static_cast<float>(n + 1);
  if (!(fi >= 1.0f && fi < end && fj >= 1.0f && fj < end)) return;
  const int i = static_cast<int>(fi), j = static_cast<int>(fj);

  float dx = ax - previous_x, dy = ay - previous_y;
  if (std::isnan(dx)) dx = 0.0f;
  if (std::isnan(dy)) dy = 0.0f;
  if (dx != 0.0f || dy != 0.0f) {
    // Replaces the flow in the cell instead of adding to it: a move of 0.01 gives 0.208.
    u[index(i, j)] = force * dx;
    v[index(i, j)] = dy * force;
  }
  // Reached only for a point inside the grid, so after an absence the next movement is measured
  // from the last position inside.
  previous_x = ax;
  previous_y = ay;

  vel_step(n, u, v, u_prev, v_prev, viscosity, time_step);

  uint64_t count;
  zel_particle<float>* p = particles_of(*value_in, &count);
  const float s = value(strength, 0.0f);
  for (uint64_t k = 0; k < count; ++k) {
    // The grid lies in the x-z plane, so its second axis is the particle's z; particles beyond the
    // grid use the nearest edge cell.
    const int cell = index(particle_cell(p[k].pos.x, n), particle_cell(p[k].pos.z, n));
    p[k].speed.x = s * u[cell];
    p[k].speed.z = s * v[cell];
  }

  if (value(draw_velocity, 0) == 1) {
    const float h = 1.0f / n;
    glColor4f(1.0f, 1.0f, 1.0f, 0.2f);
    glLineWidth(1.0f);
    glBegin(GL_LINES);
    for (int ci = 1; ci <= n; ++ci) {
      for (int cj = 1; cj <= n; ++cj) {
        const float x = (ci - 0.5f) * h;
        const float y = (cj - 0.5f) * h;
        glVertex3f(x * n, 0.0f, y * n);
        glVertex3f((x + u[index(ci, cj)]) * n, 0.0f, (y + v[index(ci, cj)]) * n);
      }
    }
    glEnd();
  }

  pass_on(particlesystem, *value_in);
}
