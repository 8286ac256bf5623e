// The record of one file load of a zel_texture: filled by a PNG loader (on the calling thread or
// on a loading thread of its own), held in the texture's pti until bind_load_gl uploads it on the
// render thread, or until the read fails.
//
// Threads: a threaded load's worker touches only its record and the texture's pending_upload. It
// publishes its result with release stores (read_state, then the increment of pending_upload);
// the render thread reads them with acquire loads before it touches the record. The render thread
// never frees or replaces a record while its worker may still run: every path that ends a record
// (upload, failed read, a new load, the texture's destructor) joins the worker first.
//
// A load that registered a name in the texture cache holds a reference of its own on that entry
// until the record ends, so the entry cannot go away under it, and the entry is known to be
// waiting for an image. An entry that has no image and no load working on it is taken up again by
// the next load of its name, so a failed or abandoned load never blocks that name for good.
#ifndef ZEL_TEXTURE_LOAD_H
#define ZEL_TEXTURE_LOAD_H

#include <pthread.h>

#include <atomic>

#include "foundation/zel_string.h"
#include "glpng/glpng.h"

class zelf;
class zel_texture_info;

// read_state of a record.
enum {
  ZEL_TEXTURE_LOAD_READING = 0,  // not read yet, or a worker is reading
  ZEL_TEXTURE_LOAD_READ_DONE = 1,
  ZEL_TEXTURE_LOAD_READ_FAILED = 2,
};

struct zel_texture_load_thread_info {
  zelf* filesystem = nullptr;  // not owned
  pngRawInfo png_info = {0, 0, 0, 0, 0, nullptr, nullptr};
  int thread_created = 0;  // 1 once a loading thread was started for this record
  pthread_t worker_thread{};
  pthread_attr_t worker_attr{};
  zel_string filename;
  bool mipmaps = false;

  // Written last by the worker (release): the read finished, well or not.
  std::atomic<int> read_state{ZEL_TEXTURE_LOAD_READING};
  // Render thread only: the worker has been joined and its attributes destroyed.
  bool thread_joined = false;
  // Render thread only: the cache entry this load fills, under the key filename; the record holds
  // one reference of that entry while this is set.
  zel_texture_info* cache_record = nullptr;
};

// Thread body of zel_texture::load_png_thread; the argument is the texture. Returns null.
void* png_worker(void* texture);
// Joins the record's thread (its result is not wanted) and destroys its thread attributes; does
// nothing for a record without a thread or whose thread was joined already.
void png_worker_cleanup(zel_texture_load_thread_info* record);

#endif
