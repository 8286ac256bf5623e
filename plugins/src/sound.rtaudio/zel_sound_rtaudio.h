#ifndef ZEL_SOUND_RTAUDIO_H
#define ZEL_SOUND_RTAUDIO_H

#include <cstdint>

// Library-wide settings of the sound library.

// The RtAudio back end (an RtAudio::Api value) that every capture or playback stream opened
// from now on is created with: 1 ALSA, 2 PulseAudio, 3 OSS, 4 JACK; 0 until the first create.
extern std::int32_t rtaudio_type;
// Which listener the create function made last for index 0: 0 capture, 1 host audio.
extern std::int64_t sound_module_type;

// The back end that the program arguments ask for; the first of "-sound_type_alsa",
// "-sound_type_jack", "-sound_type_oss" present decides, PulseAudio otherwise.
// Args is anything with has_param(name) that matches "-" + name exactly.
template <class Args>
std::int32_t zel_sound_rtaudio_type_from(Args& args)
{
  if (args.has_param("sound_type_alsa"))
  {
    return 1;
  }
  if (args.has_param("sound_type_jack"))
  {
    return 4;
  }
  if (args.has_param("sound_type_oss"))
  {
    return 3;
  }
  return 2;
}

// Whether the listener should analyse the host's audio instead of capturing its own.
template <class Args>
bool zel_sound_wants_media_player(Args& args)
{
  return args.has_param("sound_type_media_player");
}

class zel_argvector;

// Sets rtaudio_type from the program arguments (null counts as none) and tells whether they
// ask for the listener of the host's audio ("-sound_type_media_player").
bool zel_sound_read_arguments(zel_argvector* arguments);

extern "C" {
// Prints the sound options of the program arguments.
void print_help();
// Drops one reference of the shared capture stream.
void on_unload_library();
}

#endif
