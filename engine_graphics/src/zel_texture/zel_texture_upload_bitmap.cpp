#include "module/zel_module_values.h"
#include "zel_texture/zel_texture.h"

// The bitmap's own description of its pixels: width, height, bytes per pixel and pixel format.
void zel_texture::upload_ram_bitmap_2d(zel_bitmap* bitmap, bool mipmaps, bool upside_down) {
  if (!bitmap) return;
  upload_ram_bitmap_2d(bitmap->data, (unsigned long)bitmap->width, (unsigned long)bitmap->height, mipmaps,
                       bitmap->bytes_per_pixel, bitmap->format, upside_down);
}
