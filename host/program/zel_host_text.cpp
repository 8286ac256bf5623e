/*
 * Rasterises one line of text with FreeType and blends it glyph by glyph into an image. The
 * library and face are opened and released within the call, so no font state outlives a label.
 */
#include "zel_host_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

bool zel_host_draw_text(zel_host_image& image, int x, int y, int pixel_height, const std::string& text,
                        uint8_t grey, const std::string& font_file) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return false;
  FT_Face face = nullptr;
  if (FT_New_Face(library, font_file.c_str(), 0, &face) != 0) {
    FT_Done_FreeType(library);
    return false;
  }
  bool ok = FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::max(1, pixel_height))) == 0;
  // Four fifths of the height goes above the baseline: y = 10 with pixel_height = 20 puts it at
  // 26.
  const int baseline = y + pixel_height * 4 / 5;
  int pen = x;
  for (size_t i = 0; ok && i < text.size(); i++) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const FT_ULong code = c < 128 ? c : '?';
    if (FT_Load_Char(face, code, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    for (unsigned int row = 0; row < g->bitmap.rows; row++) {
      const int py = baseline - g->bitmap_top + static_cast<int>(row);
      if (py < 0 || py >= image.height) continue;
      for (unsigned int col = 0; col < g->bitmap.width; col++) {
        const int px = pen + g->bitmap_left + static_cast<int>(col);
        if (px < 0 || px >= image.width) continue;
        const unsigned int a = g->bitmap.buffer[row * static_cast<unsigned int>(g->bitmap.pitch) + col];
        uint8_t* p = image.pixel(px, py);
        // Glyph coverage a weighs grey against the pixel, with 127 added to round: grey 200 over 0
        // at a = 128 gives 25727 / 255 = 100.
        for (int k = 0; k < 3; k++) p[k] = static_cast<uint8_t>((p[k] * (255 - a) + grey * a + 127) / 255);
      }
    }
    // The advance is in 64ths of a pixel.
    pen += static_cast<int>(g->advance.x >> 6);
    if (pen >= image.width) break;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return ok;
}
