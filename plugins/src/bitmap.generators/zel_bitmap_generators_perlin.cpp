/*
 * Computes gradient noise from seeded tables and turns it into RGBA pixels. A Perlin object seeds
 * its generator on construction, but the first noise call builds the permutation and gradient
 * tables that later calls read. The module's take_snapshot copies the inputs into members, and
 * fill works from those copies: each pixel gets an octave sum, a power curve, an optional blob
 * mask and a tint, written as floats or packed bytes.
 */
#include "zel_bitmap_generators_perlin.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "zel_bitmap_generators_shapes.h"

using namespace zel_bitmap_gen;

// ---- Perlin ----

namespace {

inline float s_curve(float t) { return t * t * (3.0f - 2.0f * t); }
inline float lerp(float t, float a, float b) { return a + t * (b - a); }

// Lattice cell and the offsets within it along one axis. The coordinates the module feeds are
// finite and small; anything else falls on cell 0 instead of an undefined conversion.
inline void lattice(float coordinate, int& c0, int& c1, float& f0, float& f1)
{
  // The offset 4096 is four whole tables of 1024, so coordinates down to -4096 become non-negative
  // without changing cell: 2.25 gives 4098.25, cell 4098 & 1023 = 2, f0 = 0.25 and f1 = -0.75.
  const float t = coordinate + (float)Perlin::offset;
  // 2147483520 is the largest float below 2^31, so the cast stays in range; NaN fails both
  // comparisons and takes 0.
  const int whole = (t >= 0.0f && t < 2147483520.0f) ? (int)t : 0;
  c0 = whole & Perlin::table_mask;
  c1 = (c0 + 1) & Perlin::table_mask;
  f0 = t - (float)whole;
  f1 = f0 - 1.0f;
}

}  // namespace

Perlin::Perlin(int octaves_, float frequency_, float amplitude_, int seed_)
    : octaves(octaves_), frequency(frequency_), amplitude(amplitude_), seed(seed_)
{
  seed_generator();
}

// The srand(seed) of the tables: glibc's rand() is random() over a 128-byte state, which
// initstate_r over a state of that size reproduces exactly.
void Perlin::seed_generator()
{
  // initstate_r looks at the state pointer already in random_, so it must be null beforehand.
  // Afterwards random_ points into random_state_, which ties the generator to this object's
  // address and rules out a plain copy.
  std::memset(&random_, 0, sizeof random_);
  std::memset(random_state_, 0, sizeof random_state_);
  initstate_r((unsigned int)seed, reinterpret_cast<char*>(random_state_), sizeof random_state_, &random_);
}

// Reseeds first so that the draws start at the head of the sequence; the same seed then gives the
// same tables.
void Perlin::build_tables()
{
  seed_generator();
  tables_pending = false;
  init();
}

int Perlin::next_rand()
{
  int32_t value = 0;
  random_r(&random_, &value);
  return value;
}

// Steps of 1/1024 from -1 up to 1023/1024: a draw of 3000 leaves 952 modulo 2048, then -72, and
// gives -0.0703125.
float Perlin::r() { return (float)((next_rand() % (table_size + table_size)) - table_size) / (float)table_size; }

void Perlin::normalize2(float* v)
{
  const float s = std::sqrt(v[0] * v[0] + v[1] * v[1]);
  if (s == 0.0f) return;  // a zero gradient stays zero rather than NaN
  v[0] = v[0] / s;
  v[1] = v[1] / s;
}

void Perlin::normalize3(float* v)
{
  const float s = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (s == 0.0f) return;
  v[0] = v[0] / s;
  v[1] = v[1] / s;
  v[2] = v[2] / s;
}

// The order of the draws is part of the result: six per entry, then 1023 for the shuffle. Moving
// or adding one changes the picture that a seed gives.
void Perlin::init()
{
  for (int e = 0; e < table_size; e++) {
    permutation[e] = e;
    gradient1[e] = r();
    for (int a = 0; a < 2; a++) gradient2[e][a] = r();
    normalize2(gradient2[e]);
    for (int a = 0; a < 3; a++) gradient3[e][a] = r();
    normalize3(gradient3[e]);
  }
  for (int e = table_size - 1; e > 0; e--) {
    const int k = next_rand() % table_size;
    const int t = permutation[e];
    permutation[e] = permutation[k];
    permutation[k] = t;
  }
  // Repeats the tables past their end so that sums such as i + by0, at most 1023 + 1023 = 2046,
  // need no mask. The last two rounds read entries 1024 and 1025, which the first two have filled,
  // so the loop must run upwards.
  for (int e = 0; e < table_size + 2; e++) {
    permutation[table_size + e] = permutation[e];
    gradient1[table_size + e] = gradient1[e];
    for (int a = 0; a < 2; a++) gradient2[table_size + e][a] = gradient2[e][a];
    for (int a = 0; a < 3; a++) gradient3[table_size + e][a] = gradient3[e][a];
  }
}

float Perlin::noise1(float x)
{
  if (tables_pending) build_tables();
  int c0, c1;
  float f0, f1;
  lattice(x, c0, c1, f0, f1);
  const float sx = s_curve(f0);
  const float u = f0 * gradient1[permutation[c0]];
  const float v = f1 * gradient1[permutation[c1]];
  return lerp(sx, u, v);
}

float Perlin::noise2(float* vec)
{
  if (tables_pending) build_tables();
  int bx0, bx1, by0, by1;
  float rx0, rx1, ry0, ry1;
  lattice(vec[0], bx0, bx1, rx0, rx1);
  lattice(vec[1], by0, by1, ry0, ry1);
  const int i = permutation[bx0];
  const int j = permutation[bx1];
  const int b00 = permutation[i + by0];
  const int b10 = permutation[j + by0];
  const int b01 = permutation[i + by1];
  const int b11 = permutation[j + by1];
  const float sx = s_curve(rx0);
  const float sy = s_curve(ry0);
  const float* q = gradient2[b00];
  // Each corner adds the dot product of its gradient with the vector from that corner to the
  // point. On a lattice point the only corner with weight has a zero vector, so the noise there is
  // 0.
  float u = rx0 * q[0] + ry0 * q[1];
  q = gradient2[b10];
  float v = rx1 * q[0] + ry0 * q[1];
  const float a = lerp(sx, u, v);
  q = gradient2[b01];
  u = rx0 * q[0] + ry1 * q[1];
  q = gradient2[b11];
  v = rx1 * q[0] + ry1 * q[1];
  const float b = lerp(sx, u, v);
  return lerp(sy, a, b);
}

float Perlin::noise3(float* vec)
{
  if (tables_pending) build_tables();
  int bx0, bx1, by0, by1, bz0, bz1;
  float rx0, rx1, ry0, ry1, rz0, rz1;
  lattice(vec[0], bx0, bx1, rx0, rx1);
  lattice(vec[1], by0, by1, ry0, ry1);
  lattice(vec[2], bz0, bz1, rz0, rz1);
  const int i = permutation[bx0];
  const int j = permutation[bx1];
  const int b00 = permutation[i + by0];
  const int b10 = permutation[j + by0];
  const int b01 = permutation[i + by1];
  const int b11 = permutation[j + by1];
  const float sx = s_curve(rx0), sy = s_curve(ry0), sz = s_curve(rz0);
  auto at = [&](int k, float x, float y, float z) {
    const float* q = gradient3[k];
    return x * q[0] + y * q[1] + z * q[2];
  };
  float u = at(b00 + bz0, rx0, ry0, rz0), v = at(b10 + bz0, rx1, ry0, rz0);
  float a = lerp(sx, u, v);
  u = at(b01 + bz0, rx0, ry1, rz0);
  v = at(b11 + bz0, rx1, ry1, rz0);
  float b = lerp(sx, u, v);
  const float c = lerp(sy, a, b);
  u = at(b00 + bz1, rx0, ry0, rz1);
  v = at(b10 + bz1, rx1, ry0, rz1);
  a = lerp(sx, u, v);
  u = at(b01 + bz1, rx0, ry1, rz1);
  v = at(b11 + bz1, rx1, ry1, rz1);
  b = lerp(sx, u, v);
  const float d = lerp(sy, a, b);
  return lerp(sz, c, d);
}

// With frequency 2 and amplitude 1, x = 0.3 is sampled at 0.6, 1.2 and 2.4 with weights 1, 0.5 and
// 0.25. The weights are not normalized, and vec ends up scaled, so a caller needs a fresh point
// for each call.
float Perlin::perlin_noise_2D(float* vec)
{
  vec[0] *= frequency;
  vec[1] *= frequency;
  float result = 0.0f;
  float weight = amplitude;
  for (int i = 0; i < octaves; i++) {
    result += noise2(vec) * weight;
    vec[0] *= 2.0f;
    vec[1] *= 2.0f;
    weight *= 0.5f;
  }
  return result;
}

// ---- the module ----

void module_bitmap_perlin_noise::module_info(zel_module_info* info)
{
  info->identifier = "bitmaps;generators;perlin_noise";
  info->component_class = "bitmap";
  info->out_param_spec = "bitmap:bitmap";
  info->description = "Perlin Noise (clouds) generator";
  info->in_param_spec =
      "perlin_options:complex{rand_seed:float,perlin_strength:float,size:enum?8x8|16x16|32x32|64x64|128x128|256x256|"
      "512x512|1024x1024|2048x2048,octave:enum?1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16,frequency:enum?1|2|3|4|5|6|7|8,"
      "bitmap_type:enum?integer|float},blob_settings:complex{enable_blob:enum?no|yes,arms:float,attenuation:float,"
      "star_flower:float,angle:float,},color:float4?default_controller=controller_col,alpha:enum?no|yes";
}

void module_bitmap_perlin_noise::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  rand_seed_in = create<ZEL_PARAM_FLOAT>(in, "rand_seed");
  set_default(rand_seed_in, {4.0f});
  strength_in = create<ZEL_PARAM_FLOAT>(in, "perlin_strength");
  set_default(strength_in, {1.0f});
  enable_blob_in = create<ZEL_PARAM_INT>(in, "enable_blob");
  arms_in = create<ZEL_PARAM_FLOAT>(in, "arms");
  attenuation_in = create<ZEL_PARAM_FLOAT>(in, "attenuation");
  star_flower_in = create<ZEL_PARAM_FLOAT>(in, "star_flower");
  angle_in = create<ZEL_PARAM_FLOAT>(in, "angle");
  size_in = create<ZEL_PARAM_INT>(in, "size");
  set_default(size_in, {4});
  frequency_in = create<ZEL_PARAM_INT>(in, "frequency");
  octave_in = create<ZEL_PARAM_INT>(in, "octave");
  declare_common(out, true);
  bitmap_type_in = create<ZEL_PARAM_INT>(in, "bitmap_type");
  alpha_in = create<ZEL_PARAM_INT>(in, "alpha");
  color_in = create<ZEL_PARAM_FLOAT4>(in, "color");
  set_default(color_in, {1.0f, 1.0f, 1.0f, 1.0f});
}

// Any value other than 1 counts as integer pixels.
int module_bitmap_perlin_noise::wanted_kind() const { return int_input(bitmap_type_in) == 1 ? 1 : 0; }

void module_bitmap_perlin_noise::take_snapshot()
{
  seed_ = truncate_int32(float_input(rand_seed_in));
  strength_ = float_input(strength_in);
  enable_blob_ = int_input(enable_blob_in);
  arms_ = float_input(arms_in);
  attenuation_ = float_input(attenuation_in);
  star_flower_ = float_input(star_flower_in);
  angle_ = float_input(angle_in);
  // These are list indices, not the numbers listed: fill adds 1, so index 0 means frequency 1 or
  // one octave.
  frequency_ = option_input(frequency_in, 7);
  octave_ = option_input(octave_in, 15);
  alpha_ = int_input(alpha_in);
  for (int i = 0; i < 4; i++) color_[i] = vector_input(color_in, i);
}

void module_bitmap_perlin_noise::fill()
{
  std::unique_ptr<Perlin> perlin(new Perlin(octave_ + 1, (float)(frequency_ + 1), 1.0f, seed_));
  const bool float_pixels = bitmap_kind_current == 1;
  const int n = bitmap_size, h = n / 2;
  const float step = 1.0f / (float)n;
  // Stretches the centred pixel positions towards the rim: for n = 8, i = -4 gives y = -4.83 and i
  // = 3 gives 4.5. n must exceed 2.
  const float s = (float)n / (float)(n - 2);
  const float k = 1.0f / (float)(h + 1);
  const float* c = color_;
  uint32_t* ip = reinterpret_cast<uint32_t*>(bitmap.data);
  float* fp = reinterpret_cast<float*>(bitmap.data);
  float ny = 0.0f;
  for (int i = -h; i < h; i++) {
    const float y = (float)i * s + 0.5f;
    float nx = 0.0f;
    for (int j = -h; j < h; j++) {
      const float x = (float)j * s + 0.5f;
      float beta = 1.0f;
      if (enable_blob_ != 0) {
        const float radius = std::sqrt(x * x + y * y);
        // Only float pixels are cut off at radius h; for integer pixels the clamp below zeroes
        // whatever the blob makes negative.
        if (float_pixels && radius > (float)h) {
          beta = 0.0f;
        } else {
          beta = (float)blob_intensity(x, y, radius * k, arms_, attenuation_, star_flower_, angle_);
          // Tested before the clamp, because NaN fails both comparisons and would pass through. A
          // negative base under a fractional power produces it, and the pixel then stays unmasked.
          if (std::isnan(beta))
            beta = 1.0f;
          else
            beta = beta < 0.0f ? 0.0f : (beta > 1.0f ? 1.0f : beta);
        }
      }
      float point[2] = {nx, ny};
      const float noise = perlin->perlin_noise_2D(point);
      // Maps noise from -1..1 to 0..1 before the power: 0.2 with strength 2 gives 0.6 squared,
      // 0.36, or 91.8 after the scale by 255.
      double value = std::pow(((double)noise + 1.0) * 0.5, (double)strength_) * (double)beta;
      if (!float_pixels) value *= 255.0;
      const float val = (float)value;
      // For integer pixels val already carries the factor 255, so below only terms without val are
      // multiplied by it. With alpha on, the noise goes into the alpha channel and the colour
      // stays constant.
      if (float_pixels) {
        if (alpha_ != 0) {
          float a = val * c[3];
          a = std::isnan(a) ? 0.0f : (a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a));
          fp[0] = c[0];
          fp[1] = c[1];
          fp[2] = c[2];
          fp[3] = a;
        } else {
          fp[0] = c[0] * val;
          fp[1] = c[1] * val;
          fp[2] = c[2] * val;
          fp[3] = c[3];
        }
        fp += 4;
      } else if (alpha_ != 0) {
        *ip++ = pack(channel(255.0f * c[0]), channel(255.0f * c[1]), channel(255.0f * c[2]), channel(val * c[3]));
      } else {
        *ip++ = pack(channel(c[0] * val), channel(c[1] * val), channel(c[2] * val), channel(255.0f * c[3]));
      }
      nx += step;
    }
    ny += step;
  }
}
