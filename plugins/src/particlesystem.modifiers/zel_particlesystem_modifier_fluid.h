// The fluid modifier: a 40 x 40 two-dimensional velocity field (stable fluids: implicit diffusion,
// pressure projection, semi-Lagrangian advection) stirred by a moving point, stepped once a frame,
// that sets the x and z speeds of every particle from the cell under it.
#ifndef ZEL_PARTICLESYSTEM_MODIFIER_FLUID_H
#define ZEL_PARTICLESYSTEM_MODIFIER_FLUID_H

#include "zel_particlesystem_modifiers_common.h"

class module_particlesystem_modifier_fluid : public zel_module {
 public:
  static constexpr int grid_n = 40;
  static constexpr int grid_size = (grid_n + 2) * (grid_n + 2);

  ~module_particlesystem_modifier_fluid() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  static void vel_step(int n, float* u, float* v, float* u_prev, float* v_prev, float viscosity, float dt);
  static void project(int n, float* u, float* v, float* p, float* div);
  // The grid column or row of a particle coordinate: rounded half away from zero, kept to
  // 1 .. n (NaN gives 1).
  static int particle_cell(float coordinate, int n);

  zel_module_param_particlesystem* in_particlesystem = nullptr;
  zel_module_param_particlesystem* particlesystem = nullptr;
  zel_module_param_float3* actor = nullptr;
  zel_module_param_float* strength = nullptr;
  zel_module_param_int* draw_velocity = nullptr;

  int n = grid_n;
  float viscosity = 0.001f;
  float force = 20.8f;
  // Cell (i, j) is element i + (n + 2) j; rows and columns 0 and n + 1 are the border. Fixed
  // size, so there is nothing to allocate and nothing that can fail.
  float u[grid_size] = {};
  float v[grid_size] = {};
  float u_prev[grid_size] = {};
  float v_prev[grid_size] = {};
  float previous_x = 0.0f;
  float previous_y = 0.0f;

  static int index(int i, int j) { return i + (grid_n + 2) * j; }
};

#endif
