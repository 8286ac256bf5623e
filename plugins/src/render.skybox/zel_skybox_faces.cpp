#include "zel_skybox_faces.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// 1/511 in single precision: s and r run from -1 to 1 over the 512 columns and rows.
constexpr float k = 0.0019569471f;
const double pi = 3.14159265358979323846;

// The view direction of face f at column i, row j.
inline void direction(int f, int i, int j, float& x, float& y, float& z)
{
  const float s = (static_cast<float>(i) * k - 0.5f) * 2.0f;
  const float r = (static_cast<float>(j) * k - 0.5f) * 2.0f;
  switch (f) {
    case 0: x = 1.0f; y = s; z = r; break;
    case 1: x = -s; y = 1.0f; z = r; break;
    case 2: x = -1.0f; y = -s; z = r; break;
    case 3: x = s; y = -1.0f; z = r; break;
    case 4: x = s; y = -r; z = -1.0f; break;
    default: x = s; y = r; z = 1.0f; break;
  }
}

// Floor in single precision below 2^23 (larger magnitudes are whole already), as an integer.
inline int64_t floor_to_int(float v)
{
  const float f = std::fabs(v) < 8388608.0f ? std::floor(v) : v;
  return static_cast<int64_t>(f);
}

// A true modulo: negative columns wrap around the panorama for any width.
inline uint32_t wrap(int64_t v, int32_t n)
{
  int64_t m = v % n;
  if (m < 0) m += n;
  return static_cast<uint32_t>(m);
}

inline float fraction(float v)
{
  const float shifted = v + 10000.0f;
  return shifted - std::trunc(shifted);
}

}  // namespace

float zel_skybox_rsqrt(float x)
{
  const float y0 = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
  return y0 * -0.5f * (x * y0 * y0 - 3.0f);
}

void zel_skybox_build_face(const zel_skybox_source& source, int face, unsigned char* out)
{
  const int32_t w = source.width;
  const int32_t h = source.height;
  const float half_width = static_cast<float>(w) * 0.5f;
  const float height = static_cast<float>(h);
  for (int j = 0; j < zel_skybox_face_size; ++j) {
    for (int i = 0; i < zel_skybox_face_size; ++i) {
      float x, y, z;
      direction(face, i, j, x, y, z);
      const float l = zel_skybox_rsqrt(x * x + y * y + z * z);
      // The estimate can put the cosine a hair past 1 near a pole; acos must not see that.
      const float cosine = std::min(1.0f, std::max(-1.0f, -z * l));
      const double theta = std::acos(static_cast<double>(cosine));
      const float sy = height * static_cast<float>(theta / pi);
      const float yl = y * l, xl = x * l;
      const float rl = zel_skybox_rsqrt(yl * yl + xl * xl);
      const double phi = std::atan2(static_cast<double>(yl * rl), static_cast<double>(xl * rl));
      const float sx = half_width * static_cast<float>(phi / pi);

      const int64_t y0 = floor_to_int(sy);
      const int64_t x0 = floor_to_int(sx);
      const uint32_t ya = wrap(y0, h), yb = wrap(y0 + 1, h);
      const uint32_t xa = wrap(x0, w), xb = wrap(x0 + 1, w);
      const float fx = fraction(sx);
      const float fy = fraction(sy);

      const size_t row_a = static_cast<size_t>(ya) * static_cast<size_t>(w);
      const size_t row_b = static_cast<size_t>(yb) * static_cast<size_t>(w);
      const uint32_t a = source.pixels[row_a + xa], b = source.pixels[row_a + xb];
      const uint32_t c = source.pixels[row_b + xa], d = source.pixels[row_b + xb];
      uint32_t word = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const float pa = static_cast<float>((a >> shift) & 0xffu), pb = static_cast<float>((b >> shift) & 0xffu);
        const float pc = static_cast<float>((c >> shift) & 0xffu), pd = static_cast<float>((d >> shift) & 0xffu);
        const float v = (pa * (1.0f - fx) + pb * fx) * (1.0f - fy) + (pc * (1.0f - fx) + pd * fx) * fy;
        word |= (static_cast<uint32_t>(static_cast<int>(v)) & 0xffu) << shift;
      }
      std::memcpy(out + static_cast<size_t>(j) * 2048 + static_cast<size_t>(i) * 4, &word, 4);
    }
  }
}
