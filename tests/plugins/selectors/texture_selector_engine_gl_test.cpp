// The texture selector in a real engine over the built-in libraries, set up from command lines:
// the visual fader's two checkerboards into the selector, its result drawn by the textured
// rectangle on screen0, the screen's pixels read back.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/zel_command_buffer_broker.h"
#include "core/zel_engine.h"
#include "core/zel_engine_clock.h"
#include "gl_module_test.h"
#include "module/zel_module_list.h"
#include "zel_builtin_modules.h"
#include "zel_texture_selector.h"

namespace {

std::string str(const zel_string& s) { return std::string(s.zero_add(), s.size()); }

class texture_selector_engine : public gl_module_test {
 protected:
  void SetUp() override
  {
    gl_module_test::SetUp();
    registry = zel_module_list_factory_create();
    clock.time = 10.0;
    engine.reset(new zel_engine(registry, &clock));
    engine->start();
  }
  void TearDown() override
  {
    engine.reset();  // components go while the context is current
    zel_module_list_factory_destroy(registry);
    gl_module_test::TearDown();
  }

  std::vector<std::string> run(const std::vector<std::string>& lines)
  {
    zel_command_queue in, out;
    for (const std::string& l : lines) in.add_raw(zel_string(l.c_str()));
    engine->process_message_queue(&in, &out, false, true, 0.0f);
    std::vector<std::string> replies;
    while (zel_command_s* c = out.pop()) {
      replies.push_back(str(c->raw_line));
      delete c;
    }
    return replies;
  }
  void frame()
  {
    clock.advance(0.02);
    engine->render();
    run({"fps"});  // the engine re-declares inputs after the commands it runs
  }
  std::array<int, 4> centre() { return pixel(window_width / 2, window_height / 2); }

  zel_module_list_abs* registry = nullptr;
  zel_engine_manual_clock clock;
  std::unique_ptr<zel_engine> engine;
};

::testing::AssertionResult near(const std::array<int, 4>& p, int r, int g, int b)
{
  const int want[3] = {r, g, b};
  for (int c = 0; c < 3; c++)
    if (std::abs(p[c] - want[c]) > 8)
      return ::testing::AssertionFailure() << p[0] << "," << p[1] << "," << p[2] << " against " << r << "," << g << ","
                                           << b;
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST_F(texture_selector_engine, blends_the_faders_checkerboards_onto_the_screen)
{
  ASSERT_TRUE(registry->find(zel_string("selectors;texture_selector")));
  run({"component_create system;visual_fader fader 0 0", "component_create selectors;texture_selector sel 0 0",
       "component_create renderers;basic;textured_rectangle rect 0 0"});
  ASSERT_NE(engine->get_component_by_name(zel_string("sel")), nullptr);
  const std::vector<std::string> replies =
      run({"param_connect sel texture_0 fader texture_a_out", "param_connect sel texture_1 fader texture_b_out",
           "param_connect rect texture_in sel result", "param_connect screen0 screen rect render_out",
           "param_set sel index 0.5"});
  size_t made = 0;
  for (const std::string& r : replies) made += r.compare(0, 23, "param_connect_volatile ") == 0;
  EXPECT_EQ(made, 4u) << ::testing::PrintToString(replies);
  frame();  // trims the selector to three inputs; the connections stay
  auto* sel = static_cast<module_texture_selector*>(engine->get_module_by_name(zel_string("sel")));
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(sel->last_index, 2);
  EXPECT_TRUE(engine->get_in_param_by_name(zel_string("sel"), zel_string("texture_1"))->connected);

  // The centre of each 2 x 2 board is the mean of its texels: A (blue and black) gives half blue,
  // B (black and red) half red; halfway between them a quarter of each. Input 2 is not connected:
  // the blank texture, black.
  struct row {
    const char* index;
    int r, g, b;
  } rows[] = {{"0.5", 64, 0, 64}, {"0", 0, 0, 128}, {"1", 128, 0, 0}, {"2.5", 0, 0, 64}};
  for (const row& r : rows) {
    run({std::string("param_set sel index ") + r.index});
    frame();
    EXPECT_TRUE(near(centre(), r.r, r.g, r.b)) << "index " << r.index;
  }
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}
