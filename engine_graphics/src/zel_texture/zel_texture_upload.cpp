// Copies pixel buffers from memory into GL textures: 1-D, 2-D (raw or zel_bitmap) and a cube map
// cut from one horizontal strip of six square faces.
//
// Rows come one after another, top row first. The bytes-per-pixel argument gives the row length
// (GL_RGBA32F_ARB in it means four floats, 16 bytes, per pixel) and picks the internal format; the
// pixel format goes to GL unchanged. Every upload sets GL_UNPACK_ALIGNMENT to 1 (rows are packed,
// so an RGB row that is not a multiple of 4 bytes is read right and GL never reads past the
// buffer) and puts it back. An upload whose pixel format needs more bytes per pixel than the
// caller says its rows hold is refused, since GL would read past the rows. A texture charged to
// a state's budget holds its GL size before each upload, and one the budget refuses is not made.
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "zel_texture/zel_texture.h"

namespace {

// Bytes per pixel that GL reads for a format and type, 0 when the format is not one we know.
size_t gl_pixel_bytes(int format, GLenum type) {
  size_t components = 0;
  switch (format) {
    case GL_RED: case GL_GREEN: case GL_BLUE: case GL_ALPHA: case GL_LUMINANCE: case GL_INTENSITY:
    case GL_DEPTH_COMPONENT: case GL_STENCIL_INDEX: case GL_COLOR_INDEX:
      components = 1;
      break;
    case GL_LUMINANCE_ALPHA: case GL_RG:
      components = 2;
      break;
    case GL_RGB: case GL_BGR:
      components = 3;
      break;
    case GL_RGBA: case GL_BGRA:
      components = 4;
      break;
    default:
      return 0;
  }
  return components * (type == GL_FLOAT ? 4 : 1);
}

// Bytes per pixel of the caller's rows.
size_t row_pixel_bytes(int bytes_per_pixel) {
  if (bytes_per_pixel == GL_RGBA32F_ARB) return 16;
  return bytes_per_pixel > 0 ? (size_t)bytes_per_pixel : 0;
}

void upload_error(const char* operation, const char* why) {
  std::printf("zel_texture::%s Error: %s\n", operation, why);
  std::fflush(stdout);
}

// Checks what every raw upload needs: a GL texture, sizes GL can take, rows whose pixels hold at
// least what GL reads for the format, and a total size that fits in memory arithmetic.
bool check_upload(const char* operation, const zel_texture_info* info, unsigned long width, unsigned long height,
                  int bytes_per_pixel, int pixel_format, GLenum type, size_t* row_bytes, size_t* total_bytes) {
  if (info->gl_name == 0 || info->gl_target == 0) {
    upload_error(operation, "no GL texture (run the matching init first)");
    return false;
  }
  // Larger than GL takes: GL would refuse it, and the row reversal would not be worth trying.
  GLint max_size = 0;
  glGetIntegerv(info->gl_target == GL_TEXTURE_CUBE_MAP ? GL_MAX_CUBE_MAP_TEXTURE_SIZE : GL_MAX_TEXTURE_SIZE,
                &max_size);
  const unsigned long max_width = info->gl_target == GL_TEXTURE_CUBE_MAP ? (unsigned long)max_size * 6 + 5
                                                                         : (unsigned long)max_size;
  if (max_size <= 0 || width > max_width || height > (unsigned long)max_size || width > (unsigned long)INT_MAX) {
    upload_error(operation, "image too large");
    return false;
  }
  const size_t pixel = row_pixel_bytes(bytes_per_pixel);
  const size_t needed = gl_pixel_bytes(pixel_format, type);
  if (pixel == 0 || (needed != 0 && needed > pixel)) {
    upload_error(operation, "the pixel format needs more bytes per pixel than the rows hold");
    return false;
  }
  if (__builtin_mul_overflow((size_t)width, pixel, row_bytes) ||
      __builtin_mul_overflow(*row_bytes, (size_t)height, total_bytes)) {
    upload_error(operation, "image too large");
    return false;
  }
  return true;
}

class unpack_alignment_one {
public:
  unpack_alignment_one() {
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &saved_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  }
  ~unpack_alignment_one() { glPixelStorei(GL_UNPACK_ALIGNMENT, saved_); }

private:
  GLint saved_ = 4;
};

void set_max_anisotropy(GLenum target) {
  if (!GLEW_EXT_texture_filter_anisotropic) return;
  GLfloat maximum = 1.0f;
  glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maximum);
  glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, maximum);
}

// Bytes of one texel of the internal format an upload picks. GL_RGB is kept four bytes a texel
// as drivers pad it (measured in the texture upload benchmark).
uint64_t internal_texel_bytes(int bytes_per_pixel) {
  return bytes_per_pixel == GL_RGBA32F_ARB ? 16 : 4;
}

}  // namespace

uint64_t zel_texture::gl_bytes(uint64_t width, uint64_t height, uint64_t pixel_bytes, bool mipmaps) {
  uint64_t total = 0;
  // Each level halves both sides, rounding down, down to 1 x 1; the sides are below 2^32.
  for (;;) {
    total += width * height * pixel_bytes;
    if (!mipmaps || (width <= 1 && height <= 1) || width == 0 || height == 0) return total;
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
  }
}

void zel_texture::upload_ram_bitmap_2d(void* data, unsigned long width, unsigned long height, bool mipmaps,
                                       int bytes_per_pixel, int pixel_format, bool upside_down) {
  const bool is_float = bytes_per_pixel == GL_RGBA32F_ARB;
  const GLenum type = is_float ? GL_FLOAT : GL_UNSIGNED_BYTE;
  size_t row_bytes = 0, total_bytes = 0;
  if (!check_upload("upload_ram_bitmap_2d", texture_info, width, height, bytes_per_pixel, pixel_format, type,
                    &row_bytes, &total_bytes))
    return;
  const uint64_t charged_before = gl_share.held();
  if (!gl_share.hold(gl_budget, gl_bytes(width, height, internal_texel_bytes(bytes_per_pixel), mipmaps))) return;

  std::unique_ptr<unsigned char[]> reversed;
  const void* pixels = data;
  if (upside_down && data && total_bytes > 0) {
    reversed.reset(new (std::nothrow) unsigned char[total_bytes]);
    if (!reversed) {
      upload_error("upload_ram_bitmap_2d", "out of memory");
      gl_share.hold(gl_budget, charged_before);
      return;
    }
    const unsigned char* src = static_cast<const unsigned char*>(data);
    for (unsigned long i = 0; i < height; i++)
      std::memcpy(reversed.get() + i * row_bytes, src + (height - 1 - i) * row_bytes, row_bytes);
    pixels = reversed.get();
  }

  const GLenum target = texture_info->gl_target;
  const GLboolean was_enabled = glIsEnabled(target);
  glEnable(target);
  glBindTexture(target, texture_info->gl_name);
  if (mipmaps) {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameteri(target, GL_GENERATE_MIPMAP, 1);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    set_max_anisotropy(target);
  } else {
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  }
  const GLint internal_format = is_float ? GL_RGBA32F_ARB : bytes_per_pixel == 3 ? GL_RGB : GL_RGBA;
  {
    unpack_alignment_one alignment;
    glTexImage2D(target, 0, internal_format, (GLsizei)width, (GLsizei)height, 0, (GLenum)pixel_format, type, pixels);
  }
  reversed.reset();
  texture_info->size_x = (float)width;
  texture_info->size_y = (float)height;
  if (!was_enabled) glDisable(target);
  valid = true;
}

void zel_texture::upload_ram_bitmap_1d(void* data, unsigned long width, bool mipmaps, int bytes_per_pixel,
                                       int pixel_format) {
  const bool is_float = bytes_per_pixel == GL_RGBA32F_ARB;
  const GLenum type = is_float ? GL_FLOAT : GL_UNSIGNED_BYTE;
  size_t row_bytes = 0, total_bytes = 0;
  if (!check_upload("upload_ram_bitmap_1d", texture_info, width, 1, bytes_per_pixel, pixel_format, type, &row_bytes,
                    &total_bytes))
    return;
  if (!gl_share.hold(gl_budget, gl_bytes(width, 1, internal_texel_bytes(bytes_per_pixel), mipmaps))) return;
  const GLenum target = texture_info->gl_target;
  const GLboolean was_enabled = glIsEnabled(target);
  glEnable(target);
  glBindTexture(target, texture_info->gl_name);
  if (mipmaps) {
    // The chain is built, but the minification filter does not use it.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_GENERATE_MIPMAP, 1);
  } else {
    // With the maximum level at 0 the mipmap filter samples level 0 only.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  }
  const GLint internal_format =
      is_float ? GL_RGBA32F_ARB : bytes_per_pixel == 3 ? GL_COMPRESSED_RGB : GL_COMPRESSED_RGBA;
  {
    unpack_alignment_one alignment;
    glTexImage1D(target, 0, internal_format, (GLsizei)width, 0, (GLenum)pixel_format, type, data);
  }
  if (!was_enabled) glDisable(target);
  valid = true;
}

void zel_texture::upload_ram_bitmap_cube(void* data, unsigned long width, unsigned long height, bool mipmaps,
                                         int bytes_per_pixel, int pixel_format, bool upside_down) {
  (void)mipmaps;      // mipmaps are always built for cube maps
  (void)upside_down;  // faces keep the strip's row order
  const unsigned long face = width / 6;
  if (face != height) {
    std::printf("zel_texture::upload_ram_bitmap_cube Error: not cubemap, should be aspect 6:1");
    std::fflush(stdout);
    return;
  }
  if (bytes_per_pixel == 3) {
    std::printf("RGB cubemaps not implemented\n");
    std::fflush(stdout);
    return;
  }
  // Faces are cut as 4-byte pixels: rows of fewer bytes per pixel would be read past their end.
  size_t row_bytes = 0, total_bytes = 0;
  if (!check_upload("upload_ram_bitmap_cube", texture_info, width, height, bytes_per_pixel < 4 ? bytes_per_pixel : 4,
                    pixel_format, GL_UNSIGNED_BYTE, &row_bytes, &total_bytes))
    return;
  if (bytes_per_pixel < 4 || (!data && total_bytes > 0)) {
    upload_error("upload_ram_bitmap_cube", "the strip needs 4 bytes per pixel");
    return;
  }
  // Six faces of the pixel format as it comes, four bytes a texel, always with their mipmaps.
  const uint64_t charged_before = gl_share.held();
  if (!gl_share.hold(gl_budget, 6 * gl_bytes(face, face, 4, true))) return;
  const size_t face_row = (size_t)face * 4;
  const size_t face_bytes = face_row * face;
  std::unique_ptr<unsigned char[]> faces[6];
  for (int f = 0; f < 6; f++) {
    faces[f].reset(new (std::nothrow) unsigned char[face_bytes > 0 ? face_bytes : 1]);
    if (!faces[f]) {
      upload_error("upload_ram_bitmap_cube", "out of memory");
      gl_share.hold(gl_budget, charged_before);
      return;
    }
    const unsigned char* src = static_cast<const unsigned char*>(data);
    for (unsigned long r = 0; r < face; r++)
      std::memcpy(faces[f].get() + r * face_row, src + (r * (size_t)width + (size_t)f * face) * 4, face_row);
  }

  const GLenum target = texture_info->gl_target;
  glEnable(target);
  glBindTexture(target, texture_info->gl_name);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(target, GL_GENERATE_MIPMAP, 1);
  set_max_anisotropy(target);
  // Strip squares from left to right and the face each one becomes.
  static const GLenum face_targets[6] = {GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_CUBE_MAP_POSITIVE_Z,
                                         GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z,
                                         GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y};
  {
    unpack_alignment_one alignment;
    // Faces go to GL in GL's own face order (+X first): with automatic mipmap generation on, Mesa
    // crashes when another face is defined while +X is not.
    for (GLenum face_target = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face_target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
         face_target++)
      for (int f = 0; f < 6; f++)
        if (face_targets[f] == face_target)
          glTexImage2D(face_target, 0, pixel_format, (GLsizei)face, (GLsizei)face, 0, (GLenum)pixel_format,
                       GL_UNSIGNED_BYTE, faces[f].get());
  }
  glDisable(target);
  valid = true;
}
