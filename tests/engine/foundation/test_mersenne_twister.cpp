// The Mersenne Twister layer against the standard library's MT19937: the same words for the same
// seed, drawn block by block from the last word of each refill; floats stay below 1.
#include <gtest/gtest.h>

#include <random>

#include "foundation/zel_mersenne_twister.h"

namespace {

TEST(mersenne_twister, the_reference_sequence_each_block_from_its_last_word)
{
  for (uint32_t seed : {0u, 1u, 5489u, 0xffffffffu}) {
    SCOPED_TRACE(seed);
    std::mt19937 reference(seed);
    std::vector<uint32_t> expected(3 * mt_state::word_count);
    for (uint32_t& w : expected) w = reference();
    mt_state s;
    mts_seed32(&s, seed);
    EXPECT_EQ(s.remaining, 0) << "the first draw refills";
    for (int block = 0; block < 3; ++block) {
      for (int k = mt_state::word_count - 1; k >= 0; --k) {
        ASSERT_EQ(mts_lrand(&s), expected[block * mt_state::word_count + k]) << block << " " << k;
        EXPECT_EQ(s.remaining, k);
      }
    }
  }
}

TEST(mersenne_twister, a_refill_leaves_624_words_to_draw)
{
  mt_state s;
  mts_seed32(&s, 7);
  mts_refresh(&s);
  EXPECT_EQ(s.remaining, mt_state::word_count);
  s.remaining = -3;  // a count at or below 0 refills before the draw
  mts_lrand(&s);
  EXPECT_EQ(s.remaining, mt_state::word_count - 1);
}

// The word whose tempered output is y (each step of the temper undone in reverse order).
uint32_t untempered(uint32_t y)
{
  y ^= y >> 18;
  y ^= (y << 15) & 0xefc60000u;
  uint32_t t = y;
  for (int i = 0; i < 4; ++i) t = y ^ ((t << 7) & 0x9d2c5680u);
  y = t;
  t = y ^ (y >> 11);
  return y ^ (t >> 11);
}

TEST(particlesystem_random_source, outputs_that_would_round_to_one_stay_below_it)
{
  EXPECT_EQ(mt_32_to_double, 1.0 / 4294967296.0);
  const uint32_t outputs[] = {0xffffffffu, 0xffffff80u, 0xffffff7fu, 0u};
  const float expected[] = {0.99999994f, 0.99999994f, 0.99999994f, 0.0f};
  for (int i = 0; i < 4; ++i) {
    mt_state s;
    mts_seed32(&s, 1);
    s.words[0] = untempered(outputs[i]);
    s.remaining = 1;
    mt_state copy = s;
    EXPECT_EQ(mts_lrand(&copy), outputs[i]);
    EXPECT_EQ(copy.remaining, 0);
    EXPECT_EQ(mts_frand(&s), expected[i]) << i;
  }
}

}  // namespace
