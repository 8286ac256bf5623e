// Texture loading from PNG and JPEG files on a real context: plain folders and .zel archives, the
// GL texture read back against the rows of an independent decoder, the texture cache the PNG
// loaders share names through, cube strips, files that cannot be read, and the GL half of the
// threaded load (the thread itself is tested without GL in texture_load_threads_test).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "texture_files.h"
#include "zel_gl_rig.h"
#include "zel_texture/zel_texture.h"
#include "zel_texture/zel_texture_load.h"
#include "zelfst/zelf.h"

namespace {

class TextureLoad : public zel_gl_test {
protected:
  void SetUp() override {
    zel_gl_test::SetUp();
    folder = texture_files();
    plain.set_base_path(zel_string(folder.c_str()));
  }
  void TearDown() override {
    // Every test destroys its textures: no entry may stay behind.
    EXPECT_TRUE(zel_texture::t_glist.empty()) << zel_texture::t_glist.begin()->first.zero_add();
    zel_texture::t_glist.clear();
    zel_gl_test::TearDown();
  }

  std::string folder;
  zelf plain;
};

GLuint gl_name(const zel_texture& t) { return t.texture_info->gl_name; }

int64_t references(const char* name) {
  auto it = zel_texture::t_glist.find(zel_string(name));
  return it == zel_texture::t_glist.end() ? 0 : it->second.reference_count;
}

bool cached(const char* name) { return zel_texture::t_glist.count(zel_string(name)) != 0; }

// What a loaded 2-D texture must hold: the file's rows, last row first, in the format the rows
// have.
void expect_2d_image(zel_texture& t, const std::string& relative, int bytes_per_pixel) {
  ASSERT_NE(gl_name(t), 0u);
  EXPECT_EQ(t.texture_info->gl_target, (GLuint)GL_TEXTURE_2D);
  const GLint w = zel_gl_texture_level_int(GL_TEXTURE_2D, gl_name(t), GL_TEXTURE_2D, GL_TEXTURE_WIDTH);
  const GLint h = zel_gl_texture_level_int(GL_TEXTURE_2D, gl_name(t), GL_TEXTURE_2D, GL_TEXTURE_HEIGHT);
  EXPECT_EQ((float)w, t.texture_info->size_x);
  EXPECT_EQ((float)h, t.texture_info->size_y);
  EXPECT_EQ(zel_gl_texture_level_int(GL_TEXTURE_2D, gl_name(t), GL_TEXTURE_2D, GL_TEXTURE_INTERNAL_FORMAT),
            bytes_per_pixel == 3 ? GL_RGB : GL_RGBA);
  const std::vector<unsigned char> rows = expected_rows(relative);
  ASSERT_EQ(rows.size(), (size_t)w * h * bytes_per_pixel) << relative;
  const std::vector<unsigned char> image =
      zel_gl_read_texture(GL_TEXTURE_2D, gl_name(t), GL_TEXTURE_2D, bytes_per_pixel == 3 ? GL_RGB : GL_RGBA);
  EXPECT_TRUE(image == flip_rows(rows, (size_t)w * bytes_per_pixel)) << relative;
}

struct png_case {
  const char* name;
  int bytes_per_pixel;  // of the rows the reader delivers
};

const png_case png_cases[] = {
    {"png/grey1.png", 3},   {"png/grey8.png", 3},      {"png/grey16.png", 3},   {"png/pal4.png", 3},
    {"png/pal8.png", 3},    {"png/pal8_trns.png", 4},  {"png/ga8.png", 4},      {"png/ga16.png", 4},
    {"png/rgb8.png", 3},    {"png/rgb16.png", 3},      {"png/rgba8.png", 4},    {"png/rgba16_i.png", 4},
    {"png/rgb8_i.png", 3},  {"png/icon_rgba.png", 4},  {"png/rgb8_big.png", 3}, {"png/grey8_wide.png", 3},
};

// Loads every case through fs, binds, and checks the image and the cache.
void load_png_cases(zelf* fs) {
  for (const png_case& c : png_cases) {
    SCOPED_TRACE(c.name);
    zel_texture t;
    t.load_png(c.name, false, fs);
    ASSERT_NE(t.pti, nullptr);
    EXPECT_EQ(t.pending_upload.load(), 1);
    EXPECT_FALSE(t.valid);
    EXPECT_TRUE(t.in_glist);
    EXPECT_TRUE(cached(c.name));
    EXPECT_EQ(gl_name(t), 0u);  // the GL name is made at upload time

    ASSERT_TRUE(t.bind());
    t._bind();
    EXPECT_TRUE(t.valid);
    EXPECT_EQ(t.pti, nullptr);
    EXPECT_EQ(t.pending_upload.load(), 0);
    EXPECT_EQ(t.texture_info->file_type, 1);
    EXPECT_TRUE(t.texture_info->uploaded);
    EXPECT_EQ(t.filename, zel_string(c.name));
    EXPECT_EQ(references(c.name), 1);
    expect_2d_image(t, c.name, c.bytes_per_pixel);
    EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, gl_name(t), GL_TEXTURE_MIN_FILTER), GL_LINEAR);

    const GLuint name = gl_name(t);
    t.unload();
    EXPECT_FALSE(cached(c.name));
    EXPECT_FALSE(glIsTexture(name));
  }
}

TEST_F(TextureLoad, PngFromAPlainFolder) { load_png_cases(&plain); }

TEST_F(TextureLoad, PngFromAnArchive) {
  std::vector<std::string> names;
  for (const png_case& c : png_cases) names.push_back(c.name);
  const std::string archive = make_archive("png_cases.zel", names);
  for (bool with_data : {false, true}) {
    SCOPED_TRACE(with_data ? "entries loaded with data" : "entries read from the file");
    zelf fs;
    ASSERT_EQ(fs.archive_load(archive.c_str(), with_data), 1);
    load_png_cases(&fs);
  }
}

TEST_F(TextureLoad, PngWithMipmapsUsesTheMipmapFilter) {
  zel_texture t;
  t.load_png("png/rgba8.png", true, &plain);
  ASSERT_TRUE(t.bind());
  t._bind();
  EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, gl_name(t), GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
  expect_2d_image(t, "png/rgba8.png", 4);
}

struct jpeg_case {
  const char* name;
};

const jpeg_case jpeg_cases[] = {
    {"jpeg/baseline.jpg"},  {"jpeg/baseline_444.jpg"}, {"jpeg/progressive.jpg"}, {"jpeg/grey.jpg"},
    {"jpeg/grey_2x2.jpg"},  {"jpeg/colour_3x1.jpg"},   {"jpeg/restart.jpg"},     {"jpeg/arithmetic.jpg"},
    {"jpeg/optimized.jpg"}, {"jpeg/big.jpg"},          {"jpeg/cut_baseline.jpg"},
};

void load_jpeg_cases(zelf* fs) {
  for (const jpeg_case& c : jpeg_cases) {
    SCOPED_TRACE(c.name);
    zel_texture t;
    t.init_opengl_texture_2d();
    const GLuint name = gl_name(t);
    t.load_jpeg(c.name, false, fs);
    EXPECT_TRUE(t.valid);
    EXPECT_EQ(gl_name(t), name);  // into the name the caller made
    EXPECT_EQ(t.texture_info->file_type, 2);
    EXPECT_FALSE(t.in_glist);  // JPEG loads are not cached
    expect_2d_image(t, c.name, 3);
    ASSERT_TRUE(t.bind());
    t._bind();
  }
}

TEST_F(TextureLoad, JpegFromAPlainFolder) { load_jpeg_cases(&plain); }

TEST_F(TextureLoad, JpegFromAnArchive) {
  std::vector<std::string> names;
  for (const jpeg_case& c : jpeg_cases) names.push_back(c.name);
  zelf fs;
  ASSERT_EQ(fs.archive_load(make_archive("jpeg_cases.zel", names).c_str(), false), 1);
  load_jpeg_cases(&fs);
}

TEST_F(TextureLoad, JpegWithoutAFileSystemReadsThePathAsWritten) {
  zel_texture t;
  // No init first: the loader makes the 2-D name itself.
  t.load_jpeg(texture_file("jpeg/grey_2x2.jpg").c_str(), false);
  EXPECT_TRUE(t.valid);
  expect_2d_image(t, "jpeg/grey_2x2.jpg", 3);
}

// ---- files that cannot be read ----

const char* const bad_png_files[] = {
    "bad/empty",       "bad/short5",         "bad/text",          "bad/sig_only.png",  "bad/cut_ihdr.png",
    "bad/bad_crc.png", "bad/bad_zlib.png",   "bad/too_wide.png",  "bad/too_tall.png",  "bad/huge.png",
    "bad/zero_width.png", "bad/bad_colour_type.png", "bad/bad_depth.png", "bad/pal_no_plte.png",
    "bad/a_jpeg.png",  "bad/missing.png",
};

void expect_nothing_loaded(zel_texture& t, const char* name) {
  EXPECT_FALSE(t.valid) << name;
  EXPECT_EQ(t.pti, nullptr) << name;
  EXPECT_EQ(t.pending_upload.load(), 0) << name;
  EXPECT_FALSE(t.in_glist) << name;
  EXPECT_FALSE(cached(name)) << name;
  EXPECT_FALSE(t.bind()) << name;
  EXPECT_EQ(gl_name(t), 0u) << name;
}

void load_bad_pngs(zelf* fs) {
  for (const char* name : bad_png_files) {
    for (int kind = 0; kind < 2; kind++) {
      zel_texture t;
      std::string out;
      zel_capture_output(
          [&] {
            if (kind == 0)
              t.load_png(name, false, fs);
            else
              t.load_png_cubemap(name, false, fs);
          },
          &out, nullptr);
      EXPECT_NE(out.find("error in"), std::string::npos) << name << ": " << out;
      expect_nothing_loaded(t, name);
    }
  }
}

TEST_F(TextureLoad, BadPngFilesLoadNothing) { load_bad_pngs(&plain); }

TEST_F(TextureLoad, BadPngEntriesOfAnArchiveLoadNothing) {
  std::vector<std::string> names;
  for (const char* name : bad_png_files)
    if (std::string(name) != "bad/missing.png") names.push_back(name);
  zelf fs;
  ASSERT_EQ(fs.archive_load(make_archive("bad_png.zel", names).c_str(), false), 1);
  load_bad_pngs(&fs);
}

TEST_F(TextureLoad, AFailedPngLoadReleasesWhatTheTextureShowedBefore) {
  zel_texture t;
  t.load_png("png/rgb8.png", false, &plain);
  ASSERT_TRUE(t.bind());
  t._bind();
  const GLuint old = gl_name(t);
  std::string out;
  zel_capture_output([&] { t.load_png("bad/text", false, &plain); }, &out, nullptr);
  expect_nothing_loaded(t, "bad/text");
  EXPECT_FALSE(cached("png/rgb8.png"));
  EXPECT_FALSE(glIsTexture(old));
}

TEST_F(TextureLoad, BadJpegFilesLeaveTheTextureNotValid) {
  const char* const bad_jpegs[] = {
      "jpeg/cmyk.jpg",          "bad/a_png.jpg",          "bad/empty",          "bad/text",
      "bad/jpeg_header_only.jpg", "bad/jpeg_soi_only.jpg", "bad/jpeg_too_wide.jpg", "bad/jpeg_12bit.jpg",
      "bad/missing.jpg",
  };
  for (const char* name : bad_jpegs) {
    zel_texture t;
    t.load_jpeg("jpeg/grey.jpg", false, &plain);
    ASSERT_TRUE(t.valid);
    zel_capture_output([&] { t.load_jpeg(name, false, &plain); }, nullptr, nullptr);
    EXPECT_FALSE(t.valid) << name;
    EXPECT_FALSE(t.bind()) << name;
  }
}

TEST_F(TextureLoad, NamesLeavingTheBaseFolderAreRefused) {
  zelf below;
  below.set_base_path(zel_string((folder + "png/").c_str()));
  for (const char* name : {"../png/rgb8.png", "../jpeg/grey.jpg", "/etc/passwd"}) {
    zel_texture t;
    std::string out;
    zel_capture_output(
        [&] {
          if (std::string(name).find(".jpg") != std::string::npos)
            t.load_jpeg(name, false, &below);
          else
            t.load_png(name, false, &below);
        },
        &out, nullptr);
    EXPECT_NE(out.find("refused"), std::string::npos) << out;
    expect_nothing_loaded(t, name);
  }
  // The same file under a proper name loads.
  zel_texture ok;
  ok.load_png("rgb8.png", false, &below);
  ASSERT_TRUE(ok.bind());
  ok._bind();
}

// ---- the cache ----

TEST_F(TextureLoad, ASecondLoadOfACachedNameSharesTheEntry) {
  zel_texture a, b;
  a.load_png("png/rgb8.png", false, &plain);
  b.load_png("png/rgb8.png", false, &plain);
  EXPECT_EQ(b.pti, nullptr);  // nothing decoded
  EXPECT_TRUE(b.in_glist);
  EXPECT_EQ(b.texture_info, a.texture_info);
  EXPECT_FALSE(b.bind());  // the image is not uploaded yet

  ASSERT_TRUE(a.bind());
  a._bind();
  ASSERT_TRUE(b.bind());
  b._bind();
  EXPECT_EQ(gl_name(a), gl_name(b));
  EXPECT_EQ(references("png/rgb8.png"), 2);

  const GLuint name = gl_name(a);
  a.unload();
  EXPECT_TRUE(glIsTexture(name));
  EXPECT_EQ(references("png/rgb8.png"), 1);
  b.unload();
  EXPECT_FALSE(glIsTexture(name));
  EXPECT_FALSE(cached("png/rgb8.png"));
}

TEST_F(TextureLoad, ATextureThatSharesAnEntryGivesItBackBeforeItLoadsAnotherFile) {
  zel_texture a, b;
  a.load_png("png/rgb8.png", false, &plain);
  b.load_png("png/rgb8.png", false, &plain);
  ASSERT_TRUE(a.bind());
  a._bind();
  ASSERT_TRUE(b.bind());
  b._bind();
  ASSERT_EQ(references("png/rgb8.png"), 2);

  b.load_png("png/rgba8.png", false, &plain);
  EXPECT_EQ(references("png/rgb8.png"), 1);
  ASSERT_TRUE(b.bind());
  b._bind();
  expect_2d_image(b, "png/rgba8.png", 4);
  // The first image is untouched for its remaining user.
  expect_2d_image(a, "png/rgb8.png", 3);

  // The last user loading another file takes the entry and its GL texture with it.
  const GLuint first = gl_name(a);
  a.load_png("png/ga8.png", false, &plain);
  EXPECT_FALSE(cached("png/rgb8.png"));
  EXPECT_FALSE(glIsTexture(first));
  ASSERT_TRUE(a.bind());
  a._bind();
  expect_2d_image(a, "png/ga8.png", 4);
}

TEST_F(TextureLoad, ALoadIntoATextureWithItsOwnImageReplacesIt) {
  zel_texture t;
  t.load_jpeg("jpeg/baseline.jpg", false, &plain);
  ASSERT_TRUE(t.valid);
  t.load_png("png/rgb8.png", false, &plain);
  EXPECT_FALSE(t.valid);
  EXPECT_EQ(gl_name(t), 0u);  // the JPEG's texture is gone; the cache entry waits for the upload
  ASSERT_TRUE(t.bind());
  t._bind();
  expect_2d_image(t, "png/rgb8.png", 3);
  EXPECT_EQ(zel_texture::t_glist.find(zel_string("png/rgb8.png"))->second.texture_info.gl_name, gl_name(t));
}

TEST_F(TextureLoad, AJpegLoadIntoASharedTextureLeavesTheSharedImageAlone) {
  zel_texture a, b;
  a.load_png("png/rgb8.png", false, &plain);
  b.load_png("png/rgb8.png", false, &plain);
  ASSERT_TRUE(a.bind());
  a._bind();
  b.init_opengl_texture_2d();
  b.load_jpeg("jpeg/baseline.jpg", false, &plain);
  EXPECT_TRUE(b.valid);
  EXPECT_FALSE(b.in_glist);
  EXPECT_NE(gl_name(b), gl_name(a));
  EXPECT_EQ(references("png/rgb8.png"), 1);
  expect_2d_image(b, "jpeg/baseline.jpg", 3);
  expect_2d_image(a, "png/rgb8.png", 3);
}

TEST_F(TextureLoad, ANewLoadFreesAnEarlierRecordThatWasNeverUploaded) {
  zel_texture t;
  t.load_png("png/rgb8.png", false, &plain);
  ASSERT_NE(t.pti, nullptr);
  t.load_png("png/rgba8.png", false, &plain);
  EXPECT_FALSE(cached("png/rgb8.png"));
  EXPECT_EQ(t.pti->filename, zel_string("png/rgba8.png"));
  ASSERT_TRUE(t.bind());
  t._bind();
  expect_2d_image(t, "png/rgba8.png", 4);
}

TEST_F(TextureLoad, ASecondLoadOfTheSameNameKeepsTheFirstRecordDue) {
  zel_texture t;
  t.load_png("png/rgb8.png", false, &plain);
  zel_texture_load_thread_info* first = t.pti;
  t.load_png("png/rgb8.png", false, &plain);
  EXPECT_EQ(t.pti, first);
  EXPECT_EQ(t.pending_upload.load(), 1);
  ASSERT_TRUE(t.bind());
  t._bind();
  EXPECT_EQ(references("png/rgb8.png"), 1);
}

TEST_F(TextureLoad, AnEntryLeftWithoutItsImageIsFilledByTheNextLoad) {
  zel_texture a, b;
  a.load_png("png/rgb8.png", false, &plain);
  b.load_png("png/rgb8.png", false, &plain);
  // The loading texture drops out before it is bound: it shows the image on its own, and the
  // entry that b shares never gets one.
  a.unload();
  ASSERT_TRUE(a.bind());
  a._bind();
  EXPECT_FALSE(a.in_glist);
  EXPECT_FALSE(b.bind());
  EXPECT_EQ(references("png/rgb8.png"), 1);

  zel_texture c;
  c.load_png("png/rgb8.png", false, &plain);
  ASSERT_NE(c.pti, nullptr);  // decoded again, into the entry b waits on
  EXPECT_EQ(c.texture_info, b.texture_info);
  ASSERT_TRUE(c.bind());
  c._bind();
  ASSERT_TRUE(b.bind());
  b._bind();
  EXPECT_EQ(gl_name(b), gl_name(c));
  EXPECT_EQ(references("png/rgb8.png"), 2);
  expect_2d_image(b, "png/rgb8.png", 3);
}

TEST_F(TextureLoad, DestroyingADueTextureLeavesNoEntry) {
  {
    zel_texture t;
    t.load_png("png/rgb8.png", false, &plain);
  }
  EXPECT_FALSE(cached("png/rgb8.png"));
  {
    auto a = std::make_unique<zel_texture>();
    zel_texture b;
    a->load_png("png/rgb8.png", false, &plain);
    b.load_png("png/rgb8.png", false, &plain);
    a.reset();
    // b waits on an entry that nobody fills any more; a later load of the name fills it.
    EXPECT_FALSE(b.bind());
    EXPECT_EQ(references("png/rgb8.png"), 1);
    zel_texture c;
    c.load_png("png/rgb8.png", false, &plain);
    ASSERT_TRUE(c.bind());
    c._bind();
    EXPECT_TRUE(b.bind());
    b._bind();
  }
}

// ---- cube strips ----

// The strip square that GL face i holds: -X, +Z, +X, -Z, +Y, -Y take squares 0 to 5.
const GLenum cube_faces[6] = {GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_CUBE_MAP_POSITIVE_Z,
                              GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z,
                              GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y};

void expect_cube(zel_texture& t, const std::string& relative, unsigned strip_width, unsigned face, int bpp) {
  const std::vector<unsigned char> rows = expected_rows(relative);
  ASSERT_EQ(t.texture_info->gl_target, (GLuint)GL_TEXTURE_CUBE_MAP);
  for (int f = 0; f < 6; f++) {
    SCOPED_TRACE(f);
    EXPECT_EQ(zel_gl_texture_level_int(GL_TEXTURE_CUBE_MAP, gl_name(t), cube_faces[f], GL_TEXTURE_WIDTH), (GLint)face);
    std::vector<unsigned char> want;
    for (unsigned r = 0; r < face; r++) {
      const size_t start = ((size_t)r * strip_width + (size_t)f * face) * bpp;
      want.insert(want.end(), rows.begin() + start, rows.begin() + start + (size_t)face * bpp);
    }
    // Faces keep the strip's row order.
    EXPECT_TRUE(zel_gl_read_texture(GL_TEXTURE_CUBE_MAP, gl_name(t), cube_faces[f], GL_RGBA) == want);
  }
}

TEST_F(TextureLoad, CubeStripsBecomeCubeMaps) {
  struct cube_case {
    const char* name;
    unsigned width, face;
  } cases[] = {
      {"cube/rgba_96x16.png", 96, 16},
      {"cube/ga_96x16.png", 96, 16},
      {"cube/rgba_97x16.png", 97, 16},  // the last column is not used
      {"cube/rgba_3072x512.png", 3072, 512},
  };
  for (const cube_case& c : cases) {
    SCOPED_TRACE(c.name);
    zel_texture t;
    t.load_png_cubemap(c.name, false, &plain);
    EXPECT_EQ(t.pending_upload.load(), 2);
    ASSERT_TRUE(t.bind());
    t._bind();
    EXPECT_TRUE(t.valid);
    EXPECT_EQ(t.texture_info->file_type, 1);
    EXPECT_TRUE(t.texture_info->uploaded);
    expect_cube(t, c.name, c.width, c.face, 4);
  }
}

TEST_F(TextureLoad, CubeStripsFromAnArchive) {
  zelf fs;
  ASSERT_EQ(fs.archive_load(make_archive("cube.zel", {"cube/rgba_96x16.png"}).c_str(), false), 1);
  zel_texture t;
  t.load_png_cubemap("cube/rgba_96x16.png", false, &fs);
  ASSERT_TRUE(t.bind());
  t._bind();
  expect_cube(t, "cube/rgba_96x16.png", 96, 16, 4);
}

TEST_F(TextureLoad, ARefusedCubeStripLeavesNoValidTexture) {
  struct refused {
    const char* name;
    const char* message;
  } cases[] = {
      {"cube/rgb_96x16.png", "RGB cubemaps not implemented"},
      {"cube/grey_96x16.png", "RGB cubemaps not implemented"},
      {"cube/rgba_96x15.png", "should be aspect 6:1"},
  };
  for (const refused& c : cases) {
    SCOPED_TRACE(c.name);
    zel_texture t, sharer;
    t.load_png_cubemap(c.name, false, &plain);
    sharer.load_png_cubemap(c.name, false, &plain);
    std::string out;
    bool bound = true;
    zel_capture_output([&] { bound = t.bind(); }, &out, nullptr);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_FALSE(bound);
    EXPECT_FALSE(t.valid);
    EXPECT_EQ(t.pti, nullptr);
    EXPECT_EQ(gl_name(t), 0u);
    EXPECT_FALSE(t.in_glist);
    // The sharer has no image either; the entry waits for a load that can fill it.
    EXPECT_FALSE(sharer.bind());
    EXPECT_EQ(sharer.texture_info->gl_name, 0u);
  }
  zel_texture lone;
  lone.load_png_cubemap("cube/rgb_96x16.png", false, &plain);
  zel_capture_output([&] { lone.bind(); }, nullptr, nullptr);
  EXPECT_FALSE(cached("cube/rgb_96x16.png"));
}

// ---- the threaded load, GL half ----

TEST_F(TextureLoad, AThreadedLoadUploadsAtTheFirstBindAfterTheRead) {
  zelf archive;
  ASSERT_EQ(archive.archive_load(make_archive("threaded.zel", {"png/rgba8.png", "png/pal8.png"}).c_str(), false), 1);
  struct threaded_case {
    zelf* fs;
    const char* name;
    int bpp;
  } cases[] = {
      {&plain, "png/rgb8_big.png", 3},
      {&plain, "png/ga8.png", 4},
      {&archive, "png/rgba8.png", 4},
      {&archive, "png/pal8.png", 3},
  };
  for (const threaded_case& c : cases) {
    SCOPED_TRACE(c.name);
    zel_texture t;
    t.load_png_thread(c.name, false, c.fs);
    ASSERT_NE(t.pti, nullptr);
    EXPECT_EQ(t.pti->thread_created, 1);
    EXPECT_TRUE(cached(c.name));  // entered before the read
    ASSERT_TRUE(wait_for_read(t));
    EXPECT_EQ(t.pending_upload.load(), 1);
    ASSERT_TRUE(t.bind());
    t._bind();
    EXPECT_EQ(t.pti, nullptr);  // its thread joined, its record freed
    EXPECT_EQ(references(c.name), 1);
    expect_2d_image(t, c.name, c.bpp);
  }
}

TEST_F(TextureLoad, AFailedThreadedReadRemovesItsEntrySoALaterLoadCanSucceed) {
  const std::string late = folder + "late.png";
  zel_texture t, sharer;
  zel_capture_output([&] { t.load_png_thread("late.png", false, &plain); }, nullptr, nullptr);
  sharer.load_png_thread("late.png", false, &plain);
  EXPECT_EQ(sharer.pti, nullptr);  // shares the entry that is being read
  zel_capture_output([&] { ASSERT_TRUE(wait_for_read(t)); }, nullptr, nullptr);
  EXPECT_FALSE(t.bind());
  EXPECT_EQ(t.pti, nullptr);
  EXPECT_FALSE(t.in_glist);
  EXPECT_FALSE(sharer.bind());

  // The file appears: a new load reads it, and the texture that waited on the name shows it too.
  ASSERT_TRUE(write_file(late, read_file(texture_file("png/rgb8.png"))));
  t.load_png_thread("late.png", false, &plain);
  ASSERT_NE(t.pti, nullptr);
  ASSERT_TRUE(wait_for_read(t));
  ASSERT_TRUE(t.bind());
  t._bind();
  ASSERT_TRUE(sharer.bind());
  sharer._bind();
  EXPECT_EQ(gl_name(t), gl_name(sharer));
  std::remove(late.c_str());

  // Alone, a failed read takes its entry with it.
  zel_texture lone;
  zel_capture_output(
      [&] {
        lone.load_png_thread("bad/text", false, &plain);
        wait_for_read(lone);
      },
      nullptr, nullptr);
  EXPECT_FALSE(lone.bind());
  EXPECT_FALSE(cached("bad/text"));
}

}  // namespace
