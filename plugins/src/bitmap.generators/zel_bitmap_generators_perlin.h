// Fractal gradient noise ("clouds"): octaves of 2-D Perlin noise raised to a power, optionally
// masked by the blob shape, tinted, as 8-bit or float RGBA pixels.
#ifndef ZEL_PLUGIN_BITMAP_GENERATORS_PERLIN_H
#define ZEL_PLUGIN_BITMAP_GENERATORS_PERLIN_H

#include <cstdlib>

#include "zel_bitmap_generator.h"

// Gradient noise over tables of 1024 entries drawn for one seed. The draws follow the C
// library's srand(seed)/rand() sequence, taken from a generator state of the object's own, so
// building tables on a worker neither reseeds nor disturbs the process's rand().
class Perlin {
 public:
  static constexpr int table_size = 1024;
  static constexpr int table_mask = 1023;
  static constexpr int offset = 4096;

  Perlin(int octaves, float frequency, float amplitude, int seed);

  float noise1(float x);
  float noise2(float* v);
  float noise3(float* v);
  // The octave sum of noise2 at v, which it scales in place.
  float perlin_noise_2D(float* v);

  static void normalize2(float* v);
  static void normalize3(float* v);

  int octaves;
  float frequency;
  float amplitude;
  int seed;
  int permutation[table_size + table_size + 2];
  float gradient3[table_size + table_size + 2][3];
  float gradient2[table_size + table_size + 2][2];
  float gradient1[table_size + table_size + 2];
  bool tables_pending = true;

  void init();

 private:
  void seed_generator();
  void build_tables();
  int next_rand();
  float r();

  random_data random_;
  int32_t random_state_[32];  // 128 bytes: the state size srand/rand use
};

class module_bitmap_perlin_noise : public zel_bitmap_generator {
 public:
  module_bitmap_perlin_noise() : zel_bitmap_generator(8, false, true) {}
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;

 protected:
  int wanted_kind() const override;
  void take_snapshot() override;
  void fill() override;

 private:
  zel_module_param_float* rand_seed_in = nullptr;
  zel_module_param_float* strength_in = nullptr;
  zel_module_param_int* enable_blob_in = nullptr;
  zel_module_param_float* arms_in = nullptr;
  zel_module_param_float* attenuation_in = nullptr;
  zel_module_param_float* star_flower_in = nullptr;
  zel_module_param_float* angle_in = nullptr;
  zel_module_param_int* frequency_in = nullptr;
  zel_module_param_int* octave_in = nullptr;
  zel_module_param_int* bitmap_type_in = nullptr;
  zel_module_param_int* alpha_in = nullptr;
  zel_module_param_float4* color_in = nullptr;

  int32_t seed_ = 0;
  float strength_ = 0;
  int enable_blob_ = 0;
  float arms_ = 0, attenuation_ = 0, star_flower_ = 0, angle_ = 0;
  int frequency_ = 0, octave_ = 0, alpha_ = 0;
  float color_[4] = {0, 0, 0, 0};
};

#endif
