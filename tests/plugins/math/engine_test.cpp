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

TEST(math_engine, an_accumulator_adds_once_a_frame_and_only_when_pulled)
{
  engine_rig e;
  ASSERT_TRUE(e.add("maths;accumulators;float_accumulator", "pulled"));
  ASSERT_TRUE(e.add("maths;accumulators;float_accumulator", "idle"));
  ASSERT_TRUE(e.add("test;float_probe", "first"));
  ASSERT_TRUE(e.add("test;float_probe", "second"));
  ASSERT_TRUE(e.connect("first", "value", "pulled", "result_float"));
  ASSERT_TRUE(e.connect("second", "value", "pulled", "result_float"));
  e.set("pulled", "float_in", "0.5");
  e.set("idle", "float_in", "0.5");
  for (int f = 0; f < 3; f++) ASSERT_TRUE(e.frame());
  EXPECT_EQ(e.probe("first")->seen, std::vector<float>({0.5f, 1.0f, 1.5f}));
  EXPECT_EQ(e.probe("second")->seen, std::vector<float>({0.5f, 1.0f, 1.5f}));
  EXPECT_EQ(e.out_float("idle", "result_float"), 0.0f);
  // The reset chosen by a command line clears the sum once.
  e.set("pulled", "reset", "0");
  ASSERT_TRUE(e.frame());
  EXPECT_EQ(e.probe("first")->seen.back(), 0.5f);
  ASSERT_TRUE(e.frame());
  EXPECT_EQ(e.probe("first")->seen.back(), 1.0f);
  // Pulled from now on, the idle one starts from its first value.
  ASSERT_TRUE(e.add("test;float_probe", "late"));
  ASSERT_TRUE(e.connect("late", "value", "idle", "result_float"));
  ASSERT_TRUE(e.frame());
  EXPECT_EQ(e.probe("late")->seen, std::vector<float>({0.5f}));
}

TEST(math_engine, pick_and_average_read_the_listeners_wave)
{
  // A host block of quarter steps; with an amplification of 2.5 the listener's gain is exactly
  // 1, so its wave holds the host's first 512 floats unchanged.
  std::vector<float> block(513);
  for (size_t i = 0; i < block.size(); i++) block[i] = (float)(int)(i % 9) * 0.25f - 1.0f;
  zel_engine_float_array host;
  for (float x : block) host.array.push_back(x);

  engine_rig e;
  e.engine.set_amp(2.5f);
  e.engine.set_float_array_param(0, &host);
  ASSERT_TRUE(e.add("sound;input_visualization_listener", "listener"));
  ASSERT_TRUE(e.add("maths;array;float_array_pick", "pick"));
  ASSERT_TRUE(e.add("maths;array;float_array_average", "average"));
  ASSERT_TRUE(e.add("maths;array;float_array_pick", "unconnected"));
  ASSERT_TRUE(e.add("test;float_probe", "probe_pick"));
  ASSERT_TRUE(e.add("test;float_probe", "probe_average"));
  ASSERT_TRUE(e.add("test;float_probe", "probe_unconnected"));
  ASSERT_TRUE(e.connect("pick", "float_in", "listener", "wave"));
  ASSERT_TRUE(e.connect("average", "float_in", "listener", "wave"));
  ASSERT_TRUE(e.connect("probe_pick", "value", "pick", "result_float"));
  ASSERT_TRUE(e.connect("probe_average", "value", "average", "result_float"));
  ASSERT_TRUE(e.connect("probe_unconnected", "value", "unconnected", "result_float"));
  e.set("pick", "which", "7.5");
  e.set("average", "start", "9");
  e.set("average", "end", "18");  // one whole period: 0, 0.25, ... 2 less 1
  e.set("unconnected", "which", "3");
  ASSERT_TRUE(e.frame());

  zel_array<float>* wave = e.out_array("listener", "wave");
  ASSERT_NE(wave, nullptr);
  ASSERT_GE(wave->used, 512u);
  EXPECT_EQ(wave->elements[7], block[7]);
  EXPECT_EQ(e.probe("probe_pick")->seen.back(), 0.75f);
  EXPECT_EQ(e.probe("probe_average")->seen.back(), 0.0f);
  EXPECT_EQ(e.probe("probe_unconnected")->seen.back(), 0.0f);

  e.set("pick", "which", "511");
  e.set("average", "start", "508.5");
  e.set("average", "end", "600");  // past the end of the 512 entries: cut there
  ASSERT_TRUE(e.frame());
  EXPECT_EQ(e.probe("probe_pick")->seen.back(), block[511]);
  const double tail = (0.5 * block[508] + block[509] + block[510] + block[511]) / 3.5;
  EXPECT_EQ(e.probe("probe_average")->seen.back(), (float)tail);
  e.set("pick", "which", "512");  // past the listener's 512 entries: the last value stays
  ASSERT_TRUE(e.frame());
  EXPECT_EQ(e.probe("probe_pick")->seen.back(), block[511]);
}
