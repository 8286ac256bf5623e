/*
 * Turns the program arguments into the RtAudio back end number and the choice of listener, and
 * drops a capture stream reference when the library unloads.
 */
#include "zel_sound_rtaudio.h"

#include "zel_sound_capture.h"

#include "foundation/zel_argvector.h"

#include <cstdio>

std::int32_t rtaudio_type = 0;
std::int64_t sound_module_type = 0;

bool zel_sound_read_arguments(zel_argvector* arguments)
{
  // Stands in for null, so no option is found: PulseAudio (2) and false result.
  zel_argvector none;
  zel_argvector& args = arguments != nullptr ? *arguments : none;
  rtaudio_type = zel_sound_rtaudio_type_from(args);
  return zel_sound_wants_media_player(args);
}

extern "C" void print_help()
{
  std::printf("Parameters for zel_listener (visualization sound input):\n");
  std::printf("  PulseAudio is the default sound driver, but you can override with any\n  of the following:\n\n");
  std::printf("  -sound_type_alsa            - ALSA sound system\n");
}

extern "C" void on_unload_library()
{
  shutdown_rtaudio_record();
}
