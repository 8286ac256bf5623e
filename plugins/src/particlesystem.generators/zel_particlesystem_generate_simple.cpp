/*
 * Emits particles from a single point: a run ages the slots, respawns dead ones while the run's
 * budget lasts, moves and turns them, and publishes the array. declare_params must come first, as
 * it makes the array and raises the reset flag; the next run then only performs reset_pass and
 * publishes nothing. Later runs adapt the slot count through grow_to, which keeps living
 * particles, so a changed count does not restart the effect. A slot that was reset counts as dead
 * and is filled by the normal spawn path. Random values come straight from the module's own
 * generator, so the order of the draws shapes the result.
 */
#include "zel_particlesystem_generate_simple.h"

#include <cmath>
#include <new>

using namespace zel_particlesystem_generators;

namespace {

// Unit length by the reciprocal square root; a quaternion of length 0 stays 0.
zel_quaternion<float> normalised(zel_quaternion<float> q)
{
  const float s = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  // Written as a negated test so that a NaN length also ends here and does not spread into the
  // rotation.
  if (!(s > 0.0f)) return zel_quaternion<float>(0.0f, 0.0f, 0.0f, 0.0f);
  const float k = 1.0f / std::sqrt(s);
  return zel_quaternion<float>(q.x * k, q.y * k, q.z * k, q.w * k);
}

// The spawn budget of one run: unlimited for a negative rate, else the rate times the step
// rounded half away from zero (NaN spawns nothing; the bound is far above any particle count).
int64_t spawn_budget(float per_second, float dt)
{
  constexpr int64_t unlimited = 100000000;
  if (per_second < 0.0f) return unlimited;
  const float product = per_second * dt;
  // Catches a zero rate, a zero step and NaN in one test.
  if (!(product > 0.0f)) return 0;
  // Tested before the cast, because converting a float too large for the integer type is
  // undefined.
  if (product >= static_cast<float>(unlimited)) return unlimited;
  // A rate of 100 with a step of 0.016 gives 1.6, so 2 particles may spawn in this run.
  return static_cast<int64_t>(std::round(product));
}

}  // namespace

module_particlesystem_generate_simple::module_particlesystem_generate_simple() : random(new mt_state)
{
  // A fixed seed makes the sequence the same for each instance.
  mts_seed32(random, 1);
}

module_particlesystem_generate_simple::~module_particlesystem_generate_simple()
{
  delete particles;  // only when on_delete never came
  // Freed here and not in on_delete, since the module can be given new parameters and run again
  // after that call.
  delete random;
}

void module_particlesystem_generate_simple::module_info(zel_module_info* info)
{
  info->identifier = "particlesystems;generators;basic_spray_emitter";
  info->description =
      "Generates a particlesystem emitting\nfrom one point/vertex.\nWith num_particles you set how many\n"
      "particles you want. Default is 100,\nbut you usually want a lot more.";
  info->in_param_spec =
      "num_particles:float?nc=1,particles_per_second:float,spatial:complex{emitter_position:float3,"
      "speed:complex{speed_x:float,speed_y:float,speed_z:float},speed_type:enum?random_balanced|directional,"
      "size:complex{particle_size_base:float,particle_size_random_weight:float},time_source:enum?sequencer|real,"
      "particle_rotation_dir:quaternion,enable_rotation:enum?true|false},appearance:complex{color:float4?"
      "default_controller=controller_col,time:complex{particle_lifetime_base:float,"
      "particle_lifetime_random_weight:float}}";
  info->out_param_spec = "particlesystem:particlesystem";
  info->component_class = "particlesystem";
}

void module_particlesystem_generate_simple::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  particlesystem = create<ZEL_PARAM_PARTICLESYSTEM>(out, "particlesystem");
  emitter_position = create<ZEL_PARAM_FLOAT3>(in, "emitter_position");
  set_values(emitter_position, {0.0f, 0.0f, 0.0f});
  speed_x = create<ZEL_PARAM_FLOAT>(in, "speed_x");
  speed_x->set(1.0f, 0);
  speed_y = create<ZEL_PARAM_FLOAT>(in, "speed_y");
  speed_y->set(1.0f, 0);
  speed_z = create<ZEL_PARAM_FLOAT>(in, "speed_z");
  speed_z->set(1.0f, 0);
  speed_type = create<ZEL_PARAM_INT>(in, "speed_type");
  speed_type->set(0, 0);
  time_source = create<ZEL_PARAM_INT>(in, "time_source");
  time_source->set(0, 0);
  color = create<ZEL_PARAM_FLOAT4>(in, "color");
  set_values(color, {1.0f, 1.0f, 1.0f, 1.0f});
  particles_per_second = create<ZEL_PARAM_FLOAT>(in, "particles_per_second");
  // Negative stands for no limit, see spawn_budget.
  particles_per_second->set(-1.0f, 0);
  num_particles = create<ZEL_PARAM_FLOAT>(in, "num_particles");
  num_particles->set(100.0f, 0);
  particle_size_base = create<ZEL_PARAM_FLOAT>(in, "particle_size_base");
  particle_size_base->set(0.1f, 0);
  particle_size_random_weight = create<ZEL_PARAM_FLOAT>(in, "particle_size_random_weight");
  particle_size_random_weight->set(0.01f, 0);
  particle_lifetime_base = create<ZEL_PARAM_FLOAT>(in, "particle_lifetime_base");
  particle_lifetime_base->set(2.0f, 0);
  particle_lifetime_random_weight = create<ZEL_PARAM_FLOAT>(in, "particle_lifetime_random_weight");
  particle_lifetime_random_weight->set(1.0f, 0);
  particle_rotation_dir = create<ZEL_PARAM_QUATERNION>(in, "particle_rotation_dir");
  set_values(particle_rotation_dir, {0.0f, 0.0f, 0.0f, 1.0f});

  timestamp = 0;
  // An array that is still there is reused; on_delete leaves null, and then a new one is made.
  if (!particles) particles = new zel_particle_array;
  reset = true;
}

void module_particlesystem_generate_simple::on_delete()
{
  delete particles;  // frees the storage unless it is borrowed
  // Null keeps the destructor from freeing it again and makes run return at once.
  particles = nullptr;
}

void module_particlesystem_generate_simple::reset_slot(zel_particle<float>& p)
{
  p.color = {1.0f, 1.0f, 1.0f, 1.0f};
  p.orig_color = p.color;
  p.size = 0.0f;
  p.orig_size = 0.0f;
  p.pos = zel_vector3<float>(0.0f, 0.0f, 0.0f);
  p.orig_pos = p.pos;
  p.speed = zel_vector3<float>(0.0f, 0.0f, 0.0f);
  // Dead, so that it is re-spawned as soon as the budget allows.
  p.time = 3.0f;
  p.lifetime = 2.0f;
  p.one_div_lifetime = 0.5f;
  p.rotation = zel_quaternion<float>(0.0f, 0.0f, 0.0f, 1.0f);
  // A zero direction means no turning in run, unlike the identity, which would be multiplied in
  // without effect.
  p.rotation_dir = zel_quaternion<float>(0.0f, 0.0f, 0.0f, 0.0f);
  p.spare = 0.0f;
}

bool module_particlesystem_generate_simple::grow_to(uint64_t count)
{
  // Never shrinks; run lowers used itself. Count 0 has to leave here, or count - 1 below would
  // wrap around.
  if (count == 0 || count <= particles->used) return true;
  try {
    // The argument is the index of the last slot needed, not the number of slots.
    particles->allocate(count - 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Only slots not written before are reset. Going from 100 to 60 and back to 100 finds slots 60
  // to 99 as they were left, while growing to 150 resets 100 to 149.
  for (uint64_t i = initialised; i < count; ++i) reset_slot(particles->elements[i]);
  if (count > initialised) initialised = count;
  return true;
}

void module_particlesystem_generate_simple::reset_pass()
{
  // Every slot below the count as a float: 100.5 resets 101.
  const float count = value(num_particles, 0.0f);
  uint64_t slots = 0;
  // The limit is tested first so that the cast only sees values it can hold.
  if (count > 0.0f) slots = count >= static_cast<float>(max_particles) ? max_particles : static_cast<uint64_t>(std::ceil(count));
  slots = bounded_particle_count(*this, shares, count, slots, sizeof(zel_particle<float>));
  if (!grow_to(slots)) {
    // Leaves before the flag is cleared, so a pending reset is tried again on the next run.
    particlesystem->valid = false;
    return;
  }
  // Goes over slots that grow_to has just reset as well, because those that already existed need
  // it too.
  for (uint64_t i = 0; i < slots; ++i) reset_slot(particles->elements[i]);
  if (slots > initialised) initialised = slots;
  reset = false;
}

void module_particlesystem_generate_simple::run()
{
  if (!particles) return;
  const float dt = frame_delta(engine_info, value(time_source, 0));
  // A negative step means the clock went back. This run ends after the reset, so its step is not
  // applied to any particle.
  if (reset || dt < 0.0f) {
    reset_pass();
    return;
  }

  const float size_base = value(particle_size_base, 0.0f);
  const float size_weight = value(particle_size_random_weight, 0.0f);
  const float life_base = value(particle_lifetime_base, 0.0f);
  const float life_weight = value(particle_lifetime_random_weight, 0.0f);
  const float sx = value(speed_x, 0.0f), sy = value(speed_y, 0.0f), sz = value(speed_z, 0.0f);
  const zel_vector3<float> origin(value(emitter_position, 0.0f, 0), value(emitter_position, 0.0f, 1),
                                  value(emitter_position, 0.0f, 2));
  const zel_color<float> spawn_color = {value(color, 0.0f, 0), value(color, 0.0f, 1), value(color, 0.0f, 2),
                                        value(color, 0.0f, 3)};
  const int type = value(speed_type, 0);

  const float asked = value(num_particles, 0.0f);
  // Takes the whole part of the count where reset_pass rounds up: for 100.5 the reset prepares 101
  // slots and this gives 100.
  const uint64_t n =
      bounded_particle_count(*this, shares, asked, particle_count(asked), sizeof(zel_particle<float>));
  // Only the count drops. The storage and the particles beyond it stay, ready for a later
  // increase.
  if (particles->used > n) particles->used = n;
  if (!grow_to(n)) {
    particlesystem->valid = false;
    return;
  }

  int64_t budget = spawn_budget(value(particles_per_second, 0.0f), dt);
  // Brought to unit length once for the whole run, so that turning by it does not stretch a
  // particle's rotation.
  const zel_quaternion<float> direction = normalised(zel_quaternion<float>(
      value(particle_rotation_dir, 0.0f, 0), value(particle_rotation_dir, 0.0f, 1),
      value(particle_rotation_dir, 0.0f, 2), value(particle_rotation_dir, 0.0f, 3)));

  zel_particle<float>* slots = particles->elements;
  for (uint64_t i = 0; i < n; ++i) {
    zel_particle<float>& p = slots[i];
    p.time += dt;
    // Slots are served in index order, so with a small budget the dead ones at the front come
    // first; the others keep ageing and wait.
    if (budget > 0 && p.time > p.lifetime) {
      // The draws come in this order: size, speed (random_balanced), rotation, lifetime.
      p.size = mts_frand(random) * size_weight + (size_base - size_weight / 2.0f);
      p.orig_size = p.size;
      p.color = spawn_color;
      if (type == 0) {
        // Centred on zero: a speed of 1 gives -0.5 to 0.5, so the spray goes both ways along each
        // axis.
        p.speed.x = mts_frand(random) * sx - sx / 2.0f;
        p.speed.y = mts_frand(random) * sy - sy / 2.0f;
        p.speed.z = mts_frand(random) * sz - sz / 2.0f;
      } else if (type == 1) {
        // All particles get the same velocity. A type other than 0 or 1 leaves the slot's earlier
        // speed in place.
        p.speed = zel_vector3<float>(sx, sy, sz);
      }
      zel_quaternion<float> r;
      // Each component is mapped from 0..1 to -1..1. Separate statements fix the order of the
      // draws, which a single constructor call would leave open.
      r.x = 2.0f * mts_frand(random) - 1.0f;
      r.y = 2.0f * mts_frand(random) - 1.0f;
      r.z = 2.0f * mts_frand(random) - 1.0f;
      r.w = 2.0f * mts_frand(random) - 1.0f;
      r = normalised(r);
      // Four zero components cannot be scaled to unit length, so a default quaternion takes their
      // place.
      p.rotation = (r.x == 0.0f && r.y == 0.0f && r.z == 0.0f && r.w == 0.0f) ? zel_quaternion<float>() : r;
      // Copied into the slot, so a change of the parameter reaches a particle only at its next
      // spawn.
      p.rotation_dir = direction;
      p.pos = origin;
      p.orig_pos = p.pos;
      p.time = 0.0f;
      // The weight is the full width of the range: base 2 and weight 1 give 1.5 to 2.5.
      p.lifetime = mts_frand(random) * life_weight + (life_base - life_weight / 2.0f);
      p.one_div_lifetime = 1.0f / p.lifetime;
      budget--;
    }
    // New particles move as well, so they are published one step away from the emitter.
    p.pos.x += p.speed.x * dt;
    p.pos.y += p.speed.y * dt;
    p.pos.z += p.speed.z * dt;

    // Turn by the slot's own direction, once a run; a zero direction leaves it as it is.
    working = normalised(p.rotation_dir);
    if (working.x != 0.0f || working.y != 0.0f || working.z != 0.0f || working.w != 0.0f) {
      // A copy is needed because the four lines below overwrite p.rotation one component at a time
      // while still reading the old values.
      const zel_quaternion<float> a = p.rotation;
      const zel_quaternion<float>& q = working;
      // The quaternion product of the old rotation and the direction. The default direction (0, 0,
      // 0, 1) returns the old rotation unchanged, and two unit factors give a unit result apart
      // from rounding.
      p.rotation.x = a.w * q.x + a.x * q.w + a.y * q.z - a.z * q.y;
      p.rotation.y = a.w * q.y - a.x * q.z + a.y * q.w + a.z * q.x;
      p.rotation.z = a.w * q.z + a.x * q.y - a.y * q.x + a.z * q.w;
      p.rotation.w = a.w * q.w - a.x * q.x - a.y * q.y - a.z * q.z;
    }
  }
  // Makes the last slot in use fully transparent. It has to follow the loop, since a spawn there
  // sets the colour again, and the test keeps the index from wrapping on an empty array.
  if (particles->used > 0) particles->elements[particles->used - 1].color.a = 0.0f;

  // The array itself is handed on by pointer and stays the module's own, to be freed in on_delete
  // or the destructor.
  publish(particlesystem, timestamp, particles);
}
