// The text module drawing DejaVu Sans on the GL rig: where the lit pixels lie against the
// module's own measured widths and matrices, the GL state it leaves, the font life cycle and the
// failures.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/zel_limits.h"
#include "text_test_support.h"

using namespace text_test;

namespace {

const float tolerance_px = 3.0f;

FTBBox box_of(zel_module_text_s* t, const std::string& s) { return t->text_font->BBox(s.c_str()); }

}  // namespace

// ---- drawing ----

TEST_F(text_gl_test, default_parameters_draw_one_left_aligned_line)
{
  set_font("DejaVuSans.ttf");
  text->start();
  // A model view of the chain's own (a shift along z, which the orthographic view does not show).
  gs->matrix_translate_f(0.0f, 0.0f, 0.5f);
  const matrix16 before = gl_matrix(GL_MODELVIEW_MATRIX);
  clear();
  frame();
  ASSERT_NE(text->text_font, nullptr);
  EXPECT_EQ(text->render_out->value_current[0], 1);
  EXPECT_TRUE(text->loading_done);
  ASSERT_EQ(text->lines.size(), 1u);
  EXPECT_STREQ(text->lines.elements[0].text.zero_add(), "Ostrad ZEL Tavrin");
  EXPECT_EQ(text->text_in->updates, 0u);
  const FTBBox b = box_of(text, "Ostrad ZEL Tavrin");
  EXPECT_FLOAT_EQ(text->lines.elements[0].width, b.Upper().Xf() - b.Lower().Xf());
  const pixel_box p = lit();
  ASSERT_GT(p.count, 50);
  EXPECT_NEAR(p.left, column(b.Lower().Xf()), tolerance_px);
  EXPECT_NEAR(p.right + 1, column(b.Upper().Xf()), tolerance_px);
  EXPECT_NEAR(p.bottom, row(b.Lower().Yf()), tolerance_px);
  EXPECT_NEAR(p.top + 1, row(b.Upper().Yf()), tolerance_px);
  // The texture target is off again and the model view is what it was.
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_TRUE(matrices_near(gl_matrix(GL_MODELVIEW_MATRIX), before));
  EXPECT_TRUE(matrices_near(cache_matrix(1), before));
  EXPECT_EQ(zel_gl_get_int(GL_MODELVIEW_STACK_DEPTH), 1);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(text_gl_test, center_and_right_shift_by_half_and_the_whole_width)
{
  set_font("DejaVuSans.ttf");
  text->start();
  clear();
  frame();
  const pixel_box left = lit();
  const float width_px = text->lines.elements[0].width * 0.008f * pixels_per_unit;
  struct row {
    int align;
    float shift;
  };
  for (const row& r : {row{1, -0.5f}, row{2, -1.0f}, row{3, 0.0f}}) {
    SCOPED_TRACE(r.align);
    command_int(text->align, r.align);
    clear();
    frame();
    const pixel_box p = lit();
    EXPECT_NEAR(p.left, left.left + r.shift * width_px, 1.5f);
    EXPECT_NEAR(p.right, left.right + r.shift * width_px, 1.5f);
    EXPECT_EQ(p.bottom, left.bottom);
  }
}

TEST_F(text_gl_test, three_lines_stack_upwards_by_the_leading)
{
  set_font("DejaVuSans.ttf");
  text->start();
  command_float(text->leading, 30.0f);
  auto box_of_text = [this](const std::string& t) {
    set_text(t);
    clear();
    frame();
    return lit();
  };
  const pixel_box a = box_of_text("A");
  const pixel_box c = box_of_text("C");
  const pixel_box all = box_of_text("A\nB\nC");
  ASSERT_EQ(text->lines.size(), 3u);
  EXPECT_EQ(all.bottom, a.bottom);
  EXPECT_NEAR(all.top, c.top + 60 * 0.01f * pixels_per_unit, 1.0f);

  // Only the line the limit names, at the place of the first line; a limit past the lines
  // draws nothing and still reports the frame.
  const pixel_box b = box_of_text("B");
  set_text("A\nB\nC");
  for (float limit : {1.0f, 1.9f}) {
    SCOPED_TRACE(limit);
    command_float(text->limit_line, limit);
    clear();
    frame();
    const pixel_box p = lit();
    EXPECT_EQ(p.count, b.count);
    EXPECT_EQ(p.left, b.left);
    EXPECT_EQ(p.bottom, b.bottom);
  }
  command_float(text->limit_line, 3.0f);
  text->render_out->set(0, 0);
  clear();
  frame();
  EXPECT_EQ(lit().count, 0);
  EXPECT_EQ(text->render_out->value_current[0], 1);
}

TEST_F(text_gl_test, negative_size_draws_nothing_and_a_quarter_turn_shows_the_edge)
{
  set_font("DejaVuSans.ttf");
  text->start();
  command_float(text->size, -2.0f);
  clear();
  frame();
  EXPECT_EQ(lit().count, 0);
  EXPECT_EQ(text->render_out->value_current[0], 1);

  command_float(text->size, 1.0f);
  command_float(text->angle, 0.25f);
  clear();
  frame();
  EXPECT_LE(lit().width(), 2);
  EXPECT_TRUE(matrices_near(gl_matrix(GL_MODELVIEW_MATRIX), identity16()));
}

TEST_F(text_gl_test, polygon_text_with_a_red_outline_restores_the_line_width)
{
  set_font("DejaVuSans.ttf");
  text->start();
  command_int(text->render_type, 1);
  for (int i = 0; i < 4; i++) text->outline_color->set(i == 0 || i == 3 ? 1.0f : 0.0f, i);
  gs->line_width_set(2.0f);
  clear();
  frame();
  ASSERT_NE(text->outline_font, nullptr);
  ASSERT_NE(dynamic_cast<FTPolygonFont*>(text->text_font), nullptr);
  // White fill; around it red edges, which the outline font draws smoothed and blended, so at
  // most half covering.
  const std::vector<unsigned char> px = zel_gl_read_pixels(0, 0, fb_width, fb_height);
  int red = 0, white = 0;
  for (size_t i = 0; i < px.size(); i += 4) {
    if (px[i] > 60 && px[i + 1] == 0 && px[i + 2] == 0 && px[i + 3] <= 128) red++;
    if (px[i] > 200 && px[i + 1] > 200 && px[i + 2] > 200 && px[i + 3] > 250) white++;
  }
  EXPECT_GT(red, 20);
  EXPECT_GT(white, 20);

  EXPECT_FLOAT_EQ(zel_gl_get_floats(GL_LINE_WIDTH, 1)[0], 2.0f);
  EXPECT_FLOAT_EQ(gs->line_width_get(), 2.0f);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_TRUE(mirror_holds());
}

TEST_F(text_gl_test, invalid_utf8_lines_are_measured_and_drawn)
{
  set_font("DejaVuSans.ttf");
  text->start();
  set_text(std::string("a\xF0\nb\xC3\x28z\n\xED\xA0\x80") + "ok \xE2\x82\xAC");
  clear();
  frame();
  ASSERT_EQ(text->lines.size(), 3u);
  EXPECT_STREQ(text->lines.elements[0].text.zero_add(), "a?");
  EXPECT_STREQ(text->lines.elements[1].text.zero_add(), "b?(z");
  EXPECT_STREQ(text->lines.elements[2].text.zero_add(), "???ok \xE2\x82\xAC");
  for (int i = 0; i < 3; i++) EXPECT_GT(text->lines.elements[i].width, 0.0f);
  EXPECT_GT(lit().count, 20);
}

// Every frame draws each character, so a text beyond the limit is refused whole: the text drawn
// before stays, and the refusal is said once. Characters are counted as drawn: a multi-byte
// character once, a byte that is not UTF-8 once (as its "?"), a line break once.
TEST_F(text_gl_test, a_text_beyond_the_character_limit_is_refused_and_the_previous_text_stays)
{
  set_font("DejaVuSans.ttf");
  text->start();
  const uint64_t limit = zel_limits::text_characters.value;
  std::string lines_at_limit;
  while (lines_at_limit.size() < limit) lines_at_limit += lines_at_limit.size() % 100 == 99 ? '\n' : 'x';
  std::string euros;
  for (uint64_t i = 0; i < limit; i++) euros += "\xE2\x82\xAC";
  struct row {
    const char* name;
    std::string text;
    uint64_t characters;
    uint64_t lines;  // 0: refused
  };
  const row rows[] = {
      {"lines at the limit", lines_at_limit, limit, limit / 100},
      {"one character more", lines_at_limit + "x", limit + 1, 0},
      {"multi-byte characters at the limit", euros, limit, 1},
      {"one more", euros + "\xE2\x82\xAC", limit + 1, 0},
      {"bytes that are not UTF-8", std::string(limit + 1, '\xFF'), limit + 1, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    set_text("before");
    clear();
    frame();
    const pixel_box before = lit();
    ASSERT_GT(before.count, 20);
    text->message = zel_string();

    set_text(r.text);
    clear();
    frame();
    if (r.lines) {
      EXPECT_EQ(message(), "");
      EXPECT_EQ(text->lines.size(), r.lines);
      EXPECT_EQ(text->render_out->value_current[0], 1);
      continue;
    }
    EXPECT_EQ(message(), "module||ERROR!! The text's characters asks for " + std::to_string(r.characters) +
                             ", beyond the limit text_characters (" + std::to_string(limit) + ")");
    ASSERT_EQ(text->lines.size(), 1u);
    EXPECT_STREQ(text->lines.elements[0].text.zero_add(), "before");
    const pixel_box after = lit();
    EXPECT_EQ(after.count, before.count);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(text->text_in->updates, 0u);
    text->message = zel_string();
    clear();
    frame();
    EXPECT_EQ(message(), "");
    EXPECT_EQ(lit().count, before.count);
  }
}

// The module's own text is no text of the state's: a state whose first text is refused shows
// nothing rather than that text in its place.
TEST_F(text_gl_test, a_refused_first_text_shows_nothing_rather_than_the_module_text)
{
  set_font("DejaVuSans.ttf");
  text->start();
  clear();
  frame();
  ASSERT_EQ(text->lines.size(), 1u);
  ASSERT_GT(lit().count, 20);
  set_text(std::string(zel_limits::text_characters.value + 1, 'x'));
  clear();
  frame();
  EXPECT_NE(message().find("beyond the limit text_characters"), std::string::npos) << message();
  EXPECT_EQ(text->lines.size(), 0u);
  EXPECT_EQ(lit().count, 0);
}

// ---- font life cycle ----

TEST_F(text_gl_test, glyph_sizes_round_halves_away_from_zero_and_are_limited)
{
  set_font("DejaVuSans.ttf");
  struct row {
    float glyph;
    unsigned int face;
  };
  for (const row& r : {row{24.4f, 24}, row{24.5f, 25}, row{23.5f, 24}, row{0.2f, 1}, row{5000.0f, 1024}, row{NAN, 24}}) {
    SCOPED_TRACE(r.glyph);
    text->glyph_size->set(r.glyph, 0);
    text->run();
    ASSERT_NE(text->text_font, nullptr);
    EXPECT_EQ(text->text_font->FaceSize(), r.face);
    // A value that does not change leaves the font alone (a non-number included).
    FTFont* font = text->text_font;
    text->run();
    EXPECT_EQ(text->text_font, font);
  }
}

TEST_F(text_gl_test, a_glyph_size_command_measures_at_once_a_render_type_at_the_next_run)
{
  set_font("DejaVuSans.ttf");
  text->start();
  frame();
  const float width24 = text->lines.elements[0].width;
  command_float(text->glyph_size, 48.0f);
  EXPECT_EQ(text->text_font->FaceSize(), 48u);
  EXPECT_NEAR(text->lines.elements[0].width, 2 * width24, 0.05f * width24);

  command_int(text->render_type, 1);
  EXPECT_NE(dynamic_cast<FTTextureFont*>(text->text_font), nullptr);
  text->run();
  EXPECT_NE(dynamic_cast<FTPolygonFont*>(text->text_font), nullptr);
  EXPECT_NE(text->outline_font, nullptr);

  // stop drops the text font only; start reads the file again, here gone from the disk.
  text->stop();
  EXPECT_EQ(text->text_font, nullptr);
  EXPECT_NE(text->outline_font, nullptr);
  std::remove((home() + "/DejaVuSans.ttf").c_str());
  std::string printed;
  zel_capture_output([this] { text->start(); }, &printed, nullptr);
  EXPECT_EQ(printed, "font not found: DejaVuSans.ttf\n");
  EXPECT_EQ(text->text_font, nullptr);
}

TEST_F(text_gl_test, a_font_inside_a_state_archive_loads)
{
  const std::string archive = home() + "/fonts.zel";
  const std::string bytes = read_file(dejavu);
  fs.archive_create(archive.c_str());
  ASSERT_EQ(fs.archive_add_file(zel_string("fonts/inside.ttf"), const_cast<char*>(bytes.data()), (uint32_t)bytes.size(),
                                zel_string()),
            0);
  fs.archive_close();
  std::remove((home() + "/DejaVuSans.ttf").c_str());
  ASSERT_EQ(fs.archive_load(archive.c_str(), true), 1);
  set_font("fonts/inside.ttf");
  ASSERT_NE(text->text_font, nullptr);
  clear();
  frame();
  EXPECT_GT(lit().count, 50);
  fs.archive_close();
}

TEST_F(text_gl_test, text_changed_without_a_font_is_measured_in_the_first_frame_with_one)
{
  std::string printed;
  zel_capture_output(
      [this] {
        set_font("missing.ttf");
        set_text("later");
        frame();
        frame();
      },
      &printed, nullptr);
  EXPECT_EQ(text->lines.size(), 0u);
  EXPECT_NE(text->text_in->updates, 0u);
  set_font("DejaVuSans.ttf", false);
  frame();
  ASSERT_EQ(text->lines.size(), 1u);
  EXPECT_STREQ(text->lines.elements[0].text.zero_add(), "later");
  EXPECT_EQ(text->text_in->updates, 0u);
}

TEST_F(text_gl_test, failed_loads_are_reported_finished_and_never_crash)
{
  const std::string font = read_file(dejavu);
  write_file(home() + "/truncated.ttf", font.substr(0, 2000));
  write_file(home() + "/notafont.ttf", "this is not a font, only words\n");
  struct row {
    const char* name;
    int render_type;
    const char* printed;  // over three frames
    const char* reported;
  };
  const row rows[] = {
      {"missing.ttf", 0, "font not found: missing.ttf\n", "module||error loading font "},
      {"", 0, "", "module||error loading font "},
      {"truncated.ttf", 0, "", "module||error loading font truncated.ttf"},
      {"notafont.ttf", 0, "", "module||error loading font notafont.ttf"},
      {"notafont.ttf", 1, "", "module||error loading font notafont.ttf"},
      {"DejaVuSans.ttf", 2, "", "module||error loading font DejaVuSans.ttf"},
      {"../DejaVuSans.ttf", 0, "font not found: ../DejaVuSans.ttf\n", "module||error loading font "},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " " + std::to_string(r.render_type));
    zel_module_param_list i, o;
    zel_module_text_s* t = make(&i, &o);
    t->font_in->set(zel_string(r.name), 0);
    t->render_type->set(r.render_type, 0);
    std::string printed;
    zel_capture_output(
        [t] {
          t->start();
          for (int k = 0; k < 3; k++) {
            t->run();
            t->output(t->render_out);
          }
        },
        &printed, nullptr);
    EXPECT_EQ(printed, r.printed);
    EXPECT_EQ(t->text_font, nullptr);
    EXPECT_EQ(t->outline_font, nullptr);
    EXPECT_TRUE(t->loading_done);
    EXPECT_EQ(std::string(t->message.zero_add(), t->message.size()), r.reported);
    EXPECT_EQ(t->render_out->value_current[0], 0);
    destroy(t);
  }
}

// ---- glyph textures ----

namespace {

// Texels of every 2D texture the context holds now (the glyph textures are one byte a texel).
uint64_t texture_texels()
{
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  uint64_t texels = 0;
  for (GLuint id = 1; id < 4096; id++) {
    if (!glIsTexture(id)) continue;
    glBindTexture(GL_TEXTURE_2D, id);
    if (glGetError() != GL_NO_ERROR) continue;
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    texels += static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  }
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  return texels;
}

// `count` different characters from U+0100 on, in lines of 50.
std::string different_characters(int count)
{
  std::string text;
  for (int i = 0; i < count; i++) {
    const int code = 0x100 + i;
    text += static_cast<char>(0xC0 | code >> 6);
    text += static_cast<char>(0x80 | (code & 0x3F));
    if (i % 50 == 49) text += '\n';
  }
  return text;
}

// The refusal of glyph textures that the state's memory cannot hold.
void expect_glyph_refusal(const std::string& said, int glyph_size, uint64_t limit)
{
  EXPECT_EQ(said.rfind("module||ERROR!! The state's memory with the glyph textures at glyph_size " +
                           std::to_string(glyph_size) + " asks for ",
                       0),
            0u)
      << said;
  EXPECT_NE(said.find(", beyond the limit state_memory_bytes (" + std::to_string(limit) + ")"), std::string::npos) << said;
}

}  // namespace

// The glyph textures are charged to the state's memory at the bytes the driver holds for them,
// before they are made; a glyph size whose texture does not fit is refused with a message that
// names it and the limit, the text drawn before stays, and the new size is drawn once memory is
// given back.
TEST_F(text_gl_test, glyph_textures_are_charged_before_they_are_made_and_refused_beyond_the_budget)
{
  zel_state_budget* budget = info.budget();
  set_font("DejaVuSans.ttf");
  text->start();
  const uint64_t before = texture_texels();
  clear();
  frame();
  const pixel_box drawn = lit();
  ASSERT_GT(drawn.count, 50) << "an ordinary text is made and drawn in its first frame";
  const uint64_t charged = budget->bytes_used();
  EXPECT_GT(charged, 0u);
  EXPECT_EQ(charged, texture_texels() - before) << "the charge is what the driver holds";

  // At glyph_size 1024 the first texture takes 256 MiB; the state has 128 MiB left.
  const uint64_t limit = zel_limits::state_memory_bytes.value;
  const uint64_t others = limit - 128 * 1048576;
  ASSERT_TRUE(budget->take(others));
  command_float(text->glyph_size, 1024.0f);
  clear();
  frame();
  const std::string said = message();
  expect_glyph_refusal(said, 1024, limit);
  EXPECT_EQ(budget->bytes_used(), others + charged);
  EXPECT_EQ(text->text_font->FaceSize(), 24u) << "the font drawn before stays";
  EXPECT_EQ(lit().count, drawn.count);
  text->message = zel_string();
  clear();
  frame();
  EXPECT_EQ(message(), "") << "said once";
  EXPECT_EQ(lit().count, drawn.count);

  // Given back, the text is made (over a few frames: the texture has one of its own) and drawn.
  budget->give(others);
  text->size->set(24.0f / 1024.0f, 0);  // drawn as large as before
  for (int frames = 0; frames < 10 && (frames == 0 || text->text_in->updates != 0); frames++) {
    clear();
    frame();
  }
  EXPECT_EQ(message(), "");
  EXPECT_EQ(text->text_font->FaceSize(), 1024u);
  EXPECT_EQ(text->text_in->updates, 0u);
  EXPECT_NEAR(lit().count, drawn.count, drawn.count / 4);
  EXPECT_GE(budget->bytes_used(), 256u * 1048576);
  EXPECT_EQ(budget->bytes_used(), texture_texels() - before);
}

// One frame makes no more than frame_glyph_pixels of glyph cells and textures: a text of many
// different large glyphs is built over frames while the lines drawn before stay, then drawn whole;
// one that needs a texture the state's memory cannot hold is refused.
TEST_F(text_gl_test, many_large_glyphs_are_made_over_several_frames)
{
  const std::string font = read_file(dejavu);
  zel_glyph_face face;
  ASSERT_TRUE(zel_glyph_textures::read_face(reinterpret_cast<const unsigned char*>(font.data()), font.size(), 1024, &face));
  const uint64_t per_frame = zel_limits::frame_glyph_pixels.value / (static_cast<uint64_t>(face.cell_width) * face.cell_height);
  const int count = 150;
  ASSERT_LT(per_frame, static_cast<uint64_t>(count));

  set_font("DejaVuSans.ttf");
  text->size->set(24.0f / 1024.0f, 0);
  command_float(text->glyph_size, 1024.0f);
  text->start();
  set_text("before");
  for (int frames = 0; frames < 10 && text->text_in->updates != 0; frames++) frame();
  clear();
  frame();
  ASSERT_EQ(text->lines.size(), 1u);
  const pixel_box first = lit();
  ASSERT_GT(first.count, 50);

  set_text(different_characters(count));
  uint64_t frames = 0;
  while (text->text_in->updates != 0 && frames < 100) {
    clear();
    frame();
    frames++;
    if (text->text_in->updates == 0) break;
    // Still building: the old line is what is drawn.
    ASSERT_EQ(text->lines.size(), 1u);
    EXPECT_STREQ(text->lines.elements[0].text.zero_add(), "before");
    EXPECT_EQ(lit().count, first.count);
  }
  EXPECT_EQ(message(), "");
  EXPECT_EQ(text->lines.size(), 3u);
  EXPECT_GE(frames, (count + per_frame - 1) / per_frame);
  EXPECT_LE(frames, (count + per_frame - 1) / per_frame + 1) << "a texture opened on the way takes a frame of its own";
  EXPECT_EQ(info.budget()->bytes_used(), text->glyph_textures.bytes());

  // More glyphs than one texture holds, with no room for a second: refused when it is asked for,
  // and the lines drawn before stay.
  zel_state_budget* budget = info.budget();
  const uint64_t limit = zel_limits::state_memory_bytes.value;
  const uint64_t others = limit - budget->bytes_used() - 100 * 1048576;
  ASSERT_TRUE(budget->take(others));
  clear();
  frame();
  const pixel_box shown = lit();
  set_text(different_characters(600));
  for (frames = 0; frames < 100 && text->text_in->updates != 0; frames++) {
    clear();
    frame();
  }
  const std::string said = message();
  expect_glyph_refusal(said, 1024, limit);
  EXPECT_EQ(text->lines.size(), 3u);
  EXPECT_EQ(lit().count, shown.count);
  EXPECT_EQ(budget->bytes_used(), others + text->glyph_textures.bytes());
  budget->give(others);
}
