// Labels on host images: one line of text rasterised with FreeType from a TrueType font.
#pragma once

#include <string>

#include "zel_host_image.h"

// The font the host labels with (fonts-dejavu-core).
constexpr const char* zel_host_label_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Draws `text` (UTF-8 is not decoded: bytes above 127 show as '?') with its baseline `pixel_height`
// * 0.8 below y, clipped to the image, blending `grey` over what is there. False when the font
// cannot be read (nothing is drawn).
bool zel_host_draw_text(zel_host_image& image, int x, int y, int pixel_height, const std::string& text,
                        uint8_t grey, const std::string& font_file = zel_host_label_font);
