// The file loaders and bitmap2texture on a real GL context: when textures are made and uploaded,
// what they hold, cube strips, and engine stop and start.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>

#include "loader_test_util.h"
#include "zel_gl_rig.h"
#include "zel_texture_modifiers.h"

using loader_files::expected_rows;
using loader_files::flip_rows;
using loader_files::path;
using loader_files::with_opaque_alpha;

namespace {

// Drives the file loaders and bitmap2texture on a live GL context and reads the textures back to
// compare them with the source pixels. A loader test names a file, lets the rig settle and pulls
// an output; loading alone uploads nothing, the pull does. Two-dimensional textures hold their
// rows in the opposite order to the bitmaps, so the expected bytes are flipped first. mark and
// marked work as a pair that reveals whether an upload took place between them. The two budget
// tests fill the state's memory to an exact byte and watch which textures still fit.
enum { png_slot = 1, jpeg_slot = 3, jpeg_alpha_slot = 5, bitmap2texture_slot = 6, cubemap_slot = 7 };

// A missing texture and one whose GL texture has been released both give 0, so callers that must
// tell them apart check the pointer first.
GLuint gl_name(zel_texture* t) { return t ? t->texture_info->gl_name : 0; }

// Overwrites the first texel of level 0, so a later upload shows in the texture and its absence too.
void mark(zel_texture* t)
{
  // These four values have to match the ones in marked, and must not be the first texel of a
  // picture used with mark, or an upload would go unnoticed.
  const unsigned char marker[4] = {1, 2, 3, 4};
  glBindTexture(GL_TEXTURE_2D, gl_name(t));
  // Writes into storage that already exists, so the texture must have been uploaded once before it
  // is marked.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, marker);
  glBindTexture(GL_TEXTURE_2D, 0);
}

bool marked(zel_texture* t)
{
  const std::vector<unsigned char> texels = zel_gl_read_texture(GL_TEXTURE_2D, gl_name(t), GL_TEXTURE_2D, GL_RGBA);
  // The size is tested first, so an empty read-back counts as not marked and is not indexed.
  return texels.size() >= 4 && texels[0] == 1 && texels[1] == 2 && texels[2] == 3 && texels[3] == 4;
}

// A valid RGBA bitmap record of width x height over pixels.
zel_bitmap rgba_bitmap(unsigned char* pixels, uint64_t width, uint64_t height, int32_t timestamp)
{
  // The record only points at the caller's pixels, which therefore have to stay alive as long as a
  // module may still upload from it.
  zel_bitmap b;
  b.bytes_per_pixel = 4;
  b.format = GL_RGBA;
  b.width = width;
  b.height = height;
  b.data = pixels;
  b.valid = true;
  b.timestamp = timestamp;
  return b;
}

class texture_loaders_gl : public zel_gl_test {};

TEST_F(texture_loaders_gl, the_png_texture_is_made_when_pulled_and_uploaded_once_per_picture)
{
  loader_rig rig(png_slot);
  // For this loader the texture object itself does not exist until the texture output is pulled,
  // so a null pointer is the expected state after loading.
  rig.set_name(path("png/rgba8.png"));
  ASSERT_TRUE(rig.settle());
  EXPECT_EQ(rig.loader->texture(), nullptr) << "no texture before its output is pulled";
  rig.loader->output(rig.bitmap_out());
  EXPECT_EQ(rig.loader->texture(), nullptr) << "pulling the bitmap makes none";

  rig.loader->output(rig.texture_out());
  zel_texture* texture = rig.loader->texture();
  ASSERT_NE(texture, nullptr);
  EXPECT_TRUE(texture->valid);
  EXPECT_TRUE(rig.texture_out()->valid);
  EXPECT_EQ(rig.texture_out()->value_current[0], texture);
  EXPECT_EQ(texture->texture_info->gl_target, (GLuint)GL_TEXTURE_2D);
  const zel_bitmap& b = rig.loader->bitmap();
  EXPECT_EQ(zel_gl_read_texture(GL_TEXTURE_2D, gl_name(texture), GL_TEXTURE_2D, GL_RGBA),
            flip_rows(rig.bitmap_bytes(), b.width * 4));
  // This minifying filter uses mipmaps, so it shows that the loader asked for them.
  EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, gl_name(texture), GL_TEXTURE_MIN_FILTER),
            GL_LINEAR_MIPMAP_LINEAR);

  mark(texture);
  rig.loader->output(rig.texture_out());
  EXPECT_TRUE(marked(texture)) << "a second pull of the same picture uploads nothing";

  // Choice 1 of reload is yes. The file is loaded again into the bitmap, while the marked texture
  // stays as it is until the next pull.
  rig.set_reload(1);
  ASSERT_TRUE(rig.settle());
  EXPECT_TRUE(marked(texture)) << "a new picture is uploaded only when pulled";
  rig.loader->output(rig.texture_out());
  EXPECT_FALSE(marked(texture));
  // The upload reuses the same texture object, so pointers already handed to consumers stay good.
  EXPECT_EQ(rig.loader->texture(), texture);
}

TEST_F(texture_loaders_gl, grey_and_jpeg_pictures_read_back_as_their_bitmaps)
{
  // One picture with the format it is read back in and the internal format GL should report. Grey
  // without alpha is widened to three bytes per pixel, grey with alpha and the JPEGs to four,
  // which is why the row length below uses bytes_per_pixel.
  struct row {
    uint64_t slot;
    const char* file;
    GLenum format;
    GLint internal_format;
  } rows[] = {
      {png_slot, "png/grey8.png", GL_RGB, GL_RGB},
      {png_slot, "png/ga8.png", GL_RGBA, GL_RGBA},
      {jpeg_slot, "jpeg/baseline.jpg", GL_RGBA, GL_RGBA},
      {jpeg_alpha_slot, "jpeg/progressive.jpg", GL_RGBA, GL_RGBA},
  };
  for (const row& r : rows) {
    loader_rig rig(r.slot);
    rig.set_name(path(r.file));
    ASSERT_TRUE(rig.settle());
    rig.loader->output(rig.texture_out());
    zel_texture* texture = rig.loader->texture();
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(rig.texture_out()->valid);
    const zel_bitmap& b = rig.loader->bitmap();
    EXPECT_EQ(zel_gl_read_texture(GL_TEXTURE_2D, gl_name(texture), GL_TEXTURE_2D, r.format),
              flip_rows(rig.bitmap_bytes(), b.width * b.bytes_per_pixel))
        << r.file;
    EXPECT_EQ(zel_gl_texture_level_int(GL_TEXTURE_2D, gl_name(texture), GL_TEXTURE_2D, GL_TEXTURE_INTERNAL_FORMAT),
              r.internal_format);
  }
}

TEST_F(texture_loaders_gl, the_jpeg_texture_exists_from_the_start_and_is_filled_once_a_picture_is_valid)
{
  loader_rig rig(jpeg_slot);
  // Unlike the PNG loader, this one has a texture object before any file is named. Only the valid
  // flag, not a null check, tells whether it holds a picture.
  zel_texture* texture = rig.loader->texture();
  ASSERT_NE(texture, nullptr);
  EXPECT_NE(gl_name(texture), 0u);
  rig.loader->output(rig.texture_out());
  EXPECT_FALSE(rig.texture_out()->valid);
  rig.set_name(path("missing.jpg"));
  // Settling also succeeds for a missing file: it means that loading has ended, not that there is
  // a picture.
  ASSERT_TRUE(rig.settle());
  rig.loader->output(rig.texture_out());
  EXPECT_FALSE(rig.texture_out()->valid);
  rig.set_name(path("jpeg/grey.jpg"));
  ASSERT_TRUE(rig.settle());
  rig.loader->output(rig.texture_out());
  EXPECT_TRUE(rig.texture_out()->valid);
  EXPECT_EQ(rig.loader->texture(), texture);
}

TEST_F(texture_loaders_gl, stop_releases_the_gl_texture_and_start_uploads_again)
{
  for (uint64_t slot : {(uint64_t)png_slot, (uint64_t)cubemap_slot}) {
    loader_rig rig(slot);
    // Starting before any pull must not create a texture, as there is none to restore.
    rig.loader->start();  // nothing to re-create yet
    EXPECT_EQ(rig.loader->texture(), nullptr);
    rig.set_name(path(slot == png_slot ? "png/rgba8.png" : "cube/rgba_96x16.png"));
    ASSERT_TRUE(rig.settle());
    rig.loader->output(rig.texture_out());
    zel_texture* texture = rig.loader->texture();
    ASSERT_NE(texture, nullptr);
    // Kept because stop sets the stored name to 0, and the old name is needed to ask GL whether it
    // was deleted.
    const GLuint first = gl_name(texture);
    rig.loader->stop();
    EXPECT_FALSE(texture->valid);
    EXPECT_EQ(gl_name(texture), 0u);
    EXPECT_FALSE(glIsTexture(first));
    rig.loader->start();
    // start alone makes the GL texture and uploads the bitmap again, with no pull in between and
    // in the same texture object.
    ASSERT_NE(gl_name(texture), 0u);
    EXPECT_TRUE(texture->valid);
    const GLenum target = slot == png_slot ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP;
    EXPECT_EQ(texture->texture_info->gl_target, target);
    // The size of a cube map level is asked of a single face, not of the cube target. A face of
    // the 96 x 16 strip is 96 / 6 = 16 wide.
    const GLenum face = slot == png_slot ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP_NEGATIVE_X;
    EXPECT_EQ(zel_gl_texture_level_int(target, gl_name(texture), face, GL_TEXTURE_WIDTH),
              slot == png_slot ? (GLint)rig.loader->bitmap().width : 16);
  }
}

// Faces in the order of the tiles in the strip, from left to right: tile 0 is negative X, tile 5
// negative Y.
const GLenum cube_faces[6] = {GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_CUBE_MAP_POSITIVE_Z,
                              GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z,
                              GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y};

TEST_F(texture_loaders_gl, a_cube_strip_becomes_six_faces)
{
  loader_rig rig(cubemap_slot);
  EXPECT_EQ(zel_test::str(rig.driven->info.out_param_spec), "texture:texture");
  // The spec checked above names only the texture output, yet the loader still has a bitmap
  // parameter.
  ASSERT_NE(rig.bitmap_out(), nullptr) << "declared although not listed";
  rig.set_name(path("cube/rgba_96x16.png"));
  ASSERT_TRUE(rig.settle());
  EXPECT_EQ(rig.loader->texture(), nullptr);
  rig.loader->output(rig.texture_out());
  zel_texture* texture = rig.loader->texture();
  ASSERT_NE(texture, nullptr);
  EXPECT_TRUE(texture->valid);
  EXPECT_EQ(texture->texture_info->gl_target, (GLuint)GL_TEXTURE_CUBE_MAP);
  EXPECT_EQ(rig.texture_out()->value_current[0], texture);
  const std::vector<unsigned char> rows = expected_rows("cube/rgba_96x16.png");
  for (int f = 0; f < 6; f++) {
    std::vector<unsigned char> want;
    for (unsigned r = 0; r < 16; r++) {
      // Byte offset of row r in tile f of a strip 96 pixels wide. For r = 1 and f = 2 it is (96 +
      // 32) * 4 = 512, and 64 bytes are taken from there.
      const size_t start = ((size_t)r * 96 + (size_t)f * 16) * 4;
      want.insert(want.end(), rows.begin() + start, rows.begin() + start + 16 * 4);
    }
    // Face rows are compared in the order expected_rows gives them, without the flip used for
    // two-dimensional textures.
    EXPECT_EQ(zel_gl_read_texture(GL_TEXTURE_CUBE_MAP, gl_name(texture), cube_faces[f], GL_RGBA), want) << f;
  }
}

TEST_F(texture_loaders_gl, a_strip_that_is_not_six_to_one_is_refused_by_the_upload)
{
  loader_rig rig(cubemap_slot);
  rig.set_name(path("cube/rgba_64x16.png"));
  ASSERT_TRUE(rig.settle());
  // The strip is 64 x 16, a ratio of 4 to 1. Loading accepts it as a good bitmap; only the upload
  // turns it down.
  ASSERT_TRUE(rig.loader->bitmap().valid);
  std::string out;
  zel_capture_output([&] { rig.loader->output(rig.texture_out()); }, &out, nullptr);
  EXPECT_NE(out.find("zel_texture::upload_ram_bitmap_cube Error: not cubemap, should be aspect 6:1"),
            std::string::npos)
      << out;
  // The texture object is made before the upload is refused, so it stays behind and is marked not
  // valid.
  ASSERT_NE(rig.loader->texture(), nullptr);
  EXPECT_FALSE(rig.loader->texture()->valid);
}

// ---- bitmap2texture ----

TEST_F(texture_loaders_gl, bitmap2texture_uploads_only_a_new_valid_timestamp)
{
  zel_test::driven_module m(zel_module_texture_cm, zel_module_texture_dm, bitmap2texture_slot);
  EXPECT_TRUE(m.module->loading_done);
  auto* module = m.as<module_texture_load_bitmap2texture>();
  zel_texture* texture = module->texture();
  ASSERT_NE(texture, nullptr);
  auto* bitmap_in = m.input<ZEL_PARAM_BITMAP>("bitmap");
  auto* texture_out = m.output_param<ZEL_PARAM_TEXTURE>("texture");
  ASSERT_NE(bitmap_in, nullptr);

  // The module owns a texture from the start, but its output stays invalid while no bitmap
  // arrives.
  m.module->run();
  EXPECT_FALSE(texture_out->valid) << "no bitmap connected";

  unsigned char pixels[2 * 2 * 4] = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255};
  zel_bitmap b = rgba_bitmap(pixels, 2, 2, 7);
  bitmap_in->set(b, 0);
  m.module->run();
  ASSERT_TRUE(texture_out->valid);
  EXPECT_EQ(texture_out->value_current[0], texture);
  const std::vector<unsigned char> rows(pixels, pixels + sizeof pixels);
  // A row is 2 * 4 = 8 bytes, so the flip puts the row starting with 70 before the row starting
  // with 10.
  EXPECT_EQ(zel_gl_read_texture(GL_TEXTURE_2D, gl_name(texture), GL_TEXTURE_2D, GL_RGBA), flip_rows(rows, 8));
  EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, gl_name(texture), GL_TEXTURE_MIN_FILTER),
            GL_LINEAR_MIPMAP_LINEAR)
      << "mipmaps 0 means yes";

  mark(texture);
  m.module->run();
  EXPECT_TRUE(marked(texture)) << "same timestamp";
  b.timestamp = 8;
  // The new timestamp 8 comes first with an invalid bitmap. That run must not record it as
  // uploaded, because the same 8 has to trigger the upload once the bitmap is valid.
  b.valid = false;
  bitmap_in->set(b, 0);
  m.module->run();
  EXPECT_TRUE(marked(texture)) << "a bitmap that is not valid";
  b.valid = true;
  bitmap_in->set(b, 0);
  // The choices are yes and no, so 1 turns mipmaps off and the filter becomes plain linear.
  m.set_int("mipmaps", 1);
  m.module->run();
  EXPECT_FALSE(marked(texture));
  EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, gl_name(texture), GL_TEXTURE_MIN_FILTER), GL_LINEAR);

  // The output follows the input's valid flag, even though the texture still holds the last
  // picture.
  bitmap_in->valid = false;
  m.module->run();
  EXPECT_FALSE(texture_out->valid);

  // Engine stop and start: a new GL texture with the bitmap uploaded again.
  bitmap_in->valid = true;
  // start uploads without a run and although the timestamp is unchanged, since the GL texture that
  // held the picture is gone.
  m.module->stop();
  EXPECT_EQ(gl_name(texture), 0u);
  m.module->start();
  EXPECT_NE(gl_name(texture), 0u);
  EXPECT_TRUE(texture_out->valid);
  EXPECT_EQ(zel_gl_read_texture(GL_TEXTURE_2D, gl_name(texture), GL_TEXTURE_2D, GL_RGBA), flip_rows(rows, 8));
}

// Sixteen bitmap2texture modules of one large picture: as many as the state's memory holds
// upload it, the third just within it; the rest say they are refused, once, and keep showing the
// small picture they showed. Once memory comes back they upload it too, and deleted, they give
// everything back.
TEST_F(texture_loaders_gl, bitmap2texture_copies_are_charged_and_those_beyond_the_state_s_memory_keep_their_picture)
{
  // All modules share this one object and with it one budget. It is declared before the modules so
  // that it outlives them.
  zel_module_engine_info info;
  zel_state_budget* budget = info.budget();
  const int count = 16;
  const unsigned long side = 1024;
  std::vector<unsigned char> large(side * side * 4, 0x60);
  unsigned char small_pixels[2 * 2 * 4] = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255};
  const zel_bitmap small_bitmap = rgba_bitmap(small_pixels, 2, 2, 1);
  const zel_bitmap large_bitmap = rgba_bitmap(large.data(), side, side, 2);
  const uint64_t small_gl = zel_texture::gl_bytes(2, 2, 4, true);
  const uint64_t large_gl = zel_texture::gl_bytes(side, side, 4, true);
  // Eleven levels from 1024 down to 1 make 4 * (4^11 - 1) / 3 = 5592404 bytes.
  ASSERT_EQ(large_gl, 5592404u) << "1024 x 1024 RGBA and its mipmaps";

  std::vector<std::unique_ptr<zel_test::driven_module>> modules;
  for (int i = 0; i < count; ++i) {
    modules.emplace_back(new zel_test::driven_module(zel_module_texture_cm, zel_module_texture_dm, bitmap2texture_slot));
    // Set before the first run, so that even the small picture is charged to the shared budget.
    modules.back()->module->engine_info = &info;
    modules.back()->input<ZEL_PARAM_BITMAP>("bitmap")->set(small_bitmap, 0);
    modules.back()->module->run();
  }
  ASSERT_EQ(budget->bytes_used(), count * small_gl);
  const uint64_t limit = zel_limits::state_memory_bytes.value;
  // Leaves exactly three times the growth from small to large free. A module that changes pictures
  // pays only the difference, because its small picture's share is given back.
  const uint64_t others = limit - count * small_gl - 3 * (large_gl - small_gl);
  ASSERT_TRUE(budget->take(others));

  // When the fourth module asks, the budget is full. The total it would need is the limit less its
  // small picture plus the large one.
  const std::string refusal = "module||ERROR!! The state's memory with this texture asks for " +
                              std::to_string(limit - small_gl + large_gl) +
                              ", beyond the limit state_memory_bytes (536870912)";
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    zel_test::driven_module& m = *modules[i];
    m.input<ZEL_PARAM_BITMAP>("bitmap")->set(large_bitmap, 0);
    m.module->message = zel_string();
    m.module->run();
    zel_texture* texture = m.as<module_texture_load_bitmap2texture>()->texture();
    EXPECT_TRUE(m.output_param<ZEL_PARAM_TEXTURE>("texture")->valid);
    EXPECT_TRUE(texture->valid);
    // The third upload lands exactly on the limit, which is still allowed; a check that refused
    // equality would fail here.
    if (i < 3) {
      EXPECT_EQ(texture->texture_info->size_x, (float)side);
      EXPECT_EQ(zel_test::str(m.module->message), "");
    } else {
      EXPECT_EQ(zel_test::str(m.module->message), refusal);
      EXPECT_EQ(texture->texture_info->size_x, 2.0f) << "the picture it showed stays";
      const std::vector<unsigned char> rows(small_pixels, small_pixels + sizeof small_pixels);
      EXPECT_EQ(zel_gl_read_texture(GL_TEXTURE_2D, gl_name(texture), GL_TEXTURE_2D, GL_RGBA), flip_rows(rows, 8));
      // The second run meets the same bitmap and the same full budget, and has to stay silent.
      m.module->message = zel_string();
      m.module->run();
      EXPECT_EQ(zel_test::str(m.module->message), "") << "said once";
    }
  }
  // The refused attempts must leave the charge as it was, with each small picture still counted.
  EXPECT_EQ(budget->bytes_used(), limit);

  budget->give(others);
  // No bitmap is set again here, so a refused picture has to stay pending for a later run to retry
  // it. Sixteen large textures need 89478464 bytes, well within the limit.
  for (int i = 0; i < count; ++i) modules[i]->module->run();
  for (int i = 0; i < count; ++i)
    EXPECT_EQ(modules[i]->as<module_texture_load_bitmap2texture>()->texture()->texture_info->size_x, (float)side) << i;
  EXPECT_EQ(budget->bytes_used(), count * large_gl);
  modules.clear();
  EXPECT_EQ(budget->bytes_used(), 0u);
}

// The loaders' textures hold their GL size of the state's memory too: one byte short of it the
// texture is not made (the loader says why and tries again on a later pull); with just enough,
// it is.
TEST_F(texture_loaders_gl, the_loaders_textures_are_charged_their_gl_size)
{
  // One loader and its file; cube selects the size formula for six square faces.
  struct loader_case {
    uint64_t slot;
    const char* file;
    bool cube;
  };
  const loader_case cases[] = {
      {png_slot, "png/rgba8.png", false},
      {jpeg_slot, "jpeg/grey.jpg", false},
      {cubemap_slot, "cube/rgba_96x16.png", true},
  };
  for (const loader_case& c : cases) {
    SCOPED_TRACE(c.file);
    loader_rig rig(c.slot);
    rig.set_name(path(c.file));
    ASSERT_TRUE(rig.settle());
    const zel_bitmap& b = rig.loader->bitmap();
    ASSERT_TRUE(b.valid);
    // A cube face is as wide as the strip is high, so the 96 x 16 strip is charged as six 16 x 16
    // textures with mipmaps.
    const uint64_t gl = c.cube ? 6 * zel_texture::gl_bytes(b.height, b.height, 4, true)
                               : zel_texture::gl_bytes(b.width, b.height, 4, true);
    zel_state_budget* budget = rig.info.budget();
    const uint64_t kept = budget->bytes_used();
    // The decoded bitmap is charged before any texture exists, and that charge stays while the
    // texture is added.
    ASSERT_EQ(kept, b.width * b.height * (uint64_t)b.bytes_per_pixel);
    const uint64_t limit = zel_limits::state_memory_bytes.value;
    // Leaves gl - 1 bytes free, one too few for the texture.
    ASSERT_TRUE(budget->take(limit - kept - (gl - 1)));

    rig.loader->message = zel_string();
    rig.loader->output(rig.texture_out());
    EXPECT_FALSE(rig.texture_out()->valid);
    // Both forms of failure are accepted: a loader may have no texture yet, or, like the JPEG one,
    // have an object that is not valid.
    EXPECT_TRUE(rig.loader->texture() == nullptr || !rig.loader->texture()->valid);
    // The bitmap, the amount taken above and the texture add up to kept + (limit - kept - gl + 1)
    // + gl = limit + 1.
    EXPECT_EQ(rig.message(), "module||ERROR!! The state's memory with this texture asks for " +
                                 std::to_string(limit + 1) + ", beyond the limit state_memory_bytes (536870912)");

    // One byte more makes it fit exactly, and the next pull tries again without the file being
    // loaded anew.
    budget->give(1);
    rig.loader->output(rig.texture_out());
    EXPECT_TRUE(rig.texture_out()->valid);
    ASSERT_NE(rig.loader->texture(), nullptr);
    EXPECT_TRUE(rig.loader->texture()->valid);
    EXPECT_EQ(budget->bytes_used(), limit);
    // Returns what is left of the amount taken by hand, so that only the loader's own bitmap and
    // texture remain charged before on_delete.
    budget->give(limit - kept - gl);
    rig.loader->on_delete();
    EXPECT_EQ(budget->bytes_used(), 0u);
    // on_delete was called directly above, so the driven module is told that its deletion has
    // already been done.
    rig.driven->deleted = true;
  }
}

}  // namespace
