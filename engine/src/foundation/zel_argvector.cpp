#include "foundation/zel_argvector.h"

#include <cstdint>

// Constant-initialised (no storage until the first option), so it is usable from any other
// static initialiser.
zel_argvector zel_argvector::instance;

bool zel_argvector::has_param(const zel_string& name)
{
  const uint64_t n = arguments.size();
  if (n == 0) return false;
  const zel_string wanted = "-" + name;
  for (uint64_t i = 0; i < n; ++i)
    if (wanted == arguments.elements[i]) return true;
  return false;
}
