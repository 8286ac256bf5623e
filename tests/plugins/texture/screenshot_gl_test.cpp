// The tiled screenshot on a real GL context: its projection, the tiles of a capture, the TGA
// file it writes (read back by PIL) and what happens when that file cannot be written.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "gl_module_test.h"
#include "module_driver.h"
#include "zel_builtin_modules.h"
#include "zel_module_test_support.h"
#include "zel_texture_screenshot.h"
#include "zelfst/zel_data_path.h"
#include "zelfst/zelf.h"

namespace {

constexpr uint64_t screenshot_slot = 19;

struct screenshot_rig {
  module_driver driver{zel_module_texture_cm, zel_module_texture_dm, screenshot_slot};
  module_texture_screenshot_hires* shot = static_cast<module_texture_screenshot_hires*>(driver.module);
  int start_capture() { return driver.in_as<ZEL_PARAM_INT>("start_capture")->value_current[0]; }
};

// Four quadrants at z = -1, which the module's frustum (fov 90) shows from -0.5 to 0.5.
void quadrants()
{
  struct quad {
    float x0, y0;
    float r, g, b;
  } quads[] = {{-1, -1, 1, 0, 0}, {0, -1, 0, 1, 0}, {-1, 0, 0, 0, 1}, {0, 0, 1, 1, 1}};
  glBegin(GL_QUADS);
  for (const quad& q : quads) {
    glColor4f(q.r, q.g, q.b, 1);
    glVertex3f(q.x0, q.y0, -1);
    glVertex3f(q.x0 + 1, q.y0, -1);
    glVertex3f(q.x0 + 1, q.y0 + 1, -1);
    glVertex3f(q.x0, q.y0 + 1, -1);
  }
  glEnd();
}

std::string screenshots_folder() { return std::string(zel_data_path::instance.data_path.zero_add()) + "screenshots"; }

class screenshot_gl : public gl_module_test {
 protected:
  void SetUp() override
  {
    gl_module_test::SetUp();
    use_framebuffer(64, 64);
    gs->polygon_mode_set(0, 2);
    gs->polygon_mode_set(1, 2);
    gs->blend_func(1, 0);
    create_directory(screenshots_folder().c_str());
  }
};

TEST_F(screenshot_gl, the_header_of_the_full_grid_announces_16384_square)
{
  unsigned char header[18];
  module_texture_screenshot_hires::tga_header(32, 32, header);
  const unsigned char want[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 64, 32, 0};
  for (int i = 0; i < 18; ++i) EXPECT_EQ(header[i], want[i]) << i;
}

TEST_F(screenshot_gl, the_field_of_view_is_clamped_to_one_to_180_degrees)
{
  EXPECT_NEAR(module_texture_screenshot_hires::half_width(90.0f), 0.005, 1e-15);
  EXPECT_DOUBLE_EQ(module_texture_screenshot_hires::half_width(0.0f), 4.363433895379407e-5);
  EXPECT_DOUBLE_EQ(module_texture_screenshot_hires::half_width(std::nanf("")), 4.363433895379407e-5);
  EXPECT_DOUBLE_EQ(module_texture_screenshot_hires::half_width(500.0f), -8.165619676597685e13);
}

TEST_F(screenshot_gl, idle_it_sets_its_own_frustum_around_the_chain_and_restores_the_projection)
{
  screenshot_rig r;
  EXPECT_TRUE(r.driver.module->loading_done);
  gs->viewport_set(0, 0, 64, 32);  // aspect 2
  const matrix16 before = cache_matrix(0);
  matrix16 during{};
  r.driver.pull([&] { during = gl_matrix(GL_PROJECTION_MATRIX); });
  const double aspect = gs->viewport_aspect;
  const matrix16 want =
      gl_reference([&] { glFrustum(-0.005, 0.005, -0.005 / aspect, 0.005 / aspect, 0.01, 2000.0); });
  EXPECT_TRUE(matrices_near(during, want));
  EXPECT_TRUE(matrices_near(gl_matrix(GL_PROJECTION_MATRIX), before));
  EXPECT_TRUE(matrices_near(cache_matrix(1), identity16())) << "the model view stays the identity";
  EXPECT_TRUE(mirror_holds());
  EXPECT_FALSE(r.shot->is_capturing());
}

TEST_F(screenshot_gl, render_out_carries_render_in)
{
  screenshot_rig r;
  for (int value : {0, 3, 7}) {
    r.driver.in_as<ZEL_PARAM_RENDER>("render_in")->set(value, 0);
    r.driver.pull();
    EXPECT_EQ(r.driver.out_as<ZEL_PARAM_RENDER>("render_out")->value_current[0], value);
    EXPECT_TRUE(r.driver.out_as<ZEL_PARAM_RENDER>("render_out")->valid);
  }
}

TEST_F(screenshot_gl, a_two_by_two_capture_writes_the_quadrants_in_place)
{
  screenshot_rig r;
  r.shot->set_grid_for_tests(2, 2);
  r.driver.set("start_capture", {1});
  for (int frame = 0; frame < 4; ++frame) {
    r.driver.pull(quadrants);
    EXPECT_EQ(r.start_capture(), 0) << "reads NO from the first frame on";
    EXPECT_EQ(r.shot->is_capturing(), frame < 3) << frame;
    EXPECT_TRUE(mirror_holds()) << frame;
  }
  const std::string file = r.shot->last_file();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.rfind(screenshots_folder() + "/multi_", 0), 0u) << file;
  EXPECT_EQ(file.substr(file.size() - 16), "_entire_rgba.tga");
  EXPECT_EQ(std::filesystem::file_size(file), 18u + 1024u * 1024u * 4u);

  const std::string script =
      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nprint(im.size[0], im.size[1], im.mode)\n"
      "for x, y in ((256, 768), (768, 768), (256, 256), (768, 256), (0, 1023), (1023, 0)):\n"
      "    print(*im.getpixel((x, y)))\n";
  const std::string script_path = std::string(getenv("HOME")) + "/read_tga.py";
  FILE* f = fopen(script_path.c_str(), "w");
  fputs(script.c_str(), f);
  fclose(f);
  const std::vector<std::string> lines = zel_test::python_model(script_path + " '" + file + "'", "");
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "1024 1024 RGBA");
  EXPECT_EQ(lines[1], "255 0 0 255") << "bottom left";
  EXPECT_EQ(lines[2], "0 255 0 255") << "bottom right";
  EXPECT_EQ(lines[3], "0 0 255 255") << "top left";
  EXPECT_EQ(lines[4], "255 255 255 255") << "top right";
  EXPECT_EQ(lines[5], "255 0 0 255");
  EXPECT_EQ(lines[6], "255 255 255 255");
  std::filesystem::remove(file);
}

TEST_F(screenshot_gl, a_capture_takes_one_frame_per_tile_and_can_start_over)
{
  screenshot_rig r;
  r.shot->set_grid_for_tests(3, 2);
  r.driver.set("start_capture", {1});
  for (int frame = 0; frame < 3; ++frame) r.driver.pull();
  EXPECT_TRUE(r.shot->is_capturing());
  r.driver.set("start_capture", {1});  // again from tile (0, 0)
  for (int frame = 0; frame < 5; ++frame) {
    r.driver.pull();
    EXPECT_TRUE(r.shot->is_capturing()) << frame;
  }
  r.driver.pull();
  EXPECT_FALSE(r.shot->is_capturing());
  ASSERT_FALSE(r.shot->last_file().empty());
  EXPECT_EQ(std::filesystem::file_size(r.shot->last_file()), 18u + 6u * 512u * 512u * 4u);
  std::filesystem::remove(r.shot->last_file());
}

TEST_F(screenshot_gl, an_unwritable_folder_or_too_large_a_picture_is_reported_and_leaves_it_idle)
{
  const std::string folder = screenshots_folder();
  const std::string aside = folder + ".aside";
  std::filesystem::rename(folder, aside);
  FILE* blocker = fopen(folder.c_str(), "w");  // a file where the folder should be
  ASSERT_NE(blocker, nullptr);
  fclose(blocker);
  screenshot_rig r;
  r.shot->set_grid_for_tests(1, 1);
  r.driver.set("start_capture", {1});
  std::string out;
  zel_capture_output([&] { r.driver.pull(); }, &out, nullptr);
  EXPECT_NE(out.find("ERROR! Cannot create the screenshot file"), std::string::npos) << out;
  EXPECT_FALSE(r.shot->is_capturing());
  EXPECT_TRUE(r.shot->last_file().empty());
  std::filesystem::remove(folder);
  std::filesystem::rename(aside, folder);

  // A grid whose picture size does not even fit in 64 bits is beyond the pixel limit of a state.
  r.shot->set_grid_for_tests(uint64_t(1) << 33, uint64_t(1) << 33);
  r.driver.set("start_capture", {1});
  zel_capture_output([&] { r.driver.pull(); }, &out, nullptr);
  EXPECT_NE(out.find("ERROR!! The screenshot's pixels asks for 18446744073709551615, beyond the limit picture_pixels"),
            std::string::npos)
      << out;
  EXPECT_FALSE(r.shot->is_capturing());
  EXPECT_EQ(r.start_capture(), 0);
}

}  // namespace
