// The text module: one or more lines of text in a TrueType font, drawn straight into the host's
// GL context as a link of a render chain. The font file is read through the engine's file
// system (a plain file below the base path or an entry of the state archive) into one block
// that FTGL keeps reading glyphs from; the block is freed only when no font made from it is
// left.
//
// Glyphs are made before a text is measured or drawn, never inside a draw: the textures a texture
// font makes for them are charged to the state's memory first (a glyph whose texture the state
// cannot hold is refused with a message naming glyph_size and the limit, and the lines drawn
// before stay; a glyph size whose first texture it cannot hold is refused before the fonts are
// replaced, and tried again once there is room), and one frame makes no more than frame_glyph_pixels of glyph cells and texture
// texels, so that a text of many large glyphs is built over several frames while the previous
// lines stay.
#ifndef ZEL_TEXT_S_H
#define ZEL_TEXT_S_H

#include <cstdint>
#include <unordered_set>

#include "foundation/zel_avector.h"
#include "foundation/zel_state_budget.h"
#include "foundation/zel_string.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "zel_glyph_textures.h"

class FTFont;
class zel_gl_state;

struct text_line {
  float width = 0.0f;  // upper x minus lower x of the line's bounding box, in font units
  zel_string text;     // valid UTF-8 (a byte that is not becomes "?")
};

class zel_module_text_s : public zel_module {
 public:
  zel_module_text_s() = default;
  ~zel_module_text_s() override;

  void param_set_notify(const zel_string& name) override;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;
  void output(zel_module_param_abs* param) override;
  void stop() override;
  void start() override;

  // Builds the fonts when the font name, the render type or the glyph size changed.
  void setup_font();
  // Splits text_in at line breaks and measures each line with text_font; false (lines as they
  // were) without a font, or while its glyphs are still being made over the frames. A text of
  // more than text_characters characters, or whose glyph textures the state's memory cannot
  // hold, is refused: the message says so, the lines stay as they were, and the text counts as
  // dealt with.
  bool process_lines();

  // The point size a glyph_size value gives: limited to 1 .. 1024 (a non-number counts as 24),
  // rounded with halves away from zero.
  static float limited_glyph_size(float glyph_size);
  static unsigned int point_size(float glyph_size);
  // The text with every byte that does not start a well-formed UTF-8 sequence replaced by "?".
  static zel_string valid_utf8(const zel_string& text);
  // The characters of valid UTF-8 text, line breaks included.
  static uint64_t character_count(const zel_string& text);

  FTFont* text_font = nullptr;
  FTFont* outline_font = nullptr;
  zel_string loaded_font_name;
  int32_t loaded_render_type = 0;
  float loaded_glyph_size = 24.0f;

  zel_module_param_float* glyph_size = nullptr;
  zel_module_param_float* size = nullptr;
  zel_module_param_float* angle = nullptr;
  zel_module_param_float* red = nullptr;
  zel_module_param_float* green = nullptr;
  zel_module_param_float* blue = nullptr;
  zel_module_param_float3* rotation_axis = nullptr;
  zel_module_param_string* text_in = nullptr;
  zel_module_param_resource* font_in = nullptr;
  zel_module_param_int* render_type = nullptr;
  zel_module_param_int* align = nullptr;
  zel_module_param_float* leading = nullptr;
  zel_module_param_float* limit_line = nullptr;
  zel_module_param_float* text_alpha = nullptr;
  zel_module_param_float4* outline_color = nullptr;
  zel_module_param_float* outline_alpha = nullptr;
  zel_module_param_float* outline_thickness = nullptr;
  zel_module_param_render* render_out = nullptr;

  zel_avector<text_line> lines;
  // Whether every glyph of lines is made in the current fonts: only then are they drawn.
  bool lines_ready = false;
  // The glyph textures of text_font, as charged, and the glyph cells made this frame.
  zel_glyph_textures glyph_textures;
  zel_budget_share glyph_memory;
  uint64_t frame_glyph_work = 0;
  zel_gl_state* gl_state = nullptr;
  bool params_declared = false;

 private:
  void destroy_text_font();
  void destroy_outline_font();
  // Frees the font file's bytes once neither font uses them.
  void release_font_data();
  // Makes the glyphs of text that the fonts have not made yet, within this frame's share of
  // glyph work: made_all (all of them made), later (the frame's share is spent) or refused
  // (the message says why).
  enum glyph_progress { made_all, later, refused };
  glyph_progress make_glyphs(const zel_string& text);
  void draw();
  // GL_MAX_TEXTURE_SIZE, asked once a context is current.
  int max_texture_size();
  // Whether the state's memory could hold bytes of glyph textures in place of the fonts' own.
  bool room_for_glyphs(const zel_state_budget* budget, uint64_t bytes) const;

  unsigned char* font_data = nullptr;
  zel_glyph_face face;          // of the fonts at their glyph size
  bool face_known = false;
  std::unordered_set<uint32_t> made_glyphs;  // character codes the fonts have made
  int max_texture = 0;
  // The texture font whose first glyph texture the state's memory refused, and that texture.
  zel_string refused_font_name;
  float refused_glyph_size = 0.0f;
  uint64_t refused_texture_bytes = 0;
  zel_string missing_reported;  // the name whose "font not found" line was printed last
};

#endif
