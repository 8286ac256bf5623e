// The blob (soft spots, stars and leaves) and concentric circles generators. Each comes as a
// bitmap producer (output_mode 0) and as a texture producer (output_mode 1) that uploads every
// picture it publishes, mipmapped and with its rows flipped.
#ifndef ZEL_PLUGIN_BITMAP_GENERATORS_SHAPES_H
#define ZEL_PLUGIN_BITMAP_GENERATORS_SHAPES_H

#include "zel_bitmap_generator.h"

class zel_texture;

// The part the two classes share: the texture output and its life across stop and start.
class zel_bitmap_shape_generator : public zel_bitmap_generator {
 public:
  explicit zel_bitmap_shape_generator(int mode) : zel_bitmap_generator(8, true, false), output_mode(mode) {}
  ~zel_bitmap_shape_generator() override;

  void run() override;
  void stop() override;
  void start() override;
  void on_delete() override;

  int32_t output_mode = 0;  // 0 bitmap output, 1 texture output
  zel_texture* texture() const { return texture_; }

 protected:
  void describe(zel_module_info* info, const char* bitmap_identifier, const char* texture_identifier);
  // The outputs after the class's inputs.
  void declare_outputs(zel_module_param_list& out);
  void published() override;
  // The record into the texture, charged to the state: false when its memory refused it.
  bool upload_texture();
  void release_texture();

  zel_module_param_int* alpha_in = nullptr;
  zel_module_param_float4* color_in = nullptr;
  zel_module_param_texture* texture_out = nullptr;
  zel_texture* texture_ = nullptr;  // owned, texture mode only

  // The colour components each limited to at most 1, and the alpha switch.
  float color_[4] = {0, 0, 0, 0};
  int alpha_ = 0;
  void snapshot_color();
  // Writes the pixel at p from the intensity m (rounded to float first).
  uint32_t shade(double m) const;
};

class module_bitmap_generators_blob : public zel_bitmap_shape_generator {
 public:
  explicit module_bitmap_generators_blob(int mode) : zel_bitmap_shape_generator(mode) {}
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;

 protected:
  void take_snapshot() override;
  void fill() override;

 private:
  zel_module_param_float* arms_in = nullptr;
  zel_module_param_float* attenuation_in = nullptr;
  zel_module_param_float* star_flower_in = nullptr;
  zel_module_param_float* angle_in = nullptr;
  float arms_ = 0, attenuation_ = 0, star_flower_ = 0, angle_ = 0;
};

class module_bitmap_generators_concentric_circles : public zel_bitmap_shape_generator {
 public:
  explicit module_bitmap_generators_concentric_circles(int mode) : zel_bitmap_shape_generator(mode) {}
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;

 protected:
  void take_snapshot() override;
  void fill() override;

 private:
  zel_module_param_float* frequency_in = nullptr;
  zel_module_param_float* attenuation_in = nullptr;
  zel_module_param_float* angle_in = nullptr;  // declared for states that set it; never read
  float frequency_ = 0, attenuation_ = 0;
};

// The blob's intensity at (x, y) for d = its scaled distance; shared with the Perlin mask.
double blob_intensity(float x, float y, float d, float arms, float attenuation, float star_flower, float angle);

#endif
