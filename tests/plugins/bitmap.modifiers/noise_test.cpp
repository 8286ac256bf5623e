// The add-noise module with its persistent worker; also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/zel_module_engine_info.h"
#include "modifiers_test_support.h"

using mod_test::bitmap_of;
using mod_test::modifier;

namespace {

module_bitmap_add_noise* noise(modifier& m) { return static_cast<module_bitmap_add_noise*>(m.module); }

// Frames until the worker has handed over `count` passes in all (bounded), then one more frame
// so the output parameter holds the last hand-over.
bool run_until_passes(modifier& m, int count)
{
  for (int frame = 0; frame < 200000; frame++) {
    m.module->run();
    if (noise(m)->passes() >= count) {
      m.module->run();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return false;
}

std::vector<unsigned char> pattern(size_t bytes, int seed)
{
  std::vector<unsigned char> p(bytes);
  for (size_t i = 0; i < bytes; i++) p[i] = (unsigned char)(((i * 13 + (size_t)seed) % 7 == 0) ? i * 3 + seed : 0);
  return p;
}

std::vector<unsigned char> published_bytes(modifier& m)
{
  const zel_bitmap& b = m.published();
  return std::vector<unsigned char>(b.data, b.data + b.width * b.height * 4);
}

::testing::AssertionResult holds_input_bits(const std::vector<unsigned char>& out, const std::vector<unsigned char>& in)
{
  if (out.size() != in.size()) return ::testing::AssertionFailure() << "size " << out.size() << " vs " << in.size();
  for (size_t i = 0; i < in.size(); i++)
    if ((out[i] & in[i]) != in[i]) return ::testing::AssertionFailure() << "byte " << i;
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST(bitmap_add_noise, every_output_pixel_holds_its_input_bits)
{
  modifier m(2);
  EXPECT_EQ(zel_test::str(m.info.identifier), "bitmaps;modifiers;add_noise");
  EXPECT_EQ(zel_test::str(m.info.description), "Adds noise to the bitmap.");
  std::vector<unsigned char> in = pattern(32 * 16 * 4, 1);
  m.set_bitmap("bitmap_in", bitmap_of(in, 32, 16));
  EXPECT_FALSE(m.module->loading_done);
  ASSERT_TRUE(run_until_passes(m, 1));
  EXPECT_TRUE(m.module->loading_done);
  const zel_bitmap& b = m.published();
  EXPECT_TRUE(b.valid);
  EXPECT_EQ(b.width, 32u);
  EXPECT_EQ(b.height, 16u);
  EXPECT_EQ(b.timestamp, 1);
  const std::vector<unsigned char> out = published_bytes(m);
  EXPECT_TRUE(holds_input_bits(out, in));
  EXPECT_NE(out, in);
}

TEST(bitmap_add_noise, opaque_black_keeps_alpha_255_and_gets_a_random_red)
{
  modifier m(2);
  std::vector<unsigned char> in(64 * 4, 0);
  for (size_t i = 3; i < in.size(); i += 4) in[i] = 255;
  m.set_bitmap("bitmap_in", bitmap_of(in, 8, 8));
  ASSERT_TRUE(run_until_passes(m, 1));
  const std::vector<unsigned char> out = published_bytes(m);
  int red_set = 0;
  for (size_t i = 0; i < out.size(); i += 4) {
    EXPECT_EQ(out[i + 3], 255);
    red_set += out[i] != 0;
  }
  EXPECT_GT(red_set, 0);
}

TEST(bitmap_add_noise, a_width_change_restarts_with_new_buffers)
{
  modifier m(2);
  std::vector<unsigned char> small = pattern(16 * 8 * 4, 2), wide = pattern(24 * 8 * 4, 3);
  m.set_bitmap("bitmap_in", bitmap_of(small, 16, 8));
  ASSERT_TRUE(run_until_passes(m, 1));
  EXPECT_EQ(m.published().width, 16u);
  m.set_bitmap("bitmap_in", bitmap_of(wide, 24, 8));
  ASSERT_TRUE(run_until_passes(m, 2));
  EXPECT_EQ(m.published().width, 24u);
  EXPECT_EQ(m.published().height, 8u);
  EXPECT_TRUE(holds_input_bits(published_bytes(m), wide));
}

TEST(bitmap_add_noise, later_passes_read_a_copy_of_the_current_input)
{
  modifier m(2);
  noise(m)->pass_interval = std::chrono::milliseconds(1);
  std::vector<unsigned char> first = pattern(16 * 16 * 4, 4);
  m.set_bitmap("bitmap_in", bitmap_of(first, 16, 16));
  ASSERT_TRUE(run_until_passes(m, 1));
  // The producer publishes new pixels of the same size and frees the old ones.
  std::vector<unsigned char> second(16 * 16 * 4, 0x81);
  m.set_bitmap("bitmap_in", bitmap_of(second, 16, 16, 4, 2));
  first.assign(first.size(), 0);
  first.shrink_to_fit();
  const int before = noise(m)->passes();
  ASSERT_TRUE(run_until_passes(m, before + 1));
  EXPECT_GE(m.published().timestamp, 2);
  EXPECT_TRUE(holds_input_bits(published_bytes(m), second));
}

TEST(bitmap_add_noise, an_input_that_is_not_rgba_hands_over_zeroed_buffers)
{
  modifier m(2);
  std::vector<unsigned char> rgb(8 * 8 * 3, 0xff);
  m.set_bitmap("bitmap_in", bitmap_of(rgb, 8, 8, 3));
  ASSERT_TRUE(run_until_passes(m, 1));
  EXPECT_EQ(m.published().timestamp, 1);
  EXPECT_EQ(published_bytes(m), std::vector<unsigned char>(8 * 8 * 4, 0));
}

TEST(bitmap_add_noise, an_input_going_away_stops_the_worker_and_the_output)
{
  modifier m(2);
  std::vector<unsigned char> in = pattern(8 * 8 * 4, 5);
  m.set_bitmap("bitmap_in", bitmap_of(in, 8, 8));
  ASSERT_TRUE(run_until_passes(m, 1));
  EXPECT_TRUE(noise(m)->running());
  m.input<ZEL_PARAM_BITMAP>("bitmap_in")->valid = false;
  m.module->run();  // returns without waiting out the 100 s
  EXPECT_FALSE(noise(m)->running());
  EXPECT_FALSE(m.bitmap_out()->valid);
}

TEST(bitmap_add_noise, deleting_during_the_long_wait_returns_at_once)
{
  for (int round = 0; round < 3; round++) {
    auto* m = new modifier(2);
    std::vector<unsigned char> in = pattern(8 * 8 * 4, round);
    m->set_bitmap("bitmap_in", bitmap_of(in, 8, 8));
    ASSERT_TRUE(run_until_passes(*m, 1));
    EXPECT_TRUE(noise(*m)->running());
    delete m;  // the worker sits in its 100 s wait; the stop wakes it
  }
}

// Its two buffers and the input's copy are charged to the state's memory before they are made: a
// bitmap beyond picture_pixels, or one the state cannot hold, is refused with the message and the
// noise shown stays; one just within is made; the charge goes with the module.
TEST(bitmap_add_noise, its_buffers_are_bounded_and_charged_to_the_state)
{
  const uint64_t memory = zel_limits::state_memory_bytes.value;
  zel_module_engine_info info;
  zel_state_budget* budget = info.budget();
  {
    modifier m(2);
    m.module->engine_info = &info;
    std::vector<unsigned char> first = pattern(16 * 16 * 4, 5), second = pattern(32 * 32 * 4, 6);
    m.set_bitmap("bitmap_in", bitmap_of(first, 16, 16));
    ASSERT_TRUE(run_until_passes(m, 1));
    EXPECT_EQ(budget->bytes_used(), 3u * 16u * 16u * 4u);

    // A descriptor claiming more pixels than a picture may have: its pixels are never read.
    zel_bitmap claimed = bitmap_of(first, 8192, 4097);
    m.set_bitmap("bitmap_in", claimed);
    m.module->run();
    EXPECT_EQ(zel_test::str(m.module->message),
              "module||ERROR!! The picture's pixels asks for 33562624, beyond the limit picture_pixels (33554432)");
    EXPECT_EQ(m.published().width, 16u) << "the noise shown stays";
    // The engine empties the message every frame: the refusal is not said again while it stays.
    m.module->message = zel_string();
    m.module->run();
    EXPECT_EQ(zel_test::str(m.module->message), "") << "said once";

    const uint64_t others = memory - 3 * 32 * 32 * 4 + 1;
    ASSERT_TRUE(budget->take(others));
    m.set_bitmap("bitmap_in", bitmap_of(second, 32, 32));
    m.module->run();
    EXPECT_EQ(zel_test::str(m.module->message),
              "module||ERROR!! The state's memory with this noise asks for 536870913, beyond the limit "
              "state_memory_bytes (536870912)");
    EXPECT_EQ(m.published().width, 16u);
    EXPECT_TRUE(holds_input_bits(published_bytes(m), first));

    budget->give(1);
    ASSERT_TRUE(run_until_passes(m, 2));
    EXPECT_EQ(m.published().width, 32u) << "just within";
    EXPECT_EQ(budget->bytes_used(), memory);
    budget->give(others - 1);
    m.module->on_delete();
    EXPECT_EQ(budget->bytes_used(), 0u);
  }
}
