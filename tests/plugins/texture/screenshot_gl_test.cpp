// The tiled screenshot on a real GL context: its projection, the tiles of a capture, the TGA
// file it writes row of tiles by row of tiles (read back by PIL) and what happens when that file
// cannot be written or the capture ends early.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>

#include "core/zel_module_engine_info.h"
#include "foundation/zel_limits.h"
#include "gl_module_test.h"
#include "module_driver.h"
#include "zel_builtin_modules.h"
#include "zel_module_test_support.h"
#include "zel_texture_screenshot.h"
#include "zelfst/zel_data_path.h"
#include "zelfst/zelf.h"

namespace {

constexpr uint64_t screenshot_slot = 19;

// Builds a driver around one screenshot module and keeps a typed view of it. The members are
// initialised in this order because shot is taken from driver.module; it is borrowed, so it is
// good only as long as the rig lives.
struct screenshot_rig {
  module_driver driver{zel_module_texture_cm, zel_module_texture_dm, screenshot_slot};
  module_texture_screenshot_hires* shot = static_cast<module_texture_screenshot_hires*>(driver.module);
  // Reads the request back from the module's own input, which is how the tests see that a pull has
  // consumed it.
  int start_capture() { return driver.in_as<ZEL_PARAM_INT>("start_capture")->value_current[0]; }
  std::string message() const { return zel_test::str(driver.module->message); }
};

// Four quadrants at z = -1, which the module's frustum (fov 90) shows from -0.5 to 0.5.
void quadrants()
{
  // Lower left corner and colour of each unit square. The four colours all differ, so a tile put
  // in the wrong place, a flipped picture or swapped red and blue channels changes at least one
  // sampled pixel.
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

// The result has no trailing slash; callers add one before a file name.
std::string screenshots_folder() { return std::string(zel_data_path::instance.data_path.zero_add()) + "screenshots"; }

// The temporary files of captures left in the screenshots folder.
int partial_files()
{
  // Each comparison adds 0 or 1. Only the last suffix counts, so a name ending in .tga.4242-0.part
  // is included and a finished .tga is not. Iterating throws if the folder does not exist, which
  // is why SetUp creates it.
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(screenshots_folder()))
    n += entry.path().extension() == ".part";
  return n;
}

std::string file_bytes(const std::string& name)
{
  // A file that cannot be opened gives the same empty string as an empty file, so callers compare
  // the size or content rather than rely on an error.
  std::string bytes;
  FILE* f = fopen(name.c_str(), "rb");
  if (!f) return bytes;
  char buffer[65536];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
  fclose(f);
  return bytes;
}

// The captures' files in the screenshots folder, by name.
std::set<std::string> capture_files()
{
  // Holds full paths. Temporary files start with multi_ as well, so an unfinished capture would
  // also show up when two of these sets are compared.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(screenshots_folder()))
    if (entry.path().filename().string().rfind("multi_", 0) == 0) names.insert(entry.path().string());
  return names;
}

// A file of the given size that takes no room on the disk.
void sparse_file(const std::string& name, uint64_t size)
{
  // Extending with ftruncate leaves a hole, so the test can present almost 4 GiB of captures
  // without writing them. The ASSERT macros return from this helper only: the calling test carries
  // on after a failure here.
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << name;
  ASSERT_EQ(ftruncate(fd, (off_t)size), 0);
  close(fd);
}

class screenshot_gl : public gl_module_test {
 protected:
  // The base class has to set up first, since the calls after it use the context and gs.
  void SetUp() override
  {
    gl_module_test::SetUp();
    // Far smaller than a tile. The captures below still have to deliver 512 x 512 pixels per tile,
    // whatever the size of this framebuffer.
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
  // Width and height are little endian 16 bit values: 0, 64 is 64 * 256 = 16384, which is 32 tiles
  // of 512 pixels. The 32 is the bits per pixel, and the last byte, 0, puts the first row of the
  // file at the bottom of the picture.
  const unsigned char want[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 64, 32, 0};
  for (int i = 0; i < 18; ++i) EXPECT_EQ(header[i], want[i]) << i;
}

TEST_F(screenshot_gl, the_field_of_view_is_clamped_to_one_to_180_degrees)
{
  // The half width is 0.005 * tan(fov / 2). For 90 degrees the tangent is 1, hence 0.005; with the
  // near plane at 0.01 that shows half a unit to each side at distance 1.
  EXPECT_NEAR(module_texture_screenshot_hires::half_width(90.0f), 0.005, 1e-15);
  // 0 is raised to 1 degree: 0.005 * tan(0.5 degrees) is about 4.3634e-5. NaN has to end at the
  // same lower bound instead of passing through the clamp into the projection.
  EXPECT_DOUBLE_EQ(module_texture_screenshot_hires::half_width(0.0f), 4.363433895379407e-5);
  EXPECT_DOUBLE_EQ(module_texture_screenshot_hires::half_width(std::nanf("")), 4.363433895379407e-5);
  // 500 is lowered to 180 degrees, where the tangent has its pole. Rounding of the angle makes the
  // result a huge finite number, negative here, and the test pins that exact value.
  EXPECT_DOUBLE_EQ(module_texture_screenshot_hires::half_width(500.0f), -8.165619676597685e13);
}

TEST_F(screenshot_gl, idle_it_sets_its_own_frustum_around_the_chain_and_restores_the_projection)
{
  screenshot_rig r;
  EXPECT_TRUE(r.driver.module->loading_done);
  gs->viewport_set(0, 0, 64, 32);  // aspect 2
  // Taken after the viewport change, so that the comparison after the pull shows only what the
  // module itself left behind.
  const matrix16 before = cache_matrix(0);
  matrix16 during{};
  // The callback runs inside the pull, while the module's frustum is in force. Starting from a
  // zero matrix, the comparison below fails if the callback is not reached.
  r.driver.pull([&] { during = gl_matrix(GL_PROJECTION_MATRIX); });
  const double aspect = gs->viewport_aspect;
  // With aspect 2 the vertical half size is 0.005 / 2 = 0.0025: the field of view fixes the width
  // and the height follows from the viewport.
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
    // Four tiles take four pulls, and the fourth one also completes the file, so the capture is
    // already over when that pull returns.
    EXPECT_EQ(r.shot->is_capturing(), frame < 3) << frame;
    EXPECT_TRUE(mirror_holds()) << frame;
    // While the capture runs, the picture exists only under its temporary name; last_file stays
    // empty until the whole picture is there.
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
  // The suffix _entire_rgba.tga is 16 characters long.
  EXPECT_EQ(file.substr(file.size() - 16), "_entire_rgba.tga");
  const std::string bytes = file_bytes(file);
  ASSERT_EQ(bytes.size(), 18u + 1024u * 1024u * 4u);
  unsigned char header[18];
  module_texture_screenshot_hires::tga_header(2, 2, header);
  EXPECT_EQ(bytes.substr(0, 18), std::string(reinterpret_cast<char*>(header), 18));

  // PIL counts y from the top, so y = 768 lies in the lower half. The first four points are the
  // centres of the quadrants; the last two are outer corners, which would show a border or a
  // shifted tile. An independent reader also checks that the header and the order of the rows
  // agree.
  const std::string script =
      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nprint(im.size[0], im.size[1], im.mode)\n"
      "for x, y in ((256, 768), (768, 768), (256, 256), (768, 256), (0, 1023), (1023, 0)):\n"
      "    print(*im.getpixel((x, y)))\n";
  const std::string script_path = std::string(getenv("HOME")) + "/read_tga.py";
  FILE* f = fopen(script_path.c_str(), "w");
  fputs(script.c_str(), f);
  fclose(f);
  const std::vector<std::string> lines = zel_test::python_model(script_path + " '" + file + "'", "");
  // One line for size and mode, then one for each of the six points.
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
  // Half of the six tiles, so one full row of three is already done when the capture is started
  // again.
  for (int frame = 0; frame < 3; ++frame) r.driver.pull();
  EXPECT_TRUE(r.shot->is_capturing());
  r.driver.set("start_capture", {1});  // again from tile (0, 0)
  // Had the capture gone on from where it was, it would end at the third of these pulls. Five
  // pulls that still capture and a sixth that ends it show that all six tiles are taken anew.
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
  // The folder is moved aside, not deleted, so whatever it holds survives the test. It must be put
  // back before the second half, which needs a usable folder to reach the size check.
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
  // With two tiles to a row, 2 frames leave one row in the file, 1 frame leaves the header alone,
  // and 4 frames reach the write of the second row. A report also marks the ending that needs the
  // file size limit.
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
      // The first row ends at 18 + 2 MiB and fits; the second would end at 18 + 4 MiB and does
      // not. Only the soft limit is lowered, so the process may raise it again afterwards.
      small.rlim_cur = 18 + 3 * 1024 * 1024;
      // The default action of SIGXFSZ ends the process. Ignored, the write returns an error, which
      // the module can report as it would for a full disk.
      signal(SIGXFSZ, SIG_IGN);
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    std::string out;
    zel_capture_output([&] { for (int frame = 0; frame < e.frames; ++frame) r->driver.pull(); }, &out, nullptr);
    if (full) {
      // The limit holds for the whole process, so it is lifted before anything is checked or
      // another ending runs.
      setrlimit(RLIMIT_FSIZE, &saved);
      signal(SIGXFSZ, SIG_DFL);
      EXPECT_NE(out.find(e.report), std::string::npos) << out;
      EXPECT_FALSE(r->shot->is_capturing());
      EXPECT_TRUE(r->shot->partial_file().empty());
    } else {
      const std::string partial = r->shot->partial_file();
      EXPECT_TRUE(std::filesystem::exists(partial)) << partial;
      // The ending is chosen by the first word of its name, so renaming an entry changes what is
      // tested. Anything that is neither stopped nor deleted falls through to the restart.
      if (std::string(e.name).rfind("stopped", 0) == 0) {
        r->shot->stop();
        EXPECT_FALSE(r->shot->is_capturing());
      } else if (std::string(e.name).rfind("deleted", 0) == 0) {
        r.reset();
      } else {
        r->driver.set("start_capture", {1});
        r->driver.pull();
        EXPECT_TRUE(r->shot->is_capturing());
        // The new capture needs a name of its own; otherwise the check below, that the old file is
        // gone, would find the new one.
        EXPECT_NE(r->shot->partial_file(), partial);
      }
      EXPECT_FALSE(std::filesystem::exists(partial)) << partial;
    }
    // The deleted ending has already emptied r. In the restarted one a capture is still running,
    // so the rig has to go before the count: destroying it removes that second temporary file.
    if (r) {
      EXPECT_TRUE(r->shot->last_file().empty());
      r.reset();
    }
    EXPECT_EQ(partial_files(), 0);
  }
}

// One capture at a time in a state (nested states included, through its budget): another module
// of the state is refused while one runs, and may start once it is done; a module of another
// state captures meanwhile.
TEST_F(screenshot_gl, one_capture_at_a_time_in_a_state)
{
  // Declared before the rigs so that both outlive them: the modules keep pointers to these, and a
  // capture counts against the budget of the state it points to.
  zel_module_engine_info state, other_state;
  screenshot_rig first, second, elsewhere;
  first.driver.module->engine_info = &state;
  second.driver.module->engine_info = &state;
  elsewhere.driver.module->engine_info = &other_state;
  for (screenshot_rig* r : {&first, &second, &elsewhere}) r->shot->set_grid_for_tests(2, 1);
  first.driver.set("start_capture", {1});
  first.driver.pull();
  ASSERT_TRUE(first.shot->is_capturing());
  EXPECT_EQ(state.budget()->captures_used(), 1u);

  second.driver.set("start_capture", {1});
  elsewhere.driver.set("start_capture", {1});
  std::string out;
  // The refusal and the capture that is allowed run while the first module is still between its
  // two tiles, so the outcome depends on the state alone and not on timing.
  zel_capture_output([&] { second.driver.pull(); elsewhere.driver.pull(); }, &out, nullptr);
  EXPECT_FALSE(second.shot->is_capturing());
  // A refused request is consumed too. Left set, it would start a capture by itself once the first
  // one is done.
  EXPECT_EQ(second.start_capture(), 0);
  EXPECT_NE(second.message().find(
                "The state's screenshot captures asks for 2, beyond the limit state_screenshot_captures (1)"),
            std::string::npos)
      << second.message();
  EXPECT_NE(out.find("beyond the limit state_screenshot_captures"), std::string::npos) << out;
  // The refusal comes without the module holding on to any picture memory.
  EXPECT_EQ(second.shot->memory_held(), 0u);
  EXPECT_TRUE(elsewhere.shot->is_capturing()) << "another state's capture";
  EXPECT_TRUE(first.shot->is_capturing());

  first.driver.pull();  // its last tile
  ASSERT_FALSE(first.shot->is_capturing());
  ASSERT_FALSE(first.shot->last_file().empty());
  // Finishing gives the state's one place back; without that, the start just below would be
  // refused.
  EXPECT_EQ(state.budget()->captures_used(), 0u);
  second.driver.set("start_capture", {1});
  second.driver.pull();
  EXPECT_TRUE(second.shot->is_capturing()) << "the state's capture is done: another may start";
  // The second module has taken one of its two tiles here. Starting over must reuse the place it
  // already holds: counted as a new capture it would ask for 2 and be refused. It then needs two
  // more pulls, the one below and the one after the count.
  second.driver.set("start_capture", {1});
  second.driver.pull();
  EXPECT_TRUE(second.shot->is_capturing()) << "a module starting its own capture over is no second one";
  EXPECT_EQ(state.budget()->captures_used(), 1u);
  second.driver.pull();
  elsewhere.driver.pull();
  EXPECT_EQ(state.budget()->captures_used(), 0u);
  for (screenshot_rig* r : {&first, &second, &elsewhere}) {
    ASSERT_FALSE(r->shot->last_file().empty());
    std::filesystem::remove(r->shot->last_file());
  }
  EXPECT_EQ(partial_files(), 0);
}

// A finished picture never replaces another file: when its name is taken (another picture of
// the same second), a counter follows the time.
TEST_F(screenshot_gl, a_picture_never_replaces_another_file)
{
  const std::set<std::string> before = capture_files();
  const long now = (long)std::time(nullptr);
  std::set<std::string> taken;
  // Four names are taken, from this second to three seconds on, so the captures still meet an
  // occupied name when the clock moves on during the test.
  for (long t = now; t <= now + 3; ++t) {
    const std::string name = screenshots_folder() + "/multi_" + std::to_string(t) + "_entire_rgba.tga";
    FILE* f = fopen(name.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("another picture", f);
    fclose(f);
    taken.insert(name);
  }
  std::set<std::string> written;
  // A one tile grid finishes in a single pull. Three in quick succession usually share a second,
  // so they have to avoid each other's names as well as the taken ones.
  for (int capture = 0; capture < 3; ++capture) {
    screenshot_rig r;
    r.shot->set_grid_for_tests(1, 1);
    r.driver.set("start_capture", {1});
    r.driver.pull();
    const std::string file = r.shot->last_file();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(taken.count(file), 0u) << file;
    EXPECT_TRUE(written.insert(file).second) << "each picture a name of its own: " << file;
    EXPECT_EQ(file.substr(file.size() - 16), "_entire_rgba.tga") << file;
    EXPECT_EQ(std::filesystem::file_size(file), 18u + 512u * 512u * 4u);
  }
  for (const std::string& name : taken) {
    // The names alone do not show that nothing was overwritten; the untouched content does.
    EXPECT_EQ(file_bytes(name), "another picture") << name;
    std::filesystem::remove(name);
  }
  for (const std::string& name : written) std::filesystem::remove(name);
  EXPECT_EQ(capture_files(), before);
}

// The captures' files in the folder, finished or not, and the new picture stay within
// screenshot_folder_bytes; the disk keeps screenshot_disk_margin_bytes free beyond the picture.
// Refused, the module says so and stays idle; just within, it captures.
TEST_F(screenshot_gl, the_folder_and_the_disk_bound_what_a_capture_may_write)
{
  // 18 + 1048576 = 1048594 bytes, the figure quoted in the disk refusal below.
  const uint64_t picture = 18 + 512 * 512 * 4;  // a grid of one tile
  const uint64_t folder_limit = zel_limits::screenshot_folder_bytes.value;
  const uint64_t margin = zel_limits::screenshot_disk_margin_bytes.value;
  // The rows come in pairs one byte apart. Finished, partial and new picture add up to 4294967297
  // in the first row and exactly the limit in the second; free space is margin + picture - 1 =
  // 1074790417 in the third and one more in the fourth. The sums hold only if the folder has no
  // other captures, and the quoted texts change with the limits.
  struct row {
    const char* name;
    uint64_t finished, partial;  // bytes of capture files already in the folder
    uint64_t free_space;         // 0: as the disk says
    const char* refusal;         // "" when it captures
  } rows[] = {
      {"beyond the folder's bound", folder_limit - picture - 1000 + 1, 1000, 0,
       "The screenshots folder with this capture asks for 4294967297, beyond the limit screenshot_folder_bytes "
       "(4294967296)"},
      {"the folder's bound", folder_limit - picture - 1000, 1000, 0, ""},
      {"beyond the disk's free space", 0, 0, margin + picture - 1,
       "The screenshot asks for 1048594 bytes of the disk, beyond its free space less the limit "
       "screenshot_disk_margin_bytes (1073741824): 1074790417 bytes are free"},
      {"the disk's free space", 0, 0, margin + picture, ""},
  };
  const std::string folder = screenshots_folder();
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string finished = folder + "/multi_1_entire_rgba.tga";
    const std::string partial = folder + "/multi_2_entire_rgba.tga.1-0.part";
    if (r.finished) sparse_file(finished, r.finished);
    int locked = -1;
    if (r.partial) {
      // A capture that runs elsewhere holds the lock of its file.
      sparse_file(partial, r.partial);
      locked = open(partial.c_str(), O_RDONLY);
      // Without the lock the file would count as abandoned and be swept away, taking its 1000
      // bytes out of the sum. A flock belongs to the open file, not the process, so the module's
      // own open of it meets the lock even within this one process.
      ASSERT_EQ(flock(locked, LOCK_EX), 0);
    }
    screenshot_rig r_shot;
    r_shot.shot->set_grid_for_tests(1, 1);
    // 0 leaves the real free space in use, so the folder rows also need a disk with more than the
    // margin free.
    if (r.free_space) r_shot.shot->set_free_space_for_tests(r.free_space);
    r_shot.driver.set("start_capture", {1});
    std::string out;
    zel_capture_output([&] { r_shot.driver.pull(); }, &out, nullptr);
    if (*r.refusal) {
      EXPECT_NE(r_shot.message().find(r.refusal), std::string::npos) << r_shot.message();
      EXPECT_NE(out.find(r.refusal), std::string::npos) << out;
      EXPECT_TRUE(r_shot.shot->last_file().empty());
      EXPECT_EQ(r_shot.shot->memory_held(), 0u);
    } else {
      EXPECT_EQ(r_shot.message(), "");
      ASSERT_FALSE(r_shot.shot->last_file().empty()) << out;
      // Removed within the loop, as a picture left here would count towards the folder in the next
      // row.
      std::filesystem::remove(r_shot.shot->last_file());
    }
    EXPECT_FALSE(r_shot.shot->is_capturing());
    if (r.partial) {
      EXPECT_TRUE(std::filesystem::exists(partial)) << "a running capture's file stays";
    }
    if (locked >= 0) close(locked);
    std::filesystem::remove(finished);
    std::filesystem::remove(partial);
  }
  EXPECT_EQ(partial_files(), 0);
}

// A temporary file whose capture ended with its process (nobody holds its lock) is removed when
// a screenshot module next starts; one being written elsewhere stays, and so do other files.
TEST_F(screenshot_gl, temporary_files_left_by_an_ended_process_are_removed_at_the_next_start)
{
  const std::string folder = screenshots_folder();
  const std::string left = folder + "/multi_100_entire_rgba.tga.4242-0.part";
  const std::string running = folder + "/multi_101_entire_rgba.tga.4243-0.part";
  const std::string picture = folder + "/multi_99_entire_rgba.tga";
  const std::string other = folder + "/notes.part";
  // All four get the same size, so the total returned by the sweep further down tells how many of
  // them were counted.
  for (const std::string& name : {left, running, picture, other}) sparse_file(name, 4096);
  const int fd = open(running.c_str(), O_RDONLY);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  {
    // Creating the module is enough to trigger the removal; nothing is pulled and no capture is
    // requested.
    screenshot_rig r;
  }
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_TRUE(std::filesystem::exists(running));
  EXPECT_TRUE(std::filesystem::exists(picture));
  EXPECT_TRUE(std::filesystem::exists(other));
  // Closing the only descriptor of that open file releases its lock, which puts the file in the
  // same position as one whose process has ended.
  close(fd);
  // Its lock given up, that file goes too; the picture stays and is what the captures hold.
  EXPECT_EQ(module_texture_screenshot_hires::sweep_captures(folder), 4096u);
  EXPECT_FALSE(std::filesystem::exists(running));
  // notes.part is neither swept nor counted by the module, but partial_files would count it, so it
  // must not stay for the other tests.
  for (const std::string& name : {picture, other}) std::filesystem::remove(name);
}

}  // namespace
