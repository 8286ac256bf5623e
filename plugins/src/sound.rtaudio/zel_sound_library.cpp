/*
 * Maps the indices 0 to 5 to newly allocated modules, deletes them again and tells how many there
 * are. Only index 0 depends on the arguments, which choose between the two listeners.
 */
#include "zel_sound_library.h"

#include "foundation/zel_argvector.h"
#include "zel_listener_mediaplayer.h"
#include "zel_listener_pulse.h"
#include "zel_midi_apc40.h"
#include "zel_sample_players.h"
#include "zel_sound_rtaudio.h"

// The listener, the four sample players and the MIDI controller module.
static const std::uint64_t zel_sound_module_count = 6;

zel_module* zel_module_sound_rtaudio_cm(uint64_t index, void* arguments)
{
  // The back end is library-wide: the last create call decides it, whatever the index.
  const bool media_player = zel_sound_read_arguments(static_cast<zel_argvector*>(arguments));
  // Checked after the arguments are read, so even a refused index has updated the library-wide
  // settings.
  if (index > zel_sound_module_last)
  {
    return nullptr;
  }
  if (index == zel_sound_module_listener)
  {
    if (media_player)
    {
      // Records which kind of listener was created last: 1 for the media player, 0 for the other.
      sound_module_type = 1;
      return new zel_listener_mediaplayer();
    }
    sound_module_type = 0;
    return new zel_listener_pulse();
  }
  switch (index)
  {
    case zel_sound_module_raw_sample_trigger: return new zel_module_raw_sample_trigger();
    case zel_sound_module_raw_sample_play: return new zel_module_raw_sample_play();
    case zel_sound_module_ogg_sample_trigger: return new zel_module_ogg_sample_trigger();
    case zel_sound_module_ogg_sample_play: return new zel_module_ogg_sample_play();
    case zel_sound_module_apc40: return new zel_module_midi_akai_apc_40_controller();
    default: return nullptr;
  }
}

void zel_module_sound_rtaudio_dm(zel_module* module, uint64_t index)
{
  if (index > zel_sound_module_last)
  {
    return;
  }
  // The index only passes the range check; the virtual destructor finds the real type, and a null
  // module is harmless.
  delete module;
}

uint64_t zel_module_sound_rtaudio_nm(zel_engine_environment* environment)
{
  (void)environment;
  // Must stay one above zel_sound_module_last, as indices start at 0.
  return zel_sound_module_count;
}
