// The tiled screenshot on a real GL context: its projection, the tiles of a capture, the TGA
// file it writes row of tiles by row of tiles (read back by PIL) and what happens when that file
// cannot be written or the capture ends early.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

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

// The temporary files of captures left in the screenshots folder.
int partial_files()
{
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(screenshots_folder()))
    n += entry.path().extension() == ".part";
  return n;
}

std::string file_bytes(const std::string& name)
{
  std::string bytes;
  FILE* f = fopen(name.c_str(), "rb");
  if (!f) return bytes;
  char buffer[65536];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
  fclose(f);
  return bytes;
}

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
  // The file grows by one row of tiles (1024 x 512 pixels) after every second tile.
  const uintmax_t written[] = {18, 18 + 2097152, 18 + 2097152};
  for (int frame = 0; frame < 4; ++frame) {
    r.driver.pull(quadrants);
    EXPECT_EQ(r.start_capture(), 0) << "reads NO from the first frame on";
    EXPECT_EQ(r.shot->is_capturing(), frame < 3) << frame;
    EXPECT_TRUE(mirror_holds()) << frame;
    if (frame < 3) {
      ASSERT_EQ(r.shot->partial_file().rfind(screenshots_folder() + "/multi_", 0), 0u) << r.shot->partial_file();
      EXPECT_EQ(std::filesystem::file_size(r.shot->partial_file()), written[frame]) << frame;
      EXPECT_TRUE(r.shot->last_file().empty());
    }
  }
  EXPECT_TRUE(r.shot->partial_file().empty());
  EXPECT_EQ(partial_files(), 0);
  const std::string file = r.shot->last_file();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.rfind(screenshots_folder() + "/multi_", 0), 0u) << file;
  EXPECT_EQ(file.substr(file.size() - 16), "_entire_rgba.tga");
  const std::string bytes = file_bytes(file);
  ASSERT_EQ(bytes.size(), 18u + 1024u * 1024u * 4u);
  unsigned char header[18];
  module_texture_screenshot_hires::tga_header(2, 2, header);
  EXPECT_EQ(bytes.substr(0, 18), std::string(reinterpret_cast<char*>(header), 18));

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

  // A row of tiles whose size does not even fit in 64 bits.
  r.shot->set_grid_for_tests(uint64_t(1) << 45, 1);
  r.driver.set("start_capture", {1});
  zel_capture_output([&] { r.driver.pull(); }, &out, nullptr);
  EXPECT_NE(out.find("ERROR! Not enough memory for the picture, no capture"), std::string::npos) << out;
  EXPECT_FALSE(r.shot->is_capturing());
  EXPECT_EQ(r.start_capture(), 0);
  EXPECT_EQ(partial_files(), 0);
}

// However a capture ends before its last tile, it leaves no file behind.
TEST_F(screenshot_gl, a_capture_that_ends_early_removes_its_partial_file)
{
  struct ending {
    const char* name;
    int frames;  // of the 2 x 2 grid, before it ends
    const char* report;  // what it prints, if anything
  } endings[] = {
      {"stopped after the first row of tiles", 2, nullptr},
      {"deleted after the first tile", 1, nullptr},
      {"restarted after the first row of tiles", 2, nullptr},
      {"a disk full at the second row of tiles", 4, "ERROR! Cannot write the whole screenshot file"},
  };
  for (const ending& e : endings) {
    SCOPED_TRACE(e.name);
    auto r = std::make_unique<screenshot_rig>();
    r->shot->set_grid_for_tests(2, 2);
    r->driver.set("start_capture", {1});
    rlimit saved{};
    const bool full = e.report != nullptr;
    if (full) {
      // Files may grow to a row of tiles and a half; a write beyond fails instead of signalling.
      getrlimit(RLIMIT_FSIZE, &saved);
      rlimit small = saved;
      small.rlim_cur = 18 + 3 * 1024 * 1024;
      signal(SIGXFSZ, SIG_IGN);
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    std::string out;
    zel_capture_output([&] { for (int frame = 0; frame < e.frames; ++frame) r->driver.pull(); }, &out, nullptr);
    if (full) {
      setrlimit(RLIMIT_FSIZE, &saved);
      signal(SIGXFSZ, SIG_DFL);
      EXPECT_NE(out.find(e.report), std::string::npos) << out;
      EXPECT_FALSE(r->shot->is_capturing());
      EXPECT_TRUE(r->shot->partial_file().empty());
    } else {
      const std::string partial = r->shot->partial_file();
      EXPECT_TRUE(std::filesystem::exists(partial)) << partial;
      if (std::string(e.name).rfind("stopped", 0) == 0) {
        r->shot->stop();
        EXPECT_FALSE(r->shot->is_capturing());
      } else if (std::string(e.name).rfind("deleted", 0) == 0) {
        r.reset();
      } else {
        r->driver.set("start_capture", {1});
        r->driver.pull();
        EXPECT_TRUE(r->shot->is_capturing());
        EXPECT_NE(r->shot->partial_file(), partial);
      }
      EXPECT_FALSE(std::filesystem::exists(partial)) << partial;
    }
    if (r) {
      EXPECT_TRUE(r->shot->last_file().empty());
      r.reset();
    }
    EXPECT_EQ(partial_files(), 0);
  }
}

}  // namespace
