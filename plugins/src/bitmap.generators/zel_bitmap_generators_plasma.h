// The sine plasma (each channel a product of two sines, scaled, offset and wrapped into a byte)
// and the subplasma (random bytes on a coarse grid from a seeded Mersenne Twister, filled in by
// cubic interpolation along the grid rows, then along every column; an opaque grey picture that
// tiles seamlessly).
#ifndef ZEL_PLUGIN_BITMAP_GENERATORS_PLASMA_H
#define ZEL_PLUGIN_BITMAP_GENERATORS_PLASMA_H

#include "zel_bitmap_generator.h"

class module_bitmap_plasma : public zel_bitmap_generator {
 public:
  module_bitmap_plasma() : zel_bitmap_generator(7, false, true) {}
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void stop() override {}
  void start() override {}

 protected:
  void take_snapshot() override;
  void fill() override;

 private:
  zel_module_param_float4* col_amp_in = nullptr;
  zel_module_param_float4* col_ofs_in = nullptr;
  zel_module_param_float3* period_in[4] = {nullptr, nullptr, nullptr, nullptr};
  zel_module_param_float3* ofs_in[4] = {nullptr, nullptr, nullptr, nullptr};
  float amp_[4] = {0, 0, 0, 0}, col_ofs_[4] = {0, 0, 0, 0};
  float period_[4][2] = {}, ofs_[4][2] = {};
};

class module_bitmap_subplasma : public zel_bitmap_generator {
 public:
  module_bitmap_subplasma() : zel_bitmap_generator(7, false, true) {}
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;

 protected:
  void take_snapshot() override;
  void fill() override;

 private:
  zel_module_param_float* rand_seed_in = nullptr;
  zel_module_param_int* amplitude_in = nullptr;
  int32_t seed_ = 0;
  int amplitude_ = 0;
};

// The cubic through a, b, c, d at t (b at 0, c at 1), truncated toward zero: above 255 gives -1
// (255 as a byte), below 0 and a result that is not finite give 0.
int catmullrom_interpolate(int a, int b, int c, int d, float t);

#endif
