// The time module, the blockers, the sequencer control and the shutdown module inside an
// engine built by command lines, on a manual clock.
#include <gtest/gtest.h>

#include <cmath>

#include "system_test_support.h"

using system_test::probe_engine;
using system_test::probe_link;
using system_test::probe_sink;

namespace {

// The engine starts stopped, where time and dtime stay at 0 while r_time and r_dtime follow the
// manual clock. After the play command both pairs advance by the same step.
TEST(system_time, stopped_frames_hold_time_while_real_time_runs)
{
  probe_engine e;
  e.commands({"component_create system;time t 0 0", "component_create probe;sink sink 0 0",
              "param_connect sink a t time", "param_connect sink b t dtime", "param_connect sink c t r_time",
              "param_connect sink d t r_dtime"});
  ASSERT_EQ(e.info().state, 0);
  float last_real = 0.0f;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(e.frame(0.25));
    EXPECT_EQ(e.out_float("t", "time"), 0.0f);
    EXPECT_EQ(e.out_float("t", "dtime"), 0.0f);
    EXPECT_EQ(e.out_float("t", "r_dtime"), 0.25f);
    // Exact float comparison is sound because 0.25 and 0.5 are binary fractions whose small sums
    // carry no rounding: r_time reads 0.25, 0.5, 0.75 here, then 1.25, 1.75, 2.25 while playing. A
    // step such as 0.1 would need a tolerance.
    EXPECT_EQ(e.out_float("t", "r_time"), last_real + 0.25f);
    last_real = e.out_float("t", "r_time");
  }
  e.command("play");
  for (int i = 0; i < 3; ++i) {
    // Read before the frame, since running it overwrites the output.
    const float before = e.out_float("t", "time");
    ASSERT_TRUE(e.frame(0.5));
    EXPECT_EQ(e.out_float("t", "dtime"), 0.5f);
    EXPECT_EQ(e.out_float("t", "time"), before + 0.5f);
    EXPECT_EQ(e.out_float("t", "r_dtime"), 0.5f);
    EXPECT_EQ(e.out_float("t", "r_time"), e.info().real_vtime);
  }
  // The sink's inputs received what the module published.
  EXPECT_EQ(e.module<probe_sink>("sink")->value(0), e.out_float("t", "time"));
}

// screen0 <- blocker <- leaf; the blocker's control value comes through a pass-through that is
// pulled first.
void blocker_chain(probe_engine& e, const char* module)
{
  // The names gate and leaf are fixed because callers look up the leaf and set parameters on the
  // gate by name, so call this once per engine.
  e.commands({std::string("component_create ") + module + " gate 0 0", "component_create probe;link leaf 0 0",
              "param_connect screen0 screen gate render_out", "param_connect gate render_in leaf render_out"});
}

TEST(system_blocker, the_control_value_opens_and_closes_the_chain)
{
  probe_engine e;
  blocker_chain(e, "system;blocker");
  // 0.49 and 0.5 bracket the threshold: 0.49 blocks and exactly 0.5 already passes.
  e.commands({"component_create probe;float control 0 0", "param_connect gate block control x",
              "param_set control v 0.49"});
  probe_link* leaf = e.module<probe_link>("leaf");
  // The control value of this very frame decides: block is pulled before render_in.
  ASSERT_TRUE(e.frame());
  EXPECT_EQ(leaf->runs, 0);
  e.command("param_set control v 0.5");
  ASSERT_TRUE(e.frame());
  EXPECT_EQ(leaf->runs, 1);
  EXPECT_EQ(leaf->pulls, 1);
  // NaN must close the gate. The run count is cumulative, so an unchanged 1 means that the leaf
  // was not reached in this frame.
  e.command("param_set control v nan");
  ASSERT_TRUE(e.frame());
  EXPECT_EQ(leaf->runs, 1);
}

TEST(system_blocker, every_chain_runs_while_the_state_loads)
{
  // This flag is shared by all tests in the program and is left true by those that use it. It has
  // to be cleared before loading, or the slow component would not hold the engine in the loading
  // state.
  system_test::slow_loading_done = false;
  probe_engine e;
  // With block at 0 the gate would be closed in normal operation, so any leaf run proves that
  // loading overrides the control value.
  e.load("blocked_while_loading.state",
         {"component_create system;blocker gate 0 0", "component_create probe;link leaf 0 0",
          "component_create probe;slow slow 0 0", "param_set gate block 0",
          "param_connect screen0 screen gate render_out", "param_connect gate render_in leaf render_out"});
  probe_link* leaf = e.module<probe_link>("leaf");
  ASSERT_TRUE(e.frame());
  EXPECT_EQ(e.info().state, -1);
  EXPECT_EQ(leaf->runs, 1);
  system_test::slow_loading_done = true;
  ASSERT_TRUE(e.frame());  // loading ends at the end of this frame
  EXPECT_EQ(leaf->runs, 2);
  ASSERT_TRUE(e.frame());
  EXPECT_EQ(e.info().state, 1);
  // The third frame is the first one after loading; the gate obeys block again and the count stays
  // at 2.
  EXPECT_EQ(leaf->runs, 2);
}

TEST(system_blocker, two_consumers_pull_the_chain_twice_a_frame)
{
  probe_engine e;
  blocker_chain(e, "system;blocker");
  // The screen now reaches the gate twice, directly and through second. The gate passes on each
  // pull, giving the leaf 2 pulls after one frame and 4 after two.
  e.commands({"component_create probe;link second 0 0", "param_connect second render_in gate render_out",
              "param_connect screen0 screen second render_out"});
  probe_link* leaf = e.module<probe_link>("leaf");
  ASSERT_TRUE(e.frame());
  EXPECT_EQ(leaf->pulls, 2);
  EXPECT_EQ(leaf->runs, 1);  // the leaf itself still runs once a frame
  ASSERT_TRUE(e.frame());
  EXPECT_EQ(leaf->pulls, 4);
}

TEST(system_blocker_loading, passes_for_fadeout_time_seconds_of_play)
{
  probe_engine e;
  blocker_chain(e, "system;blocker_loading");
  e.commands({"param_set gate fadeout_time 2.0"});
  probe_link* leaf = e.module<probe_link>("leaf");
  // Stopped, even at time 0: blocked.
  ASSERT_TRUE(e.frame());
  EXPECT_EQ(leaf->runs, 0);
  EXPECT_EQ(e.out_float("gate", "fadeout_out"), 1.0f);
  e.command("play");
  ASSERT_TRUE(e.frame(0.5));
  EXPECT_EQ(e.info().vtime, 0.5f);
  EXPECT_EQ(leaf->runs, 1);
  // The output is the share of the fadeout still left: (2.0 - 0.5) / 2.0 = 0.75, and at time 1.5
  // it is 0.25.
  EXPECT_EQ(e.out_float("gate", "fadeout_out"), 0.75f);
  ASSERT_TRUE(e.frame(1.0));
  EXPECT_EQ(e.out_float("gate", "fadeout_out"), 0.25f);
  ASSERT_TRUE(e.frame(0.5));
  EXPECT_EQ(e.info().vtime, 2.0f);
  // The end is exclusive: the leaf ran at 0.5 and 1.5, but at exactly 2.0 the gate is already
  // closed.
  EXPECT_EQ(leaf->runs, 2);
  EXPECT_EQ(e.out_float("gate", "fadeout_out"), 0.25f);  // the last value stays
}

TEST(system_blocker_loading, zero_fadeout_blocks_after_loading)
{
  system_test::slow_loading_done = false;
  probe_engine e;
  e.load("zero_fadeout.state",
         {"component_create system;blocker_loading gate 0 0", "component_create probe;link leaf 0 0",
          "component_create probe;slow slow 0 0", "param_set gate fadeout_time 0",
          "param_connect screen0 screen gate render_out", "param_connect gate render_in leaf render_out"});
  probe_link* leaf = e.module<probe_link>("leaf");
  ASSERT_TRUE(e.frame());
  // A zero fadeout leaves no passing time of its own, so these runs come from the loading state
  // alone.
  EXPECT_EQ(leaf->runs, 1);
  system_test::slow_loading_done = true;
  ASSERT_TRUE(e.frame());
  EXPECT_EQ(leaf->runs, 2);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(e.frame());
  EXPECT_EQ(e.info().state, 1);
  EXPECT_EQ(leaf->runs, 2);
  // The output still reads 1.0, so a duration of zero has not put an infinity or NaN into it.
  EXPECT_EQ(e.out_float("gate", "fadeout_out"), 1.0f);
}

// Whether the play request was raised in each frame, for the trigger values given.
std::vector<int> play_requests(probe_engine& e, const std::vector<const char*>& values)
{
  std::vector<int> fired;
  for (const char* v : values) {
    // The trigger is set before the frame so that this frame's run sees it, and the request is
    // read right after, before the next frame can take it. The component must be named ctl.
    e.command(std::string("param_set ctl trig_play ") + v);
    e.frame();
    fired.push_back(e.info().request_play);
  }
  return fired;
}

TEST(system_sequencer_control, rises_from_exactly_zero_fire_once)
{
  probe_engine e;
  e.command("component_create system;system_sequencer_control ctl 0 0");
  // Only the steps from 0 to 1 fire, in the second and fifth frames; holding 1 does not repeat the
  // request. State 1 below therefore stems from the second frame's request.
  EXPECT_EQ(play_requests(e, {"0", "1", "1", "0", "1"}), (std::vector<int>{0, 1, 0, 0, 1}));
  EXPECT_EQ(e.info().state, 1);  // the request of the fifth frame is taken at the start of the next frame
  probe_engine f;
  f.command("component_create system;system_sequencer_control ctl 0 0");
  // No value here follows an exact 0, so neither the climb from -1 to 0.2 nor the jump from -1 to
  // 1 counts as a rise.
  EXPECT_EQ(play_requests(f, {"-1", "0.2", "0.9", "-1", "1"}), (std::vector<int>{0, 0, 0, 0, 0}));
  EXPECT_EQ(f.info().state, 0);
}

TEST(system_sequencer_control, a_trigger_above_zero_at_the_first_run_fires_once)
{
  probe_engine e;
  e.command("component_create system;system_sequencer_control ctl 0 0");
  // The first run behaves as if the trigger had been 0 before; the second 0.5 is merely held.
  EXPECT_EQ(play_requests(e, {"0.5", "0.5"}), (std::vector<int>{1, 0}));
}

TEST(system_sequencer_control, stop_and_rewind)
{
  probe_engine e;
  e.commands({"component_create system;system_sequencer_control ctl 0 0", "play"});
  e.frame(1.0);
  e.frame(1.0);
  EXPECT_EQ(e.info().vtime, 2.0f);
  e.command("param_set ctl trig_stop 1");
  // Two frames are needed: the first raises the stop request and the second takes it. The rewind
  // below works the same way.
  e.frame(1.0);
  e.frame(1.0);
  EXPECT_EQ(e.info().state, 0);
  const float held = e.info().vtime;
  e.frame(1.0);
  EXPECT_EQ(e.info().vtime, held);
  e.command("param_set ctl trig_rewind 1");
  e.frame();
  e.frame();
  EXPECT_EQ(e.info().vtime, 0.0f);
  EXPECT_EQ(e.info().state, 0);
}

TEST(system_sequencer_control, a_requested_time_moves_a_stopped_engine_only)
{
  probe_engine e;
  e.command("component_create system;system_sequencer_control ctl 0 0");
  e.frame();
  EXPECT_EQ(e.info().request_set_time, -0.01f);  // written every run, the default included
  e.command("param_set ctl trig_set_time 12.5");
  e.frame();
  EXPECT_EQ(e.info().request_set_time, 12.5f);
  e.frame();
  // The request written in the previous frame takes effect in this one. It is written again on
  // every run, which holds the stopped time at 12.5.
  EXPECT_EQ(e.info().vtime, 12.5f);
  e.frame();
  EXPECT_EQ(e.info().vtime, 12.5f);
  e.command("param_set ctl trig_set_time 3");
  e.command("play");
  e.frame(0.5);
  e.frame(0.5);
  // 12.5 + 0.5 + 0.5 = 13.5; had the request for 3 been taken, the time would have dropped.
  EXPECT_EQ(e.info().vtime, 13.5f);  // playing: the time follows the clock
}

TEST(system_sequencer_control, a_play_trigger_while_loading_waits_for_the_end_of_loading)
{
  system_test::slow_loading_done = false;
  probe_engine e;
  e.load("play_while_loading.state", {"component_create system;system_sequencer_control ctl 0 0",
                                      "component_create probe;slow slow 0 0", "param_set ctl trig_play 1"});
  for (int i = 0; i < 3; ++i) {
    e.frame();
    EXPECT_EQ(e.info().state, -1);
    EXPECT_EQ(e.info().request_play, 1);  // kept while loading
  }
  // The first frame after this ends the loading and the second takes the kept request. The trigger
  // still holds 1, which is no new rise, so the request then stays at 0.
  system_test::slow_loading_done = true;
  e.frame();
  e.frame();
  EXPECT_EQ(e.info().state, 1);
  EXPECT_EQ(e.info().request_play, 0);
}

TEST(system_shutdown, above_one_stops_the_engine_at_its_next_frame)
{
  struct shutdown_case {
    float value;
    bool stops;
  };
  // The limit is strict, as 1.0 keeps running and 1.0001 stops. NaN also stops the engine, so a
  // plain greater-than comparison would not satisfy this table.
  for (const shutdown_case& c : {shutdown_case{1.0f, false}, shutdown_case{1.0001f, true},
                                 shutdown_case{NAN, true}, shutdown_case{0.0f, false}}) {
    SCOPED_TRACE(c.value);
    probe_engine e;
    e.commands({"component_create system;shutdown sd 0 0", "param_connect screen0 screen sd render_out"});
    e.in_float("sd", "shutdown")->set(c.value, 0);
    // Only one capture can be open at a time, so it must be closed before the next case starts.
    // The checks in between are EXPECT, since a failing ASSERT would return with the capture still
    // open.
    testing::internal::CaptureStdout();
    // The frame that raises the request still completes and returns true; the following frame
    // takes it and returns false, as does every later one tried here.
    EXPECT_TRUE(e.frame());
    EXPECT_EQ(e.info().request_shutdown, c.stops ? 1 : 0);
    EXPECT_EQ(e.frame(), !c.stops);
    EXPECT_EQ(e.frame(), !c.stops);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(e.info().request_shutdown, 0);
    if (!c.stops) {
      zel_comp* sd = e.engine.get_component_by_name(zel_string("sd"));
      auto* out = static_cast<zel_module_param_render*>(sd->out_parameters->get_by_name(zel_string("render_out"))->module_param);
      EXPECT_EQ(out->value_current[0], 1);
    }
  }
}

TEST(system_shutdown, a_shutdown_that_nothing_pulls_never_runs)
{
  probe_engine e;
  e.command("component_create system;shutdown sd 0 0");
  // 5 is well above the limit, so only the absent connection to screen0 keeps the request from
  // being raised.
  e.in_float("sd", "shutdown")->set(5.0f, 0);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(e.frame());
  EXPECT_EQ(e.info().request_shutdown, 0);
}

}  // namespace
