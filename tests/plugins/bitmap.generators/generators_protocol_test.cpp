// The worker hand-over on real threads, driven frame by frame; also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "core/zel_module_engine_info.h"
#include "foundation/zel_limits.h"
#include "foundation/zel_state_budget.h"
#include "generator_test_support.h"

using gen_test::gate;
using gen_test::generator;

namespace {

// Drives generator modules by calling run() once per frame while a worker thread makes the pixels,
// and checks what the published bitmap shows at each stage. A changed parameter makes a frame
// start a worker, and a later frame publishes the finished picture. Where timing matters, a gate
// holds the worker: it is attached before the frame that starts the worker, wait_entered()
// confirms that the worker has reached it, and set_open(true) lets it go on. The gate must be open
// before a test waits for the picture, or that wait could not end.
const int shape_slots[] = {gen_test::blob, gen_test::circles};

}  // namespace

TEST(bitmap_generator_protocol, unchanged_parameters_generate_exactly_once)
{
  for (int slot : shape_slots) {
    generator g(slot);
    // The shape generators report loading as done before their first picture, unlike the noise
    // generators tested further down.
    EXPECT_TRUE(g.module->loading_done);
    ASSERT_TRUE(g.run_until_consumed());
    // Fifty further frames without a change must not start another worker, so the count and the
    // timestamp both stay at 1.
    for (int i = 0; i < 50; i++) g.module->run();
    EXPECT_EQ(g.gen()->generations_started(), 1);
    const zel_bitmap& b = g.published();
    EXPECT_TRUE(b.valid);
    EXPECT_EQ(b.width, 128u);
    EXPECT_EQ(b.height, 128u);
    EXPECT_EQ(b.bytes_per_pixel, 4);
    EXPECT_EQ(b.format, 0x1908);
    EXPECT_EQ(b.timestamp, 1);
  }
}

TEST(bitmap_generator_protocol, changes_during_a_generation_give_one_more_with_the_last_values)
{
  generator g(gen_test::blob);
  gate hold;
  hold.attach(g.gen());
  g.module->run();
  // Without this wait the changes below might arrive before the worker has begun, and the test
  // would no longer cover changes made during a generation.
  hold.wait_entered(1);
  g.set_float("arms", {2.0f});
  g.module->run();
  g.set_float("arms", {3.0f});
  g.set_float("star_flower", {1.0f});
  g.module->run();
  g.set_float("arms", {5.0f});
  // The arms value goes through 2 and 3 to 5 while the worker is held. The frames in between may
  // neither start a second worker nor queue one generation per change.
  for (int i = 0; i < 5; i++) g.module->run();
  EXPECT_EQ(g.gen()->generations_started(), 1);
  hold.set_open(true);
  ASSERT_TRUE(g.run_until_consumed());  // the first picture; the second starts in the same frame
  ASSERT_TRUE(g.run_until_consumed());
  for (int i = 0; i < 50; i++) g.module->run();
  EXPECT_EQ(g.gen()->generations_started(), 2);
  EXPECT_EQ(g.published().timestamp, 2);

  // A new module given just the final values, 5 arms and star_flower 1, serves as the reference.
  // Equal bytes show that the second generation used the last values and none of the intermediate
  // ones.
  generator fresh(gen_test::blob);
  fresh.set_float("arms", {5.0f});
  fresh.set_float("star_flower", {1.0f});
  ASSERT_TRUE(fresh.run_until_consumed());
  EXPECT_EQ(g.bytes(), fresh.bytes());
}

TEST(bitmap_generator_protocol, a_size_change_keeps_the_old_bitmap_until_the_new_one_is_published)
{
  generator g(gen_test::circles);
  ASSERT_TRUE(g.run_until_consumed());
  // This is a copy of the bitmap record, not a reference, so the old size, pointer and timestamp
  // remain available for comparison after later frames.
  const zel_bitmap before = g.published();
  const std::vector<unsigned char> pixels = g.bytes();
  ASSERT_EQ(before.width, 128u);

  gate hold;
  hold.attach(g.gen());
  g.set_int("size", 3);
  g.module->run();
  hold.wait_entered(1);
  // Index 3 asks for 64 pixels, but the worker is held. Until the new picture is published, the
  // output must go on describing the old 128 pixel buffer in full: size, pointer, timestamp and
  // content.
  for (int i = 0; i < 5; i++) g.module->run();
  EXPECT_EQ(g.published().width, 128u);
  EXPECT_EQ(g.published().height, 128u);
  EXPECT_EQ(g.published().data, before.data);
  EXPECT_EQ(g.published().timestamp, before.timestamp);
  EXPECT_EQ(g.bytes(), pixels);
  hold.set_open(true);
  ASSERT_TRUE(g.run_until_consumed());
  EXPECT_EQ(g.published().width, 64u);
  EXPECT_EQ(g.bytes().size(), 64u * 64u * 4u);
}

TEST(bitmap_generator_protocol, published_pixels_are_not_written_by_the_next_generation)
{
  generator g(gen_test::blob);
  ASSERT_TRUE(g.run_until_consumed());
  const zel_bitmap first = g.published();
  const std::vector<unsigned char> pixels = g.bytes();
  gate hold;
  hold.attach(g.gen());
  // The gate is opened before the worker starts, so it does not stop there; wait_entered() still
  // tells that the worker has got that far.
  hold.set_open(true);
  g.set_float("arms", {4.0f});
  g.set_float("star_flower", {1.0f});
  g.module->run();
  hold.wait_entered(1);
  // The worker writes the spare buffer; the one the output shows stays as it was.
  std::vector<unsigned char> still(first.data, first.data + pixels.size());
  ASSERT_TRUE(g.run_until_consumed());
  EXPECT_EQ(still, pixels);
  EXPECT_NE(g.published().data, first.data);
  EXPECT_NE(g.bytes(), pixels);
}

TEST(bitmap_generator_protocol, deleting_while_a_worker_runs_joins_it_and_frees_every_buffer)
{
  for (int slot : shape_slots) {
    generator g(slot);
    ASSERT_TRUE(g.run_until_consumed());
    gate hold;
    hold.attach(g.gen());
    g.set_int("size", 5);
    g.module->run();
    hold.wait_entered(1);
    // Deleting joins the worker and blocks this thread, so the gate has to be opened from another
    // one. Opening it after 20 ms gives on_delete() time to begin waiting while the worker is
    // still held.
    std::thread opener([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      hold.set_open(true);
    });
    g.module->on_delete();
    g.deleted = true;
    EXPECT_FALSE(g.gen()->running());
    // A std::thread that is still joinable ends the process when it is destroyed, and the opener
    // uses the gate, so it must finish before either leaves scope.
    opener.join();
  }
}

TEST(bitmap_generator_protocol, a_module_that_never_declared_is_deleted_cleanly)
{
  generator g(gen_test::circles_texture, false);
  EXPECT_FALSE(g.module->loading_done);
}

TEST(bitmap_generator_protocol, an_out_of_range_size_is_clamped_to_the_options)
{
  struct row {
    int size;
    uint64_t side;
  };
  // The last option is index 8, since 8 << 8 = 2048. Index 9 is just one past it, -5 must give the
  // smallest side, and 1 << 20 would be an invalid shift count if it were used unclamped.
  for (const row& r : {row{-5, 8}, row{0, 8}, row{1 << 20, 2048}, row{9, 2048}}) {
    generator g(gen_test::blob);
    g.set_int("size", r.size);
    ASSERT_TRUE(g.run_until_consumed());
    EXPECT_EQ(g.published().width, r.side) << r.size;
  }
}

TEST(bitmap_generator_protocol, circles_print_their_settings_once_per_generation)
{
  generator g(gen_test::circles);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(g.run_until_consumed());
  for (int i = 0; i < 10; i++) g.module->run();
  // The line shows the attenuation first and twice the frequency second. The defaults are
  // attenuation 2 and frequency 1, hence two equal numbers; the later values 3.5 and 0.25 print as
  // 3.5 and 0.5, which tells the columns apart.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "2.000000        2.000000\n");
  g.set_float("frequency", {0.25f});
  g.set_float("attenuation", {3.5f});
  testing::internal::CaptureStdout();
  ASSERT_TRUE(g.run_until_consumed());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "3.500000        0.500000\n");
}

TEST(bitmap_generator_protocol, timestamps_pass_the_int32_limit_without_overflow)
{
  generator g(gen_test::blob);
  // Starting from the largest value, the next publish has to wrap to the smallest one. Signed
  // overflow is undefined in C++, so the generator cannot use a plain signed increment for this.
  g.gen()->bitmap.timestamp = INT32_MAX;
  ASSERT_TRUE(g.run_until_consumed());
  EXPECT_EQ(g.published().timestamp, INT32_MIN);
  EXPECT_TRUE(g.published().valid);
}

TEST(bitmap_generator_protocol, noise_generators_start_the_next_generation_a_frame_after_the_publish)
{
  for (int slot : {gen_test::plasma, gen_test::subplasma, gen_test::perlin}) {
    generator g(slot);
    EXPECT_FALSE(g.module->loading_done);
    gate hold;
    hold.attach(g.gen());
    g.module->run();
    hold.wait_entered(1);
    // The size changes while the first worker is held, so the first picture still has the default
    // 128 pixels and the change is left for a second generation.
    g.set_int("size", 2);
    // After the gate opens, the test watches the state and calls no run(), so the worker finishes
    // but nothing is published yet. The next run() is then known to be the publishing frame.
    hold.set_open(true);
    while (g.gen()->state() != ZEL_GENERATOR_FINISHED) std::this_thread::yield();
    g.module->run();  // publishes; the change waits for the next frame
    EXPECT_TRUE(g.module->loading_done);
    EXPECT_EQ(g.gen()->generations_started(), 1);
    EXPECT_EQ(g.published().width, 128u);
    // This second frame starts the generation with index 2, which gives 32 pixels. The shape
    // generators differ: they start the next one in the publishing frame itself.
    g.module->run();
    EXPECT_EQ(g.gen()->generations_started(), 2);
    ASSERT_TRUE(g.run_until_consumed());
    EXPECT_EQ(g.published().width, 32u);
  }
}

TEST(bitmap_generator_protocol, a_bitmap_type_change_keeps_the_old_kind_until_the_new_picture_arrives)
{
  generator g(gen_test::perlin);
  g.set_int("size", 2);
  ASSERT_TRUE(g.run_until_consumed());
  const zel_bitmap before = g.published();
  const std::vector<unsigned char> pixels = g.bytes();
  ASSERT_EQ(before.bytes_per_pixel, 4);

  gate hold;
  hold.attach(g.gen());
  g.set_int("bitmap_type", 1);
  g.module->run();
  hold.wait_entered(1);
  // While the float picture is pending, the output keeps its integer pixel kind together with its
  // old buffer. Announcing the new kind early would make a reader take 4-byte pixels for 16-byte
  // ones.
  for (int i = 0; i < 5; i++) g.module->run();
  EXPECT_EQ(g.published().bytes_per_pixel, 4);
  EXPECT_EQ(g.published().data, before.data);
  EXPECT_EQ(g.bytes(), pixels);
  hold.set_open(true);
  ASSERT_TRUE(g.run_until_consumed());
  EXPECT_EQ(g.published().bytes_per_pixel, 0x8814);
  EXPECT_EQ(g.published().width, 32u);
  EXPECT_EQ(g.bytes().size(), 32u * 32u * 16u);
  // And back: integer pixels in integer-sized buffers again.
  g.set_int("bitmap_type", 0);
  ASSERT_TRUE(g.run_until_consumed());
  EXPECT_EQ(g.published().bytes_per_pixel, 4);
  // The settings are those of the first picture again, so the bytes must match it exactly, with
  // nothing left over from the float generation.
  EXPECT_EQ(g.bytes(), pixels);
}

TEST(bitmap_generator_protocol, two_perlin_modules_generating_at_once_give_their_own_pictures)
{
  std::vector<unsigned char> alone[2];
  const float seeds[2] = {4.0f, 91.0f};
  for (int i = 0; i < 2; i++) {
    generator g(gen_test::perlin);
    g.set_float("rand_seed", {seeds[i]});
    g.set_int("octave", 3);
    ASSERT_TRUE(g.run_until_consumed());
    alone[i] = g.bytes();
  }
  // If both seeds gave the same picture, a mix-up between the two modules could not be noticed
  // below.
  ASSERT_NE(alone[0], alone[1]);
  generator a(gen_test::perlin), b(gen_test::perlin);
  gate hold;
  generator* both[2] = {&a, &b};
  for (int i = 0; i < 2; i++) {
    both[i]->set_float("rand_seed", {seeds[i]});
    both[i]->set_int("octave", 3);
    hold.attach(both[i]->gen());
    both[i]->module->run();
  }
  // Both workers stop at one shared gate, and waiting for two entries makes sure that neither has
  // run ahead when it opens.
  hold.wait_entered(2);
  hold.set_open(true);  // both build their tables and fill at the same time
  ASSERT_TRUE(a.run_until_consumed());
  ASSERT_TRUE(b.run_until_consumed());
  EXPECT_EQ(a.bytes(), alone[0]);
  EXPECT_EQ(b.bytes(), alone[1]);
}

TEST(bitmap_generator_protocol, deleting_a_noise_generator_while_its_worker_runs)
{
  for (int slot : {gen_test::plasma, gen_test::subplasma, gen_test::perlin}) {
    generator g(slot);
    gate hold;
    hold.attach(g.gen());
    // No picture has been consumed yet, so the deletion happens during the very first generation,
    // with nothing published.
    g.module->run();
    hold.wait_entered(1);
    std::thread opener([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      hold.set_open(true);
    });
    g.module->on_delete();
    g.deleted = true;
    opener.join();
  }
}

TEST(bitmap_generator_protocol, a_refused_thread_start_is_never_joined_and_is_retried_next_frame)
{
  // The variable is static because the hook is a lambda without captures, which may still use
  // statics. It is set to 2 again for each slot.
  static int refusals;
  for (int slot : shape_slots) {
    generator g(slot);
    ASSERT_TRUE(g.run_until_consumed());
    const zel_bitmap before = g.published();
    const std::vector<unsigned char> pixels = g.bytes();
    refusals = 2;
    // The test compares before it decrements: the values 2 and 1 refuse the start, and 0 lets the
    // third attempt through.
    g.gen()->thread_start_refused_hook = [](zel_bitmap_generator*) { return refusals-- > 0; };
    g.set_int("size", 2);
    testing::internal::CaptureStdout();
    g.module->run();
    EXPECT_FALSE(g.gen()->running());
    EXPECT_EQ(g.gen()->state(), ZEL_GENERATOR_IDLE);
    EXPECT_EQ(g.published().data, before.data);
    EXPECT_EQ(g.bytes(), pixels);
    g.module->run();  // refused again
    EXPECT_FALSE(g.gen()->running());
    ASSERT_TRUE(g.run_until_consumed());  // the third attempt starts
    testing::internal::GetCapturedStdout();
    // Refused attempts are not counted as generations: the first picture and the third attempt
    // make two.
    EXPECT_EQ(g.gen()->generations_started(), 2);
    EXPECT_EQ(g.published().width, 32u);
  }
}

TEST(bitmap_generator_protocol, deleting_after_a_refused_start_frees_everything)
{
  generator g(gen_test::plasma);
  // With each start refused, no worker ever exists, and leaving the test destroys a module that
  // never had a picture.
  g.gen()->thread_start_refused_hook = [](zel_bitmap_generator*) { return true; };
  for (int i = 0; i < 3; i++) g.module->run();
  EXPECT_FALSE(g.gen()->running());
  EXPECT_FALSE(g.module->loading_done);
}

// The pixel buffers are charged to the state's memory at their real size (4 bytes a pixel, 16 for
// float pixels) before one is made: the published picture stays until the new one is out, so a
// new size needs both. Refused, the picture shown stays, the refusal is said once and a later
// frame asks again; just within, it is generated.
TEST(bitmap_generator_protocol, pixel_buffers_are_charged_to_the_state_before_they_are_made)
{
  const uint64_t memory = zel_limits::state_memory_bytes.value;
  struct row {
    const char* name;
    // A bitmap_type of -1 means that the parameter is not set, as in the blob rows.
    int slot, size, bitmap_type;
    uint64_t bytes;  // of the new buffer
    bool within;
  } rows[] = {
      {"float perlin beyond", gen_test::perlin, 3, 1, 64 * 64 * 16, false},
      {"float perlin within", gen_test::perlin, 3, 1, 64 * 64 * 16, true},
      {"blob beyond", gen_test::blob, 5, -1, 256 * 256 * 4, false},
      {"blob within", gen_test::blob, 5, -1, 256 * 256 * 4, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    zel_module_engine_info info;
    zel_state_budget* budget = info.budget();
    const uint64_t first = 8 * 8 * 4;
    // The other users take what is left beside the small picture and the new one. For the Perlin
    // rows that is 536870912 - 256 - 65536 = 536805120 bytes, which fits exactly; the rows marked
    // beyond take one byte more, so the request totals 536870913.
    const uint64_t others = memory - first - r.bytes + (r.within ? 0 : 1);
    {  // the module goes before the budget is read
      generator g(r.slot);
      g.module->engine_info = &info;
      g.set_int("size", 0);
      ASSERT_TRUE(g.run_until_consumed());
      EXPECT_EQ(g.gen()->bytes_held(), first);
      const zel_bitmap shown = g.published();
      ASSERT_TRUE(budget->take(others));

      g.set_int("size", r.size);
      if (r.bitmap_type >= 0) g.set_int("bitmap_type", r.bitmap_type);
      if (!r.within) {
        // Several refused frames must leave the message in place. It is then cleared, and one more
        // refused frame must not write it again.
        for (int frame = 0; frame < 5; frame++) g.module->run();
        EXPECT_NE(zel_test::str(g.module->message)
                      .find("The state's memory with this picture asks for 536870913, beyond the limit "
                            "state_memory_bytes (536870912)"),
                  std::string::npos)
            << zel_test::str(g.module->message);
        g.module->message = zel_string();
        g.module->run();
        EXPECT_EQ(zel_test::str(g.module->message), "") << "said once";
        EXPECT_EQ(g.gen()->generations_started(), 1);
        EXPECT_EQ(g.published().data, shown.data);
        EXPECT_EQ(g.published().width, 8u);
        EXPECT_EQ(g.gen()->bytes_held(), first);
        budget->give(1);  // room again: the next frame asks and gets it
      }
      ASSERT_TRUE(g.run_until_consumed());
      EXPECT_EQ(g.gen()->generations_started(), 2);
      EXPECT_EQ(g.published().width, 8u << r.size);
      EXPECT_EQ(g.bytes().size(), r.bytes);
      // Both buffers were charged while the new picture was being made. Once it is published, the
      // charge for the old 256 bytes has been returned.
      EXPECT_EQ(g.gen()->bytes_held(), r.bytes) << "the picture of the old size is gone";
    }
    // By now the module is destroyed and has given back its own bytes. What remains is what the
    // test took, less the one byte returned in the rows marked beyond.
    EXPECT_EQ(budget->bytes_used(), others - (r.within ? 0 : 1));
  }
}
