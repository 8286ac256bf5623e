// A library of thousands of states on a real GL context: the first frame loads a frame's share
// of them, what stays loaded is bounded, a state released for room loads again behind a switch
// that still fades, and every state is reached by next, previous and pick. Time comes from a
// manual clock, rand() from a fixed seed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/zel_engine.h"
#include "core/zel_engine_clock.h"
#include "foundation/zel_limits.h"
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

size_t engines(const zel_statelist& list)
{
  size_t n = 0;
  for (const auto& record : list.states) n += record->engine != nullptr;
  return n;
}

TEST_F(statelist_library, the_first_frame_loads_a_frames_share_and_what_stays_loaded_is_bounded)
{
  make_library(true);
  zel_capture_output([&] { frame(); }, nullptr, nullptr);
  // The state shown and at most a frame's share loaded ahead; the rest waits.
  ASSERT_NE(list->current_engine, nullptr);
  EXPECT_LE(engines(*list), static_cast<size_t>(zel_statelist::preload_states_per_frame) + 1);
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
  zel_capture_output(
      [&] {
        frame();
        while (!list->preload_done) frame();
      },
      nullptr, nullptr);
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
