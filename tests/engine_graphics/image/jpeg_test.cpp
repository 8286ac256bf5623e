// The JPEG reader against djpeg's decoding of the same files, read as plain files, as entries of
// a .zel archive and from memory; its refusals; and the writer, checked by reading back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "image_corpus.h"
#include "jpeg/zel_jpeg.h"
#include "zelfst/zelf.h"

namespace {

enum class source_kind { plain, archive, memory };

// Gives the suffix of the generated test names, so the three results must stay distinct and use
// only letters, digits or underscores.
std::string kind_name(source_kind kind)
{
  switch (kind)
  {
  case source_kind::plain: return "plain";
  case source_kind::archive: return "archive";
  default: return "memory";
  }
}

// Packs the files of jpeg/ and bad/ into one archive on first use and keeps it open for the later
// tests. Entries are named folder/file, so a case's relative name finds the same bytes here as on
// disk.
zelf* corpus_archive()
{
  static std::unique_ptr<zelf> archive;
  if (!archive)
  {
    std::vector<std::string> names;
    for (const char* folder : { "jpeg", "bad" })
    {
      for (const auto& entry : std::filesystem::directory_iterator(corpus_path(folder)))
      {
        std::string name = entry.path().filename().string();
        // Leaves out the expected pixels, which are read from disk and never through the reader.
        // The length test comes first because size() - 4 would wrap around for a shorter name and
        // compare would then throw.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ref") == 0)
          continue;
        names.push_back(std::string(folder) + "/" + name);
      }
    }
    std::string path = make_corpus_archive("jpeg.zel", names);
    archive.reset(new zelf);
    archive->archive_load(path.c_str(), true);
  }
  return archive.get();
}

// Put into an error string before a call to show that the call leaves the string alone.
const char k_untouched[] = "untouched";

// Loads one corpus file by the chosen route and returns the reader's own result, 1 for success and
// 0 for failure. The error string is passed through unchanged, so that one expectation can serve
// all three routes.
int load(CJPEGTest& jpeg, source_kind kind, const std::string& relative, zel_string& error)
{
  if (kind == source_kind::plain)
  {
    zelf plain;
    return jpeg.LoadJPEG(zel_string(corpus_path(relative).c_str()), error, &plain);
  }
  if (kind == source_kind::archive)
    return jpeg.LoadJPEG(zel_string(relative.c_str()), error, corpus_archive());
  // read_bytes gives an empty vector for a file it cannot open, so by this route a missing file
  // looks like an empty one. The missing-file test therefore uses only the other two routes.
  std::vector<unsigned char> bytes = read_bytes(corpus_path(relative));
  // The source points into the vector, which has to stay alive and unchanged until the load
  // returns.
  zel_image_memory memory = { bytes.data(), bytes.size(), 0 };
  return jpeg.LoadJPEGSource(zel_image_memory_source(&memory), error);
}

// Copies into a std::string, so that the EXPECT macros compare characters and not pointers.
std::string text(const zel_string& s)
{
  return std::string(s.zero_add());
}

// ---------------------------------------------------------------------------------------------

struct jpeg_case
{
  // File name without folder and extension; it also becomes part of the test name, so it must be
  // unique in the table.
  const char* name;
  int width, height;
};

// Lets gtest print the case's name where it would otherwise dump the struct's bytes.
std::ostream& operator<<(std::ostream& os, const jpeg_case& c)
{
  return os << c.name;
}

// Sizes are the expected ones, and the reference must hold width * height * 3 bytes. A row of 37
// pixels takes 111 bytes, not a multiple of four, so a reader that padded its rows would fail the
// comparison.
const jpeg_case k_jpeg_cases[] = {
  { "baseline", 37, 23 },
  { "baseline_444", 37, 23 },
  { "progressive", 37, 23 },
  { "grey_from_colour", 37, 23 },
  { "grey", 19, 13 },
  { "grey_2x2", 2, 2 },
  { "colour_3x1", 3, 1 },
  { "restart", 37, 23 },
  { "arithmetic", 37, 23 },
  { "optimized", 37, 23 },
  { "big", 640, 480 },
  { "big_progressive", 640, 480 },
  // Cut in the scan data: libjpeg's premature-end warning, then the whole buffer.
  { "cut_baseline", 640, 480 },
  { "cut_progressive", 640, 480 },
};

class jpeg_decode : public testing::TestWithParam<std::tuple<jpeg_case, source_kind>>
{
};

TEST_P(jpeg_decode, matches_the_reference_decoder)
{
  const jpeg_case& c = std::get<0>(GetParam());
  const std::string relative = std::string("jpeg/") + c.name + ".jpg";
  CJPEGTest jpeg;
  // A successful load, even one with a libjpeg warning as for the cut files, must not write to the
  // error string.
  zel_string error(k_untouched);
  ASSERT_EQ(load(jpeg, std::get<1>(GetParam()), relative, error), 1) << text(error);
  EXPECT_EQ(text(error), k_untouched);
  EXPECT_EQ(jpeg.GetResX(), c.width);
  EXPECT_EQ(jpeg.GetResY(), c.height);
  const std::vector<unsigned char> expected = read_bytes(corpus_path(relative + ".ref"));
  // Checked before memcmp so that its length fits the reference: 37 x 23 pixels need 2553 bytes.
  ASSERT_EQ(expected.size(), (size_t)c.width * c.height * 3);
  ASSERT_NE(jpeg.Pixels, nullptr);
  EXPECT_EQ(memcmp(jpeg.Pixels, expected.data(), expected.size()), 0);
}

// Runs the 14 files by the 3 routes, 42 tests in all, named like baseline_444_archive.
INSTANTIATE_TEST_SUITE_P(
    corpus, jpeg_decode,
    testing::Combine(testing::ValuesIn(k_jpeg_cases),
                     testing::Values(source_kind::plain, source_kind::archive, source_kind::memory)),
    [](const testing::TestParamInfo<jpeg_decode::ParamType>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + kind_name(std::get<1>(info.param));
    });

TEST(jpeg_reader, grey_files_give_equal_red_green_and_blue)
{
  CJPEGTest jpeg;
  zel_string error;
  ASSERT_EQ(load(jpeg, source_kind::plain, "jpeg/grey_2x2.jpg", error), 1);
  // Fixes the pixel count at 4, so the loop below stays within the 12 bytes of the buffer.
  ASSERT_EQ(jpeg.GetResX() * jpeg.GetResY(), 4);
  for (int i = 0; i < 4; ++i)
  {
    EXPECT_EQ(jpeg.Pixels[3 * i], jpeg.Pixels[3 * i + 1]);
    EXPECT_EQ(jpeg.Pixels[3 * i], jpeg.Pixels[3 * i + 2]);
  }
}

TEST(jpeg_reader, archive_entries_decode_to_the_same_bytes_as_plain_files)
{
  for (const jpeg_case& c : k_jpeg_cases)
  {
    SCOPED_TRACE(c.name);
    const std::string relative = std::string("jpeg/") + c.name + ".jpg";
    CJPEGTest plain, packed;
    zel_string error;
    ASSERT_EQ(load(plain, source_kind::plain, relative, error), 1);
    ASSERT_EQ(load(packed, source_kind::archive, relative, error), 1);
    // The comparison takes its length from the plain image alone, so both sizes must agree before
    // the packed buffer is read that far.
    ASSERT_EQ(plain.GetResX(), packed.GetResX());
    ASSERT_EQ(plain.GetResY(), packed.GetResY());
    EXPECT_EQ(memcmp(plain.Pixels, packed.Pixels, (size_t)plain.GetResX() * plain.GetResY() * 3), 0);
  }
}

// ---------------------------------------------------------------------------------------------

struct bad_case
{
  const char* file;
  const char* error;
  int width, height;  // what the object reports afterwards
};

std::ostream& operator<<(std::ostream& os, const bad_case& c)
{
  return os << c.file;
}

// Messages are compared in full, so a change of wording in the reader or in libjpeg shows up here.
// Only the CMYK file still reports its size after the refusal; the others report 0 x 0. The too
// wide image is one pixel over the limit, 16385 against 16384.
const bad_case k_bad_cases[] = {
  { "jpeg/cmyk.jpg", "Image does not have either 1 or 3 color components.", 21, 9 },
  // libjpeg's fatal errors end the load, with libjpeg's own message.
  { "bad/empty", "Empty input file", 0, 0 },
  { "bad/text", "Not a JPEG file: starts with 0x54 0x68", 0, 0 },
  { "bad/a_png.jpg", "Not a JPEG file: starts with 0x89 0x50", 0, 0 },
  { "bad/jpeg_soi_only.jpg", "JPEG datastream contains no image", 0, 0 },
  { "bad/jpeg_header_only.jpg", "Invalid JPEG file structure: missing SOS marker", 0, 0 },
  { "bad/jpeg_12bit.jpg", "Unsupported JPEG data precision 12", 0, 0 },
  { "bad/jpeg_too_wide.jpg", "Image of 16385 x 23 pixels exceeds the limit of 16384 pixels per side.", 0, 0 },
};

class jpeg_refusal : public testing::TestWithParam<std::tuple<bad_case, source_kind>>
{
};

TEST_P(jpeg_refusal, fails_with_its_message_and_holds_no_image)
{
  const bad_case& c = std::get<0>(GetParam());
  CJPEGTest jpeg;
  zel_string error;
  // An image held before is gone once the next load starts, whatever its result.
  ASSERT_EQ(load(jpeg, source_kind::plain, "jpeg/baseline.jpg", error), 1);
  // Taken after the good load and just before the refused one, so a file left open by the refusal
  // raises the second count.
  const int descriptors = open_descriptors();
  EXPECT_EQ(load(jpeg, std::get<1>(GetParam()), c.file, error), 0);
  EXPECT_EQ(open_descriptors(), descriptors) << "a failed load must close its file";
  EXPECT_EQ(text(error), c.error);
  EXPECT_EQ(jpeg.Pixels, nullptr);
  EXPECT_EQ(jpeg.GetResX(), c.width);
  EXPECT_EQ(jpeg.GetResY(), c.height);
}

// Runs the 8 refusals by the 3 routes, 24 tests in all.
INSTANTIATE_TEST_SUITE_P(
    corpus, jpeg_refusal,
    testing::Combine(testing::ValuesIn(k_bad_cases),
                     testing::Values(source_kind::plain, source_kind::archive, source_kind::memory)),
    [](const testing::TestParamInfo<jpeg_refusal::ParamType>& info) {
      std::string name = std::get<0>(info.param).file;
      // gtest accepts only letters, digits and underscores in these names, so jpeg/cmyk.jpg read
      // as a plain file becomes jpeg_cmyk_jpg_plain. The cast keeps a negative char out of
      // isalnum, whose behaviour is undefined for it.
      for (char& ch : name)
      {
        if (!isalnum((unsigned char)ch))
          ch = '_';
      }
      return name + "_" + kind_name(std::get<1>(info.param));
    });

// Failing to open the file must clear the old pixels and size too, just as a failure during
// decoding does.
TEST(jpeg_reader, a_missing_file_releases_the_held_image)
{
  CJPEGTest jpeg;
  zel_string error;
  ASSERT_EQ(load(jpeg, source_kind::plain, "jpeg/baseline.jpg", error), 1);
  ASSERT_NE(jpeg.Pixels, nullptr);
  EXPECT_EQ(load(jpeg, source_kind::plain, "jpeg/no_such_file.jpg", error), 0);
  EXPECT_EQ(text(error), "Failed to open file for reading.");
  EXPECT_EQ(jpeg.Pixels, nullptr);
  EXPECT_EQ(jpeg.GetResX(), 0);
  EXPECT_EQ(jpeg.GetResY(), 0);

  // Both routes give the same message, so the string is reset to prove that the archive load wrote
  // it again.
  error = k_untouched;
  EXPECT_EQ(load(jpeg, source_kind::archive, "jpeg/no_such_file.jpg", error), 0);
  EXPECT_EQ(text(error), "Failed to open file for reading.");
}

// Goes from 640 x 480 down to 3 x 1, so a size or buffer kept from the first load would be
// noticed. The small image is 3 * 1 * 3 = 9 bytes.
TEST(jpeg_reader, a_second_load_replaces_the_first_image)
{
  CJPEGTest jpeg;
  zel_string error;
  ASSERT_EQ(load(jpeg, source_kind::plain, "jpeg/big.jpg", error), 1);
  ASSERT_EQ(load(jpeg, source_kind::plain, "jpeg/colour_3x1.jpg", error), 1);
  EXPECT_EQ(jpeg.GetResX(), 3);
  EXPECT_EQ(jpeg.GetResY(), 1);
  const std::vector<unsigned char> expected = read_bytes(corpus_path("jpeg/colour_3x1.jpg.ref"));
  ASSERT_EQ(expected.size(), 9u);
  EXPECT_EQ(memcmp(jpeg.Pixels, expected.data(), 9), 0);
}

TEST(jpeg_reader, the_size_limit_is_inclusive)
{
  std::vector<unsigned char> bytes = read_bytes(corpus_path("jpeg/big.jpg"));
  // The file is 640 x 480. A limit of 640 equals the longer side and passes, 639 refuses the width
  // alone, and 479 is exceeded by both sides.
  for (unsigned limit : { 640u, 639u, 479u })
  {
    SCOPED_TRACE(limit);
    // Built anew for each limit, so that no load starts from a source which an earlier one has
    // already read.
    zel_image_memory memory = { bytes.data(), bytes.size(), 0 };
    CJPEGTest jpeg;
    zel_string error;
    int result = jpeg.LoadJPEGSource(zel_image_memory_source(&memory), error, limit);
    if (limit >= 640)
    {
      EXPECT_EQ(result, 1);
    }
    else
    {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(text(error), "Image of 640 x 480 pixels exceeds the limit of " + std::to_string(limit) +
                                 " pixels per side.");
      EXPECT_EQ(jpeg.Pixels, nullptr);
    }
  }
}

// What the caller is asked to admit once the header is read: the RGB pixels, a row to expand grey
// into, and for a progressive file the coefficients it keeps until its last scan. A refusal ends
// the decode with its message and no image held.
TEST(jpeg_reader, the_caller_admits_the_pixels_before_they_are_allocated)
{
  // Selects which byte count the reader is expected to ask for in the switch below.
  enum kind { colour, grey, progressive };
  struct row
  {
    const char* file;
    kind k;
  } rows[] = {
    { "jpeg/baseline.jpg", colour },
    { "jpeg/grey.jpg", grey },
    { "jpeg/progressive.jpg", progressive },
  };
  for (const row& r : rows)
  {
    for (bool grant : { true, false })
    {
      SCOPED_TRACE(std::string(r.file) + (grant ? " granted" : " refused"));
      std::vector<unsigned char> bytes = read_bytes(corpus_path(r.file));
      zel_image_memory memory = { bytes.data(), bytes.size(), 0 };
      // A fresh record for each load, so asked counts the requests of this load alone; it must be
      // 1 whether the answer is yes or no.
      admission_record record;
      record.grant = grant;
      const zel_image_admission admission = { record_admission, &record };
      CJPEGTest jpeg;
      zel_string error;
      const int result = jpeg.LoadJPEGSource(zel_image_memory_source(&memory), error, ZEL_IMAGE_MAX_SIDE, &admission);
      EXPECT_EQ(record.asked, 1);
      // Computed from the size the reader reported. The 19 x 13 grey file gives 741 bytes of RGB
      // plus a 19 byte row, 760 in all. A 37 x 23 image has 2553 bytes of RGB, so a progressive
      // one must ask for more than 3829.
      const unsigned long long rgb = (unsigned long long)record.width * record.height * 3;
      switch (r.k)
      {
      case colour: EXPECT_EQ(record.bytes, rgb); break;
      case grey: EXPECT_EQ(record.bytes, rgb + record.width); break;
      case progressive: EXPECT_GT(record.bytes, rgb + rgb / 2) << "the coefficients of at least one channel"; break;
      }
      if (grant)
      {
        EXPECT_EQ(result, 1);
        // The size asked about must be the size delivered, or the caller would have admitted a
        // different picture.
        EXPECT_EQ((unsigned)jpeg.GetResX(), record.width);
        EXPECT_EQ((unsigned)jpeg.GetResY(), record.height);
      }
      else
      {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(jpeg.Pixels, nullptr);
        EXPECT_EQ(text(error), "Image of " + std::to_string(record.width) + " x " + std::to_string(record.height) +
                                   " pixels not admitted.");
      }
    }
  }
}

TEST(jpeg_reader, a_file_of_endless_scans_is_refused)
{
  // A progressive file whose last scan is repeated past any sensible count: libjpeg only warns
  // about the odd progression, so without a limit every scan would be decoded.
  std::vector<unsigned char> bytes = read_bytes(corpus_path("jpeg/progressive.jpg"));
  // Finds the last start-of-scan marker, FF DA. Coded scan data cannot contain that pair, since an
  // FF there is followed by a zero or a restart marker. Zero can stand for "not found" because a
  // JPEG file begins with its start-of-image marker.
  size_t last_scan = 0;
  for (size_t i = 0; i + 1 < bytes.size(); ++i)
  {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA)
      last_scan = i;
  }
  ASSERT_GT(last_scan, 0u);
  // The file must end with the end-of-image marker FF D9, as the next lines cut off exactly two
  // bytes to get a scan that can be repeated.
  ASSERT_EQ(bytes[bytes.size() - 2], 0xFF);
  ASSERT_EQ(bytes[bytes.size() - 1], 0xD9);
  std::vector<unsigned char> scan(bytes.begin() + last_scan, bytes.end() - 2);
  std::vector<unsigned char> endless(bytes.begin(), bytes.end() - 2);
  // 1100 copies pass the limit of 1000 whatever number of scans the file had before. The end
  // marker is put back afterwards, so the refusal cannot come from a cut file.
  for (int i = 0; i < 1100; ++i)
    endless.insert(endless.end(), scan.begin(), scan.end());
  endless.push_back(0xFF);
  endless.push_back(0xD9);

  zel_image_memory memory = { endless.data(), endless.size(), 0 };
  CJPEGTest jpeg;
  zel_string error;
  EXPECT_EQ(jpeg.LoadJPEGSource(zel_image_memory_source(&memory), error), 0);
  EXPECT_EQ(text(error), "JPEG file has more than 1000 scans.");
  EXPECT_EQ(jpeg.Pixels, nullptr);
}

TEST(jpeg_reader, every_truncation_of_a_file_ends)
{
  // Any prefix either decodes (with the fake end marker) into a full buffer or fails with a
  // message; ASan watches the reads.
  std::vector<unsigned char> bytes = read_bytes(corpus_path("jpeg/progressive.jpg"));
  // Starts with the empty prefix and moves on by 7 bytes, which keeps the number of decodes down
  // while the cuts fall at varied places in headers and scans.
  for (size_t size = 0; size < bytes.size(); size += 7)
  {
    // Copied into a buffer of its own, because a read past the cut would go unnoticed inside the
    // complete file's buffer.
    std::vector<unsigned char> prefix(bytes.begin(), bytes.begin() + size);
    zel_image_memory memory = { prefix.data(), prefix.size(), 0 };
    CJPEGTest jpeg;
    zel_string error;
    if (jpeg.LoadJPEGSource(zel_image_memory_source(&memory), error) == 1)
    {
      EXPECT_EQ(jpeg.GetResX(), 37) << size;
      EXPECT_EQ(jpeg.GetResY(), 23) << size;
      ASSERT_NE(jpeg.Pixels, nullptr);
    }
    else
    {
      EXPECT_NE(text(error), "") << size;
      EXPECT_EQ(jpeg.Pixels, nullptr);
    }
  }
}

// ---------------------------------------------------------------------------------------------

class jpeg_writer : public testing::Test
{
protected:
  std::string output_path(const char* name)
  {
    // Output goes to the home folder, or to /tmp when HOME is not set, and not into the corpus.
    return std::string(getenv("HOME") ? getenv("HOME") : "/tmp") + "/" + name;
  }
};

// Saving without an image returns 0 but sets no message, unlike a path that cannot be opened, so a
// caller cannot rely on the error text alone.
TEST_F(jpeg_writer, writes_nothing_without_an_image)
{
  CJPEGTest jpeg;
  zel_string error(k_untouched);
  const std::string path = output_path("nothing.jpg");
  EXPECT_EQ(jpeg.SaveJPEG(zel_string(path.c_str()), error, 90), 0);
  EXPECT_EQ(text(error), k_untouched);
  EXPECT_FALSE(file_exists(path));
}

TEST_F(jpeg_writer, refuses_a_path_it_cannot_open)
{
  CJPEGTest jpeg;
  zel_string error;
  // An image must be held here, since without one SaveJPEG returns 0 before the path matters and
  // leaves no message.
  ASSERT_EQ(load(jpeg, source_kind::plain, "jpeg/baseline.jpg", error), 1);
  const std::string path = output_path("no_such_folder/out.jpg");
  EXPECT_EQ(jpeg.SaveJPEG(zel_string(path.c_str()), error, 90), 0);
  EXPECT_EQ(text(error), "Unable to open file for writing.");
}

// Saves at quality 95, looks at the markers in the written bytes and then decodes the file with a
// second object. The sources cover a large, a grey and a small colour image; the grey one is saved
// from its expanded RGB pixels.
TEST_F(jpeg_writer, writes_a_baseline_file_that_reads_back)
{
  for (const char* name : { "big", "grey", "baseline" })
  {
    SCOPED_TRACE(name);
    CJPEGTest original;
    zel_string error(k_untouched);
    ASSERT_EQ(load(original, source_kind::plain, std::string("jpeg/") + name + ".jpg", error), 1);
    const std::string path = output_path((std::string(name) + "_saved.jpg").c_str());
    ASSERT_EQ(original.SaveJPEG(zel_string(path.c_str()), error, 95), 1);
    EXPECT_EQ(text(error), k_untouched);

    const std::vector<unsigned char> bytes = read_bytes(path);
    ASSERT_GT(bytes.size(), 4u);
    // FF D8 is the start-of-image marker that opens a JPEG file.
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
    bool baseline_frame = false, progressive_frame = false;
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
    {
      // FF C0 starts a baseline frame and FF C2 a progressive one. Coded data has a zero after a
      // literal FF, so it cannot be mistaken for either.
      baseline_frame |= bytes[i] == 0xFF && bytes[i + 1] == 0xC0;
      progressive_frame |= bytes[i] == 0xFF && bytes[i + 1] == 0xC2;
    }
    EXPECT_TRUE(baseline_frame);
    EXPECT_FALSE(progressive_frame);

    CJPEGTest again;
    zelf plain;
    ASSERT_EQ(again.LoadJPEG(zel_string(path.c_str()), error, &plain), 1);
    ASSERT_EQ(again.GetResX(), original.GetResX());
    ASSERT_EQ(again.GetResY(), original.GetResY());
    // Sizes were asserted equal above, so this count holds for both buffers.
    const size_t count = (size_t)again.GetResX() * again.GetResY() * 3;
    double difference = 0;
    for (size_t i = 0; i < count; ++i)
      difference += std::abs((int)again.Pixels[i] - (int)original.Pixels[i]);
    // JPEG is lossy, so the bytes are not compared for equality. The limit is on the mean absolute
    // difference per channel byte, on a scale of 0 to 255; swapped channels or shifted rows would
    // be expected to push it up.
    EXPECT_LT(difference / count, 4.0) << "only compression loss";
  }
}

// Saves the same pixels at quality 10 and 98 and requires the first file to be less than half the
// size of the second. If the quality argument were ignored, both files would be equally large and
// the test would fail.
TEST_F(jpeg_writer, quality_reaches_the_encoder)
{
  CJPEGTest jpeg;
  zel_string error;
  ASSERT_EQ(load(jpeg, source_kind::plain, "jpeg/big.jpg", error), 1);
  const std::string low = output_path("low.jpg"), high = output_path("high.jpg");
  ASSERT_EQ(jpeg.SaveJPEG(zel_string(low.c_str()), error, 10), 1);
  ASSERT_EQ(jpeg.SaveJPEG(zel_string(high.c_str()), error, 98), 1);
  EXPECT_LT(read_bytes(low).size() * 2, read_bytes(high).size());
}

}  // namespace
