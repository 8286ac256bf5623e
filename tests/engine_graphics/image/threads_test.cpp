// Loader threads decode at the same time through one archive and one plain filesystem, as the
// texture loaders do; every result must still match the reference decoders.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "glpng/glpng.h"
#include "image_corpus.h"
#include "jpeg/zel_jpeg.h"
#include "zelfst/zelf.h"

namespace {

const char* const k_png[] = { "png/rgb8.png", "png/pal8_trns.png", "png/grey1_i.png", "png/rgba16.png",
                              "png/icon_ga.png", "png/rgb8_gamma10.png" };
const char* const k_jpeg[] = { "jpeg/baseline.jpg", "jpeg/progressive.jpg", "jpeg/grey.jpg", "jpeg/cut_baseline.jpg" };

bool png_matches(const char* name, zelf* filesystem, bool archive)
{
  const std::string path = archive ? std::string(name) : corpus_path(name);
  pngRawInfo info = {};
  if (pngLoadRaw(path.c_str(), &info, filesystem) != 1)
    return false;
  const std::vector<unsigned char> expected = read_bytes(corpus_path(std::string(name) + ".ref"));
  const size_t pixel_bytes = (info.Components == 2 || info.Components == 4) ? 4 : 3;
  bool same = expected.size() == (size_t)info.Width * info.Height * pixel_bytes &&
              memcmp(info.Data, expected.data(), expected.size()) == 0;
  free(info.Data);
  free(info.Palette);
  return same;
}

bool jpeg_matches(const char* name, zelf* filesystem, bool archive)
{
  const std::string path = archive ? std::string(name) : corpus_path(name);
  CJPEGTest jpeg;
  zel_string error;
  if (jpeg.LoadJPEG(zel_string(path.c_str()), error, filesystem) != 1)
    return false;
  const std::vector<unsigned char> expected = read_bytes(corpus_path(std::string(name) + ".ref"));
  return expected.size() == (size_t)jpeg.GetResX() * jpeg.GetResY() * 3 &&
         memcmp(jpeg.Pixels, expected.data(), expected.size()) == 0;
}

TEST(image_readers, decode_on_many_threads_through_shared_filesystems)
{
  std::vector<std::string> names(std::begin(k_png), std::end(k_png));
  names.insert(names.end(), std::begin(k_jpeg), std::end(k_jpeg));
  const std::string archive_path = make_corpus_archive("threads.zel", names);
  zelf archive;
  archive.archive_load(archive_path.c_str(), true);
  zelf plain;

  // Every decode then rewrites the shared screen gamma (with the value that changes nothing).
  setenv("VIEWING_GAMMA", "1.0", 1);
  std::atomic<int> mismatches(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
  {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round)
      {
        const bool use_archive = (t + round) % 2 == 0;
        zelf* filesystem = use_archive ? &archive : &plain;
        for (const char* name : k_png)
        {
          if (!png_matches(name, filesystem, use_archive))
            ++mismatches;
        }
        for (const char* name : k_jpeg)
        {
          if (!jpeg_matches(name, filesystem, use_archive))
            ++mismatches;
        }
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  unsetenv("VIEWING_GAMMA");
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
