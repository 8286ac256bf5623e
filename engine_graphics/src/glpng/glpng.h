#ifndef ZEL_GLPNG_H
#define ZEL_GLPNG_H

#include <cstdint>

#include "glpng/zel_image_source.h"

// The result of one PNG decode. Rows are 8 bits per sample, top row first, packed without
// alignment: Components 1 or 3 give 3-byte RGB pixels, 2 or 4 give 4-byte RGBA pixels.
// Data and Palette are malloc'd and belong to the caller after a successful load (free both).
struct pngRawInfo
{
  uint32_t Width;
  uint32_t Height;
  uint32_t Depth;       // bit depth per sample as the file header states it
  uint32_t Alpha;       // 8 when the rows carry alpha, else 0
  uint32_t Components;  // grey 1, RGB 3, palette 1, grey+alpha 2, RGBA 4 (palette with transparency 4)
  unsigned char* Data;
  unsigned char* Palette;  // palette files only: 3 bytes (R, G, B) per entry of the file's palette
};

// Decodes the PNG file that filesystem opens under filename. Returns 1 on success, 0 on failure
// (a message has been printed); Data and Palette are left untouched on failure.
// With an admission, the picture is decoded only when it admits the bytes the decode allocates.
int pngLoadRaw(const char* filename, pngRawInfo* pinfo, zelf* filesystem,
               const zel_image_admission* admission = nullptr);

// The same decode from any byte source; name only appears in messages. Images with a side
// larger than max_side are refused before their rows are allocated.
int pngLoadRawSource(const char* name, pngRawInfo* pinfo, zel_image_source source,
                     unsigned max_side = ZEL_IMAGE_MAX_SIDE, const zel_image_admission* admission = nullptr);

#endif
