// Stand-ins for module libraries that are not built yet: each offers no module. When a library
// is built, delete its line here and link its target into zel_builtin_modules.
#include "zel_builtin_modules.h"

#define ZEL_STUB_LIBRARY(name)                                              \
  zel_module* zel_module_##name##_cm(uint64_t, void*) { return nullptr; } \
  void zel_module_##name##_dm(zel_module*, uint64_t) {}                    \
  uint64_t zel_module_##name##_nm(zel_engine_environment*) { return 0; }

