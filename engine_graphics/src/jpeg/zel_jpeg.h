#ifndef ZEL_JPEG_H
#define ZEL_JPEG_H

#include "foundation/zel_string.h"
#include "glpng/zel_image_source.h"

struct jpeg_decompress_struct;

// Decodes a JPEG file into 3-byte RGB pixels (grey files too) and writes the held image back out
// as a baseline JPEG. One object is used by one thread at a time.
class CJPEGTest
{
public:
  CJPEGTest();
  ~CJPEGTest();

  // 1 when an image was decoded into Pixels, else 0 with the reason in error. The image held
  // before is released first, whatever the result.
  // With an admission, the picture is decoded only when it admits the bytes the decode allocates.
  int LoadJPEG(const zel_string& filename, zel_string& error, zelf* filesystem,
               const zel_image_admission* admission = nullptr);
  // The same decode from any byte source; images with a side above max_side are refused before
  // any pixel memory is allocated.
  int LoadJPEGSource(zel_image_source source, zel_string& error, unsigned max_side = ZEL_IMAGE_MAX_SIDE,
                     const zel_image_admission* admission = nullptr);

  // Writes the held image to a plain file; 1 when written, else 0 (error set when a file was tried).
  int SaveJPEG(const zel_string& filename, zel_string& error, int quality);

  int GetResX() const { return ResX; }
  int GetResY() const { return ResY; }

  // ResX x ResY pixels of red, green, blue, top row first; null when no image is held.
  unsigned char* Pixels;

private:
  int ResX;
  int ResY;

  typedef void (*install_source)(jpeg_decompress_struct* decompressor, void* argument);
  int decode(install_source install, void* argument, zel_string& error, unsigned max_side,
             const zel_image_admission* admission);
  void release();

  CJPEGTest(const CJPEGTest&) = delete;
  CJPEGTest& operator=(const CJPEGTest&) = delete;
};

// Makes the decompressor read the open handle through filesystem (plain file or archive entry).
// A source installed by an earlier call on the same decompressor is reused with its buffer.
void jpeg_stdio2_src(jpeg_decompress_struct* decompressor, zelf_handle* handle, zelf* filesystem);

// Makes the decompressor read from any byte source.
void jpeg_image_src(jpeg_decompress_struct* decompressor, zel_image_source source);

#endif
