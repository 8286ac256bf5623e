/*
 * Draws two radial pictures, a star-like blob and rings, and hands them out as a bitmap or a GL
 * texture depending on output_mode. The shared class creates the texture when outputs are
 * declared, uploads a picture once it is published, unloads on stop and uploads again on start.
 * Each generator supplies its inputs and a fill loop, which computes an intensity per pixel and
 * lets shade apply the colour.
 */
#include "zel_bitmap_generators_shapes.h"

#include <cmath>
#include <cstdio>

#include "zel_texture/zel_texture.h"
#include "zel_texture/zel_texture_charge.h"

using namespace zel_bitmap_gen;

namespace {

const char* const shape_size_spec =
    "size:enum?8x8|16x16|32x32|64x64|128x128|256x256|512x512|1024x1024|2048x2048";

}  // namespace

// ---- shared part ----

// A module deleted without on_delete still ends its worker before its texture goes.
zel_bitmap_shape_generator::~zel_bitmap_shape_generator()
{
  join_worker();
  delete texture_;
}

void zel_bitmap_shape_generator::describe(zel_module_info* info, const char* bitmap_identifier,
                                          const char* texture_identifier)
{
  if (output_mode == 1) {
    info->identifier = texture_identifier;
    info->component_class = "texture";
    info->out_param_spec = "texture:texture";
  } else {
    info->identifier = bitmap_identifier;
    info->component_class = "bitmap";
    info->out_param_spec = "bitmap:bitmap";
  }
}

void zel_bitmap_shape_generator::declare_outputs(zel_module_param_list& out)
{
  declare_common(out, false);
  if (output_mode == 1) {
    // A repeated declaration would otherwise lose the earlier texture.
    release_texture();
    texture_ = new zel_texture();
    texture_->init_opengl_texture_2d();
    texture_out = create<ZEL_PARAM_TEXTURE>(out, "texture");
    if (texture_out) texture_out->set(texture_, 0);
  }
}

void zel_bitmap_shape_generator::published()
{
  if (output_mode != 1 || !texture_) return;
  // A stop releases the GL texture, and a start before the first picture makes no new one.
  if (texture_->texture_info->gl_name == 0) texture_->init_opengl_texture_2d();
  upload_texture();
  if (texture_out) texture_out->set(texture_, 0);
}

bool zel_bitmap_shape_generator::upload_texture()
{
  // The callers here ignore the result; run picks up a refused upload through retry_due.
  return zel_charged_upload(*this, *texture_, [&] { texture_->upload_ram_bitmap_2d(&bitmap, true, true); });
}

void zel_bitmap_shape_generator::run()
{
  zel_bitmap_generator::run();
  // A running worker may be writing the bitmap, so an upload has to wait until it is done.
  if (output_mode != 1 || !texture_ || running()) return;
  // A picture the state's memory refused is uploaded once the state has room for it.
  const int s = state();
  if ((s == ZEL_GENERATOR_FINISHED || s == ZEL_GENERATOR_CONSUMED) && texture_->gl_share.retry_due()) upload_texture();
}

void zel_bitmap_shape_generator::stop()
{
  // The texture object and the bitmap stay, so start can upload again without a new fill.
  if (output_mode == 1 && texture_) texture_->unload();
}

void zel_bitmap_shape_generator::start()
{
  if (output_mode != 1 || !texture_) return;
  const int s = state();
  // Only in these states does the record hold a finished picture that no worker writes.
  if (s == ZEL_GENERATOR_FINISHED || s == ZEL_GENERATOR_CONSUMED) {
    texture_->init_opengl_texture_2d();
    upload_texture();
  }
  if (texture_out) texture_out->set(texture_, 0);
}

void zel_bitmap_shape_generator::release_texture()
{
  if (!texture_) return;
  texture_->unload();
  delete texture_;
  texture_ = nullptr;
}

void zel_bitmap_shape_generator::on_delete()
{
  // The worker's fill writes through bitmap.data, so it has to end before the buffers are
  // released.
  join_worker();
  release_texture();
  release_buffers();
}

void zel_bitmap_shape_generator::snapshot_color()
{
  for (int i = 0; i < 4; i++) {
    const float c = vector_input(color_in, i);
    // Caps the top only; negative values and NaN pass on to shade.
    color_[i] = c > 1.0f ? 1.0f : c;
  }
  alpha_ = int_input(alpha_in);
}

// With alpha on, m scales only the alpha channel; otherwise it scales the colour and alpha stays
// constant. White at m = 0.5 passes 255, 255, 255 and 127.5 to channel, or 127.5 three times and
// then 255.
uint32_t zel_bitmap_shape_generator::shade(double m) const
{
  const float mf = (float)m;
  const float* c = color_;
  if (alpha_ != 0)
    return pack(channel(255.0f * c[0]), channel(255.0f * c[1]), channel(255.0f * c[2]),
                channel(255.0f * c[3] * mf));
  return pack(channel(255.0f * c[0] * mf), channel(255.0f * c[1] * mf), channel(255.0f * c[2] * mf),
              channel(255.0f * c[3]));
}

// ---- blob ----

double blob_intensity(float x, float y, float d, float arms, float attenuation, float star_flower, float angle)
{
  // x comes first, so the angle is measured from the y axis.
  const double theta = std::atan2((double)x, (double)y);
  // The half goes with the fabs below: over a full turn the cosine's argument covers arms * pi, so
  // its absolute value peaks arms times.
  const float c = std::cos((float)(theta * arms / 2.0 + angle));
  // With star_flower 0 and |c| = 1 this is 1 - d: at d = 0.5 and attenuation 1, 0.5 times cos(pi /
  // 4) returns 0.354. A negative base with a fractional attenuation gives NaN, which the test
  // below lets through.
  const float b = (d * (star_flower - 1.0f) - star_flower) * std::fabs(c) + 1.0f;
  float v = (float)std::pow((double)b, (double)attenuation);
  // Values above 2 drop to 1 rather than to 2, while 1.8 stays as it is.
  if (v > 2.0f) v = 1.0f;
  const float half_pi_d = d * 3.14159265358979323846f / 2.0f;
  // Fades to 0 at d = 1 and changes sign beyond it, as in the corners, so callers have to expect
  // negative results.
  return std::cos((double)half_pi_d) * (double)v;
}

void module_bitmap_generators_blob::module_info(zel_module_info* info)
{
  describe(info, "bitmaps;generators;blob||bitmaps;generators;particles;blob", "texture;particles;blob");
  info->description = "Generates blobs,stars or leaf\ndepending on parameters.\nPlay with the params :)";
  info->in_param_spec =
      zel_string("settings:complex{arms:float,attenuation:float,star_flower:float,angle:float,color:float4?"
                 "default_controller=controller_col,alpha:enum?no|yes},") +
      shape_size_spec;
}

void module_bitmap_generators_blob::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  arms_in = create<ZEL_PARAM_FLOAT>(in, "arms");
  attenuation_in = create<ZEL_PARAM_FLOAT>(in, "attenuation");
  set_default(attenuation_in, {0.1f});
  size_in = create<ZEL_PARAM_INT>(in, "size");
  set_default(size_in, {4});
  alpha_in = create<ZEL_PARAM_INT>(in, "alpha");
  color_in = create<ZEL_PARAM_FLOAT4>(in, "color");
  set_default(color_in, {1.0f, 1.0f, 1.0f, 1.0f});
  star_flower_in = create<ZEL_PARAM_FLOAT>(in, "star_flower");
  angle_in = create<ZEL_PARAM_FLOAT>(in, "angle");
  declare_outputs(out);
}

void module_bitmap_generators_blob::take_snapshot()
{
  arms_ = float_input(arms_in);
  attenuation_ = float_input(attenuation_in);
  star_flower_ = float_input(star_flower_in);
  angle_ = float_input(angle_in);
  snapshot_color();
}

void module_bitmap_generators_blob::fill()
{
  const int n = bitmap_size, h = n / 2;
  // Stretches the centred positions: for n = 8, -4 becomes -4.83 and 3 becomes 4.5. With k = 1/5,
  // d is 0.97 at the middle of the left edge and 1.37 in the first corner, so the fade ends near
  // the rim. n must exceed 2.
  const float s = (float)n / (float)(n - 2);
  const float k = 1.0f / (float)(h + 1);
  uint32_t* p = reinterpret_cast<uint32_t*>(bitmap.data);
  for (int i = -h; i < h; i++) {
    const float y = (float)i * s + 0.5f;
    for (int j = -h; j < h; j++) {
      const float x = (float)j * s + 0.5f;
      const float d = std::sqrt(x * x + y * y) * k;
      *p++ = shade(blob_intensity(x, y, d, arms_, attenuation_, star_flower_, angle_));
    }
  }
}

// ---- concentric circles ----

void module_bitmap_generators_concentric_circles::module_info(zel_module_info* info)
{
  describe(info, "bitmaps;generators;concentric_circles||bitmaps;generators;particles;concentric_circles",
           "texture;particles;concentric_circles");
  info->description = "Generates a texture with concentric circles.";
  info->in_param_spec =
      zel_string("settings:complex{frequency:float?min=0.0,attenuation:float?default_controller=controller_slider&"
                 "min=0.0,color:float4?default_controller=controller_col,alpha:enum?no|yes},") +
      shape_size_spec;
}

void module_bitmap_generators_concentric_circles::declare_params(zel_module_param_list& in,
                                                                 zel_module_param_list& out)
{
  loading_done = true;
  frequency_in = create<ZEL_PARAM_FLOAT>(in, "frequency");
  set_default(frequency_in, {1.0f});
  attenuation_in = create<ZEL_PARAM_FLOAT>(in, "attenuation");
  set_default(attenuation_in, {2.0f});
  size_in = create<ZEL_PARAM_INT>(in, "size");
  set_default(size_in, {4});
  alpha_in = create<ZEL_PARAM_INT>(in, "alpha");
  color_in = create<ZEL_PARAM_FLOAT4>(in, "color");
  set_default(color_in, {1.0f, 1.0f, 1.0f, 1.0f});
  angle_in = create<ZEL_PARAM_FLOAT>(in, "angle");
  declare_outputs(out);
}

void module_bitmap_generators_concentric_circles::take_snapshot()
{
  frequency_ = float_input(frequency_in);
  attenuation_ = float_input(attenuation_in);
  snapshot_color();
}

void module_bitmap_generators_concentric_circles::fill()
{
  const double pi = 3.14159265358979323846;
  const int n = bitmap_size, h = n / 2;
  const float s = (float)n / (float)(n - 2);
  const float k = 1.0f / (float)(h + 1);
  const float twice_frequency = 2.0f * frequency_;
  std::printf("%f        %f\n", (double)attenuation_, (double)twice_frequency);
  std::fflush(stdout);
  uint32_t* p = reinterpret_cast<uint32_t*>(bitmap.data);
  for (int i = -h; i < h; i++) {
    const float y = (float)i * s + 0.5f;
    for (int j = -h; j < h; j++) {
      const float x = (float)j * s + 0.5f;
      const double d = std::sqrt(x * x + y * y) * k;
      // At frequency 1 the rings peak at d = 0, 0.5 and 1, with dark circles at 0.25 and 0.75 for
      // a positive attenuation; raising it narrows the rings. fabs keeps the base from going
      // negative, where a fractional exponent would give NaN. The last cosine fades outwards: d =
      // 0.5 gives 0.707.
      const double m =
          std::pow(std::fabs(std::cos(pi * (double)twice_frequency * d)), (double)attenuation_) * std::cos(pi / 2.0 * d);
      *p++ = shade(m);
    }
  }
}
