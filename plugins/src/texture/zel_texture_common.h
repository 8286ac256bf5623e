// Conventions the modules of the texture library share: how a texture or bitmap output is
// published, how an input is read, and the texture size options of the render targets.
#ifndef ZEL_PLUGIN_TEXTURE_COMMON_H
#define ZEL_PLUGIN_TEXTURE_COMMON_H

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "core/zel_module_engine_info.h"
#include "foundation/zel_state_budget.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "module/zel_module_values.h"

class zel_texture;

namespace zel_texture_lib {

using zel_params::create;

// Publishing a texture: value storage when there is none, the pointer as current value and
// suggestion, valid and set flags raised.
inline void publish(zel_module_param_texture* param, zel_texture* texture)
{
  if (param) param->set(texture, 0);
}

inline void publish(zel_module_param_float* param, float value)
{
  if (param) param->set(value, 0);
}

// A bitmap output carries a copy of the whole record; the pixels stay the producer's.
inline void publish(zel_module_param_bitmap* param, const zel_bitmap& bitmap)
{
  if (param) param->set(bitmap, 0);
}

// Withdrawing an output clears its valid flag only; the stored value stays.
inline void withdraw(zel_module_param_abs* param)
{
  if (param) param->valid = false;
}

// A texture input counts only when it is valid and has value storage.
inline zel_texture* texture_input(const zel_module_param_texture* param, bool* usable)
{
  const bool ok = param && param->valid && param->value_current;
  if (usable) *usable = ok;
  return ok ? param->value_current[0] : nullptr;
}

inline float float_input(const zel_module_param_float* param)
{
  return param && param->value_current ? param->value_current[0] : 0.0f;
}

// One element of a float3 or float4 input; 0 without a value.
template <class P>
inline float vector_input(const P* param, int index)
{
  return param && param->value_current ? param->value_current[index] : 0.0f;
}

inline int int_input(const zel_module_param_int* param)
{
  return param && param->value_current ? param->value_current[0] : 0;
}

// Text of a string or file-name input; empty while it holds no value.
inline zel_string text_input(const zel_module_param_resource* param)
{
  return param && param->valid && param->value_current ? param->value_current[0] : zel_string();
}

// A default given in declare_params: written like a value, so it is valid and set.
template <class P, class T>
inline void set_default(P* param, std::initializer_list<T> values)
{
  if (!param) return;
  int i = 0;
  for (const T& v : values) param->set(v, i++);
}

// Texture size options of the render surfaces and the blur (enum input texture_size).
enum {
  ZEL_TEXTURE_SIZE_VIEWPORT = 10,
  ZEL_TEXTURE_SIZE_VIEWPORT_DIV_2 = 11,
  ZEL_TEXTURE_SIZE_VIEWPORT_DIV_4 = 12,
  ZEL_TEXTURE_SIZE_VIEWPORT_X2 = 13,
  ZEL_TEXTURE_SIZE_VIEWPORT_X4 = 14,
  ZEL_TEXTURE_SIZE_CUSTOM = 15,
};

struct surface_size {
  int width = 0;
  int height = 0;
};

// Whether module m may make its own buffers at size, taking bytes in all: within picture_pixels
// and, held through share, within the state's memory. A size refused leaves share holding what it
// held, and m's message names the limit (pixels_what or memory_what), once while that size is
// asked: *refused remembers it, and is 0 x 0 after a size allowed.
inline bool buffers_allowed(zel_module& m, zel_budget_share& share, surface_size size, uint64_t bytes,
                            const char* pixels_what, const char* memory_what, surface_size* refused)
{
  const uint64_t pixels = (uint64_t)size.width * (uint64_t)size.height;
  const zel_string refusal =
      share.hold_pictures(m.engine_info ? m.engine_info->budget() : nullptr, pixels, bytes, pixels_what, memory_what);
  if (refusal.size() == 0) {
    *refused = surface_size();
    return true;
  }
  if (size.width != refused->width || size.height != refused->height) m.message = refusal;
  *refused = size;
  return false;
}

// A float side turned into an integer: NaN and values below 1 give 1, values above max_side
// give max_side (the bare conversion of a huge float is undefined).
inline int clamp_side(double side, int max_side)
{
  if (max_side < 1) max_side = 1;
  if (!(side >= 1.0)) return 1;
  if (side >= (double)max_side) return max_side;
  return (int)side;
}

inline int clamp_side(int64_t side, int max_side)
{
  if (max_side < 1) max_side = 1;
  if (side < 1) return 1;
  if (side > max_side) return max_side;
  return (int)side;
}

// The size the option asks for now. Fixed options 0 .. 9 are 2048 down to 4 (powers of two);
// the viewport multiples are computed in double precision and truncated; CUSTOM_SIZE takes
// size_x and size_y raised to at least 1 and truncated. Every result is clamped to
// 1 .. max_side. False (and *size untouched) for an option outside 0 .. last_option.
inline bool texture_size_for_option(int option, int last_option, float size_x, float size_y, int viewport_width,
                                    int viewport_height, int max_side, surface_size* size)
{
  if (option < 0 || option > last_option || option > ZEL_TEXTURE_SIZE_CUSTOM) return false;
  double w = 0.0, h = 0.0;
  if (option <= 9) {
    w = h = (double)(2048 >> option);
  } else if (option == ZEL_TEXTURE_SIZE_CUSTOM) {
    w = std::isnan(size_x) ? 1.0 : (size_x < 1.0f ? 1.0 : (double)size_x);
    h = std::isnan(size_y) ? 1.0 : (size_y < 1.0f ? 1.0 : (double)size_y);
  } else {
    static const double factors[5] = {1.0, 0.5, 0.25, 2.0, 4.0};
    const double f = factors[option - ZEL_TEXTURE_SIZE_VIEWPORT];
    w = (double)viewport_width * f;
    h = (double)viewport_height * f;
  }
  size->width = clamp_side(w, max_side);
  size->height = clamp_side(h, max_side);
  return true;
}

// Whether the stored size differs from what the option asks for now. The viewport options are
// compared in integer arithmetic (the viewport size itself, divided by 2 or 4 truncating toward
// zero, doubled, or times 4), after the same clamping as above. An option outside
// 0 .. last_option keeps the stored size, so it never counts as a change.
inline bool texture_size_changed(int option, int last_option, const surface_size& stored, float size_x,
                                 float size_y, int viewport_width, int viewport_height, int max_side)
{
  if (option < 0 || option > last_option || option > ZEL_TEXTURE_SIZE_CUSTOM) return false;
  surface_size wanted;
  if (option >= ZEL_TEXTURE_SIZE_VIEWPORT && option <= ZEL_TEXTURE_SIZE_VIEWPORT_X4) {
    int64_t w = viewport_width, h = viewport_height;
    switch (option) {
      case ZEL_TEXTURE_SIZE_VIEWPORT_DIV_2: w /= 2; h /= 2; break;
      case ZEL_TEXTURE_SIZE_VIEWPORT_DIV_4: w /= 4; h /= 4; break;
      case ZEL_TEXTURE_SIZE_VIEWPORT_X2: w *= 2; h *= 2; break;
      case ZEL_TEXTURE_SIZE_VIEWPORT_X4: w *= 4; h *= 4; break;
      default: break;
    }
    wanted.width = clamp_side(w, max_side);
    wanted.height = clamp_side(h, max_side);
  } else {
    texture_size_for_option(option, last_option, size_x, size_y, viewport_width, viewport_height, max_side, &wanted);
  }
  return wanted.width != stored.width || wanted.height != stored.height;
}

}  // namespace zel_texture_lib

#endif
