/*
 * Fills bitmaps in two ways. The plasma evaluates a product of two sines for each channel and
 * wraps it into a byte. The subplasma puts seeded random bytes on a coarse grid, interpolates
 * along the grid rows and then along all columns, and copies the value into red, green and blue.
 * In both, take_snapshot copies inputs into members, which fill reads instead of the parameters.
 */
#include "zel_bitmap_generators_plasma.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/zel_mersenne_twister.h"

using namespace zel_bitmap_gen;

namespace {

const char* const period_names[4] = {"r_period", "g_period", "b_period", "a_period"};
const char* const offset_names[4] = {"r_ofs", "g_ofs", "b_ofs", "a_ofs"};

}  // namespace

// ---- plasma ----

void module_bitmap_plasma::module_info(zel_module_info* info)
{
  info->identifier = "bitmaps;generators;plasma";
  info->component_class = "bitmap";
  info->out_param_spec = "bitmap:bitmap";
  info->description = "Generates a Sin-plasma bitmap";
  info->in_param_spec =
      "settings:complex{col_amp:float4?default_controller=controller_col,col_ofs:float4?default_controller="
      "controller_col,period:complex{r_period:float3,g_period:float3,b_period:float3,a_period:float3},ofs:complex{"
      "r_ofs:float3,g_ofs:float3,b_ofs:float3,a_ofs:float3}},size:enum?8x8|16x16|32x32|64x64|128x128|256x256|"
      "512x512|1024x1024";
}

void module_bitmap_plasma::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  col_amp_in = create<ZEL_PARAM_FLOAT4>(in, "col_amp");
  set_default(col_amp_in, {1.0f, 1.0f, 1.0f, 1.0f});
  col_ofs_in = create<ZEL_PARAM_FLOAT4>(in, "col_ofs");
  // A period of 0 makes the sine 0, so blue and alpha are by default a flat 127 at amplitude 1 and
  // offset 0. take_snapshot does not read the third component.
  const float period_defaults[4][3] = {{1, 1, 0}, {1, 16, 0}, {0, 0, 0}, {0, 0, 0}};
  for (int k = 0; k < 4; k++) {
    period_in[k] = create<ZEL_PARAM_FLOAT3>(in, period_names[k]);
    set_default(period_in[k], {period_defaults[k][0], period_defaults[k][1], period_defaults[k][2]});
  }
  for (int k = 0; k < 4; k++) ofs_in[k] = create<ZEL_PARAM_FLOAT3>(in, offset_names[k]);
  // Declared so that states setting them load; the picture does not depend on them.
  create<ZEL_PARAM_FLOAT>(in, "arms");
  set_default(create<ZEL_PARAM_FLOAT>(in, "attenuation"), {0.1f});
  size_in = create<ZEL_PARAM_INT>(in, "size");
  set_default(size_in, {4});
  create<ZEL_PARAM_FLOAT>(in, "star_flower");
  create<ZEL_PARAM_FLOAT>(in, "angle");
  declare_common(out, true);
}

void module_bitmap_plasma::take_snapshot()
{
  for (int k = 0; k < 4; k++) {
    amp_[k] = vector_input(col_amp_in, k);
    col_ofs_[k] = vector_input(col_ofs_in, k);
    for (int a = 0; a < 2; a++) {
      period_[k][a] = vector_input(period_in[k], a);
      ofs_[k][a] = vector_input(ofs_in[k], a);
    }
  }
}

void module_bitmap_plasma::fill()
{
  const int n = bitmap_size, h = n / 2;
  // One full turn across the bitmap, so whole-number periods join at the edges.
  const float step = 6.2831855f / (float)n;
  float amp127[4], ofs127[4];
  for (int k = 0; k < 4; k++) {
    amp127[k] = 127.0f * amp_[k];
    ofs127[k] = 127.0f * col_ofs_[k];
  }
  uint32_t* p = reinterpret_cast<uint32_t*>(bitmap.data);
  for (int i = -h; i < h; i++) {
    const float y = (float)i * step;
    double row[4];
    // The y factor is constant along a row. The offset is added before the period multiplies, so
    // it shifts the wave by the same distance whatever the period.
    for (int k = 0; k < 4; k++) row[k] = std::sin((double)((y + ofs_[k][1]) * period_[k][1]));
    for (int j = -h; j < h; j++) {
      const float x = (float)j * step;
      uint32_t bytes[4];
      for (int k = 0; k < 4; k++) {
        const double s = std::sin((double)((x + ofs_[k][0]) * period_[k][0])) * row[k];
        // With amplitude 1 and offset 0, a product of 0 gives 127 and 1 gives 254; at amplitude 2,
        // 1 gives 508, which wraps to 253. fabs folds negative values upwards, so the rounded
        // remainder lies in 0 to 255 and fits a byte.
        const double v = std::fabs((s + 1.0) * (double)amp127[k] + (double)ofs127[k]);
        // Rounded half away from zero; a non-finite value (an infinite setting) gives 0.
        const double w = std::round(std::fmod(v, 255.0));
        bytes[k] = std::isfinite(w) ? (uint32_t)w : 0u;
      }
      *p++ = pack(bytes[0], bytes[1], bytes[2], bytes[3]);
    }
  }
}

// ---- subplasma ----

int catmullrom_interpolate(int a, int b, int c, int d, float t)
{
  // Coefficients of a cubic that equals b at t = 0 and c at t = 1, with slope c - a at the start.
  // For 0, 200, 250, 0 at t = 0.5, p = -50, q = -150 and r = 250 give 281.25, which returns -1.
  const int p = (d - c) - (a - b);
  const int q = (a - b) - p;
  const int r = c - a;
  const float f = (((float)p * t + (float)q) * t + (float)r) * t + (float)b;
  if (!std::isfinite(f) || f < 0.0f) return 0;
  if (f >= 256.0f) return -1;
  return (int)f;
}

void module_bitmap_subplasma::module_info(zel_module_info* info)
{
  info->identifier = "bitmaps;generators;subplasma";
  info->component_class = "bitmap";
  info->out_param_spec = "bitmap:bitmap";
  info->description = "Generates a plasma bitmap";
  info->in_param_spec =
      "rand_seed:float,size:enum?8x8|16x16|32x32|64x64|128x128|256x256|512x512|1024x1024,amplitude:enum?2|4|8|16|"
      "32|64|128|256|512";
}

void module_bitmap_subplasma::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  rand_seed_in = create<ZEL_PARAM_FLOAT>(in, "rand_seed");
  set_default(rand_seed_in, {4.0f});
  size_in = create<ZEL_PARAM_INT>(in, "size");
  set_default(size_in, {4});
  amplitude_in = create<ZEL_PARAM_INT>(in, "amplitude");
  declare_common(out, true);
}

void module_bitmap_subplasma::take_snapshot()
{
  seed_ = truncate_int32(float_input(rand_seed_in));
  amplitude_ = option_input(amplitude_in, 8);
}

void module_bitmap_subplasma::fill()
{
  const int n = bitmap_size;
  const int g = 2 << amplitude_;
  const int s = (int)((float)n / (float)g);  // 0 when the grid has more points than pixels
  // As a mask this wraps coordinates only if n is a power of two; column -s then lands on n - s,
  // which makes the picture tile.
  const int m = n - 1;
  std::vector<unsigned char> v((size_t)n * (size_t)n, 0);
  auto at = [&](int y, int x) -> unsigned char& { return v[(size_t)(y & m) * (size_t)n + (size_t)(x & m)]; };

  std::unique_ptr<mt_state> state(new mt_state);
  mts_seed32(state.get(), 1);
  mts_seed32(state.get(), (uint32_t)seed_);
  for (int gy = 0; gy < g; gy++)
    for (int gx = 0; gx < g; gx++) at(gy * s, gx * s) = (unsigned char)(mts_lrand(state.get()) & 0xff);

  // With s = 0 this is infinity, so t is not finite, each interpolation returns 0 and the picture
  // ends up opaque black.
  const float inverse = 1.0f / (float)s;
  for (int gy = 0; gy < g; gy++) {
    const int y = gy * s;
    for (int x = 0; x < n; x++) {
      // The masks need s to be a power of two: with s = 16, x = 37 gives base 32 and t = 5/16. At
      // t = 0 the cubic returns the grid byte unchanged, so the pass can write in place while
      // other pixels still read it.
      const int base = x & ~(s - 1);
      const float t = (float)(x & (s - 1)) * inverse;
      at(y, x) = (unsigned char)(catmullrom_interpolate(at(y, base - s), at(y, base), at(y, base + s),
                                                        at(y, base + 2 * s), t) &
                                 0xff);
    }
  }
  // Needs the row pass finished, because it reads whole grid rows; it leaves those rows as they
  // are, since t = 0 there.
  for (int y = 0; y < n; y++) {
    const int base = y & ~(s - 1);
    const float t = (float)(y & (s - 1)) * inverse;
    for (int x = 0; x < n; x++)
      at(y, x) = (unsigned char)(catmullrom_interpolate(at(base - s, x), at(base, x), at(base + s, x),
                                                        at(base + 2 * s, x), t) &
                                 0xff);
  }
  uint32_t* p = reinterpret_cast<uint32_t*>(bitmap.data);
  for (size_t i = 0; i < v.size(); i++) p[i] = 0xff000000u | (uint32_t)v[i] << 16 | (uint32_t)v[i] << 8 | v[i];
}
