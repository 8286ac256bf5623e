// The stand-in host program against the test add-on, on a real X display (Xvfb) with Mesa.
// Frames and the contact sheet are checked by Python (PIL + numpy), call orders by the shared
// log that the test add-on and the helper library both append to.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "zel_host_api.h"

namespace {

using host_test::count_lines;
using host_test::find_line;

// Holds what one run of the host leaves behind, so that a test can compare its printed output, its
// image files and the call log.
struct host_run {
  std::string folder;
  std::string out;
  std::string log;
  host_test::run_result result;
  std::vector<std::string> log_lines;
};

// The host program given (the build tree's by default) on the test add-on.
host_run run_host(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {},
                  const std::string& program = ZEL_HOST_PROGRAM) {
  host_run run;
  // A folder of its own keeps the log and the frames of one run apart from those of another run in
  // the same test.
  run.folder = host_test::make_temp_folder("host");
  run.out = run.folder + "/out";
  run.log = run.folder + "/calls.log";
  // The caller's arguments follow these defaults on the command line.
  std::vector<std::string> all = {program, "--plugin", ZEL_HOST_TEST_PLUGIN, "--out", run.out};
  all.insert(all.end(), args.begin(), args.end());
  // The add-on and the helper get the same file. Their lines therefore fall into one sequence, and
  // the position of a line tells when its call took place.
  env.push_back({"ZELU_TEST_PLUGIN_LOG", run.log});
  env.push_back({ZEL_HOST_ENV_HELPER_LOG, run.log});
  run.result = host_test::run(all, env);
  // The log is read after the host has ended, so the lines written while it shuts down are
  // included.
  run.log_lines = host_test::lines_of(host_test::read_file(run.log));
  return run;
}

// This is the add-on path expected from the host when no --addon-path is given: the folder the
// plugin file lies in.
std::string plugin_folder() {
  std::string p = ZEL_HOST_TEST_PLUGIN;
  return p.substr(0, p.find_last_of('/'));
}

// Reads frames and the contact sheet; prints one line per check; exits 1 when one fails.
const char* frame_checks = R"PY(
import sys, os, glob, json, numpy as np
from PIL import Image
out, expect = sys.argv[1], json.loads(sys.argv[2])
fail = []
def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok: fail.append(what)
names = sorted(os.path.basename(p) for p in glob.glob(os.path.join(out, "frame-*.png")))
want = ["frame-%06d.png" % i for i in range(0, expect["frames"], expect["every"])]
check(names == want, "frame files %d, expected %d" % (len(names), len(want)))
frames = {}
for n in names:
    im = Image.open(os.path.join(out, n))
    frames[int(n[6:12])] = np.asarray(im.convert("RGB"), dtype=np.int32)
    if im.size != (expect["width"], expect["height"]):
        check(False, "%s is %dx%d" % (n, im.size[0], im.size[1]))
check(all(f.max() > 0 for f in frames.values()), "no frame is black")
sheet = Image.open(os.path.join(out, "contact-sheet.png"))
check(sheet.size == tuple(expect["sheet"]), "contact sheet %dx%d, expected %dx%d" % (sheet.size + tuple(expect["sheet"])))
if "label_rows" in expect:
    # Each row's band (18 pixels above its cells) holds its state's name in light grey text.
    s = np.asarray(sheet.convert("RGB"), dtype=np.int32)
    bands = 0
    for r in range((s.shape[0] - 4) // (18 + expect["cell_height"] + 4)):
        top = 4 + r * (18 + expect["cell_height"] + 4)
        band = s[top:top + 18]
        grey = (band[:, :, 0] > 128) & (band[:, :, 0] == band[:, :, 1]) & (band[:, :, 1] == band[:, :, 2])
        if grey.sum() > 10: bands += 1
    check(bands == expect["label_rows"], "%d labelled rows, expected %d" % (bands, expect["label_rows"]))
corner = {i: f[2, 2] for i, f in frames.items()}
for key, channel in (("red", 0), ("green", 1), ("blue", 2)):
    for i, lo, hi in expect.get(key, []):
        v = corner[i][channel]
        check(lo <= v <= hi, "frame %d %s %d in [%d, %d]" % (i, key, v, lo, hi))
if expect.get("beat"):
    red = np.array([corner[i][0] for i in sorted(corner)], dtype=np.float64)
    on = red[0::15]; quiet = red[12::15]
    check(on.min() > 150, "red at every beat (frames 0, 15, ...) above 150: min %d" % on.min())
    check(quiet.max() < 90, "red late in every beat (frames 12, 27, ...) below 90: max %d" % quiet.max())
    e = red - red.mean()
    ac = np.correlate(e, e, "full")[len(e)-1:]
    lag = 8 + int(np.argmax(ac[8:40]))
    check(lag == 15, "the colour repeats every %d frames (15 expected: 120 BPM at 30 fps)" % lag)
    bars = [f[-1, :, :].std() > 0 for f in frames.values()]
    check(sum(bars) > len(bars) * 0.9, "spectrum bars drawn in the bottom quarter of most frames")
sys.exit(1 if fail else 0)
)PY";

// The JSON must give frames, every, width, height and sheet, and the other checks run only when
// their keys are present. Colour entries are [frame, low, high], read from the pixel at (2, 2).
// With "beat" the red value must peak at multiples of 15 frames, since 120 beats a minute at 30
// frames a second put one beat in each half second.
void check_frames(const host_run& run, const std::string& spec_json) {
  auto r = host_test::run_python(frame_checks, {run.out, spec_json});
  EXPECT_EQ(r.exit_code, 0) << r.describe();
}

// Ninety frames are three seconds, or six beats, which gives the repeat check enough periods. The
// sheet has one row: 4 * 160 + 5 * 4 = 660 wide and 18 + 120 + 2 * 4 = 146 high.
TEST(HostProgram, BeatRunWritesFramesAndAContactSheet) {
  host_run run = run_host({"--frames", "90", "--size", "160x120", "--every", "1"});
  ASSERT_EQ(run.result.exit_code, 0) << run.result.describe();
  EXPECT_NE(run.result.out.find("frames: 90 PNG files in " + run.out + " (frame-000000.png to frame-000089.png)"),
            std::string::npos)
      << run.result.out;
  EXPECT_NE(run.result.out.find("contact sheet: " + run.out + "/contact-sheet.png (660x146, 1 state(s))"),
            std::string::npos)
      << run.result.out;
  EXPECT_NE(run.result.out.find("presets (3): 0 alpha, 1 beta, 2 gamma"), std::string::npos) << run.result.out;
  // In the test add-on's picture green goes with the preset and blue with the randomizer. Neither
  // is touched in this run, so both must be the same in the first frame and the last.
  check_frames(run, R"({"frames": 90, "every": 1, "width": 160, "height": 120, "sheet": [660, 146], "beat": true,
                       "green": [[0, 50, 52], [89, 50, 52]], "blue": [[0, 76, 77]]})");
}

// Each step is looked up as a line number in the shared log, and the numbers must then rise from
// one step to the next.
TEST(HostProgram, CallOrderOfHostAddOnAndHelper) {
  host_run run = run_host({"--frames", "20", "--size", "64x48", "--every", "0"});
  ASSERT_EQ(run.result.exit_code, 0) << run.result.describe();
  const auto& l = run.log_lines;
  // The host's order and the helper's, on one time line.
  long get_addon = find_line(l, "plugin get_addon");
  // The helper is loaded only after get_addon, since the add-on learns the library path from the
  // host's ADDON_Create call.
  long load = find_line(l, "helper load variant=normal");
  long reg = find_line(l, "helper YMRA_register_me handle=set -> accepted");
  long setting = find_line(l, "helper YMRA_get_setting handle=ok registration=ok name=__addonpath__ -> written " +
                                  plugin_folder());
  // The line ends with the value ADDON_Create returned, and it is expected after the helper's
  // lines for loading, registration and the setting.
  long create = find_line(l, "plugin ADDON_Create library_path=" ZEL_HOST_LIBRARY_PATH " width=64 height=48 addon_path=" +
                                 plugin_folder() + " -> 3");
  long info = find_line(l, "plugin GetInfo");
  long start = find_line(l, "plugin Start channels=1 rate=44100 bits=32 name=synthesised beat (120 BPM)");
  long presets = find_line(l, "plugin GetPresets");
  // The spectrum has half as many values as the block has samples: 256 for 512.
  long first_audio = find_line(l, "plugin AudioData wave=512 spectrum=256");
  // The space after the number ends the match, so that a search for frame 1, as further down,
  // cannot stop at frame 10.
  long first_render = find_line(l, "plugin Render frame=0 ");
  long last_render = find_line(l, "plugin Render frame=19 ");
  // The search starts after the first GetPresets line, because the host asks for the presets a
  // second time when the run ends.
  long end_presets = find_line(l, "plugin GetPresets", presets + 1);
  long stop = find_line(l, "plugin ADDON_Stop");
  long destroy = find_line(l, "plugin ADDON_Destroy");
  long unreg = find_line(l, "helper YMRA_unregister_me handle=ok registration=ok -> done");
  long unload = find_line(l, "helper unload open-registrations=0");
  std::vector<long> order = {get_addon, load, reg, setting, create, info, start, presets, first_audio,
                             first_render, last_render, end_presets, stop, destroy, unreg, unload};
  for (size_t i = 0; i < order.size(); i++) {
    // A missing line has a negative index. Checking that first tells a step that did not happen
    // from one that came too early or too late.
    EXPECT_GE(order[i], 0) << "step " << i << " missing\n" << host_test::read_file(run.log);
    if (i) {
      EXPECT_GT(order[i], order[i - 1]) << "step " << i << " out of order\n" << host_test::read_file(run.log);
    }
  }
  // The add-on and the helper share the log, so this also rules out a late call into the add-on.
  EXPECT_EQ(static_cast<size_t>(unload), l.size() - 1) << "nothing after the helper is unloaded";
  EXPECT_EQ(count_lines(l, "plugin Render"), 20);
  EXPECT_EQ(count_lines(l, "helper YMRA_register_me"), 1);
  // Audio: every 512-sample block that has begun by a frame's time arrives before that frame:
  // 19 frames at 30 fps span 0.633 s = 27930 samples, so blocks 0..54.
  EXPECT_EQ(count_lines(l, "plugin AudioData wave=512 spectrum=256"), 55);
  // Searching from the first render skips the block sent before frame 0 and finds the first one
  // sent for frame 1.
  long block_before_frame_1 = find_line(l, "plugin AudioData", first_render);
  long render_1 = find_line(l, "plugin Render frame=1 ");
  EXPECT_LT(block_before_frame_1, render_1) << "frame 1 (t=0.033 s, sample 1470) has blocks 1 and 2 before it";
  // The second audio line in the whole log is the one found after the first render, so exactly one
  // block, number 0, came before frame 0.
  EXPECT_EQ(find_line(l, "plugin AudioData", first_audio + 1), block_before_frame_1);
}

// Installed as the test tools component (staged under the build tree, with a prefix of its own),
// the host takes the helper library installed with it, found from its own folder.
TEST(HostProgram, InstalledHostFindsTheHelperInstalledWithIt) {
  const std::string stage = std::string(ZEL_TEST_BINARY_DIR) + "/installed-host";
  const std::string prefix = "/opt/zelu-tools";
  // A stage left by an earlier run could hold an old helper and let the test pass without a
  // working install.
  ASSERT_EQ(host_test::run({"/bin/rm", "-rf", stage}).exit_code, 0);
  // DESTDIR is put in front of the prefix, so the files land under the build tree and /opt itself
  // is not touched.
  host_test::run_result installed = host_test::run(
      {ZEL_CMAKE_COMMAND, "--install", ZEL_BUILD_DIR, "--component", "zelu_test_tools", "--prefix", prefix},
      {{"DESTDIR", stage}});
  ASSERT_EQ(installed.exit_code, 0) << installed.describe();
  const std::string helper_folder = stage + prefix + "/" + ZEL_INSTALL_LIBDIR + "/zelu/host";
  // No --library-path is given, so the installed program has to find the helper by itself.
  host_run run = run_host({"--frames", "5", "--size", "32x32", "--every", "0"}, {},
                          stage + prefix + "/" + ZEL_INSTALL_BINDIR + "/zelu_host");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.describe();
  // The line break ends the path, so a longer path that merely starts with this folder does not
  // match.
  EXPECT_NE(run.result.out.find("host library path: " + helper_folder + "\n"), std::string::npos) << run.result.out;
  EXPECT_GE(find_line(run.log_lines, "helper load variant=normal"), 0) << host_test::read_file(run.log);
  EXPECT_GE(find_line(run.log_lines, "plugin ADDON_Create library_path=" + helper_folder + " "), 0)
      << host_test::read_file(run.log);
  EXPECT_EQ(count_lines(run.log_lines, "plugin Render"), 5);
  // A failed assertion above skips this step, and the removal at the start of the next run then
  // takes care of the leftovers.
  host_test::run({"/bin/rm", "-rf", stage});
}

// An action goes out just before the first frame whose time has reached it: 2.5 s at 30 frames a
// second is frame 75, and 3.6 s is frame 108. The list is given out of order on purpose. Three
// presets make a sheet of three rows, 3 * (18 + 72) + 4 * 4 = 286 pixels high.
TEST(HostProgram, ActionsArriveOnSchedule) {
  host_run run = run_host({"--frames", "120", "--size", "96x72", "--every", "1", "--actions",
                           "2:preset=2,1:next,2.5:previous,3:random,3.5:code=4,3.6:code=3,3.7:preset=-5,100:next"});
  ASSERT_EQ(run.result.exit_code, 0) << run.result.describe();
  const auto& l = run.log_lines;
  struct row {
    const char* line;
    // The beginning of the render line that must be the next one after the action.
    const char* before;
  } rows[] = {
      {"plugin OnAction code=1 param=null frame=30 -> 1", "plugin Render frame=30 "},
      {"plugin OnAction code=3 param=2 frame=60 -> 1", "plugin Render frame=60 preset=2"},
      {"plugin OnAction code=2 param=null frame=75 -> 1", "plugin Render frame=75 preset=1"},
      {"plugin OnAction code=5 param=null frame=90 -> 1", "plugin Render frame=90 "},
      {"plugin OnAction code=4 param=null frame=105 -> 0", "plugin Render frame=105 "},
      {"plugin OnAction code=3 param=null frame=108 -> 0", "plugin Render frame=108 "},
      {"plugin OnAction code=3 param=-5 frame=111 -> 1", "plugin Render frame=111 "},
  };
  long previous = -1;
  for (const auto& r : rows) {
    long at = find_line(l, r.line);
    // Demanding a position after the previous row's line checks that the actions arrive in order
    // of time and not in the order they were written.
    EXPECT_GT(at, previous) << r.line << "\n" << host_test::read_file(run.log);
    // The first render after the action must be the named frame, so the change is already in
    // effect when that frame is drawn.
    EXPECT_EQ(find_line(l, "plugin Render", at), find_line(l, r.before)) << r.line;
    previous = at;
  }
  // Eight actions are given, but the one at 100 s lies beyond the four seconds of the run and must
  // not reach the add-on.
  EXPECT_EQ(count_lines(l, "plugin OnAction"), 7);
  const std::string& out = run.result.out;
  for (const char* said : {"t=1.000 s frame 30: OnAction(1, next) -> true", "t=2.000 s frame 60: OnAction(3, preset 2) -> true",
                           "t=2.000 s frame 60: preset 2 (gamma)", "t=3.600 s frame 108: OnAction(3, load preset, no parameter) -> false",
                           "1 action(s) fell after the end of the run and were not sent",
                           "contact sheet: " })
    EXPECT_NE(out.find(said), std::string::npos) << said << "\n" << out;
  // Three presets shown, in the order 0, 1, 2, 1: three rows on the sheet.
  check_frames(run, R"({"frames": 120, "every": 1, "width": 96, "height": 72, "sheet": [404, 286], "label_rows": 3, "cell_height": 72,
                       "green": [[29, 50, 52], [30, 126, 128], [59, 126, 128], [60, 203, 205], [75, 126, 128]],
                       "blue": [[89, 76, 77], [90, 203, 205], [119, 203, 205]]})");
}

// All three variants make ADDON_Create fail with the same status and exit code. Only the error
// text and the helper's log tell how far the add-on got: no library at all, a library with one
// name missing, or a registration that was refused.
TEST(HostProgram, HelperLibraryVariantsGiveTheFailuresTheAddOnReports) {
  struct row {
    const char* name;
    const char* library_path;
    const char* stderr_text;  // printed by the add-on, or null for none
    // The complete list of helper lines for the row. It is empty for the missing library, since
    // nothing was loaded that could log.
    std::vector<const char*> helper_lines;
  } rows[] = {
      {"missing", ZEL_HOST_LIBRARY_PATH_MISSING, "Unable to load " ZEL_HOST_LIBRARY_PATH_MISSING ZEL_HOST_HELPER_SUBPATH, {}},
      {"no-stat", ZEL_HOST_LIBRARY_PATH_NO_STAT, "Unable to assign function ",
       {"helper load variant=no-stat", "helper YMRA_unregister_me handle=other registration=null -> ignored",
        "helper unload open-registrations=0"}},
      {"refuse", ZEL_HOST_LIBRARY_PATH_REFUSE, nullptr,
       {"helper load variant=refuse", "helper YMRA_register_me handle=set -> refused",
        "helper YMRA_unregister_me handle=other registration=null -> ignored", "helper unload open-registrations=0"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    host_run run = run_host({"--frames", "5", "--size", "32x32", "--library-path", r.library_path});
    EXPECT_EQ(run.result.exit_code, 4) << run.result.describe();
    EXPECT_NE(run.result.err.find("zelu_host: ADDON_Create returned 6"), std::string::npos) << run.result.err;
    if (r.stderr_text) {
      EXPECT_NE(run.result.err.find(r.stderr_text), std::string::npos) << run.result.err;
    } else {
      // A refused registration comes after a successful load and lookup, so neither of the "Unable
      // to" messages may appear.
      EXPECT_EQ(run.result.err.find("Unable to"), std::string::npos) << run.result.err;
    }
    // The add-on's text must also name the function it could not find, which the shared
    // stderr_text does not cover.
    if (std::string(r.name) == "no-stat") {
      EXPECT_NE(run.result.err.find("YMRA_stat_file"), std::string::npos) << run.result.err;
    }
    std::vector<std::string> helper;
    for (const auto& line : run.log_lines)
      if (line.compare(0, 7, "helper ") == 0) helper.push_back(line);
    // The complete list is compared, so an extra call into the helper fails the test as much as a
    // missing one.
    EXPECT_EQ(helper, std::vector<std::string>(r.helper_lines.begin(), r.helper_lines.end()));
    // After a failed create the host must not go on to draw, and so it has nothing to put on a
    // sheet.
    EXPECT_EQ(count_lines(run.log_lines, "plugin Render"), 0);
    EXPECT_FALSE(host_test::file_exists(run.out + "/contact-sheet.png"));
  }
}

// The exit code tells the stage that failed: 1 for the output folder, 2 for the command line, 3
// for loading the add-on, 5 for the display and 6 for the sound file. Code 4, a failed
// ADDON_Create, is covered by HelperLibraryVariantsGiveTheFailuresTheAddOnReports.
TEST(HostProgram, FailuresGiveAClearErrorAndExitCode) {
  std::string folder = host_test::make_temp_folder("fail");
  // The file can be opened but holds no sound, which separates "cannot read" from the "cannot
  // open" of a file that is not there.
  host_test::write_file(folder + "/noise.wav", "RIFF but not really a sound file");
  host_test::write_file(folder + "/not-a-library.so", "plain text");
  // This is a real shared library without get_addon, so loading succeeds and only the search for
  // the entry point fails.
  std::string helper_library = std::string(ZEL_HOST_LIBRARY_PATH) + ZEL_HOST_HELPER_SUBPATH;
  struct row {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    int exit_code;
    std::string message;
  } rows[] = {
      {{"--plugin", folder + "/absent.so"}, {}, 3, "cannot load the add-on \"" + folder + "/absent.so\": No such file"},
      {{"--plugin", folder}, {}, 3, "not a regular file"},
      {{"--plugin", folder + "/not-a-library.so"}, {}, 3, "cannot load the add-on"},
      {{"--plugin", helper_library}, {}, 3, "the add-on does not export the entry point get_addon"},
      {{"--plugin", ZEL_HOST_TEST_PLUGIN, "--audio", folder + "/noise.wav"}, {}, 6, "cannot read the sound file"},
      {{"--plugin", ZEL_HOST_TEST_PLUGIN, "--audio", folder + "/none.wav"}, {}, 6, "cannot open the sound file"},
      {{"--plugin", ZEL_HOST_TEST_PLUGIN}, {{"DISPLAY", ""}}, 5, "cannot open the X display"},
      {{"--plugin", ZEL_HOST_TEST_PLUGIN, "--size", "0x0"}, {}, 2, "between 1 and 8192"},
      {{"--frames", "3"}, {}, 2, "--plugin FILE is required"},
      {{"--plugin", ZEL_HOST_TEST_PLUGIN, "--out", "/proc/zelu-cannot-be-here"}, {}, 1, "cannot create the folder"},
  };
  for (const auto& r : rows) {
    // No plugin is given here, so that a row can leave it out. A row's own --size or --out comes
    // later on the command line and must win over the one here, which the /proc row relies on.
    std::vector<std::string> args = {ZEL_HOST_PROGRAM, "--frames", "2", "--size", "16x16", "--out", folder + "/out"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    auto result = host_test::run(args, r.env);
    EXPECT_EQ(result.exit_code, r.exit_code) << r.message << "\n" << result.describe();
    EXPECT_NE(result.err.find(r.message), std::string::npos) << result.describe();
  }
}

// The variable makes the test add-on misbehave in one chosen way. Only an empty slot in the
// function table stops the host. With the other faults it warns or notes the problem and still
// ends with 0.
TEST(HostProgram, AddOnFaultsAreReported) {
  struct row {
    const char* fault;
    int exit_code;
    const char* text;  // on stderr, or on stdout for notes
    bool on_stderr;
  } rows[] = {
      {"empty-slot", 3, "zelu_host: get_addon left the IsLocked slot of the function table empty", true},
      {"host-slot", 0, "zelu_host: warning: get_addon wrote the host's own slot (offset 40) of the function table", true},
      {"no-array", 0, "zelu_host: warning: GetPresets returned 3 but wrote no array", true},
      {"gl-error", 0, "note: the add-on left a GL error after 4 of 4 frames (first 0x0500 at frame 0)", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.fault);
    host_run run = run_host({"--frames", "4", "--size", "32x32"}, {{"ZELU_TEST_PLUGIN_FAULT", r.fault}});
    EXPECT_EQ(run.result.exit_code, r.exit_code) << run.result.describe();
    // Warnings and errors go to stderr, while the note on GL errors is part of the normal report
    // on stdout.
    const std::string& where = r.on_stderr ? run.result.err : run.result.out;
    EXPECT_NE(where.find(r.text), std::string::npos) << run.result.describe();
  }
}

TEST(HostProgram, SoundFileDrivesTheAddOn) {
  std::string folder = host_test::make_temp_folder("sound");
  std::string wav = folder + "/loud-then-quiet.wav";
  // One second of a loud 220 Hz tone on both channels, then one of silence; 22050 Hz, 16 bits.
  auto w = host_test::run_python(R"PY(
import sys, wave, numpy as np
t = np.arange(22050) / 22050.0
loud = (0.8 * np.sin(2 * np.pi * 220 * t) * 32767).astype('<i2')
x = np.concatenate([loud, np.zeros(22050, dtype='<i2')])
with wave.open(sys.argv[1], 'wb') as f:
    f.setnchannels(2); f.setsampwidth(2); f.setframerate(22050)
    f.writeframes(np.repeat(x, 2).tobytes())
)PY",
                                 {wav});
  // The file holds 44100 sample pairs at 22050 Hz, which is two seconds. Both channels are equal,
  // so mixing them to mono leaves the level as it was.
  ASSERT_EQ(w.exit_code, 0) << w.describe();
  // How long it lasts, without an add-on or a display.
  auto length = host_test::run({ZEL_HOST_PROGRAM, "--audio", wav, "--audio-length"}, {{"DISPLAY", ""}});
  // DISPLAY is empty for this call, so success shows that the length is found without opening a
  // display.
  EXPECT_EQ(length.exit_code, 0) << length.describe();
  // The whole output is compared, so a script can take it as a number without cutting anything
  // away.
  EXPECT_EQ(length.out, "2.000\n");
  auto absent = host_test::run({ZEL_HOST_PROGRAM, "--audio", folder + "/none.wav", "--audio-length"});
  EXPECT_EQ(absent.exit_code, 6) << absent.describe();
  EXPECT_NE(absent.err.find("cannot open the sound file"), std::string::npos) << absent.describe();
  // Seventy-five frames last 2.5 s, half a second longer than the sound, so the run has to pass
  // the end of the file.
  host_run run = run_host({"--frames", "75", "--size", "48x32", "--every", "1", "--audio", wav});
  ASSERT_EQ(run.result.exit_code, 0) << run.result.describe();
  EXPECT_NE(run.result.out.find("audio: loud-then-quiet.wav, 22050 Hz mono, blocks of 512"), std::string::npos)
      << run.result.out;
  EXPECT_NE(run.result.out.find(": end of the audio; silence from here on"), std::string::npos) << run.result.out;
  EXPECT_GE(find_line(run.log_lines, "plugin Start channels=1 rate=22050 bits=32 name=loud-then-quiet.wav"), 0);
  // RMS of the tone: 0.8 / sqrt 2 = 0.566, red = min(1, 2 x level).
  EXPECT_GE(find_line(run.log_lines, "plugin AudioData wave=512 spectrum=256 level=5"), 0);
  // The space after the zero rules out other levels that merely begin with that digit.
  EXPECT_GE(find_line(run.log_lines, "plugin AudioData wave=512 spectrum=256 level=0 "), 0);
  // Twice the tone's level is above 1, so red is held at 255. Frame 28 falls at sample 20580,
  // inside the tone. Frame 32 falls at sample 23520, where the newest block begins at 23040, after
  // the tone's end at 22050, and so red must be exactly 0.
  check_frames(run, R"({"frames": 75, "every": 1, "width": 48, "height": 32, "sheet": [212, 58],
                       "red": [[1, 250, 255], [20, 250, 255], [28, 250, 255], [32, 0, 0], [74, 0, 0]]})");
}

TEST(HostProgram, LargeBlocksAtFullSize) {
  host_run run = run_host({"--frames", "3", "--size", "1280x720", "--block", "1024", "--every", "2"});
  ASSERT_EQ(run.result.exit_code, 0) << run.result.describe();
  EXPECT_GE(find_line(run.log_lines, "plugin AudioData wave=1024 spectrum=512 "), 0);
  EXPECT_EQ(count_lines(run.log_lines, "plugin AudioData wave=1024"), 3) << "blocks 0, 1 (1470 >= 1024), 2 (2940 >= 2048)";
  // With --every 2 only frames 0 and 2 are written. The sheet's cells shrink to 240x135, and one
  // row of them gives 980x161.
  check_frames(run, R"({"frames": 3, "every": 2, "width": 1280, "height": 720, "sheet": [980, 161]})");
}

TEST(HostProgram, RealTimeRunFollowsTheClock) {
  struct timespec a, b;
  // The monotonic clock is not set back or forward during the run, as the time of day can be.
  clock_gettime(CLOCK_MONOTONIC, &a);
  host_run run = run_host({"--frames", "15", "--fps", "30", "--realtime", "--size", "32x32", "--every", "0"});
  clock_gettime(CLOCK_MONOTONIC, &b);
  ASSERT_EQ(run.result.exit_code, 0) << run.result.describe();
  // The nanosecond part may be negative when a second boundary was crossed, and adding it to the
  // seconds still gives the right sum.
  double took = static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) * 1e-9;
  // The last of the 15 frames is due at 14 / 30 = 0.467 s, just above the limit. There is no upper
  // limit, since the time measured here includes starting the program.
  EXPECT_GE(took, 0.45) << "15 frames at 30 fps last half a second at least";
  EXPECT_EQ(count_lines(run.log_lines, "plugin Render"), 15);
  EXPECT_NE(run.result.out.find("frames: none written"), std::string::npos) << run.result.out;

  // A real-time run of so many seconds on an add-on slower than the frame rate (a tenth of a
  // second a frame at least) ends when they are over, with the frames that fitted: on the host's
  // own clock (its time of every frame, and of the whole run), however slow the machine is.
  host_run slow = run_host({"--seconds", "1", "--fps", "30", "--realtime", "--size", "32x32", "--every", "0",
                            "--memory-every", "1"},
                           {{"ZELU_TEST_PLUGIN_FAULT", "slow"}});
  ASSERT_EQ(slow.result.exit_code, 0) << slow.result.describe();
  const long renders = count_lines(slow.log_lines, "plugin Render");
  EXPECT_GE(renders, 1);
  // One second has room for about ten such frames, and the limit allows one more.
  EXPECT_LE(renders, 11) << "30 frames at a tenth of a second each would take 3 seconds";
  // With --memory-every 1 the host prints a line with its own time for each frame, which serves
  // here as a record of when the frames began.
  std::vector<double> times;
  for (const std::string& line : host_test::lines_of(slow.result.out)) {
    double t = 0;
    long frame = 0;
    if (line.find(": VmRSS ") != std::string::npos && std::sscanf(line.c_str(), "t=%lf s frame %ld:", &t, &frame) == 2)
      times.push_back(t);
  }
  // Each render needs its time line, or the checks on the gaps below would miss frames.
  ASSERT_EQ(static_cast<long>(times.size()), renders) << slow.result.out;
  for (size_t i = 0; i < times.size(); i++) {
    EXPECT_LT(times[i], 1.0) << "frame " << i << " began after the run's second was over\n" << slow.result.out;
    if (i) {
      // The limit is slightly below 0.1 because printed times are rounded, which can make a gap
      // look up to a millisecond shorter.
      EXPECT_GE(times[i] - times[i - 1], 0.099) << "frame " << i << ": each takes a tenth of a second";
    }
  }
  const std::string said = "rendered " + std::to_string(renders) + " frames in ";
  const size_t at = slow.result.out.find(said);
  ASSERT_NE(at, std::string::npos) << slow.result.out;
  // atof reads the number right after the phrase and stops at the text that follows it.
  EXPECT_GE(std::atof(slow.result.out.c_str() + at + said.size()), 1.0) << "the run ended before its second was over";
}

// After a preset change frames are paced to the clock only while they show something: frames
// written, or the contact sheet without a frame of the new state shown alone. Presets 0, 1, 0, 1,
// 0 two seconds apart: writing no frame, only the first change (to a state not yet on the sheet)
// waits; writing frames, every change does.
TEST(HostProgram, PacesAfterAPresetChangeOnlyForWhatIsWritten) {
  struct row {
    const char* every;
    const char* said;
  } rows[] = {{"0", "paced to the clock after 1 of 4 preset change(s)"},
              {"1", "paced to the clock after 4 of 4 preset change(s)"}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.every);
    // At 30 frames a second 270 frames are nine seconds, so the last change, at 7 s, is still
    // followed by two seconds of its preset.
    host_run run = run_host({"--frames", "270", "--size", "32x32", "--every", r.every, "--actions",
                             "1:next,3:previous,5:next,7:previous"});
    ASSERT_EQ(run.result.exit_code, 0) << run.result.describe();
    EXPECT_NE(run.result.out.find(r.said), std::string::npos) << run.result.out;
  }
}

// Soak runs watch the host's resident memory: one line every Nth frame from frame 0, with the
// VmRSS the kernel reports for the process (checked against /proc as this test reads it).
TEST(HostProgram, MemoryLinesEveryNthFrame) {
  // Twenty-five frames end before frame 30 would be reached, so exactly frames 0, 10 and 20 are
  // due.
  host_run run = run_host({"--frames", "25", "--size", "32x32", "--every", "0", "--memory-every", "10"});
  ASSERT_EQ(run.result.exit_code, 0) << run.result.describe();
  std::vector<long> frames;
  for (const std::string& line : host_test::lines_of(run.result.out)) {
    long frame = 0, kb = 0;
    double t = 0;
    // Other output lines may start with the same time and frame. They do not go on with a VmRSS
    // number, so fewer than three values are read and they are skipped.
    if (std::sscanf(line.c_str(), "t=%lf s frame %ld: VmRSS %ld kB", &t, &frame, &kb) != 3) continue;
    frames.push_back(frame);
    // A GL process holds a few MB at least, and no test host gets near 64 GB.
    EXPECT_GT(kb, 1000) << line;
    // The number is in kB, so 64 shifted left by 20 bits is 67108864 kB, or 64 GB.
    EXPECT_LT(kb, 64L << 20) << line;
  }
  EXPECT_EQ(frames, (std::vector<long>{0, 10, 20})) << run.result.out;
  // The same program without the option must print no memory line at all.
  host_run quiet = run_host({"--frames", "5", "--size", "32x32", "--every", "0"});
  EXPECT_EQ(quiet.result.out.find("VmRSS"), std::string::npos) << quiet.result.out;
}

}  // namespace
