// A small bitmap font: one PNG image holding the 256 character codes as a 16 x 16 grid of square
// cells (code c in row c / 16 from the top, column c % 16), drawn as one textured quad per
// character in the current colour and matrices.
//
// load() only decodes the image (it may run where no GL work belongs); the first print() uploads
// it as a texture. Render thread only for print and destruction, with the context current.
#ifndef ZEL_FONT_H
#define ZEL_FONT_H

#include <GL/glew.h>

#include <vector>

#include "foundation/zel_string.h"
#include "module/zel_vector3.h"

class zelf;

class zel_font {
public:
  // Where a line sits against its position: 0 starts there, 0.5 centres it, 1 ends there (the
  // line moves left by alignment x its width).
  float alignment = 0.0f;

  zel_font() = default;
  zel_font(const zel_font&) = delete;
  zel_font& operator=(const zel_font&) = delete;
  ~zel_font();

  // Decodes the font image named by path through the file system. A missing or undecodable image
  // prints one error line and leaves the font empty: print then draws nothing. False then.
  bool load(zel_string path, zelf* filesystem);
  // Draws text with its origin at position, each character a size x size cell; extra is not
  // used. Returns the position after the line.
  zel_vector3<float> print(zel_vector3<float> position, const zel_string& text, float size, zel_string extra);

  bool loaded() const { return width_ > 0; }
  GLuint texture() const { return texture_; }

private:
  std::vector<unsigned char> pixels_;  // RGBA, rows top first, until the upload
  unsigned width_ = 0, height_ = 0;
  GLuint texture_ = 0;
  bool upload();
};

#endif
