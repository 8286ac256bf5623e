// The stand-in host's command line.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "zel_host_api.h"
#include "zel_host_options.h"

namespace {

// The pointers in argv refer to the strings in args, which is a copy owned by this function. They
// stay valid for the parser call but not after the return.
bool parse(std::vector<std::string> args, zel_host_options& opts, std::string& error) {
  // The program name has to go in before any pointer is taken, because inserting moves the
  // strings.
  args.insert(args.begin(), "zelu_host");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  return zel_host_parse_options(static_cast<int>(argv.size()), argv.data(), opts, error);
}

// No frame rate is given, so 20 seconds at the default 30 frames a second make the 600 frames
// expected below.
TEST(HostOptions, DefaultsForTheDemoCommand) {
  zel_host_options o;
  std::string error;
  ASSERT_TRUE(parse({"--plugin", "build/player/libzelu.so", "--seconds", "20", "--size", "1280x720", "--out", "demo-out"},
                    o, error))
      << error;
  EXPECT_EQ(o.plugin, "build/player/libzelu.so");
  EXPECT_EQ(o.frames, 600);
  EXPECT_EQ(o.width, 1280);
  EXPECT_EQ(o.height, 720);
  EXPECT_EQ(o.out, "demo-out");
  EXPECT_EQ(o.every, 30) << "one frame file a second by default";
  EXPECT_EQ(o.block, 512);
  EXPECT_FALSE(o.realtime);
  EXPECT_TRUE(o.audio.empty());
  EXPECT_TRUE(o.addon_path.empty());
  EXPECT_TRUE(o.library_path.empty());
  EXPECT_EQ(o.memory_every, 0) << "no memory lines unless asked";
}

// Without a length the run has 300 frames. The default for --every follows the frame rate, which
// is why the 25 fps row expects 25, and 0.001 s gives 0.03 frames, raised to one.
TEST(HostOptions, ValuesAreTaken) {
  struct row {
    std::vector<std::string> args;
    int64_t frames;
    int64_t every;
    int width, height, block;
  } rows[] = {
      {{"--plugin", "p.so"}, 300, 30, 1280, 720, 512},
      {{"--plugin=p.so", "--frames=7"}, 7, 30, 1280, 720, 512},
      {{"--plugin", "p.so", "--fps", "25", "--seconds", "2.5"}, 63, 25, 1280, 720, 512},  // 62.5 rounds up
      {{"--plugin", "p.so", "--every", "0", "--size", "1x1"}, 300, 0, 1, 1, 512},
      {{"--plugin", "p.so", "--size=8192x8192", "--block", "4096"}, 300, 30, 8192, 8192, 4096},
      {{"--plugin", "p.so", "--seconds", "0.001"}, 1, 30, 1280, 720, 512},  // at least one frame
      {{"--plugin", "p.so", "--block", "64", "--every", "5"}, 300, 5, 1280, 720, 64},
  };
  for (const auto& r : rows) {
    // Fresh options for each row keep values taken by an earlier command line from standing in for
    // defaults.
    zel_host_options o;
    std::string error;
    ASSERT_TRUE(parse(r.args, o, error)) << error;
    EXPECT_EQ(o.frames, r.frames);
    EXPECT_EQ(o.every, r.every);
    EXPECT_EQ(o.width, r.width);
    EXPECT_EQ(o.height, r.height);
    EXPECT_EQ(o.block, r.block);
  }
}

// Several rows sit just outside limits whose inner side ValuesAreTaken accepts: 8193 against 8192
// for the size, and 32 and 8192 against 64 and 4096 for the block. The rejected preset 3000000000
// lies above 2147483647, the largest 32-bit signed value.
TEST(HostOptions, BadCommandLinesAreRefusedWithAReason) {
  struct row {
    std::vector<std::string> args;
    // A part of the message is enough to match, so its wording may change as long as this reason
    // stays in it.
    const char* reason;
  } rows[] = {
      {{}, "--plugin FILE is required"},
      {{"--plugin"}, "needs a value"},
      {{"--plugin", ""}, "--plugin needs a file name"},
      {{"--plugin", "p", "--frames", "0"}, "--frames"},
      {{"--plugin", "p", "--frames", "-3"}, "--frames"},
      {{"--plugin", "p", "--frames", "12x"}, "--frames"},
      {{"--plugin", "p", "--frames", "99999999999"}, "--frames"},
      {{"--plugin", "p", "--frames", "5", "--seconds", "2"}, "either --frames or --seconds"},
      {{"--plugin", "p", "--seconds", "0"}, "--seconds"},
      {{"--plugin", "p", "--seconds", "nan"}, "--seconds"},
      {{"--plugin", "p", "--seconds", "1e3"}, "--seconds"},
      {{"--plugin", "p", "--fps", "0"}, "--fps"},
      {{"--plugin", "p", "--fps", "5000"}, "--fps"},
      {{"--plugin", "p", "--size", "0x10"}, "between 1 and 8192"},
      {{"--plugin", "p", "--size", "10x0"}, "between 1 and 8192"},
      {{"--plugin", "p", "--size", "8193x10"}, "between 1 and 8192"},
      {{"--plugin", "p", "--size", "-5x10"}, "between 1 and 8192"},
      {{"--plugin", "p", "--size", "640"}, "WIDTHxHEIGHT"},
      {{"--plugin", "p", "--size", "640x"}, "WIDTHxHEIGHT"},
      {{"--plugin", "p", "--size", "x480"}, "WIDTHxHEIGHT"},
      {{"--plugin", "p", "--size", "640x480x2"}, "WIDTHxHEIGHT"},
      {{"--plugin", "p", "--size", "640 x480"}, "WIDTHxHEIGHT"},
      {{"--plugin", "p", "--block", "500"}, "power of two"},
      {{"--plugin", "p", "--block", "32"}, "power of two"},
      {{"--plugin", "p", "--block", "8192"}, "power of two"},
      {{"--plugin", "p", "--every", "-1"}, "--every"},
      {{"--plugin", "p", "--memory-every", "0"}, "--memory-every"},
      {{"--plugin", "p", "--memory-every", "2.5"}, "--memory-every"},
      {{"--plugin", "p", "--audio", ""}, "--audio needs a file name"},
      {{"--plugin", "p", "--out", ""}, "--out needs a folder name"},
      {{"--plugin", "p", "--addon-path", std::string(ZEL_HOST_SETTING_MAX, 'a')}, "shorter than"},
      {{"--plugin", "p", "--realtime=1"}, "takes no value"},
      {{"--plugin", "p", "--bogus"}, "unknown argument"},
      {{"--plugin", "p", "stray"}, "unknown argument"},
      {{"--plugin", "p", "--actions", "next"}, "TIME:ACTION"},
      {{"--plugin", "p", "--actions", "x:next"}, "number of seconds"},
      {{"--plugin", "p", "--actions", "-1:next"}, "number of seconds"},
      {{"--plugin", "p", "--actions", "1:jump"}, "unknown action"},
      {{"--plugin", "p", "--actions", "1:preset="}, "32-bit integer"},
      {{"--plugin", "p", "--actions", "1:preset=3000000000"}, "32-bit integer"},
      {{"--plugin", "p", "--actions", "1:code=abc"}, "integer action code"},
      {{"--plugin", "p", "--actions", "1:next,,2:next"}, "empty item"},
      {{"--plugin", "p", "--actions", "1:next,"}, "empty item"},
      {{"--audio-length"}, "--audio-length needs --audio FILE"},
      {{"--audio-length=1", "--audio", "a.ogg"}, "takes no value"},
  };
  for (const auto& r : rows) {
    zel_host_options o;
    std::string error;
    // Serves only to show the refused command line in a failure message.
    std::string joined;
    for (const auto& a : r.args) joined += a + " ";
    EXPECT_FALSE(parse(r.args, o, error)) << joined;
    // Returning false is not enough: a row could be refused for the wrong reason, so the message
    // has to name the expected one.
    EXPECT_NE(error.find(r.reason), std::string::npos) << joined << ": " << error;
  }
}

// Help has to be recognised before the check that a plugin was given, or this command line would
// be refused.
TEST(HostOptions, HelpNeedsNoPlugin) {
  zel_host_options o;
  std::string error;
  ASSERT_TRUE(parse({"--help"}, o, error)) << error;
  EXPECT_TRUE(o.help);
}

// The length of a sound file is asked for without an add-on (scripts/demo fits its run to it).
TEST(HostOptions, AudioLengthNeedsOnlyTheSoundFile) {
  zel_host_options o;
  std::string error;
  // The same option without --audio is refused in BadCommandLinesAreRefusedWithAReason, so the
  // sound file replaces the plugin as the required argument.
  ASSERT_TRUE(parse({"--audio-length", "--audio", "song.ogg"}, o, error)) << error;
  EXPECT_TRUE(o.audio_length);
  EXPECT_EQ(o.audio, "song.ogg");
}

TEST(HostOptions, ActionsAreParsedAndSortedStably) {
  std::vector<zel_host_action_event> events;
  std::string error;
  // The short and long spellings, prev and previous as well as random and randomizer, must give
  // the same codes. A leading plus sign in a time is accepted.
  ASSERT_TRUE(zel_host_parse_actions("5:next,1.5:preset=2,1.5:prev,0:random,2:previous,3:randomizer,4:code=4,"
                                     "4:code=-7,6:preset=-1,+7:code=3",
                                     events, error))
      << error;
  struct expected {
    double time;
    int64_t code;
    // Separates preset=N from a bare code=3: both give the load-preset code, but only the first
    // carries a parameter.
    bool has_param;
    int32_t param;
  } want[] = {
      {0.0, ZEL_ACTION_TOGGLE_RANDOMIZER, false, 0}, {1.5, ZEL_ACTION_LOAD_PRESET, true, 2},
      {1.5, ZEL_ACTION_PREV_PRESET, false, 0},       {2.0, ZEL_ACTION_PREV_PRESET, false, 0},
      {3.0, ZEL_ACTION_TOGGLE_RANDOMIZER, false, 0}, {4.0, 4, false, 0},
      {4.0, -7, false, 0},                           {5.0, ZEL_ACTION_NEXT_PRESET, false, 0},
      {6.0, ZEL_ACTION_LOAD_PRESET, true, -1},       {7.0, ZEL_ACTION_LOAD_PRESET, false, 0},
  };
  // This must stop the test on a mismatch, because the loop below uses the same index for both
  // lists.
  ASSERT_EQ(events.size(), sizeof want / sizeof want[0]);
  for (size_t i = 0; i < events.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].time, want[i].time);
    EXPECT_EQ(events[i].code, want[i].code);
    EXPECT_EQ(events[i].has_param, want[i].has_param);
    EXPECT_EQ(events[i].param, want[i].param);
  }
  // The list still holds the ten events from above, so an empty result also shows that the parser
  // replaces the old contents instead of adding to them.
  ASSERT_TRUE(zel_host_parse_actions("", events, error));
  EXPECT_TRUE(events.empty());
}

TEST(HostOptions, NumbersIgnoreTheProcessLocale) {
  // A locale with a decimal comma, when the machine has one: "1.5" must still be one and a half.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // The text is copied because a later setlocale call may overwrite the string it returned
  // earlier.
  std::string saved = previous ? previous : "C";
  // When the locale is not installed, the call returns null and leaves the current one in place,
  // so the checks below still run.
  bool have_comma_locale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  double v = 0.0;
  EXPECT_TRUE(zel_host_parse_double("1.5", v));
  EXPECT_EQ(v, 1.5);
  // The comma is refused even where the locale uses it, so a command line means the same on any
  // machine.
  EXPECT_FALSE(zel_host_parse_double("1,5", v));
  // 2.25 is exact in binary, so the check concerns only the point and the number of decimals, not
  // rounding.
  EXPECT_EQ(zel_host_format_fixed(2.25, 3), "2.250");
  // The restore comes before the skip below, which returns from the test at once and would leave
  // the comma locale to later tests.
  std::setlocale(LC_NUMERIC, saved.c_str());
  // The checks have already run at this point. The skip only records that they did not meet a
  // decimal comma.
  if (!have_comma_locale) GTEST_SKIP() << "no de_DE.UTF-8 locale here; checked in the C locale only";
}

}  // namespace
