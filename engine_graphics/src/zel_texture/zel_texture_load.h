// The record of one file load of a zel_texture: filled by a PNG loader (on the calling thread or
// on a loading thread of its own), held in the texture's pti until bind_load_gl uploads it on the
// render thread, or until the read fails.
#ifndef ZEL_TEXTURE_LOAD_H
#define ZEL_TEXTURE_LOAD_H

#include <pthread.h>

#include "foundation/zel_string.h"
#include "glpng/glpng.h"

class zelf;

struct zel_texture_load_thread_info {
  zelf* filesystem = nullptr;  // not owned
  pngRawInfo png_info = {0, 0, 0, 0, 0, nullptr, nullptr};
  int thread_created = 0;  // 1 once a loading thread was started for this record
  pthread_t worker_thread{};
  pthread_attr_t worker_attr{};
  zel_string filename;
  bool mipmaps = false;
};

#endif
