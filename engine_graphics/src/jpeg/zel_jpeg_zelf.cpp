/*
 * Loads a JPEG from a zelf by opening it, letting decode install a source that reads the handle,
 * and closing it afterwards. The handle travels in a zelf_file through decode's untyped argument
 * to jpeg_stdio2_src.
 */
#include "jpeg/zel_jpeg.h"

#include "jpeg/zel_jpeg_source.h"
#include "zelfst/zelf.h"

namespace {

size_t read_through_zelf(void* context, void* buffer, size_t length)
{
  jpeg_zelf_source* src = static_cast<jpeg_zelf_source*>(context);
  zel_image_zelf file = { src->filesystem, src->handle };
  return zel_image_zelf_read(&file, buffer, length);
}

struct zelf_file
{
  zelf_handle* handle;
  zelf* filesystem;
};

void install_zelf_source(jpeg_decompress_struct* cinfo, void* argument)
{
  zelf_file* file = static_cast<zelf_file*>(argument);
  jpeg_stdio2_src(cinfo, file->handle, file->filesystem);
}

}  // namespace

void jpeg_stdio2_src(jpeg_decompress_struct* cinfo, zelf_handle* handle, zelf* filesystem)
{
  jpeg_zelf_source* src = jpeg_zelf_source_install(cinfo);
  src->handle = handle;
  src->filesystem = filesystem;
  src->source.read = read_through_zelf;
  // The record is its own read context; it lives in the decompressor's permanent pool, so the
  // pointer holds until the decompressor is destroyed.
  src->source.context = src;
}

int CJPEGTest::LoadJPEG(const zel_string& filename, zel_string& error, zelf* filesystem,
                        const zel_image_admission* admission)
{
  release();
  zelf_handle* handle = filesystem ? filesystem->f_open(filename.zero_add(), "rb") : nullptr;
  if (!handle)
  {
    error = "Failed to open file for reading.";
    return 0;
  }
  zelf_file file = { handle, filesystem };
  int result = decode(install_zelf_source, &file, error, ZEL_IMAGE_MAX_SIDE, admission);
  // Fatal libjpeg errors land inside decode and come back as 0, so this close runs for them too.
  filesystem->f_close(handle);
  return result;
}
