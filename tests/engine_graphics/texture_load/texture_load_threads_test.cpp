// The threaded PNG load without any GL context (so ThreadSanitizer runs it): the loading threads,
// the hand-over of their records to the render thread, failed reads, loads that replace a running
// one and textures destroyed while their thread reads. Every thread must be joined: the thread
// count returns to where it started, and ThreadSanitizer reports a thread that is never joined.
//
// Nothing here binds a texture whose image is due (that upload needs GL; texture_load_test covers
// it): bind is called only where it must find nothing to upload.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "texture_files.h"
#include "zel_texture/zel_texture.h"
#include "zel_texture/zel_texture_load.h"
#include "zelfst/zelf.h"

namespace {

bool cached(const std::string& name) { return zel_texture::t_glist.count(zel_string(name.c_str())) != 0; }

// The thread count settles shortly after the last join (the kernel reaps a thread a moment after
// it has let its joiner go).
bool threads_back_to(int count) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (thread_count() > count) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The count once it has stopped changing (a thread joined a moment ago may still be listed).
int settled_thread_count() {
  int count = thread_count();
  for (int tries = 0; tries < 100; tries++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int now = thread_count();
    if (now == count) break;
    count = now;
  }
  return count;
}

// The record a finished read hands over holds the file's rows.
void expect_record_holds(zel_texture& t, const std::string& reference) {
  ASSERT_NE(t.pti, nullptr);
  ASSERT_EQ(t.pti->read_state.load(std::memory_order_acquire), ZEL_TEXTURE_LOAD_READ_DONE);
  EXPECT_EQ(t.pending_upload.load(), 1);
  const pngRawInfo& png = t.pti->png_info;
  const size_t bpp = (png.Components == 1 || png.Components == 3) ? 3 : 4;
  const std::vector<unsigned char> rows = expected_rows(reference);
  ASSERT_EQ((size_t)png.Width * png.Height * bpp, rows.size()) << reference;
  EXPECT_TRUE(std::equal(rows.begin(), rows.end(), png.Data)) << reference;
}

class TextureLoadThreads : public ::testing::Test {
protected:
  void SetUp() override {
    folder = texture_files();
    // Plain names are below png/, archive names keep the folder: the two never share a cache key.
    plain.set_base_path(zel_string((folder + "png/").c_str()));
    ASSERT_EQ(archive.archive_load(make_archive("threads.zel", {"png/rgb8.png", "png/rgba8.png", "png/pal8.png",
                                                                "png/ga8.png", "png/rgb8_big.png", "bad/text"})
                                       .c_str(),
                                   false),
              1);
    // A thread started and joined first, so that helper threads a runtime starts with the first
    // thread of the process (ThreadSanitizer's) are in the count from the start.
    std::thread([] {}).join();
    start_threads = settled_thread_count();
    ASSERT_GT(start_threads, 0);
  }
  void TearDown() override {
    EXPECT_TRUE(zel_texture::t_glist.empty());
    zel_texture::t_glist.clear();
    EXPECT_TRUE(threads_back_to(start_threads)) << thread_count() << " threads, " << start_threads << " at the start";
  }

  std::string folder;
  zelf plain;
  zelf archive;
  int start_threads = 0;
};

TEST_F(TextureLoadThreads, AHundredLoadsHandTheirRecordsOver) {
  struct source {
    bool from_archive;
    const char* name;
    const char* reference;  // null: the read fails
  } sources[] = {
      {false, "rgb8.png", "png/rgb8.png"},         {true, "png/rgba8.png", "png/rgba8.png"},
      {false, "pal8.png", "png/pal8.png"},         {true, "png/ga8.png", "png/ga8.png"},
      {false, "rgb8_big.png", "png/rgb8_big.png"}, {true, "png/rgb8_big.png", "png/rgb8_big.png"},
      {false, "icon_ga.png", "png/icon_ga.png"},   {true, "bad/text", nullptr},
      {false, "missing.png", nullptr},             {false, "grey16.png", "png/grey16.png"},
      {true, "png/missing.png", nullptr},          {false, "rgba16_i.png", "png/rgba16_i.png"},
      {false, "icon_rgba.png", "png/icon_rgba.png"},
  };
  const int count = 100;
  const int n = sizeof sources / sizeof sources[0];
  std::vector<std::unique_ptr<zel_texture>> textures;
  std::vector<bool> first_of_name;
  testing::internal::CaptureStdout();  // the reader's messages for the files that fail
  for (int i = 0; i < count; i++) {
    const source& s = sources[i % n];
    textures.push_back(std::make_unique<zel_texture>());
    first_of_name.push_back(!cached(s.name));
    textures.back()->load_png_thread(s.name, false, s.from_archive ? &archive : &plain);
    EXPECT_LE(thread_count(), start_threads + i + 1);
  }
  for (auto& t : textures) ASSERT_TRUE(wait_for_read(*t));
  testing::internal::GetCapturedStdout();

  for (int i = 0; i < count; i++) {
    const source& s = sources[i % n];
    zel_texture& t = *textures[i];
    SCOPED_TRACE(s.name);
    EXPECT_FALSE(t.valid);
    if (!first_of_name[i]) {
      // A later load of a cached name read nothing and shares the entry.
      EXPECT_EQ(t.pti, nullptr);
      EXPECT_TRUE(t.in_glist);
      continue;
    }
    ASSERT_NE(t.pti, nullptr);
    EXPECT_EQ(t.pti->thread_created, 1);
    if (s.reference) {
      expect_record_holds(t, s.reference);
    } else {
      EXPECT_EQ(t.pti->read_state.load(std::memory_order_acquire), ZEL_TEXTURE_LOAD_READ_FAILED);
      EXPECT_EQ(t.pending_upload.load(), 0);
    }
  }
  // A failed read is noticed at the loading texture's next bind: no image, no share. Textures that
  // share the name keep waiting on it without an image (a later load of the name fills it).
  for (int i = 0; i < count; i++) {
    const source& s = sources[i % n];
    if (s.reference) continue;
    EXPECT_FALSE(textures[i]->bind());
    EXPECT_EQ(textures[i]->pti, nullptr);
    EXPECT_EQ(textures[i]->in_glist, !first_of_name[i]);
  }
  textures.clear();  // records still due are freed with their textures
}

TEST_F(TextureLoadThreads, DestroyingATextureWaitsForItsRead) {
  for (int i = 0; i < 30; i++) {
    auto t = std::make_unique<zel_texture>();
    t->load_png_thread(i % 2 ? "icon_rgba.png" : "png/rgb8_big.png", false, i % 2 ? &plain : &archive);
    t.reset();
  }
}

TEST_F(TextureLoadThreads, ANewLoadReplacesARunningRead) {
  zel_texture t;
  t.load_png_thread("icon_rgba.png", false, &plain);
  t.load_png_thread("rgb8.png", false, &plain);  // waits for the first read, drops it
  EXPECT_FALSE(cached("icon_rgba.png"));
  ASSERT_TRUE(wait_for_read(t));
  expect_record_holds(t, "png/rgb8.png");

  t.load_png_thread("png/rgb8_big.png", false, &archive);
  t.load_png("rgba8.png", false, &plain);  // a synchronous load after a threaded one
  EXPECT_FALSE(cached("png/rgb8_big.png"));
  EXPECT_EQ(t.pti->thread_created, 0);
  expect_record_holds(t, "png/rgba8.png");

  t.load_png("pal8.png", false, &plain);
  t.load_png_thread("ga8.png", false, &plain);  // a threaded load after a synchronous one
  ASSERT_TRUE(wait_for_read(t));
  expect_record_holds(t, "png/ga8.png");
  EXPECT_FALSE(cached("pal8.png"));
}

TEST_F(TextureLoadThreads, AReadingTextureHasNothingToBind) {
  zel_texture t, sharer;
  t.load_png_thread("icon_rgba.png", false, &plain);
  sharer.load_png_thread("icon_rgba.png", false, &plain);
  // Whether or not the read has finished, nothing is uploaded before t's bind after it.
  EXPECT_FALSE(sharer.bind());
  EXPECT_FALSE(sharer.valid);
  ASSERT_TRUE(wait_for_read(t));
  EXPECT_FALSE(sharer.bind());
  expect_record_holds(t, "png/icon_rgba.png");
}

TEST_F(TextureLoadThreads, AFailedReadLeavesTheNameFreeForALaterLoad) {
  zel_texture t;
  testing::internal::CaptureStdout();
  t.load_png_thread("nothing_here.png", false, &plain);
  ASSERT_TRUE(wait_for_read(t));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("nothing_here.png"), std::string::npos) << out;
  EXPECT_EQ(t.pending_upload.load(), 0);
  EXPECT_FALSE(t.bind());
  EXPECT_EQ(t.pti, nullptr);
  EXPECT_FALSE(cached("nothing_here.png"));

  const std::string late = folder + "png/nothing_here.png";
  ASSERT_TRUE(write_file(late, read_file(texture_file("png/rgb8.png"))));
  t.load_png_thread("nothing_here.png", false, &plain);
  ASSERT_TRUE(wait_for_read(t));
  expect_record_holds(t, "png/rgb8.png");
  std::remove(late.c_str());
}

}  // namespace
