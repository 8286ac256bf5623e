// The state list's frames on a real GL context with real render targets: the first frame, a
// switch with its cross-fade through the bundled dissolve fader, requests during a switch, the
// loading timeout, cuts without a usable fader, the randomiser, speed and fx steps, the audio
// hand-over and reloading after stop. Time comes from a manual clock, rand() from a fixed seed.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/zel_engine.h"
#include "core/zel_engine_clock.h"
#include "foundation/zel_limits.h"
#include "graph/zel_comp.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "player_test_support.h"
#include "zel_gl_rig.h"
#include "zel_gl_state/zel_gl_state.h"
#include "zel_state_guard.h"
#include "statelist_gl_fixture.h"
#include "zel_statelist.h"

using namespace player_test;

namespace {

// What the player printed, without the sanitizers' own notes ("==N==WARNING: ...").
std::string ours(const std::string& err)
{
  std::string kept;
  size_t at = 0;
  while (at < err.size()) {
    size_t end = err.find('\n', at);
    end = end == std::string::npos ? err.size() : end + 1;
    if (err.compare(at, 2, "==") != 0) kept.append(err, at, end - at);
    at = end;
  }
  return kept;
}

long lines_of_ours(const std::string& err)
{
  const std::string kept = ours(err);
  return std::count(kept.begin(), kept.end(), '\n');
}

struct rgb {
  int r, g, b;
};

// A rectangle whose colour a selector picks from two inputs: green once it selects, red before.
const char* const selector_state =
    "component_create selectors;float4_selector pick 0 0\n"
    "param_set pick inputs 2\n"
    "param_set pick float4_0 1,0,0,1\n"
    "param_set pick float4_1 0,1,0,1\n"
    "param_set pick index 1\n"
    "component_create renderers;basic;colored_rectangle fill 0 0\n"
    "param_set fill size 1,1,0\n"
    "param_connect fill color pick result\n"
    "param_connect screen0 screen fill render_out\n";

class statelist_frames : public statelist_gl_fixture {
 protected:
  statelist_frames() : statelist_gl_fixture("frames") {}

  // Data folder with the dissolve fader (unless told otherwise) and states red, green, blue.
  void standard_states(bool fader = true)
  {
    if (fader) write_file(root + "/data/visuals_faders/dissolve.state", dissolve_fader());
    write_file(root + "/data/visuals_player/a_red.state", solid_state(1, 0, 0));
    write_file(root + "/data/visuals_player/b_green.state", solid_state(0, 1, 0));
    write_file(root + "/data/visuals_player/c_blue.state", solid_state(0, 0, 1));
  }

  // With the real clock (null) for what the guard times for real.
  void make(zel_engine_clock* time_source) { make_list(time_source); }
  void make() { make(&clock); }

  rgb centre()
  {
    std::vector<unsigned char> p = zel_gl_read_pixels(window_width / 2, window_height / 2, 1, 1);
    return {p[0], p[1], p[2]};
  }

  // Selects the state with this colour and runs frames until it is shown.
  size_t index_of(const std::string& file_part)
  {
    for (size_t i = 0; i < list->states.size(); ++i)
      if (str(list->states[i]->state_name).find(file_part) != std::string::npos) return i;
    return list->states.size();
  }

  float written_fade_position()
  {
    zel_module_param_abs* p = list->fader_engines.at(list->fader_index)->get_in_param_by_name("visual_fader", "fade_pos_in");
    auto* f = static_cast<zel_module_param_float*>(p);
    return f && f->value_current ? f->value_current[0] : -1.0f;
  }

  // Shows the state whose file name holds file_part, the switch run to its end.
  void show(const std::string& file_part)
  {
    const size_t index = index_of(file_part);
    ASSERT_LT(index, list->states.size());
    if (list->selected_state != index) list->select_visual(static_cast<int>(index));
    for (int i = 0; i < 60 && list->switch_pending(); ++i) frame(0.1);
    ASSERT_FALSE(list->switch_pending());
  }

  // The guard reads the test's resident-memory file from now on: 1000 pages, with a limit of 100
  // pages above that.
  void fake_memory()
  {
    statm = root + "/statm";
    write_statm(statm, 1000);
    list->guard.set_statm_file(statm.c_str());
    list->guard.set_memory_growth_limit(100 * page_bytes());
    list->guard.take_baseline();
  }

  // A frame in whose course the memory grows 1000 pages past the baseline, as much as engine's
  // state takes of its budget: the guard blames that engine. The memory is back for the next
  // frame. What the frame wrote on standard error.
  std::string trip(zel_engine* engine, double step = 1.0 / 30.0)
  {
    if (engine) engine->get_engine_info()->budget()->take(1000 * page_bytes());
    write_statm(statm, list->guard.baseline() / page_bytes() + 1000);
    std::string err;
    zel_capture_output([&] { frame(step); }, nullptr, &err);
    write_statm(statm, 1000);
    return err;
  }

  std::string memory_stop(const std::string& file) const
  {
    return "zelu: state " + file + " stopped: the process's memory grew by " +
           std::to_string(1000 * page_bytes()) + " bytes, beyond the limit process_memory_growth_bytes (" +
           std::to_string(100 * page_bytes()) + ")\n";
  }

  std::string file_of(const std::string& file_part) const { return root + "/data/visuals_player/" + file_part + ".state"; }

  static uint64_t page_bytes() { return static_cast<uint64_t>(sysconf(_SC_PAGESIZE)); }

  // A resident-memory file as /proc/self/statm reads: size and resident memory, in pages.
  static void write_statm(const std::string& path, uint64_t resident_pages)
  {
    write_file(path, "200000 " + std::to_string(resident_pages) + " 0 0 0 0 0\n");
  }

  std::string statm;
};

TEST_F(statelist_frames, first_frame_builds_targets_faders_and_engines_and_drops_what_fails)
{
  standard_states();
  write_file(root + "/data/visuals_player/bad.state", broken_state());
  make();
  ASSERT_EQ(list->states.size(), 4u);
  std::string out, err;
  zel_capture_output([&] { frame(); }, &out, &err);
  EXPECT_NE(out.find("render first\n"), std::string::npos);
  EXPECT_NE(out.find("initializing fader " + root + "/data/visuals_faders/dissolve.state\n"), std::string::npos);
  EXPECT_TRUE(list->has_render_targets());
  EXPECT_EQ(list->fader_engines.size(), 1u);
  EXPECT_TRUE(list->fader_usable(0));
  // The starting state is shown from the first frame; the others load ahead over the next ones.
  ASSERT_NE(list->current_engine, nullptr);
  EXPECT_TRUE(list->states[list->selected_state]->warmed);
  zel_capture_output(
      [&] {
        for (int i = 0; i < 100 && !list->preload_done; ++i) frame();
      },
      &out, &err);
  EXPECT_TRUE(list->preload_done);
  EXPECT_NE(out.find("loading state: " + root + "/data/visuals_player/bad.state\n"), std::string::npos);
  // The failing state is gone from the records but not from the file list.
  ASSERT_EQ(list->states.size(), 3u);
  EXPECT_EQ(list->get_state_file_list()->size(), 4u);
  for (auto& record : list->states) {
    EXPECT_NE(record->engine, nullptr);
    EXPECT_TRUE(record->engine_shared);
    // Each loaded whole, so each was drawn into a render target, unseen.
    EXPECT_TRUE(record->warmed);
    EXPECT_EQ(record->warm_frames, zel_statelist::warm_up_frames);
    EXPECT_EQ(record->engine->get_engine_state(), 1);
  }
  ASSERT_NE(list->current_engine, nullptr);
  EXPECT_EQ(list->current_engine, list->states[list->selected_state]->engine);
  EXPECT_FALSE(list->switch_pending());
  EXPECT_FALSE(list->first_frame);
  // The screen shows the starting state alone.
  const std::string shown = zel_string(list->states[list->selected_state]->state_name).zero_add();
  const rgb c = centre();
  EXPECT_EQ(c.r, shown.find("a_red") != std::string::npos ? 255 : 0);
  EXPECT_EQ(c.g, shown.find("b_green") != std::string::npos ? 255 : 0);
  EXPECT_EQ(c.b, shown.find("c_blue") != std::string::npos ? 255 : 0);
}

// A selector trims its sixteen inputs on its first frame and selects only once the engine has
// rebuilt them; the player sends no commands between frames, so it must rebuild them itself.
TEST_F(statelist_frames, a_selector_in_a_shown_state_selects)
{
  write_file(root + "/data/visuals_player/a_select.state", selector_state);
  make();
  for (int i = 0; i < 4; ++i) frame();
  const rgb c = centre();
  EXPECT_EQ(c.r, 0);
  EXPECT_EQ(c.g, 255);
  EXPECT_EQ(c.b, 0);
}

// A selector asks for its inputs again in its first draw; the unseen draws before any switch
// serve that between them, so none is left for the switch's first frame to do.
TEST_F(statelist_frames, the_unseen_draws_serve_what_modules_ask_of_the_engine)
{
  for (const char* name : {"a_select", "b_select"})
    write_file(root + "/data/visuals_player/" + name + ".state", selector_state);
  write_file(root + "/data/visuals_faders/dissolve.state", dissolve_fader());
  make();
  frame();
  const size_t other = list->selected_state == 0 ? 1 : 0;
  for (int i = 0; i < 20 && !list->states[other]->warmed; ++i) frame();
  ASSERT_TRUE(list->states[other]->warmed);
  zel_engine* engine = list->states[other]->engine;
  ASSERT_NE(engine, nullptr);
  for (zel_comp* c : engine->components) {
    ASSERT_NE(c, nullptr);
    if (!c->module) continue;
    EXPECT_FALSE(c->module->redeclare_in) << zel_string(c->name).zero_add();
    EXPECT_FALSE(c->module->redeclare_out) << zel_string(c->name).zero_add();
  }
}

TEST_F(statelist_frames, the_starting_state_follows_the_seed)
{
  standard_states();
  make();
  frame();
  const size_t first = list->selected_state;
  list.reset();
  make();
  frame();
  EXPECT_EQ(list->selected_state, first);
}

TEST_F(statelist_frames, a_switch_fades_over_one_second_of_real_time)
{
  standard_states();
  make();
  frame();
  const size_t red = index_of("a_red"), blue = index_of("c_blue");
  // Show red first (a cut-free path: red may already be current).
  if (list->selected_state != red) {
    list->select_visual(static_cast<int>(red));
    for (int i = 0; i < 60 && list->switch_pending(); ++i) frame(0.1);
  }
  ASSERT_EQ(list->selected_state, red);
  frame();
  rgb c = centre();
  EXPECT_EQ(c.r, 255);
  EXPECT_EQ(c.b, 0);

  zel_engine* outgoing = list->current_engine;
  list->select_visual(static_cast<int>(blue));
  EXPECT_TRUE(list->switch_pending());
  EXPECT_EQ(list->transition_time, 2.0f);
  EXPECT_EQ(str(list->state_loading()), "");  // not yet fading
  EXPECT_EQ(str(list->get_meta_visual_filename()), str(list->states[blue]->state_name));

  // The frame that finds the incoming state loaded starts the fade and still shows position 0.
  frame(0.1);
  EXPECT_EQ(list->transition_time, 1.0f);
  EXPECT_EQ(list->current_engine, outgoing);
  EXPECT_FLOAT_EQ(written_fade_position(), 0.0f);
  c = centre();
  EXPECT_NEAR(c.r, 255, 2);
  EXPECT_NEAR(c.b, 0, 2);
  EXPECT_EQ(str(list->state_loading()), str(list->states[blue]->state_name));

  // Each later frame shows 1 - transition_time, then takes the elapsed time off.
  const float expected_positions[] = {0.0f, 0.25f, 0.5f, 0.75f};
  for (float p : expected_positions) {
    frame(0.25);
    EXPECT_NEAR(written_fade_position(), p, 1e-5);
    c = centre();
    EXPECT_NEAR(c.r, 255 * (1.0 - p), 3) << p;
    EXPECT_NEAR(c.b, 255 * p, 3) << p;
    EXPECT_EQ(c.g, 0);
    EXPECT_EQ(list->current_engine, outgoing);
  }
  // The first frame that finds the second elapsed makes the incoming state current.
  frame(0.25);
  EXPECT_FALSE(list->switch_pending());
  EXPECT_EQ(list->current_engine, list->states[blue]->engine);
  EXPECT_EQ(list->transition_time, 2.0f);
  c = centre();
  EXPECT_EQ(c.b, 255);
  EXPECT_EQ(c.r, 0);
  // The replies gathered meanwhile were dropped.
  EXPECT_EQ(list->states[blue]->cmd_out.count(), 0);
}

// The frame that ends a fade makes the incoming state current and draws it once, to the screen:
// a draw into its render target first would be thrown away.
TEST_F(statelist_frames, the_frame_that_ends_a_switch_draws_the_incoming_state_once)
{
  standard_states();
  // Counts its own frames: the accumulator adds 1 each time the rectangle is drawn.
  write_file(root + "/data/visuals_player/d_counter.state",
             "component_create maths;accumulators;float_accumulator frames 0 0\n"
             "param_set frames float_in 1.0\n"
             "component_create renderers;basic;textured_rectangle fill 1 0\n"
             "param_connect fill global_alpha frames result_float\n"
             "param_connect screen0 screen fill render_out\n");
  make();
  frame();
  const size_t counter = index_of("d_counter");
  ASSERT_LT(counter, list->states.size());
  if (list->selected_state == counter) {
    list->select_visual(static_cast<int>(index_of("a_red")));
    for (int i = 0; i < 60 && list->switch_pending(); ++i) frame(0.1);
  }
  zel_engine* engine = list->states[counter]->engine;
  auto frames_drawn = [&] {
    auto* p = static_cast<zel_module_param_float*>(engine->get_in_param_by_name("fill", "global_alpha"));
    return p && p->value_current ? p->value_current[0] : -1.0f;
  };
  list->select_visual(static_cast<int>(counter));
  float before = frames_drawn();
  int fade_frames = 0;
  while (list->switch_pending() && fade_frames < 60) {
    before = frames_drawn();
    frame(0.25);
    ++fade_frames;
  }
  ASSERT_FALSE(list->switch_pending());
  EXPECT_EQ(list->current_engine, engine);
  EXPECT_EQ(frames_drawn() - before, 1.0f);  // the ending frame
  before = frames_drawn();
  frame();
  EXPECT_EQ(frames_drawn() - before, 1.0f);  // and a normal frame
}

TEST_F(statelist_frames, a_state_not_shown_finishes_its_script_in_the_background_and_fades_at_once)
{
  // Three sections each: the first frame runs only the first of every state.
  auto sectioned = [](float r, float g, float b) {
    std::string text = solid_state(r, g, b);
    const size_t connect = text.find("param_connect");
    return text.substr(0, connect) + "break\nbreak\n" + text.substr(connect);
  };
  write_file(root + "/data/visuals_faders/dissolve.state", dissolve_fader());
  write_file(root + "/data/visuals_player/a_red.state", sectioned(1, 0, 0));
  write_file(root + "/data/visuals_player/c_blue.state", sectioned(0, 0, 1));
  make();
  frame();
  const size_t other = list->selected_state == 0 ? 1 : 0;
  // Its file is read behind the first frame, and its first section runs in a later one.
  for (int i = 0; i < 20 && (!list->states[other]->engine || list->states[other]->read); ++i) frame();
  zel_engine* waiting = list->states[other]->engine;
  ASSERT_NE(waiting, nullptr);
  ASSERT_EQ(list->states[other]->read, nullptr);
  EXPECT_FALSE(waiting->get_commands_internal_count());  // lines still queued
  // Frames without a switch give its remaining sections their turn, one a frame; the frames
  // after them draw it into a render target, unseen, one draw a frame: its loading check has
  // run after the first.
  for (int i = 0; i < 4 && !waiting->get_commands_internal_count(); ++i) frame();
  EXPECT_TRUE(waiting->get_commands_internal_count());
  EXPECT_NE(waiting->get_engine_state(), 1);
  EXPECT_FALSE(list->states[other]->warmed);
  frame();
  EXPECT_EQ(waiting->get_engine_state(), 1);
  EXPECT_EQ(list->states[other]->warm_frames, 1);
  for (int i = 1; i < zel_statelist::warm_up_frames; ++i) frame();
  EXPECT_TRUE(list->states[other]->warmed);
  EXPECT_EQ(list->states[other]->warm_frames, zel_statelist::warm_up_frames);
  frame();
  EXPECT_EQ(list->states[other]->warm_frames, zel_statelist::warm_up_frames);  // no more draws
  const rgb shown = centre();
  EXPECT_EQ(shown.r, other == index_of("a_red") ? 0 : 255);
  EXPECT_EQ(shown.b, other == index_of("c_blue") ? 0 : 255);

  // Selected now, it is drawn in the switch's first frame, and that frame begins the fade.
  list->select_visual(static_cast<int>(other));
  frame(0.1);
  EXPECT_EQ(list->transition_time, 1.0f);
  frame(0.5);
  EXPECT_NEAR(written_fade_position(), 0.0f, 1e-5);
  frame(0.6);
  frame();
  EXPECT_FALSE(list->switch_pending());
  const rgb c = centre();
  EXPECT_EQ(c.r, other == index_of("a_red") ? 255 : 0);
  EXPECT_EQ(c.b, other == index_of("c_blue") ? 255 : 0);
}

TEST_F(statelist_frames, requests_during_a_switch_change_nothing)
{
  standard_states();
  make();
  frame();
  const size_t start = list->selected_state;
  list->next_state();
  const size_t incoming = list->selected_state;
  EXPECT_EQ(incoming, (start + 1) % 3);
  frame(0.1);
  for (int i = 0; i < 3; ++i) {
    list->next_state();
    list->prev_state();
    list->select_visual(static_cast<int>(start));
    list->random_state();
    EXPECT_EQ(list->selected_state, incoming);
    frame(0.3);
  }
  frame(0.3);  // shows the last fade step (position 0.9) and finds the second elapsed
  EXPECT_TRUE(list->switch_pending());
  frame(0.3);
  EXPECT_FALSE(list->switch_pending());
  EXPECT_EQ(list->current_engine, list->states[incoming]->engine);
  // Previous from the first wraps to the last; out-of-range selections pick the first.
  list->selected_state = 0;
  list->current_engine = list->states[0]->engine;
  list->prev_state();
  EXPECT_EQ(list->selected_state, 2u);
}

TEST_F(statelist_frames, selecting_the_current_state_starts_no_switch)
{
  standard_states();
  make();
  frame();
  const size_t current = list->selected_state;
  list->select_visual(static_cast<int>(current));
  EXPECT_FALSE(list->switch_pending());
  list->select_visual(3);  // past the end: the first state
  EXPECT_EQ(list->selected_state, 0u);
}

TEST_F(statelist_frames, a_state_that_never_loads_fades_in_after_the_timeout)
{
  standard_states();
  write_file(root + "/data/visuals_player/d_stuck.state", never_loading_state(1, 1, 0));
  make();
  frame();
  const size_t stuck = index_of("d_stuck");
  if (list->selected_state == stuck) {
    list->select_visual(0);
    for (int i = 0; i < 10 && list->switch_pending(); ++i) frame(0.5);
  }
  list->select_visual(static_cast<int>(stuck));
  for (int i = 0; i < 9; ++i) {
    frame(1.0);
    EXPECT_EQ(list->transition_time, 2.0f) << "after " << (i + 1) << " s";
    EXPECT_FLOAT_EQ(written_fade_position(), 0.0f);
  }
  EXPECT_NE(list->states[stuck]->engine->get_modules_left_to_load(), 0);
  frame(1.0);  // 10 s since the request
  EXPECT_EQ(list->transition_time, 1.0f);
  for (int i = 0; i < 6 && list->switch_pending(); ++i) frame(0.25);
  EXPECT_FALSE(list->switch_pending());
  EXPECT_EQ(list->current_engine, list->states[stuck]->engine);
}

TEST_F(statelist_frames, without_fader_states_a_switch_cuts_at_once)
{
  standard_states(false);
  make();
  frame();
  EXPECT_TRUE(list->has_render_targets());
  EXPECT_TRUE(list->fader_engines.empty());
  const size_t next = (list->selected_state + 1) % 3;
  list->next_state();
  frame();
  EXPECT_FALSE(list->switch_pending());
  EXPECT_EQ(list->current_engine, list->states[next]->engine);
  EXPECT_EQ(list->transition_time, 2.0f);
  // The incoming state was drawn straight away.
  const rgb c = centre();
  EXPECT_EQ(c.r + c.g + c.b, 255);
}

TEST_F(statelist_frames, a_fader_state_without_the_fader_component_is_not_used)
{
  standard_states(false);
  write_file(root + "/data/visuals_faders/plain.state", solid_state(1, 1, 1));
  make();
  frame();
  ASSERT_EQ(list->fader_engines.size(), 1u);
  EXPECT_FALSE(list->fader_usable(0));
  list->next_state();
  frame();
  EXPECT_FALSE(list->switch_pending());
}

TEST_F(statelist_frames, the_randomiser_counts_state_time_and_rearms)
{
  standard_states();
  make();
  frame();
  list->randomizer_time = 0.5f;
  const size_t before = list->selected_state;
  frame(0.25);
  frame(0.25);
  EXPECT_FALSE(list->switch_pending());  // 0.5 - 0.5 is not below 0
  frame(0.25);
  EXPECT_TRUE(list->switch_pending());
  EXPECT_NE(list->selected_state, before);
  EXPECT_GE(list->randomizer_time, 10.0f);
  EXPECT_LE(list->randomizer_time, 24.985f);
  // It does not count during a switch.
  const float armed = list->randomizer_time;
  for (int i = 0; i < 8 && list->switch_pending(); ++i) frame(0.25);
  EXPECT_FALSE(list->switch_pending());
  EXPECT_EQ(list->randomizer_time, armed);
  // Off: nothing counts.
  list->set_randomizer(false);
  list->randomizer_time = 0.1f;
  frame(1.0);
  EXPECT_FALSE(list->switch_pending());
  EXPECT_EQ(list->randomizer_time, 0.1f);
}

TEST_F(statelist_frames, a_state_at_speed_zero_never_lets_the_randomiser_fire)
{
  write_file(root + "/data/visuals_player/still.state", solid_state(1, 0, 0));
  write_file(root + "/data/visuals_player/z_other.state", solid_state(0, 1, 0));
  make();
  frame();
  if (list->selected_state != 0) {
    list->select_visual(0);
    for (int i = 0; i < 10 && list->switch_pending(); ++i) frame(0.5);
  }
  list->current_engine->set_speed(0.0f);  // its frame time is now 0
  list->randomizer_time = 0.5f;
  for (int i = 0; i < 10; ++i) frame(1.0);
  EXPECT_FALSE(list->switch_pending());
  EXPECT_EQ(list->randomizer_time, 0.5f);
}

TEST_F(statelist_frames, one_state_reselects_itself)
{
  write_file(root + "/data/visuals_player/only.state", solid_state(0, 0, 1));
  make();
  frame();
  list->next_state();
  list->prev_state();
  list->select_visual(5);
  EXPECT_FALSE(list->switch_pending());
  list->randomizer_time = 0.01f;
  frame(0.1);
  EXPECT_FALSE(list->switch_pending());
  EXPECT_GE(list->randomizer_time, 10.0f);
}

TEST_F(statelist_frames, speed_and_fx_steps_reach_the_selected_states_engine)
{
  standard_states();
  make();
  frame();
  zel_engine* shown = list->current_engine;
  list->inc_speed();
  list->inc_amp();
  EXPECT_FLOAT_EQ(shown->speed, 1.04f);
  EXPECT_FLOAT_EQ(shown->get_engine_info()->amp, 1.05f);
  list->next_state();
  zel_engine* incoming = list->states[list->selected_state]->engine;
  ASSERT_NE(incoming, shown);
  list->inc_speed();
  list->dec_amp();
  // The step changed the incoming state's record, so its engine gets the value, not the shown one.
  EXPECT_FLOAT_EQ(incoming->speed, 1.04f);
  EXPECT_FLOAT_EQ(incoming->get_engine_info()->amp, 0.95f);
  EXPECT_FLOAT_EQ(shown->speed, 1.04f);
  EXPECT_FLOAT_EQ(shown->get_engine_info()->amp, 1.05f);
}

TEST_F(statelist_frames, audio_reaches_the_current_engine_in_arrays_that_never_shrink)
{
  standard_states();
  make();
  std::vector<float> block(1024);
  for (size_t i = 0; i < block.size(); ++i) block[i] = 0.001f * static_cast<float>(i + 1);
  list->set_sound_wave(block.data(), 512);
  EXPECT_EQ(list->sound_wave.array.used, 0u);  // before the first frame: dropped
  frame();
  zel_module_engine_info* info = list->current_engine->get_engine_info();

  list->set_sound_wave(block.data(), 1024);
  list->set_sound_freq(block.data(), 1024);
  EXPECT_EQ(list->sound_wave.array.used, 513u);
  EXPECT_EQ(list->sound_freq.array.used, 513u);
  EXPECT_EQ(info->get_float_array(0), &list->sound_wave);
  EXPECT_EQ(info->get_float_array(1), &list->sound_freq);
  EXPECT_EQ(list->sound_wave.array.elements[512], block[512]);

  const uint64_t capacity = list->sound_wave.array.allocated;
  const float* storage = list->sound_wave.array.elements;
  run_audio_block_table(
      [&](const float* wave, const float* spectrum, int count) {
        list->set_sound_wave(wave, count);
        list->set_sound_freq(spectrum, count);
      },
      list->sound_wave, list->sound_freq);
  EXPECT_EQ(list->sound_wave.array.allocated, capacity);
  EXPECT_EQ(list->sound_wave.array.elements, storage);  // no allocation per block
  // Blocks without values still register both arrays.
  EXPECT_EQ(info->get_float_array(0), &list->sound_wave);
  EXPECT_EQ(info->get_float_array(1), &list->sound_freq);
}

TEST_F(statelist_frames, a_first_short_block_is_padded_to_512)
{
  standard_states();
  make();
  frame();
  const float block[3] = {0.5f, -0.5f, 0.25f};
  list->set_sound_wave(block, 3);
  list->set_sound_freq(block, 3);
  for (const zel_engine_float_array* array : {&list->sound_wave, &list->sound_freq}) {
    ASSERT_EQ(array->array.used, 512u);
    EXPECT_EQ(array->array.elements[2], 0.25f);
    for (size_t i = 3; i < 512; ++i) ASSERT_EQ(array->array.elements[i], 0.0f) << i;
  }
}

TEST_F(statelist_frames, stop_makes_the_next_selection_reload_once)
{
  standard_states();
  make();
  frame();
  const size_t start = list->selected_state;
  list->stop();
  for (auto& record : list->states) EXPECT_TRUE(record->need_reload);
  // Everything stopped; the shown engine was also emptied.
  std::string out;
  const size_t other = (start + 1) % 3;
  list->current_engine = list->states[start]->engine;
  zel_capture_output([&] { list->select_visual(static_cast<int>(other)); }, &out, nullptr);
  EXPECT_EQ(out, "reloading state\n");
  EXPECT_FALSE(list->states[other]->need_reload);
  for (int i = 0; i < 8 && list->switch_pending(); ++i) frame(0.3);
  EXPECT_FALSE(list->switch_pending());
  frame();
  const rgb c = centre();
  EXPECT_EQ(c.r + c.g + c.b, 255);  // the reloaded state draws again
  zel_capture_output([&] { list->select_visual(static_cast<int>(other)); }, &out, nullptr);
  EXPECT_EQ(out, "");
}

TEST_F(statelist_frames, a_stopped_engine_is_reloaded_when_its_state_is_selected_again)
{
  standard_states(false);
  make();
  frame();
  const size_t shown = list->selected_state;
  // A shutdown request from a state stops its engine; showing the state again brings it back.
  list->current_engine->stop();
  list->next_state();
  frame();
  std::string out;
  zel_capture_output([&] { list->select_visual(static_cast<int>(shown)); }, &out, nullptr);
  EXPECT_EQ(out, "reloading state\n");
  frame();
  EXPECT_FALSE(list->states[shown]->engine->halted);
  const rgb c = centre();
  EXPECT_EQ(c.r + c.g + c.b, 255);
}

TEST_F(statelist_frames, meta_getters_describe_the_selected_state)
{
  write_file(root + "/data/visuals_player/m.state",
             "meta_set " + std::string("TmFtZXxDcmVhdG9yfENvbXBhbnk=") + "\n" + solid_state(1, 1, 1));
  make();
  EXPECT_EQ(str(list->get_meta_visual_name()), "");  // no engine yet
  frame();
  EXPECT_EQ(str(list->get_meta_visual_name()), "Name");
  EXPECT_EQ(str(list->get_meta_visual_creator()), "Creator");
  EXPECT_EQ(str(list->get_meta_visual_company()), "Company");
  EXPECT_EQ(str(list->get_meta_visual_filename()), root + "/data/visuals_player/m.state");
}

TEST_F(statelist_frames, every_state_failing_leaves_frames_empty)
{
  write_file(root + "/data/visuals_player/bad1.state", broken_state());
  write_file(root + "/data/visuals_player/bad2.state", broken_state());
  make();
  frame();
  EXPECT_TRUE(list->states.empty());
  EXPECT_EQ(list->current_engine, nullptr);
  frame();
  list->next_state();
  list->set_sound_wave(nullptr, 0);
}

// ---- the guard --------------------------------------------------------------------------

// The guard's timing frame by frame, on the manual clock: what an engine issues moves the clock
// at once, its pixels only when the GL work is waited for (the guard's finish as each run ends, or
// the host's swap after the frame). Every frame of an engine is its own cost with its pixels, the
// first included: one frame past the hard limit stops it at once; two past the limit within the
// window stop it, whatever the frames between them; what waits outside every engine stops nothing.
TEST_F(statelist_frames, the_guard_times_each_engines_own_cost_in_every_frame)
{
  const std::string loading_file = root + "/loading.state";
  write_file(loading_file, never_loading_state(1, 1, 0));
  const std::string solid_file = root + "/solid.state";
  write_file(solid_file, solid_state(1, 0, 0));
  zel_engine a(registry(), &clock), b(registry(), &clock), f(registry(), &clock);
  for (zel_engine* e : {&a, &b, &f}) ASSERT_TRUE(e->start());
  ASSERT_EQ(a.load_state(zel_string(solid_file.c_str()), nullptr), 0);
  ASSERT_EQ(f.load_state(zel_string(solid_file.c_str()), nullptr), 0);
  ASSERT_EQ(b.load_state(zel_string(loading_file.c_str()), nullptr), 0);
  for (zel_engine* e : {&a, &b, &f}) ASSERT_TRUE(e->render());
  ASSERT_NE(b.get_modules_left_to_load(), 0);

  struct run {
    zel_engine* engine;
    double issue, pixels;  // seconds
  };
  struct frame_spec {
    std::vector<run> runs;
    double outside;  // seconds the host and the machine take besides
  };
  const double fast = 0.004, slow = 1.5, host = 1.0 / 30.0;
  const frame_spec quick{{{&a, fast, fast}}, host};
  const frame_spec slow_pixels{{{&a, fast, slow}}, host};
  const frame_spec frozen{{{&a, fast, 4.0}}, host};
  auto repeat = [](std::vector<frame_spec> frames, const frame_spec& f, int n) {
    for (int i = 0; i < n; ++i) frames.push_back(f);
    return frames;
  };
  // Fast frames for about this many seconds.
  auto quick_for = [&](std::vector<frame_spec> frames, double seconds) {
    return repeat(std::move(frames), quick, static_cast<int>(seconds / (2 * fast + host)));
  };
  using verdict = zel_state_guard::verdict;
  struct pattern {
    const char* name;
    std::vector<frame_spec> frames;
    int stopped_at;  // frame index of the verdict; -1: none
    verdict::kind kind;
    zel_engine* named;
    const char* text;  // what describe says, when checked
  };
  const std::vector<pattern> patterns = {
      {"healthy frames", repeat({}, quick, 50), -1, verdict::none, nullptr, nullptr},
      {"the first frame past the hard limit", {frozen}, 0, verdict::too_slow, &a,
       "its frame took 4.00 s, beyond the limit state_frame_hard_ms (3000)"},
      {"slow once in 30 s of fast frames, past the hard limit: at that frame",
       repeat(quick_for(repeat(quick_for({}, 15.0), frozen, 1), 15.0), frozen, 1), static_cast<int>(15.0 / (2 * fast + host)),
       verdict::too_slow, &a, nullptr},
      {"slow pixels in a row", {slow_pixels, slow_pixels, slow_pixels}, 1, verdict::slow, &a,
       "its frames took 1.50 s and 1.50 s, beyond the limit state_frame_ms (1000)"},
      {"every other frame", {slow_pixels, quick, slow_pixels, quick, slow_pixels}, 2, verdict::slow, &a, nullptr},
      {"two slow frames 30 s apart", repeat(quick_for({slow_pixels}, 30.0), slow_pixels, 1),
       static_cast<int>(30.0 / (2 * fast + host)) + 1, verdict::slow, &a, nullptr},
      {"two slow frames further apart than a minute", repeat(quick_for({slow_pixels}, 62.0), slow_pixels, 1), -1,
       verdict::none, nullptr, nullptr},
      {"a stall outside every engine", repeat({}, {{{&a, fast, fast}, {&f, fast, fast}}, 4.0}, 20), -1, verdict::none,
       nullptr, nullptr},
      {"a fader after a slow state: the state",
       repeat({}, {{{&a, fast, slow}, {&b, fast, fast}, {&f, fast, fast}}, host}, 3), 1, verdict::slow, &a, nullptr},
      {"slow in what it issues", repeat({}, {{{&a, slow, fast}}, host}, 3), 1, verdict::slow, &a, nullptr},
      {"a loading state's slow commands count as well", repeat({}, {{{&b, slow, fast}}, host}, 3), 1, verdict::slow, &b,
       nullptr},
      {"runs of one engine in a frame add up", repeat({}, {{{&a, fast, 0.6}, {&b, fast, fast}, {&a, fast, 0.6}}, host}, 3),
       1, verdict::slow, &a, nullptr},
  };
  for (const pattern& p : patterns) {
    SCOPED_TRACE(p.name);
    double pending = 0.0;  // pixels asked for and not drawn yet
    auto wait_for_pixels = [&] {
      clock.advance(pending);
      pending = 0.0;
    };
    zel_state_guard guard(&clock, nullptr);
    guard.set_gl_timer(std::make_unique<zel_gl_finish_timer>(wait_for_pixels));
    int stopped_at = -1;
    verdict first;
    for (size_t i = 0; i < p.frames.size(); ++i) {
      guard.begin_frame();
      for (const run& r : p.frames[i].runs) {
        guard.engine_starts(r.engine);
        clock.advance(r.issue);
        pending += r.pixels;
        guard.engine_ran(r.engine);
      }
      const verdict v = guard.end_frame();
      if (v && stopped_at < 0) {
        stopped_at = static_cast<int>(i);
        first = v;
      }
      wait_for_pixels();  // the host's swap
      clock.advance(p.frames[i].outside);
    }
    EXPECT_EQ(stopped_at, p.stopped_at);
    EXPECT_EQ(first.reason, p.kind);
    if (p.named) {
      EXPECT_EQ(first.engine, p.named);
    }
    if (p.text) {
      EXPECT_EQ(zel_state_guard::describe(first), p.text);
    }
  }
}

// An engine whose frame is past the hard limit already is known as such within the frame, so that
// the player gives it no more work there (it is stopped at the frame's end); a new frame starts
// afresh.
TEST_F(statelist_frames, the_guard_tells_within_a_frame_that_an_engine_is_past_the_hard_limit)
{
  zel_engine a(registry(), &clock), b(registry(), &clock);
  for (zel_engine* e : {&a, &b}) ASSERT_TRUE(e->start());
  zel_state_guard guard(&clock, nullptr);
  auto run = [&](zel_engine* e, double seconds) {
    guard.engine_starts(e);
    clock.advance(seconds);
    guard.engine_ran(e);
  };
  guard.begin_frame();
  EXPECT_FALSE(guard.past_hard_limit(&a));
  run(&a, 2.0);
  EXPECT_FALSE(guard.past_hard_limit(&a));
  run(&a, 1.5);  // the frame's runs add up
  EXPECT_TRUE(guard.past_hard_limit(&a));
  run(&b, 0.5);
  EXPECT_FALSE(guard.past_hard_limit(&b));
  const zel_state_guard::verdict v = guard.end_frame();
  EXPECT_EQ(v.reason, zel_state_guard::verdict::too_slow);
  EXPECT_EQ(v.engine, &a);
  guard.begin_frame();
  EXPECT_FALSE(guard.past_hard_limit(&a));
}

// On a GPU a run's pixels are read back from a timer query a frame or more later, without
// waiting: the frame is judged once they are known. Here with a stand-in whose results come the
// frame after their run.
TEST_F(statelist_frames, the_guard_judges_a_frame_once_its_gl_work_is_known)
{
  class late_timer : public zel_gl_work_timer {
   public:
    std::vector<std::pair<uint64_t, double>> ready, next;
    double pixels = 0.0;
    void run_starts() override {}
    bool run_ends(uint64_t run) override
    {
      next.push_back({run, pixels});
      return true;
    }
    void collect(const std::function<void(uint64_t, double)>& done) override
    {
      for (const auto& r : ready) done(r.first, r.second);
      ready = next;
      next.clear();
    }
  };
  zel_engine a(registry(), &clock);
  ASSERT_TRUE(a.start());
  zel_state_guard guard(&clock, nullptr);
  auto timer = std::make_unique<late_timer>();
  late_timer* gpu = timer.get();
  guard.set_gl_timer(std::move(timer));
  const double gpu_seconds[] = {0.01, 4.0, 0.01, 0.01};
  int stopped_at = -1;
  for (int i = 0; i < 4 && stopped_at < 0; ++i) {
    guard.begin_frame();
    guard.engine_starts(&a);
    clock.advance(0.005);
    gpu->pixels = gpu_seconds[i];
    guard.engine_ran(&a);
    const zel_state_guard::verdict v = guard.end_frame();
    if (v) {
      stopped_at = i;
      EXPECT_EQ(v.reason, zel_state_guard::verdict::too_slow);
      EXPECT_NEAR(v.seconds[1], 4.005, 1e-9);
    }
  }
  // Frame 1's pixels come in during frame 2's end.
  EXPECT_EQ(stopped_at, 2);
}

// Held-up time comes from the scheduler's statistics of the threads that run a state: a run that
// shares its processor with another process is charged only its own time; a run that waits by
// itself (a sleep, as a module blocking on something) is charged its wait, also while another
// thread of the process keeps a processor busy. On the real clock, with a limit of 200 ms.
TEST_F(statelist_frames, held_up_time_is_what_the_machine_kept_the_run_waiting)
{
  zel_sched_held_up_time probe("");
  if (!probe.available()) GTEST_SKIP() << "no scheduler statistics here";
  zel_engine e(registry(), &clock);
  ASSERT_TRUE(e.start());
  auto thread_cpu = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  auto work = [&](double seconds) {
    const double until = thread_cpu() + seconds;
    while (thread_cpu() < until) {
    }
  };
  // This thread and a spinning process on one processor.
  const int cpu = sched_getcpu();
  ASSERT_GE(cpu, 0);
  cpu_set_t before, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  auto competitor = [&] {
    const pid_t child = fork();
    if (child == 0) {
      sched_setaffinity(0, sizeof one, &one);
      for (;;) {
      }
    }
    return child;
  };
  struct row {
    const char* name;
    bool shares_its_processor;
    bool spinning_thread;  // another thread of the process keeps another processor busy
    std::function<void()> run;
    bool slow;
  };
  const row rows[] = {
      {"works 300 ms", false, false, [&] { work(0.3); }, true},
      {"works 120 ms on a processor shared with a spinning process", true, false, [&] { work(0.12); }, false},
      {"sleeps 300 ms", false, false, [] { usleep(300000); }, true},
      {"sleeps 300 ms while another thread spins", false, true, [] { usleep(300000); }, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    pid_t child = -1;
    std::atomic<bool> spin{r.spinning_thread};
    std::thread spinner([&] {
      while (spin) {
      }
    });
    if (r.shares_its_processor) {
      ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
      child = competitor();
      ASSERT_GT(child, 0);
    }
    zel_state_guard guard(&zel_engine_monotonic_clock::instance, nullptr);
    guard.set_held_up_time(std::make_unique<zel_sched_held_up_time>(""));
    guard.set_frame_limit_ms(200);
    zel_state_guard::verdict v;
    for (int frame = 0; frame < 2 && !v; ++frame) {
      guard.begin_frame();
      guard.engine_starts(&e);
      r.run();
      guard.engine_ran(&e);
      v = guard.end_frame();
    }
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    sched_setaffinity(0, sizeof before, &before);
    spin = false;
    spinner.join();
    EXPECT_EQ(v.reason, r.slow ? zel_state_guard::verdict::slow : zel_state_guard::verdict::none)
        << "worst frame " << guard.worst_frame_seconds() << " s";
  }
}

// Memory blamed on the state that grew it, frame by frame, on a resident-memory file the test
// writes: each engine's runs' growth beyond their charges plus what its budget was charged, the
// largest when a quarter of the growth or more. The state named has every further charge refused
// and its decodes cancelled. A stopped state's memory counts as given back whether or not it is,
// and the baseline never moves: the states left get no new room.
TEST_F(statelist_frames, the_guard_blames_memory_on_the_state_that_grew_it)
{
  zel_engine hostile(registry(), &clock), legit(registry(), &clock), second(registry(), &clock);
  for (zel_engine* e : {&hostile, &legit, &second}) ASSERT_TRUE(e->start());
  const uint64_t page = page_bytes();
  statm = root + "/statm";
  uint64_t resident = 1000;
  write_statm(statm, resident);
  zel_state_guard guard(&clock, statm.c_str());
  guard.set_memory_growth_limit(100 * page);
  guard.take_baseline();
  ASSERT_EQ(guard.baseline(), 1000 * page);

  struct run {
    zel_engine* engine;
    uint64_t grows;    // pages the process grows in its run
    uint64_t charges;  // of them, pages its budget is charged
  };
  struct row {
    const char* name;
    std::vector<run> runs;
    zel_engine* worker;  // charges its budget between runs, and the process grows as much
    uint64_t worker_pages;
    int64_t set_resident;  // pages written before the frame; < 0: as it is
    zel_engine* named;     // null: no verdict
    uint64_t given_back;   // after a verdict, the pages the drop gives back
  };
  const std::vector<row> rows = {
      {"growth no state made stops none", {{&hostile, 0, 0}}, nullptr, 0, 1200, nullptr, 0},
      {"back", {{&hostile, 0, 0}}, nullptr, 0, 1000, nullptr, 0},
      {"the hostile state grows, a legitimate one loads behind", {{&hostile, 60, 0}, {&legit, 10, 10}}, &legit, 20,
       -1, nullptr, 0},
      {"past the limit: the one that grew, not the one loading", {{&hostile, 40, 0}, {&legit, 5, 5}}, nullptr, 0, -1,
       &hostile, 10},
      {"still held: no one grew it", {{&legit, 0, 0}}, nullptr, 0, -1, nullptr, 0},
      {"a state's frames churning a little while it is still held: none", {{&legit, 2, 0}}, nullptr, 0, -1, nullptr, 0},
      {"a second hostile state gets no new room", {{&legit, 0, 0}, {&second, 10, 0}}, nullptr, 0, -1, &second, 100},
      {"all given back: the legitimate state plays on", {{&legit, 0, 0}}, nullptr, 0, -1, nullptr, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.set_resident >= 0) resident = static_cast<uint64_t>(r.set_resident);
    if (r.worker) {
      ASSERT_TRUE(r.worker->get_engine_info()->budget()->take(r.worker_pages * page));
      resident += r.worker_pages;
    }
    write_statm(statm, resident);
    guard.begin_frame();
    for (const run& x : r.runs) {
      guard.engine_starts(x.engine);
      if (x.charges) {
        ASSERT_TRUE(x.engine->get_engine_info()->budget()->take(x.charges * page));
      }
      resident += x.grows;
      write_statm(statm, resident);
      guard.engine_ran(x.engine);
    }
    const zel_state_guard::verdict v = guard.end_frame();
    ASSERT_EQ(v.engine, r.named);
    if (!v) continue;
    EXPECT_EQ(v.reason, zel_state_guard::verdict::memory);
    EXPECT_EQ(v.growth, (resident - 1000) * page);
    EXPECT_TRUE(v.engine->get_engine_info()->budget()->refusing());
    EXPECT_TRUE(v.engine->filesystem.cancelled());
    EXPECT_FALSE(legit.get_engine_info()->budget()->refusing());
    guard.forget(v.engine);
    resident -= r.given_back;
    write_statm(statm, resident);
    guard.after_drop();
    EXPECT_EQ(guard.baseline(), 1000 * page);
  }
  legit.get_engine_info()->budget()->give(35 * page);

  // The process's own file reads what its status says.
  zel_state_guard real(&clock);
  const uint64_t own = real.resident_bytes();
  long kb = 0;
  for (const std::string& line : {read_file("/proc/self/status")})
    if (const size_t at = line.find("VmRSS:"); at != std::string::npos) kb = std::atol(line.c_str() + at + 6);
  ASSERT_GT(kb, 0);
  EXPECT_NEAR(static_cast<double>(own), kb * 1024.0, kb * 1024.0 * 0.2);
}

// A state's growth follows what it holds now: a state released (its memory given back) and loaded
// again, however often, is charged only what its last load grew; one released that gave all back
// is not named for growth outside every run. On the test's resident-memory file.
TEST_F(statelist_frames, the_guard_forgets_what_a_released_state_grew)
{
  zel_engine hostile(registry(), &clock), legit(registry(), &clock);
  for (zel_engine* e : {&hostile, &legit}) ASSERT_TRUE(e->start());
  statm = root + "/statm";
  uint64_t resident = 1000;
  write_statm(statm, resident);
  zel_state_guard guard(&clock, statm.c_str());
  guard.set_memory_growth_limit(100 * page_bytes());
  guard.take_baseline();
  auto run = [&](zel_engine* e, int64_t pages) {
    guard.engine_starts(e);
    resident = static_cast<uint64_t>(static_cast<int64_t>(resident) + pages);
    write_statm(statm, resident);
    guard.engine_ran(e);
  };
  auto frame = [&](const std::function<void()>& runs) {
    guard.begin_frame();
    runs();
    return guard.end_frame();
  };
  // Loaded, released, loaded again; what a release gives back may reach the process later,
  // outside its runs (the allocator's, the driver's).
  for (int load = 0; load < 4; ++load) {
    if (load > 0) {
      guard.released(&legit);
      resident -= 60;
      write_statm(statm, resident);
    }
    EXPECT_FALSE(frame([&] { run(&legit, 60); }));
  }
  // The hostile state grows past the limit beside what the legitimate one holds now.
  const zel_state_guard::verdict v = frame([&] { run(&hostile, 80); });
  EXPECT_EQ(v.reason, zel_state_guard::verdict::memory);
  EXPECT_EQ(v.engine, &hostile);
  EXPECT_FALSE(legit.get_engine_info()->budget()->refusing());

  // Released with everything given back, then the process grows outside every run: no one.
  zel_engine other(registry(), &clock);
  ASSERT_TRUE(other.start());
  resident = 1000;
  write_statm(statm, resident);
  zel_state_guard fresh(&clock, statm.c_str());
  fresh.set_memory_growth_limit(100 * page_bytes());
  fresh.take_baseline();
  fresh.begin_frame();
  fresh.engine_starts(&other);
  write_statm(statm, resident + 60);
  fresh.engine_ran(&other);
  EXPECT_FALSE(fresh.end_frame());
  fresh.released(&other);
  write_statm(statm, resident + 150);
  fresh.begin_frame();
  EXPECT_FALSE(fresh.end_frame());
}

// The watchdog acts within a run that grows the memory past the limit, before the run ends: the
// state's budget refuses from then on and its decodes are cancelled; the frame's end names it.
TEST_F(statelist_frames, the_guard_watchdog_refuses_a_state_growing_within_its_run)
{
  zel_engine e(registry(), &clock);
  ASSERT_TRUE(e.start());
  statm = root + "/statm";
  write_statm(statm, 1000);
  zel_state_guard guard(&clock, statm.c_str());
  guard.set_memory_growth_limit(100 * page_bytes());
  guard.take_baseline();
  guard.start_watchdog();
  guard.begin_frame();
  guard.engine_starts(&e);
  write_statm(statm, 1200);
  zel_state_budget* budget = e.get_engine_info()->budget();
  for (int i = 0; i < 2000 && !budget->refusing(); ++i) usleep(5000);
  EXPECT_TRUE(budget->refusing());
  EXPECT_TRUE(e.filesystem.cancelled());
  EXPECT_FALSE(budget->take(1));
  guard.engine_ran(&e);
  const zel_state_guard::verdict v = guard.end_frame();
  EXPECT_EQ(v.reason, zel_state_guard::verdict::memory);
  EXPECT_EQ(v.engine, &e);
  guard.stop_watchdog();
}

// The state shown is stopped: the player switches to the state after it, which fades in from
// black; the stopped state's name stays in the file list (the host's presets).
TEST_F(statelist_frames, the_guard_stops_the_state_shown_and_the_next_fades_in_from_black)
{
  standard_states();
  make();
  fake_memory();
  frame();
  show("a_red");
  EXPECT_EQ(trip(list->current_engine), memory_stop(file_of("a_red")));
  ASSERT_EQ(list->states.size(), 2u);
  EXPECT_EQ(list->get_state_file_list()->size(), 3u);
  EXPECT_EQ(index_of("a_red"), list->states.size());
  EXPECT_EQ(list->current_engine, nullptr);
  ASSERT_TRUE(list->switch_pending());
  EXPECT_EQ(list->selected_state, index_of("b_green"));
  frame(0.1);  // loaded: the fade starts, still at 0
  EXPECT_EQ(list->transition_time, 1.0f);
  rgb c = centre();
  EXPECT_EQ(c.r + c.g + c.b, 0);
  frame(0.5);
  frame(0.25);  // half way
  c = centre();
  EXPECT_NEAR(c.g, 127, 3);
  EXPECT_EQ(c.r + c.b, 0);
  for (int i = 0; i < 10 && list->switch_pending(); ++i) frame(0.25);
  ASSERT_FALSE(list->switch_pending());
  EXPECT_EQ(list->current_engine, list->states[index_of("b_green")]->engine);
  c = centre();
  EXPECT_EQ(c.g, 255);
}

// A switch whose incoming state is stopped ends, and the state shown stays; one whose outgoing
// state is stopped goes on to the incoming one, from black.
TEST_F(statelist_frames, the_guard_stops_either_state_of_a_switch)
{
  for (const bool incoming : {true, false}) {
    SCOPED_TRACE(incoming ? "incoming" : "outgoing");
    standard_states();
    make();
    fake_memory();
    frame();
    show("a_red");
    zel_engine* red = list->current_engine;
    list->select_visual(static_cast<int>(index_of("c_blue")));
    frame(0.1);
    ASSERT_EQ(list->transition_time, 1.0f);
    zel_engine* blue = list->states[index_of("c_blue")]->engine;
    EXPECT_EQ(trip(incoming ? blue : red, 0.25), memory_stop(file_of(incoming ? "c_blue" : "a_red")));
    ASSERT_EQ(list->states.size(), 2u);
    EXPECT_EQ(list->get_state_file_list()->size(), 3u);
    if (incoming) {
      EXPECT_FALSE(list->switch_pending());
      EXPECT_EQ(list->current_engine, red);
      EXPECT_EQ(list->selected_state, index_of("a_red"));
      EXPECT_EQ(list->transition_time, 2.0f);
      frame();
      const rgb c = centre();
      EXPECT_EQ(c.r, 255);
      EXPECT_EQ(c.b, 0);
    } else {
      EXPECT_TRUE(list->switch_pending());
      EXPECT_EQ(list->current_engine, nullptr);
      EXPECT_EQ(list->selected_state, index_of("c_blue"));
      frame(0.25);  // position 0.25, over black
      rgb c = centre();
      EXPECT_NEAR(c.b, 64, 3);
      EXPECT_EQ(c.r + c.g, 0);
      for (int i = 0; i < 10 && list->switch_pending(); ++i) frame(0.25);
      ASSERT_FALSE(list->switch_pending());
      EXPECT_EQ(list->current_engine, blue);
      c = centre();
      EXPECT_EQ(c.b, 255);
    }
    list.reset();
    root = temp_folder("frames");
  }
}

// A fader that is stopped is never used again, and the switch it was fading cuts.
TEST_F(statelist_frames, the_guard_stops_a_fader_and_the_switch_cuts)
{
  standard_states();
  make();
  fake_memory();
  frame();
  show("a_red");
  list->select_visual(static_cast<int>(index_of("c_blue")));
  frame(0.1);
  frame(0.25);
  ASSERT_TRUE(list->switch_pending());
  EXPECT_EQ(trip(list->fader_engines.at(list->fader_index), 0.25),
            memory_stop(root + "/data/visuals_faders/dissolve.state"));
  ASSERT_EQ(list->fader_engines.size(), 1u);
  EXPECT_EQ(list->fader_engines[0], nullptr);
  EXPECT_FALSE(list->fader_usable(0));
  EXPECT_EQ(list->states.size(), 3u);
  frame();
  EXPECT_FALSE(list->switch_pending());
  EXPECT_EQ(list->current_engine, list->states[index_of("c_blue")]->engine);
  const rgb c = centre();
  EXPECT_EQ(c.b, 255);
  EXPECT_EQ(c.r, 0);
  // Later switches cut at once.
  list->next_state();
  frame();
  EXPECT_FALSE(list->switch_pending());
}

// Every state stopped: every later frame returns at once, and requests find nothing.
TEST_F(statelist_frames, the_guard_stopping_every_state_leaves_frames_empty)
{
  standard_states();
  make();
  fake_memory();
  frame();
  for (int i = 0; i < 3; ++i) {
    ASSERT_FALSE(list->states.empty());
    zel_engine* engine = list->current_engine ? list->current_engine : list->states[list->selected_state]->engine;
    EXPECT_NE(trip(engine).find(" stopped: "), std::string::npos);
  }
  EXPECT_TRUE(list->states.empty());
  EXPECT_EQ(list->current_engine, nullptr);
  EXPECT_EQ(list->get_state_file_list()->size(), 3u);
  std::string out, err;
  zel_capture_output(
      [&] {
        frame();
        list->next_state();
        list->prev_state();
        list->select_visual(0);
        list->random_state();
        frame();
      },
      &out, &err);
  EXPECT_EQ(out + err, "");
  EXPECT_EQ(str(list->get_meta_visual_filename()), "");
  EXPECT_EQ(str(list->state_loading()), "");
}

// Memory that stays held after a drop (the allocator's, the driver's) does not have the guard
// stop the states left one after another: no state grew it. The limit stays where it was.
TEST_F(statelist_frames, memory_still_held_after_a_drop_stops_no_other_state)
{
  standard_states();
  make();
  frame();
  // Every state loaded: none grows from here.
  for (int i = 0; i < 100 && !list->preload_done; ++i) frame();
  fake_memory();
  zel_engine* shown = list->current_engine;
  shown->get_engine_info()->budget()->take(1000 * page_bytes());
  write_statm(statm, 2000);
  std::string err;
  zel_capture_output(
      [&] {
        for (int i = 0; i < 20; ++i) frame(0.1);
      },
      nullptr, &err);
  EXPECT_EQ(lines_of_ours(err), 1) << err;
  EXPECT_EQ(list->states.size(), 2u);
  EXPECT_EQ(list->guard.baseline(), 1000 * page_bytes());
  EXPECT_FALSE(list->switch_pending());
}

// ---- the guard on the real clock and the real driver, the host's swap as a wait for the GL work

class statelist_guard_frames : public statelist_frames {
 protected:
  // Fragment program steps a pixel that make a frame of the test's window take about a second
  // here (0.4 to 1.5 s, idle to busy): well past the tests' lower limit, under the hard limit.
  static constexpr int slow_loops = 80000;
  static constexpr uint64_t test_limit_ms = 200;

  // What a host does: the player's frame, then the swap, which waits for the pixels.
  void host_frame()
  {
    zel_gl_state::instance.viewport_set(0, 0, window_width, window_height);
    list->render();
    glFinish();
  }

  // The guard looks away from what the player does before the test watches (a slow state that
  // starts gets its unseen draws in the first frame).
  void look_away()
  {
    list->guard.set_frame_limit_ms(3600 * 1000);
    list->guard.set_hard_frame_limit_ms(3600 * 1000);
  }

  // Shows the state (the guard looking away meanwhile), then lowers the frame limit.
  void show_then_watch(const std::string& file_part)
  {
    look_away();
    const size_t index = index_of(file_part);
    ASSERT_LT(index, list->states.size());
    if (list->selected_state != index) list->select_visual(static_cast<int>(index));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (list->switch_pending() && std::chrono::steady_clock::now() < give_up) host_frame();
    EXPECT_FALSE(list->switch_pending());
    list->guard.set_frame_limit_ms(test_limit_ms);
    list->guard.set_hard_frame_limit_ms(zel_limits::state_frame_hard_ms.value);
  }

  std::string stopped_line(const std::string& file_part) const
  {
    return "zelu: state " + file_of(file_part) + " stopped: its frame";
  }
};

// A state whose cost is in its pixels, drawn to the screen: issuing it takes no time, the swap
// waits for it. It is stopped within three frames; the other state is shown.
TEST_F(statelist_guard_frames, a_state_whose_cost_is_in_its_pixels_is_stopped)
{
  write_file(root + "/data/visuals_player/a_red.state", solid_state(1, 0, 0));
  write_file(root + "/data/visuals_player/b_pixels.state", pixel_cost_state(slow_loops));
  make(nullptr);
  look_away();
  std::string err;
  int frames = 0;
  zel_capture_output(
      [&] {
        host_frame();
        show_then_watch("b_pixels");
        for (; frames < 10 && index_of("b_pixels") < list->states.size(); ++frames) host_frame();
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (list->switch_pending() && std::chrono::steady_clock::now() < give_up) host_frame();
      },
      nullptr, &err);
  EXPECT_EQ(ours(err).rfind(stopped_line("b_pixels"), 0), 0u) << err;
  EXPECT_EQ(lines_of_ours(err), 1) << err;
  EXPECT_LE(frames, 3);
  ASSERT_EQ(list->states.size(), 1u);
  host_frame();
  EXPECT_EQ(centre().r, 255);
  std::printf("%d frames shown, worst %.3f s: %s", frames, list->guard.worst_frame_seconds(), err.c_str());
}

// A state loading ahead, never shown, whose unseen draws are slow is stopped as a state shown
// would be (its loading steps are its own frames), and the state shown stays.
TEST_F(statelist_guard_frames, a_state_loading_ahead_whose_draws_are_slow_is_stopped)
{
  write_file(root + "/data/visuals_player/a_pixels.state", pixel_cost_state(slow_loops));
  write_file(root + "/data/visuals_player/b_red.state", solid_state(1, 0, 0));
  make(nullptr);
  list->guard.set_frame_limit_ms(test_limit_ms);
  std::string err;
  zel_capture_output(
      [&] {
        host_frame();
        for (int i = 0; i < 40 && index_of("a_pixels") < list->states.size(); ++i) host_frame();
      },
      nullptr, &err);
  // The fixed seed starts on the red state.
  ASSERT_EQ(str(list->states[list->selected_state]->state_name), file_of("b_red"));
  EXPECT_EQ(ours(err).rfind(stopped_line("a_pixels"), 0), 0u) << err;
  EXPECT_EQ(lines_of_ours(err), 1) << err;
  ASSERT_EQ(list->states.size(), 1u);
  EXPECT_FALSE(list->switch_pending());
  EXPECT_EQ(list->current_engine, list->states[0]->engine);
  host_frame();
  EXPECT_EQ(centre().r, 255);
}

// A switch away from a slow state (to one that takes long to load, so that the switch lasts): the
// fader waits for the slow state's picture in every frame, yet the slow state is the one stopped,
// and the fader stays.
TEST_F(statelist_guard_frames, a_switch_away_from_a_slow_state_stops_it_and_keeps_the_fader)
{
  write_file(root + "/data/visuals_faders/dissolve.state", dissolve_fader());
  write_file(root + "/data/visuals_player/a_waits.state", never_loading_state(0, 1, 0));
  write_file(root + "/data/visuals_player/b_pixels.state", pixel_cost_state(slow_loops));
  make(nullptr);
  look_away();
  std::string err;
  zel_capture_output(
      [&] {
        host_frame();
        show_then_watch("b_pixels");
        list->select_visual(static_cast<int>(index_of("a_waits")));
        for (int i = 0; i < 10 && index_of("b_pixels") < list->states.size(); ++i) host_frame();
      },
      nullptr, &err);
  EXPECT_EQ(ours(err).rfind(stopped_line("b_pixels"), 0), 0u) << err;
  EXPECT_EQ(lines_of_ours(err), 1) << err;
  ASSERT_EQ(list->fader_engines.size(), 1u);
  EXPECT_NE(list->fader_engines[0], nullptr);
  EXPECT_TRUE(list->fader_usable(0));
  EXPECT_TRUE(list->switch_pending());
  std::printf("%s", err.c_str());
}

// The whole process stalls between frames (a sleep outside every engine, as a busy machine or a
// host that blocks does): the host's frames pass the limit, the guard measures, nothing is stopped.
TEST_F(statelist_guard_frames, a_stall_outside_every_engine_stops_nothing)
{
  standard_states();
  make(nullptr);
  look_away();
  std::string err;
  zel_capture_output(
      [&] {
        host_frame();
        show_then_watch("a_red");
        list->select_visual(static_cast<int>(index_of("b_green")));
        for (int i = 0; i < 12; ++i) {
          host_frame();
          usleep(static_cast<useconds_t>(test_limit_ms * 1500));
        }
      },
      nullptr, &err);
  EXPECT_EQ(err, "");
  EXPECT_EQ(list->states.size(), 3u);
  EXPECT_NE(list->fader_engines[0], nullptr);
  EXPECT_GT(list->guard.finishes(), 0u);
}

// For real: a state whose frames take long (lower frame limit), and one that holds much memory
// (lower memory limit), beside two plain ones, on the real clock and the process's own memory.
// Each is stopped with its figures; the player goes on and shows a plain state.
TEST_F(statelist_frames, the_guard_stops_a_really_slow_state_and_one_that_really_holds_too_much)
{
  struct row {
    const char* name;
    std::string script;
    uint64_t frame_ms;
    uint64_t memory;
    const char* says;
  };
  const row rows[] = {
      {"slow", slow_state(4), 100, zel_limits::process_memory_growth_bytes.value,
       " stopped: its frames took "},
      {"big", big_surface_state(), zel_limits::state_frame_ms.value, 128u << 20,
       " stopped: the process's memory grew by "},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    root = temp_folder("frames");
    write_file(root + "/data/visuals_faders/dissolve.state", dissolve_fader());
    write_file(root + "/data/visuals_player/a_red.state", solid_state(1, 0, 0));
    write_file(root + "/data/visuals_player/b_green.state", solid_state(0, 1, 0));
    write_file(root + "/data/visuals_player/c_hostile.state", r.script);
    make(nullptr);
    list->guard.set_frame_limit_ms(r.frame_ms);
    list->guard.set_memory_growth_limit(r.memory);
    auto real_frame = [&] {
      zel_gl_state::instance.viewport_set(0, 0, window_width, window_height);
      list->render();
    };
    std::string err;
    zel_capture_output(
        [&] {
          real_frame();
          // What the first frame loaded is in the guard's baseline: the hostile state, if loaded,
          // is shown away from and released as stop() leaves a state, and the baseline taken
          // again, so that it grows again behind the switch to it.
          size_t hostile = index_of("c_hostile");
          if (list->selected_state == hostile) {
            list->select_visual(static_cast<int>((hostile + 1) % list->states.size()));
            while (list->switch_pending()) real_frame();
          }
          // The slow one may have been stopped meanwhile, as the state shown.
          hostile = index_of("c_hostile");
          if (hostile < list->states.size()) {
            if (zel_engine* engine = list->states[hostile]->engine) {
              engine->stop();
              engine->unload_state();
              list->states[hostile]->need_reload = true;
            }
            malloc_trim(0);
            list->guard.take_baseline();
            list->select_visual(static_cast<int>(hostile));
          }
          for (int i = 0; i < 200 && index_of("c_hostile") < list->states.size(); ++i) real_frame();
          // The player goes on: a switch away from it ends after its second of fade.
          const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
          while (list->switch_pending() && std::chrono::steady_clock::now() < give_up) real_frame();
        },
        nullptr, &err);
    const std::string line = "zelu: state " + file_of("c_hostile") + r.says;
    EXPECT_EQ(err.rfind(line, 0), 0u) << err;
    EXPECT_EQ(lines_of_ours(err), 1) << err;
    ASSERT_EQ(list->states.size(), 2u);
    EXPECT_EQ(list->get_state_file_list()->size(), 3u);
    EXPECT_FALSE(list->switch_pending());
    ASSERT_NE(list->current_engine, nullptr);
    real_frame();
    const rgb c = centre();
    EXPECT_EQ(c.r + c.g, 255);
    std::printf("%s: worst frame %.3f s, memory at most %.1f MiB above the start: %s", r.name,
                list->guard.worst_frame_seconds(), list->guard.worst_growth_bytes() / 1048576.0, err.c_str());
    list.reset();
  }
}

}  // namespace
