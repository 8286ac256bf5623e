/*
 * Drives zel_sound_read_arguments with lists of arguments and checks its two results: the returned
 * media player flag and the back-end code left in the global rtaudio_type. Each table row becomes
 * a zel_argvector through make_args, and joined spells the list out when a row fails. Since the
 * global outlives a call, the tests overwrite it before calling. The help text is checked on its
 * own by capturing stdout.
 */
#include "foundation/zel_argvector.h"
#include "zel_sound_rtaudio.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

struct backend_row
{
  std::vector<const char*> arguments;
  std::int32_t rtaudio;
  bool media_player;
};

zel_argvector make_args(const std::vector<const char*>& list)
{
  zel_argvector args;
  for (const char* a : list)
  {
    args.arguments.push_back(a);
  }
  return args;
}

std::string joined(const std::vector<const char*>& list)
{
  std::string s;
  for (const char* a : list)
  {
    // The quotes make blanks visible, so the row with a trailing space can be told from the plain
    // name in a failure message.
    s += std::string(" '") + a + "'";
  }
  return s.empty() ? " (none)" : s;
}

}  // namespace

TEST(SoundBackend, ChosenFromTheArguments)
{
  const backend_row rows[] = {
      {{}, 2, false},
      {{"-sound_type_alsa"}, 1, false},
      {{"-sound_type_jack"}, 4, false},
      {{"-sound_type_oss"}, 3, false},
      // The first name in the order alsa, jack, oss wins, whatever the order of the arguments.
      {{"-sound_type_jack", "-sound_type_alsa"}, 1, false},
      {{"-sound_type_oss", "-sound_type_jack"}, 4, false},
      // The back end and the listener are independent.
      {{"-sound_type_media_player"}, 2, true},
      {{"-sound_type_media_player", "-sound_type_oss"}, 3, true},
      // Only an exact "-" + name counts.
      {{"sound_type_alsa"}, 2, false},
      {{"-sound_type_alsa2"}, 2, false},
      {{"--sound_type_alsa"}, 2, false},
      {{"-SOUND_TYPE_ALSA"}, 2, false},
      {{"-sound_type_alsa "}, 2, false},
      {{"-sound_type_media"}, 2, false},
      {{"-sound_type_media_player_x"}, 2, false},
  };
  for (const backend_row& r : rows)
  {
    zel_argvector args = make_args(r.arguments);
    // No row expects -1, so a call that leaves rtaudio_type alone fails instead of passing on the
    // code of the row before.
    rtaudio_type = -1;
    EXPECT_EQ(zel_sound_read_arguments(&args), r.media_player) << joined(r.arguments);
    EXPECT_EQ(rtaudio_type, r.rtaudio) << joined(r.arguments);
  }
}

TEST(SoundBackend, NoArgumentVectorIsNoArguments)
{
  rtaudio_type = -1;
  EXPECT_FALSE(zel_sound_read_arguments(nullptr));
  EXPECT_EQ(rtaudio_type, 2);
}

TEST(SoundBackend, HelpText)
{
  testing::internal::CaptureStdout();
  print_help();
  // The whole text is compared, so even a changed space or line break in print_help fails here.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Parameters for zel_listener (visualization sound input):\n"
            "  PulseAudio is the default sound driver, but you can override with any\n"
            "  of the following:\n"
            "\n"
            "  -sound_type_alsa            - ALSA sound system\n");
}
