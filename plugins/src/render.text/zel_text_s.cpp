#include "zel_text_s.h"

#include <FTGL/ftgl.h>
#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/zel_module_engine_info.h"
#include "foundation/zel_limits.h"
#include "foundation/zel_text.h"
#include "zel_gl_state/zel_gl_state.h"
#include "zelfst/zelf.h"

namespace {

using zel_params::create;

// What a new component shows until its state gives it a text.
const char* const default_text = "Ostrad ZEL Tavrin";

template <class P, class T>
T first(const P* p, T fallback)
{
  return (p && p->value_current) ? p->value_current[0] : fallback;
}

bool same_text(const zel_string& a, const zel_string& b)
{
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (a[i] != b[i]) return false;
  return true;
}

zel_string string_input(const zel_module_param_string* p)
{
  return (p && p->value_current) ? p->value_current[0] : zel_string();
}

zel_string resource_input(const zel_module_param_resource* p)
{
  return (p && p->value_current) ? p->value_current[0] : zel_string();
}

}  // namespace

zel_module_text_s::~zel_module_text_s()
{
  destroy_text_font();
  destroy_outline_font();
}

void zel_module_text_s::destroy_text_font()
{
  delete text_font;
  text_font = nullptr;
  // Its textures went with it; the glyphs are made again for the next font.
  glyph_memory.release();
  made_glyphs.clear();
  lines_ready = false;
  release_font_data();
}

void zel_module_text_s::destroy_outline_font()
{
  delete outline_font;
  outline_font = nullptr;
  release_font_data();
}

void zel_module_text_s::release_font_data()
{
  if (text_font || outline_font) return;
  std::free(font_data);
  font_data = nullptr;
  face_known = false;
}

void zel_module_text_s::module_info(zel_module_info* info)
{
  info->identifier = "renderers;text;text_s";
  info->in_param_spec =
      "text_in:string,font_in:resource?nc=1,render_type:enum?BITMAP|POLYGON,align:enum?LEFT|CENTER|RIGHT,limits:"
      "complex{limit_line:float},appearance:complex{glyph_size:float,size:float,leading:float,angle:float,rotation_"
      "axis:float3,text_alpha:float,outline_alpha:float,outline_color:float4,outline_thickness:float,color:complex{"
      "red:float,green:float,blue:float}}";
  info->out_param_spec = "render_out:render";
  info->component_class = "render";
}

void zel_module_text_s::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  params_declared = false;
  size = create<ZEL_PARAM_FLOAT>(in, "size");
  size->set(1.0f, 0);
  angle = create<ZEL_PARAM_FLOAT>(in, "angle");
  angle->set(0.0f, 0);
  text_in = create<ZEL_PARAM_STRING>(in, "text_in");
  text_in->set(zel_string(default_text), 0);
  text_in->updates = 1;  // the first drawn frame measures the text
  font_in = create<ZEL_PARAM_RESOURCE>(in, "font_in");
  font_in->set(zel_string("resources/fonts/pala.ttf"), 0);
  limit_line = create<ZEL_PARAM_FLOAT>(in, "limit_line");
  limit_line->set(-1.0f, 0);
  leading = create<ZEL_PARAM_FLOAT>(in, "leading");
  leading->set(1.0f, 0);
  glyph_size = create<ZEL_PARAM_FLOAT>(in, "glyph_size");
  glyph_size->set(24.0f, 0);
  render_type = create<ZEL_PARAM_INT>(in, "render_type");
  render_type->set(0, 0);
  align = create<ZEL_PARAM_INT>(in, "align");
  align->set(0, 0);
  rotation_axis = create<ZEL_PARAM_FLOAT3>(in, "rotation_axis");
  rotation_axis->set(0.0f, 0);
  rotation_axis->set(1.0f, 1);
  rotation_axis->set(0.0f, 2);
  red = create<ZEL_PARAM_FLOAT>(in, "red");
  red->set(1.0f, 0);
  green = create<ZEL_PARAM_FLOAT>(in, "green");
  green->set(1.0f, 0);
  blue = create<ZEL_PARAM_FLOAT>(in, "blue");
  blue->set(1.0f, 0);
  text_alpha = create<ZEL_PARAM_FLOAT>(in, "text_alpha");
  text_alpha->set(1.0f, 0);
  outline_alpha = create<ZEL_PARAM_FLOAT>(in, "outline_alpha");
  outline_alpha->set(0.5f, 0);
  outline_thickness = create<ZEL_PARAM_FLOAT>(in, "outline_thickness");
  outline_thickness->set(3.0f, 0);
  outline_color = create<ZEL_PARAM_FLOAT4>(in, "outline_color");
  for (int i = 0; i < 4; i++) outline_color->set(0.0f, i);

  loaded_font_name = "";
  loaded_glyph_size = 24.0f;
  loaded_render_type = 0;
  destroy_text_font();
  destroy_outline_font();

  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  render_out->set(0, 0);
  params_declared = true;
  gl_state = &zel_gl_state::instance;
}

float zel_module_text_s::limited_glyph_size(float value)
{
  if (std::isnan(value)) return 24.0f;
  if (value < 1.0f) return 1.0f;
  if (value > 1024.0f) return 1024.0f;
  return value;
}

unsigned int zel_module_text_s::point_size(float value)
{
  return static_cast<unsigned int>(std::lround(limited_glyph_size(value)));
}

zel_string zel_module_text_s::valid_utf8(const zel_string& text)
{
  const size_t n = text.size();
  std::string out;
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (c < 0x80) {
      length = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;   // no overlong forms
      if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    }
    bool ok = length > 0 && i + length <= n;
    for (size_t k = 1; ok && k < length; k++) {
      const unsigned char b = static_cast<unsigned char>(text[i + k]);
      const unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
      if (b < lo || b > hi) ok = false;
    }
    if (ok) {
      out.append(&text[i], length);
      i += length;
    } else {
      out.push_back('?');
      i += 1;
    }
  }
  zel_string result;
  for (char c : out) result.push_back(c);
  return result;
}

void zel_module_text_s::setup_font()
{
  const zel_string name = resource_input(font_in);
  const int32_t type = first(render_type, 0);
  const float glyph = limited_glyph_size(first(glyph_size, 24.0f));
  if (same_text(name, loaded_font_name) && type == loaded_render_type && glyph == loaded_glyph_size) {
    // An empty name is an attempt that cannot succeed: finished, so a state switch goes on.
    if (name.size() == 0) loading_done = true;
    return;
  }
  if (name.size() == 0) {
    loading_done = true;
    return;
  }
  // A font refused for its first glyph texture is read again once the state has room for it.
  zel_state_budget* budget = engine_info ? engine_info->budget() : nullptr;
  if (refused_texture_bytes && same_text(name, refused_font_name) && type == 0 && glyph == refused_glyph_size &&
      !room_for_glyphs(budget, refused_texture_bytes)) {
    loading_done = true;
    return;
  }
  refused_texture_bytes = 0;

  zelf* fs = engine_info ? engine_info->filesystem : nullptr;
  zelf_handle* file = (fs && zelf::is_safe_name(name.zero_add())) ? fs->f_open(name.zero_add(), "rb") : nullptr;
  if (!file) {
    // Tried again every frame, but said once per name.
    if (!same_text(name, missing_reported)) {
      // Named by its state where the engine knows it: the player runs several states at once.
      const zel_string state = engine_info ? engine_info->state_named() : zel_string();
      if (state.size() != 0) std::printf("zelu: state %s: ", state.zero_add());
      std::printf("font not found: %s\n", name.zero_add());
      std::fflush(stdout);
      missing_reported = name;
    }
    loading_done = true;
    return;
  }
  missing_reported = "";

  const int64_t bytes = fs->f_get_size(file);
  unsigned char* block = bytes > 0 ? static_cast<unsigned char*>(std::malloc(static_cast<size_t>(bytes))) : nullptr;
  const bool read = block && fs->f_read(block, static_cast<uint64_t>(bytes), file) == static_cast<uint64_t>(bytes);
  fs->f_close(file);
  const size_t length = read ? static_cast<size_t>(bytes) : 0;
  const unsigned int points = point_size(glyph);
  zel_glyph_face new_face;
  const bool new_face_known = read && zel_glyph_textures::read_face(block, length, points, &new_face);
  if (new_face_known && type == 0 && max_texture_size() > 0) {
    // The first glyph texture is known before anything goes: one the state cannot hold is
    // refused, and the fonts drawn so far stay.
    zel_glyph_textures layout;
    layout.begin(new_face, max_texture_size());
    const uint64_t first_texture = layout.fits() ? layout.first_texture_bytes() : 0;
    if (first_texture && !room_for_glyphs(budget, first_texture)) {
      char what[160];
      std::snprintf(what, sizeof what, "The state's memory with the glyph textures at glyph_size %u", points);
      message = glyph_memory.refusal(what, first_texture);
      refused_font_name = name;
      refused_glyph_size = glyph;
      refused_texture_bytes = first_texture;
      std::free(block);
      loading_done = true;
      return;
    }
  }

  loaded_font_name = name;
  loaded_render_type = type;
  loaded_glyph_size = glyph;
  destroy_text_font();
  destroy_outline_font();
  if (!read) {
    std::free(block);
    loading_done = true;
    return;
  }
  font_data = block;
  face = new_face;
  face_known = new_face_known;

  // FTGL makes a font object even from bytes it cannot read as a face; such an object must not
  // be used (setting its size crashes), so it is dropped at once.
  if (loaded_render_type == 0) {
    text_font = new FTGLTextureFont(block, length);
  } else if (loaded_render_type == 1) {
    text_font = new FTGLPolygonFont(block, length);
    if (text_font->Error() == 0) outline_font = new FTGLOutlineFont(block, length);
  }
  if ((text_font && text_font->Error() != 0) || (outline_font && outline_font->Error() != 0)) {
    delete outline_font;
    outline_font = nullptr;
    delete text_font;
    text_font = nullptr;
  }
  if (text_font) {
    text_font->FaceSize(points, 72);
    text_font->CharMap(FT_ENCODING_UNICODE);
  }
  if (outline_font) {
    outline_font->FaceSize(points, 72);
    outline_font->CharMap(FT_ENCODING_UNICODE);
  }
  release_font_data();  // nothing was built: the bytes are not needed
  // The lines are measured and their glyphs made again in the new fonts before they are drawn.
  if (text_in) text_in->updates = 1;
  loading_done = true;
}

bool zel_module_text_s::room_for_glyphs(const zel_state_budget* budget, uint64_t bytes) const
{
  if (!budget) return true;
  // What the fonts hold now goes when they are replaced.
  const uint64_t others = budget->bytes_used() - glyph_memory.held();
  const uint64_t limit = zel_limits::state_memory_bytes.value;
  return others <= limit && bytes <= limit - others;
}

int zel_module_text_s::max_texture_size()
{
  if (max_texture <= 0) {
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    max_texture = size;
  }
  return max_texture;
}

zel_module_text_s::glyph_progress zel_module_text_s::make_glyphs(const zel_string& text)
{
  const bool textured = loaded_render_type == 0 && face_known;
  if (textured && made_glyphs.empty()) glyph_textures.begin(face, max_texture_size());
  const uint64_t cell = face_known ? static_cast<uint64_t>(face.cell_width) * static_cast<uint64_t>(face.cell_height) : 1;
  zel_state_budget* budget = engine_info ? engine_info->budget() : nullptr;
  const unsigned int points = point_size(loaded_glyph_size);
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    // One character of the valid UTF-8 text; its bytes are its key.
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    uint32_t key = 0;
    for (size_t k = 0; k < length && i + k < n; k++) key = key << 8 | static_cast<unsigned char>(text[i + k]);
    const std::string one(&text[i], length <= n - i ? length : n - i);
    i += length;
    if (lead == '\n' || made_glyphs.count(key)) continue;
    const uint64_t opens = textured ? glyph_textures.next_texture_bytes() : 0;
    // The first glyph of a frame is always made, so that every text is built in the end.
    if (frame_glyph_work > 0 && frame_glyph_work + cell + opens > zel_limits::frame_glyph_pixels.value) return later;
    if (textured) {
      char what[160];
      if (!glyph_textures.next_possible()) {
        if (!glyph_textures.fits())
          std::snprintf(what, sizeof what, "module||ERROR!! The font's glyphs at glyph_size %u are larger than the largest texture (%d)",
                        points, max_texture_size());
        else
          std::snprintf(what, sizeof what, "module||ERROR!! The text asks for more glyphs than the font holds (%lld) at glyph_size %u",
                        static_cast<long long>(face.glyphs), points);
        message = what;
        return refused;
      }
      if (opens && !glyph_memory.hold(budget, glyph_textures.bytes() + opens)) {
        std::snprintf(what, sizeof what, "The state's memory with the glyph textures at glyph_size %u", points);
        message = glyph_memory.refusal(what, glyph_textures.bytes() + opens);
        return refused;
      }
    }
    const FTBBox box = text_font->BBox(one.c_str());
    if (textured) glyph_textures.made(box.Upper().X() - box.Lower().X());
    if (outline_font) outline_font->BBox(one.c_str());
    made_glyphs.insert(key);
    frame_glyph_work += cell + opens;
  }
  return made_all;
}

void zel_module_text_s::run() { setup_font(); }

void zel_module_text_s::start()
{
  loaded_font_name = "";
  setup_font();
}

void zel_module_text_s::stop()
{
  destroy_text_font();
}

void zel_module_text_s::param_set_notify(const zel_string& name)
{
  if (!params_declared) return;
  if (same_text(name, zel_string("font_in")) || same_text(name, zel_string("glyph_size"))) {
    setup_font();
    if (text_font) process_lines();
  }
}

uint64_t zel_module_text_s::character_count(const zel_string& text)
{
  uint64_t count = 0;
  for (size_t i = 0; i < text.size(); i++) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80 || c > 0xBF) count++;  // continuation bytes belong to the character before
  }
  return count;
}

bool zel_module_text_s::process_lines()
{
  if (!text_font) return false;
  // A line break never joins a multi-byte sequence, so the whole text repaired is every line
  // repaired.
  const zel_string text = valid_utf8(string_input(text_in));
  const uint64_t count = character_count(text);
  if (count > zel_limits::text_characters.value) {
    // Every frame would draw each character: refused whole, and the lines of the state's text
    // drawn so far stay. The module's own text is none of the state's: it goes, rather than
    // read as the state's in place of the text refused.
    message = zel_limit_refusal("The text's characters", count, zel_limits::text_characters);
    if (lines.size() == 1 && same_text(lines.elements[0].text, zel_string(default_text))) lines = zel_avector<text_line>();
    return true;
  }
  const glyph_progress progress = make_glyphs(text);
  if (progress == later) return false;
  if (progress == refused) return true;
  zel_avector<zel_string> parts;
  explode(text, zel_string("\n"), parts, 0);
  lines = zel_avector<text_line>();
  for (uint64_t i = 0; i < parts.size(); i++) {
    text_line line;
    line.text = parts[i];
    float llx = 0, lly = 0, llz = 0, urx = 0, ury = 0, urz = 0;
    text_font->BBox(line.text.zero_add(), llx, lly, llz, urx, ury, urz);
    line.width = urx - llx;
    lines.push_back(line);
  }
  lines_ready = true;
  return true;
}

void zel_module_text_s::output(zel_module_param_abs*)
{
  draw();
  // The glyph work of the commands of a frame and of its draw is counted together.
  frame_glyph_work = 0;
}

void zel_module_text_s::draw()
{
  // A text refused for want of memory is tried again once memory is given back.
  if (text_in && glyph_memory.retry_due()) text_in->updates = 1;
  if (text_in && text_in->updates != 0) {
    if (process_lines()) text_in->updates = 0;
  }
  const float alpha = first(text_alpha, 1.0f);
  if (alpha <= 0.0f) return;
  if (!text_font) {
    message = zel_string("module||error loading font ") + loaded_font_name;
    return;
  }
  zel_gl_state* gs = gl_state ? gl_state : &zel_gl_state::instance;
  const float r = first(red, 1.0f), g = first(green, 1.0f), b = first(blue, 1.0f);
  float axis[3] = {0.0f, 1.0f, 0.0f};
  if (rotation_axis && rotation_axis->value_current)
    for (int i = 0; i < 3; i++) axis[i] = rotation_axis->value_current[i];
  float s = first(size, 1.0f);
  if (s < 0.0f) s = 0.0f;

  gs->matrix_mode(1);
  gs->matrix_push();
  gs->matrix_rotate_f(first(angle, 0.0f) * 360.0f, axis[0], axis[1], axis[2]);
  gs->matrix_scale_f(s * 0.008f, s * 0.01f, s * 0.01f);
  if (loaded_render_type == 0) glEnable(GL_TEXTURE_2D);
  glColor4f(r, g, b, alpha);

  const float limit = first(limit_line, -1.0f);
  const int mode = first(align, 0);
  const float step = first(leading, 1.0f);
  float oc[4] = {0, 0, 0, 0};
  if (outline_color && outline_color->value_current)
    for (int i = 0; i < 4; i++) oc[i] = outline_color->value_current[i];
  const float oa = first(outline_alpha, 0.5f);
  float y = 0.0f;
  for (uint64_t i = 0; lines_ready && i < lines.size(); i++) {
    // The line whose index is the limit truncated toward zero; -1 selects every line.
    if (limit != -1.0f && std::trunc(static_cast<double>(limit)) != static_cast<double>(i)) continue;
    text_line& line = lines.elements[i];
    gs->matrix_push();
    if (mode == 0) gs->matrix_translate_f(0.0f, y, 0.0f);
    if (mode == 1) gs->matrix_translate_f(-line.width * 0.5f, y, 0.0f);
    if (mode == 2) gs->matrix_translate_f(-line.width, y, 0.0f);
    if (loaded_render_type == 1) {
      if (oa > 0.0f && outline_font) {
        const float previous = gs->line_width_get();
        gs->line_width_set(first(outline_thickness, 3.0f));
        glColor4f(oc[0], oc[1], oc[2], oa * oc[3]);
        outline_font->Render(line.text.zero_add());
        gs->line_width_set(previous);
      }
      glColor4f(r, g, b, alpha);
    }
    text_font->Render(line.text.zero_add());
    gs->matrix_pop();
    y = y + step;
  }
  if (loaded_render_type == 0) glDisable(GL_TEXTURE_2D);
  gs->matrix_pop();
  if (render_out) render_out->set(1, 0);
  loading_done = true;
}
