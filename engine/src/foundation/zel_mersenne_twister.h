// The Mersenne Twister (MT19937) that modules with a random source of their own use: one state
// record per module, seeded and refilled here, drawn from inline by every caller.
//
// Seeding and refilling are the reference generator's, so a known sequence exists to test
// against. A draw takes the words of one refill from the last to the first.
#ifndef ZEL_FOUNDATION_ZEL_MERSENNE_TWISTER_H
#define ZEL_FOUNDATION_ZEL_MERSENNE_TWISTER_H

#include <cstdint>

// 624 words of generator state, how many of them remain to be drawn, and one word no caller uses.
struct mt_state {
  static constexpr int32_t word_count = 624;
  uint32_t words[word_count];
  int32_t remaining;
  uint32_t spare;
};

// Seeds the state from seed; the first draw then refills it.
void mts_seed32(mt_state* state, uint32_t seed);

// Replaces the 624 words by the next ones of the sequence (untempered); 624 remain.
void mts_refresh(mt_state* state);

// Scales a 32-bit output into [0, 1).
constexpr double mt_32_to_double = 1.0 / 4294967296.0;

// One tempered 32-bit output.
inline uint32_t mts_lrand(mt_state* state)
{
  if (state->remaining <= 0) mts_refresh(state);
  uint32_t y = state->words[--state->remaining];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}

// One draw as a float in [0, 1). The few outputs whose product would round up to 1 give the
// largest float below 1, so that callers can rely on the open upper end.
inline float mts_frand(mt_state* state)
{
  const float r = static_cast<float>(mts_lrand(state) * mt_32_to_double);
  return r < 1.0f ? r : 0.99999994f;
}

#endif
