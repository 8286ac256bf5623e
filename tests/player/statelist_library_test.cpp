// A library of thousands of states on a real GL context: the first frame loads a frame's share
// of them, what stays loaded is bounded, a state released for room loads again behind a switch
// that still fades, and every state is reached by next, previous and pick. Time comes from a
// manual clock, rand() from a fixed seed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/zel_engine.h"
#include "core/zel_engine_clock.h"
#include "foundation/zel_limits.h"
#include "host_test_support.h"
#include "player_test_support.h"
#include "zel_gl_state/zel_gl_state.h"
#include "statelist_gl_fixture.h"
#include "zel_statelist.h"

using namespace player_test;

namespace {

constexpr int library_size = 5000;

// State i's colour: its red and green bytes spell i (the blue byte marks a drawn state).
int red_of(int i) { return 40 + i % 200; }
int green_of(int i) { return 40 + i / 200; }

class statelist_library : public statelist_gl_fixture {
 protected:
  statelist_library() : statelist_gl_fixture("library") {}

  // With broken: a last state that fails to load, beside library_size that load.
  void make_library(bool fader, bool broken = false)
  {
    if (fader) write_file(root + "/data/visuals_faders/dissolve.state", dissolve_fader());
    if (broken) write_file(root + "/data/visuals_player/pack/z_broken.state", broken_state());
    for (int i = 0; i < library_size; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "s%04d.state", i);
      write_file(root + "/data/visuals_player/pack/" + name,
                 solid_state(red_of(i) / 255.0f, green_of(i) / 255.0f, 1.0f));
    }
    make_list(&clock);
    list->set_randomizer(false);
    ASSERT_EQ(list->states.size(), static_cast<size_t>(library_size + broken));
  }

  friend void tour(statelist_library& t, zel_statelist& list, size_t from, size_t count, double step);

  // The first frame and those after it until loading ahead has filled what it may.
  void first_frames_until_loaded_ahead()
  {
    zel_capture_output(
        [&] {
          frame();
          while (!list->preload_done) frame();
        },
        nullptr, nullptr);
  }
  void step(double seconds) { frame(seconds); }

  // Runs frames until the switch has ended; false when it did not within 60.
  bool finish_switch(double step)
  {
    for (int i = 0; i < 60 && list->switch_pending(); ++i) frame(step);
    return !list->switch_pending();
  }

  // The state index its file name spells.
  static int number_of(const state_info& record)
  {
    const std::string name = str(record.state_name);
    return std::atoi(name.substr(name.size() - 10, 4).c_str());
  }

  void expect_shown(size_t index)
  {
    ASSERT_LT(index, list->states.size());
    EXPECT_EQ(list->current_engine, list->states[index]->engine);
    const std::vector<unsigned char> p = zel_gl_read_pixels(window_width / 2, window_height / 2, 1, 1);
    const int i = number_of(*list->states[index]);
    EXPECT_NEAR(p[0], red_of(i), 1);
    EXPECT_NEAR(p[1], green_of(i), 1);
  }
};

void tour(statelist_library& t, zel_statelist& list, size_t from, size_t count, double step)
{
  for (size_t i = 1; i <= count; ++i) {
    list.select_visual(static_cast<int>((from + 1000 + i) % list.states.size()));
    for (int f = 0; f < 60 && list.switch_pending(); ++f) t.step(step);
    ASSERT_FALSE(list.switch_pending());
  }
}

size_t engines(const zel_statelist& list)
{
  size_t n = 0;
  for (const auto& record : list.states) n += record->engine != nullptr;
  return n;
}

TEST_F(statelist_library, the_first_frame_loads_the_starting_state_and_what_stays_loaded_is_bounded)
{
  make_library(true);
  zel_capture_output([&] { frame(); }, nullptr, nullptr);
  // The state shown, and the next one's file being read; the rest waits.
  ASSERT_NE(list->current_engine, nullptr);
  EXPECT_LE(engines(*list), 2u);
  EXPECT_FALSE(list->preload_done);
  expect_shown(list->selected_state);

  zel_capture_output(
      [&] {
        for (int i = 0; i < 400 && !list->preload_done; ++i) {
          frame();
          ASSERT_LE(list->loaded_count(), zel_limits::loaded_states.value);
        }
      },
      nullptr, nullptr);
  EXPECT_TRUE(list->preload_done);
  EXPECT_EQ(list->loaded_count(), zel_limits::loaded_states.value);

  // Switches to states not loaded yet release the least recently shown ones.
  zel_capture_output(
      [&] {
        for (int i = 0; i < 40; ++i) {
          list->select_visual(static_cast<int>((list->selected_state + 97) % list->states.size()));
          ASSERT_TRUE(finish_switch(0.4));
          ASSERT_LE(list->loaded_count(), zel_limits::loaded_states.value);
        }
      },
      nullptr, nullptr);
  EXPECT_EQ(list->states.size(), static_cast<size_t>(library_size));
  // Released states keep an emptied engine, as many of them at most as may be loaded.
  EXPECT_LE(engines(*list), 2 * zel_limits::loaded_states.value);
  frame();
  expect_shown(list->selected_state);
}

TEST_F(statelist_library, a_state_released_for_room_loads_again_behind_a_fading_switch)
{
  make_library(true);
  first_frames_until_loaded_ahead();
  const size_t first = list->selected_state;
  // Other states not loaded yet shown, so that the first, the least recently shown, is released.
  zel_capture_output(
      [&] {
        for (int i = 1; i <= 4; ++i) {
          list->select_visual(static_cast<int>((first + 1000 + static_cast<size_t>(i)) % list->states.size()));
          ASSERT_TRUE(finish_switch(0.4));
        }
      },
      nullptr, nullptr);
  state_info* released = list->states[first].get();
  ASSERT_NE(released->engine, nullptr);
  ASSERT_TRUE(released->need_reload);

  std::string out;
  zel_capture_output([&] { list->select_visual(static_cast<int>(first)); }, &out, nullptr);
  EXPECT_EQ(out, "reloading state\n");
  EXPECT_TRUE(list->switch_pending());
  // It loads, then fades over a second.
  bool faded = false;
  for (int i = 0; i < 60 && list->switch_pending(); ++i) {
    frame(0.25);
    faded = faded || (list->transition_time > 0.0f && list->transition_time < 1.0f);
  }
  EXPECT_TRUE(faded);
  ASSERT_FALSE(list->switch_pending());
  EXPECT_FALSE(released->need_reload);
  expect_shown(first);
}

TEST_F(statelist_library, a_state_that_fails_when_first_picked_is_dropped_and_the_state_shown_stays)
{
  make_library(true, true);
  zel_capture_output([&] { frame(); }, nullptr, nullptr);
  const size_t shown = list->selected_state;
  const size_t broken = list->states.size() - 1;
  ASSERT_EQ(list->states[broken]->engine, nullptr);  // not tried yet
  std::string err;
  zel_capture_output([&] { list->select_visual(static_cast<int>(broken)); }, nullptr, &err);
  EXPECT_EQ(err, "zelu: state " + str(list->get_state_file_list()->back()) + " failed to load (result 1) and is left out\n");
  EXPECT_EQ(list->states.size(), static_cast<size_t>(library_size));
  EXPECT_EQ(list->get_state_file_list()->size(), static_cast<size_t>(library_size) + 1);
  EXPECT_FALSE(list->switch_pending());
  EXPECT_EQ(list->selected_state, shown);
  frame();
  expect_shown(shown);
}

// Shows loaded_states + extra other states not loaded yet, each switch run to its end: the state
// shown before them is released, and beyond loaded_states releases its emptied engine goes too.
void tour(statelist_library& t, zel_statelist& list, size_t from, size_t count, double step = 0.4);

// A state loads through one path whatever its past: never loaded, released with its emptied engine
// kept, or released and its engine deleted. Each that fails then is dropped, and the state shown
// stays, as when it fails the first time.
TEST_F(statelist_library, a_state_that_fails_to_load_again_is_dropped_as_when_it_first_fails)
{
  struct row {
    const char* name;
    size_t tour;    // states shown after it before it is picked again
    bool engine;    // whether its engine is still there then
  };
  const row rows[] = {{"released, its engine kept", 4, true},
                      {"released, its engine deleted", zel_limits::loaded_states.value + 8, false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    root = temp_folder("library");
    make_library(true);
    first_frames_until_loaded_ahead();
    zel_capture_output([&] { tour(*this, *list, list->selected_state, r.tour); }, nullptr, nullptr);
    // The first state shown was released; its file is replaced by one that fails.
    size_t first = list->states.size();
    for (size_t i = 0; i < list->states.size(); ++i)
      if (list->states[i]->last_shown == 1) first = i;
    ASSERT_LT(first, list->states.size());
    state_info* released = list->states[first].get();
    EXPECT_EQ(released->engine != nullptr, r.engine);
    const std::string name = str(released->state_name);
    write_file(name, broken_state());
    const size_t shown = list->selected_state;
    const std::string shown_name = str(list->states[shown]->state_name);
    std::string err;
    zel_capture_output([&] { list->select_visual(static_cast<int>(first)); }, nullptr, &err);
    EXPECT_EQ(err, "zelu: state " + name + " failed to load (result 1) and is left out\n");
    EXPECT_EQ(list->states.size(), static_cast<size_t>(library_size) - 1);
    EXPECT_FALSE(list->switch_pending());
    ASSERT_LT(list->selected_state, list->states.size());
    EXPECT_EQ(str(list->states[list->selected_state]->state_name), shown_name);
    frame();
    expect_shown(list->selected_state);
    list.reset();
  }
}

// Speed and fx level are the record's, so they survive any number of releases and reloads, its
// engine deleted and made again; the fx level read from the user's file reaches the engine.
TEST_F(statelist_library, speed_and_fx_level_survive_a_release_and_a_reload)
{
  // The fx-level file of the first state in list order, before the list reads them.
  const std::string folder = std::string(std::getenv("HOME")) + "/.zelu_player";
  std::filesystem::create_directories(folder);
  write_file(folder + "/pack_s0000.state_fx_level", "1.5");
  make_library(true);
  first_frames_until_loaded_ahead();
  EXPECT_FLOAT_EQ(list->states[0]->fx_level, 1.5f);
  ASSERT_NE(list->states[0]->engine, nullptr);
  EXPECT_FLOAT_EQ(list->states[0]->engine->get_engine_info()->amp, 1.5f);
  const size_t first = list->selected_state;
  for (int i = 0; i < 5; ++i) {
    list->inc_speed();
    list->inc_amp();
  }
  const float speed = list->states[first]->speed, level = list->states[first]->fx_level;
  zel_capture_output([&] { tour(*this, *list, first, zel_limits::loaded_states.value + 8); }, nullptr, nullptr);
  ASSERT_EQ(list->states[first]->engine, nullptr);  // deleted for room
  zel_capture_output(
      [&] {
        list->select_visual(static_cast<int>(first));
        ASSERT_TRUE(finish_switch(0.4));
      },
      nullptr, nullptr);
  zel_engine* engine = list->states[first]->engine;
  ASSERT_NE(engine, nullptr);
  EXPECT_FLOAT_EQ(engine->speed, speed);
  EXPECT_FLOAT_EQ(engine->get_engine_info()->amp, level);
  EXPECT_FLOAT_EQ(list->get_speed(), speed);
  EXPECT_FLOAT_EQ(list->get_fx_level(), level);
}

// A library of states that fail to load, each a package of a few hundred bytes whose script of
// megabytes ends in a module the registry does not know, beside one that loads: the first frame
// does not read them all, no state is stopped, and the one that loads is shown once found (picked
// at random, as the starting state is, among those not tried yet).
TEST_F(statelist_library, a_library_of_states_that_fail_starts_at_once_and_shows_the_one_that_loads)
{
  const std::string pack_folder = root + "/packing";
  std::filesystem::create_directories(pack_folder);
  std::string script;
  while (script.size() < (6u << 20)) script += "param_set fill size 1,1,0\n";
  script += "component_create renderers;basic;colored_rectanglx fill 0 0\n";
  write_file(pack_folder + "/failing.state", script);
  const host_test::run_result packed = host_test::run(
      {std::string(ZEL_PLAYER_BUILD_DIR) + "/zelu_pack_state", pack_folder + "/failing.zel", pack_folder + "/failing.state"});
  ASSERT_EQ(packed.exit_code, 0) << packed.describe();
  const std::string package = read_file(pack_folder + "/failing.zel");
  ASSERT_LT(package.size(), 64u * 1024);
  const int failing = 100;
  for (int i = 0; i < failing; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%03d.zel", i);
    write_file(root + "/data/visuals_player/" + name, package);
  }
  write_file(root + "/data/visuals_player/good.state", solid_state(red_of(7) / 255.0f, green_of(7) / 255.0f, 1.0f));
  make_list(&clock);
  list->set_randomizer(false);
  ASSERT_EQ(list->states.size(), static_cast<size_t>(failing + 1));
  std::string err;
  const auto start = std::chrono::steady_clock::now();
  zel_capture_output([&] { frame(); }, nullptr, &err);
  const double first = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Without the reader every failing script was read, split and checked within the first frame.
  EXPECT_GT(list->states.size(), 1u + failing / 2);
  // Host frames go on meanwhile, each taking at most what was read since the last.
  int frames = 1;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  zel_capture_output(
      [&] {
        for (; !list->current_engine && std::chrono::steady_clock::now() < give_up; ++frames) {
          frame();
          usleep(2000);
        }
      },
      nullptr, &err);
  ASSERT_NE(list->current_engine, nullptr);
  EXPECT_EQ(str(list->states[list->selected_state]->state_name), root + "/data/visuals_player/good.state");
  EXPECT_EQ(err.find(" stopped: "), std::string::npos);
  frame();
  const std::vector<unsigned char> p = zel_gl_read_pixels(window_width / 2, window_height / 2, 1, 1);
  EXPECT_NEAR(p[0], red_of(7), 1);
  std::printf("first frame %.2f s, %d frames until the state that loads was shown, %zu states left\n", first, frames,
              list->states.size());
}

TEST_F(statelist_library, every_state_is_reached_by_next_previous_and_pick)
{
  // Without a fader every switch cuts in its first frame.
  make_library(false);
  zel_capture_output(
      [&] {
        frame();
        const size_t n = list->states.size();
        for (size_t step = 0; step < n; ++step) {
          const size_t expected = (list->selected_state + 1) % n;
          list->next_state();
          frame();
          ASSERT_EQ(list->selected_state, expected);
          ASSERT_EQ(list->current_engine, list->states[expected]->engine);
          ASSERT_LE(list->loaded_count(), zel_limits::loaded_states.value);
        }
        for (size_t step = 0; step < n; ++step) {
          const size_t expected = (list->selected_state + n - 1) % n;
          list->prev_state();
          frame();
          ASSERT_EQ(list->current_engine, list->states[expected]->engine);
        }
        for (size_t i = 0; i < n; ++i) {
          list->select_visual(static_cast<int>(i));
          frame();
          ASSERT_EQ(list->current_engine, list->states[i]->engine);
        }
      },
      nullptr, nullptr);
  EXPECT_EQ(list->states.size(), static_cast<size_t>(library_size));
  expect_shown(list->states.size() - 1);
}

}  // namespace
