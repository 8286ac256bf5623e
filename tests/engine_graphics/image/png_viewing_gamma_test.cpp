// VIEWING_GAMMA sets the screen gamma of every later PNG decode in the process (2.2 divided by
// the variable), so these checks run in a program of their own and in a fixed order.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "glpng/glpng.h"
#include "image_corpus.h"
#include "zelfst/zelf.h"

namespace {

// 8-bit files: for these the expected rows under a screen gamma of 1.0 are exact.
const char* const k_files[] = { "rgb8", "grey8", "grey2", "pal8", "rgba8", "ga8", "rgb8_gamma10", "grey8_gamma045" };

// Decodes every file and compares with the expected rows whose file name ends in suffix;
// returns what the reader printed.
std::string expect_rows(const char* suffix)
{
  std::string output;
  for (const char* name : k_files)
  {
    SCOPED_TRACE(name);
    const std::string path = corpus_path(std::string("png/") + name + ".png");
    zelf plain;
    pngRawInfo info = {};
    testing::internal::CaptureStdout();
    int result = pngLoadRaw(path.c_str(), &info, &plain);
    output += testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 1);
    if (result != 1)
      continue;
    std::vector<unsigned char> expected = read_bytes(path + suffix);
    const size_t pixel_bytes = (info.Components == 2 || info.Components == 4) ? 4 : 3;
    EXPECT_EQ(expected.size(), (size_t)info.Width * info.Height * pixel_bytes);
    EXPECT_TRUE(expected.size() == (size_t)info.Width * info.Height * pixel_bytes &&
                memcmp(info.Data, expected.data(), expected.size()) == 0);
    free(info.Data);
    free(info.Palette);
  }
  return output;
}

const char k_defaults[] = ".ref";
const char k_screen_one[] = ".vg22.ref";

TEST(png_viewing_gamma, sets_the_screen_gamma_of_this_and_later_decodes)
{
  unsetenv("VIEWING_GAMMA");
  EXPECT_EQ(expect_rows(k_defaults), "");

  // 1.0 gives the default screen gamma 2.2: no correction of files without a gAMA chunk.
  setenv("VIEWING_GAMMA", "1.0", 1);
  EXPECT_EQ(expect_rows(k_defaults), "");

  // 2.2 gives a screen gamma of 1.0: files of gamma 1/2.2 are darkened, linear files are not.
  setenv("VIEWING_GAMMA", "2.2", 1);
  EXPECT_EQ(expect_rows(k_screen_one), "");
  // Recomputed from 2.2 at each call, never compounded.
  EXPECT_EQ(expect_rows(k_screen_one), "");

  // The value lives on once the variable is gone.
  unsetenv("VIEWING_GAMMA");
  EXPECT_EQ(expect_rows(k_screen_one), "");

  // Values that are no gamma are ignored (said once), keeping the screen gamma as it is.
  setenv("VIEWING_GAMMA", "bright", 1);
  std::string output = expect_rows(k_screen_one);
  EXPECT_EQ(output, "error in png loader: VIEWING_GAMMA value \"bright\" is not a usable gamma, ignored\n");
  for (const char* bad : { "0", "-2.2", "inf", "nan", "", "1e300" })
  {
    SCOPED_TRACE(bad);
    setenv("VIEWING_GAMMA", bad, 1);
    EXPECT_EQ(expect_rows(k_screen_one), "");
  }

  setenv("VIEWING_GAMMA", "1", 1);
  EXPECT_EQ(expect_rows(k_defaults), "");
  unsetenv("VIEWING_GAMMA");
}

TEST(png_viewing_gamma, is_read_in_the_c_locale_whatever_the_process_locale)
{
  // A locale whose decimal separator is a comma, built into this test's own folder.
  const char* home = getenv("HOME");
  ASSERT_NE(home, nullptr);
  const std::string folder = std::string(home) + "/locales";
  const std::string command = "mkdir -p '" + folder + "' && localedef -i de_DE -f UTF-8 '" + folder +
                              "/de_DE.UTF-8' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0)
    GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 here";
  setenv("LOCPATH", folder.c_str(), 1);
  const std::string previous = setlocale(LC_NUMERIC, nullptr);
  if (!setlocale(LC_NUMERIC, "de_DE.UTF-8"))
    GTEST_SKIP() << "de_DE.UTF-8 does not load";
  ASSERT_EQ(std::string(localeconv()->decimal_point), ",");

  setenv("VIEWING_GAMMA", "2.2", 1);
  EXPECT_EQ(expect_rows(k_screen_one), "");
  setenv("VIEWING_GAMMA", "1.0", 1);
  EXPECT_EQ(expect_rows(k_defaults), "");
  unsetenv("VIEWING_GAMMA");
  setlocale(LC_NUMERIC, previous.c_str());
}

}  // namespace
