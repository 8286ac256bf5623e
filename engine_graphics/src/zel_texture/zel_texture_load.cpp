// The deferred upload of file loads. The PNG loaders decode into a load record and set
// pending_upload (release); bind_load_gl, on the render thread, reads pending_upload (acquire)
// before it touches the record, uploads and frees it. The loaders themselves (load_png,
// load_png_cubemap, load_png_thread, load_jpeg) live with the image readers' glue.
#include "zel_texture/zel_texture_load.h"

#include <cstdlib>

#include "foundation/zel_log.h"
#include "zel_texture/zel_texture.h"

void zel_texture::free_load_record(zel_texture_load_thread_info* record) {
  if (!record) return;
  std::free(record->png_info.Data);
  std::free(record->png_info.Palette);
  delete record;
}

void zel_texture::bind_load_gl() {
  if (valid) return;
  const int64_t due = pending_upload.load(std::memory_order_acquire);
  if (due == 0) {
    // Another texture has uploaded the shared image.
    if (in_glist && texture_info->uploaded) valid = true;
    return;
  }
  if (!pti) zel_error_exit("PTI is not valid!", 1);
  if (texture_info->gl_name != 0) unload();

  zel_texture_load_thread_info* record = pti;
  const pngRawInfo& png = record->png_info;
  const bool rgb = png.Components == 1 || png.Components == 3;
  const bool rgba = png.Components == 2 || png.Components == 4;
  if (due == 1) {
    init_opengl_texture_2d();
    if (rgb) upload_ram_bitmap_2d(png.Data, png.Width, png.Height, record->mipmaps, 3, GL_RGB, true);
    if (rgba) upload_ram_bitmap_2d(png.Data, png.Width, png.Height, record->mipmaps, 4, GL_RGBA, true);
  } else if (due == 2) {
    init_opengl_texture_cubemap();
    if (rgb) upload_ram_bitmap_cube(png.Data, png.Width, png.Height, record->mipmaps, 3, GL_RGB, true);
    if (rgba) upload_ram_bitmap_cube(png.Data, png.Width, png.Height, record->mipmaps, 4, GL_RGBA, true);
  }
  filename = record->filename;
  free_load_record(record);
  pti = nullptr;
  texture_info->file_type = 1;
  texture_info->uploaded = true;
  pending_upload.store(0, std::memory_order_relaxed);
  if (!valid && in_glist) valid = true;
}
