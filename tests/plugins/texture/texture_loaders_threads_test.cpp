// The file loaders' worker protocol with real worker threads and real decoders, no GL: what run
// publishes, when a load starts, drops, fails or finishes, and when the module says it has loaded.
// The texture output is never pulled here, so this program also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <memory>
#include <vector>

#include "loader_test_util.h"

using loader_files::expected_rows;
using loader_files::path;
using loader_files::with_opaque_alpha;

namespace {

// Drives loader modules through a loader_rig: a test sets an input name, steps the module with run
// or lets settle bring the load to its end, then reads the state, the message and the published
// bitmap. The pixels are compared with expected_rows, passed through with_opaque_alpha for the
// JPEG loaders because those publish four bytes per pixel. The bitmap's timestamp counts published
// loads, so it shows whether a name was loaded again, dropped or refused. One test steps four rigs
// side by side on a common zel_state_budget to show how loads wait for memory.
enum { png_slot = 1, jpeg_slot = 3, jpeg_alpha_slot = 5, cubemap_slot = 7 };

TEST(texture_loaders, a_png_bitmap_holds_the_decoded_rows_in_the_readers_layout)
{
  // The layout follows the picture: without alpha it comes out as three-byte RGB, with alpha as
  // four-byte RGBA. rgba16.png also expects 4, one byte for each channel.
  struct row {
    const char* file;
    int bytes_per_pixel;
    int format;
  } rows[] = {
      {"png/grey8.png", 3, GL_RGB},      {"png/ga8.png", 4, GL_RGBA},       {"png/rgb8.png", 3, GL_RGB},
      {"png/rgba8.png", 4, GL_RGBA},     {"png/pal8.png", 3, GL_RGB},       {"png/pal8_trns.png", 4, GL_RGBA},
      {"png/rgba16.png", 4, GL_RGBA},    {"png/icon_rgba.png", 4, GL_RGBA}, {"png/icon_ga.png", 4, GL_RGBA},
      {"png/grey1_i.png", 3, GL_RGB},
  };
  for (const row& r : rows) {
    loader_rig rig(png_slot);
    // Read before the first run, so that the true seen after settle comes from the load and not
    // from the module's start value.
    EXPECT_FALSE(rig.loader->loading_done);
    rig.set_name(path(r.file));
    ASSERT_TRUE(rig.settle()) << r.file;
    EXPECT_EQ(rig.loader->state(), ZEL_LOADER_TAKEN) << r.file;
    EXPECT_TRUE(rig.loader->loading_done);
    EXPECT_EQ(rig.message(), "module||ok");
    const zel_bitmap& published = rig.bitmap_out()->value_current[0];
    EXPECT_TRUE(rig.bitmap_out()->valid);
    EXPECT_TRUE(published.valid) << r.file;
    EXPECT_EQ(published.timestamp, 1);
    EXPECT_EQ(published.bytes_per_pixel, r.bytes_per_pixel) << r.file;
    EXPECT_EQ(published.format, r.format) << r.file;
    // Compares addresses, not contents: the output hands out the loader's own pixels without a
    // copy, so they are good only as long as the loader keeps them.
    EXPECT_EQ(published.data, rig.loader->bitmap().data);
    EXPECT_EQ(rig.bitmap_bytes(), expected_rows(r.file)) << r.file;
    EXPECT_EQ(rig.texture_out()->value_current, nullptr) << "no texture before it is pulled";
  }
}

TEST(texture_loaders, a_jpeg_bitmap_is_rgba_with_opaque_alpha)
{
  for (const char* file : {"jpeg/baseline.jpg", "jpeg/grey.jpg", "jpeg/progressive.jpg", "jpeg/colour_3x1.jpg"}) {
    // Slots 2 and 3 must both give this result for the same file. expected_rows holds three bytes
    // per pixel here, and with_opaque_alpha widens that to the four the loader publishes.
    for (uint64_t slot : {2u, 3u}) {
      loader_rig rig(slot);
      rig.set_name(path(file));
      ASSERT_TRUE(rig.settle());
      const zel_bitmap& b = rig.bitmap_out()->value_current[0];
      EXPECT_TRUE(b.valid) << file;
      EXPECT_EQ(b.bytes_per_pixel, 4);
      EXPECT_EQ(b.format, GL_RGBA);
      EXPECT_EQ(b.timestamp, 1);
      EXPECT_EQ(rig.bitmap_bytes(), with_opaque_alpha(expected_rows(file))) << file;
      EXPECT_TRUE(rig.loader->loading_done);
    }
  }
}

// Loads the same picture twice, once from the disk and once from an archive held by the rig's own
// filesystem, and compares the bytes.
TEST(texture_loaders, an_archive_entry_gives_the_same_bytes_as_the_plain_file)
{
  const std::string archive = loader_files::make_archive("pictures.zel", {"png/rgba8.png", "jpeg/baseline.jpg"});
  struct row {
    uint64_t slot;
    const char* file;
  } rows[] = {{png_slot, "png/rgba8.png"}, {jpeg_slot, "jpeg/baseline.jpg"}};
  for (const row& r : rows) {
    loader_rig plain(r.slot), packed(r.slot);
    // The archive has to be in place before the load starts. Its entries carry the names given to
    // make_archive, so packed asks for the short name while plain needs the full path.
    ASSERT_EQ(packed.filesystem.archive_load(archive.c_str(), false), 1);
    plain.set_name(path(r.file));
    packed.set_name(r.file);
    ASSERT_TRUE(plain.settle());
    ASSERT_TRUE(packed.settle());
    ASSERT_TRUE(packed.loader->bitmap().valid) << packed.message();
    EXPECT_EQ(packed.bitmap_bytes(), plain.bitmap_bytes()) << r.file;
    // Two empty results would also compare equal, so the comparison above proves something only if
    // there are bytes.
    EXPECT_FALSE(packed.bitmap_bytes().empty());
  }
}

// The timestamp tells a repeated load from an idle frame, because the picture's bytes are the same
// in both cases.
TEST(texture_loaders, the_same_name_loads_once_and_reload_loads_again)
{
  loader_rig rig(png_slot);
  rig.set_name(path("png/rgb8.png"));
  ASSERT_TRUE(rig.settle());
  // The name is still set in these frames. A loader that compared nothing with its last load would
  // start a worker here and raise the timestamp to 2.
  for (int frame = 0; frame < 3; ++frame) rig.loader->run();
  EXPECT_FALSE(rig.loader->worker_running());
  EXPECT_EQ(rig.loader->bitmap().timestamp, 1);

  // A request for one load: run sets the input back to 0 as it starts, otherwise the following
  // frames would start further loads.
  rig.set_reload(1);
  rig.loader->run();
  EXPECT_EQ(rig.reload_value(), 0) << "reload goes back to no";
  ASSERT_TRUE(rig.settle());
  EXPECT_EQ(rig.loader->bitmap().timestamp, 2);
  EXPECT_EQ(rig.bitmap_bytes(), expected_rows("png/rgb8.png"));
}

TEST(texture_loaders, suffixes_are_compared_without_case_and_jpeg_is_refused)
{
  const std::string upper = loader_files::copy_as("png/rgb8.png", "upper.PNG");
  loader_rig png(png_slot);
  png.set_name(upper);
  ASSERT_TRUE(png.settle());
  EXPECT_TRUE(png.loader->bitmap().valid);

  const std::string jpg = path("jpeg/baseline.jpg");
  const std::string jpeg_name = loader_files::copy_as("jpeg/baseline.jpg", "baseline.jpeg");
  // Both slots first load a good .jpg, so the refusal of .jpeg can be seen against a picture that
  // must survive it.
  for (uint64_t slot : {2u, 5u}) {
    loader_rig rig(slot);
    rig.set_name(jpg);
    ASSERT_TRUE(rig.settle());
    rig.set_name(jpeg_name);
    // One run is enough, as the name is judged inside run and no worker is started for a refused
    // one.
    rig.loader->run();
    EXPECT_EQ(rig.message(), "module||ERROR! This is not a JPG image file!");
    EXPECT_EQ(rig.name_value(), jpg) << "the input shows the name of the load started last";
    EXPECT_FALSE(rig.loader->worker_running());
    EXPECT_EQ(rig.loader->bitmap().timestamp, 1) << "nothing else changes";
    EXPECT_TRUE(rig.loader->bitmap().valid);
  }

  // A refusal with no load before it: the name goes back to the empty one, and loading_done turns
  // true although no picture was published.
  loader_rig refused(png_slot);
  refused.set_name(path("jpeg/baseline.jpg"));
  refused.loader->run();
  EXPECT_EQ(refused.message(), "module||ERROR! This is not a PNG image file!");
  EXPECT_EQ(refused.name_value(), "");
  EXPECT_TRUE(refused.loader->loading_done) << "nothing to wait for";
}

TEST(texture_loaders, a_refused_name_mid_load_leaves_the_running_load_alone)
{
  // The big picture makes it likely that the worker is still decoding when the second run sees the
  // PNG name.
  loader_rig rig(jpeg_slot);
  rig.set_name(path("jpeg/big.jpg"));
  rig.loader->run();
  rig.set_name(path("png/rgb8.png"));
  rig.loader->run();
  EXPECT_EQ(rig.message(), "module||ERROR! This is not a JPG image file!");
  ASSERT_TRUE(rig.settle());
  EXPECT_EQ(rig.loader->state(), ZEL_LOADER_TAKEN);
  // The bytes are those of big.jpg, so the refused name neither stopped the load nor changed what
  // it publishes.
  EXPECT_EQ(rig.bitmap_bytes(), with_opaque_alpha(expected_rows("jpeg/big.jpg")));
}

// The first run starts a worker and the second finds another name. settle then has to go on until
// the second picture is taken, not stop at the end of the first decode.
TEST(texture_loaders, a_new_name_mid_load_drops_the_first_result)
{
  for (uint64_t slot : {(uint64_t)png_slot, (uint64_t)jpeg_slot}) {
    const bool png = slot == png_slot;
    const std::string first = path(png ? "png/rgb8_big.png" : "jpeg/big.jpg");
    const std::string second = png ? "png/rgba8.png" : "jpeg/grey.jpg";
    loader_rig rig(slot);
    rig.set_name(first);
    rig.loader->run();
    rig.set_name(path(second));
    rig.loader->run();
    ASSERT_TRUE(rig.settle());
    // A first result that was published before being replaced would have made this 2.
    EXPECT_EQ(rig.loader->bitmap().timestamp, 1) << "only the second load is published";
    const std::vector<unsigned char> expected =
        png ? expected_rows(second) : with_opaque_alpha(expected_rows(second));
    EXPECT_EQ(rig.bitmap_bytes(), expected);
  }
}

// Nothing is expected explicitly: the test passes if reset returns and the worker has not used
// memory that the module gave back.
TEST(texture_loaders, deleting_mid_load_waits_for_the_worker)
{
  for (uint64_t slot : {(uint64_t)png_slot, (uint64_t)jpeg_slot, (uint64_t)jpeg_alpha_slot, (uint64_t)cubemap_slot}) {
    loader_rig rig(slot);
    // Slots 1 and 7 read PNG files, 3 and 5 JPEG files. Big pictures keep the worker busy while
    // the module is deleted.
    rig.set_name(path(slot == png_slot || slot == cubemap_slot ? "png/rgb8_big.png" : "jpeg/big.jpg"));
    rig.loader->run();
    rig.driven.reset();  // on_delete and the destroy function while the worker decodes
  }
}

// Goes through the loads that end without a picture. loading_done has to turn true in these as
// well, or whoever waits for it would wait for ever.
TEST(texture_loaders, failed_and_empty_loads_report_loading_done)
{
  // Nothing to load: the first frame says so.
  for (uint64_t slot : {0u, 2u, 4u, 7u}) {
    loader_rig rig(slot);
    EXPECT_FALSE(rig.loader->loading_done);
    // With no name set a single run settles the matter, so settle is not needed.
    rig.loader->run();
    EXPECT_TRUE(rig.loader->loading_done) << slot;
    EXPECT_FALSE(rig.loader->worker_running());
  }

  // A PNG that cannot be read: not valid, the message stays ok.
  loader_rig png(png_slot);
  png.set_name(path("bad/bad_crc.png"));
  // The PNG loader prints its error instead of putting it in the message, so the output is
  // captured before the load can fail.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(png.settle());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(png.loader->state(), ZEL_LOADER_FAILED);
  EXPECT_TRUE(png.loader->loading_done);
  EXPECT_FALSE(png.loader->bitmap().valid);
  EXPECT_EQ(png.message(), "module||ok");

  // A JPEG that cannot be read says why, and which file.
  struct row {
    uint64_t slot;
    const char* rgb;
    const char* alpha;
    std::string expected;
  } rows[] = {
      {jpeg_slot, "missing.jpg", nullptr, "module||Failed to open file for reading.\n" + path("missing.jpg")},
      {jpeg_alpha_slot, "jpeg/grey.jpg", "missing.jpg",
       "module||Failed to open file for reading.\n" + path("missing.jpg")},
      {jpeg_alpha_slot, "missing.jpg", "jpeg/grey.jpg",
       "module||Failed to open file for reading.\n" + path("missing.jpg")},
  };
  for (const row& r : rows) {
    loader_rig rig(r.slot);
    // Both names are in place before the first run, because a run that sees the colour name starts
    // the load with the alpha name it finds then.
    if (r.alpha) rig.set_name(path(r.alpha), "filename_alpha");
    rig.set_name(path(r.rgb));
    rig.loader->run();
    // A starting load clears the flag; a missing file can fail within that same run, which then
    // takes the result at once.
    EXPECT_TRUE(!rig.loader->loading_done || rig.loader->state() == ZEL_LOADER_FAILED) << "a starting load clears it";
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.loader->state(), ZEL_LOADER_FAILED);
    EXPECT_TRUE(rig.loader->loading_done);
    EXPECT_EQ(rig.message(), r.expected);
  }

  // The next good load starts with an ok message.
  loader_rig rig(jpeg_slot);
  rig.set_name(path("missing.jpg"));
  ASSERT_TRUE(rig.settle());
  rig.set_name(path("jpeg/grey.jpg"));
  rig.loader->run();
  // Read before settle: the message of the failed load is cleared when the next load starts, not
  // when it ends.
  EXPECT_EQ(rig.message(), "module||ok");
  ASSERT_TRUE(rig.settle());
  EXPECT_TRUE(rig.loader->bitmap().valid);
}

// Loaders of one state decode on their threads at once, each holding what its decode allocates
// of the state's memory. With room, all load and keep only their pictures. Refused while other
// work holds memory for a while, they say so and wait, not loaded, and load once it is given back.
TEST(texture_loaders, loaders_that_decode_together_share_the_state_s_memory)
{
  // Slots and files go together by index. The two PNG loaders and two JPEG loaders differ in what
  // their decodes need.
  const uint64_t slots[] = {png_slot, jpeg_slot, jpeg_alpha_slot, png_slot};
  const char* const files[] = {"png/rgba8.png", "jpeg/baseline.jpg", "jpeg/progressive.jpg", "png/rgb8.png"};
  for (const bool others_decode : {false, true}) {
    SCOPED_TRACE(others_decode ? "others decoding" : "room");
    // Declared before others and rigs, which both hold pointers to it, so that it is destroyed
    // after them.
    zel_state_budget budget;
    zel_budget_share others(zel_state_budget::pictures_decoding);
    const uint64_t limit = zel_limits::state_memory_bytes.value;
    if (others_decode) {
      // Leaves 100 bytes of the limit free, too few for these decodes, so the loaders have to
      // wait.
      ASSERT_TRUE(others.hold(&budget, limit - 100));
    }
    std::vector<std::unique_ptr<loader_rig>> rigs;
    for (size_t i = 0; i < 4; ++i) {
      rigs.emplace_back(new loader_rig(slots[i]));
      // Has to be set before the first run, since the decode that run starts takes its memory from
      // this budget.
      rigs.back()->info.shared_budget = &budget;
      if (slots[i] == jpeg_alpha_slot) rigs.back()->set_name(path("jpeg/grey.jpg"), "filename_alpha");
      rigs.back()->set_name(path(files[i]));
    }
    // Steps the rigs frame by frame and gives true at the first frame in which they are all loaded
    // with no worker running, false if that does not happen within the given number of frames.
    auto frames = [&](int most) {
      for (int frame = 0; frame < most; ++frame) {
        bool busy = false;
        for (auto& r : rigs) {
          // Called outside the busy test, whose short circuit would otherwise skip the frame of
          // the rigs after the first busy one.
          r->loader->run();
          busy = busy || r->loader->worker_running() || !r->loader->loading_done;
        }
        if (!busy) return true;
        // Gives the workers time, and makes the count a lower bound in time: 200 frames take at
        // least 200 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return false;
    };
    if (others_decode) {
      // The result is not used: with the memory held the loop runs through its 200 frames, and the
      // expectations below look at each loader.
      frames(200);
      for (auto& r : rigs) {
        EXPECT_FALSE(r->loader->loading_done) << "waits for the memory others hold for a while";
        EXPECT_FALSE(r->loader->bitmap().valid);
        EXPECT_NE(r->message().find(" bytes of it held by pictures decoding)"), std::string::npos) << r->message();
      }
      // A refused load must hold nothing while it waits, so the use is exactly what others took.
      EXPECT_EQ(budget.bytes_used(), limit - 100);
      others.release();
    }
    // No name or reload is set again after the release: a waiting loader tries again by itself in
    // its later runs.
    ASSERT_TRUE(frames(30000));
    uint64_t kept = 0;
    for (auto& r : rigs) {
      EXPECT_EQ(r->loader->state(), ZEL_LOADER_TAKEN);
      EXPECT_EQ(r->message(), "module||ok");
      const zel_bitmap& b = r->loader->bitmap();
      EXPECT_TRUE(b.valid);
      kept += b.width * b.height * (uint64_t)b.bytes_per_pixel;
    }
    // Only the published pixels stay charged, width times height times bytes per pixel for each
    // picture. What the decodes needed on the way has been given back.
    EXPECT_EQ(budget.bytes_used(), kept);
    EXPECT_EQ(budget.held_for_a_while(), 0u);
    rigs.clear();
    // Destroying the loaders returns the memory of their pictures too.
    EXPECT_EQ(budget.bytes_used(), 0u);
  }
}

TEST(texture_loaders, alpha_comes_from_the_red_channel_of_the_second_picture)
{
  loader_rig rig(jpeg_alpha_slot);
  rig.set_name(path("night.jpg"), "filename_alpha");
  rig.set_name(path("earth.jpg"), "filename_rgb");
  ASSERT_TRUE(rig.settle());
  ASSERT_TRUE(rig.loader->bitmap().valid) << rig.message();
  // 2048 by 1024 is 2,097,152 pixels, so the expected RGBA data below has 8,388,608 bytes.
  EXPECT_EQ(rig.loader->bitmap().width, 2048u);
  EXPECT_EQ(rig.loader->bitmap().height, 1024u);
  const std::vector<unsigned char> earth = expected_rows("earth.jpg");
  const std::vector<unsigned char> night = expected_rows("night.jpg");
  std::vector<unsigned char> expected = with_opaque_alpha(earth);
  // The output has four bytes per pixel with alpha last, the second picture three with red first.
  // For pixel 2, byte 11 of the output comes from byte 6 of night.
  for (size_t i = 0; i < expected.size() / 4; ++i) expected[i * 4 + 3] = night[i * 3];
  EXPECT_TRUE(rig.bitmap_bytes() == expected);

  // Only the colour name starts a load; without an alpha picture alpha is 255.
  loader_rig opaque(jpeg_alpha_slot);
  opaque.set_name(path("jpeg/baseline.jpg"));
  ASSERT_TRUE(opaque.settle());
  EXPECT_EQ(opaque.bitmap_bytes(), with_opaque_alpha(expected_rows("jpeg/baseline.jpg")));
  opaque.set_name(path("jpeg/grey.jpg"), "filename_alpha");
  // The alpha name has changed but the colour name has not, so this run starts no worker and the
  // picture stays opaque.
  opaque.loader->run();
  EXPECT_FALSE(opaque.loader->worker_running());
  EXPECT_EQ(opaque.loader->bitmap().timestamp, 1);
}

TEST(texture_loaders, a_smaller_alpha_picture_leaves_the_rest_opaque)
{
  loader_rig rig(jpeg_alpha_slot);
  rig.set_name(path("jpeg/grey_2x2.jpg"), "filename_alpha");
  rig.set_name(path("jpeg/baseline.jpg"), "filename_rgb");
  ASSERT_TRUE(rig.settle());
  const std::vector<unsigned char> alpha = expected_rows("jpeg/grey_2x2.jpg");
  std::vector<unsigned char> expected = with_opaque_alpha(expected_rows("jpeg/baseline.jpg"));
  // Alpha is taken by running pixel index, not by column and row: the four pixels of the 2 by 2
  // picture go to output pixels 0 to 3, and alpha stays 255 from pixel 4 on.
  for (size_t i = 0; i < 4; ++i) expected[i * 4 + 3] = alpha[i * 3];
  EXPECT_EQ(rig.bitmap_bytes(), expected);
}

// Checks the published record in the middle of a replacement, when it may describe the old picture
// or the new one but not a mix.
TEST(texture_loaders, a_new_picture_replaces_the_published_one)
{
  loader_rig rig(png_slot);
  rig.set_name(path("png/rgb8.png"));
  ASSERT_TRUE(rig.settle());
  rig.set_name(path("png/ga8.png"));
  rig.loader->run();
  // Until the new picture is published, the published record and its pixels stay as they were
  // (the worker may also have finished within that frame).
  const zel_bitmap& published = rig.bitmap_out()->value_current[0];
  EXPECT_EQ(published.data, rig.loader->bitmap().data);
  // Copied before settle, which may replace the pixels. The length comes from the record itself,
  // so a record and pixels of different pictures would not match either file.
  const std::vector<unsigned char> now(published.data,
                                       published.data + published.width * published.height * published.bytes_per_pixel);
  // The timestamp says which picture to expect: 1 is still the RGB one, anything else the RGBA
  // one.
  EXPECT_EQ(now, expected_rows(published.timestamp == 1 ? "png/rgb8.png" : "png/ga8.png"));
  ASSERT_TRUE(rig.settle());
  EXPECT_EQ(rig.loader->bitmap().timestamp, 2);
  EXPECT_EQ(rig.bitmap_bytes(), expected_rows("png/ga8.png"));
}

}  // namespace
