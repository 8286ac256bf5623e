// The plug-in's program-wide options ("-sound_type_media_player" and the like), filled by the
// player front end before the module registry exists and only read afterwards.
#ifndef ZEL_FOUNDATION_ZEL_ARGVECTOR_H
#define ZEL_FOUNDATION_ZEL_ARGVECTOR_H

#include "foundation/zel_avector.h"
#include "foundation/zel_string.h"

class zel_argvector {
 public:
  // Every option's full text, leading dash included, in the order added.
  zel_avector<zel_string> arguments;

  // Whether an argument is exactly "-" + name (whole text, case-sensitive).
  bool has_param(const zel_string& name);

  static zel_argvector instance;
};

#endif
