/*
 * Builds the picture of one blend in the job's target, using nothing beyond the job and plain
 * integer and float arithmetic. compose clears the target, copies the part of in1 that falls
 * inside it, then passes each byte of in2's visible part through zel_blend_value and
 * zel_blend_byte. The three functions keep no state. The caller must supply a target of width *
 * height * 4 bytes and inputs whose rows have no gaps.
 */
#include "zel_bitmap_compose.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// An offset component truncated toward zero; false when the input is left out (-1 or less, or
// beyond any target). NaN counts as 0.
bool offset_of(float v, uint64_t* out)
{
  if (std::isnan(v)) v = 0.0f;
  // -0.5 truncates to 0 and is kept, while -1 leaves the input out. The upper bound is 2 to the
  // 64th, beyond which the conversion to uint64_t is undefined.
  if (v <= -1.0f) return false;
  if (!(v < 18446744073709551616.0f)) return false;
  *out = v < 1.0f ? 0u : (uint64_t)v;
  return true;
}

inline int min_i(int a, int b) { return a < b ? a : b; }
inline int max_i(int a, int b) { return a > b ? a : b; }

}  // namespace

int zel_blend_value(int mode, int d, int s)
{
  switch (mode) {
    case BLEND_NORMAL: return s;
    case BLEND_LIGHTEN: return max_i(d, s);
    case BLEND_DARKEN: return min_i(d, s);
    case BLEND_MULTIPLY: return (s * d) / 255;
    case BLEND_AVERAGE: return (s + d) / 2;
    case BLEND_ADD:
    case BLEND_LINEAR_DODGE: return min_i(255, s + d);
    case BLEND_SUBTRACT:
    case BLEND_LINEAR_BURN: return s + d >= 255 ? s + d - 255 : 0;
    case BLEND_DIFFERENCE: return std::abs(s - d);
    case BLEND_NEGATION: return 255 - std::abs(255 - s - d);
    // Dividing by 256 rather than 255 makes black on black come out as 1: 255 * 255 / 256 is 254,
    // and 255 - 254 is 1.
    case BLEND_SCREEN: return 255 - ((255 - d) * (255 - s)) / 256;
    case BLEND_EXCLUSION: return s + d - (2 * s * d) / 255;
    case BLEND_OVERLAY: return d >= 128 ? 255 - (2 * (255 - s) * (255 - d)) / 255 : (2 * s * d) / 255;
    case BLEND_SOFT_LIGHT: return d >= 128 ? 255 - (2 * (255 - d) * (191 - s / 2)) / 255 : 0;
    case BLEND_HARD_LIGHT: return s >= 128 ? 255 - (2 * (255 - s) * (255 - d)) / 255 : (2 * s * d) / 255;
    // The test for 255 avoids a division by zero. With d 100 and s 155, 25600 / 100 is 256, which
    // is capped to 255.
    case BLEND_COLOR_DODGE: return s == 255 ? 255 : min_i(255, (d * 256) / (255 - s));
    case BLEND_COLOR_BURN: return s == 0 ? 0 : max_i(0, 255 - ((255 - d) * 256) / s);
    case BLEND_LINEAR_LIGHT:
      if (s >= 128) return min_i(255, d + 2 * s - 256);
      return d + 2 * s >= 255 ? d + 2 * s - 255 : 0;
    case BLEND_VIVID_LIGHT:
      // The divisor is at least 1, reached at s 255. The lower half divides by 2 * s, hence the
      // separate case for s 0.
      if (s >= 128) return min_i(255, (d * 256) / (511 - 2 * s));
      if (s == 0) return 0;
      return max_i(0, 255 - ((255 - d) * 256) / (2 * s));
    case BLEND_PIN_LIGHT: return s >= 128 ? max_i(d, 2 * s - 256) : min_i(d, 2 * s);
    case BLEND_HARD_MIX: return s + d >= 255 ? 255 : 0;
    case BLEND_REFLECT: return d == 255 ? 255 : min_i(255, (s * s) / (255 - d));
    case BLEND_GLOW: return s == 255 ? 255 : min_i(255, (d * d) / (255 - s));
    case BLEND_PHOENIX: return s < d ? s : (d + 255) % 256;
    default: return d;
  }
}

unsigned char zel_blend_byte(int d, int x, float opacity)
{
  const float keep = 1.0f - opacity;
  const float a = (float)d * keep;
  const float b = (float)x * opacity;
  const float v = a + b;
  // Written as a negated range so that NaN, which fails both comparisons, also ends up here.
  if (!(v > -2147483648.0f && v < 2147483648.0f)) return 0;
  // Values beyond a byte wrap and are not clamped: d 0, x 200 and opacity 2 give 400, stored as
  // 144.
  return (unsigned char)((uint32_t)(int32_t)v & 255u);
}

void compose(const zel_blend_job& job)
{
  const uint64_t W = job.width, H = job.height;
  if (W == 0 || H == 0 || !job.target) return;
  std::memset(job.target, 0, (size_t)(W * H * 4));

  uint64_t ox, oy;
  const zel_blend_input& a = job.in1;
  // oy < H and ox < W must hold before the subtractions below, which are unsigned and would wrap.
  // With W 512 and ox 500, an input 100 wide is cut to 12 columns.
  if (a.data && offset_of(job.ofs1[0], &ox) && offset_of(job.ofs1[1], &oy) && oy < H && ox < W) {
    const uint64_t rows = a.height < H - oy ? a.height : H - oy;
    const uint64_t cols = a.width < W - ox ? a.width : W - ox;
    for (uint64_t j = 0; j < rows; j++)
      std::memcpy(job.target + ((oy + j) * W + ox) * 4, a.data + j * a.width * 4, (size_t)(cols * 4));
  }

  if (job.mode < 0 || job.mode >= BLEND_MODE_COUNT) return;
  const zel_blend_input& b = job.in2;
  if (!b.data || !offset_of(job.ofs2[0], &ox) || !offset_of(job.ofs2[1], &oy) || oy >= H || ox >= W) return;
  const uint64_t rows = b.height < H - oy ? b.height : H - oy;
  const uint64_t cols = b.width < W - ox ? b.width : W - ox;
  const int mode = job.mode;
  const float o = job.opacity;
  for (uint64_t j = 0; j < rows; j++) {
    unsigned char* t = job.target + ((oy + j) * W + ox) * 4;
    const unsigned char* s = b.data + j * b.width * 4;
    // Alpha goes through the same formula as the colours. BLEND_DIFFERENCE of two opaque pixels at
    // opacity 1 therefore gives alpha 0.
    for (uint64_t k = 0; k < cols * 4; k++) {
      const int d = t[k];
      t[k] = zel_blend_byte(d, zel_blend_value(mode, d, s[k]), o);
    }
  }
}
