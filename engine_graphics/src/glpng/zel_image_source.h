#ifndef ZEL_IMAGE_SOURCE_H
#define ZEL_IMAGE_SOURCE_H

// The byte stream that the PNG and JPEG readers decode from. The readers only ever pull bytes
// forward, so a read callback is all they need; the zelf adapter and the memory buffer (used by
// the fuzz targets and by callers that already hold a file in memory) both fit behind it.

#include <cstddef>

class zelf;
class zelf_handle;

// Images are refused before anything is allocated when a side exceeds this; it is the largest
// texture size the renderer deals with.
const unsigned ZEL_IMAGE_MAX_SIDE = 16384;

// Asked by a reader once the header has told it what it will allocate for the picture (bytes,
// its transient buffers included) and before it allocates any of it: false refuses the picture.
// A caller that charges memory holds the real size here, never a worst case.
struct zel_image_admission
{
  bool (*admit)(void* context, unsigned width, unsigned height, unsigned long long bytes);
  void* context;
};

// Whether the reader goes on to allocate: always without an admission.
inline bool zel_image_admitted(const zel_image_admission* admission, unsigned width, unsigned height,
                               unsigned long long bytes)
{
  return !admission || admission->admit(admission->context, width, height, bytes);
}

struct zel_image_source
{
  // Copies up to length bytes into buffer and returns how many were copied; 0 at the end.
  size_t (*read)(void* context, void* buffer, size_t length);
  void* context;
};

// A block of memory read from its start. The bytes stay the caller's.
struct zel_image_memory
{
  const unsigned char* data;
  size_t size;
  size_t position;
};

size_t zel_image_memory_read(void* context, void* buffer, size_t length);

inline zel_image_source zel_image_memory_source(zel_image_memory* memory)
{
  zel_image_source source = { zel_image_memory_read, memory };
  return source;
}

// One open file of a zelf: plain file or archive entry alike.
struct zel_image_zelf
{
  zelf* filesystem;
  zelf_handle* handle;
};

size_t zel_image_zelf_read(void* context, void* buffer, size_t length);

inline zel_image_source zel_image_zelf_source(zel_image_zelf* file)
{
  zel_image_source source = { zel_image_zelf_read, file };
  return source;
}

#endif
