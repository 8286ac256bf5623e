#ifndef ZEL_SOUND_LIBRARY_H
#define ZEL_SOUND_LIBRARY_H

#include "module/zel_module.h"

// The library's entry points, called by the registry:
//   create (_cm): reads the back end and the listener kind from the argument vector on every
//                 call, then makes module `index` (null above 5, and for modules not built);
//   destroy (_dm): deletes a module made with the same index (0 to 5);
//   count (_nm): the number of modules offered.
ZEL_MODULE_LIBRARY_DECLARE(sound_rtaudio);

// Module indices of the library.
enum : std::uint64_t
{
  zel_sound_module_listener = 0,
  zel_sound_module_raw_sample_trigger = 1,
  zel_sound_module_raw_sample_play = 2,
  zel_sound_module_ogg_sample_trigger = 3,
  zel_sound_module_ogg_sample_play = 4,
  zel_sound_module_apc40 = 5,
  zel_sound_module_last = 5
};

#endif
