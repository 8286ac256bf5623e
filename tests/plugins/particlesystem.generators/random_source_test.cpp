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

}  // namespace
