// Math components inside a real engine, made and wired by command lines: a chain runs when an
// output component pulls it, once a frame, and not at all when nothing pulls it.
#include <gtest/gtest.h>

#include "math_engine_rig.h"

using namespace math_test;

TEST(math_engine, a_pulled_chain_follows_its_inputs_every_frame)
{
  engine_rig e;
  ASSERT_TRUE(e.add("maths;dummies;float_dummy", "d"));
  ASSERT_TRUE(e.add("maths;arithmetics;binary;mult", "m"));
  ASSERT_TRUE(e.add("maths;limiters;float_clamp", "c"));
  ASSERT_TRUE(e.add("maths;arithmetics;binary;compare", "cmp"));
  ASSERT_TRUE(e.add("test;float_probe", "probe"));
  ASSERT_TRUE(e.add("maths;arithmetics;binary;cos", "unset"));
  ASSERT_TRUE(e.add("test;float_probe", "probe2"));
  ASSERT_TRUE(e.add("maths;arithmetics;binary;mult", "lonely"));
  ASSERT_TRUE(e.connect("m", "param1", "d", "result_float"));
  ASSERT_TRUE(e.connect("c", "value", "m", "product"));
  ASSERT_TRUE(e.connect("cmp", "float_b", "c", "result_float"));
  ASSERT_TRUE(e.connect("probe", "value", "cmp", "result"));
  ASSERT_TRUE(e.connect("probe2", "value", "unset", "result_float"));
  e.set("m", "param2", "4");
  e.set("c", "high", "1");
  e.set("cmp", "operator", "1");  // float_b > float_a; float_a is never set and reads 0
  e.set("lonely", "param1", "2");
  e.set("lonely", "param2", "3");

  // The pass-through starts at 1: 4, clamped to 1, is above 0.
  ASSERT_TRUE(e.frame());
  EXPECT_EQ(e.out_float("m", "product"), 4.0f);
  EXPECT_EQ(e.out_float("c", "result_float"), 1.0f);
  EXPECT_EQ(e.probe("probe")->seen, std::vector<float>({1.0f}));
  // An input nobody set reads 0 on the first run: cos 0.
  EXPECT_EQ(e.probe("probe2")->seen, std::vector<float>({1.0f}));

  e.set("d", "float_in", "-0.5");
  ASSERT_TRUE(e.frame());
  EXPECT_EQ(e.out_float("m", "product"), -2.0f);
  EXPECT_EQ(e.out_float("c", "result_float"), 0.0f);
  EXPECT_EQ(e.probe("probe")->seen.back(), 0.0f);

  e.set("d", "float_in", "0.125");
  ASSERT_TRUE(e.frame());
  EXPECT_EQ(e.out_float("c", "result_float"), 0.5f);
  EXPECT_EQ(e.probe("probe")->seen.back(), 1.0f);
  EXPECT_EQ(e.probe("probe")->runs, 3);

  // Nothing pulls "lonely": it never ran, its product is still the first value.
  EXPECT_EQ(e.out_float("lonely", "product"), 0.0f);
  // Pulled now, it runs in the next frame.
  ASSERT_TRUE(e.add("test;float_probe", "probe3"));
  ASSERT_TRUE(e.connect("probe3", "value", "lonely", "product"));
  ASSERT_TRUE(e.frame());
  EXPECT_EQ(e.out_float("lonely", "product"), 6.0f);
}
