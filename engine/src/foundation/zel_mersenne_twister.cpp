/*
 * Fills the state that the header's inline draws consume: seeding expands one number into 624
 * words, and a refill turns them in place into the next 624.
 */
#include "foundation/zel_mersenne_twister.h"

namespace {
constexpr int n = mt_state::word_count;
constexpr int m = 397;
constexpr uint32_t matrix_a = 0x9908b0dfu;
constexpr uint32_t upper_mask = 0x80000000u;
constexpr uint32_t lower_mask = 0x7fffffffu;

inline uint32_t twist(uint32_t high, uint32_t low, uint32_t far)
{
  const uint32_t y = (high & upper_mask) | (low & lower_mask);
  return far ^ (y >> 1) ^ ((y & 1u) ? matrix_a : 0u);
}
}  // namespace

void mts_seed32(mt_state* state, uint32_t seed)
{
  uint32_t* w = state->words;
  w[0] = seed;
  for (int i = 1; i < n; ++i) w[i] = 1812433253u * (w[i - 1] ^ (w[i - 1] >> 30)) + static_cast<uint32_t>(i);
  state->remaining = 0;
  state->spare = 0;
}

void mts_refresh(mt_state* state)
{
  uint32_t* w = state->words;
  int i = 0;
  for (; i < n - m; ++i) w[i] = twist(w[i], w[i + 1], w[i + m]);
  // From i = 227 the far word wraps round to w[0] onwards, which this pass has already replaced,
  // so the words must be rewritten in ascending order.
  for (; i < n - 1; ++i) w[i] = twist(w[i], w[i + 1], w[i + m - n]);
  w[n - 1] = twist(w[n - 1], w[0], w[m - 1]);
  state->remaining = n;
}
