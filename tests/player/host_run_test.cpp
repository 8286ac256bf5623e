// The whole plug-in through the stand-in host program: the helper-library variants, every
// bundled state (whatever the build packed) loading cleanly and in time and on screen, a cross-fade frame that mixes two states, the randomiser switching by
// itself, and a run of a few hundred frames that must end cleanly (no GL error left behind; under
// the sanitizer build, no sanitizer report and no leak).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/zel_base64.h"
#include "host_run_support.h"
#include "picture_files.h"
#include "player_test_support.h"
#include "zel_deep_shader_texts.h"
#include "zel_host_api.h"
#include "zel_statelist.h"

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

// One OnAction line of the host: when, which preset was asked for, and whether the plug-in said
// just before it that the request was ignored because a switch was still in progress.
struct preset_request {
  double time;
  long frame;
  long preset;
  bool ignored;
};

std::vector<preset_request> preset_requests(const std::string& out)
{
  std::vector<preset_request> requests;
  std::string previous;
  for (const std::string& line : lines_of(out)) {
    double t = 0;
    long frame = 0, preset = 0;
    if (std::sscanf(line.c_str(), "t=%lf s frame %ld: OnAction(3, preset %ld)", &t, &frame, &preset) == 3)
      requests.push_back({t, frame, preset, previous.find("ignored: a switch is in progress") != std::string::npos});
    previous = line;
  }
  return requests;
}

// One preset a slot of real time, in the order given. The first slot is a second longer, as the
// first switch also waits for the first frames of the largest state. Some time (`probe_after`)
// after each request the same preset is asked for again: a request for the state shown only
// restarts its time line, but during a switch it is ignored, and the plug-in says so. A switch
// ends one fade (a second) after the incoming state has finished loading, or after the loading
// timeout when it never does; so a repeat, sent before that timeout, that is not ignored shows the
// state finished loading within the player's budget, and that the frame before it shows the state
// alone.
struct slot_outcome {
  bool started_late = true;     // its first request came while the switch before it lasted
  bool still_switching = true;  // the repeat was ignored
  double waited = 0;            // seconds from its first request to the repeat
  std::string frame;            // the frame just before the repeat
};

const double first_extra = 1.0;

struct slot_plan {
  long preset;
  double slot;         // seconds until the next preset's request
  double probe_after;  // seconds from the request to the repeat
};

std::map<long, slot_outcome> show_in_turn(const std::string& addon, const std::string& out,
                                          const std::vector<slot_plan>& plan, run_result* result)
{
  std::string actions;
  auto add = [&](double t, long preset) {
    char item[64];
    std::snprintf(item, sizeof item, "%s%.2f:preset=%ld", actions.empty() ? "" : ",", t, preset);
    actions += item;
  };
  // The randomiser (on from the start) is turned off, so that every switch is one of the plan's.
  actions = "0.00:random";
  double begin = 0.0;
  for (size_t i = 0; i < plan.size(); ++i) {
    const double extra = i ? 0.0 : first_extra;
    add(begin + 0.05, plan[i].preset);
    add(begin + 0.05 + plan[i].probe_after + extra, plan[i].preset);
    begin += plan[i].slot + extra;
  }
  char length[32];
  std::snprintf(length, sizeof length, "%.2f", begin);
  *result = run_host(ZEL_TEST_ADDON,
                     {"--addon-path", addon, "--realtime", "--seconds", length, "--size", "320x180", "--every", "1",
                      "--actions", actions, "--out", out, "--verbose"},
                     out + ".log", false);
  std::map<long, slot_outcome> outcomes;
  const std::vector<preset_request> requests = preset_requests(result->out);
  for (const slot_plan& p : plan) {
    const long preset = p.preset;
    std::vector<preset_request> mine;
    for (const preset_request& r : requests)
      if (r.preset == preset) mine.push_back(r);
    if (mine.size() != 2) continue;  // missing: the caller says so
    outcomes[preset] = {mine[0].ignored, mine[1].ignored, mine[1].time - mine[0].time, frame_name(out, mine[1].frame - 1)};
  }
  return outcomes;
}

TEST_F(host_run, every_bundled_state_loads_cleanly_in_time_and_draws_its_own_picture)
{
  // Every state the build packed, found in its resource folder, and, shown last, a state whose
  // two rotations pull each other in a loop. The host unloads the plug-in at the end, so the leak
  // check covers its whole life.
  const std::vector<std::string> bundled = bundled_state_files();
  ASSERT_GE(bundled.size(), 7u) << "too few packed states in " << bundled_resources;
  const std::string addon = root + "/addon";
  copy_bundled_resources(addon);
  player_test::write_file(addon + "/resources/visuals_player/zz_cycle.state",
                          "component_create renderers;opengl_modifiers;gl_rotate r1 0 0\n"
                          "component_create renderers;opengl_modifiers;gl_rotate r2 2 0\n"
                          "param_connect r1 render_in r2 render_out\n"
                          "param_connect r2 render_in r1 render_out\n"
                          "param_connect screen0 screen r1 render_out\n");
  const long shown = static_cast<long>(bundled.size()) + 1;
  auto name_of = [&](long preset) {
    return preset < static_cast<long>(bundled.size()) ? bundled[static_cast<size_t>(preset)] : "zz_cycle.state";
  };

  // Every preset in order (the player lists states by file name, so the presets are 0..n-1 in the
  // sorted order above and the cycle state is last; checked below), 2.5 seconds each.
  const double slot = 2.5, timeout = zel_statelist::default_loading_timeout;
  ASSERT_LT(slot + first_extra, timeout);
  std::vector<slot_plan> all;
  for (long i = 0; i < shown; ++i) all.push_back({i, slot, slot - 0.2});
  run_result result;
  std::map<long, slot_outcome> outcomes = show_in_turn(addon, root + "/bundled", all, &result);
  ASSERT_EQ(result.exit_code, 0) << result.describe();
  EXPECT_EQ(result.out.find("left a GL error"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("initializing fader"), std::string::npos);
  const std::string helper_log = player_test::read_file(root + "/bundled.log");
  EXPECT_EQ(helper_log.rfind("helper load variant=normal\nhelper YMRA_register_me handle=set -> accepted\n"
                             "helper YMRA_get_setting handle=ok registration=ok name=__addonpath__ -> written ",
                             0),
            0u)
      << helper_log;

  // Loaded without an error: no state failed to load, and none got an error reply.
  for (const std::string& line : state_error_lines(result.err)) ADD_FAILURE() << line;

  const std::map<std::string, long> presets = preset_indices(result.out);
  // Every file under the state folder is offered as a preset: anything there but states shows up.
  ASSERT_EQ(presets.size(), static_cast<size_t>(shown))
      << "presets beside the " << bundled.size() << " packed states and the cycle state\n" << result.out;
  for (size_t i = 0; i < bundled.size(); ++i) {
    const std::string name = preset_name_of(bundled[i]);
    ASSERT_TRUE(presets.count(name)) << name << " is not a preset\n" << result.out;
    ASSERT_EQ(presets.at(name), static_cast<long>(i)) << "preset order is not file order\n" << result.out;
  }
  ASSERT_EQ(presets.at("zz_cycle"), static_cast<long>(bundled.size()));
  for (long i = 0; i < shown; ++i) ASSERT_TRUE(outcomes.count(i)) << name_of(i) << " was not asked for\n" << result.out;

  // A loaded machine can hold up a switch past its slot; the request of the next slot is then
  // ignored, its repeat starts the switch instead, and every later state starts late too. Those
  // states are shown again, in further rounds: a state whose own switch was slow on its own for
  // longer than the loading timeout, asked for again two seconds before the timeout (still
  // switching then, it did not load within the budget), and the ones that only started late, or
  // were slow within a slot, in slots as before. Only a state still switching near the timeout
  // fails; one that keeps starting late round after round says the machine is too busy.
  std::map<long, bool> timed_out;  // shown for the loading timeout and still switching
  for (int round = 1; round <= 3; ++round) {
    std::vector<slot_plan> again_plan;
    std::string names;
    for (long i = 0; i < shown; ++i) {
      const slot_outcome& o = outcomes[i];
      if (timed_out[i]) continue;
      if (o.started_late)
        again_plan.push_back({i, slot, slot - 0.2});
      else if (o.still_switching)
        again_plan.push_back({i, timeout + 2.5, timeout - 2.0});
      else
        continue;
      names += " " + name_of(i) + (o.started_late ? "" : " (slow)");
    }
    if (again_plan.empty()) break;
    std::printf("shown again (round %d):%s\n", round + 1, names.c_str());
    run_result again;
    const std::string out = root + "/again" + std::to_string(round);
    std::map<long, slot_outcome> second = show_in_turn(addon, out, again_plan, &again);
    ASSERT_EQ(again.exit_code, 0) << again.describe();
    for (const std::string& line : state_error_lines(again.err)) ADD_FAILURE() << line;
    for (const slot_plan& p : again_plan) {
      const long i = p.preset;
      ASSERT_TRUE(second.count(i)) << name_of(i) << " was not asked for\n" << again.out;
      const bool waited_for_timeout = p.probe_after > slot;
      if (waited_for_timeout && !second[i].started_late && second[i].still_switching) timed_out[i] = true;
      outcomes[i] = second[i];
    }
  }
  for (long i = 0; i < shown; ++i) {
    const slot_outcome& o = outcomes[i];
    if (timed_out[i])
      ADD_FAILURE() << name_of(i) << ": still switching " << o.waited
                    << " s after it was asked for: it did not finish loading in time";
    else if (o.started_late || o.still_switching)
      ADD_FAILURE() << name_of(i) << ": still " << (o.started_late ? "asked for during the switch before it" : "switching")
                    << " after three more rounds";
  }

  std::vector<std::string> files;
  for (size_t i = 0; i < bundled.size(); ++i) {
    files.push_back(outcomes[static_cast<long>(i)].frame);
    ASSERT_TRUE(player_test::exists(files.back())) << files.back();
  }
  const std::vector<std::string> lit = python("lit", files);
  ASSERT_EQ(lit.size(), files.size());
  for (size_t i = 0; i < lit.size(); ++i)
    EXPECT_GT(std::stod(lit[i]), 0.003) << bundled[i] << " looks blank (" << files[i] << ")";
  for (const std::string& line : python("diff", files)) {
    int a = 0, b = 0;
    double d = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %lf", &a, &b, &d), 3);
    EXPECT_GT(d, 0.5) << bundled[a] << " and " << bundled[b] << " look the same (" << files[a] << ", " << files[b]
                      << ")";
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

// The contact sheet of a run that shows each state for a share of its time, as the demo does:
// every row holds frames of its own state only, and none of the cross-fade from the state before
// (which runs on the real clock). Frames faster than real time, whether the machine renders much
// faster than real time (here, small frames) or not: four frames a row. Live, with shares shorter
// than the fade: each request is held until the fade before it is over, so none is ignored and
// every state gets its row, with at least the frame of it shown alone.
TEST_F(host_run, every_contact_sheet_row_shows_only_its_own_state)
{
  const std::string addon = root + "/sheet";
  const int colours[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  const char* files[3] = {"a_red.state", "b_green.state", "c_blue.state"};
  for (int i = 0; i < 3; ++i)
    player_test::write_file(addon + "/resources/visuals_player/" + files[i],
                            player_test::solid_state(colours[i][0] / 255.0f, colours[i][1] / 255.0f,
                                                     colours[i][2] / 255.0f));
  struct row {
    const char* name;
    std::vector<std::string> options;
    int cells;  // at least, in each row
  } rows[] = {
      // The state it starts on, then each preset for 2.5 seconds (with the randomiser off). One of
      // them is the state it started on, shown again: a run that writes frames (here only frame 0)
      // paces every change, so that no request falls within the fade before it and is ignored.
      {"virtual time, 2.5 s shares",
       {"--seconds", "10", "--every", "100000", "--actions", "0:random,2.5:preset=0,5:preset=1,7.5:preset=2"},
       4},
      // As the live view runs a short song: the clock's time, no frame written, 0.4 s shares.
      {"live, 0.4 s shares",
       {"--realtime", "--seconds", "6", "--every", "0", "--actions", "0:random,0.4:preset=0,0.8:preset=1,1.2:preset=2"},
       1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string out = root + "/sheet-out-" + std::to_string(&r - rows);
    std::vector<std::string> options = {"--addon-path", addon, "--size", "96x54", "--out", out};
    options.insert(options.end(), r.options.begin(), r.options.end());
    run_result result = host(options);
    ASSERT_EQ(result.exit_code, 0) << result.describe();
    EXPECT_EQ(result.out.find("ignored: a switch is in progress"), std::string::npos) << result.out;
    std::vector<long> shown;  // presets in order of first appearance: the sheet's rows
    for (const preset_change& c : preset_changes(result.out))
      if (std::find(shown.begin(), shown.end(), c.preset) == shown.end()) shown.push_back(c.preset);
    ASSERT_EQ(shown.size(), 3u) << result.out;
    const std::vector<std::string> sheet_rows = python("sheet", {out + "/contact-sheet.png", "96", "54"});
    ASSERT_EQ(sheet_rows.size(), 3u);
    for (size_t k = 0; k < sheet_rows.size(); ++k) {
      SCOPED_TRACE("row " + std::to_string(k) + ": " + files[shown[k]] + ": " + sheet_rows[k]);
      const int* colour = colours[shown[k]];
      std::istringstream cells(sheet_rows[k]);
      int count = 0;
      std::string cell;
      while (std::getline(cells, cell, '|')) {
        int red = 0, green = 0, blue = 0, spread = 0;
        ASSERT_EQ(std::sscanf(cell.c_str(), "%d %d %d %d", &red, &green, &blue, &spread), 4);
        EXPECT_NEAR(red, colour[0], 3);
        EXPECT_NEAR(green, colour[1], 3);
        EXPECT_NEAR(blue, colour[2], 3);
        EXPECT_LE(spread, 3);
        ++count;
      }
      EXPECT_GE(count, r.cells);
      EXPECT_LE(count, 4);
    }
  }
}

// A request due before the plug-in's first frame (which loads the states and picks the first) is
// kept until that frame has run, and then acts; a preset whose state failed to load stays in the
// list, and the host names it when nothing else is shown.
TEST_F(host_run, a_request_at_the_start_acts_and_a_state_that_failed_to_load_is_named)
{
  const std::string addon = root + "/start";
  player_test::write_file(addon + "/resources/visuals_player/a_red.state", player_test::solid_state(1, 0, 0));
  player_test::write_file(addon + "/resources/visuals_player/b_green.state", player_test::solid_state(0, 1, 0));
  player_test::write_file(addon + "/resources/visuals_player/c_blue.state", player_test::solid_state(0, 0, 1));
  // Whichever state the first frame picks, the request decides from the second frame on.
  for (long preset : {0L, 2L}) {
    SCOPED_TRACE(preset);
    run_result result = host({"--addon-path", addon, "--frames", "40", "--size", "32x18", "--every", "0", "--actions",
                              "0:preset=" + std::to_string(preset), "--out", root + "/start-out"});
    ASSERT_EQ(result.exit_code, 0) << result.describe();
    EXPECT_NE(result.out.find("t=0.033 s frame 1: OnAction(3, preset " + std::to_string(preset) +
                              ") -> true (due at t=0.000 s, kept until the add-on's first frame had run)"),
              std::string::npos)
        << result.out;
    const std::vector<preset_change> changes = preset_changes(result.out);
    ASSERT_FALSE(changes.empty()) << result.out;
    EXPECT_EQ(changes.back().preset, preset) << result.out;
    EXPECT_LE(changes.back().frame, 1) << result.out;
  }

  const std::string broken = root + "/broken";
  player_test::write_file(broken + "/resources/visuals_player/first_state.state", player_test::broken_state());
  run_result alone = host({"--addon-path", broken, "--frames", "5", "--size", "32x18", "--out", root + "/broken-out"});
  ASSERT_EQ(alone.exit_code, 0) << alone.describe();
  EXPECT_NE(alone.out.find("presets (1): 0 first_state"), std::string::npos) << alone.out;
  EXPECT_NE(alone.out.find("t=0.000 s frame 0: preset 1 (first_state: failed to load, not shown)"), std::string::npos)
      << alone.out;
}

// What a state author sees: a state that fails to load named on standard error (the run goes on),
// with --verbose the error replies and the module messages of the states (those of a state's
// first section, the one that runs while it loads, too), and a request that a switch in progress
// makes the player ignore.
TEST_F(host_run, a_state_author_sees_failed_loads_error_replies_and_ignored_requests)
{
  const std::string addon = root + "/author";
  player_test::write_file(addon + "/resources/visuals_player/a_good.state", player_test::solid_state(0, 1, 0));
  player_test::write_file(addon + "/resources/visuals_player/b_broken.state", player_test::broken_state());
  player_test::write_file(addon + "/resources/visuals_player/c_typo.state",
                          player_test::solid_state(1, 0, 0) + "param_connect screen0 screen fill no_such_output\n");
  // A program that does not compile, set by the state's first (and only) section.
  player_test::write_file(addon + "/resources/visuals_player/d_shader.state",
                          "component_create renderers;shaders;glsl_loader shader 0 0\n"
                          "ps64 shader fragment_program " +
                              std::string(base64_encode(zel_string("void main(void) { not a program }")).zero_add()) +
                              "\nparam_connect screen0 screen shader render_out\n");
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
  EXPECT_EQ(quiet.err.find("component shader:"), std::string::npos) << "module messages only with --verbose\n" << quiet.err;

  std::vector<std::string> verbose_options = options;
  verbose_options.push_back("--verbose");
  run_result verbose = host(verbose_options);
  ASSERT_EQ(verbose.exit_code, 0) << verbose.describe();
  EXPECT_NE(verbose.err.find("/c_typo.state: error"), std::string::npos) << verbose.err;
  EXPECT_NE(verbose.err.find("no_such_output"), std::string::npos) << verbose.err;
  EXPECT_NE(verbose.err.find("/d_shader.state: component shader: Fragment program compilation failed"), std::string::npos)
      << verbose.err;
}

// With --verbose a file a loader cannot read is named: the OBJ importer's complaint with the file
// its input names, told once however many frames it repeats, and the PNG that did not load.
TEST_F(host_run, verbose_names_the_model_and_the_picture_that_could_not_be_read)
{
  const std::string addon = root + "/files";
  player_test::write_file(addon + "/resources/visuals_player/files.state",
                          "component_create mesh;importers;obj_importer model 0 0\n"
                          "param_set model filename models/missing.obj\n"
                          "component_create renderers;mesh;mesh_basic_render draw 1 0\n"
                          "param_connect draw mesh_in model mesh\n"
                          "component_create texture;loaders;png_tex_load picture 2 0\n"
                          "param_set picture filename images/missing.png\n"
                          "component_create renderers;basic;textured_rectangle board 3 0\n"
                          "param_connect board texture_in picture texture\n"
                          "param_connect screen0 screen draw render_out\n"
                          "param_connect screen0 screen board render_out\n");
  const std::vector<std::string> options = {"--addon-path", addon,   "--frames", "30",         "--size",
                                            "64x36",        "--every", "0",        "--out",      root + "/files-out"};
  run_result quiet = host(options);
  ASSERT_EQ(quiet.exit_code, 0) << quiet.describe();
  EXPECT_EQ(quiet.err.find("models/missing.obj"), std::string::npos) << "only with --verbose\n" << quiet.err;

  std::vector<std::string> verbose_options = options;
  verbose_options.push_back("--verbose");
  run_result verbose = host(verbose_options);
  ASSERT_EQ(verbose.exit_code, 0) << verbose.describe();
  const std::string model_line = "zelu: state " + addon +
                                 "/resources/visuals_player/files.state: component model: ERROR! Could not open file "
                                 "(filename: models/missing.obj)";
  size_t told = 0;
  for (const std::string& line : lines_of(verbose.err)) told += line == model_line;
  EXPECT_EQ(told, 1u) << verbose.err;
  EXPECT_NE(verbose.err.find("PNG picture not loaded: images/missing.png"), std::string::npos) << verbose.err;
}

// A picture beyond the pixel limit is named once in the verbose report: the loader's message
// gives its file, so the report does not add it again.
TEST_F(host_run, verbose_names_a_refused_picture_once)
{
  const std::string addon = root + "/refused";
  ASSERT_EQ(std::system(("mkdir -p " + addon + "/resources/visuals_player").c_str()), 0);
  player_test::write_file(root + "/refused.state",
                          "component_create texture;loaders;png_tex_load picture 0 0\n"
                          "param_set picture filename images/sky.png\n"
                          "component_create renderers;basic;textured_rectangle board 1 0\n"
                          "param_connect board texture_in picture texture\n"
                          "param_connect screen0 screen board render_out\n");
  player_test::write_file(root + "/sky.png", picture_files::png_header_claiming(16384, 16384));
  run_result packed = run({std::string(ZEL_PLAYER_BUILD_DIR) + "/zelu_pack_state",
                           addon + "/resources/visuals_player/refused.zel", root + "/refused.state",
                           "images/sky.png=" + root + "/sky.png"});
  ASSERT_EQ(packed.exit_code, 0) << packed.describe();
  run_result result = host({"--addon-path", addon, "--frames", "20", "--size", "64x36", "--every", "0", "--out",
                            root + "/refused-out", "--verbose"});
  ASSERT_EQ(result.exit_code, 0) << result.describe();
  const std::string expected = "zelu: state " + addon +
                               "/resources/visuals_player/refused.zel: component picture: ERROR!! The picture's "
                               "pixels asks for 268435456, beyond the limit picture_pixels (33554432) images/sky.png";
  size_t told = 0;
  for (const std::string& line : lines_of(result.err)) told += line == expected;
  EXPECT_EQ(told, 1u) << result.err;
}

// The player runs the fader states and the states not shown beside the author's: with --verbose
// every engine line (each engine's screen line among them) and a missing font name the state
// file they come from.
TEST_F(host_run, verbose_engine_lines_and_a_missing_font_name_their_state)
{
  const std::string addon = root + "/named";
  const std::string state = addon + "/resources/visuals_player/named.state";
  player_test::write_file(state, "component_create renderers;text;text_s words 0 0\n"
                                 "paramset words size 2\n"
                                 "param_connect screen0 screen words render_out\n");
  player_test::write_file(addon + "/resources/visuals_player/other.state", player_test::solid_state(0, 1, 0));
  run_result result = host({"--addon-path", addon, "--frames", "60", "--size", "64x36", "--every", "0", "--actions",
                            "0.5:next", "--out", root + "/named-out", "--verbose"});
  ASSERT_EQ(result.exit_code, 0) << result.describe();
  EXPECT_NE(result.out.find("zelu: state " + state + ": font not found: resources/fonts/pala.ttf"), std::string::npos)
      << result.out;
  size_t screens = 0, faders = 0, own_screen = 0;
  for (const std::string& line : lines_of(result.err)) {
    own_screen += line == "zelu_engine: 0: state " + state + ": trying to add screen";
    if (line.compare(0, 13, "zelu_engine: ") != 0) continue;
    EXPECT_TRUE(line.compare(0, 22, "zelu_engine: 0: state ") == 0 || line.compare(0, 22, "zelu_engine: 1: state ") == 0)
        << line;
    screens += line.find(": trying to add screen") != std::string::npos;
    faders += line.find("/visuals_faders/") != std::string::npos;
  }
  EXPECT_EQ(own_screen, 1u) << result.err;
  EXPECT_NE(result.err.find("zelu_engine: 1: state " + state + ": state script line skipped: paramset words size 2"),
            std::string::npos)
      << result.err;
  EXPECT_GE(screens, 3u) << "the two states and a fader\n" << result.err;
  EXPECT_GE(faders, 1u) << result.err;
}

// The state-writing guide's examples, packed by the project's packer as the guide says, load with
// no error reply, draw, and move (two frames a quarter of a second apart differ).
TEST_F(host_run, the_guide_s_example_states_draw)
{
  for (const char* name : {"first_state", "mesh_and_particles", "own_programs"}) {
    SCOPED_TRACE(name);
    const std::string addon = root + "/guide-" + name;
    ASSERT_EQ(std::system(("mkdir -p " + addon + "/resources/visuals_player").c_str()), 0);
    run_result packed = run({std::string(ZEL_PLAYER_BUILD_DIR) + "/zelu_pack_state",
                             addon + "/resources/visuals_player/" + name + ".zel",
                             std::string(ZEL_SOURCE_ROOT) + "/docs/examples/" + name + ".state"});
    ASSERT_EQ(packed.exit_code, 0) << packed.describe();
    const std::string out = addon + "/out";
    run_result result =
        host({"--addon-path", addon, "--frames", "45", "--size", "160x90", "--every", "1", "--out", out, "--verbose"});
    ASSERT_EQ(result.exit_code, 0) << result.describe();
    EXPECT_FALSE(has_error_reply(result.err)) << result.err;
    EXPECT_TRUE(state_error_lines(result.err).empty()) << result.err;
    const std::vector<std::string> lit = python("lit", {frame_name(out, 29)});
    ASSERT_EQ(lit.size(), 1u);
    // Not blank: the mesh example's knot alone lights about 4 % of the frame; how many sparks are
    // out by then follows the player's real clock, not the host's frame count.
    EXPECT_GT(std::stod(lit[0]), 0.02) << "the example looks blank";
    const std::vector<std::string> diff = python("diff", {frame_name(out, 30), frame_name(out, 37)});
    ASSERT_EQ(diff.size(), 1u);
    int i = 0, j = 0;
    double d = 0;
    ASSERT_EQ(std::sscanf(diff[0].c_str(), "%d %d %lf", &i, &j, &d), 3);
    EXPECT_GT(d, 0.5) << "the example does not move";
  }
}

// States whose shader programs nest deeper than the driver's compiler follows on an ordinary
// stack (the longest chain the program bound lets through, a chain of 20,000 terms, and macros
// that expand to 100,000) play on: the run ends normally through switches from one to the next.
TEST_F(host_run, deeply_nested_shader_programs_do_not_end_the_run)
{
  const std::string addon = root + "/deep";
  static const char* const vertex = "void main(void)\n{\n  gl_Position = ftransform();\n}\n";
  auto state = [](const std::string& fragment) { return player_test::fragment_program_state(fragment); };

  player_test::write_file(addon + "/resources/visuals_player/a_chain.state",
                          state(deep_shader::chain_fragment(deep_shader::longest_chain(vertex))));
  player_test::write_file(addon + "/resources/visuals_player/b_long_chain.state",
                          state(deep_shader::chain_fragment(20000)));
  player_test::write_file(addon + "/resources/visuals_player/c_macros.state", state(deep_shader::nested_macros()));
  const std::string out = root + "/deep-out";
  run_result result = host({"--addon-path", addon, "--frames", "90", "--size", "64x36", "--every", "0", "--actions",
                            "0.2:preset=0,0.6:preset=1,1.0:preset=2", "--out", out});
  ASSERT_EQ(result.exit_code, 0) << result.describe();
  EXPECT_NE(result.out.find("rendered 90 frames"), std::string::npos) << result.out;
  EXPECT_TRUE(state_error_lines(result.err).empty()) << result.err;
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
  EXPECT_TRUE(state_error_lines(result.err).empty()) << result.err;
  EXPECT_TRUE(player_test::exists(out + "/contact-sheet.png"));
}

}  // namespace
