// An emitter's random source against numpy's MT19937 seeded with 1.
#include <gtest/gtest.h>

#include "foundation/zel_mersenne_twister.h"
#include "generators_test_support.h"
#include "zel_particlesystem_generate_simple.h"

using namespace generators_test;

namespace {

TEST(particlesystem_random_source, draws_the_reference_sequence_block_by_block_from_the_last_word)
{
  constexpr int draws = 2 * mt_state::word_count;
  const std::vector<std::string> lines = zel_test::python_model(model_path("mt_model.py"), std::to_string(draws));
  ASSERT_EQ(lines.size(), (size_t)draws);

  // Two fresh emitters start the same sequence: one gives raw words, the other floats.
  emitter words(0), floats(0);
  mt_state* raw = static_cast<module_particlesystem_generate_simple*>(words.driver.module)->random;
  mt_state* unit = static_cast<module_particlesystem_generate_simple*>(floats.driver.module)->random;
  for (int i = 0; i < draws; ++i) {
    const std::vector<std::string> w = zel_test::split(lines[i]);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(mts_lrand(raw), (uint32_t)std::stoul(w[0])) << i;
    const float f = mts_frand(unit);
    EXPECT_EQ(zel_test::hex(f), w[1]) << i;
    EXPECT_GE(f, 0.0f);
    EXPECT_LT(f, 1.0f);
  }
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
