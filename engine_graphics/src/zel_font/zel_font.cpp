/*
 * Draws text as textured quads from a font image laid out as a 16 x 16 grid indexed by character
 * code. Loading decodes the PNG into RGBA pixels in memory and needs no OpenGL; the first print
 * that has text uploads them as a texture and frees the memory copy. Printing and uploading need a
 * current OpenGL context.
 */
#include "zel_font/zel_font.h"

#include <cstdio>
#include <cstdlib>

#include "glpng/glpng.h"
#include "zelfst/zelf.h"

zel_font::~zel_font() {
  if (texture_) glDeleteTextures(1, &texture_);
}

bool zel_font::load(zel_string path, zelf* filesystem) {
  pixels_.clear();
  width_ = height_ = 0;
  const char* name = path.zero_add();
  if (!filesystem || !filesystem->is_file(name)) {
    std::printf("zel_font: font image %s not found; text is not drawn\n", name);
    return false;
  }
  pngRawInfo info = {};
  if (!pngLoadRaw(name, &info, filesystem) || !info.Data) {
    std::printf("zel_font: font image %s cannot be decoded; text is not drawn\n", name);
    return false;
  }
  // Every kind of PNG the reader gives becomes RGBA; grey images keep their grey as coverage.
  const unsigned n = info.Components;
  if (info.Width == 0 || info.Height == 0 || n < 1 || n > 4) {
    std::printf("zel_font: font image %s has no usable pixels; text is not drawn\n", name);
    std::free(info.Data);
    std::free(info.Palette);
    return false;
  }
  const size_t count = (size_t)info.Width * info.Height;
  pixels_.resize(count * 4);
  for (size_t i = 0; i < count; i++) {
    const unsigned char* s = info.Data + i * n;
    unsigned char* d = &pixels_[i * 4];
    if (n <= 2) {
      d[0] = d[1] = d[2] = 255;
      d[3] = n == 2 ? s[1] : s[0];
    } else {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = n == 4 ? s[3] : 255;
    }
  }
  // The decoder hands over malloc'd buffers, hence free; freeing a null Palette is harmless.
  std::free(info.Data);
  std::free(info.Palette);
  width_ = info.Width;
  height_ = info.Height;
  return true;
}

bool zel_font::upload() {
  if (texture_) return true;
  if (!loaded()) return false;
  // The caller's texture binding and unpack alignment are saved and put back, so an upload in the
  // middle of a frame does not disturb other drawing.
  GLint binding = 0, alignment_before = 4;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &binding);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment_before);
  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  // Rows are packed: with an alignment of 8, a row of 3 pixels (12 bytes) would be read as 16.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Only level 0 is uploaded, and the default minifying filter expects mipmaps, which would leave
  // the texture incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, (GLsizei)width_, (GLsizei)height_, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               pixels_.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment_before);
  glBindTexture(GL_TEXTURE_2D, (GLuint)binding);
  // Swapping with an empty vector releases the storage, which clear() would keep.
  std::vector<unsigned char>().swap(pixels_);
  return true;
}

// Returns the point where the text ends, even when nothing can be drawn. Four characters of size
// 10 with alignment 0.5 span x - 20 to x + 20, and x + 20 is returned.
zel_vector3<float> zel_font::print(zel_vector3<float> position, const zel_string& text, float size, zel_string) {
  const size_t n = text.size();
  const float width = size * (float)n;
  zel_vector3<float> end(position.x + width * (1.0f - alignment), position.y, position.z);
  if (n == 0 || !upload()) return end;

  // These groups cover the enables, binding, environment mode and alpha function changed below;
  // glPopAttrib restores them.
  glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  // Glyph edges are cut where coverage falls below a half, so text shows with or without blending.
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.5f);
  glDisable(GL_LIGHTING);
  const float cell = 1.0f / 16.0f;
  float x = position.x - alignment * width;
  const float y = position.y, z = position.z;
  glBegin(GL_QUADS);
  for (size_t i = 0; i < n; i++) {
    // The cast keeps bytes above 127 from turning negative. Code 65 gives column 1 and row 4, so
    // s0 is 0.0625 and t0 is 0.25.
    const unsigned code = (unsigned char)text[i];
    const float s0 = (float)(code % 16) * cell, s1 = s0 + cell;
    // Rows are stored top first, so row 0 of the grid is at t = 0.
    const float t0 = (float)(code / 16) * cell, t1 = t0 + cell;
    // The lower edge of the cell goes to y and the upper edge to y + size, so glyphs stand upright
    // where y points up.
    glTexCoord2f(s0, t1);
    glVertex3f(x, y, z);
    glTexCoord2f(s1, t1);
    glVertex3f(x + size, y, z);
    glTexCoord2f(s1, t0);
    glVertex3f(x + size, y + size, z);
    glTexCoord2f(s0, t0);
    glVertex3f(x, y + size, z);
    x += size;
  }
  glEnd();
  glPopAttrib();
  return end;
}
