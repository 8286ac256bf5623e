/*
 * Serves a memory block as an image source: a read copies at most what is left, advances position
 * and returns 0 at the end.
 */
#include "glpng/zel_image_source.h"

#include <cstring>

size_t zel_image_memory_read(void* context, void* buffer, size_t length)
{
  zel_image_memory* memory = static_cast<zel_image_memory*>(context);
  if (memory->position >= memory->size)
    return 0;
  size_t left = memory->size - memory->position;
  if (length > left)
    length = left;
  if (length)
    memcpy(buffer, memory->data + memory->position, length);
  memory->position += length;
  return length;
}
