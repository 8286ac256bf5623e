/*
 * Changes the particles of an incoming system in place and passes the same system on. Each run
 * stops early if the input has no value, otherwise reads its parameters, loops over the particles
 * and ends with pass_on. Sizes are recomputed from orig_size and so do not build up, whereas wind,
 * gravity and floor carry their changes into the next frame. Size noise and floor read random
 * values from a pool that grows with the particle count, starting at a new offset each frame.
 * declare_params must come before run, because incoming writes to the output parameter even
 * without input.
 */
#include "zel_particlesystem_modifiers.h"

#include <cmath>
#include <cstdlib>
#include <new>

using namespace zel_particlesystem_modifiers;

namespace {

// The enum order matters: the run methods treat 1 as add and every other value as multiply.
const char* const size_spec = "in_particlesystem:particlesystem,strength:float?min=0,size_type:enum?multiply|add";

void describe(zel_module_info* info, const char* identifier, const char* description, const char* in_spec)
{
  info->identifier = identifier;
  info->description = description;
  info->in_param_spec = in_spec;
  info->out_param_spec = "particlesystem:particlesystem";
  info->component_class = "particlesystem";
}

// Grows a pool of random values to count, each new one from draw(); false when it cannot grow.
template <class F>
bool fill_pool(zel_array<float>& pool, uint64_t count, F draw)
{
  // A pool never shrinks: with fewer particles the surplus values stay and are used again later.
  if (pool.used >= count) return true;
  // Taken before the array grows, so that only the new slots are drawn and the existing values
  // stay as they were.
  const uint64_t first = pool.used;
  try {
    // Passes the last index to be written, not the number of values. count exceeds used here, so
    // it is at least 1 and the subtraction cannot wrap.
    pool.allocate(count - 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (uint64_t i = first; i < count; ++i) pool.elements[i] = draw();
  return true;
}

}  // namespace

// ---- size multiplier ----

void module_particlesystem_modifier_size_mult::module_info(zel_module_info* info)
{
  describe(info, "particlesystems;modifiers;size_mult", "Makes particles differ in size.", size_spec);
}

void module_particlesystem_modifier_size_mult::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  in_particlesystem = create<ZEL_PARAM_PARTICLESYSTEM>(in, "in_particlesystem");
  particlesystem = create<ZEL_PARAM_PARTICLESYSTEM>(out, "particlesystem");
  strength = create<ZEL_PARAM_FLOAT>(in, "strength");
  // Together with the multiply mode, a strength of 1 leaves each particle at its orig_size.
  strength->set(1.0f, 0);
  size_type = create<ZEL_PARAM_INT>(in, "size_type");
}

void module_particlesystem_modifier_size_mult::run()
{
  const zel_particlesystem<float>* value_in = incoming(in_particlesystem, particlesystem);
  if (!value_in) return;
  uint64_t count;
  zel_particle<float>* p = particles_of(*value_in, &count);
  const float s = value(strength, 0.0f);
  // Both branches start from orig_size rather than the last size: with orig_size 2 and strength
  // 1.5, adding gives 3.5 and multiplying gives 3, frame after frame.
  if (value(size_type, 0) == 1) {
    for (uint64_t i = 0; i < count; ++i) p[i].size = s + p[i].orig_size;
  } else {
    for (uint64_t i = 0; i < count; ++i) p[i].size = p[i].orig_size * s;
  }
  pass_on(particlesystem, *value_in);
}

// ---- size noise ----

module_particlesystem_modifier_size_noise::module_particlesystem_modifier_size_noise() : random(new mt_state)
{
  // The fixed seed gives every instance the same random sequence.
  mts_seed32(random, 1);
}

module_particlesystem_modifier_size_noise::~module_particlesystem_modifier_size_noise()
{
  // The generator state belongs to this object from the constructor's new until here.
  delete random;
}

void module_particlesystem_modifier_size_noise::module_info(zel_module_info* info)
{
  describe(info, "particlesystems;modifiers;size_noise", "Makes particles randomly differ in size.", size_spec);
}

void module_particlesystem_modifier_size_noise::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  in_particlesystem = create<ZEL_PARAM_PARTICLESYSTEM>(in, "in_particlesystem");
  particlesystem = create<ZEL_PARAM_PARTICLESYSTEM>(out, "particlesystem");
  strength = create<ZEL_PARAM_FLOAT>(in, "strength");
  strength->set(1.0f, 0);
  size_type = create<ZEL_PARAM_INT>(in, "size_type");
}

// Pairs particle j with factor j counted from the frame's offset, so a particle's size jumps from
// frame to frame. If the pool cannot grow, the sizes are left alone and the system is still passed
// on.
void module_particlesystem_modifier_size_noise::run()
{
  const zel_particlesystem<float>* value_in = incoming(in_particlesystem, particlesystem);
  if (!value_in) return;
  uint64_t count;
  zel_particle<float>* p = particles_of(*value_in, &count);
  // The count check also keeps the remainder below from dividing by zero. Two factors per particle
  // leave room for the offset: with 100 particles it is at most 99, so the last index read is 198
  // out of 0 .. 199.
  if (count > 0 && fill_pool(pool, 2 * count, [this] { return mts_frand(random); })) {
    // A new offset each frame into the same fixed factors.
    cursor = static_cast<uint64_t>(mts_lrand(random)) % count;
    const float* factor = pool.elements + cursor;
    const float s = value(strength, 0.0f);
    if (value(size_type, 0) == 1) {
      // With orig_size 2, strength 1.5 and factor 0.5 this gives 2.75; the multiplying branch
      // gives 1.5.
      for (uint64_t j = 0; j < count; ++j) p[j].size = s * factor[j] + p[j].orig_size;
    } else {
      for (uint64_t j = 0; j < count; ++j) p[j].size = p[j].orig_size * factor[j] * s;
    }
    cursor += count;
  }
  pass_on(particlesystem, *value_in);
}

// ---- wind ----

void module_particlesystem_modifier_wind::module_info(zel_module_info* info)
{
  describe(info, "particlesystems;modifiers;basic_wind_deformer",
           "Applies \"wind\" to particles.\nMoving all particles in one direction.",
           "in_particlesystem:particlesystem,wind:float3");
}

void module_particlesystem_modifier_wind::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  in_particlesystem = create<ZEL_PARAM_PARTICLESYSTEM>(in, "in_particlesystem");
  particlesystem = create<ZEL_PARAM_PARTICLESYSTEM>(out, "particlesystem");
  wind = create<ZEL_PARAM_FLOAT3>(in, "wind");
  set_values(wind, {0.0f, 0.0f, 0.0f});
}

// Shifts positions directly and leaves speeds alone, so the drift ends as soon as the wind is
// zero.
void module_particlesystem_modifier_wind::run()
{
  const zel_particlesystem<float>* value_in = incoming(in_particlesystem, particlesystem);
  if (!value_in) return;
  uint64_t count;
  zel_particle<float>* p = particles_of(*value_in, &count);
  // Without engine info the step is 0 and nothing moves. A wind of 2 and a step of 0.02 move a
  // particle by 0.04.
  const float dt = frame_delta(engine_info, false);
  const float wx = value(wind, 0.0f, 0), wy = value(wind, 0.0f, 1), wz = value(wind, 0.0f, 2);
  for (uint64_t i = 0; i < count; ++i) {
    p[i].pos.x = wx * dt + p[i].pos.x;
    p[i].pos.y = wy * dt + p[i].pos.y;
    p[i].pos.z = wz * dt + p[i].pos.z;
  }
  pass_on(particlesystem, *value_in);
}

// ---- gravity ----

void module_particlesystem_modifier_gravity::module_info(zel_module_info* info)
{
  describe(info, "particlesystems;modifiers;basic_gravity", "",
           "in_particlesystem:particlesystem,basic_parameters:complex{center:float3,amount:float3,friction:float3,"
           "time_source:enum?sequencer|real},mass_calculations:complex{mass_type:enum?individual|uniform,uniform_"
           "mass:float}");
}

void module_particlesystem_modifier_gravity::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  in_particlesystem = create<ZEL_PARAM_PARTICLESYSTEM>(in, "in_particlesystem");
  particlesystem = create<ZEL_PARAM_PARTICLESYSTEM>(out, "particlesystem");
  mass_type = create<ZEL_PARAM_INT>(in, "mass_type");
  time_source = create<ZEL_PARAM_INT>(in, "time_source");
  uniform_mass = create<ZEL_PARAM_FLOAT>(in, "uniform_mass");
  uniform_mass->set(0.1f, 0);
  center = create<ZEL_PARAM_FLOAT3>(in, "center");
  set_values(center, {0.0f, 0.0f, 0.0f});
  amount = create<ZEL_PARAM_FLOAT3>(in, "amount");
  // By default only y is pulled, towards the centre's height of 0.
  set_values(amount, {0.0f, 1.0f, 0.0f});
  friction = create<ZEL_PARAM_FLOAT3>(in, "friction");
  set_values(friction, {1.5f, 1.5f, 1.5f});
}

// Works like a damped spring: the pull grows with the distance from the centre, and friction then
// scales the new speed. Only speeds change here, not positions.
void module_particlesystem_modifier_gravity::run()
{
  const zel_particlesystem<float>* value_in = incoming(in_particlesystem, particlesystem);
  if (!value_in) return;
  uint64_t count;
  zel_particle<float>* p = particles_of(*value_in, &count);
  const float dt = frame_delta(engine_info, value(time_source, 0) != 0);
  float damping[3], pull[3], mid[3];
  for (int k = 0; k < 3; ++k) {
    // A friction of 1.5 over a step of 0.02 keeps 0.97 of the speed.
    damping[k] = 1.0f - value(friction, 0.0f, k) * dt;
    pull[k] = value(amount, 0.0f, k) * dt;
    mid[k] = value(center, 0.0f, k);
  }
  // A mass of 0 gets no pull (1 / 0 would make the speeds infinite); the damping still applies.
  const bool uniform = value(mass_type, 0) == 1;
  if (uniform) {
    const float mass = value(uniform_mass, 0.0f);
    // The division is done once for all particles: amount 1, step 0.02 and mass 0.1 give a pull of
    // 0.2 per unit of distance.
    for (int k = 0; k < 3; ++k) pull[k] = mass == 0.0f ? 0.0f : pull[k] * (1.0f / mass);
  }
  for (uint64_t i = 0; i < count; ++i) {
    zel_particle<float>& q = p[i];
    // Expired particles keep their speed; the negated test also skips a lifetime or time that is
    // not a number.
    if (!(q.lifetime > q.time)) continue;
    // The loops below index x, y and z as three consecutive floats, so the vector type must keep
    // that layout.
    float* s = &q.speed.x;
    const float* at = &q.pos.x;
    if (uniform) {
      // For a particle at rest 5 above the centre, with a pull of 0.2 and a damping of 0.97, the
      // speed becomes (0.2 * -5 + 0) * 0.97 = -0.97.
      for (int k = 0; k < 3; ++k) s[k] = (pull[k] * (mid[k] - at[k]) + s[k]) * damping[k];
    } else if (q.orig_size == 0.0f) {
      for (int k = 0; k < 3; ++k) s[k] = s[k] * damping[k];
    } else {
      // Without a uniform mass, orig_size serves as the mass, so larger particles are pulled less.
      const float inverse = 1.0f / q.orig_size;
      for (int k = 0; k < 3; ++k) s[k] = (pull[k] * inverse * (mid[k] - at[k]) + s[k]) * damping[k];
    }
  }
  pass_on(particlesystem, *value_in);
}

// ---- floor ----

void module_particlesystem_modifier_floor::module_info(zel_module_info* info)
{
  describe(info, "particlesystems;modifiers;floor", "Stops particles when they reach either of the walls",
           "in_particlesystem:particlesystem,axis:complex{x:complex{x_floor:enum?no|yes,x_bounce:enum?no|yes,"
           "x_loss:float},y:complex{y_floor:enum?no|yes,y_bounce:enum?no|yes,y_loss:float},z:complex{z_floor:"
           "enum?no|yes,z_bounce:enum?no|yes,z_loss:float},refraction:enum?no|yes,refraction_amount:float3},floor:"
           "float3");
}

// Every wall starts switched off, so the module passes particles on unchanged until an axis is
// enabled.
void module_particlesystem_modifier_floor::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  in_particlesystem = create<ZEL_PARAM_PARTICLESYSTEM>(in, "in_particlesystem");
  const char* floor_names[3] = {"x_floor", "y_floor", "z_floor"};
  const char* bounce_names[3] = {"x_bounce", "y_bounce", "z_bounce"};
  const char* loss_names[3] = {"x_loss", "y_loss", "z_loss"};
  for (int k = 0; k < 3; ++k) {
    floor_on[k] = create<ZEL_PARAM_INT>(in, floor_names[k]);
    floor_on[k]->set(0, 0);
  }
  for (int k = 0; k < 3; ++k) {
    bounce[k] = create<ZEL_PARAM_INT>(in, bounce_names[k]);
    bounce[k]->set(0, 0);
  }
  for (int k = 0; k < 3; ++k) {
    loss[k] = create<ZEL_PARAM_FLOAT>(in, loss_names[k]);
    loss[k]->set(5.0f, 0);
  }
  refraction = create<ZEL_PARAM_INT>(in, "refraction");
  refraction->set(0, 0);
  refraction_amount = create<ZEL_PARAM_FLOAT3>(in, "refraction_amount");
  set_values(refraction_amount, {0.0f, 0.0f, 0.0f});
  floor = create<ZEL_PARAM_FLOAT3>(in, "floor");
  set_values(floor, {0.0f, 0.0f, 0.0f});
  particlesystem = create<ZEL_PARAM_PARTICLESYSTEM>(out, "particlesystem");
}

// Each wall is a lower bound: a particle below an enabled one is put back on it, then stopped or
// bounced along that axis. The axes go in the order x, y, z, and scatter from one changes the
// speeds the next one sees.
void module_particlesystem_modifier_floor::run()
{
  const zel_particlesystem<float>* value_in = incoming(in_particlesystem, particlesystem);
  if (!value_in) return;
  float factor[3], wall[3], scatter[3];
  bool on[3], bounces[3];
  for (int k = 0; k < 3; ++k) {
    // A loss is a percentage: 5 gives a factor of 0.95.
    factor[k] = 1.0f - value(loss[k], 0.0f) * 0.01f;
    wall[k] = value(floor, 0.0f, k);
    scatter[k] = value(refraction_amount, 0.0f, k);
    on[k] = value(floor_on[k], 0) == 1;
    bounces[k] = value(bounce[k], 0) == 1;
  }
  const bool refracts = value(refraction, 0) == 1;
  uint64_t count;
  zel_particle<float>* p = particles_of(*value_in, &count);
  // Three bouncing axes take at most three values each, nine per particle, and the tenth covers
  // the start offset: 100 particles need at most 99 + 900 = 999 of 1000 values. If the pool cannot
  // grow, no wall acts in this frame.
  if (count > 0 &&
      fill_pool(pool, 10 * count, [] { return static_cast<float>(std::rand() % 1000000) * 0.000001f; })) {
    cursor = static_cast<uint64_t>(std::rand()) % count;
    for (uint64_t i = 0; i < count; ++i) {
      zel_vector3<float>& pos = p[i].pos;
      zel_vector3<float>& speed = p[i].speed;
      if (on[0] && wall[0] > pos.x) {
        pos.x = wall[0];
        if (bounces[0]) {
          const float r0 = take();
          // The random factor makes rebounds differ in strength: a speed of -2 with r0 = 0.5 and a
          // loss of 5 comes back as 0.95.
          speed.x = -speed.x * r0 * factor[0];
          if (refracts) {
            const float r1 = take(), r2 = take();
            // Subtracting 0.5 centres the scatter around zero: an amount of 4 changes the speed by
            // -2 up to just under 2.
            speed.y = (r1 - 0.5f) * scatter[1] + speed.y;
            speed.z = scatter[2] * (r2 - 0.5f) + speed.z;
          }
        } else {
          speed.x = 0.0f;
        }
      }
      if (on[1] && wall[1] > pos.y) {
        pos.y = wall[1];
        if (bounces[1]) {
          // A vertical speed this small only lands the particle on the wall.
          if (std::fabs(speed.y) > 0.00001f) {
            const float r0 = take();
            speed.y = -(speed.y * factor[1]) * r0;
            if (refracts) {
              const float r1 = take(), r2 = take();
              // Unlike the x and z walls, this one multiplies the sideways speeds by a tenth of
              // the rebound already stored in speed.y, so the bounce must be worked out first.
              // Without scatter, a speed of 3 and a rebound of 2 give 0.6.
              speed.x = (scatter[0] * (r1 - 0.5f) + speed.x) * 0.1f * speed.y;
              speed.z = speed.y * ((scatter[2] * (r2 - 0.5f) + speed.z) * 0.1f);
            }
          }
        } else {
          speed.y = 0.0f;
        }
      }
      if (on[2] && wall[2] > pos.z) {
        pos.z = wall[2];
        if (bounces[2]) {
          const float r0 = take();
          speed.z = -speed.z * (factor[2] * r0);
          if (refracts) {
            const float r1 = take(), r2 = take();
            speed.x = (r1 - 0.5f) * scatter[0] + speed.x;
            speed.y = scatter[1] * (r2 - 0.5f) + speed.y;
          }
        } else {
          speed.z = 0.0f;
        }
      }
    }
  }
  // Stands outside the pool check, so the system goes on even with no particles or no pool.
  pass_on(particlesystem, *value_in);
}
