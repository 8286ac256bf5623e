// A state list drawing on a real GL context: its data folder in a new temporary folder, a HOME of
// its own, time from a manual clock and rand() from a fixed seed; the list goes while the context
// is current, with its engines and render targets.
#ifndef ZEL_TESTS_PLAYER_STATELIST_GL_FIXTURE_H
#define ZEL_TESTS_PLAYER_STATELIST_GL_FIXTURE_H

#include <memory>
#include <string>

#include "core/zel_engine_clock.h"
#include "player_test_support.h"
#include "zel_gl_rig.h"
#include "zel_gl_state/zel_gl_state.h"
#include "zel_statelist.h"

class statelist_gl_fixture : public zel_gl_test {
 protected:
  explicit statelist_gl_fixture(const char* folder_tag) : folder_tag_(folder_tag) {}

  void SetUp() override
  {
    zel_gl_test::SetUp();
    root = player_test::temp_folder(folder_tag_);
    clock.time = 1000.0;
  }
  void TearDown() override
  {
    list.reset();
    zel_gl_test::TearDown();
  }

  // The list over root/data, timed by time_source (null: the real clock).
  void make_list(zel_engine_clock* time_source)
  {
    list = std::make_unique<zel_statelist>(time_source);
    list->set_module_list(player_test::registry());
    list->set_fixed_seed(1234);
    list->init(zel_string((root + "/data").c_str()), zel_string("media_player"));
  }

  // One frame after `step` seconds.
  void frame(double step = 1.0 / 30.0)
  {
    clock.advance(step);
    // As the add-on does at creation: the cache holds the viewport that captures put back.
    zel_gl_state::instance.viewport_set(0, 0, window_width, window_height);
    list->render();
  }

  std::string root;
  zel_engine_manual_clock clock;
  player_test::fresh_home home;
  std::unique_ptr<zel_statelist> list;

 private:
  const char* folder_tag_;
};

#endif
