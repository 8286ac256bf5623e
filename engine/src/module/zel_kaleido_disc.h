// The kaleidoscope disc: six rings and sixteen sectors of a disc of radius 1, each cell cut
// into four by four steps and every step into two triangles, with texture coordinates mirrored
// at every ring and every sector boundary. The hidden kaleidoscope renderer draws it and the
// kaleidoscope mesh generator stores it; both get the same bits.
#ifndef ZEL_MODULE_ZEL_KALEIDO_DISC_H
#define ZEL_MODULE_ZEL_KALEIDO_DISC_H

#include <cmath>

namespace zel_kaleido {

constexpr int rings = 6;
constexpr int sectors = 16;
constexpr int steps = 4;  // per cell, both radially and around
constexpr int vertex_count = rings * sectors * steps * steps * 6;  // 9216

// Calls emit(s, t, x, y, z) for every corner of the disc's triangles, in drawing order, all in
// single precision. h lifts the disc into a dome (h > 0) or a bowl (h < 0): z = h sqrt|1 - r^2|.
// The texture is mirrored at every ring and every sector boundary.
template <class F>
void disc(float h, F&& emit)
{
  const float pi = 3.14159265358979323846f;
  const float quarter = 1.0f / (float)steps;
  for (int i = 0; i < rings; i++) {
    const float r0 = (float)i / (float)rings;
    const float r1 = (float)(i + 1) / (float)rings;
    for (int k = 0; k < sectors; k++) {
      const float a0 = (float)k * pi / 8.0f;
      const float a1 = (float)(k + 1) * pi / 8.0f;
      auto corner = [&](float f, float g) {
        const float rho = (1.0f - f) * r0 + f * r1;
        const float theta = (1.0f - g) * a0 + g * a1;
        const float x = rho * std::cos(theta);
        const float y = rho * std::sin(theta);
        const float z = h * std::sqrt(std::fabs(1.0f - (x * x + y * y)));
        const float s = (i % 2 == 0) ? 1.0f - f : f;
        const float t = (k % 2 == 0) ? 1.0f - g : g;
        emit(s, t, x, y, z);
      };
      for (int gi = 0; gi < steps; gi++) {
        const float g = (float)gi * quarter;
        const float g1 = (float)(gi + 1) * quarter;
        for (int fi = 0; fi < steps; fi++) {
          const float f = (float)fi * quarter;
          const float f1 = (float)(fi + 1) * quarter;
          corner(f, g);
          corner(f1, g);
          corner(f1, g1);
          corner(f1, g1);
          corner(f, g1);
          corner(f, g);
        }
      }
    }
  }
}

}  // namespace zel_kaleido

#endif
