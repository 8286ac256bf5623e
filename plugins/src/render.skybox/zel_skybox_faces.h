// Sampling one face of a sky box from a latitude-longitude panorama: pure arithmetic on pixel
// buffers, run by the sky box's workers (one face each) and usable without GL.
#ifndef ZEL_PLUGIN_RENDER_SKYBOX_FACES_H
#define ZEL_PLUGIN_RENDER_SKYBOX_FACES_H

#include <cstddef>
#include <cstdint>

constexpr int zel_skybox_face_size = 512;
constexpr size_t zel_skybox_face_bytes = size_t(zel_skybox_face_size) * zel_skybox_face_size * 4;

// The panorama a build reads: 4 bytes a pixel, rows top first, width and height at least 1.
struct zel_skybox_source {
  const uint32_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};

// The reciprocal square root as the faces compute it: the processor's estimate refined by one
// Newton-Raphson step, in single precision.
float zel_skybox_rsqrt(float x);

// Fills face `face` (0 .. 5) of 512 x 512 pixels, pixel (i, j) at byte j * 2048 + i * 4 of `out`.
void zel_skybox_build_face(const zel_skybox_source& source, int face, unsigned char* out);

#endif
