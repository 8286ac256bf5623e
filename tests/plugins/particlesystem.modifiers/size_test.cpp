// The size multiplier and the size noise: sizes from orig_size, never compounding; the noise
// against a model of its pool and cursor fed by the reference generator.
#include <gtest/gtest.h>

#include <sstream>

#include "modifiers_test_support.h"
#include "zel_particlesystem_modifiers.h"

using namespace modifiers_test;

namespace {

// Gives each particle its own orig_size in steps of 1/64, which a float holds exactly (index 32
// gets 1.0). The size of -1 is a marker: a particle that still has it was not written by the
// modifier.
void give_sizes(particles& p, uint64_t count)
{
  for (uint64_t j = 0; j < count; ++j) {
    p[j].orig_size = 0.5f + (float)j / 64.0f;
    p[j].size = -1.0f;
  }
}

struct mult_case {
  const char* name;
  int type;
  float strength;
  float expected_for_one;  // the size of a particle with orig_size 1
};

TEST(size_mult, multiplies_or_adds_from_the_original_size)
{
  const mult_case table[] = {{"multiply", 0, 2.5f, 2.5f},
                             {"multiply_by_zero", 0, 0.0f, 0.0f},
                             {"add", 1, 0.5f, 1.5f},
                             {"add_zero", 1, 0.0f, 1.0f}};
  for (const mult_case& c : table) {
    SCOPED_TRACE(c.name);
    modifier m(size_mult);
    m.set("size_type", {(double)c.type});
    m.set("strength", {c.strength});
    particles p(3);
    p[1].orig_size = 2.0f;
    p[2].time = 5.0f;  // dead particles are sized too
    m.feed(p);
    // At strength 2.5 three frames must still give 2.5; multiplying the previous size each time
    // would give 15.625.
    for (int frame = 0; frame < 3; ++frame) m.run(0.02f);  // never compounds
    EXPECT_EQ(p[0].size, c.expected_for_one);
    EXPECT_EQ(p[2].size, c.expected_for_one);
    // For orig_size 2 the type decides the rule: multiply by 2.5 gives 5, add 0.5 gives 2.5.
    EXPECT_EQ(p[1].size, c.type == 0 ? 2.0f * c.strength : c.strength + 2.0f);
    EXPECT_EQ(p[1].orig_size, 2.0f);
  }
}

// Each modifier computes from orig_size, so the second overwrites the first's result with the same
// value: three times the size, not nine.
TEST(size_mult, two_in_a_chain_equal_one)
{
  modifier a(size_mult), b(size_mult);
  a.set("strength", {3});
  b.set("strength", {3});
  particles p(5);
  give_sizes(p, 5);
  a.feed(p);
  a.run();
  std::vector<float> once;
  // The sizes are copied now because b writes into the same array.
  for (uint64_t j = 0; j < 5; ++j) once.push_back(p[j].size);
  // What a published points at the array of p, so b works on those particles without a feed of its
  // own.
  b.input()->set(a.output()->value_current[0], 0);
  b.run();
  for (uint64_t j = 0; j < 5; ++j) EXPECT_EQ(p[j].size, once[j]);
}

struct noise_case {
  const char* name;
  float strength;
  int type;
  // One entry per frame: the number of particles fed in that frame.
  std::vector<uint64_t> counts;
};

// The model gets the strength, the type and all frame counts in one line of text. It answers with
// one line of sizes per frame and a last line holding the final pool. Values are compared as hex
// text, so they must agree bit for bit.
TEST(size_noise, against_the_model_of_its_pool_and_cursor)
{
  // The first case repeats a count, grows, shrinks to 7 and grows again, so the cursor is followed
  // through a changing pool; the second keeps the count at 33.
  const noise_case table[] = {{"multiply_growing", 1.0f, 0, {10, 10, 25, 7, 25, 40}},
                              {"add_steady", 0.75f, 1, {33, 33, 33, 33}}};
  for (const noise_case& c : table) {
    SCOPED_TRACE(c.name);
    std::ostringstream in;
    in << c.strength << " " << c.type;
    for (uint64_t n : c.counts) in << " " << n;
    const std::vector<std::string> lines = zel_test::python_model(model_path("size_noise_model.py"), in.str());
    ASSERT_EQ(lines.size(), c.counts.size() + 1);

    // One modifier serves all frames of a case, since the pool and the cursor carry over; the
    // particles are new in each frame.
    modifier m(size_noise);
    m.set("strength", {c.strength});
    m.set("size_type", {(double)c.type});
    for (size_t f = 0; f < c.counts.size(); ++f) {
      particles p(c.counts[f]);
      give_sizes(p, c.counts[f]);
      m.feed(p);
      m.run();
      const std::vector<std::string> want = zel_test::split(lines[f]);
      ASSERT_EQ(want.size(), c.counts[f]);
      for (uint64_t j = 0; j < c.counts[f]; ++j) {
        EXPECT_EQ(zel_test::hex(p[j].size), want[j]) << "frame " << f << " particle " << j;
        // At strength 1 the multiplying factor is at least 0 and below 1, which keeps the size
        // under orig_size.
        if (c.type == 0) {
          EXPECT_GE(p[j].size, 0.0f);
          EXPECT_LT(p[j].size, p[j].orig_size);
        }
      }
    }
    const std::vector<std::string> pool = zel_test::split(lines.back());
    const zel_array<float>& kept = m.as<module_particlesystem_modifier_size_noise>()->pool;
    ASSERT_EQ(kept.used, pool.size());
    for (uint64_t i = 0; i < kept.used; ++i) EXPECT_EQ(zel_test::hex(kept.elements[i]), pool[i]) << i;
  }
}

// The modules run in turn within each frame, so a random generator shared between them would hand
// b different numbers from a. Equal sizes show that each has its own sequence from the same start.
TEST(size_noise, two_fresh_modules_agree_frame_by_frame)
{
  modifier a(size_noise), b(size_noise);
  for (uint64_t count : {12u, 12u, 30u, 5u}) {
    particles pa(count), pb(count);
    give_sizes(pa, count);
    give_sizes(pb, count);
    a.feed(pa);
    b.feed(pb);
    a.run();
    b.run();
    for (uint64_t j = 0; j < count; ++j) EXPECT_EQ(pa[j].size, pb[j].size);
  }
}

TEST(size_noise, growing_keeps_the_values_it_has)
{
  modifier m(size_noise);
  particles small(100);
  m.feed(small);
  m.run();
  // A reference to the module's own array, so it shows the pool after growth as well.
  const zel_array<float>& pool = m.as<module_particlesystem_modifier_size_noise>()->pool;
  // The pool holds two values per particle: 100 particles need 200, and 150 need 300 further down.
  ASSERT_EQ(pool.used, 200u);
  // Copied out, because growing may move the elements to other memory.
  const std::vector<float> first(pool.elements, pool.elements + 200);
  particles big(150);
  m.feed(big);
  m.run();
  ASSERT_EQ(pool.used, 300u);
  for (uint64_t i = 0; i < 200; ++i) EXPECT_EQ(pool.elements[i], first[i]) << i;
  particles fewer(20);
  m.feed(fewer);
  m.run();
  EXPECT_EQ(pool.used, 300u) << "the pool never shrinks";
}

}  // namespace

namespace {

TEST(size_noise, a_pool_that_cannot_grow_leaves_the_sizes_and_passes_on)
{
  modifier m(size_noise);
  particles p(50);
  give_sizes(p, 50);
  // A step of half the 64-bit range asks for more memory than can be had, so the very first growth
  // fails and the pool stays empty.
  m.as<module_particlesystem_modifier_size_noise>()->pool.growth_step = UINT64_MAX / 2;
  m.feed(p);
  m.run();
  EXPECT_TRUE(m.published());
  // Still the marker from give_sizes: no size was written, yet the output was published for the
  // next module.
  EXPECT_EQ(p[3].size, -1.0f);
  EXPECT_EQ(m.as<module_particlesystem_modifier_size_noise>()->pool.used, 0u);
}

}  // namespace
