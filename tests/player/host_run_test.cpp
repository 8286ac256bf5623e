// The whole plug-in through the stand-in host program: the helper-library variants, every
// bundled state on screen, a cross-fade frame that mixes two states, the randomiser switching by
// itself, and a run of a few hundred frames that must end cleanly (no GL error left behind; under
// the sanitizer build, no sanitizer report and no leak).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host_run_support.h"
#include "player_test_support.h"
#include "zel_host_api.h"

namespace {

using namespace player_host;

// Whether the host printed an engine error reply ("zelu: state <file>: error ..."); libraries
// may report their own troubles on the same stream (a missing MIDI sequencer, say).
bool has_error_reply(const std::string& err)
{
  std::istringstream lines(err);
  std::string line;
  while (std::getline(lines, line))
    if (line.compare(0, 12, "zelu: state ") == 0 && line.find(": error") != std::string::npos) return true;
  return false;
}

run_result host(const std::vector<std::string>& options, const std::string& log = "")
{
  return run_host(ZEL_TEST_ADDON, options, log);
}

class host_run : public ::testing::Test {
 protected:
  void SetUp() override { root = player_test::temp_folder("host"); }
  std::string root;
};

TEST_F(host_run, helper_variants_end_the_run_with_the_add_ons_own_texts)
{
  struct row {
    const char* folder;
    const char* text_start;  // what the add-on prints on standard error
    const char* log;         // the helper's calls, in order
  } rows[] = {
      {ZEL_HOST_LIBRARY_PATH_MISSING, "Unable to load ", ""},
      {ZEL_HOST_LIBRARY_PATH_NO_STAT, "Unable to assign function ",
       "helper load variant=no-stat\nhelper unload open-registrations=0\n"},
      {ZEL_HOST_LIBRARY_PATH_REFUSE, "",
       "helper load variant=refuse\nhelper YMRA_register_me handle=set -> refused\n"
       "helper unload open-registrations=0\n"},
  };
  for (const row& r : rows) {
    const std::string log = root + "/" + std::to_string(&r - rows) + ".log";
    run_result result = host({"--library-path", r.folder, "--frames", "3", "--size", "64x64", "--out", root + "/out"}, log);
    EXPECT_EQ(result.exit_code, 4) << result.describe();
    EXPECT_NE(result.err.find("ADDON_Create returned 6"), std::string::npos) << result.describe();
    const std::vector<std::string> err_lines = lines_of(result.err);
    if (*r.text_start) {
      ASSERT_FALSE(err_lines.empty());
      EXPECT_EQ(err_lines[0].rfind(r.text_start, 0), 0u) << result.err;
      EXPECT_NE(err_lines[0].find("libYMRA_addon-x86_64-linux.so"), std::string::npos) << result.err;
    } else {
      // Nothing of the add-on's own: the host's complaint is the only line.
      ASSERT_EQ(err_lines.size(), 1u) << result.err;
      EXPECT_EQ(err_lines[0].rfind("zelu_host: ", 0), 0u);
    }
    if (std::string(r.folder) == ZEL_HOST_LIBRARY_PATH_NO_STAT) {
      EXPECT_NE(result.err.find("YMRA_stat_file"), std::string::npos);
    }
    EXPECT_EQ(player_test::read_file(log), r.log) << r.folder;
  }
}

TEST_F(host_run, every_bundled_state_draws_its_own_picture_and_the_unloaded_plug_in_leaks_nothing)
{
  // The bundled states and, shown last, a state whose two rotations pull each other in a loop.
  // The host unloads the plug-in at the end, so the leak check covers its whole life.
  const std::string addon = root + "/addon";
  const std::string bundled = std::string(ZEL_PLAYER_BUILD_DIR) + "/resources/visuals_player";
  const char* names[] = {"glow_helix", "kaleido_bloom", "neon_horizon", "octave_tiles",
                         "spectrum_halo", "square_tunnel", "wave_rosette"};
  for (const char* name : names)
    player_test::write_file(addon + "/resources/visuals_player/" + name + ".zel",
                            player_test::read_file(bundled + "/" + name + ".zel"));
  player_test::write_file(addon + "/resources/visuals_player/zz_cycle.state",
                          "component_create renderers;opengl_modifiers;gl_rotate r1 0 0\n"
                          "component_create renderers;opengl_modifiers;gl_rotate r2 2 0\n"
                          "param_connect r1 render_in r2 render_out\n"
                          "param_connect r2 render_in r1 render_out\n"
                          "param_connect screen0 screen r1 render_out\n");
  // One preset every two seconds of real time, so each fade (one second) has ended before the
  // frame that is looked at; the first switch gets a second more, as it also waits for the
  // largest state's first frames (a request during a switch would be ignored).
  // Each request is sent again half a second and a second later: on a loaded machine a switch can
  // outlast the first one, which is then ignored; a request for the state already shown only
  // restarts its time line.
  const int states = 7, seconds_each = 2;
  std::string actions;
  for (int i = 0; i <= states; ++i)
    for (const char* again : {".05", ".55", "1.05"}) {
      const double t = (i ? i * seconds_each + 1 : 0) + std::stod(again);
      char when[32];
      std::snprintf(when, sizeof when, "%.2f", t);
      actions += (actions.empty() ? "" : ",") + std::string(when) + ":preset=" + std::to_string(i);
    }
  const std::string out = root + "/bundled";
  const std::string log = root + "/bundled.log";
  run_result result = run_host(ZEL_TEST_ADDON,
                               {"--addon-path", addon, "--realtime", "--seconds",
                                std::to_string(states * seconds_each + 2), "--size", "320x180", "--every", "1",
                                "--actions", actions, "--out", out},
                               log, false);
  ASSERT_EQ(result.exit_code, 0) << result.describe();
  EXPECT_EQ(result.out.find("left a GL error"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("presets (8): 0 glow_helix, 1 kaleido_bloom, 2 neon_horizon, 3 octave_tiles, "
                            "4 spectrum_halo, 5 square_tunnel, 6 wave_rosette, 7 zz_cycle"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("initializing fader"), std::string::npos);
  const std::string helper_log = player_test::read_file(log);
  EXPECT_EQ(helper_log.rfind("helper load variant=normal\nhelper YMRA_register_me handle=set -> accepted\n"
                             "helper YMRA_get_setting handle=ok registration=ok name=__addonpath__ -> written ",
                             0),
            0u)
      << helper_log;

  // The last frame before each next request: by then the state has been shown alone for a while.
  const std::vector<preset_change> changes = preset_changes(result.out);
  std::map<long, long> last_frame_of;
  for (size_t i = 0; i < changes.size(); ++i) {
    const long end = i + 1 < changes.size() ? changes[i + 1].frame - 1 : -1;
    if (end >= 0) last_frame_of[changes[i].preset] = end;
  }
  // The final state runs to the end of the run.
  long frames = 0;
  std::sscanf(result.out.substr(result.out.find("rendered ")).c_str(), "rendered %ld", &frames);
  if (!changes.empty()) last_frame_of[changes.back().preset] = frames - 1;
  ASSERT_EQ(last_frame_of.size(), static_cast<size_t>(states + 1)) << result.out;

  std::vector<std::string> files;
  for (int i = 0; i < states; ++i) {
    ASSERT_TRUE(last_frame_of.count(i));
    files.push_back(frame_name(out, last_frame_of[i]));
    ASSERT_TRUE(player_test::exists(files.back())) << files.back();
  }
  const std::vector<std::string> lit = python("lit", files);
  ASSERT_EQ(lit.size(), files.size());
  for (size_t i = 0; i < lit.size(); ++i) EXPECT_GT(std::stod(lit[i]), 0.003) << "state " << i << " looks blank";
  for (const std::string& line : python("diff", files)) {
    int a = 0, b = 0;
    double d = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %lf", &a, &b, &d), 3);
    EXPECT_GT(d, 0.5) << "states " << a << " and " << b << " look the same";
  }
}

TEST_F(host_run, a_cross_fade_frame_mixes_the_two_states_and_the_randomiser_switches_by_itself)
{
  const std::string addon = root + "/addon";
  player_test::write_file(addon + "/resources/visuals_player/red.state", player_test::solid_state(1, 0, 0));
  player_test::write_file(addon + "/resources/visuals_player/blue.state", player_test::solid_state(0, 0, 1));
  const std::string out = root + "/mix";
  // The randomiser fires after 10 to 25 s of a state's time; a request at 1 s does not reset it.
  run_result result = host({"--addon-path", addon, "--realtime", "--seconds", "29", "--size", "96x54", "--every",
                            "1", "--actions", "1:next", "--out", out});
  ASSERT_EQ(result.exit_code, 0) << result.describe();
  EXPECT_EQ(result.out.find("left a GL error"), std::string::npos) << result.out;

  const std::vector<preset_change> changes = preset_changes(result.out);
  ASSERT_GE(changes.size(), 2u) << result.out;
  // The request at 1 s: the frames after it fade from one colour to the other.
  const long request = changes[1].frame;
  std::vector<std::string> files;
  for (long f = request; f < request + 60; ++f) files.push_back(frame_name(out, f));
  int mixed = 0;
  int last_r = -1;
  bool monotonic = true;
  const int from_red = changes[0].preset == 1 ? 1 : 0;  // presets: 0 blue, 1 red
  for (const std::string& line : python("centre", files)) {
    int r = 0, g = 0, b = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %d", &r, &g, &b), 3);
    EXPECT_NEAR(r + b, 255, 6) << line;
    EXPECT_EQ(g, 0);
    if (r > 30 && r < 225) ++mixed;
    if (last_r >= 0 && (from_red ? r > last_r + 2 : r < last_r - 2)) monotonic = false;
    last_r = r;
  }
  EXPECT_GE(mixed, 3) << "no frame mixed the two states";
  EXPECT_TRUE(monotonic) << "the fade went back and forth";

  // Later changes come from the randomiser alone.
  bool randomised = false;
  for (size_t i = 2; i < changes.size(); ++i) randomised = randomised || changes[i].time > 9.0;
  EXPECT_TRUE(randomised) << result.out;
}

// What a state author sees: a state that fails to load named on standard error (the run goes on),
// with --verbose the error replies of the states shown, and a request that a switch in progress
// makes the player ignore.
TEST_F(host_run, a_state_author_sees_failed_loads_error_replies_and_ignored_requests)
{
  const std::string addon = root + "/author";
  player_test::write_file(addon + "/resources/visuals_player/a_good.state", player_test::solid_state(0, 1, 0));
  player_test::write_file(addon + "/resources/visuals_player/b_broken.state", player_test::broken_state());
  player_test::write_file(addon + "/resources/visuals_player/c_typo.state",
                          player_test::solid_state(1, 0, 0) + "param_connect screen0 screen fill no_such_output\n");
  const std::string out = root + "/author-out";
  const std::vector<std::string> options = {"--addon-path", addon, "--frames", "40", "--size", "64x36", "--every",
                                            "0", "--actions", "0.4:next,0.5:previous", "--out", out};
  run_result quiet = host(options);
  ASSERT_EQ(quiet.exit_code, 0) << quiet.describe();
  EXPECT_NE(quiet.err.find("zelu: state " + addon + "/resources/visuals_player/b_broken.state failed to load"),
            std::string::npos)
      << quiet.err;
  EXPECT_NE(quiet.out.find("previous ignored: a switch is in progress"), std::string::npos) << quiet.out;
  EXPECT_FALSE(has_error_reply(quiet.err)) << "error replies only with --verbose\n" << quiet.err;

  std::vector<std::string> verbose_options = options;
  verbose_options.push_back("--verbose");
  run_result verbose = host(verbose_options);
  ASSERT_EQ(verbose.exit_code, 0) << verbose.describe();
  EXPECT_NE(verbose.err.find("/c_typo.state: error"), std::string::npos) << verbose.err;
  EXPECT_NE(verbose.err.find("no_such_output"), std::string::npos) << verbose.err;
}

// The state-writing guide's example, packed by the project's packer as the guide says, draws.
TEST_F(host_run, the_guide_s_example_state_draws)
{
  const std::string addon = root + "/guide";
  ASSERT_EQ(std::system(("mkdir -p " + addon + "/resources/visuals_player").c_str()), 0);
  run_result packed = run({std::string(ZEL_PLAYER_BUILD_DIR) + "/zelu_pack_state",
                           addon + "/resources/visuals_player/first_state.zel",
                           std::string(ZEL_SOURCE_ROOT) + "/docs/examples/first_state.state"});
  ASSERT_EQ(packed.exit_code, 0) << packed.describe();
  const std::string out = root + "/guide-out";
  run_result result =
      host({"--addon-path", addon, "--frames", "30", "--size", "160x90", "--every", "29", "--out", out, "--verbose"});
  ASSERT_EQ(result.exit_code, 0) << result.describe();
  EXPECT_FALSE(has_error_reply(result.err)) << result.err;
  const std::vector<std::string> lit = python("lit", {frame_name(out, 29)});
  ASSERT_EQ(lit.size(), 1u);
  EXPECT_GT(std::stod(lit[0]), 0.05) << "the example looks blank";
}

TEST_F(host_run, hundreds_of_frames_through_switches_end_cleanly)
{
  const std::string out = root + "/long";
  run_result result = host({"--addon-path", ZEL_PLAYER_BUILD_DIR, "--frames", "360", "--size", "160x90", "--every",
                            "0", "--actions", "2:next,4:next,6:previous,8:preset=3,10:random,10.5:random",
                            "--out", out});
  ASSERT_EQ(result.exit_code, 0) << result.describe();
  EXPECT_NE(result.out.find("rendered 360 frames"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("left a GL error"), std::string::npos) << result.out;
  EXPECT_TRUE(player_test::exists(out + "/contact-sheet.png"));
}

}  // namespace
