/*
 * Draws sparks as bent line strips between pairs of close particles. With both inputs present,
 * output advances the per-index energies, pairs a particle with its nearest eligible neighbour,
 * turns the pair's joint energy into a line width and draws the strip in immediate mode, taking
 * its sideways bend from the float array. Energies and speeds persist between calls and belong to
 * a particle's index, while the list of sparked particles lasts for one call.
 */
#include "zel_particlesystem_render_sparks.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdlib>

#include "core/zel_module_engine_info.h"
#include "zel_gl_state/zel_gl_state.h"

namespace {

template <int type_id>
typename zel_module_param_class<type_id>::type* create(zel_module_param_list& list, const char* name,
                                                        bool required = false)
{
  return static_cast<typename zel_module_param_class<type_id>::type*>(list.create(type_id, name, required, required));
}

constexpr int strip_vertices = 20;

}  // namespace

void module_particlesystem_render_sparks::module_info(zel_module_info* info)
{
  info->identifier = "renderers;particlesystems;sparks";
  info->in_param_spec = "particlesystem:particlesystem,float_array_in:float_array,proximity_level:float,color:float4";
  info->out_param_spec = "render_out:render";
  info->component_class = "render";
}

void module_particlesystem_render_sparks::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  particlesystem = create<ZEL_PARAM_PARTICLESYSTEM>(in, "particlesystem", true);
  proximity_level = create<ZEL_PARAM_FLOAT>(in, "proximity_level");
  float_array_in = create<ZEL_PARAM_FLOAT_ARRAY>(in, "float_array_in");
  color = create<ZEL_PARAM_FLOAT4>(in, "color");
  for (int i = 0; i < 4; i++) color->set(1.0f, i);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  render_out->set(0, 0);
  seeded = false;
}

bool module_particlesystem_render_sparks::has_sparked(int32_t index) const
{
  for (uint64_t i = 0; i < sparked.size(); i++)
    if (sparked.elements[i] == index) return true;
  return false;
}

// Every index gets its speed once, when it first takes part.
void module_particlesystem_render_sparks::seed_up_to(uint64_t n)
{
  for (uint64_t i = speeds.size(); i < n; i++) {
    // The remainder gives speeds from -4.5 (for 0) to 4.491 (for 999), so about half of the
    // indices lose energy over time instead of gaining it.
    speeds[i] = ((float)(std::rand() % 1000) * 0.001f - 0.5f) * 9.0f;
    energies[i] = 0.0f;
  }
  seeded = true;
}

void module_particlesystem_render_sparks::output(zel_module_param_abs*)
{
  particles_value = (particlesystem && particlesystem->valid && particlesystem->value_current)
                        ? &particlesystem->value_current[0]
                        : nullptr;
  float_array_value = (float_array_in && float_array_in->valid && float_array_in->value_current)
                          ? &float_array_in->value_current[0]
                          : nullptr;
  if (!particles_value || !particles_value->particles || !float_array_value) {
    render_out->set(0, 0);
    return;
  }
  zel_particle_array* array = particles_value->particles;
  const uint64_t count = array->elements ? array->used : 0;
  const uint64_t n = count < max_particles ? count : max_particles;
  const float* c = color && color->value_current ? color->value_current : nullptr;
  glColor4f(c ? c[0] : 1.0f, c ? c[1] : 1.0f, c ? c[2] : 1.0f, c ? c[3] : 1.0f);
  seed_up_to(n);

  const float dt = engine_info ? engine_info->dtime : 0.0f;
  // Without a value the limit is 0, which no distance undercuts, so nothing sparks although
  // render_out still becomes 1.
  const float proximity = proximity_level && proximity_level->value_current ? proximity_level->value_current[0] : 0.0f;
  const zel_array<float>* values = float_array_value->array;
  const uint64_t value_count = values && values->elements ? values->used : 0;
  uint64_t v = 0;
  const zel_particle<float>* p = array->elements;

  for (uint64_t j = 0; j < n; j++) {
    energies[j] += speeds[j] * dt;
    if (has_sparked((int32_t)j)) continue;
    float best = 1000.0f;
    int64_t e = -1;
    for (uint64_t k = 0; k < n; k++) {
      // A particle that already started a spark in this call is no partner; one that was merely
      // chosen as a partner stays available.
      if (k == j || has_sparked((int32_t)k)) continue;
      const float dx = p[j].pos.x - p[k].pos.x, dy = p[j].pos.y - p[k].pos.y, dz = p[j].pos.z - p[k].pos.z;
      const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
      if (distance < proximity && distance < best) {
        best = distance;
        e = (int64_t)k;
      }
    }
    if (e < 0) continue;
    // A pair with negative joint energy waits; j stays off the sparked list, so a later particle
    // can still pick it.
    if (energies[j] + energies[(uint64_t)e] < 0.0f) continue;
    energies[j] += energies[(uint64_t)e];
    // GL refuses a width that is not above 0; the previous width stays then.
    if (energies[j] > 0.0f) zel_gl_state::instance.line_width_set(energies[j]);
    // The spark uses up j's energy: with speed 2 and dt 0.02 it restarts at -0.02, and the next
    // equal step lifts it to 0.02.
    energies[j] = -speeds[j] * 0.5f * dt;
    energies[(uint64_t)e] -= speeds[(uint64_t)e] * 0.5f * dt;
    sparked.push_back((int32_t)j);

    const zel_vector3<float>& from = p[(uint64_t)e].pos;
    const float dx = p[j].pos.x - from.x, dy = p[j].pos.y - from.y, dz = p[j].pos.z - from.z;
    // The bend direction is (-dz, dx) scaled to length 0.1, at right angles to the pair's
    // horizontal offset: dx 3 and dz 4 give length 5 and (-0.08, 0.06).
    const float length = std::sqrt(dx * dx + dz * dz);
    // Vertically aligned particles have no sideways direction: their spark is straight.
    const float qx = length > 0.0f ? -0.1f * dz / length : 0.0f;
    const float qz = length > 0.0f ? 0.1f * dx / length : 0.0f;
    glBegin(GL_LINE_STRIP);
    for (int l = 0; l < strip_vertices; l++) {
      const float t = 0.05f * (float)l;
      float value = 0.0f;
      if (value_count) {
        value = values->elements[v];
        // v carries on from spark to spark and wraps at the end: with 30 values the second spark
        // reads 20 to 29, then 0 to 9.
        v = v + 1 < value_count ? v + 1 : 0;
      }
      const float bend = std::sin(t * (float)M_PI) * value;
      glVertex3f(from.x + dx * t + qx * bend, from.y + dy * t, from.z + dz * t + qz * bend);
    }
    glEnd();
  }
  // Left filled, the list would bar these particles from sparking in the next call.
  sparked.clear();
  render_out->set(1, 0);
}
