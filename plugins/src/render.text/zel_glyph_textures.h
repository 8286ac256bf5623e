// The glyph textures that FTGL's texture font makes, known before it makes them, so that their
// bytes can be charged first. The font lays its glyphs out left to right in rows of cells as tall
// as the face's cell, starting a new row when the next cell no longer fits and a new texture when
// the next row does not; each texture is a single-channel picture whose sides are powers of two,
// sized from the glyphs the face still has to make and bounded by GL_MAX_TEXTURE_SIZE. This
// follows those rules step by step, one glyph at a time, told the width of every glyph made.
#ifndef ZEL_GLYPH_TEXTURES_H
#define ZEL_GLYPH_TEXTURES_H

#include <cstddef>
#include <cstdint>

// What the texture layout depends on: the face's glyph count and its cell at a point size.
struct zel_glyph_face {
  int64_t glyphs = 0;      // glyphs in the face
  int cell_width = 1;      // the face's bounding box at the point size, in pixels
  int cell_height = 1;
};

class zel_glyph_textures {
 public:
  // Space FTGL leaves around each glyph, in pixels.
  static constexpr int padding = 3;

  // The face of font file bytes at points (72 dpi), as FTGL sizes it; false for bytes that are
  // no face.
  static bool read_face(const unsigned char* data, size_t length, unsigned points, zel_glyph_face* face);

  // Starts the layout of a new font object. max_texture is GL_MAX_TEXTURE_SIZE.
  void begin(const zel_glyph_face& face, int max_texture);
  // False when the face's cell is wider or taller than the largest texture: such a face cannot
  // be laid out at all (and FTGL would divide by zero sizing its texture).
  bool fits() const;
  // Bytes of the texture that making the next glyph creates; 0 when it goes into one made before.
  uint64_t next_texture_bytes() const;
  // False when the next glyph needs a texture that cannot be sized: once a font has made as
  // many glyphs as its face holds (each character code makes one, so a text can ask for more),
  // a texture sized for none left holds no cell, and FTGL would divide by zero.
  bool next_possible() const;
  // Bytes of the first texture (what the first glyph of the face costs).
  uint64_t first_texture_bytes() const;
  // The next glyph was made; width is its bounding box's width in pixels.
  void made(double width);
  uint64_t bytes() const { return bytes_; }  // of every texture made so far
  int textures() const { return textures_; }

 private:
  // The sides of a texture made while `remaining` glyphs are left to make; false when it would
  // hold no cell.
  bool texture_size(int64_t remaining, int* width, int* height) const;
  // Where the next glyph goes: whether it opens a new texture, and the row it starts.
  bool next_opens_texture(int* x, int* y) const;

  zel_glyph_face face_;
  int max_texture_ = 0;
  int64_t remaining_ = 0;
  int width_ = 0, height_ = 0;  // of the last texture
  int x_ = 0, y_ = 0;           // where the next glyph would go in it
  int textures_ = 0;
  uint64_t bytes_ = 0;
};

#endif
