// The blend module on real threads, driven frame by frame; also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "core/zel_module_engine_info.h"
#include "foundation/zel_limits.h"
#include "foundation/zel_state_budget.h"
#include "modifiers_test_support.h"

using mod_test::bitmap_of;
using mod_test::gate;
using mod_test::modifier;

namespace {

// Tests the blend module frame by frame, from its inputs and settings through the worker to the
// published bitmap. Inputs are filled with repeatable bytes that vary with the seed, and the
// published pixels are compared with a direct call of compose using the same values. A gate can
// hold the worker so that settings, inputs or buffers change at a known point, while the count of
// started blends shows which changes cause work. Other tests cover the mode slots, the parameter
// lists, refused or capped targets, deletion during a blend and the memory charged to the state.
std::vector<unsigned char> pattern(uint64_t w, uint64_t h, int seed, int channels = 4)
{
  std::vector<unsigned char> p((size_t)(w * h * channels));
  for (size_t i = 0; i < p.size(); i++) p[i] = (unsigned char)((i * 7 + (size_t)seed * 31 + i / 5) & 255);
  return p;
}

// What compose makes of two RGBA inputs at offset 0 into a w x h target.
std::vector<unsigned char> expected(const std::vector<unsigned char>& a, uint64_t aw, uint64_t ah,
                                    const std::vector<unsigned char>& b, uint64_t bw, uint64_t bh, int mode, float o,
                                    uint64_t w, uint64_t h)
{
  std::vector<unsigned char> t((size_t)(w * h * 4));
  zel_blend_job job;
  job.in1 = {aw, ah, a.data()};
  job.in2 = {bw, bh, b.data()};
  job.mode = mode;
  job.opacity = o;
  job.width = w;
  job.height = h;
  job.target = t.data();
  compose(job);
  return t;
}

// Neither input matches the 64 x 32 target: both are taller and get cut at the bottom, and both
// are narrower, leaving columns at the right uncovered. The timestamps let a test announce a new
// picture without changing any pixel.
struct two_inputs {
  std::vector<unsigned char> a = pattern(48, 40, 1), b = pattern(40, 48, 2);
  void attach(modifier& m, int32_t ts1 = 1, int32_t ts2 = 1)
  {
    m.set_bitmap("in1", bitmap_of(a, 48, 40, 4, ts1));
    m.set_bitmap("in2", bitmap_of(b, 40, 48, 4, ts2));
    m.set_float("target_size", {64.0f, 32.0f, 0.0f});
  }
};

}  // namespace

TEST(bitmap_blend, the_first_publish_carries_the_random_start_plus_one)
{
  modifier m(3);
  const int32_t start = m.published().timestamp;
  EXPECT_FALSE(m.published().valid);
  EXPECT_FALSE(m.module->loading_done);
  two_inputs in;
  in.attach(m);
  ASSERT_TRUE(m.run_until_consumed());
  const zel_bitmap& b = m.published();
  // Added as unsigned because the start is random: at the largest int32_t a signed addition would
  // overflow, while this one wraps.
  EXPECT_EQ(b.timestamp, (int32_t)((uint32_t)start + 1u));
  EXPECT_TRUE(b.valid);
  EXPECT_TRUE(m.module->loading_done);
  EXPECT_EQ(b.width, 64u);
  EXPECT_EQ(b.height, 32u);
  EXPECT_EQ(b.bytes_per_pixel, 4);
  EXPECT_EQ(b.format, 0x1908);
  EXPECT_EQ(m.bytes(), expected(in.a, 48, 40, in.b, 40, 48, BLEND_NORMAL, 1.0f, 64, 32));
}

TEST(bitmap_blend, unchanged_inputs_blend_once)
{
  modifier m(6);
  two_inputs in;
  in.attach(m);
  ASSERT_TRUE(m.run_until_consumed());
  // Neither the settings nor the timestamps change, so these frames must not start another blend.
  for (int i = 0; i < 50; i++) m.module->run();
  EXPECT_EQ(m.blend()->blends_started(), 1);
  // The pixels and sizes are the same as before; the timestamp going from 1 to 2 is what causes
  // the second blend.
  in.attach(m, 2, 1);  // a new picture from in1's producer
  ASSERT_TRUE(m.run_until_consumed());
  for (int i = 0; i < 20; i++) m.module->run();
  EXPECT_EQ(m.blend()->blends_started(), 2);
}

TEST(bitmap_blend, an_opacity_change_mid_blend_gives_a_second_blend_with_the_new_value)
{
  modifier m(7);
  gate hold;
  hold.attach(m.blend());
  two_inputs in;
  in.attach(m);
  m.module->run();
  // From here the first blend is known to be under way with opacity 1, so the change below cannot
  // slip into it.
  hold.wait_entered(1);
  m.set_float("bitm2_opacity", {0.25f});
  m.changed();
  for (int i = 0; i < 5; i++) m.module->run();
  // A change during a blend does not start another beside it; it waits for the running one to be
  // consumed.
  EXPECT_EQ(m.blend()->blends_started(), 1);
  EXPECT_FALSE(m.published().valid);  // the output keeps the empty result meanwhile
  hold.set_open(true);
  ASSERT_TRUE(m.run_until_consumed());
  // The first result still shows opacity 1.0, since a blend keeps the settings it started with.
  EXPECT_EQ(m.bytes(), expected(in.a, 48, 40, in.b, 40, 48, BLEND_AVERAGE, 1.0f, 64, 32));
  const int32_t first = m.published().timestamp;
  // Nothing is changed again here: the module has to remember the earlier opacity change and blend
  // for it by itself.
  ASSERT_TRUE(m.run_until_consumed());
  EXPECT_EQ(m.blend()->blends_started(), 2);
  EXPECT_EQ(m.published().timestamp, (int32_t)((uint32_t)first + 1u));
  EXPECT_EQ(m.bytes(), expected(in.a, 48, 40, in.b, 40, 48, BLEND_AVERAGE, 0.25f, 64, 32));
}

TEST(bitmap_blend, slots_name_their_modes_and_blend_type_reaches_phoenix)
{
  for (int slot = 3; slot < 27; slot++) {
    // The slot fixes the default mode as slot - 3, so slots 3 to 26 give modes 0 to 23.
    modifier m(slot);
    EXPECT_EQ(zel_test::str(m.info.identifier), std::string("bitmaps;filters;bitm_") + zel_blend_mode_names[slot - 3]);
    EXPECT_EQ(m.input<ZEL_PARAM_INT>("blend_type")->value_current[0], slot - 3);
  }
  modifier glow(26);
  EXPECT_EQ(zel_test::str(glow.info.identifier), "bitmaps;filters;bitm_blend_glow");
  EXPECT_EQ(glow.input<ZEL_PARAM_INT>("blend_type")->value_current[0], 23);
  // Mode 24 would need slot 27, which is outside this range, so it is selected through the
  // parameter.
  glow.set_int("blend_type", 24);
  two_inputs in;
  in.attach(glow);
  ASSERT_TRUE(glow.run_until_consumed());
  EXPECT_EQ(glow.bytes(), expected(in.a, 48, 40, in.b, 40, 48, BLEND_PHOENIX, 1.0f, 64, 32));
  // Shows that the two modes differ on these inputs; without this the check above could pass with
  // the mode still at glow.
  EXPECT_NE(glow.bytes(), expected(in.a, 48, 40, in.b, 40, 48, BLEND_GLOW, 1.0f, 64, 32));
}

TEST(bitmap_blend, module_description_and_parameters)
{
  modifier m(3);
  EXPECT_EQ(zel_test::str(m.info.description), "Blends two bitmaps.\nMust be of same size!");
  EXPECT_EQ(zel_test::str(m.info.out_param_spec), "bitmap:bitmap");
  EXPECT_EQ(zel_test::str(m.info.component_class), "bitmap");
  const std::string spec = zel_test::str(m.info.in_param_spec);
  // Searching backwards from position 0 can only match at the start, so this checks the prefix of
  // the spec.
  EXPECT_EQ(spec.rfind("bmp1:complex{in1:bitmap,bitm1_ofs:float3},bmp2:complex{in2:bitmap,bitm2_ofs:float3,"
                       "bitm2_opacity:float},target_size:float3,blend_type:enum?BLEND_NORMAL|BLEND_LIGHTEN|",
                       0),
            0u);
  EXPECT_NE(spec.find("|BLEND_GLOW|BLEND_PHOENIX,bitmap_type:enum?integer|float"), std::string::npos);
  // The parameter list has its own order, with both bitmaps and the target size first, unlike the
  // nested spec above. Lookups by index depend on it.
  const char* in_names[] = {"in1", "in2", "target_size", "bitm1_ofs", "bitm2_ofs", "bitm2_opacity", "blend_type",
                            "bitmap_type"};
  ASSERT_EQ(m.in.params.size(), 8u);
  for (int i = 0; i < 8; i++) EXPECT_EQ(zel_test::str(m.in.params[i]->name), in_names[i]);
  // Defaults for a new module: a target width of 512 and full opacity.
  EXPECT_EQ(m.input<ZEL_PARAM_FLOAT3>("target_size")->value_current[0], 512.0f);
  EXPECT_EQ(m.input<ZEL_PARAM_FLOAT>("bitm2_opacity")->value_current[0], 1.0f);
}

TEST(bitmap_blend, deleting_mid_blend_joins_and_frees_everything)
{
  for (int round = 0; round < 3; round++) {
    // Held by pointer so the test decides the moment of deletion.
    auto* m = new modifier(3);
    std::vector<unsigned char> a = pattern(512, 512, 3), b = pattern(512, 512, 4);
    m->set_bitmap("in1", bitmap_of(a, 512, 512));
    m->set_bitmap("in2", bitmap_of(b, 512, 512));
    // A target of 1024 x 1024 gives the worker over a million pixels, so it should still be busy
    // when running is checked and the module is deleted.
    m->set_float("target_size", {1024.0f, 1024.0f, 0.0f});
    m->module->run();
    EXPECT_TRUE(m->blend()->running());
    delete m;  // on_delete, then the library's destroy
  }
}

TEST(bitmap_blend, an_input_going_invalid_keeps_the_output)
{
  modifier m(3);
  two_inputs in;
  in.attach(m);
  ASSERT_TRUE(m.run_until_consumed());
  const std::vector<unsigned char> before = m.bytes();
  const int32_t ts = m.published().timestamp;
  // Turns off the parameter's flag while leaving the bitmap's own flag on; the second half of the
  // test does the reverse.
  m.input<ZEL_PARAM_BITMAP>("in1")->valid = false;
  m.changed();
  for (int i = 0; i < 20; i++) m.module->run();
  // The one blend counted is the first; the frames with an invalid input added none.
  EXPECT_EQ(m.blend()->blends_started(), 1);
  EXPECT_TRUE(m.bitmap_out()->valid);
  EXPECT_TRUE(m.published().valid);
  EXPECT_EQ(m.published().timestamp, ts);
  EXPECT_EQ(m.bytes(), before);
  // A bitmap whose own valid flag is off starts nothing either.
  m.input<ZEL_PARAM_BITMAP>("in1")->valid = true;
  m.input<ZEL_PARAM_BITMAP>("in1")->value_current[0].valid = false;
  for (int i = 0; i < 20; i++) m.module->run();
  EXPECT_EQ(m.blend()->blends_started(), 1);
}

TEST(bitmap_blend, a_producer_freeing_its_pixels_after_the_start_does_not_change_the_result)
{
  modifier m(8);
  gate hold;
  hold.attach(m.blend());
  std::vector<unsigned char> a = pattern(48, 40, 5), b = pattern(40, 48, 6);
  // Worked out before the buffers are handed over, from vectors that stay alive throughout.
  const std::vector<unsigned char> want = expected(a, 48, 40, b, 40, 48, BLEND_ADD, 1.0f, 64, 32);
  // Separate heap copies, so they can be freed in mid-test while the vectors remain for
  // comparison.
  unsigned char* owned1 = new unsigned char[a.size()];
  unsigned char* owned2 = new unsigned char[b.size()];
  std::memcpy(owned1, a.data(), a.size());
  std::memcpy(owned2, b.data(), b.size());
  zel_bitmap b1 = bitmap_of(a, 48, 40), b2 = bitmap_of(b, 40, 48);
  b1.data = owned1;
  b2.data = owned2;
  m.set_bitmap("in1", b1);
  m.set_bitmap("in2", b2);
  m.set_float("target_size", {64.0f, 32.0f, 0.0f});
  m.module->run();
  // The worker is past the start but has not been let through to finish, so the buffers go away
  // during the blend.
  hold.wait_entered(1);
  // The producers publish something else and free the old pixels while the worker waits.
  std::memset(owned1, 0x55, a.size());
  delete[] owned1;
  delete[] owned2;
  std::vector<unsigned char> other(4, 0);
  // Points the inputs at live pixels again, so later frames do not meet the freed addresses.
  m.set_bitmap("in1", bitmap_of(other, 1, 1, 4, 1));
  m.set_bitmap("in2", bitmap_of(other, 1, 1, 4, 1));
  hold.set_open(true);
  ASSERT_TRUE(m.run_until_consumed());
  EXPECT_EQ(m.bytes(), want);
}

TEST(bitmap_blend, an_rgb_input_blends_as_opaque)
{
  modifier m(3);
  std::vector<unsigned char> a = pattern(16, 16, 7), rgb = pattern(16, 16, 8, 3);
  // The RGB picture with alpha 255 added to each pixel. In normal mode at full opacity a second
  // input that covers the whole target replaces the first, so this is also the expected result.
  std::vector<unsigned char> widened(16 * 16 * 4);
  for (int i = 0; i < 256; i++) {
    std::memcpy(&widened[i * 4], &rgb[i * 3], 3);
    widened[i * 4 + 3] = 255;
  }
  m.set_bitmap("in1", bitmap_of(a, 16, 16));
  m.set_bitmap("in2", bitmap_of(rgb, 16, 16, 3));
  m.set_float("target_size", {16.0f, 16.0f, 0.0f});
  m.set_float("bitm2_opacity", {1.0f});
  ASSERT_TRUE(m.run_until_consumed());
  EXPECT_EQ(m.bytes(), widened);
}

TEST(bitmap_blend, float_pixels_and_a_target_below_one_start_nothing)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct row {
    int bpp;
    float w, h;
  };
  // The first row has a float pixel format; the others have a bad target side: 0.9 truncates to 0,
  // -3 is negative, and NaN and infinity are not usable sizes. The division gives positive
  // infinity.
  const row rows[] = {{0x8814, 16, 16}, {4, 0.9f, 16}, {4, 16, -3}, {4, nan, 16}, {4, 16, 1e30f / 0.0f}};
  for (const row& r : rows) {
    modifier m(3);
    // Sixteen bytes per pixel leave enough data even for four floats each.
    std::vector<unsigned char> a = pattern(16, 16, 1, 16);
    m.set_bitmap("in1", bitmap_of(a, 16, 16, r.bpp));
    m.set_bitmap("in2", bitmap_of(a, 16, 16, 4));
    m.set_float("target_size", {r.w, r.h, 0.0f});
    for (int i = 0; i < 10; i++) m.module->run();
    EXPECT_EQ(m.blend()->blends_started(), 0) << r.bpp << " " << r.w << " " << r.h;
    EXPECT_FALSE(m.published().valid);
  }
}

TEST(bitmap_blend, a_huge_target_is_capped)
{
  modifier m(3);
  std::vector<unsigned char> a = pattern(4, 4, 1);
  m.set_bitmap("in1", bitmap_of(a, 4, 4));
  m.set_bitmap("in2", bitmap_of(a, 4, 4));
  // A finite size is cut to the largest side of 16384, whereas infinity starts nothing. The small
  // height keeps the result at 16384 * 2 * 4 = 131072 bytes.
  m.set_float("target_size", {1e12f, 2.0f, 0.0f});
  ASSERT_TRUE(m.run_until_consumed());
  EXPECT_EQ(m.published().width, 16384u);
  EXPECT_EQ(m.published().height, 2u);
}

// The target is bounded by picture_pixels, and the result, the target in flight and the copies of
// the inputs are charged to the state's memory before they are made. A refused blend keeps the
// result shown (said once); just within, it is blended and the result alone stays charged.
TEST(bitmap_blend, the_target_is_bounded_and_charged_to_the_state)
{
  const uint64_t memory = zel_limits::state_memory_bytes.value;
  // Each copy is charged 4 * 4 * 4 + 1 = 65 bytes, so the two come to 130.
  const uint64_t copies = 2 * (4 * 4 * 4 + 1);  // both 4 x 4 inputs
  struct row {
    const char* name;
    float w, h;
    uint64_t others;      // what the rest of the state holds
    // In the first row 8192 * 4097 = 33562624 pixels, 8192 over the limit. In the third, the shown
    // result (256), the new target (1024) and the copies (130) add up to 1410 bytes, and the
    // others are set so that the total is one byte over; the last row drops that byte and lands
    // exactly on the limit.
    const char* refusal;  // "" when it blends
  } rows[] = {
      {"beyond picture_pixels", 8192, 4097, 0,
       "The blend's target pixels asks for 33562624, beyond the limit picture_pixels (33554432)"},
      {"at picture_pixels", 8192, 4096, 0, ""},
      {"beyond the state's memory", 16, 16, memory - (8 * 8 * 4) - (16 * 16 * 4 + copies) + 1,
       "The state's memory with this blend asks for 536870913, beyond the limit state_memory_bytes (536870912)"},
      {"the state's memory", 16, 16, memory - (8 * 8 * 4) - (16 * 16 * 4 + copies), ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    zel_module_engine_info info;
    zel_state_budget* budget = info.budget();
    {  // the module goes before the budget is read
      modifier m(3);
      m.module->engine_info = &info;
      std::vector<unsigned char> a = pattern(4, 4, 1), b = pattern(4, 4, 2);
      m.set_bitmap("in1", bitmap_of(a, 4, 4));
      m.set_bitmap("in2", bitmap_of(b, 4, 4));
      m.set_float("target_size", {8.0f, 8.0f, 0.0f});
      // Each row begins with an 8 x 8 result of 256 bytes on show, which a refused blend must
      // leave in place.
      ASSERT_TRUE(m.run_until_consumed());
      EXPECT_EQ(m.blend()->bytes_held(), 8u * 8u * 4u);
      const zel_bitmap shown = m.published();
      // Taken only after the first blend, so the tight budget affects just the second.
      ASSERT_TRUE(budget->take(r.others));

      m.set_float("target_size", {r.w, r.h, 0.0f});
      if (*r.refusal) {
        for (int frame = 0; frame < 5; frame++) m.module->run();
        EXPECT_NE(zel_test::str(m.module->message).find(r.refusal), std::string::npos)
            << zel_test::str(m.module->message);
        m.module->message = zel_string();
        m.module->run();
        EXPECT_EQ(zel_test::str(m.module->message), "") << "said once";
        // Still the first 8 x 8 blend alone: the refusal comes before a blend is counted as
        // started.
        EXPECT_EQ(m.blend()->blends_started(), 1);
        // The same buffer, not an equal copy, stays published.
        EXPECT_EQ(m.published().data, shown.data);
        EXPECT_EQ(m.published().width, 8u);
        EXPECT_EQ(m.published().timestamp, shown.timestamp);
        EXPECT_EQ(m.blend()->bytes_held(), 8u * 8u * 4u);
      } else {
        ASSERT_TRUE(m.run_until_consumed());
        EXPECT_EQ(zel_test::str(m.module->message), "");
        EXPECT_EQ(m.published().width, (uint64_t)r.w);
        EXPECT_EQ(m.published().height, (uint64_t)r.h);
        EXPECT_EQ(m.blend()->bytes_held(), (uint64_t)r.w * (uint64_t)r.h * 4);
        // The old result and the input copies have been given back by now, leaving the new result
        // on top of the others.
        EXPECT_EQ(budget->bytes_used(), r.others + (uint64_t)r.w * (uint64_t)r.h * 4);
      }
    }
    // The module is gone, so everything it charged must have been returned.
    EXPECT_EQ(budget->bytes_used(), r.others);
    budget->give(r.others);
  }
}
