/*
 * Integrates the damped springs in fixed steps and turns the recorded positions into GL strips or
 * mesh arrays. The masses must exist first, from init() or init_strip(), because update() moves
 * only lines that have one. update() allocates missing rings, converts elapsed time into a number
 * of steps and writes one position per line and step at offset, a slot shared by all rings.
 * Between updates that slot is both the next to be written and the oldest sample, so the drawing
 * methods read the ring starting from it.
 */
#include "zel_gravity_lines.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdlib>

#include "zel_gl_state/zel_gl_state.h"

using zel_lines::history_size;

namespace {

typedef zel_vector3<float> vec3;

vec3 sub(const vec3& a, const vec3& b) { return vec3(a.x - b.x, a.y - b.y, a.z - b.z); }
vec3 scaled(const vec3& a, float s) { return vec3(a.x * s, a.y * s, a.z * s); }
vec3 cross(const vec3& a, const vec3& b)
{
  return vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
vec3 unit(vec3 v)
{
  v.normalize();
  return v;
}

// The range follows RAND_MAX: 2147483647 spreads the results over 0 to 1, and rounding to float
// can reach 1 itself.
float random_unit() { return (float)std::rand() / 2147483648.0f; }

// The side direction of a ribbon sample, or false when it has none (a zero or non-finite cross
// product: a sample at the origin, a path along the reference direction).
bool side(const vec3& reference, const vec3& d, float scale, vec3* o)
{
  const vec3 c = cross(reference, d);
  const float n = c.x * c.x + c.y * c.y + c.z * c.z;
  // The negated comparison also rejects NaN, and isfinite an overflowed square, before the vector
  // is normalised.
  if (!(n > 0.0f) || !std::isfinite(n)) return false;
  *o = scaled(unit(c), scale);
  // A scale that is not finite passes the test above and is caught here.
  return std::isfinite(o->x) && std::isfinite(o->y) && std::isfinite(o->z);
}

// Where a ribbon of `count` samples starts in the ring.
int64_t first_sample(uint64_t offset, int count)
{
  // One wrap is enough because offset is below 1024 and count at most 1024. Offset 5 with 10
  // samples gives -5, then 1019: the ribbon runs from 1019 to 1023 and on from 0 to 4.
  int64_t start = (int64_t)offset - count;
  if (start < 0) start += history_size;
  return start;
}

// The direction of the trail at sample k of ring h: towards its successor, except at the newest
// sample, whose ring successor is the oldest one; there it is the direction from its predecessor.
vec3 direction(const vec3* h, int64_t k, uint64_t offset)
{
  const int64_t newest = ((int64_t)offset + history_size - 1) % history_size;
  if (k == newest) return sub(h[k], h[(k + history_size - 1) % history_size]);
  return sub(h[(k + 1) % history_size], h[k]);
}

}  // namespace

gravity_lines::~gravity_lines()
{
  for (uint64_t i = 0; i < history.used; i++) delete[] history.elements[i];
}

float gravity_lines::heavy_mass() { return 7.0f / (0.35f + 2.5f * random_unit()); }
float gravity_lines::light_mass() { return 7.0f / (1.31f + 1.1f * random_unit()); }

// Appends 40 masses, the first 13 of them heavy (40 / 3), without clearing earlier ones. The rings
// are left to update().
void gravity_lines::init()
{
  time_acc = 0;
  step_time = 0;
  steps_per_second = 100;
  offset = 0;
  width = 0.1f;
  first = true;
  num_lines = zel_lines::bundle_lines;
  for (int32_t i = 0; i < num_lines; i++) {
    Mass m;
    m.mass = i < num_lines / 3 ? heavy_mass() : light_mass();
    masses.push_back(m);
  }
}

// Clearing the list keeps the destructor from freeing the rings a second time. The masses stay.
void gravity_lines::un_init()
{
  for (uint64_t i = 0; i < history.used; i++) delete[] history.elements[i];
  history.clear();
}

// Collapses the trails to one point but leaves the masses, their speeds and the clock alone, so
// later steps continue from where the masses were. Before the first update() there are no rings
// and nothing happens.
void gravity_lines::reset_pos(float x, float y, float z)
{
  if (history.used == 0) return;
  for (int32_t i = 0; i < num_lines && (uint64_t)i < history.used; i++)
    for (int j = 0; j < history_size; j++) history.elements[i][j] = vec3(x, y, z);
}

void gravity_lines::update(float dt, float x, float y, float z)
{
  while (history.used < (uint64_t)num_lines) {
    history.push_back(new vec3[history_size]);
  }
  // Rewinds enter by their size, and no frame counts for more than a sixth of a second.
  float d = std::fabs(dt);
  // Written as a negated test so that NaN also becomes the largest step.
  if (!(d <= zel_lines::max_dt)) d = zel_lines::max_dt;
  time_acc += d;

  int steps;
  if (first) {
    // The first update fills the whole ring, so that drawing finds a recorded position in every
    // slot.
    steps = history_size;
    // A standing clock (a rate of zero or below, or none) is not pushed to infinity, so that the
    // trail moves again as soon as the rate rises.
    if (steps_per_second > 0.0f) step_time += history_size / steps_per_second;
  } else {
    if (!(steps_per_second > 0.0f)) return;  // a standing clock: no step, nothing to count
    const float due = (time_acc - step_time) * steps_per_second;
    if (due >= (float)zel_lines::max_steps) {
      // Far behind (a high rate): one whole history, then the clock starts again from now.
      steps = zel_lines::max_steps;
      step_time = time_acc;
    } else {
      // Converting a float outside the int range is undefined, so a value that low, or NaN,
      // becomes 0.
      steps = due > -2147483648.0f ? (int)due : 0;
      // A negative count moves the clock back. After the first fill at 100 steps a second
      // step_time is 10.24 s; if time_acc is then 0.032, due is about -1020 and step_time returns
      // to about 0.04. That update moves nothing, and normal stepping resumes from there.
      step_time += steps / steps_per_second;
    }
    if (steps < 1) return;
  }

  const uint64_t lines = (uint64_t)num_lines < masses.used ? (uint64_t)num_lines : masses.used;
  for (int s = 0; s < steps; s++) {
    for (uint64_t i = 0; i < lines; i++) {
      Mass& m = masses.elements[i];
      m.friction = 0.07f * friction;
      m.setCenter(x, y, z);
      const float k = zel_lines::step / m.mass;
      // At a friction setting of 1 this is 1 - 0.07 * 0.08 = 0.9944 per step. The speed is updated
      // before the position, which then uses the new speed.
      const float damp = 1.0f - m.friction * zel_lines::step;
      m.speed.x = (m.speed.x + (m.center.x - m.pos.x) * k) * damp;
      m.speed.y = (m.speed.y + (m.center.y - m.pos.y) * k) * damp;
      m.speed.z = (m.speed.z + (m.center.z - m.pos.z) * k) * damp;
      m.pos.x = m.pos.x + m.speed.x * zel_lines::step;
      m.pos.y = m.pos.y + m.speed.y * zel_lines::step;
      m.pos.z = m.pos.z + m.speed.z * zel_lines::step;
      history.elements[i][offset] = m.pos;
    }
    // Advances once per step, after every line has written its sample, which keeps the rings
    // aligned.
    offset = (offset + 1) % history_size;
  }
  if (first) {
    offset = 0;
    first = false;
  }
}

void gravity_lines::render()
{
  glEnable(GL_LINE_SMOOTH);
  zel_gl_state::instance.line_width_set(1.0f);
  const float alpha_step = 1.0f / history_size;
  for (int32_t i = 0; i < num_lines && (uint64_t)i < history.used; i++) {
    // The blend runs from 1/40 for the first line of a full bundle to pure color1 for the last.
    // Alpha comes from color0 alone.
    const float x = (float)(i + 1) / (float)num_lines;
    const float r = color0[0] * (1.0f - x) + color1[0] * x;
    const float g = color0[1] * (1.0f - x) + color1[1] * x;
    const float b = color0[2] * (1.0f - x) + color1[2] * x;
    const vec3* h = history.elements[i];
    glBegin(GL_LINE_STRIP);
    for (int j = 1; j <= history_size; j++) {
      glColor4f(r, g, b, (float)j * alpha_step * color0[3]);
      // j = 1 reads the oldest sample at nearly zero alpha, j = 1024 the newest at the full alpha
      // of color0.
      const vec3& p = h[(j - 1 + offset) % history_size];
      glVertex3f(p.x, p.y, p.z);
    }
    glEnd();
  }
}

// Works alone or after init(). In the second case the new mass lands behind the 40 others, and the
// single line uses element 0, which is also a heavy one.
void gravity_strip::init_strip()
{
  length = 1;
  time_acc = 0;
  step_time = 0;
  steps_per_second = 100;
  offset = 0;
  num_lines = 1;
  first = true;
  Mass m;
  m.mass = heavy_mass();
  masses.push_back(m);
}

int gravity_strip::samples_for(float l)
{
  if (!(l <= 1.0f)) return history_size;  // above 1, or not a number
  if (l < 0.01f) return 10;
  // 0.5 gives 512 samples and 0.01 gives 10, so the result stays within 10 to 1024.
  return (int)(l * history_size);
}

int gravity_strip::sample_count()
{
  if (!(length <= 1.0f))
    length = 1.0f;
  else if (length < 0.01f)
    length = 0.01f;
  return samples_for(length);
}

void gravity_strip::render()
{
  if (history.used == 0) return;
  glBegin(GL_QUAD_STRIP);
  const int count = sample_count();
  const float f = 1.0f / (float)num_lines;
  glColor4f(color0[0] * (1.0f - f) + color1[0] * f, color0[1] * (1.0f - f) + color1[1] * f,
            color0[2] * (1.0f - f) + color1[2] * f, 1.0f);
  const int64_t start = first_sample(offset, count);
  const vec3* h = history.elements[0];
  for (int i = 0; i < count; i++) {
    const int64_t k = (start + i) % history_size;
    const vec3& p = h[k];
    const vec3 d = direction(h, k, offset);
    // A standing stretch has no direction and is left out; the strip then joins the samples on
    // either side of the gap.
    if (!(d.norm() > 0.000001f)) continue;
    vec3 o;
    if (!side(p, d, 0.1f * width, &o)) continue;
    // The two edges lie 1.5 and 0.5 side lengths from the path, so the ribbon is off centre. A
    // width of 0.2 gives a side of 0.02 and edges at 0.03 and 0.01, 0.04 across.
    const vec3 a(p.x + 1.5f * o.x, p.y + 1.5f * o.y, p.z + 1.5f * o.z);
    const vec3 b(p.x - 0.5f * o.x, p.y - 0.5f * o.y, p.z - 0.5f * o.z);
    const vec3 na = unit(a), nb = unit(b);
    const float v = (float)i / (float)count;
    glColor4f(color0[0], color0[1], color0[2], color0[3]);
    glTexCoord2f(0.0f, v);
    glNormal3f(na.x, na.y, na.z);
    glVertex3f(a.x, a.y, a.z);
    glTexCoord2f(1.0f, v);
    glNormal3f(nb.x, nb.y, nb.z);
    glVertex3f(b.x, b.y, b.z);
  }
  glEnd();
}

// Appends one ribbon to arrays shared by several: the pointers and counts are advanced for the
// next call. The caller must provide room for two vertices, and at most two faces, per sample, and
// a matrix and up vector that are not null.
void gravity_strip::generate_mesh(zel_mesh<float>&, zel_face3*& faces, zel_vector3<float>*& vertices,
                                  zel_vector3<float>*& normals, zel_tex_coord2f*& texcoords,
                                  const zel_matrix<float>* matrix, const zel_vector3<float>* up,
                                  int32_t& vertex_count, int32_t& face_count)
{
  if (history.used == 0) return;
  const int count = sample_count();
  const float tex_step = 1.0f / (float)count;
  const float* m = matrix->m;
  // The up vector is transformed as a point, translation included, and replaces the sample
  // position as the reference for the ribbon's side.
  const vec3 t(m[0] * up->x + m[4] * up->y + m[8] * up->z + m[12],
               m[1] * up->x + m[5] * up->y + m[9] * up->z + m[13],
               m[2] * up->x + m[6] * up->y + m[10] * up->z + m[14]);
  const int64_t start = first_sample(offset, count);
  const vec3* h = history.elements[0];
  float v = 0;
  int pairs = 0;
  // v advances in the loop header, so skipped samples still use up their share of the texture.
  for (int i = 0; i < count; i++, v += tex_step) {
    const int64_t k = (start + i) % history_size;
    const vec3& p = h[k];
    const vec3 d = direction(h, k, offset);
    if (!(d.norm() > 0.0001f)) continue;
    vec3 o;
    if (!side(t, d, 0.1f * width, &o)) continue;
    const vec3 a(p.x + 1.5f * o.x, p.y + 1.5f * o.y, p.z + 1.5f * o.z);
    const vec3 b(p.x - 0.5f * o.x, p.y - 0.5f * o.y, p.z - 0.5f * o.z);
    vertices[0] = a;
    vertices[1] = b;
    normals[0] = unit(a);
    normals[1] = unit(b);
    texcoords[0] = zel_tex_coord2f{0.0f, v};
    texcoords[1] = zel_tex_coord2f{1.0f, v};
    vertices += 2;
    normals += 2;
    texcoords += 2;
    const uint32_t c = (uint32_t)vertex_count;
    vertex_count += 2;
    // The first three pairs of a strip close no quad.
    if (++pairs >= 4) {
      // The fourth pair of the first ribbon has c = 6 and yields (6, 5, 7) and (4, 5, 6). Since
      // pairs starts at 0 in each call, no face reaches back into the previous ribbon.
      faces[0] = zel_face3{c, c - 1, c + 1};
      faces[1] = zel_face3{c - 2, c - 1, c};
      faces += 2;
      face_count += 2;
    }
  }
}
