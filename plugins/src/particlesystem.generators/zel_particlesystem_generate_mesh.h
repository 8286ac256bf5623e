// The mesh spray emitter: particles spawned at the vertices of an input mesh (in sequence or at
// random), scaled, shifted and jittered, at a rate banked from frame to frame. Its random numbers
// come from a table filled whenever the particles are laid out anew.
#ifndef ZEL_PARTICLESYSTEM_GENERATE_MESH_H
#define ZEL_PARTICLESYSTEM_GENERATE_MESH_H

#include "foundation/zel_mersenne_twister.h"
#include "zel_particlesystem_generators_common.h"

class module_particlesystem_generate_mesh : public zel_module {
 public:
  module_particlesystem_generate_mesh();
  ~module_particlesystem_generate_mesh() override;

  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;
  void on_delete() override;

  zel_module_param_particlesystem* particlesystem = nullptr;
  zel_module_param_mesh* mesh_in = nullptr;
  zel_module_param_float3* center = nullptr;
  zel_module_param_float3* spread = nullptr;
  zel_module_param_float3* add_vector = nullptr;
  zel_module_param_float3* random_deviation = nullptr;
  zel_module_param_int* time_source = nullptr;
  zel_module_param_float* speed_multiplier = nullptr;
  zel_module_param_float* speed_random_value = nullptr;
  zel_module_param_float* speed_x = nullptr;
  zel_module_param_float* speed_y = nullptr;
  zel_module_param_float* speed_z = nullptr;
  zel_module_param_int* speed_type = nullptr;
  zel_module_param_int* pick_type = nullptr;
  zel_module_param_float* particles_per_second = nullptr;
  zel_module_param_float4* color = nullptr;
  zel_module_param_float* num_particles = nullptr;
  zel_module_param_float* particle_size_base = nullptr;
  zel_module_param_float* particle_size_random_weight = nullptr;
  zel_module_param_float* particle_lifetime_base = nullptr;
  zel_module_param_float* particle_lifetime_random_weight = nullptr;
  zel_module_param_int* initial_lifetime_random = nullptr;

  // n particles and one zeroed slot after them.
  zel_particle_array* particles = nullptr;
  zel_particlesystem_generators::particle_shares shares;  // the particles in the state's budget
  int32_t timestamp = 0;
  bool reset = false;
  mt_state* random = nullptr;
  // 10 n draws and a final 0; no run reads more than that from its random start.
  zel_array<float> random_table;
  uint64_t cursor = 0;  // index of the next table value
  float credit = 0.0f;  // particles that may still be spawned, at most one second's worth
  uint64_t vertex_index = 0;

 private:
  // The next table value (0 past the end, which the table's size rules out).
  float next()
  {
    return cursor < random_table.used ? random_table.elements[cursor++] : 0.0f;
  }
  // Lays out n particles anew and refills the table; false when the storage cannot be had.
  bool reinitialise(uint64_t n);
};

#endif
