/*
 * Adapts f_read to the image source callback, capping the result at length so callers cannot count
 * bytes beyond their buffer.
 */
#include "glpng/zel_image_source.h"

#include "zelfst/zelf.h"

size_t zel_image_zelf_read(void* context, void* buffer, size_t length)
{
  zel_image_zelf* file = static_cast<zel_image_zelf*>(context);
  uint64_t got = file->filesystem->f_read(buffer, length, file->handle);
  return got > length ? length : (size_t)got;
}
