/*
 * Keeps a pool of particles and recycles it: a run ages the slots, respawns those past their
 * lifetime at a vertex of the input mesh, moves them by their speed and publishes the array.
 * declare_params has to come before run, since it makes the array and raises the reset flag. run
 * then settles the particle count, has reinitialise rebuild the pool when the flag is up or the
 * count has changed, and spawns while credit lasts. The random values of a spawn are read through
 * next() from the table that reinitialise fills. Credit and vertex position carry over from one
 * run to the next.
 */
#include "zel_particlesystem_generate_mesh.h"

#include <cmath>
#include <cstring>
#include <new>

#include "module/zel_mesh.h"

using namespace zel_particlesystem_generators;

module_particlesystem_generate_mesh::module_particlesystem_generate_mesh() : random(new mt_state)
{
  // The seed is fixed, so two instances taken through the same calls draw the same numbers.
  mts_seed32(random, 1);
}

module_particlesystem_generate_mesh::~module_particlesystem_generate_mesh()
{
  delete particles;  // only when on_delete never came
  // on_delete leaves the generator alone, because declare_params can make a new array afterwards
  // and run then draws from it again.
  delete random;
}

void module_particlesystem_generate_mesh::module_info(zel_module_info* info)
{
  info->identifier = "particlesystems;generators;particles_mesh_spray";
  info->description =
      "Uses the vertices of a mesh \nas origins to spray particles.\nThe locations can be picked randomly or\n"
      "in sequence.\n";
  // The order of the names in an enum gives the integers run tests: for pick_type sequential is 0
  // and random 1, for speed_type random_balanced is 0, directional 1 and mesh_beam 2.
  info->in_param_spec =
      "mesh_in:mesh,num_particles:float,particles_per_second:float,mesh_properties:complex{pick_type:enum?"
      "sequential|random,center:float3,spread:float3,random_deviation:float3},spatial:complex{speed_type:enum?"
      "random_balanced|directional|mesh_beam,speed_multiplier:float,speed_random_value:float,speed:complex{"
      "speed_x:float,speed_y:float,speed_z:float},add_vector:float3,size:complex{particle_size_base:float,"
      "particle_size_random_weight:float}},appearance:complex{color:float4?default_controller=controller_col,"
      "time:complex{particle_lifetime_base:float,particle_lifetime_random_weight:float,initial_lifetime_random:"
      "enum?no|yes},time_source:enum?sequencer|real}";
  info->out_param_spec = "particlesystem:particlesystem";
  info->component_class = "particlesystem";
}

void module_particlesystem_generate_mesh::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  particlesystem = create<ZEL_PARAM_PARTICLESYSTEM>(out, "particlesystem");
  mesh_in = create<ZEL_PARAM_MESH>(in, "mesh_in");
  center = create<ZEL_PARAM_FLOAT3>(in, "center");
  set_values(center, {0.0f, 0.0f, 0.0f});
  spread = create<ZEL_PARAM_FLOAT3>(in, "spread");
  set_values(spread, {1.0f, 1.0f, 1.0f});
  add_vector = create<ZEL_PARAM_FLOAT3>(in, "add_vector");
  set_values(add_vector, {0.0f, 0.0f, 0.0f});
  random_deviation = create<ZEL_PARAM_FLOAT3>(in, "random_deviation");
  set_values(random_deviation, {0.0f, 0.0f, 0.0f});
  time_source = create<ZEL_PARAM_INT>(in, "time_source");
  time_source->set(0, 0);
  speed_multiplier = create<ZEL_PARAM_FLOAT>(in, "speed_multiplier");
  speed_multiplier->set(1.0f, 0);
  speed_random_value = create<ZEL_PARAM_FLOAT>(in, "speed_random_value");
  speed_random_value->set(0.0f, 0);
  speed_x = create<ZEL_PARAM_FLOAT>(in, "speed_x");
  speed_x->set(1.0f, 0);
  speed_y = create<ZEL_PARAM_FLOAT>(in, "speed_y");
  speed_y->set(1.0f, 0);
  speed_z = create<ZEL_PARAM_FLOAT>(in, "speed_z");
  speed_z->set(1.0f, 0);
  speed_type = create<ZEL_PARAM_INT>(in, "speed_type");
  speed_type->set(0, 0);
  pick_type = create<ZEL_PARAM_INT>(in, "pick_type");
  pick_type->set(0, 0);
  particles_per_second = create<ZEL_PARAM_FLOAT>(in, "particles_per_second");
  // A negative rate means no limit, so by default a dead particle is respawned at once.
  particles_per_second->set(-1.0f, 0);
  color = create<ZEL_PARAM_FLOAT4>(in, "color");
  set_values(color, {1.0f, 1.0f, 1.0f, 1.0f});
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
  initial_lifetime_random = create<ZEL_PARAM_INT>(in, "initial_lifetime_random");
  initial_lifetime_random->set(1, 0);

  credit = 0.0f;
  vertex_index = 0;
  // A repeated call keeps the array it finds; after on_delete the pointer is null and a new one is
  // made.
  if (!particles) particles = new zel_particle_array;
  timestamp = 0;
  reset = true;
}

void module_particlesystem_generate_mesh::on_delete()
{
  delete particles;  // frees the storage unless it is borrowed
  // Cleared so that the destructor does not free the array twice and run returns at its first
  // test.
  particles = nullptr;
}

bool module_particlesystem_generate_mesh::reinitialise(uint64_t n)
{
  // When either allocation fails the function leaves before the reset flag is cleared, so the next
  // run with a mesh tries again.
  try {
    particles->allocate(n);
    random_table.allocate(10 * n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The count includes the extra slot, which is why run compares used with n + 1.
  particles->used = n + 1;
  std::memset(static_cast<void*>(particles->elements), 0, particles->allocated * sizeof(zel_particle<float>));
  random_table.used = 10 * n + 1;
  std::memset(static_cast<void*>(random_table.elements), 0, random_table.allocated * sizeof(float));
  // The draws are made here only; later runs reuse them from a random start instead of calling the
  // generator for each value.
  for (uint64_t i = 0; i < 10 * n; ++i) random_table.elements[i] = mts_frand(random);
  cursor = 0;

  const bool random_age = value(initial_lifetime_random, 0) != 0;
  const float lb = value(particle_lifetime_base, 0.0f);
  const float lw = value(particle_lifetime_random_weight, 0.0f);
  for (uint64_t i = 0; i < n; ++i) {
    zel_particle<float>& p = particles->elements[i];
    p.rotation = zel_quaternion<float>(0.0f, 0.0f, 0.0f, 1.0f);
    p.rotation_dir = p.rotation;
    p.orig_size = 0.01f;
    p.size = 0.01f;
    if (random_age) {
      // With base 2 and weight 1, a draw from 0 to 1 gives a lifetime from 1.5 to 2.5. The age
      // below is a random part of it, so the first deaths are spread over time instead of falling
      // together.
      p.lifetime = next() * lw - lw / 2.0f + lb;
      p.one_div_lifetime = 1.0f / p.lifetime;
      p.time = p.lifetime * next();
    } else {
      // A tiny lifetime at age 0 makes the slot due as soon as it has aged by more than 0.0001, so
      // the whole pool is ready to spawn almost at once.
      p.lifetime = 0.0001f;
      p.one_div_lifetime = 10000.0f;
      p.time = 0.0f;
    }
  }
  reset = false;
  return true;
}

void module_particlesystem_generate_mesh::run()
{
  if (!particles) return;
  float dt = frame_delta(engine_info, value(time_source, 0));
  // A clock that runs backwards starts the pool afresh. The flag outlives the early return below,
  // so a reset seen without a mesh is carried out once one is connected.
  if (dt < 0.0f) reset = true;

  zel_mesh<float>* mesh = (mesh_in && mesh_in->valid) ? value(mesh_in, static_cast<zel_mesh<float>*>(nullptr)) : nullptr;
  if (!mesh || !mesh->data) {
    particlesystem->valid = false;
    return;
  }

  // Each particle has ten numbers of the random table beside it.
  const float asked = value(num_particles, 0.0f);
  // The result can be lower than the count asked for, so everything below must use n and not the
  // parameter.
  const uint64_t n = bounded_particle_count(*this, shares, asked, particle_count(asked),
                                            sizeof(zel_particle<float>) + 10 * sizeof(float));
  const zel_vector3<float> mid(value(center, 0.0f, 0), value(center, 0.0f, 1), value(center, 0.0f, 2));
  const zel_vector3<float> scale(value(spread, 0.0f, 0), value(spread, 0.0f, 1), value(spread, 0.0f, 2));
  const float size_base = value(particle_size_base, 0.0f);
  (void)value(particle_size_random_weight, 0.0f);  // offered, but the spawn size does not use it
  const float lb = value(particle_lifetime_base, 0.0f);
  const float lw = value(particle_lifetime_random_weight, 0.0f);

  // Any change of count lays out the whole pool again: going from 100 to 120 compares 101 with
  // 121. A new, empty array differs as well, since n + 1 is at least 1.
  if (particles->used != n + 1) reset = true;
  if (reset) {
    if (!reinitialise(n)) {
      particlesystem->valid = false;
      return;
    }
    dt = 0.0f;  // nothing moves or ages in the run that lays the particles out
  }

  const float sx = value(speed_x, 0.0f), sy = value(speed_y, 0.0f), sz = value(speed_z, 0.0f);
  const zel_color<float> spawn_color = {value(color, 0.0f, 0), value(color, 0.0f, 1), value(color, 0.0f, 2),
                                        value(color, 0.0f, 3)};
  const zel_vector3<float> added(value(add_vector, 0.0f, 0), value(add_vector, 0.0f, 1), value(add_vector, 0.0f, 2));
  const zel_vector3<float> deviation(value(random_deviation, 0.0f, 0), value(random_deviation, 0.0f, 1),
                                     value(random_deviation, 0.0f, 2));
  const float multiplier = value(speed_multiplier, 0.0f);
  const float speed_random = value(speed_random_value, 0.0f);
  const int type = value(speed_type, 0);
  const bool sequential = value(pick_type, 0) == 0;

  // A rate that is not a number banks nothing (the credit would stay NaN for good).
  float rate = value(particles_per_second, 0.0f);
  if (std::isnan(rate)) rate = 0.0f;
  if (rate < 0.0f) {
    // Renewed on each run and far above the cost of a pool, so the test for credit always passes.
    credit = 1e9f;
  } else {
    // Fractions are kept: 30 a second with a step of 0.05 adds 1.5, which pays for one particle
    // and leaves 0.5 towards the next run.
    credit += rate * dt;
    // The cap prevents a burst after a time when few particles died, and brings the 1e9 of an
    // unlimited rate down as soon as a real rate is set.
    if (credit > rate) credit = rate;
  }

  // A random start in the table, 0 .. n.
  cursor = static_cast<uint64_t>(mts_lrand(random)) % (n + 1);

  const zel_array<zel_vector3<float>>& vertices = mesh->data->vertices;
  const uint64_t vertex_count = vertices.elements ? vertices.used : 0;
  if (vertex_count > 0) {
    // The index is left from an earlier run, and the mesh may have fewer vertices now.
    if (vertex_index >= vertex_count) vertex_index = 0;
    zel_vector3<float> v = vertices.elements[vertex_index];
    zel_particle<float>* slots = particles->elements;
    for (uint64_t i = 0; i < n; ++i) {
      zel_particle<float>& p = slots[i];
      p.time += dt;
      // Without credit a dead particle is not removed; it goes on ageing and moving until a later
      // run can pay for its respawn.
      if (p.time > p.lifetime && credit >= 1.0f) {
        p.size = size_base == 0.0f ? 0.0001f : size_base;
        p.orig_size = p.size;
        p.color = spawn_color;
        p.orig_color = spawn_color;
        // The speed factor varies around the multiplier: with multiplier 2 and random value 0.5 it
        // lies between 1.5 and 2.5. A spawn takes at most nine draws (this one, three for speed,
        // three for position, one for lifetime, one for the vertex), so a start of at most n plus
        // 9 n stays within the table's 10 n.
        const float x = (next() - 0.5f) * speed_random * multiplier + multiplier;
        if (type == 0) {
          // With speed 1, factor 1 and nothing added, the component lies between -0.5 and 0.5.
          p.speed.x = sx * next() * x + (added.x - sx / 2.0f);
          p.speed.y = sy * next() * x + (added.y - sy / 2.0f);
          p.speed.z = sz * next() * x + (added.z - sz / 2.0f);
        } else if (type == 1) {
          // The direction is the same for all particles and only the factor differs; add_vector is
          // not used.
          p.speed = zel_vector3<float>(sx * x, sy * x, sz * x);
        } else if (type == 2) {
          // Away from the mesh's origin; a vertex at the origin has no direction and gets only
          // the added vector.
          zel_vector3<float> d = v;
          if (d.x * d.x + d.y * d.y + d.z * d.z > 0.0f) {
            d.normalize();
          } else {
            d = zel_vector3<float>(0.0f, 0.0f, 0.0f);
          }
          p.speed = zel_vector3<float>(d.x * x + added.x, d.y * x + added.y, d.z * x + added.z);
        }
        // The spread scales the vertex about the mesh's origin before the centre shifts it. Vertex
        // 2, spread 0.5, centre 1 and deviation 0.2 give 2 plus or minus 0.1.
        p.pos.x = v.x * scale.x + mid.x + (next() - 0.5f) * deviation.x;
        p.pos.y = v.y * scale.y + mid.y + (next() - 0.5f) * deviation.y;
        p.pos.z = v.z * scale.z + mid.z + (next() - 0.5f) * deviation.z;
        p.orig_pos = p.pos;
        p.time = 0.0f;
        p.lifetime = lb - lw / 2.0f + next() * lw;
        // Must be kept in step with lifetime wherever that is written.
        p.one_div_lifetime = 1.0f / p.lifetime;
        if (sequential) {
          // The index is kept between runs, so the sequence goes on where the last spawn left it.
          vertex_index = vertex_index + 1 >= vertex_count ? 0 : vertex_index + 1;
        } else {
          const double pick = std::trunc(static_cast<double>(vertex_count) * static_cast<double>(next()));
          // With 8 vertices a draw of 0.99 gives 7.92 and so index 7; a draw of 1 would give 8,
          // which the limit turns into 7.
          vertex_index = pick >= static_cast<double>(vertex_count - 1) ? vertex_count - 1 : static_cast<uint64_t>(pick);
        }
        v = vertices.elements[vertex_index];
        credit -= 1.0f;
      }
      // A particle spawned in this run takes this step too, so it is published one step away from
      // orig_pos.
      p.pos.x += p.speed.x * dt;
      p.pos.y += p.speed.y * dt;
      p.pos.z += p.speed.z * dt;
    }
  }

  // Reached for a mesh without vertices too: the particles are then published unmoved, under a new
  // timestamp.
  publish(particlesystem, timestamp, particles);
}
