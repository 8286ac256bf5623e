/*
 * Predicts texture allocation by replaying the font's glyph packing as plain arithmetic, without
 * creating any texture. The face is measured once, and begin() resets the running position from
 * it. For each glyph the const queries tell what it would cost, then made() commits it and moves
 * the position. Queries and commit share the same two helpers, so a forecast equals what made()
 * then adds, provided nothing is committed in between.
 */
#include "zel_glyph_textures.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

// Gives 1 for anything up to 1 and keeps exact powers: 1024 stays 1024, 1025 becomes 2048.
int64_t next_power_of_two(int64_t value)
{
  int64_t p = 1;
  while (p < value) p <<= 1;
  return p;
}

}  // namespace

// The face is closed before returning, so the caller may free data afterwards. On failure *face
// keeps its previous values.
bool zel_glyph_textures::read_face(const unsigned char* data, size_t length, unsigned points, zel_glyph_face* face)
{
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return false;
  FT_Face ft = nullptr;
  bool ok = FT_New_Memory_Face(library, data, static_cast<FT_Long>(length), 0, &ft) == 0;
  // FreeType takes sizes in 64ths of a point; at 72 dpi a point is one pixel, so 24 points gives
  // 1536 and 24 pixels per em.
  ok = ok && FT_Set_Char_Size(ft, 0, static_cast<FT_F26Dot6>(points) * 64, 72, 72) == 0;
  if (ok) {
    // The cell as FTGL measures it: the face's box scaled to the size, or the bitmap metrics.
    double width = 0, height = 0;
    if (FT_IS_SCALABLE(ft) && ft->units_per_EM > 0) {
      width = static_cast<double>(ft->bbox.xMax - ft->bbox.xMin) *
              (static_cast<float>(ft->size->metrics.x_ppem) / static_cast<float>(ft->units_per_EM));
      height = static_cast<double>(ft->bbox.yMax - ft->bbox.yMin) *
               (static_cast<float>(ft->size->metrics.y_ppem) / static_cast<float>(ft->units_per_EM));
    } else {
      width = static_cast<double>(ft->size->metrics.max_advance) / 64.0;
      height = static_cast<double>(ft->size->metrics.height) / 64.0;
    }
    // Bounded well past any texture, so that the casts stay defined for any face.
    const double bound = 1 << 30;
    face->glyphs = ft->num_glyphs;
    // Rounds to nearest with a minimum of 1, which keeps texture_size() from dividing by zero.
    face->cell_width = width + 0.5 >= 1 ? static_cast<int>(width + 0.5 < bound ? width + 0.5 : bound) : 1;
    face->cell_height = height + 0.5 >= 1 ? static_cast<int>(height + 0.5 < bound ? height + 0.5 : bound) : 1;
  }
  if (ft) FT_Done_Face(ft);
  FT_Done_FreeType(library);
  return ok;
}

void zel_glyph_textures::begin(const zel_glyph_face& face, int max_texture)
{
  face_ = face;
  max_texture_ = max_texture;
  remaining_ = face.glyphs;
  width_ = height_ = 0;
  x_ = y_ = 0;
  textures_ = 0;
  bytes_ = 0;
}

bool zel_glyph_textures::fits() const
{
  return face_.cell_width <= max_texture_ - 2 * padding && face_.cell_height <= max_texture_;
}

bool zel_glyph_textures::texture_size(int64_t remaining, int* width, int* height) const
{
  *width = *height = 0;
  // With 100 glyphs left of 100, cells of 20 x 30 and a limit of 1024: 2006 wanted, 2048 rounded,
  // 1024 after the limit, 50 cells a row, 3 rows of 30 = 90, so 1024 x 128.
  const int64_t wanted = remaining * face_.cell_width + 2 * padding;
  if (wanted <= 0) return false;
  const int64_t wide = next_power_of_two(wanted);
  const int64_t per_row = ((wide > max_texture_ ? max_texture_ : wide) - 2 * padding) / face_.cell_width;
  if (per_row <= 0) return false;
  *width = static_cast<int>(wide > max_texture_ ? max_texture_ : wide);
  // The height uses the face's whole glyph count, not the remaining one, plus a spare row.
  const int64_t tall = next_power_of_two((face_.glyphs / per_row + 1) * face_.cell_height);
  *height = static_cast<int>(tall > max_texture_ ? max_texture_ : tall);
  return true;
}

bool zel_glyph_textures::next_opens_texture(int* x, int* y) const
{
  if (textures_ == 0) {
    *x = *y = padding;
    return true;
  }
  *x = x_;
  *y = y_;
  if (*x > width_ - face_.cell_width) {
    *x = padding;
    *y += face_.cell_height;
    if (*y > height_ - face_.cell_height) {
      *y = padding;
      return true;
    }
  }
  return false;
}

uint64_t zel_glyph_textures::next_texture_bytes() const
{
  int x = 0, y = 0;
  if (!next_opens_texture(&x, &y)) return 0;
  int width = 0, height = 0;
  texture_size(remaining_, &width, &height);
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
}

bool zel_glyph_textures::next_possible() const
{
  int x = 0, y = 0;
  if (!fits()) return false;
  if (!next_opens_texture(&x, &y)) return true;
  int width = 0, height = 0;
  return texture_size(remaining_, &width, &height);
}

uint64_t zel_glyph_textures::first_texture_bytes() const
{
  int width = 0, height = 0;
  texture_size(face_.glyphs, &width, &height);
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
}

// The texture is sized before remaining_ drops, so the glyph being made counts among those left.
void zel_glyph_textures::made(double width)
{
  if (next_opens_texture(&x_, &y_)) {
    texture_size(remaining_, &width_, &height_);
    bytes_ += static_cast<uint64_t>(width_) * static_cast<uint64_t>(height_);
    textures_++;
  }
  const double step = width + padding + 0.5;
  // The fraction is dropped: width 10.2 advances 13. An unusable width advances past the row's
  // end, so the next glyph starts a new row.
  x_ += step > 0 && step < max_texture_ ? static_cast<int>(step) : max_texture_;
  remaining_--;
}
