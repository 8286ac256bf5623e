// Five of the particle modifiers: a size multiplier, a size noise, a wind, a gravity (a pull
// towards a centre with friction) and a floor (walls that stop or bounce particles). Each takes
// the particle system on "in_particlesystem", changes its particles in place and passes the same
// value on as "particlesystem".
#ifndef ZEL_PARTICLESYSTEM_MODIFIERS_H
#define ZEL_PARTICLESYSTEM_MODIFIERS_H

#include "foundation/zel_mersenne_twister.h"
#include "zel_particlesystem_modifiers_common.h"

class module_particlesystem_modifier_size_mult : public zel_module {
 public:
  ~module_particlesystem_modifier_size_mult() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_particlesystem* in_particlesystem = nullptr;
  zel_module_param_particlesystem* particlesystem = nullptr;
  zel_module_param_float* strength = nullptr;
  zel_module_param_int* size_type = nullptr;
};

class module_particlesystem_modifier_size_noise : public zel_module {
 public:
  module_particlesystem_modifier_size_noise();
  ~module_particlesystem_modifier_size_noise() override;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_particlesystem* in_particlesystem = nullptr;
  zel_module_param_particlesystem* particlesystem = nullptr;
  zel_module_param_float* strength = nullptr;
  zel_module_param_int* size_type = nullptr;

  mt_state* random = nullptr;
  // Factors in [0, 1): two for each particle there has ever been, drawn once, never redrawn.
  zel_array<float> pool;
  uint64_t cursor = 0;  // first factor of the current frame
};

class module_particlesystem_modifier_wind : public zel_module {
 public:
  ~module_particlesystem_modifier_wind() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_particlesystem* in_particlesystem = nullptr;
  zel_module_param_particlesystem* particlesystem = nullptr;
  zel_module_param_float3* wind = nullptr;
};

class module_particlesystem_modifier_gravity : public zel_module {
 public:
  ~module_particlesystem_modifier_gravity() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_particlesystem* in_particlesystem = nullptr;
  zel_module_param_particlesystem* particlesystem = nullptr;
  zel_module_param_int* mass_type = nullptr;
  zel_module_param_int* time_source = nullptr;
  zel_module_param_float* uniform_mass = nullptr;
  zel_module_param_float3* center = nullptr;
  zel_module_param_float3* amount = nullptr;
  zel_module_param_float3* friction = nullptr;
};

class module_particlesystem_modifier_floor : public zel_module {
 public:
  ~module_particlesystem_modifier_floor() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_particlesystem* in_particlesystem = nullptr;
  zel_module_param_particlesystem* particlesystem = nullptr;
  zel_module_param_int* floor_on[3] = {nullptr, nullptr, nullptr};  // x_floor, y_floor, z_floor
  zel_module_param_int* bounce[3] = {nullptr, nullptr, nullptr};
  zel_module_param_float* loss[3] = {nullptr, nullptr, nullptr};
  zel_module_param_int* refraction = nullptr;
  zel_module_param_float3* refraction_amount = nullptr;
  zel_module_param_float3* floor = nullptr;

  // Scatter values in [0, 1) from rand(): ten for each particle there has ever been.
  zel_array<float> pool;
  uint64_t cursor = 0;  // next value to take

 private:
  float take() { return cursor < pool.used ? pool.elements[cursor++] : 0.0f; }
};

#endif
