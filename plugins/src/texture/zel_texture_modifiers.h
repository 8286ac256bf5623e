// Modules of the texture library that hand a texture on without drawing: bitmap2texture (a
// module's bitmap as a 2D texture), translate, scale and rotate (the input's GL texture with one
// more operation on its texture transform chain), tex_parameters (sampling settings of the
// input's GL texture) and the dummy.
#ifndef ZEL_PLUGIN_TEXTURE_MODIFIERS_H
#define ZEL_PLUGIN_TEXTURE_MODIFIERS_H

#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "module/zel_module_values.h"
#include "zel_texture/zel_texture.h"

class module_texture_load_bitmap2texture : public zel_module {
 public:
  ~module_texture_load_bitmap2texture() override;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;
  void start() override;
  void stop() override;
  void on_delete() override;

  zel_texture* texture() const { return output_texture; }

 private:
  bool use_mipmaps() const;
  // The bitmap into the texture, charged to the state: false when its memory refused it.
  bool upload();

  zel_module_param_bitmap* bitmap_in = nullptr;
  zel_module_param_int* mipmaps = nullptr;
  zel_module_param_texture* texture_out = nullptr;
  zel_bitmap* bitmap = nullptr;  // the input's value last read
  int uploaded_timestamp = 0;
  zel_texture* output_texture = nullptr;  // owned
};

// Translate, scale and rotate share everything but their operation: a texture object of their
// own that names the input's GL texture and carries the embedded transform after the input's.
class zel_texture_transform_module : public zel_module {
 public:
  ~zel_texture_transform_module() override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;
  void on_delete() override;

  zel_texture* texture() const { return own_texture; }

  // Longest chain of transforms run follows before it gives up and treats it as a loop.
  static constexpr int max_chain = 4096;

 protected:
  zel_texture_transform_module(zel_transform_obj* embedded, const char* out_name)
      : embedded_(embedded), out_name_(out_name)
  {
  }
  virtual void declare_operation(zel_module_param_list& in) = 0;
  virtual void store_operation() = 0;

  zel_module_param_texture* texture_in = nullptr;
  zel_module_param_texture* texture_out = nullptr;
  zel_texture* own_texture = nullptr;  // owned; its GL texture is the input's

 private:
  void release_own_texture();
  // True when following the chain from first reaches the embedded transform (or does not end).
  bool chain_reaches_embedded(zel_transform_obj* first) const;

  zel_transform_obj* embedded_;
  const char* out_name_;
};

class module_texture_translate : public zel_texture_transform_module {
 public:
  module_texture_translate() : zel_texture_transform_module(&transform_, "texture_translate_out") {}
  void module_info(zel_module_info* info) override;
  zel_transform_translate* transform() { return &transform_; }

 protected:
  void declare_operation(zel_module_param_list& in) override;
  void store_operation() override;

 private:
  zel_module_param_float3* translation_vector = nullptr;
  zel_transform_translate transform_;
};

class module_texture_scale : public zel_texture_transform_module {
 public:
  module_texture_scale() : zel_texture_transform_module(&transform_, "texture_scale_out") {}
  void module_info(zel_module_info* info) override;
  zel_transform_scale* transform() { return &transform_; }

 protected:
  void declare_operation(zel_module_param_list& in) override;
  void store_operation() override;

 private:
  zel_module_param_float3* scale_vector = nullptr;
  zel_transform_scale transform_;
};

class module_texture_rotate : public zel_texture_transform_module {
 public:
  module_texture_rotate() : zel_texture_transform_module(&transform_, "texture_rotate_out") {}
  void module_info(zel_module_info* info) override;
  zel_transform_rotate* transform() { return &transform_; }

 protected:
  void declare_operation(zel_module_param_list& in) override;
  void store_operation() override;

 private:
  zel_module_param_float3* rotation_axis = nullptr;
  zel_module_param_float* rotation_angle = nullptr;
  zel_transform_rotate transform_;
};

class module_texture_parameter : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;
  void start() override;

 private:
  void apply(zel_texture* texture);

  zel_module_param_texture* texture_in = nullptr;
  zel_module_param_int* wrap_s = nullptr;
  zel_module_param_int* wrap_t = nullptr;
  zel_module_param_int* min_filter = nullptr;
  zel_module_param_int* mag_filter = nullptr;
  zel_module_param_int* anisotropic_filtering = nullptr;
  zel_module_param_float4* border_color = nullptr;
  zel_module_param_texture* texture_out = nullptr;
  zel_texture* input = nullptr;  // the input's value last read
};

class module_texture_dummy : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

 private:
  zel_module_param_texture* texture_in = nullptr;
  zel_module_param_texture* texture_out = nullptr;
};

#endif
