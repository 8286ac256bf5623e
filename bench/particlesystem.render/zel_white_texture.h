// The texture the particle benchmarks draw with: 2 x 2 opaque white, so that the sprites cost
// their fill and nothing of a picture. Made on first use, in the current GL context.
#ifndef ZEL_BENCH_PARTICLESYSTEM_RENDER_WHITE_TEXTURE_H
#define ZEL_BENCH_PARTICLESYSTEM_RENDER_WHITE_TEXTURE_H

#include <GL/glew.h>

#include <cstring>

#include "zel_texture/zel_texture.h"

inline zel_texture& white()
{
  static zel_texture t;
  if (!t.valid) {
    t.init_opengl_texture_2d();
    unsigned char px[16];
    std::memset(px, 255, sizeof(px));
    t.upload_ram_bitmap_2d((void*)px, 2, 2, false, 4, GL_RGBA, false);
  }
  return t;
}

#endif
