// The engine's life cycle, accessors and frame render, on a test registry and a manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine_test_support.h"

using namespace core_test;

TEST(engine_life, a_fresh_engine_is_halted_and_refuses_everything)
{
  engine_fixture f;
  zel_engine& e = f.engine;
  EXPECT_EQ(e.loop_point, -1.0f);
  EXPECT_EQ(e.speed, 1.0f);
  EXPECT_EQ(e.get_engine_state(), 0);
  EXPECT_FALSE(e.started_once);
  EXPECT_TRUE(e.halted);
  EXPECT_TRUE(e.first_start_pending);
  EXPECT_EQ(e.get_num_modules(), 0u);
  EXPECT_EQ(e.engine_info.filesystem, &e.filesystem);
  EXPECT_EQ(e.engine_info.module_list, &f.registry);
  EXPECT_EQ(e.engine_info.amp, 1.0f);
  EXPECT_EQ(e.engine_info.request_set_time, -0.01f);
  EXPECT_EQ(e.fps_last_time, -1.0);
  EXPECT_EQ(e.fps_window, 50);
  EXPECT_FALSE(e.module_output_only);
  EXPECT_FALSE(e.module_run_only);
  EXPECT_TRUE(e.post_render_reset_component_status);

  e.set_speed(2.0f);
  e.set_amp(3.0f);
  EXPECT_EQ(e.speed, 1.0f);
  EXPECT_EQ(e.engine_info.amp, 1.0f);
  EXPECT_FALSE(e.render());
  EXPECT_FALSE(e.stop());

  zel_command_queue list;
  list.add_raw(zs("meta_set YQ=="));
  zel_string error;
  EXPECT_EQ(e.i_load_state(list, &error, zs("x")), 2);
  EXPECT_EQ(list.count(), 1);  // no "state_load_done" appended

  add_lines(f.in, {"fps"});
  e.process_message_queue(&f.in, &f.out, false, false, 0.0f);
  EXPECT_EQ(f.in.count(), 1);  // untouched
  EXPECT_EQ(f.out.count(), 0);

  zel_engine_input_event ev;
  e.input_event(ev);
  EXPECT_EQ(e.engine_info.num_input_events, 0u);
  e.engine_info.num_input_events = 3;
  e.reset_input_events();  // before the first start: left alone
  EXPECT_EQ(e.engine_info.num_input_events, 3u);
}

TEST(engine_life, the_first_start_makes_screen0_once)
{
  engine_fixture f;
  zel_engine& e = f.engine;
  ASSERT_TRUE(e.start());
  EXPECT_TRUE(e.started_once);
  EXPECT_FALSE(e.halted);
  EXPECT_FALSE(e.first_start_pending);
  ASSERT_EQ(e.get_num_modules(), 1u);
  zel_comp* screen = e.get_by_id(0);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(str(screen->name), "screen0");
  EXPECT_TRUE(screen->permanent);
  EXPECT_EQ(str(screen->module_identifier), "outputs;screen");
  EXPECT_EQ(str(screen->component_class), "screen:critical");
  EXPECT_EQ(e.get_component_by_name(zs("screen0")), screen);
  ASSERT_EQ(e.outputs.size(), 1u);
  EXPECT_EQ(e.outputs.elements[0], screen);
  EXPECT_EQ(module_of(e, "screen0")->starts, 1);
  EXPECT_EQ(module_of(e, "screen0")->engine_info, &e.engine_info);

  EXPECT_FALSE(e.start());  // running already
  EXPECT_EQ(e.get_num_modules(), 1u);
  EXPECT_TRUE(e.stop());
  EXPECT_EQ(module_of(e, "screen0")->stops, 1);
  EXPECT_FALSE(e.stop());

  // Restarting after a long pause: no new screen0, and the frame clock starts again.
  f.clock.advance(50.0);
  ASSERT_TRUE(e.start());
  EXPECT_EQ(e.get_num_modules(), 1u);
  EXPECT_EQ(module_of(e, "screen0")->starts, 2);
  f.frame(0.0);
  EXPECT_EQ(e.engine_info.real_dtime, 0.0f);

  e.set_speed(2.0f);
  EXPECT_EQ(e.speed, 2.0f);
}

TEST(engine_life, start_without_a_registry_refuses)
{
  zel_engine e(nullptr);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(e.start());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "zel_engine::start() error: not starting; module_list is 0x0h\n");
  EXPECT_FALSE(e.started_once);
}

TEST(engine_life, a_screen_module_that_does_not_load_leaves_a_bare_screen0)
{
  engine_fixture f;
  f.registry.factories.erase("outputs;screen");
  testing::internal::CaptureStdout();
  ASSERT_TRUE(f.engine.start());
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(f.engine.get_num_modules(), 1u);
  EXPECT_EQ(f.engine.get_by_id(0)->module, nullptr);
  EXPECT_EQ(str(f.engine.get_by_id(0)->component_class), ":critical");
  f.frame(0.02);
  EXPECT_TRUE(f.engine.render());
}

TEST(engine_life, destruction_returns_every_module)
{
  engine_fixture* f = new engine_fixture;
  f->registry.add_float_module("test;float", {"a"}, {"x"});
  f->start();
  add_component(f->engine, "test;float", "c1");
  add_component(f->engine, "test;float", "c2");
  connect(f->engine, "c2", "a", "c1", "x");
  zel_command_queue* snapshot = new zel_command_queue;
  snapshot->add_raw(zs("fps"));
  f->engine.undo_stack.push_back(snapshot);
  f->engine.internal_output_queue.add_raw(zs("pending"));
  EXPECT_EQ(f->registry.live, 3);
  test_registry* r = &f->registry;
  f->engine.~zel_engine();
  EXPECT_EQ(r->live, 0);
  new (&f->engine) zel_engine(&f->registry, &f->clock);
  delete f;
}

TEST(engine_accessors, meta_fields_float_arrays_events_and_lists)
{
  engine_fixture f;
  zel_engine& e = f.engine;
  f.start();

  f.run({"meta_set " + str(base64_encode(zs("name|maker|company")))});
  EXPECT_EQ(str(e.get_meta_information(0)), "name");
  EXPECT_EQ(str(e.get_meta_information(1)), "maker");
  EXPECT_EQ(str(e.get_meta_information(2)), "company");
  EXPECT_EQ(str(e.get_meta_information(3)), "");
  EXPECT_EQ(str(e.get_meta_information(1u << 30)), "");
  EXPECT_EQ(str(e.get_meta_information()), "name|maker|company");
  EXPECT_EQ(f.run({"meta_get"}), (std::vector<std::string>{"meta_get_ok " + str(base64_encode(zs("name|maker|company")))}));

  zel_engine_float_array spectrum;
  EXPECT_EQ(e.engine_info.param_float_arrays.size(), 0u);
  e.set_float_array_param(1, &spectrum);
  EXPECT_EQ(e.engine_info.param_float_arrays.size(), 2u);
  EXPECT_EQ(e.engine_info.get_float_array(0), nullptr);
  EXPECT_EQ(e.engine_info.param_float_arrays.elements[0], nullptr);
  EXPECT_EQ(e.engine_info.get_float_array(1), &spectrum);
  EXPECT_EQ(e.engine_info.get_float_array(2), nullptr);
  e.set_float_array_param(40, &spectrum);  // past the slots made up front
  for (uint64_t i = 2; i < 40; ++i) EXPECT_EQ(e.engine_info.get_float_array(i), nullptr) << i;
  EXPECT_EQ(e.engine_info.get_float_array(40), &spectrum);
  e.set_float_array_param(-1, &spectrum);
  EXPECT_EQ(e.engine_info.param_float_arrays.size(), 41u);
  // A module that writes its own slot by element access leaves the lower slots null.
  zel_module_engine_info info;
  zel_engine_float_array own;
  info.param_float_arrays[3] = &own;
  EXPECT_EQ(info.get_float_array(0), nullptr);
  EXPECT_EQ(info.get_float_array(2), nullptr);
  EXPECT_EQ(info.get_float_array(3), &own);

  zel_engine_input_event ev;
  for (int i = 0; i < 33; ++i) {
    ev.code = i;
    e.input_event(ev);
  }
  EXPECT_EQ(e.engine_info.num_input_events, 32u);
  EXPECT_EQ(e.engine_info.input_events[31].code, 31);
  f.frame(0.01);
  EXPECT_EQ(e.engine_info.num_input_events, 0u);

  EXPECT_TRUE(e.get_commands_internal_count());
  e.internal_input_queue.add_raw(zs("fps"));
  EXPECT_FALSE(e.get_commands_internal_count());
  e.internal_input_queue.clear();

  f.registry.add_float_module("test;float", {"a", "b"}, {"x"});
  f.registry.add_float_module("test;slow", {}, {"x"}, [](test_module* m) { m->loads_at_once = false; });
  EXPECT_EQ(str(e.get_modules_not_loaded()), "");
  add_component(e, "test;slow", "s1");
  add_component(e, "test;float", "c1");
  add_component(e, "test;slow", "s2");
  EXPECT_EQ(str(e.get_modules_not_loaded()), " s1  s2 ");

  EXPECT_EQ(e.get_in_param_by_name(zs("c1"), zs("b")), in_param(e, "c1", "b")->module_param);
  EXPECT_EQ(e.get_in_param_by_name(zs("c1"), zs("zz")), nullptr);
  EXPECT_EQ(e.get_in_param_by_name(zs("nope"), zs("b")), nullptr);
  in_param(e, "c1", "b")->external_expose = 1;
  in_param(e, "screen0", "f1")->external_expose = 5;
  zel_avector<zel_module_param_abs*> exposed;
  e.get_external_exposed_parameters(&exposed);
  ASSERT_EQ(exposed.size(), 2u);
  EXPECT_EQ(exposed.elements[0], in_param(e, "c1", "b")->module_param);  // name order: c1 before screen0
  EXPECT_EQ(exposed.elements[1], in_param(e, "screen0", "f1")->module_param);
  EXPECT_EQ(e.get_module_by_name(zs("nope")), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Time base

namespace {

struct time_row {
  const char* action;  // what happens before the frame
  double clock_step;   // seconds the clock moves before the frame
  float vtime, dtime;  // state time and step after the frame
  int state;
};

void apply(engine_fixture& f, const std::string& action)
{
  if (action.empty()) return;
  f.run({action});
}

void run_table(engine_fixture& f, const std::vector<time_row>& rows)
{
  int i = 0;
  for (const time_row& r : rows) {
    SCOPED_TRACE("row " + std::to_string(i++) + " (" + r.action + ")");
    apply(f, r.action);
    f.frame(r.clock_step);
    EXPECT_NEAR(f.engine.engine_info.vtime, r.vtime, 1e-4);
    EXPECT_NEAR(f.engine.engine_info.dtime, r.dtime, 1e-4);
    EXPECT_EQ(f.engine.get_engine_state(), r.state);
    EXPECT_EQ(f.engine.engine_info.state, r.state);
  }
}

}  // namespace

TEST(engine_time, play_stop_rewind_and_seek)
{
  engine_fixture f;
  f.start();
  run_table(f, {
                   {"", 1.0, 0.0f, 0.0f, 0},          // stopped: time stands
                   {"play", 0.5, 0.5f, 0.5f, 1},      // play restarts the clock, the frame adds 0.5
                   {"", 1.0, 1.5f, 1.0f, 1},
                   {"time_set 7", 1.0, 2.5f, 1.0f, 1},  // while playing a seek does nothing
                   // A stop takes hold at the end of the frame: that frame still moves by the
                   // step of the frame before, then the step is 0.
                   {"stop", 5.0, 3.5f, 0.0f, 0},
                   {"", 1.0, 3.5f, 0.0f, 0},
                   {"time_set 7", 1.0, 7.0f, 0.0f, 0},  // seek while stopped: one frame gets there
                   {"", 1.0, 7.0f, 0.0f, 0},
                   {"play", 2.0, 9.0f, 2.0f, 1},
                   {"time_set_speed 3", 1.0, 12.0f, 3.0f, 1},
                   {"time_set_speed", 1.0, 15.0f, 3.0f, 1},  // no number: speed unchanged
                   {"time_set_speed 1", 0.0, 15.0f, 0.0f, 1},
                   {"rewind", 1.0, 0.0f, 0.0f, 0},  // the rewind frame goes back 15 and ends stopped
                   {"", 1.0, 0.0f, 0.0f, 0},
               });
}

TEST(engine_time, the_rewind_frame_shows_modules_the_step_back)
{
  engine_fixture f;
  std::vector<float> seen;
  f.registry.configure_screen = [&seen](test_module* m) {
    m->on_run = [&seen](test_module* self) { seen.push_back(self->engine_info->dtime); };
  };
  f.start();
  f.run({"play"});
  f.frame(12.0);
  EXPECT_NEAR(f.engine.engine_info.vtime, 12.0f, 1e-5);
  f.run({"rewind"});
  f.frame(1.0);
  EXPECT_EQ(f.engine.engine_info.vtime, 0.0f);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NEAR(seen[1], -12.0f, 1e-5);
  f.frame(1.0);
  EXPECT_EQ(f.engine.engine_info.dtime, 0.0f);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2], 0.0f);
}

TEST(engine_time, the_loop_point_wraps_once_per_frame)
{
  engine_fixture f;
  f.start();
  f.run({"time_set 3"});
  f.frame(0.0);
  run_table(f, {
                   {"time_set_loop_point 4", 0.0, 3.0f, 0.0f, 0},
                   {"play", 1.0, 4.0f, 1.0f, 1},
                   {"", 1.0, 1.0f, -3.0f, 1},
                   {"", 1.0, 2.0f, 1.0f, 1},
                   {"time_set_loop_point 0", 5.0, 7.0f, 5.0f, 1},  // 0 switches looping off
                   {"time_set_loop_point", 1.0, 8.0f, 1.0f, 1},    // no number: ignored
               });
  // The wrap from the frame step: 9.9 + 0.3 with the loop point at 10.
  engine_fixture g;
  g.start();
  g.run({"time_set 9.9"});
  g.frame(0.0);
  g.run({"time_set_loop_point 10", "play"});
  g.frame(0.3);
  EXPECT_NEAR(g.engine.engine_info.vtime, 0.2f, 1e-5);
  EXPECT_NEAR(g.engine.engine_info.dtime, -9.7f, 1e-5);
}

TEST(engine_time, requests_from_modules)
{
  engine_fixture f;
  f.start();
  zel_module_engine_info& info = f.engine.engine_info;
  info.request_play = 1;
  f.frame(1.0);
  EXPECT_EQ(f.engine.get_engine_state(), 1);
  EXPECT_EQ(info.request_play, 0);
  EXPECT_EQ(info.vtime, 0.0f);  // the request restarted the clock
  f.frame(1.0);
  EXPECT_EQ(info.vtime, 1.0f);
  info.request_stop = 1;
  f.frame(1.0);
  EXPECT_EQ(f.engine.get_engine_state(), 0);
  EXPECT_EQ(info.request_stop, 0);
  EXPECT_EQ(info.vtime, 2.0f);  // the last step of the playing frames, then none
  f.frame(1.0);
  EXPECT_EQ(info.vtime, 2.0f);
  info.request_rewind = 1;
  f.frame(1.0);
  EXPECT_EQ(info.vtime, 0.0f);
  EXPECT_EQ(info.request_rewind, 0);

  // Held time: stopped with a requested time above 0 keeps returning there.
  f.run({"time_set 2"});
  f.frame(1.0);
  EXPECT_EQ(info.vtime, 2.0f);
  info.request_set_time = 5.0f;
  for (int i = 0; i < 3; ++i) {
    f.frame(1.0);
    EXPECT_EQ(info.vtime, 5.0f);
    EXPECT_EQ(info.dtime, 0.0f);
  }
  info.request_set_time = -0.01f;

  // A play request made while loading waits until loading ends.
  f.engine.engine_state = -1;
  f.engine.internal_input_queue.add_raw(zs("fps"));  // a section still waiting
  info.request_play = 1;
  f.frame(1.0);
  EXPECT_EQ(f.engine.get_engine_state(), -1);
  EXPECT_EQ(info.request_play, 1);
  f.engine.internal_input_queue.clear();
  f.frame(1.0);  // loading ends in this frame
  EXPECT_EQ(f.engine.get_engine_state(), 1);
  f.frame(1.0);
  EXPECT_EQ(info.request_play, 0);
}

TEST(engine_time, constant_frame_progression_and_speed)
{
  engine_fixture f;
  f.start();
  f.engine.set_constant_frame_progression(0.02f);
  f.engine.set_speed(2.0f);
  f.run({"play"});
  const float real0 = f.engine.engine_info.real_vtime;
  for (int i = 1; i <= 5; ++i) {
    f.frame(i * 3.0);  // whatever the clock says
    EXPECT_NEAR(f.engine.engine_info.real_vtime - real0, 0.04f * i, 1e-5);
    EXPECT_NEAR(f.engine.engine_info.vtime, 0.04f * i, 1e-5);
    EXPECT_EQ(f.engine.engine_info.real_dtime, 0.04f);
  }
  // Real time runs on while stopped.
  f.run({"stop"});
  f.frame(1.0);
  f.frame(1.0);
  EXPECT_NEAR(f.engine.engine_info.vtime, 0.24f, 1e-5);
  EXPECT_NEAR(f.engine.engine_info.real_vtime - real0, 0.28f, 1e-5);
}

TEST(engine_time, an_output_time_source_drives_the_state_time)
{
  engine_fixture f;
  f.registry.factories["test;clock"] = []() {
    test_module* m = new test_module;
    m->output_flag = 1;
    m->out_spec = zs("_st:float");
    m->declare = [](test_module* self, zel_module_param_list&, zel_module_param_list& out) {
      self->outs.push_back(out.create(ZEL_PARAM_FLOAT, "_st"));
    };
    return m;
  };
  f.start();
  add_component(f.engine, "test;clock", "clock");
  zel_module_param_abs* st = out_param(f.engine, "clock", "_st")->module_param;
  set_current_float(st, -1.0f);
  f.run({"play"});
  f.frame(1.0);
  EXPECT_EQ(f.engine.engine_info.vtime, 0.0f);  // no time to give: the state time stands
  set_current_float(st, 30.0f);
  f.frame(1.0);  // take-over: the state time jumps to the source's time
  EXPECT_EQ(f.engine.engine_info.vtime, 30.0f);
  EXPECT_EQ(f.engine.time_source_synced, 1);
  f.frame(0.5);
  EXPECT_EQ(f.engine.engine_info.vtime, 30.5f);
  f.run({"stop"});
  f.frame(0.5);
  f.frame(0.5);
  EXPECT_EQ(f.engine.time_source_synced, 0);
  EXPECT_EQ(f.engine.engine_info.vtime, 31.0f);
}

TEST(engine_time, the_frame_rate_window)
{
  engine_fixture f;
  f.start();
  f.run({"play"});
  for (int frame = 1; frame <= 51; ++frame) {
    f.frame(0.5);
    EXPECT_EQ(f.engine.fps_frames, frame);
  }
  // 51 frames over 25.5 s of state time plus the one second the first window starts with.
  EXPECT_NEAR(f.engine.get_fps(), 51.0 / 26.5, 1e-6);
  const double before = f.engine.get_fps();
  f.frame(0.5);  // the 52nd frame starts a new window without computing a rate
  EXPECT_EQ(f.engine.fps_frames, 0.0);
  EXPECT_EQ(f.engine.get_fps(), before);
  EXPECT_EQ(f.engine.fps_last_time, f.engine.engine_info.vtime);
  f.frame(0.25);
  EXPECT_NEAR(f.engine.get_fps(), 4.0, 1e-6);
  const std::vector<std::string> a = f.run({"fps"});
  const std::vector<std::string> b = f.run({"fps_d"});
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a[0], "fps_d 4.000000");
  // A window that starts while the state time stands still has no finite rate.
  engine_fixture g;
  g.start();
  for (int frame = 0; frame < 53; ++frame) g.frame(0.5);
  EXPECT_EQ(g.run({"fps"}), (std::vector<std::string>{"fps_d inf"}));
}

TEST(engine_render, a_halted_engine_drops_the_frame)
{
  engine_fixture f;
  f.start();
  f.run({"play"});
  f.frame(1.0);
  f.engine.stop();
  zel_engine_input_event ev;
  f.engine.engine_info.num_input_events = 4;
  f.clock.advance(1.0);
  EXPECT_FALSE(f.engine.render());
  EXPECT_EQ(f.engine.engine_info.num_input_events, 0u);
  EXPECT_EQ(f.engine.engine_info.vtime, 1.0f);
  EXPECT_EQ(module_of(f.engine, "screen0")->runs, 1);
  (void)ev;
}

TEST(engine_render, the_graph_is_pulled_from_the_outputs_once_a_frame)
{
  engine_fixture f;
  f.registry.add_float_module("test;float", {"a"}, {"x"}, [](test_module* m) {
    m->on_run = [](test_module* self) {
      set_current_float(self->outs[0], current_float(self->ins[0]) + 1.0f);
    };
  });
  f.start();
  add_component(f.engine, "test;float", "c1");
  add_component(f.engine, "test;float", "c2");
  connect(f.engine, "c2", "a", "c1", "x");
  connect(f.engine, "screen0", "f0", "c2", "x");
  connect(f.engine, "screen0", "f1", "c1", "x");
  f.frame(0.02);
  EXPECT_EQ(module_of(f.engine, "c1")->runs, 1);
  EXPECT_EQ(module_of(f.engine, "c2")->runs, 1);
  EXPECT_EQ(module_of(f.engine, "screen0")->runs, 1);
  EXPECT_EQ(current_float(in_param(f.engine, "screen0", "f0")->module_param), 2.0f);
  for (zel_comp* c : f.engine.components) {
    EXPECT_EQ(c->frame_state, ZEL_COMP_IDLE);
    EXPECT_FALSE(c->ran_since_reset);
  }
  f.frame(0.02);
  EXPECT_EQ(module_of(f.engine, "c1")->runs, 2);

  // Without the status reset hint, ran_since_reset survives the frame; frame_state is reset.
  f.engine.set_render_hint_post_render_reset_component_status(false);
  f.frame(0.02);
  EXPECT_TRUE(f.engine.get_component_by_name(zs("c1"))->ran_since_reset);
  EXPECT_EQ(f.engine.get_component_by_name(zs("c1"))->frame_state, ZEL_COMP_IDLE);
}

// ---------------------------------------------------------------------------------------------
// Loading

TEST(engine_loading, a_state_plays_once_every_module_has_loaded_and_no_section_waits)
{
  engine_fixture f;
  bool ready = false;
  f.registry.add_float_module("test;slow", {}, {"x"}, [&ready](test_module* m) {
    m->loads_at_once = false;
    m->on_run = [&ready](test_module* self) { self->loading_done = ready; };
  });
  f.start();
  zel_command_queue state;
  add_lines(state, {"meta_set " + str(base64_encode(zs("loading"))), "break", "fps", "break", "fps"});
  zel_string error;
  ASSERT_EQ(f.engine.i_load_state(state, &error, zs("test")), 0);
  EXPECT_EQ(f.engine.get_engine_state(), -1);
  EXPECT_EQ(str(f.engine.get_meta_information(0)), "loading");  // the first section ran at once
  add_component(f.engine, "test;slow", "s");
  add_component(f.engine, "test;slow", "t");
  connect(f.engine, "screen0", "f0", "s", "x");
  add_macro(f.engine, "m");

  f.frame(0.02);
  EXPECT_EQ(f.engine.get_engine_state(), -1);
  EXPECT_EQ(f.engine.get_modules_left_to_load(), 2);
  EXPECT_EQ(f.engine.get_modules_loaded(), 1);  // screen0; the macro counts in neither
  ready = true;
  module_of(f.engine, "t")->loading_done = true;
  f.frame(0.02);  // s loaded in its run this frame, but sections still wait
  EXPECT_EQ(f.engine.get_modules_left_to_load(), 0);
  EXPECT_EQ(f.engine.get_engine_state(), -1);
  f.run({});
  f.frame(0.02);
  EXPECT_EQ(f.engine.get_engine_state(), -1);
  f.run({});  // the last section and "state_load_done"
  EXPECT_TRUE(f.engine.get_commands_internal_count());
  f.frame(0.02);
  EXPECT_EQ(f.engine.get_engine_state(), 1);
  EXPECT_EQ(f.engine.get_modules_loaded(), 3);
}

// What a module says while the first section runs (a program refused when its input is set) is
// kept after the replies to the section's lines, for the engine's owner, until the next run.
TEST(engine_loading, module_messages_of_the_first_section_stay_for_the_owner)
{
  engine_fixture f;
  f.registry.add_float_module("test;picky", {"a"}, {"x"}, [](test_module* m) {
    m->on_notify = [](test_module* self, const std::string& name) {
      if (name == "a") self->message = zs("module||ERROR!! a refused");
    };
  });
  f.start();
  zel_command_queue state;
  add_lines(state, {"component_create test;picky p 0 0", "param_set p a 2", "break", "param_set p a 4"});
  ASSERT_EQ(f.engine.i_load_state(state, nullptr, zs("test")), 0);
  std::vector<std::string> kept;
  f.engine.internal_reply_queue.reset_cursor();
  while (zel_command_s* reply = f.engine.internal_reply_queue.cursor_next()) kept.push_back(str(reply->raw_line));
  EXPECT_EQ(kept, (std::vector<std::string>{"component_create_ok p parameters 0 0 test;picky", "in_param_spec p a:float",
                                            "out_param_spec p x:float",
                                            "c_msg p " + str(base64_encode(zs("module||ERROR!! a refused")))}));
  EXPECT_EQ(module_of(f.engine, "p")->message.size(), 0u) << "told once";
  // The next section's message goes to the frame's replies, as before.
  f.engine.process_frame_commands(&f.in, &f.out, 0.0f);
  EXPECT_EQ(f.engine.internal_reply_queue.count(), 0);
  EXPECT_EQ(lines_without_time(f.out),
            (std::vector<std::string>{"c_msg p " + str(base64_encode(zs("module||ERROR!! a refused")))}));
}

TEST(engine_loading, a_loading_frame_stops_pulling_after_its_budget)
{
  engine_fixture f;
  f.registry.add_float_module("test;heavy", {}, {"x"}, [&f](test_module* m) {
    m->on_run = [&f](test_module*) { f.clock.advance(0.3); };
  });
  f.start();
  add_component(f.engine, "test;heavy", "h0");
  add_component(f.engine, "test;heavy", "h1");
  add_component(f.engine, "test;heavy", "h2");
  connect(f.engine, "screen0", "f0", "h0", "x");
  connect(f.engine, "screen0", "f1", "h1", "x");
  connect(f.engine, "screen0", "f2", "h2", "x");

  f.engine.engine_state = -1;
  f.frame(0.02);
  // 0.3 s after the first pull, 0.6 s after the second: the third waits for a later frame.
  EXPECT_EQ(module_of(f.engine, "h0")->runs, 1);
  EXPECT_EQ(module_of(f.engine, "h1")->runs, 1);
  EXPECT_EQ(module_of(f.engine, "h2")->runs, 0);
  EXPECT_LT(f.engine.get_frame_elapsed_time(), 0.7f);
  // Every module has loaded and no section waits: the state plays from the next frame on, and
  // then the whole graph runs whatever it takes.
  EXPECT_EQ(f.engine.get_engine_state(), 1);
  f.frame(0.02);
  EXPECT_EQ(module_of(f.engine, "h2")->runs, 1);
  EXPECT_EQ(module_of(f.engine, "screen0")->runs, 1);
}

TEST(engine_loading, the_archive_closes_when_loading_ends_and_not_before)
{
  engine_fixture f;
  f.start();
  const std::string dir = temp_folder("archive_state");
  const std::string archive = dir + "s.zel";
  {
    zelf writer;
    writer.archive_create(archive.c_str());
    zel_command_queue q;
    q.file_system = &writer;
    q.add_raw(zs("play"));
    ASSERT_TRUE(q.save_to_file(zs("_states/_default")));
    writer.archive_close();
  }
  ASSERT_EQ(f.engine.filesystem.archive_load(archive.c_str(), true), 1);
  zel_command_queue state;
  state.file_system = &f.engine.filesystem;
  ASSERT_TRUE(state.load_from_file(zs("_states/_default"), true, 0));
  state.add_raw(zs("break"));
  ASSERT_EQ(f.engine.i_load_state(state, nullptr, zs("s")), 0);
  // "play" in the first section: the state plays at once and the archive stays open.
  f.engine.engine_state = 1;
  f.frame(0.02);
  EXPECT_TRUE(f.engine.filesystem.is_archive());
  f.engine.engine_state = -1;
  f.frame(0.02);  // sections still wait
  EXPECT_TRUE(f.engine.filesystem.is_archive());
  f.run({});
  f.frame(0.02);
  EXPECT_EQ(f.engine.get_engine_state(), 1);
  EXPECT_FALSE(f.engine.filesystem.is_archive());
}

TEST(engine_loading, load_state_from_plain_files_and_archives)
{
  engine_fixture f;
  f.registry.add_float_module("test;float", {"a"}, {"x"});
  zel_string error;
  const std::string dir = temp_folder("load_state");
  write_file(dir + "three", "meta_set " + str(base64_encode(zs("one"))) + "\nbreak\ntime_set_loop_point 9\nbreak\nfps\n");
  EXPECT_EQ(f.engine.load_state(zs(dir + "three"), &error), 2);  // never started
  f.start();
  add_component(f.engine, "test;float", "old");

  ASSERT_EQ(f.engine.load_state(zs(dir + "three"), &error), 0);
  EXPECT_EQ(f.engine.get_engine_state(), -1);
  EXPECT_EQ(str(f.engine.get_meta_information(0)), "one");
  EXPECT_EQ(f.engine.loop_point, -1.0f);  // second section not yet
  EXPECT_EQ(f.engine.get_num_modules(), 1u);
  f.run({});
  EXPECT_EQ(f.engine.loop_point, 9.0f);
  f.run({});
  EXPECT_TRUE(f.engine.get_commands_internal_count());
  f.frame(0.02);
  EXPECT_EQ(f.engine.get_engine_state(), 1);

  // Files that cannot be read are reported and change nothing.
  add_component(f.engine, "test;float", "kept");
  EXPECT_EQ(f.engine.load_state(zs(dir + "missing"), &error), zel_engine::load_unreadable);
  EXPECT_EQ(str(error), "Could not read the state file: " + dir + "missing");
  EXPECT_EQ(f.engine.load_state(zs(dir + "missing.zel"), &error), zel_engine::load_unreadable);
  EXPECT_EQ(f.engine.get_num_modules(), 2u);
  EXPECT_EQ(f.engine.get_engine_state(), 1);
  EXPECT_FALSE(f.engine.filesystem.is_archive());

  // A missing module: code 1 and the running state stays.
  write_file(dir + "bad", "component_create no;such x\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(f.engine.load_state(zs(dir + "bad"), &error), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(str(error), "ZEL Engine could not find or load module: no;such");
  EXPECT_EQ(f.engine.get_num_modules(), 2u);

  // An archived state: the archive stays open until loading ends. The suffix is case-sensitive.
  const std::string archive = dir + "pack.zel";
  {
    zelf writer;
    writer.archive_create(archive.c_str());
    zel_command_queue q;
    q.file_system = &writer;
    q.add_raw(zs("meta_set " + str(base64_encode(zs("packed")))));
    q.add_raw(zs("break"));
    q.add_raw(zs("fps"));
    ASSERT_TRUE(q.save_to_file(zs("_states/_default")));
    writer.archive_close();
  }
  ASSERT_EQ(f.engine.load_state(zs(archive), &error), 0);
  EXPECT_TRUE(f.engine.filesystem.is_archive());
  EXPECT_EQ(str(f.engine.get_meta_information(0)), "packed");
  f.frame(0.02);
  EXPECT_TRUE(f.engine.filesystem.is_archive());
  f.run({});
  f.frame(0.02);
  EXPECT_FALSE(f.engine.filesystem.is_archive());
  EXPECT_EQ(f.engine.get_engine_state(), 1);
  write_file(dir + "upper.ZEL", "meta_set " + str(base64_encode(zs("plain"))) + "\n");
  ASSERT_EQ(f.engine.load_state(zs(dir + "upper.ZEL"), &error), 0);
  EXPECT_EQ(str(f.engine.get_meta_information(0)), "plain");

  // Through a given file system, which the modules then read through.
  zelf other;
  other.set_base_path(zs(dir));
  ASSERT_EQ(f.engine.load_state_filesystem(zs("three"), &error, &other), 0);
  EXPECT_EQ(f.engine.engine_info.filesystem, &other);
  EXPECT_EQ(f.engine.load_state_filesystem(zs("nothing"), &error, &other), zel_engine::load_unreadable);
  f.engine.engine_info.filesystem = &f.engine.filesystem;
}
