#ifndef ZEL_JPEG_SOURCE_H
#define ZEL_JPEG_SOURCE_H

// The libjpeg source manager of the JPEG reader; shared by its two source installers.

#include <cstdio>
#include <jpeglib.h>

#include "glpng/zel_image_source.h"

struct jpeg_zelf_source
{
  jpeg_source_mgr pub;
  zelf_handle* handle;      // set by jpeg_stdio2_src, else null
  zelf* filesystem;         // set by jpeg_stdio2_src, else null
  JOCTET* buffer;           // k_jpeg_source_buffer bytes from the decompressor's permanent pool
  boolean at_start;         // true until the first buffer has been filled
  zel_image_source source;  // where the bytes come from
};

const size_t k_jpeg_source_buffer = 4096;

// Returns the decompressor's record, allocating it on first use; sets the routines, empties the input.
jpeg_zelf_source* jpeg_zelf_source_install(j_decompress_ptr decompressor);

#endif
