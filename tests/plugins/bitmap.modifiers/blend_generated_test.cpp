// A blend of two generated pictures, with the generators producing their next pictures (and
// freeing the old buffers) while the blend worker runs.
#include <gtest/gtest.h>

#include "modifiers_test_support.h"
#include "zel_bitmap_generator.h"

// Checks that a blend does not depend on its producers' buffers once it has started. Two
// generators publish pictures, a blend of them is parked on a gate, and each generator then
// publishes twice more before the gate opens. The result must equal a direct call of compose on
// pixels saved before the blend began.
ZEL_MODULE_LIBRARY_DECLARE(bitmap_generators);

using mod_test::gate;
using mod_test::modifier;

namespace {

struct generated : zel_test::driven_module {
  explicit generated(int slot)
      : driven_module(zel_module_bitmap_generators_cm, zel_module_bitmap_generators_dm, (uint64_t)slot)
  {
  }
  zel_bitmap_generator* gen() { return static_cast<zel_bitmap_generator*>(module); }
  // Refers to the live output, so its contents change with the next publish; copy it to keep the
  // old timestamp or data pointer.
  const zel_bitmap& published() { return output_param<ZEL_PARAM_BITMAP>("bitmap")->value_current[0]; }
  // A changed timestamp marks a new picture, and the worker must also be idle so that no
  // generation is left in flight. It gives up after 200000 frames, at least 10 seconds of
  // sleeping.
  bool next_picture()
  {
    const int32_t before = published().timestamp;
    for (int frame = 0; frame < 200000; frame++) {
      module->run();
      if (published().valid && published().timestamp != before && !gen()->running()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return false;
  }
};

}  // namespace

TEST(bitmap_blend_generated, generators_may_replace_their_pictures_while_a_blend_runs)
{
  generated plasma(4), sub(5);
  plasma.set_int("size", 3);  // 64 x 64
  sub.set_int("size", 3);
  ASSERT_TRUE(plasma.next_picture());
  ASSERT_TRUE(sub.next_picture());
  const zel_bitmap a = plasma.published(), b = sub.published();
  // The bitmap copies above only carry pointers to the generators' buffers, so the 16384 bytes of
  // each picture are saved here while those buffers still exist.
  std::vector<unsigned char> pa(a.data, a.data + 64 * 64 * 4), pb(b.data, b.data + 64 * 64 * 4);

  modifier m(15);  // soft light
  gate hold;
  hold.attach(m.blend());
  m.set_bitmap("in1", a);
  m.set_bitmap("in2", b);
  m.set_float("target_size", {64.0f, 64.0f, 0.0f});
  m.set_float("bitm2_opacity", {0.6f});
  m.module->run();
  hold.wait_entered(1);
  // Two more pictures each: the buffers the blend was started with are released by now.
  for (generated* g : {&plasma, &sub})
    for (int k = 0; k < 2; k++) {
      // Uses 3 and then 4, so each round has a changed setting to generate from.
      g->set_float(g == &plasma ? "col_ofs" : "rand_seed", {(float)(k + 3)});
      g->module->param_updates++;
      ASSERT_TRUE(g->next_picture());
    }
  hold.set_open(true);
  ASSERT_TRUE(m.run_until_consumed());

  std::vector<unsigned char> want(64 * 64 * 4);
  zel_blend_job job;
  job.in1 = {64, 64, pa.data()};
  job.in2 = {64, 64, pb.data()};
  job.mode = BLEND_SOFT_LIGHT;
  job.opacity = 0.6f;
  job.width = job.height = 64;
  job.target = want.data();
  compose(job);
  EXPECT_EQ(m.bytes(), want);
}
