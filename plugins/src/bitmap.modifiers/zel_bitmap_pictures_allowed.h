// The size check the bitmap modifiers make before they make pictures of their own.
#ifndef ZEL_BITMAP_PICTURES_ALLOWED_H
#define ZEL_BITMAP_PICTURES_ALLOWED_H

#include <cstdint>

#include "core/zel_module_engine_info.h"
#include "foundation/zel_state_budget.h"
#include "module/zel_module.h"

// Whether module m may hold `bytes` for pictures of `pixels` each through share: a picture within
// picture_pixels, and the state's memory with them. Otherwise m's message names the limit
// (pixels_what or memory_what) and share holds what it held. The engine empties the message every
// frame: last_refusal keeps a refusal said once while it stays the same.
inline bool zel_pictures_allowed(zel_module& m, zel_budget_share& share, zel_string& last_refusal, uint64_t pixels,
                                 uint64_t bytes, const char* pixels_what, const char* memory_what)
{
  const zel_string refusal =
      share.hold_pictures(m.engine_info ? m.engine_info->budget() : nullptr, pixels, bytes, pixels_what, memory_what);
  if (refusal.size() == 0) {
    last_refusal = zel_string();
    return true;
  }
  if (!(refusal == last_refusal)) m.message = refusal;
  last_refusal = refusal;
  return false;
}

#endif
