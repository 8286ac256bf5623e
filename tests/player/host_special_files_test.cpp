// A shared state that names FIFOs in its data folder (of the suffixes the importers and picture
// loaders accept), run by the stand-in host: each loader fails to open its FIFO at once, the run
// switches away from the state and back, and the add-on is destroyed and unloaded. Before, the
// importers' open held the render thread and the picture loaders' open held their workers, which
// switching away and destroying then waited for: a hang, which the test's time limit catches.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host_run_support.h"
#include "player_test_support.h"

using namespace player_host;

namespace {

TEST(host_special_files, fifos_named_by_a_state_fail_to_load_and_the_run_switches_and_ends)
{
  const char* home = getenv("HOME");
  ASSERT_NE(home, nullptr);
  // The plug-in's per-user data folder under this HOME, where a state's file names start.
  const std::string data = std::string(home) + "/.local/share/zelu/0.5.0/data/";
  player_test::make_folders(data + "fifo");
  for (const char* name : {"mesh.obj", "mesh.zem", "picture.png", "picture.jpg"})
    ASSERT_EQ(mkfifo((data + "fifo/" + name).c_str(), 0600), 0) << name;

  const std::string root = player_test::temp_folder("fifo");
  const std::string addon = root + "/addon";
  player_test::write_file(addon + "/resources/visuals_player/a_fifos.state",
                          "component_create mesh;importers;obj_importer gem 1 0\n"
                          "param_set gem filename fifo/mesh.obj\n"
                          "component_create renderers;mesh;mesh_dot_render dots 2 0\n"
                          "param_connect dots mesh_in gem mesh\n"
                          "param_connect screen0 screen dots render_out\n"
                          "component_create mesh;importers;zem_importer block 3 0\n"
                          "param_set block filename fifo/mesh.zem\n"
                          "component_create renderers;mesh;mesh_dot_render block_dots 4 0\n"
                          "param_connect block_dots mesh_in block mesh\n"
                          "param_connect screen0 screen block_dots render_out\n"
                          "component_create texture;loaders;png_tex_load panorama 5 0\n"
                          "param_set panorama filename fifo/picture.png\n"
                          "component_create renderers;basic;textured_rectangle sky 6 0\n"
                          "param_connect sky texture_in panorama texture\n"
                          "param_connect screen0 screen sky render_out\n"
                          "component_create texture;loaders;jpeg_tex_load photo 7 0\n"
                          "param_set photo filename fifo/picture.jpg\n"
                          "component_create renderers;basic;textured_rectangle frame 8 0\n"
                          "param_connect frame texture_in photo texture\n"
                          "param_connect screen0 screen frame render_out\n");
  player_test::write_file(addon + "/resources/visuals_player/b_green.state", player_test::solid_state(0, 1, 0));

  // Whichever state the player starts at, it switches away from the FIFO state at least once.
  const run_result r = run_host(ZEL_TEST_ADDON,
                                {"--addon-path", addon, "--frames", "120", "--size", "64x36", "--every", "0",
                                 "--actions", "1.0:next,2.5:next", "--out", root + "/out"},
                                "", false);
  ASSERT_EQ(r.exit_code, 0) << r.describe();
  EXPECT_NE(r.out.find("error in png loader when loading fifo/picture.png: i_filesystem.fp not valid on line 134"),
            std::string::npos)
      << r.describe();
  EXPECT_NE(r.out.find("Could not open file"), std::string::npos) << r.describe();
}

}  // namespace
