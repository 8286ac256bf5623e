// The pixel work of one blend: in1 copied at its offset over transparent black, then in2 blended
// over it byte by byte in one of 25 modes with an opacity. A plain function over a job, so the
// worker thread touches nothing but the job.
#ifndef ZEL_PLUGIN_BITMAP_COMPOSE_H
#define ZEL_PLUGIN_BITMAP_COMPOSE_H

#include <cstdint>

enum zel_blend_mode {
  BLEND_NORMAL = 0,
  BLEND_LIGHTEN,
  BLEND_DARKEN,
  BLEND_MULTIPLY,
  BLEND_AVERAGE,
  BLEND_ADD,
  BLEND_SUBTRACT,
  BLEND_DIFFERENCE,
  BLEND_NEGATION,
  BLEND_SCREEN,
  BLEND_EXCLUSION,
  BLEND_OVERLAY,
  BLEND_SOFT_LIGHT,
  BLEND_HARD_LIGHT,
  BLEND_COLOR_DODGE,
  BLEND_COLOR_BURN,
  BLEND_LINEAR_DODGE,
  BLEND_LINEAR_BURN,
  BLEND_LINEAR_LIGHT,
  BLEND_VIVID_LIGHT,
  BLEND_PIN_LIGHT,
  BLEND_HARD_MIX,
  BLEND_REFLECT,
  BLEND_GLOW,
  BLEND_PHOENIX,
  BLEND_MODE_COUNT
};

// One input: RGBA bytes, rows top first without gaps.
struct zel_blend_input {
  uint64_t width = 0;
  uint64_t height = 0;
  const unsigned char* data = nullptr;
};

struct zel_blend_job {
  zel_blend_input in1, in2;
  float ofs1[2] = {0.0f, 0.0f};
  float ofs2[2] = {0.0f, 0.0f};
  float opacity = 1.0f;
  int mode = BLEND_NORMAL;
  uint64_t width = 0;
  uint64_t height = 0;
  unsigned char* target = nullptr;  // width * height * 4 bytes
};

// The mode's value x for target byte d and in2 byte s (both 0 .. 255); a mode outside the table
// gives d.
int zel_blend_value(int mode, int d, int s);

// d * (1 - o) + x * o in single precision, truncated, low 8 bits. A sum that is not finite or
// beyond int32 gives 0.
unsigned char zel_blend_byte(int d, int x, float opacity);

void compose(const zel_blend_job& job);

#endif
