// The PNG reader against PIL's decoding of the same files, read as plain files, as entries of a
// .zel archive and from memory; and its refusals of damaged, truncated and oversized files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "glpng/glpng.h"
#include "image_corpus.h"
#include "zelfst/zelf.h"

namespace {

const char k_short_read[] = "Error reading png file. 'Check'' is not equal to 'length' in glpng line 104";
const char k_long_jump[] = "error in png_jmpbuf engine_graphics/src/glpng on line 166\n";
const char k_not_png[] = "error in engine_graphics/src/glpng on line 140\n";

enum class source_kind { plain, archive, memory };

std::string kind_name(source_kind kind)
{
  switch (kind)
  {
  case source_kind::plain: return "plain";
  case source_kind::archive: return "archive";
  default: return "memory";
  }
}

// Every PNG and every damaged file of the corpus in one archive, under their relative names.
zelf* corpus_archive()
{
  static std::unique_ptr<zelf> archive;
  if (!archive)
  {
    std::vector<std::string> names;
    for (const char* folder : { "png", "bad" })
    {
      for (const auto& entry : std::filesystem::directory_iterator(corpus_path(folder)))
      {
        std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ref") == 0)
          continue;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pal") == 0)
          continue;
        names.push_back(std::string(folder) + "/" + name);
      }
    }
    std::string path = make_corpus_archive("png.zel", names);
    archive.reset(new zelf);
    archive->archive_load(path.c_str(), true);
  }
  return archive.get();
}

struct png_run
{
  int result;
  pngRawInfo info;
  std::string output;  // what the reader printed
  std::string name;    // the name it was given
};

// Decodes a corpus file; info starts as given so that untouched fields can be checked.
png_run decode(source_kind kind, const std::string& relative, pngRawInfo start)
{
  png_run run;
  run.info = start;
  testing::internal::CaptureStdout();
  if (kind == source_kind::plain)
  {
    run.name = corpus_path(relative);
    zelf plain;
    run.result = pngLoadRaw(run.name.c_str(), &run.info, &plain);
  }
  else if (kind == source_kind::archive)
  {
    run.name = relative;
    run.result = pngLoadRaw(run.name.c_str(), &run.info, corpus_archive());
  }
  else
  {
    run.name = corpus_path(relative);
    std::vector<unsigned char> bytes = read_bytes(run.name);
    zel_image_memory memory = { bytes.data(), bytes.size(), 0 };
    run.result = pngLoadRawSource(run.name.c_str(), &run.info, zel_image_memory_source(&memory));
  }
  run.output = testing::internal::GetCapturedStdout();
  return run;
}

void release(pngRawInfo& info)
{
  free(info.Data);
  free(info.Palette);
  info.Data = nullptr;
  info.Palette = nullptr;
}

// ---------------------------------------------------------------------------------------------

struct png_case
{
  const char* name;
  unsigned width, height, depth, components, alpha;
  int palette_entries;  // 0: no palette; -1: as many as the file holds
};

std::ostream& operator<<(std::ostream& os, const png_case& c)
{
  return os << c.name;
}

const png_case k_png_cases[] = {
  { "grey1", 9, 5, 1, 1, 0, 0 },
  { "grey2", 7, 3, 2, 1, 0, 0 },
  { "grey4", 5, 4, 4, 1, 0, 0 },
  { "grey8", 4, 2, 8, 1, 0, 0 },
  { "grey16", 6, 5, 16, 1, 0, 0 },
  { "grey8_trns", 5, 3, 8, 1, 0, 0 },
  { "rgb8", 11, 7, 8, 3, 0, 0 },
  { "rgb16", 5, 6, 16, 3, 0, 0 },
  { "rgb8_trns", 4, 4, 8, 3, 0, 0 },
  { "pal1", 10, 3, 1, 1, 0, 2 },
  { "pal2", 6, 6, 2, 1, 0, 4 },
  { "pal4", 8, 5, 4, 1, 0, 16 },
  { "pal8", 17, 9, 8, 1, 0, 256 },
  { "pal8_part", 12, 2, 8, 1, 0, 20 },
  // A transparency chunk becomes an alpha byte per pixel, and the record says so.
  { "pal8_trns", 9, 9, 8, 4, 8, 200 },
  { "pal4_trns_short", 7, 4, 4, 4, 8, 16 },
  { "ga8", 6, 4, 8, 2, 8, 0 },
  { "ga16", 5, 5, 16, 2, 8, 0 },
  { "rgba8", 8, 8, 8, 4, 8, 0 },
  { "rgba16", 3, 7, 16, 4, 8, 0 },
  { "grey1_i", 13, 11, 1, 1, 0, 0 },
  { "grey8_i", 1, 1, 8, 1, 0, 0 },
  { "pal4_i", 9, 10, 4, 1, 0, 16 },
  { "rgb8_i", 33, 17, 8, 3, 0, 0 },
  { "rgba16_i", 5, 3, 16, 4, 8, 0 },
  { "ga8_i", 2, 2, 8, 2, 8, 0 },
  { "pal8_trns_i", 11, 6, 8, 4, 8, 100 },
  { "rgb8_gamma10", 8, 4, 8, 3, 0, 0 },
  { "grey8_gamma045", 6, 2, 8, 1, 0, 0 },
  { "pal8_gamma10", 6, 6, 8, 1, 0, 32 },
  { "rgba8_gamma07", 5, 5, 8, 4, 8, 0 },
  { "ga8_gamma10", 4, 3, 8, 2, 8, 0 },
  { "rgb8_srgb", 4, 4, 8, 3, 0, 0 },
  { "rgb8_chunks", 20, 20, 8, 3, 0, 0 },
  { "rgb8_big", 300, 200, 8, 3, 0, 0 },
  { "grey8_wide", 16384, 1, 8, 1, 0, 0 },
  { "icon_rgba", 512, 512, 8, 4, 8, 0 },
  { "icon_ga", 48, 48, 8, 2, 8, 0 },
  { "icon_pal_trns", 48, 48, 8, 4, 8, -1 },
  { "icon_chunks", 24, 24, 8, 4, 8, -1 },
};

class png_decode : public testing::TestWithParam<std::tuple<png_case, source_kind>>
{
};

TEST_P(png_decode, matches_the_reference_decoder)
{
  const png_case& c = std::get<0>(GetParam());
  const std::string relative = std::string("png/") + c.name + ".png";
  pngRawInfo start = {};
  png_run run = decode(std::get<1>(GetParam()), relative, start);
  ASSERT_EQ(run.result, 1) << run.output;
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.info.Width, c.width);
  EXPECT_EQ(run.info.Height, c.height);
  EXPECT_EQ(run.info.Depth, c.depth);
  EXPECT_EQ(run.info.Components, c.components);
  EXPECT_EQ(run.info.Alpha, c.alpha);

  const size_t pixel_bytes = (c.components == 2 || c.components == 4) ? 4 : 3;
  const std::vector<unsigned char> expected = read_bytes(corpus_path(relative + ".ref"));
  ASSERT_EQ(expected.size(), (size_t)c.width * c.height * pixel_bytes);
  ASSERT_NE(run.info.Data, nullptr);
  EXPECT_EQ(memcmp(run.info.Data, expected.data(), expected.size()), 0);

  if (c.palette_entries == 0)
  {
    EXPECT_EQ(run.info.Palette, nullptr);
  }
  else
  {
    const std::vector<unsigned char> palette = read_bytes(corpus_path(relative + ".pal"));
    if (c.palette_entries > 0)
    {
      ASSERT_EQ(palette.size(), 3u * c.palette_entries);
    }
    ASSERT_FALSE(palette.empty());
    ASSERT_NE(run.info.Palette, nullptr);
    EXPECT_EQ(memcmp(run.info.Palette, palette.data(), palette.size()), 0);
  }
  release(run.info);
}

INSTANTIATE_TEST_SUITE_P(
    corpus, png_decode,
    testing::Combine(testing::ValuesIn(k_png_cases),
                     testing::Values(source_kind::plain, source_kind::archive, source_kind::memory)),
    [](const testing::TestParamInfo<png_decode::ParamType>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + kind_name(std::get<1>(info.param));
    });

TEST(png_reader, archive_entries_decode_to_the_same_bytes_as_plain_files)
{
  for (const png_case& c : k_png_cases)
  {
    SCOPED_TRACE(c.name);
    const std::string relative = std::string("png/") + c.name + ".png";
    png_run plain = decode(source_kind::plain, relative, pngRawInfo());
    png_run packed = decode(source_kind::archive, relative, pngRawInfo());
    ASSERT_EQ(plain.result, 1);
    ASSERT_EQ(packed.result, 1);
    ASSERT_EQ(plain.info.Width, packed.info.Width);
    ASSERT_EQ(plain.info.Height, packed.info.Height);
    ASSERT_EQ(plain.info.Components, packed.info.Components);
    const size_t bytes = (size_t)plain.info.Width * plain.info.Height *
                         ((plain.info.Components == 2 || plain.info.Components == 4) ? 4 : 3);
    EXPECT_EQ(memcmp(plain.info.Data, packed.info.Data, bytes), 0);
    release(plain.info);
    release(packed.info);
  }
}

// ---------------------------------------------------------------------------------------------

enum class failure { not_png, short_read, libpng_error, too_large };

struct bad_case
{
  const char* file;
  failure kind;
  const char* limit_text;  // for too_large: the size part of the message
};

std::ostream& operator<<(std::ostream& os, const bad_case& c)
{
  return os << c.file;
}

const bad_case k_bad_cases[] = {
  { "empty", failure::not_png, nullptr },
  { "short5", failure::not_png, nullptr },
  { "text", failure::not_png, nullptr },
  { "a_jpeg.png", failure::not_png, nullptr },
  { "sig_only.png", failure::short_read, nullptr },
  { "cut_ihdr.png", failure::short_read, nullptr },
  { "cut_idat.png", failure::short_read, nullptr },
  { "no_iend.png", failure::short_read, nullptr },
  { "bad_crc.png", failure::libpng_error, nullptr },
  { "bad_zlib.png", failure::libpng_error, nullptr },
  { "zero_width.png", failure::libpng_error, nullptr },
  { "huge.png", failure::libpng_error, nullptr },
  { "bad_colour_type.png", failure::libpng_error, nullptr },
  { "bad_depth.png", failure::libpng_error, nullptr },
  { "pal_no_plte.png", failure::libpng_error, nullptr },
  { "too_wide.png", failure::too_large, "16385 x 1" },
  { "too_tall.png", failure::too_large, "1 x 16385" },
};

class png_refusal : public testing::TestWithParam<std::tuple<bad_case, source_kind>>
{
};

TEST_P(png_refusal, fails_with_its_message_and_leaves_the_record_alone)
{
  const bad_case& c = std::get<0>(GetParam());
  unsigned char sentinel[2];
  pngRawInfo start = {};
  start.Data = &sentinel[0];
  start.Palette = &sentinel[1];
  start.Components = 77;
  start.Alpha = 77;

  const int descriptors = open_descriptors();
  png_run run = decode(std::get<1>(GetParam()), std::string("bad/") + c.file, start);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(open_descriptors(), descriptors) << "a failed load must close its file";
  EXPECT_EQ(run.info.Data, &sentinel[0]);
  EXPECT_EQ(run.info.Palette, &sentinel[1]);
  EXPECT_EQ(run.info.Components, 77u);
  EXPECT_EQ(run.info.Alpha, 77u);

  switch (c.kind)
  {
  case failure::not_png:
    EXPECT_EQ(run.output, k_not_png);
    break;
  case failure::short_read:
    EXPECT_EQ(run.output, std::string(k_short_read) + k_long_jump);
    break;
  case failure::libpng_error:
    EXPECT_EQ(run.output, k_long_jump);
    break;
  case failure::too_large:
    EXPECT_EQ(run.output, "error in png loader when loading " + run.name + ": " + c.limit_text +
                              " pixels exceed the limit of 16384 pixels per side\n");
    break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    corpus, png_refusal,
    testing::Combine(testing::ValuesIn(k_bad_cases),
                     testing::Values(source_kind::plain, source_kind::archive, source_kind::memory)),
    [](const testing::TestParamInfo<png_refusal::ParamType>& info) {
      std::string name = std::get<0>(info.param).file;
      for (char& ch : name)
      {
        if (!isalnum((unsigned char)ch))
          ch = '_';
      }
      return name + "_" + kind_name(std::get<1>(info.param));
    });

TEST(png_reader, header_values_are_kept_after_a_failure_in_the_image_data)
{
  png_run run = decode(source_kind::plain, "bad/cut_idat.png", pngRawInfo());
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.info.Width, 40u);
  EXPECT_EQ(run.info.Height, 40u);
  EXPECT_EQ(run.info.Depth, 8u);
  EXPECT_EQ(run.info.Data, nullptr);
}

TEST(png_reader, a_missing_file_or_entry_is_reported_with_its_name)
{
  const std::string missing = corpus_path("png/no_such_file.png");
  struct
  {
    const char* what;
    std::string name;
    zelf* filesystem;
  } cases[] = {
    { "plain file", missing, nullptr },
    { "archive entry", "png/no_such_file.png", corpus_archive() },
    { "empty name", "", nullptr },
  };
  for (auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    zelf plain;
    pngRawInfo info = {};
    testing::internal::CaptureStdout();
    int result = pngLoadRaw(c.name.c_str(), &info, c.filesystem ? c.filesystem : &plain);
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(output, "error in png loader when loading " + c.name + ": i_filesystem.fp not valid on line 134\n");
    EXPECT_EQ(info.Data, nullptr);
  }
}

TEST(png_reader, a_missing_record_or_filesystem_is_refused)
{
  zelf plain;
  const std::string name = corpus_path("png/rgb8.png");
  testing::internal::CaptureStdout();
  EXPECT_EQ(pngLoadRaw(name.c_str(), nullptr, &plain), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "error in png loader: pinfo is NULL 128\n");

  pngRawInfo info = {};
  testing::internal::CaptureStdout();
  EXPECT_EQ(pngLoadRaw(name.c_str(), &info, nullptr), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "error in png loader when loading " + name + ": i_filesystem.fp not valid on line 134\n");
}

TEST(png_reader, the_size_limit_is_inclusive)
{
  // 16384 pixels wide is the largest texture: accepted (the table above decodes it); one more is
  // refused before any row memory is asked for, and a lower limit given to the core applies too.
  std::vector<unsigned char> bytes = read_bytes(corpus_path("png/rgb8_big.png"));
  for (unsigned limit : { 300u, 299u, 199u })
  {
    SCOPED_TRACE(limit);
    zel_image_memory memory = { bytes.data(), bytes.size(), 0 };
    pngRawInfo info = {};
    testing::internal::CaptureStdout();
    int result = pngLoadRawSource("big", &info, zel_image_memory_source(&memory), limit);
    std::string output = testing::internal::GetCapturedStdout();
    if (limit >= 300)
    {
      EXPECT_EQ(result, 1);
      release(info);
    }
    else
    {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(output, "error in png loader when loading big: 300 x 200 pixels exceed the limit of " +
                            std::to_string(limit) + " pixels per side\n");
    }
  }
}

// What the caller is asked to admit once the header is read: the rows and their pointers, before
// either is allocated. A refusal ends the decode with its message and nothing allocated.
TEST(png_reader, the_caller_admits_the_rows_before_they_are_allocated)
{
  struct row
  {
    const char* file;
    unsigned width, height, pixel_bytes;
  } rows[] = {
    { "png/rgb8_big.png", 300, 200, 3 },
    { "png/rgba8.png", 0, 0, 4 },
    { "png/grey8.png", 0, 0, 3 },
  };
  for (const row& r : rows)
  {
    for (bool grant : { true, false })
    {
      SCOPED_TRACE(std::string(r.file) + (grant ? " granted" : " refused"));
      std::vector<unsigned char> bytes = read_bytes(corpus_path(r.file));
      zel_image_memory memory = { bytes.data(), bytes.size(), 0 };
      admission_record record;
      record.grant = grant;
      const zel_image_admission admission = { record_admission, &record };
      pngRawInfo info = {};
      testing::internal::CaptureStdout();
      const int result = pngLoadRawSource(r.file, &info, zel_image_memory_source(&memory), ZEL_IMAGE_MAX_SIDE, &admission);
      const std::string output = testing::internal::GetCapturedStdout();
      EXPECT_EQ(record.asked, 1);
      EXPECT_EQ(record.width, info.Width);
      EXPECT_EQ(record.height, info.Height);
      if (r.width)
      {
        EXPECT_EQ(record.width, r.width);
        EXPECT_EQ(record.height, r.height);
      }
      EXPECT_EQ(record.bytes, (unsigned long long)info.Width * info.Height * r.pixel_bytes + sizeof(void*) * info.Height);
      if (grant)
      {
        EXPECT_EQ(result, 1);
        release(info);
      }
      else
      {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(info.Data, nullptr);
        EXPECT_EQ(output, "error in png loader when loading " + std::string(r.file) + ": " + std::to_string(info.Width) +
                              " x " + std::to_string(info.Height) + " pixels not admitted\n");
      }
    }
  }
}

TEST(png_reader, every_truncation_of_a_file_fails_cleanly)
{
  // Each prefix of a valid file: never a crash or a read of bytes the file does not have (ASan
  // checks that), and never a success, since the file's end chunk is missing from every prefix.
  std::vector<unsigned char> bytes = read_bytes(corpus_path("png/pal4_trns_short.png"));
  ASSERT_GT(bytes.size(), 40u);
  for (size_t size = 0; size < bytes.size(); ++size)
  {
    std::vector<unsigned char> prefix(bytes.begin(), bytes.begin() + size);
    zel_image_memory memory = { prefix.data(), prefix.size(), 0 };
    pngRawInfo info = {};
    testing::internal::CaptureStdout();
    int result = pngLoadRawSource("prefix", &info, zel_image_memory_source(&memory));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0) << size;
    EXPECT_EQ(info.Data, nullptr);
  }
}

}  // namespace
