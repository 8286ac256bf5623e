// bitmap2particlesystem: the grid layout, the colour pass, relayout on parameter changes, growth,
// and the jitter against a float32 model fed by the same libc rand() sequence.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "core/zel_module_engine_info.h"
#include "foundation/zel_limits.h"
#include "foundation/zel_state_budget.h"
#include "modifiers_test_support.h"

using mod_test::bitmap_of;
using mod_test::modifier;

namespace {

// The cast is unchecked, so m must have been built with slot 1, as in all the tests below.
module_bitmap_to_particlesystem* ps(modifier& m) { return static_cast<module_bitmap_to_particlesystem*>(m.module); }
// Returns a reference into the module's own array, so a test that compares across frames copies
// the values out before the next run().
const zel_particle<float>& particle(modifier& m, uint64_t i) { return ps(m)->particles().elements[i]; }

// Writes the four bytes of v in memory order as eight hex digits, so two floats compare equal only
// when their bits do; on a little-endian machine 1.0f gives 0000803f. The ninth char holds the
// terminating zero.
std::string float_hex(float v)
{
  unsigned char b[4];
  std::memcpy(b, &v, 4);
  char s[9];
  std::snprintf(s, sizeof s, "%02x%02x%02x%02x", b[0], b[1], b[2], b[3]);
  return s;
}

}  // namespace

TEST(bitmap_to_particlesystem, the_two_by_two_grid_without_jitter)
{
  modifier m(1);
  EXPECT_EQ(zel_test::str(m.info.identifier), "particlesystems;generators;bitmap2particlesystem");
  EXPECT_EQ(zel_test::str(m.info.component_class), "particlesystem");
  EXPECT_TRUE(m.module->loading_done);
  std::vector<unsigned char> px(16, 200);
  m.set_bitmap("bitmap_in", bitmap_of(px, 2, 2));
  // A weight of zero takes the random offset out, which is what allows the exact comparisons of
  // positions below.
  m.set_float("random_weight", {0.0f});
  m.module->run();
  ASSERT_EQ(ps(m)->particles().size(), 4u);
  // Serves as x by column and as z by row. The grid starts at -2.5 and steps by 2.5, so two cells
  // end at 0 and are not centred on the origin.
  const float want[2] = {-2.5f, 0.0f};
  for (int j = 0; j < 2; j++)
    for (int i = 0; i < 2; i++) {
      // Particles follow the pixels row by row: j = 1, i = 0 is particle 2, at x = -2.5 and z = 0.
      const zel_particle<float>& q = particle(m, (uint64_t)(j * 2 + i));
      EXPECT_EQ(q.pos.x, want[i]);
      EXPECT_EQ(q.pos.y, 0.0f);
      EXPECT_EQ(q.pos.z, want[j]);
      EXPECT_EQ(q.size, 0.1f);
      EXPECT_EQ(q.orig_size, 0.1f);
      EXPECT_EQ(q.lifetime, 1000000000.0f);
      EXPECT_EQ(q.time, 0.0f);
    }
  zel_module_param_particlesystem* out = m.output_param<ZEL_PARAM_PARTICLESYSTEM>("particlesystem_out");
  ASSERT_TRUE(out && out->valid);
  EXPECT_EQ(out->value_current[0].timestamp, 0);
  // The output points at the module's array and holds no copy of it.
  EXPECT_EQ(out->value_current[0].particles, &ps(m)->particles());
  // Frames without a new bitmap or parameter must leave the output's timestamp alone.
  for (int i = 0; i < 3; i++) m.module->run();
  EXPECT_EQ(out->value_current[0].timestamp, 0);
}

TEST(bitmap_to_particlesystem, the_black_threshold)
{
  struct row {
    unsigned char r, g, b, a;
    bool visible;
  };
  // The channels are tested one by one, not summed: 2, 2, 2 stays hidden although it adds up to 6,
  // while a single 3 is enough. Alpha has no say, as 0, 0, 0, 255 is hidden and 3, 0, 0, 0 is
  // shown.
  const row rows[] = {{0, 0, 0, 255, false}, {2, 2, 2, 0, false}, {3, 0, 0, 0, true}, {0, 0, 3, 0, true}};
  for (const row& r : rows) {
    modifier m(1);
    std::vector<unsigned char> px = {r.r, r.g, r.b, r.a};
    m.set_bitmap("bitmap_in", bitmap_of(px, 1, 1));
    m.set_float("blobsize", {0.75f});
    m.module->run();
    const zel_particle<float>& q = particle(m, 0);
    // A hidden pixel keeps its particle with size 0, so particle index and pixel index stay the
    // same.
    EXPECT_EQ(q.size, r.visible ? 0.75f : 0.0f) << (int)r.r << "," << (int)r.g << "," << (int)r.b;
    // The factor is 1/255 as a float, so 3 becomes about 0.0118. The particle's alpha is 1
    // whatever the pixel's alpha is.
    EXPECT_EQ(q.color.r, (float)r.r * 0.003921569f);
    EXPECT_EQ(q.color.b, (float)r.b * 0.003921569f);
    EXPECT_EQ(q.color.a, 1.0f);
  }
}

TEST(bitmap_to_particlesystem, a_blobsize_change_resizes_and_relays_the_layout)
{
  modifier m(1);
  std::vector<unsigned char> px(4 * 4 * 4, 90);
  m.set_bitmap("bitmap_in", bitmap_of(px, 4, 4));
  m.module->run();
  // random_weight is left at its default here: the jitter draws new random numbers on a relayout,
  // and the changed positions are how the test notices one.
  std::vector<float> xs;
  for (int i = 0; i < 16; i++) xs.push_back(particle(m, i).pos.x);
  m.module->run();  // a new frame alone keeps the layout
  for (int i = 0; i < 16; i++) EXPECT_EQ(particle(m, i).pos.x, xs[i]);
  m.set_float("blobsize", {0.3f});
  // Reported after the value is set, so the next run() finds the new blobsize together with the
  // raised counter.
  m.changed();
  m.module->run();
  int moved = 0;
  for (int i = 0; i < 16; i++) {
    moved += particle(m, i).pos.x != xs[i];
    EXPECT_EQ(particle(m, i).size, 0.3f);
    EXPECT_EQ(particle(m, i).orig_size, 0.3f);
  }
  EXPECT_GT(moved, 0);
  // A parameter set by a command relays it too.
  for (int i = 0; i < 16; i++) xs[i] = particle(m, i).pos.x;
  // The value of size is not touched; the notification by itself has to cause the relayout.
  m.module->param_set_notify(zel_string("size"));
  m.module->run();
  moved = 0;
  for (int i = 0; i < 16; i++) moved += particle(m, i).pos.x != xs[i];
  EXPECT_GT(moved, 0);
}

TEST(bitmap_to_particlesystem, growth_keeps_the_old_layout_and_new_particles_start_zeroed)
{
  modifier m(1);
  m.set_float("random_weight", {0.0f});
  std::vector<unsigned char> small(2 * 2 * 4, 100), big(3 * 3 * 4, 50);
  m.set_bitmap("bitmap_in", bitmap_of(small, 2, 2));
  m.module->run();
  std::vector<zel_vector3<float>> old;
  for (int i = 0; i < 4; i++) old.push_back(particle(m, i).pos);
  m.set_bitmap("bitmap_in", bitmap_of(big, 3, 3, 4, 2));
  m.module->run();
  ASSERT_EQ(ps(m)->particles().size(), 9u);
  // The first four keep their places from the 2 by 2 grid, although particle 2 now belongs to the
  // first row of a bitmap three pixels wide.
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(particle(m, i).pos.x, old[i].x);
    EXPECT_EQ(particle(m, i).pos.z, old[i].z);
  }
  // The added particles wait at the origin because growth alone makes no new layout, yet the
  // colour pass already reaches them: 50 * 0.003921569 is about 0.196.
  for (int i = 4; i < 9; i++) {
    EXPECT_EQ(particle(m, i).pos.x, 0.0f);
    EXPECT_EQ(particle(m, i).pos.z, 0.0f);
    EXPECT_EQ(particle(m, i).orig_pos.x, 0.0f);
    EXPECT_EQ(particle(m, i).color.r, 50 * 0.003921569f);
  }
  // Shrinking keeps the particles beyond the bitmap.
  m.set_bitmap("bitmap_in", bitmap_of(small, 2, 2, 4, 3));
  m.module->run();
  EXPECT_EQ(ps(m)->particles().size(), 9u);
}

TEST(bitmap_to_particlesystem, rgb_bitmaps_get_positions_but_no_colour_pass)
{
  modifier m(1);
  std::vector<unsigned char> rgb(2 * 2 * 3, 255);
  m.set_bitmap("bitmap_in", bitmap_of(rgb, 2, 2, 3));
  m.module->run();
  ASSERT_EQ(ps(m)->particles().size(), 4u);
  // White would pass the black threshold, so size 0 shows that the colour pass was skipped. The
  // buffer has 12 bytes, and reading four bytes a pixel would need 16.
  EXPECT_EQ(particle(m, 3).size, 0.0f);
  EXPECT_EQ(particle(m, 3).color.r, 0.0f);
}

TEST(bitmap_to_particlesystem, jitter_matches_the_libc_rand_model)
{
  struct row {
    int seed, w, h;
    float size, weight;
  };
  // Width and height differ in two rows so that swapped axes would show; the weights include one
  // above 1 and a negative one.
  const row rows[] = {{1234, 5, 3, 5.0f, 0.5f}, {7, 3, 4, 2.5f, 1.7f}, {99, 1, 1, 0.1f, -3.0f}};
  std::string request;
  for (const row& r : rows)
    request += std::to_string(r.seed) + " " + std::to_string(r.w) + " " + std::to_string(r.h) + " " +
               std::to_string(r.size) + " " + std::to_string(r.weight) + "\n";
  const std::vector<std::string> lines =
      zel_test::python_model(std::string(ZEL_TEST_SOURCE_DIR) + "/particles_model.py", request);
  ASSERT_EQ(lines.size(), 3u);
  for (size_t k = 0; k < 3; k++) {
    const row& r = rows[k];
    modifier m(1);
    std::vector<unsigned char> px((size_t)r.w * r.h * 4, 10);
    m.set_bitmap("bitmap_in", bitmap_of(px, (uint64_t)r.w, (uint64_t)r.h));
    // The model gets the numbers as text with six decimals, so the module is given the same text
    // parsed back and both start from the same value.
    m.set_float("size", {std::stof(std::to_string(r.size))});
    m.set_float("random_weight", {std::stof(std::to_string(r.weight))});
    // Seeded right before the only run(), after all the setup, because any other call of rand() in
    // between would shift the sequence away from the model's.
    std::srand((unsigned)r.seed);
    m.module->run();
    std::string got;
    for (int i = 0; i < r.w * r.h; i++) {
      if (i) got += " ";
      got += float_hex(particle(m, i).pos.x) + float_hex(particle(m, i).pos.z);
    }
    EXPECT_EQ(got, lines[k]) << "seed " << r.seed;
  }
}

// One particle a pixel: a bitmap is refused beyond the particles of one emitter, or when the
// state's particles or memory cannot give its particles and their storage; the particles shown
// stay. Just within, it is built and holds its count and storage until the module goes.
TEST(bitmap_to_particlesystem, particles_and_their_storage_are_bounded_and_charged)
{
  const uint64_t each = sizeof(zel_particle<float>);
  const uint64_t memory = zel_limits::state_memory_bytes.value;
  const uint64_t emitter = zel_limits::emitter_particles.value, state = zel_limits::state_particles.value;
  // Bitmaps 100 pixels wide: one row more than the emitter's particles, and as many rows as fit.
  const uint64_t beyond = emitter / 100 + 1, within = emitter / 100;
  // A quarter of one emitter's rows keeps the remaining cases clear of the emitter limit, so only
  // the state's limits can refuse them.
  const uint64_t quarter = within / 4;
  struct row {
    const char* name;
    uint64_t w, h;
    uint64_t others_particles, others_bytes;  // what the rest of the state holds
    std::string refusal;                       // "" when it is built
  } rows[] = {
      {"beyond one emitter", 100, beyond, 0, 0,
       "The bitmap's particles asks for " + std::to_string(100 * beyond) + ", beyond the limit emitter_particles (" +
           std::to_string(emitter) + ")"},
      {"one emitter's worth", 100, within, 0, 0, ""},
      {"beyond the state's particles", 100, quarter, state - 100 * quarter + 1, 0,
       "The state's particles with this bitmap asks for " + std::to_string(state + 1) +
           ", beyond the limit state_particles (" + std::to_string(state) + ")"},
      {"the state's particles", 100, quarter, state - 100 * quarter, 0, ""},
      {"beyond the state's memory", 100, quarter, 0, memory - 100 * quarter * each + 1,
       "The state's memory with these particles asks for 536870913, beyond the limit state_memory_bytes (536870912)"},
      {"the state's memory", 100, quarter, 0, memory - 100 * quarter * each, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Declared outside the block because the module keeps a pointer to it and gives its charge
    // back through it when it goes.
    zel_module_engine_info info;
    zel_state_budget* budget = info.budget();
    {  // the module goes before the budget is read
      modifier m(1);
      // Set before the first run() so that the four small particles are charged as well.
      m.module->engine_info = &info;
      m.set_float("random_weight", {0.0f});
      std::vector<unsigned char> small(2 * 2 * 4, 100), big(r.w * r.h * 4, 200);
      m.set_bitmap("bitmap_in", bitmap_of(small, 2, 2));
      m.module->run();
      ASSERT_EQ(ps(m)->particles().size(), 4u);
      // A request counts the new particles in place of the four already held: in the refused
      // particles case the others hold state - n + 1, and adding n gives the state + 1 of the
      // message.
      ASSERT_TRUE(budget->take(r.others_particles, zel_state_budget::particles));
      ASSERT_TRUE(budget->take(r.others_bytes));
      const std::vector<float> before = {particle(m, 3).pos.x, particle(m, 3).color.r};

      m.set_bitmap("bitmap_in", bitmap_of(big, r.w, r.h, 4, 2));
      m.module->run();
      // A second frame must change nothing: a built bitmap is not charged twice and a refused one
      // stays refused.
      m.module->run();
      const uint64_t n = r.w * r.h;
      if (!r.refusal.empty()) {
        EXPECT_NE(zel_test::str(m.module->message).find(r.refusal), std::string::npos)
            << zel_test::str(m.module->message);
        EXPECT_EQ(ps(m)->particles().size(), 4u);
        EXPECT_EQ(particle(m, 3).pos.x, before[0]);
        EXPECT_EQ(particle(m, 3).color.r, before[1]);
        EXPECT_EQ(ps(m)->particles_held(), 4u);
        EXPECT_EQ(budget->used(zel_state_budget::particles), r.others_particles + 4);
        EXPECT_LE(budget->bytes_used(), memory);
      } else {
        EXPECT_EQ(zel_test::str(m.module->message), "");
        EXPECT_EQ(ps(m)->particles().size(), n);
        EXPECT_EQ(particle(m, n - 1).color.r, 200 * 0.003921569f);
        EXPECT_EQ(ps(m)->particles_held(), n);
        EXPECT_EQ(ps(m)->bytes_held(), n * each) << "storage of exactly the particles asked for";
        EXPECT_EQ(budget->used(zel_state_budget::particles), r.others_particles + n);
        EXPECT_EQ(budget->bytes_used(), r.others_bytes + n * each);
      }
    }
    EXPECT_EQ(budget->used(zel_state_budget::particles), r.others_particles);
    EXPECT_EQ(budget->bytes_used(), r.others_bytes);
  }
}

// A bitmap refused while the state's memory was taken is built on a later frame once it is
// given back, without any change of its own.
TEST(bitmap_to_particlesystem, a_refused_bitmap_is_built_once_memory_is_given_back)
{
  zel_module_engine_info info;
  zel_state_budget* budget = info.budget();
  modifier m(1);
  m.module->engine_info = &info;
  // Leaves 1000 bytes, too few for the 4096 particles of a 64 by 64 bitmap.
  ASSERT_TRUE(budget->take(zel_limits::state_memory_bytes.value - 1000));
  std::vector<unsigned char> px(64 * 64 * 4, 80);
  m.set_bitmap("bitmap_in", bitmap_of(px, 64, 64));
  m.module->run();
  EXPECT_EQ(ps(m)->particles().size(), 0u);
  EXPECT_NE(zel_test::str(m.module->message).find("beyond the limit state_memory_bytes"), std::string::npos);
  // Emptied by hand so that a repeated message would show on the next frame.
  m.module->message = zel_string();
  m.module->run();
  EXPECT_EQ(zel_test::str(m.module->message), "") << "said once";
  // Nothing tells the module about the freed memory, so it has to try the refused bitmap again by
  // itself.
  budget->give(zel_limits::state_memory_bytes.value - 1000);
  m.module->run();
  EXPECT_EQ(ps(m)->particles().size(), 64u * 64u);
  EXPECT_EQ(particle(m, 100).color.r, 80 * 0.003921569f);
}
