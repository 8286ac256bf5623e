// Decorative meshes: the kaleidoscope disc (or dome) with mirrored texture coordinates, a star
// of 100 worms chasing a wandering rotation, and a fixed curved thorn.
#ifndef ZEL_MESH_DECORATIVE_H
#define ZEL_MESH_DECORATIVE_H

#include <cstdint>

#include "zel_mesh_basic_solids.h"

class module_mesh_kaleidoscope : public module_mesh_generator_base {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_float* hemispheric = nullptr;
};

// One point of a worm: its rotation and how fast it follows the worm's target.
struct star_line {
  float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // x, y, z, w
  float speed = 0.0f;
};

struct star_worm {
  zel_color<float> color{0.0f, 0.0f, 0.0f, 0.5f};
  float phase[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float frequency[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  zel_avector_nd<star_line> lines;
};

class module_mesh_star : public module_mesh_generator_base {
 public:
  static constexpr int worm_count = 100;
  static constexpr int line_count = 20;

  ~module_mesh_star() override;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_float_array* paths = nullptr;  // read by nothing; states connect it
  bool build = true;
  zel_avector<star_worm*> worms;

 private:
  void make_worms();
};

class module_mesh_thorn : public module_mesh_generator_base {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;
};

#endif
