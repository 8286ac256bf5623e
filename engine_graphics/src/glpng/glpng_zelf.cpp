/*
 * Opens a PNG through a zelf, hands the open handle to pngLoadRawSource as a byte source, and
 * closes it whatever the decode returned.
 */
#include "glpng/glpng.h"

#include <cstdio>

#include "zelfst/zelf.h"

int pngLoadRaw(const char* filename, pngRawInfo* pinfo, zelf* filesystem, const zel_image_admission* admission)
{
  if (!pinfo)
  {
    printf("error in png loader: pinfo is NULL %d\n", 128);
    return 0;
  }
  zelf_handle* handle = filesystem ? filesystem->f_open(filename, "rb") : nullptr;
  if (!handle)
  {
    printf("error in png loader when loading %s: i_filesystem.fp not valid on line %d\n", filename ? filename : "",
           134);
    return 0;
  }
  // The adapter lives on this stack frame, so the source made from it is valid only during this
  // call.
  zel_image_zelf file = { filesystem, handle };
  int result = pngLoadRawSource(filename, pinfo, zel_image_zelf_source(&file), ZEL_IMAGE_MAX_SIDE, admission);
  filesystem->f_close(handle);
  return result;
}
