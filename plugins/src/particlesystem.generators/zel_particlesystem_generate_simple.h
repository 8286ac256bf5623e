// The basic spray emitter: particles spawned at one point with random sizes, speeds,
// orientations and lifetimes, moved and turned every frame, re-spawned when they die.
#ifndef ZEL_PARTICLESYSTEM_GENERATE_SIMPLE_H
#define ZEL_PARTICLESYSTEM_GENERATE_SIMPLE_H

#include "foundation/zel_mersenne_twister.h"
#include "zel_particlesystem_generators_common.h"

class module_particlesystem_generate_simple : public zel_module {
 public:
  module_particlesystem_generate_simple();
  ~module_particlesystem_generate_simple() override;

  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;
  void on_delete() override;

  zel_module_param_particlesystem* particlesystem = nullptr;
  zel_module_param_float3* emitter_position = nullptr;
  zel_module_param_float* speed_x = nullptr;
  zel_module_param_float* speed_y = nullptr;
  zel_module_param_float* speed_z = nullptr;
  zel_module_param_int* speed_type = nullptr;
  zel_module_param_int* time_source = nullptr;
  zel_module_param_float4* color = nullptr;
  zel_module_param_float* particles_per_second = nullptr;
  zel_module_param_float* num_particles = nullptr;
  zel_module_param_float* particle_size_base = nullptr;
  zel_module_param_float* particle_size_random_weight = nullptr;
  zel_module_param_float* particle_lifetime_base = nullptr;
  zel_module_param_float* particle_lifetime_random_weight = nullptr;
  zel_module_param_quaternion* particle_rotation_dir = nullptr;

  zel_particle_array* particles = nullptr;
  int32_t timestamp = 0;
  bool reset = false;
  mt_state* random = nullptr;

 private:
  // Slots below this index have been written since the array was made; slots past it that the
  // array grows into get the reset values.
  uint64_t initialised = 0;
  zel_particlesystem_generators::particle_shares shares;  // the particles in the state's budget
  zel_quaternion<float> working;

  void reset_slot(zel_particle<float>& p);
  void reset_pass();
  // Makes slots 0 .. count - 1 exist; false when the storage cannot be had.
  bool grow_to(uint64_t count);
};

#endif
