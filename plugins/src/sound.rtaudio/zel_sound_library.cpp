#include "zel_sound_library.h"

#include "foundation/zel_argvector.h"
#include "zel_sound_rtaudio.h"

// The listeners need the engine's amplification and float arrays, the sample players the
// mixer and the controller module RtMidi: until they exist the library offers no module, so
// the registry registers none and never asks for one.
static const std::uint64_t zel_sound_module_count = 0;

zel_module* zel_module_sound_rtaudio_cm(uint64_t index, void* arguments)
{
  // The back end is library-wide: the last create call decides it, whatever the index.
  const bool media_player = zel_sound_read_arguments(static_cast<zel_argvector*>(arguments));
  if (index > zel_sound_module_last)
  {
    return nullptr;
  }
  if (index == zel_sound_module_listener)
  {
    sound_module_type = media_player ? 1 : 0;
  }
  return nullptr;
}

void zel_module_sound_rtaudio_dm(zel_module* module, uint64_t index)
{
  if (index > zel_sound_module_last)
  {
    return;
  }
  delete module;
}

uint64_t zel_module_sound_rtaudio_nm(zel_engine_environment* environment)
{
  (void)environment;
  return zel_sound_module_count;
}
