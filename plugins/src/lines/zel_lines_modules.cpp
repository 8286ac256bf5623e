/*
 * Connects the trails to the engine as four render modules: a line bundle, a single ribbon, a
 * ribbon per particle and a ribbon per selected mesh vertex. Each output() copies the current
 * parameters into its trails, steps them towards their targets, then draws them or, for the mesh
 * module, may write them into a generated mesh. The first two modules step only when the engine
 * time has changed, while the other two step on each output() that has usable input. Those two
 * keep their trails in a strip set, which limits their number, accounts for their memory and
 * reuses slots by index. The entry functions at the end create and delete the modules by index.
 */
#include "zel_lines_modules.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/zel_module_engine_info.h"
#include "module/zel_particle.h"

namespace {

using zel_params::create;

// Fills the elements from index 0 upwards, so the list may not be longer than the parameter has
// elements.
template <class P>
void set_values(P* p, std::initializer_list<float> values)
{
  int i = 0;
  for (float v : values) p->set(v, i++);
}

// Element i of a parameter's current value, or the fallback while it has none.
template <class P>
float value(const P* p, float fallback, int i = 0)
{
  // The fallback covers a missing parameter as well as a missing value. The index i is not checked
  // against the parameter's size.
  return (p && p->value_current) ? p->value_current[i] : fallback;
}

// Without engine info both time and delta read as 0, so a trail whose last_time is -1 still gets
// its first update.
float frame_delta(const zel_module* m) { return m->engine_info ? m->engine_info->dtime : 0.0f; }
float frame_time(const zel_module* m) { return m->engine_info ? m->engine_info->vtime : 0.0f; }

// A comparison with a value that is not a number counts as equal.
bool time_moved(float last, float now) { return last < now || last > now; }

void mark_drawn(zel_module_param_render* out)
{
  if (out) out->set(1, 0);
}

// A float count as a whole number of strips: below 0 and NaN count as 0, beyond 2^64 as 2^64 - 1.
uint64_t strip_count_of(float v)
{
  if (!(v > 0.0f)) return 0;
  // Converting a float of 2^64 or more to uint64_t is undefined, so the limit is tested before the
  // cast.
  if (v >= 18446744073709551616.0f) return UINT64_MAX;
  return (uint64_t)v;
}

// trunc(v) as an unsigned 64-bit number (negative values wrap), through a clamped signed value.
uint64_t wrapped_index(float v)
{
  if (!(v == v)) return 0;
  // The bounds of 9.2e18 lie just inside the signed 64-bit range, about 9.223e18, which keeps the
  // cast defined.
  const double d = std::trunc((double)v);
  int64_t s;
  if (d >= 9.2e18)
    s = INT64_MAX;
  else if (d <= -9.2e18)
    s = INT64_MIN;
  else
    s = (int64_t)d;
  return (uint64_t)s;
}

}  // namespace

// ---- gravity lines ----

void zel_module_render_gravity_lines::module_info(zel_module_info* info)
{
  info->identifier = "renderers;ostrad;gravity_lines";
  info->description = "";
  info->in_param_spec =
      "pos:float3,params:complex{friction:float,step_length:float,color0:float4?default_controller=controller_col,"
      "color1:float4?default_controller=controller_col}";
  info->out_param_spec = "render_out:render";
  info->component_class = "render";
}

void zel_module_render_gravity_lines::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  last_time = -1;
  loading_done = true;
  pos = create<ZEL_PARAM_FLOAT3>(in, "pos");
  set_values(pos, {0, 0, 0});
  color0 = create<ZEL_PARAM_FLOAT4>(in, "color0");
  set_values(color0, {1, 1, 1, 0.3f});
  color1 = create<ZEL_PARAM_FLOAT4>(in, "color1");
  set_values(color1, {1, 1, 1, 1});
  friction = create<ZEL_PARAM_FLOAT>(in, "friction");
  friction->set(1, 0);
  step_length = create<ZEL_PARAM_FLOAT>(in, "step_length");
  step_length->set(10, 0);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  render_out->set(0, 0);
  // The masses are made here, before the first output(). The rate, friction and colours set by
  // init() or by default are overwritten on each output().
  lines.init();
}

void zel_module_render_gravity_lines::output(zel_module_param_abs*)
{
  lines.friction = value(friction, 1);
  for (int i = 0; i < 4; i++) lines.color0[i] = value(color0, 1, i);
  // Three components only: the alpha of the lines is taken from color0.
  for (int i = 0; i < 3; i++) lines.color1[i] = value(color1, 1, i);
  // The default of 10 gives 100 steps a second. A larger value makes the trail take more steps,
  // not longer ones.
  lines.steps_per_second = 10.0f * value(step_length, 10);
  const float now = frame_time(this);
  // Several outputs at the same engine time advance the trail once but draw it each time. A rewind
  // counts as movement, and update() uses the size of the delta.
  if (time_moved(last_time, now)) {
    lines.update(frame_delta(this), value(pos, 0, 0), value(pos, 0, 1), value(pos, 0, 2));
    last_time = now;
  }
  lines.render();
  mark_drawn(render_out);
}

// ---- gravity ribbon ----

void zel_module_render_gravity_ribbon::module_info(zel_module_info* info)
{
  info->identifier = "renderers;ostrad;gravity_ribbon";
  info->description = "";
  info->in_param_spec =
      "pos:float3,params:complex{ribbon_width:float,length:float,friction:float,step_length:float,color0:float4,"
      "color1:float4}";
  info->out_param_spec = "render_out:render";
  info->component_class = "render";
}

void zel_module_render_gravity_ribbon::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  pos = create<ZEL_PARAM_FLOAT3>(in, "pos");
  color0 = create<ZEL_PARAM_FLOAT4>(in, "color0");
  set_values(color0, {1, 1, 1, 0.3f});
  color1 = create<ZEL_PARAM_FLOAT4>(in, "color1");
  set_values(color1, {1, 1, 1, 1});
  friction = create<ZEL_PARAM_FLOAT>(in, "friction");
  friction->set(1, 0);
  step_length = create<ZEL_PARAM_FLOAT>(in, "step_length");
  step_length->set(10, 0);
  ribbon_width = create<ZEL_PARAM_FLOAT>(in, "ribbon_width");
  ribbon_width->set(0.2f, 0);
  length = create<ZEL_PARAM_FLOAT>(in, "length");
  length->set(1, 0);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  render_out->set(0, 0);
  // init_strip() alone is enough for one ribbon: the strip has one mass and update() allocates one
  // ring.
  strip.init_strip();
}

bool zel_module_render_gravity_ribbon::init()
{
  // -1 differs from a start time of 0, so the first output() steps the ribbon and gives it a
  // history to draw.
  last_time = -1;
  return true;
}

void zel_module_render_gravity_ribbon::output(zel_module_param_abs*)
{
  strip.friction = value(friction, 1);
  for (int i = 0; i < 4; i++) strip.color0[i] = value(color0, 1, i);
  for (int i = 0; i < 3; i++) strip.color1[i] = value(color1, 1, i);
  strip.steps_per_second = 10.0f * value(step_length, 10);
  strip.width = value(ribbon_width, 0.2f);
  strip.length = value(length, 1);
  const float now = frame_time(this);
  if (time_moved(last_time, now)) {
    strip.update(frame_delta(this), value(pos, 0, 0), value(pos, 0, 1), value(pos, 0, 2));
    last_time = now;
  }
  strip.render();
  mark_drawn(render_out);
}

// ---- strips of the particle and mesh ribbons ----

void zel_lines_strip_set::want(uint64_t wanted, zel_module& m)
{
  zel_string said;
  if (wanted > zel_lines::max_strips) {
    said = zel_limit_refusal("The ribbon module's strips", wanted, zel_limits::ribbon_strips);
    wanted = zel_lines::max_strips;
  }
  // Compared with the strips allocated, idle ones included, because their memory is already held.
  // The request covers the whole new total, not the increase.
  if (wanted > strips.used) {
    zel_state_budget* budget = m.engine_info ? m.engine_info->budget() : nullptr;
    const uint64_t bytes = wanted * zel_lines::strip_bytes;
    if (!memory.hold(budget, bytes)) {
      // A message about the strip limit takes precedence over one about memory.
      if (said.size() == 0) said = memory.refusal("The state's memory with these ribbons", bytes);
      // Falls back to what is already allocated, which may still be more than the active count.
      wanted = strips.used;
    }
  }
  const bool cut_now = said.size() > 0;
  // The message is given only on the change from uncut to cut; a count that fits again rearms it.
  if (cut_now && !cut) m.message = said;
  cut = cut_now;
  // Surplus strips stay allocated but idle. With five strips, going down to 2 and then up to 4
  // replaces strips 2 and 3 and leaves strip 4 idle.
  if (wanted <= count) {
    count = wanted;
    return;
  }
  for (uint64_t i = count; i < wanted; i++) {
    // A strip left idle by an earlier, larger count starts again from nothing.
    if (i < strips.used) delete strips.elements[i];
    gravity_strip* s = new gravity_strip;
    strips[i] = s;
    // The order matters: init() sets 40 lines and init_strip() brings that back to 1. The other
    // way round, each strip would allocate and step 40 rings.
    s->init();
    s->init_strip();
  }
  count = wanted;
}

void zel_lines_strip_set::destroy_all()
{
  // Runs over every allocated strip, not just the active ones. After the clear a second call finds
  // nothing to delete, which matters because both on_delete() and the destructor lead here.
  for (uint64_t i = 0; i < strips.used; i++) delete strips.elements[i];
  strips.clear();
  count = 0;
  cut = false;
  memory.release();
}

namespace {

// The parameters are read into this once per output(), so that all strips of a frame share the
// same values.
struct strip_settings {
  float width, length, friction, color0[4], color1[3], steps_per_second;
};

// A template because both strip modules declare the same parameter names without sharing a base
// class for them.
template <class M>
strip_settings settings_of(const M* m)
{
  strip_settings s;
  s.width = value(m->ribbon_width, 0.2f);
  s.length = value(m->length, 1);
  s.friction = value(m->friction, 1);
  for (int i = 0; i < 4; i++) s.color0[i] = value(m->color0, 1, i);
  for (int i = 0; i < 3; i++) s.color1[i] = value(m->color1, 1, i);
  s.steps_per_second = 10.0f * value(m->step_length, 10);
  return s;
}

// color_factor scales all four components of color0, alpha included, and leaves color1 as it is.
// Particles pass their age, mesh ribbons pass 1.
void set_up(gravity_strip* strip, const strip_settings& s, float color_factor)
{
  strip->width = s.width;
  strip->length = s.length;
  strip->friction = s.friction;
  for (int i = 0; i < 4; i++) strip->color0[i] = color_factor * s.color0[i];
  for (int i = 0; i < 3; i++) strip->color1[i] = s.color1[i];
  strip->steps_per_second = s.steps_per_second;
}

// How far through its life a particle is, 0 .. 1; 0 when the quotient is not a number.
float age_factor(const zel_particle<float>& p)
{
  // A time of 1 in a lifetime of 4 gives 0.25. A lifetime of 0 gives infinity, clamped to 1, or
  // NaN when the time is 0 too.
  const float a = p.time / p.lifetime;
  if (!(a == a)) return 0.0f;
  return a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
}

}  // namespace

// ---- particle ribbon ----

zel_module_render_gravity_ribbon_particles::~zel_module_render_gravity_ribbon_particles() { set.destroy_all(); }

void zel_module_render_gravity_ribbon_particles::module_info(zel_module_info* info)
{
  info->identifier = "renderers;particlesystems;render_particle_ribbon";
  info->description = "";
  info->in_param_spec =
      "in_particlesystem:particlesystem,params:complex{ribbon_width:float,length:float,friction:float,step_length:"
      "float,color0:float4,color1:float4}";
  info->out_param_spec = "render_out:render";
  info->component_class = "render";
}

void zel_module_render_gravity_ribbon_particles::declare_params(zel_module_param_list& in,
                                                                zel_module_param_list& out)
{
  loading_done = true;
  // Only the count is reset: strips from an earlier use stay allocated, and want() replaces them
  // when their slots are needed.
  set.count = 0;
  in_particlesystem = create<ZEL_PARAM_PARTICLESYSTEM>(in, "in_particlesystem");
  color0 = create<ZEL_PARAM_FLOAT4>(in, "color0");
  set_values(color0, {1, 1, 1, 0.3f});
  color1 = create<ZEL_PARAM_FLOAT4>(in, "color1");
  set_values(color1, {1, 1, 1, 1});
  friction = create<ZEL_PARAM_FLOAT>(in, "friction");
  friction->set(1, 0);
  step_length = create<ZEL_PARAM_FLOAT>(in, "step_length");
  step_length->set(10, 0);
  ribbon_width = create<ZEL_PARAM_FLOAT>(in, "ribbon_width");
  ribbon_width->set(0.2f, 0);
  length = create<ZEL_PARAM_FLOAT>(in, "length");
  length->set(1, 0);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  render_out->set(0, 0);
}

bool zel_module_render_gravity_ribbon_particles::init() { return true; }

void zel_module_render_gravity_ribbon_particles::output(zel_module_param_abs*)
{
  if (!in_particlesystem || !in_particlesystem->valid || !in_particlesystem->value_current) {
    particles = nullptr;
    return;
  }
  particles = in_particlesystem->value_current;
  zel_particle_array* array = particles->particles;
  const uint64_t used = (array && array->elements) ? array->used : 0;
  // May grant fewer strips than there are particles; those beyond the count get no ribbon.
  set.want(used, *this);
  const strip_settings s = settings_of(this);
  const float dt = frame_delta(this);
  for (uint64_t i = 0; i < set.count && array && i < array->used; i++) {
    const zel_particle<float>& p = array->elements[i];
    // Strips are matched by array position, not by particle identity: if the system moves another
    // particle into slot i, the ribbon is pulled over to it.
    gravity_strip* strip = set.strips.elements[i];
    // With the age as factor a ribbon starts black and transparent and reaches the full color0 at
    // the end of the particle's life.
    set_up(strip, s, age_factor(p));
    strip->update(dt, p.pos.x, p.pos.y, p.pos.z);
    strip->render();
  }
  mark_drawn(render_out);
}

void zel_module_render_gravity_ribbon_particles::on_delete() { set.destroy_all(); }

// ---- mesh ribbon ----

zel_module_render_gravity_ribbon_mesh::~zel_module_render_gravity_ribbon_mesh() { on_delete(); }

void zel_module_render_gravity_ribbon_mesh::module_info(zel_module_info* info)
{
  info->identifier = "renderers;mesh;render_mesh_ribbon";
  info->description = "";
  info->in_param_spec =
      "in_mesh:mesh,mesh_settings:complex{mesh_id_start:float,mesh_id_count:float,},params:complex{ribbon_width:"
      "float,length:float,friction:float,step_length:float,color0:float4,color1:float4,reset_pos:float,"
      "modelview_matrix:matrix,upvector:float3}";
  info->out_param_spec = "render_out:render,mesh_out:mesh";
  info->component_class = "render";
}

void zel_module_render_gravity_ribbon_mesh::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  set.count = 0;
  mesh_id_start = create<ZEL_PARAM_FLOAT>(in, "mesh_id_start");
  mesh_id_start->set(0, 0);
  mesh_id_count = create<ZEL_PARAM_FLOAT>(in, "mesh_id_count");
  mesh_id_count->set(0, 0);
  in_mesh = create<ZEL_PARAM_MESH>(in, "in_mesh");
  upvector = create<ZEL_PARAM_FLOAT3>(in, "upvector");
  upvector->set(1, 0);
  color0 = create<ZEL_PARAM_FLOAT4>(in, "color0");
  set_values(color0, {1, 1, 1, 0.3f});
  color1 = create<ZEL_PARAM_FLOAT4>(in, "color1");
  set_values(color1, {1, 1, 1, 1});
  modelview_matrix = create<ZEL_PARAM_MATRIX>(in, "modelview_matrix");
  friction = create<ZEL_PARAM_FLOAT>(in, "friction");
  friction->set(1, 0);
  step_length = create<ZEL_PARAM_FLOAT>(in, "step_length");
  step_length->set(10, 0);
  ribbon_width = create<ZEL_PARAM_FLOAT>(in, "ribbon_width");
  ribbon_width->set(0.2f, 0);
  length = create<ZEL_PARAM_FLOAT>(in, "length");
  length->set(1, 0);
  reset_pos = create<ZEL_PARAM_FLOAT>(in, "reset_pos");
  reset_pos->set(-1, 0);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  render_out->set(0, 0);
  mesh_out = create<ZEL_PARAM_MESH>(out, "mesh_out");
}

bool zel_module_render_gravity_ribbon_mesh::init()
{
  // Kept when it already exists. output() makes the same check, since on_delete() frees the mesh.
  if (!output_mesh) output_mesh = new zel_mesh<float>;
  return true;
}

// The requested parameter selects the path: render_out draws the ribbons directly, anything else
// writes them into output_mesh. Both paths step the strips, so a call for each output in one frame
// advances them twice.
void zel_module_render_gravity_ribbon_mesh::output(zel_module_param_abs* param)
{
  if (!in_mesh || !in_mesh->valid || !in_mesh->value_current) {
    mesh = nullptr;
    return;
  }
  mesh = in_mesh->value_current[0];
  if (!mesh || !mesh->data || mesh->data->vertices.used == 0 || !mesh->data->vertices.elements) return;
  const zel_array<zel_vector3<float>>& source = mesh->data->vertices;
  const uint64_t vertex_total = source.used;

  set.want(strip_count_of(value(mesh_id_count, 0)), *this);
  // The remainder keeps the start inside the vertex array. A negative start wraps at 2^64 first:
  // -1 gives vertex 7 of 8, but vertex 5 of 10.
  uint64_t k = wrapped_index(value(mesh_id_start, 0)) % vertex_total;

  const zel_matrix<float>* matrix = &fallback_matrix;
  if (modelview_matrix && modelview_matrix->valid && modelview_matrix->value_current) {
    matrix = modelview_matrix->value_current;
  } else {
    // Reads the current matrix of the GL context, which must therefore be current on this thread
    // when no matrix is supplied.
    glGetFloatv(GL_MODELVIEW_MATRIX, fallback_matrix.m);
  }

  const strip_settings s = settings_of(this);
  const float dt = frame_delta(this);
  const bool collapse = value(reset_pos, -1) > 0.0f;
  // k is captured by reference and moves on with each strip, so strip j follows vertex (start + j)
  // modulo the vertex count. With more strips than vertices, several follow the same one.
  auto step_strip = [&](gravity_strip* strip) {
    set_up(strip, s, 1.0f);
    const zel_vector3<float>& v = source.elements[k];
    // While reset_pos is above 0 the strips are collapsed instead of stepped. A collapsed ribbon
    // has no direction at any sample, so it draws nothing and adds nothing to the mesh.
    if (collapse)
      strip->reset_pos(v.x, v.y, v.z);
    else
      strip->update(dt, v.x, v.y, v.z);
    k = (k + 1) % vertex_total;
  };

  if (param != render_out) {
    if (!output_mesh) output_mesh = new zel_mesh<float>;
    zel_mesh_data<float>& d = *output_mesh->data;
    // Each drawn sample writes two vertices and at most two faces. The mesh is a generated one
    // of the state: a size it cannot have leaves out the ribbons beyond what it was given.
    const uint64_t per_strip = 2 * (uint64_t)gravity_strip::samples_for(s.length);
    uint64_t S = set.count;
    uint64_t n = per_strip * S;
    if (zel_mesh_allowed_bytes(*this, mesh_shares, n, n * zel_lines::mesh_entry_bytes)) {
      mesh_entries = n;
    } else {
      // mesh_entries is the last size granted. If that was 8192 and each strip now needs 2048, 4
      // ribbons are written; the strips beyond them are not stepped either. per_strip is at least
      // 20, so the division is defined.
      S = std::min(S, mesh_entries / per_strip);
      n = per_strip * S;
    }
    // n is unsigned: at 0, n - 1 would wrap to 2^64 - 1.
    if (n > 0) {
      d.faces.allocate(n - 1);
      d.vertices.allocate(n - 1);
      d.vertex_normals.allocate(n - 1);
      d.vertex_tex_coords.allocate(n - 1);
    }
    // Fetched after the allocations, which may replace the arrays. generate_mesh() advances these
    // pointers, so each ribbon starts where the previous one ended.
    zel_face3* faces = d.faces.elements;
    zel_vector3<float>* vertices = d.vertices.elements;
    zel_vector3<float>* normals = d.vertex_normals.elements;
    zel_tex_coord2f* texcoords = d.vertex_tex_coords.elements;
    int32_t vertex_count = 0, face_count = 0;
    const zel_vector3<float> up(value(upvector, 1, 0), value(upvector, 0, 1), value(upvector, 0, 2));
    for (uint64_t j = 0; j < S; j++) {
      gravity_strip* strip = set.strips.elements[j];
      step_strip(strip);
      strip->generate_mesh(*output_mesh, faces, vertices, normals, texcoords, matrix, &up, vertex_count,
                           face_count);
    }
    // Skipped samples and the first pairs of each ribbon leave part of the reserved room
    // unwritten, so the arrays report what was written and not n.
    d.faces.used = (uint64_t)face_count;
    d.vertices.used = (uint64_t)vertex_count;
    d.vertex_normals.used = (uint64_t)vertex_count;
    d.vertex_tex_coords.used = (uint64_t)vertex_count;
    // A new content: consumers that re-upload on a new timestamp see the moving ribbons.
    output_mesh->timestamp++;
    mesh_out->set(output_mesh, 0);
    mark_drawn(render_out);
    return;
  }

  for (uint64_t j = 0; j < set.count; j++) {
    gravity_strip* strip = set.strips.elements[j];
    step_strip(strip);
    strip->render();
  }
  mark_drawn(render_out);
}

void zel_module_render_gravity_ribbon_mesh::on_delete()
{
  // The null pointer and the cleared set let the destructor repeat this call. mesh_entries goes
  // back to 0 with the released shares, so a later refusal cannot rely on a size no longer held.
  set.destroy_all();
  delete output_mesh;
  output_mesh = nullptr;
  mesh_shares.release();
  mesh_entries = 0;
}

// ---- the library's entry functions ----

zel_module* zel_module_lines_cm(uint64_t index, void*)
{
  switch (index) {
    case 0: return new zel_module_render_gravity_lines();
    case 1: return new zel_module_render_gravity_ribbon();
    case 2: return new zel_module_render_gravity_ribbon_particles();
    case 3: return new zel_module_render_gravity_ribbon_mesh();
    default: return nullptr;
  }
}

void zel_module_lines_dm(zel_module* module, uint64_t index)
{
  // The bound has to follow the cases of zel_module_lines_cm() and the count below; a module with
  // a higher index would not be deleted.
  if (index <= 3 && module) delete module;
}

uint64_t zel_module_lines_nm(zel_engine_environment*) { return 4; }
