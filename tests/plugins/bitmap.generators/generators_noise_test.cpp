// Plasma, subplasma and Perlin noise against numpy models; the Mersenne Twister draws; Perlin's
// private random sequence.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/zel_mersenne_twister.h"
#include "generator_test_support.h"
#include "zel_bitmap_generators_perlin.h"
#include "zel_bitmap_generators_plasma.h"

using gen_test::generator;

namespace {

// Runs noise generator modules to a published picture and compares the pixels with lines printed
// by a Python model. A model test first writes one text line per case, makes a single model call
// for the whole batch, then repeats the same loops to read the answers, so the writing and reading
// loops must keep the same order. Other tests skip the model: they call the random number,
// interpolation and Perlin code directly, or check a few known pixels, the declared inputs and the
// clamping of option indices. Size settings are option indices, and the side in pixels is 8
// shifted left by the index.
std::vector<std::string> model(const std::string& input)
{
  return zel_test::python_model(gen_test::model_path("noise_model.py"), input);
}

std::string join(const std::vector<float>& v)
{
  std::ostringstream o;
  // Nine significant digits are enough to carry any float through text unchanged, so the model
  // computes from the same values as the module. The space before each number lets the result be
  // appended straight after another field.
  o.precision(9);
  for (float x : v) o << " " << x;
  return o.str();
}

std::vector<unsigned char> generate(generator& g)
{
  // An EXPECT is used because an ASSERT cannot be placed in a function that returns a value. After
  // a failed wait the bytes are still returned, and the caller's own comparison goes on.
  EXPECT_TRUE(g.run_until_consumed());
  return g.bytes();
}

// ---- plasma ----

struct plasma_setting {
  const char* name;
  std::vector<float> amp, cofs;
  std::vector<std::vector<float>> period, ofs;  // x, y per channel r, g, b, a
};

const plasma_setting plasma_settings[] = {
    {"defaults", {1, 1, 1, 1}, {0, 0, 0, 0}, {{1, 1}, {1, 16}, {0, 0}, {0, 0}}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
    {"col_ofs red 2", {1, 1, 1, 1}, {2, 0, 0, 0}, {{1, 1}, {1, 16}, {0, 0}, {0, 0}}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
    {"negative values", {-3, 0.5f, -1, 2}, {-1, -10, 0.3f, -0.7f}, {{2, -3}, {-1, 4}, {5, 0.5f}, {-2, -2}},
     {{0.3f, -1}, {-0.5f, 2}, {1, 1}, {-3, 0.25f}}},
    {"phases and periods", {0.8f, 1.3f, 0.6f, 1}, {0.1f, 0.2f, 0.9f, 0.5f}, {{3, 7}, {0.5f, 2}, {9, 1}, {1, 3}},
     {{0.7f, 0.1f}, {2, 3}, {-1, 0.4f}, {0.25f, 0.5f}}},
};

}  // namespace

TEST(bitmap_generator_plasma, bytes_equal_the_model)
{
  // Indices 0, 3 and 5 stand for sides of 8, 64 and 256 pixels.
  const int sizes[] = {0, 3, 5};
  std::string input;
  for (const plasma_setting& s : plasma_settings)
    for (int size : sizes) {
      // The field order is side, amplitudes, offsets, then the four period pairs and the four
      // offset pairs. The model is sent the side in pixels, while the module below is given the
      // index.
      input += "plasma " + std::to_string(8 << size) + join(s.amp) + join(s.cofs);
      for (auto& p : s.period) input += join(p);
      for (auto& p : s.ofs) input += join(p);
      input += "\n";
    }
  const std::vector<std::string> lines = model(input);
  // Four settings at three sizes give 12 lines. Stopping here on a mismatch keeps the running
  // index below from reading past the end.
  ASSERT_EQ(lines.size(), std::size(plasma_settings) * std::size(sizes));
  size_t line = 0;
  const char* periods[] = {"r_period", "g_period", "b_period", "a_period"};
  const char* offsets[] = {"r_ofs", "g_ofs", "b_ofs", "a_ofs"};
  for (const plasma_setting& s : plasma_settings)
    for (int size : sizes) {
      generator g(gen_test::plasma);
      g.set_float("col_amp", s.amp);
      g.set_float("col_ofs", s.cofs);
      for (int k = 0; k < 4; k++) {
        // The inputs are float3, but the model is told x and y alone. The 99 and -99 in the third
        // place would therefore show up as a mismatch if the generator used that component.
        g.set_float(periods[k], {s.period[k][0], s.period[k][1], 99.0f});
        g.set_float(offsets[k], {s.ofs[k][0], s.ofs[k][1], -99.0f});
      }
      g.set_int("size", size);
      EXPECT_TRUE(gen_test::bytes_match(generate(g), lines[line++], "")) << s.name << ", size " << (8 << size);
    }
}

TEST(bitmap_generator_plasma, the_size_8_examples)
{
  generator g(gen_test::plasma);
  g.set_int("size", 0);
  const std::vector<unsigned char> b = generate(g);
  // A pixel takes 4 bytes and a row 8 pixels, so row 5, column 7 begins at byte (5 * 8 + 7) * 4 =
  // 188.
  auto px = [&](int row, int col) { return std::vector<int>(b.begin() + (row * 8 + col) * 4, b.begin() + (row * 8 + col) * 4 + 4); };
  EXPECT_EQ(px(2, 2), (std::vector<int>{254, 127, 127, 127}));
  EXPECT_EQ(px(5, 7)[0], 191);
  EXPECT_EQ(px(4, 4), (std::vector<int>{127, 127, 127, 127}));
}

TEST(bitmap_generator_plasma, declares_its_inputs_and_waits_for_the_first_picture)
{
  generator g(gen_test::plasma);
  const char* names[] = {"col_amp", "col_ofs", "r_period", "g_period", "b_period", "a_period", "r_ofs", "g_ofs",
                         "b_ofs", "a_ofs", "arms", "attenuation", "size", "star_flower", "angle"};
  // The count is asserted first so that the loop cannot index beyond the declared parameters. The
  // order matters as well, since names are compared by position. The inputs arms, attenuation,
  // star_flower and angle are declared although the spec text checked further down leaves them
  // out.
  ASSERT_EQ(g.in.params.size(), std::size(names));
  for (size_t i = 0; i < std::size(names); i++) EXPECT_EQ(zel_test::str(g.in.params[i]->name), names[i]);
  EXPECT_FLOAT_EQ(g.input<ZEL_PARAM_FLOAT3>("g_period")->value_current[1], 16.0f);
  EXPECT_FLOAT_EQ(g.input<ZEL_PARAM_FLOAT>("attenuation")->value_current[0], 0.1f);
  EXPECT_FALSE(g.module->loading_done);
  g.module->run();  // starts the worker; the picture comes in a later frame
  ASSERT_TRUE(g.run_until_consumed());
  EXPECT_TRUE(g.module->loading_done);
  zel_module_info info;
  g.module->module_info(&info);
  EXPECT_EQ(zel_test::str(info.description), "Generates a Sin-plasma bitmap");
  EXPECT_EQ(zel_test::str(info.in_param_spec),
            "settings:complex{col_amp:float4?default_controller=controller_col,col_ofs:float4?default_controller="
            "controller_col,period:complex{r_period:float3,g_period:float3,b_period:float3,a_period:float3},ofs:"
            "complex{r_ofs:float3,g_ofs:float3,b_ofs:float3,a_ofs:float3}},size:enum?8x8|16x16|32x32|64x64|128x128|"
            "256x256|512x512|1024x1024");
  // The size options end at 1024 x 1024.
  generator big(gen_test::plasma);
  // Index 100 must end at the last option, which is index 7: 8 << 7 = 1024.
  big.set_int("size", 100);
  ASSERT_TRUE(big.run_until_consumed());
  EXPECT_EQ(big.published().width, 1024u);
}

// ---- Mersenne Twister ----

TEST(bitmap_generator_subplasma, mersenne_twister_draws_equal_numpys_blocks_read_backwards)
{
  const uint32_t seeds[] = {4, 0, 1, 4294967295u, 123456789};
  // This makes 1889 draws: three full blocks of 624 words and 17 words of a fourth. The comparison
  // thus covers several refills of the state, not just the first block.
  const int count = 624 * 3 + 17;
  std::string input;
  for (uint32_t s : seeds) input += "mt " + std::to_string(s) + " " + std::to_string(count) + "\n";
  const std::vector<std::string> lines = model(input);
  ASSERT_EQ(lines.size(), std::size(seeds));
  for (size_t i = 0; i < std::size(seeds); i++) {
    mt_state state;
    // The state is seeded with 1 and then again with the seed under test; the model is sent the
    // second seed alone. The raw draw test further down seeds in the same two steps, so the two
    // places should stay alike.
    mts_seed32(&state, 1);
    mts_seed32(&state, seeds[i]);
    const std::vector<std::string> want = zel_test::split(lines[i]);
    ASSERT_EQ(want.size(), (size_t)count);
    for (int k = 0; k < count; k++) {
      char got[16];
      // Eight zero-padded hex digits and the terminator fit in the 16 bytes. The padding matters
      // because the comparison is between texts: a draw of 10 has to read 0000000a.
      std::snprintf(got, sizeof got, "%08x", mts_lrand(&state));
      ASSERT_EQ(got, want[k]) << "seed " << seeds[i] << ", draw " << k;
    }
  }
}

// ---- subplasma ----

TEST(bitmap_generator_subplasma, bytes_equal_the_model)
{
  struct row {
    int size, seed, amplitude;
  };
  // Size and amplitude are both option indices. Amplitude a gives a grid of 2 << a points a side,
  // so {5, 99, 4} puts 32 points on 256 pixels, while {4, 1234567, 6} puts 128 points on 128
  // pixels, the finest grid that still fits.
  const row rows[] = {{0, 4, 0}, {0, 4, 1}, {3, 4, 0}, {3, 17, 2}, {3, -5, 3}, {4, 4, 0},
                      {5, 99, 4}, {5, 4, 1}, {4, 1234567, 6}, {3, 2, 5}};
  std::string input;
  for (const row& r : rows)
    input += "subplasma " + std::to_string(8 << r.size) + " " + std::to_string(r.seed) + " " +
             std::to_string(r.amplitude) + "\n";
  const std::vector<std::string> lines = model(input);
  ASSERT_EQ(lines.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); i++) {
    generator g(gen_test::subplasma);
    // The fraction points away from zero: seed 4 is set as 4.75 and -5 as -5.75, while the model
    // gets 4 and -5. A match shows that the module truncates toward zero; rounding would give 5
    // and -6. Even 1234567.75 is exactly representable as a float, so the large seed keeps its
    // fraction.
    g.set_float("rand_seed", {(float)rows[i].seed + 0.75f * (rows[i].seed < 0 ? -1.0f : 1.0f)});
    g.set_int("size", rows[i].size);
    g.set_int("amplitude", rows[i].amplitude);
    EXPECT_TRUE(gen_test::bytes_match(generate(g), lines[i], "")) << "row " << i;
  }
}

TEST(bitmap_generator_subplasma, the_same_seed_gives_the_same_picture_in_two_instances)
{
  generator a(gen_test::subplasma), b(gen_test::subplasma);
  for (generator* g : {&a, &b}) {
    g->set_float("rand_seed", {31.0f});
    g->set_int("amplitude", 3);
  }
  const std::vector<unsigned char> first = generate(a);
  EXPECT_EQ(first, generate(b));
  // Setting a parameter starts another generation even when the value equals the current one, and
  // generate() relies on that here to see a second picture consumed.
  a.set_int("size", 4);  // same size: a second generation of the same picture
  EXPECT_EQ(generate(a), first);
}

TEST(bitmap_generator_subplasma, a_grid_as_fine_as_the_picture_gives_the_raw_draws)
{
  generator g(gen_test::subplasma);
  g.set_int("size", 0);
  g.set_int("amplitude", 2);  // 8 points a side on 8 pixels
  g.set_float("rand_seed", {9.0f});
  const std::vector<unsigned char> b = generate(g);
  mt_state state;
  mts_seed32(&state, 1);
  mts_seed32(&state, 9);
  // With 8 points on 8 pixels there is nothing to interpolate, so pixel i in row order shows draw
  // i. The low byte of the draw fills red, green and blue, and alpha is 255.
  for (int i = 0; i < 64; i++) {
    const unsigned v = mts_lrand(&state) & 0xff;
    EXPECT_EQ(std::vector<unsigned>(b.begin() + 4 * i, b.begin() + 4 * i + 4), (std::vector<unsigned>{v, v, v, 255}));
  }
}

TEST(bitmap_generator_subplasma, a_grid_finer_than_the_picture_gives_opaque_black)
{
  // On 8 pixels, index 3 already asks for 16 points. Index 8 is the last of the nine options, 512
  // points, and 1000 lies beyond them.
  for (int amplitude : {3, 8, 1000}) {
    generator g(gen_test::subplasma);
    g.set_int("size", 0);
    g.set_int("amplitude", amplitude);
    const std::vector<unsigned char> b = generate(g);
    ASSERT_EQ(b.size(), 256u);
    for (size_t i = 0; i < b.size(); i++) ASSERT_EQ(b[i], i % 4 == 3 ? 255 : 0) << amplitude;
  }
}

TEST(bitmap_generator_subplasma, catmullrom_cases)
{
  struct row {
    int a, b, c, d;
    float t;
    int want;
  };
  // At t = 0 the result is the second point, 20, and halfway along an even run it is the midpoint,
  // 25. A Catmull-Rom curve through 0, 255, 255, 0 rises above 255 in the middle, and the expected
  // answer there is -1, whose low byte is 255. The mirrored row dips below zero and gives 0, as do
  // an infinite and a NaN t.
  const row rows[] = {{10, 20, 30, 40, 0.0f, 20},  {10, 20, 30, 40, 0.5f, 25}, {0, 0, 255, 255, 0.25f, 63},
                      {0, 255, 255, 0, 0.5f, -1},  {255, 0, 0, 255, 0.5f, 0},
                      {1, 2, 3, 4, std::numeric_limits<float>::infinity(), 0},
                      {1, 2, 3, 4, std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const row& r : rows) EXPECT_EQ(catmullrom_interpolate(r.a, r.b, r.c, r.d, r.t), r.want) << r.a << " " << r.t;
}

TEST(bitmap_generator_subplasma, out_of_range_seeds_are_clamped)
{
  // Converting a float to an integer type that cannot hold it is undefined in C++, and NaN,
  // infinity and 1e20 are all such values for an int. Just the size of the picture is checked, 8 *
  // 8 * 4 = 256 bytes, because no particular pixels are promised for these seeds.
  for (float seed : {std::numeric_limits<float>::quiet_NaN(), 1e20f, -1e20f, std::numeric_limits<float>::infinity()}) {
    generator g(gen_test::subplasma);
    g.set_int("size", 0);
    g.set_float("rand_seed", {seed});
    EXPECT_EQ(generate(g).size(), 256u);
  }
}

// ---- Perlin ----

namespace {

struct perlin_setting {
  const char* name;
  float seed, strength;
  int blob;
  float arms, attenuation, star_flower, angle;
  int frequency, octave, type, alpha;
  std::vector<float> color;
};

// Frequency and octave are option indices that start at 0 for the choice "1", which is why the row
// named "octaves 8" holds 7. A type of 1 selects float pixels. The rows vary the blob, alpha,
// colour and fractional strength in both pixel types.
const perlin_setting perlin_settings[] = {
    {"defaults", 4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, {1, 1, 1, 1}},
    {"octaves 8", 4, 1, 0, 0, 0, 0, 0, 0, 7, 0, 0, {1, 1, 1, 1}},
    {"frequency 8, seed 77", 77, 1.5f, 0, 0, 0, 0, 0, 7, 0, 0, 0, {1, 0.5f, 0.25f, 1}},
    {"blob integer", 12, 1, 1, 0, 0.1f, 0, 0, 1, 2, 0, 0, {1, 1, 1, 1}},
    {"blob star alpha yes", 5, 0.7f, 1, 5, 0.5f, 1, 0.3f, 2, 3, 0, 1, {0.2f, 0.6f, 1, 0.9f}},
    {"float", 4, 1, 0, 0, 0, 0, 0, 1, 3, 1, 0, {1, 0.5f, 2, 0.75f}},
    {"float blob alpha yes", 8, 1, 1, 0, 0, 0, 0, 0, 4, 1, 1, {0.3f, 0.3f, 0.3f, 1}},
    {"float several octaves fractional strength", 3, 0.5f, 0, 0, 0, 0, 0, 3, 5, 1, 0, {1, 1, 1, 1}},
};

// Here n is the side in pixels, whereas apply() takes the option index for the same picture. The
// fields are positional and carry no names, so a new setting has to be added here, in apply() and
// in the model together.
std::string perlin_line(const perlin_setting& s, int n)
{
  std::ostringstream o;
  o.precision(9);
  o << "perlin " << n << " " << (int)s.seed << " " << s.strength << " " << s.blob << " " << s.arms << " "
    << s.attenuation << " " << s.star_flower << " " << s.angle << " " << s.frequency << " " << s.octave << " "
    << s.type << " " << s.alpha << join(s.color) << "\n";
  return o.str();
}

void apply(generator& g, const perlin_setting& s, int size)
{
  g.set_float("rand_seed", {s.seed});
  g.set_float("perlin_strength", {s.strength});
  g.set_int("enable_blob", s.blob);
  g.set_float("arms", {s.arms});
  g.set_float("attenuation", {s.attenuation});
  g.set_float("star_flower", {s.star_flower});
  g.set_float("angle", {s.angle});
  g.set_int("frequency", s.frequency);
  g.set_int("octave", s.octave);
  g.set_int("bitmap_type", s.type);
  g.set_int("alpha", s.alpha);
  g.set_float("color", s.color);
  g.set_int("size", size);
}

::testing::AssertionResult floats_match(const std::vector<unsigned char>& got, const std::string& hex)
{
  // Two hex digits describe one byte. Checking the length first also keeps the substr calls below
  // inside the string.
  if (hex.size() != got.size() * 2) return ::testing::AssertionFailure() << "size";
  const size_t count = got.size() / 4;
  for (size_t i = 0; i < count; i++) {
    uint32_t bits = 0;
    // The bytes arrive lowest first, so the text 0000803f becomes 0x3f800000, which is 1.0f. The
    // module's own bytes are copied as they lie in memory, so the test expects a little-endian
    // host.
    for (int b = 0; b < 4; b++) bits |= (uint32_t)std::stoul(hex.substr(8 * i + 2 * b, 2), nullptr, 16) << (8 * b);
    float want, have;
    std::memcpy(&want, &bits, 4);
    std::memcpy(&have, got.data() + 4 * i, 4);
    if (std::isnan(want) && std::isnan(have)) continue;
    // A NaN on one side alone needs its own test, because a comparison with NaN is false and would
    // let the pair pass. The tolerance is absolute up to a magnitude of 1 and relative above it: a
    // wanted 200 may be off by 0.002.
    if (std::isnan(want) != std::isnan(have) || std::fabs(want - have) > 1e-5f * std::max(1.0f, std::fabs(want)))
      return ::testing::AssertionFailure() << "float " << i << ": " << have << " vs " << want;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST(bitmap_generator_perlin, pixels_match_the_model_with_libc_tables)
{
  const int sizes[] = {0, 3, 5};
  std::string input;
  for (const perlin_setting& s : perlin_settings)
    for (int size : sizes) input += perlin_line(s, 8 << size);
  const std::vector<std::string> lines = model(input);
  ASSERT_EQ(lines.size(), std::size(perlin_settings) * std::size(sizes));
  size_t line = 0;
  for (const perlin_setting& s : perlin_settings)
    for (int size : sizes) {
      const std::vector<std::string> w = zel_test::split(lines[line++]);
      ASSERT_EQ(w.size(), 2u);
      generator g(gen_test::perlin);
      apply(g, s, size);
      const std::vector<unsigned char> got = generate(g);
      if (s.type == 1) {
        // For float pictures the bytes_per_pixel field holds this constant instead of a byte
        // count. The buffer itself has 16 bytes a pixel, four floats.
        EXPECT_EQ(g.published().bytes_per_pixel, 0x8814);
        EXPECT_TRUE(floats_match(got, w[0])) << s.name << ", size " << (8 << size);
      } else {
        EXPECT_EQ(g.published().bytes_per_pixel, 4);
        EXPECT_TRUE(gen_test::bytes_match(got, w[0], w[1])) << s.name << ", size " << (8 << size);
      }
    }
}

TEST(bitmap_generator_perlin, the_first_pixel_of_the_defaults_is_127)
{
  generator g(gen_test::perlin);
  EXPECT_FALSE(g.module->loading_done);
  const std::vector<unsigned char> b = generate(g);
  EXPECT_TRUE(g.module->loading_done);
  EXPECT_EQ(std::vector<int>(b.begin(), b.begin() + 4), (std::vector<int>{127, 127, 127, 255}));
}

TEST(bitmap_generator_perlin, a_generation_leaves_the_process_random_sequence_alone)
{
  std::srand(77);
  std::vector<int> want;
  for (int i = 0; i < 5; i++) want.push_back(std::rand());
  generator g(gen_test::perlin);  // declaring draws the first timestamp from rand()
  // Seeding comes after the generator is built, since building it consumes a draw. One value is
  // taken before the generation and four after it. The module's seed is 1234, so a call to srand()
  // or rand() on the shared sequence would make those four differ from the reference.
  std::srand(77);
  const int first = std::rand();
  g.set_float("rand_seed", {1234.0f});
  generate(g);
  std::vector<int> got = {first};
  for (int i = 1; i < 5; i++) got.push_back(std::rand());
  EXPECT_EQ(got, want);
}

TEST(bitmap_generator_perlin, tables_follow_srand_and_rand_for_several_seeds)
{
  for (int seed : {4, 0, 1, 77, -3, 2147483647}) {
    Perlin p(1, 1.0f, 1.0f, seed);
    float origin[2] = {0.3f, 0.6f};
    // A noise call comes before any table is looked at, so the check holds whether the tables are
    // filled in the constructor or at first use.
    p.noise2(origin);
    std::srand((unsigned)seed);
    for (int e = 0; e < Perlin::table_size; e++) {
      // The remainder 0..2047 is moved to -1024..1023 and scaled, giving values from -1 up to
      // 1023/1024. A remainder of 1536 becomes 0.5.
      auto r = [] { return (float)((std::rand() % 2048) - 1024) / 1024.0f; };
      ASSERT_EQ(p.gradient1[e], r()) << seed;
      // Braced initialisers are evaluated from left to right, so x gets the earlier draw. An entry
      // uses six draws in a fixed order: one for gradient1, two for gradient2 and three for
      // gradient3. Taking them in another order would shift all later entries.
      float g2[2] = {r(), r()};
      Perlin::normalize2(g2);
      ASSERT_EQ(p.gradient2[e][0], g2[0]);
      ASSERT_EQ(p.gradient2[e][1], g2[1]);
      float g3[3] = {r(), r(), r()};
      Perlin::normalize3(g3);
      // Checking z also covers x and y to a large degree, since normalising divides by a length
      // made from all three draws.
      ASSERT_EQ(p.gradient3[e][2], g3[2]);
    }
    // The tables repeat after 1024 entries, so entry 1024 equals entry 0 and entry 2049 equals
    // entry 1025. An index one past a lattice cell can then be read without wrapping it first.
    EXPECT_EQ(p.permutation[1024], p.permutation[0]);
    EXPECT_EQ(p.gradient2[2049][1], p.gradient2[1025][1]);
  }
}

TEST(bitmap_generator_perlin, a_zero_gradient_stays_zero)
{
  // All draws of a gradient can come out as 0, and dividing by that zero length would turn the
  // components into NaN.
  float v2[2] = {0, 0}, v3[3] = {0, 0, 0};
  Perlin::normalize2(v2);
  Perlin::normalize3(v3);
  EXPECT_EQ(v2[0], 0.0f);
  EXPECT_EQ(v2[1], 0.0f);
  EXPECT_EQ(v3[2], 0.0f);
}

TEST(bitmap_generator_perlin, noise_is_zero_on_lattice_corners_in_every_dimension)
{
  Perlin p(1, 1.0f, 1.0f, 4);
  // Whole-number coordinates lie on lattice corners, where the offset to the corner is zero and so
  // is its product with the gradient. The point inside a cell further down gets a loose bound
  // only.
  float v2[2] = {3, 5}, v3[3] = {1, 2, 7};
  EXPECT_EQ(p.noise1(2.0f), 0.0f);
  EXPECT_EQ(p.noise2(v2), 0.0f);
  EXPECT_EQ(p.noise3(v3), 0.0f);
  float m3[3] = {0.5f, 0.25f, 0.75f};
  EXPECT_LE(std::fabs(p.noise3(m3)), 2.0f);
}

TEST(bitmap_generator_perlin, inputs_in_creation_order_and_the_output_among_them)
{
  generator g(gen_test::perlin);
  const char* names[] = {"rand_seed", "perlin_strength", "enable_blob", "arms", "attenuation", "star_flower",
                         "angle", "size", "frequency", "octave", "bitmap_type", "alpha", "color"};
  ASSERT_EQ(g.in.params.size(), std::size(names));
  // Creation order differs from the order in the spec text: size is the eighth input created but
  // the third one listed in the spec.
  for (size_t i = 0; i < std::size(names); i++) EXPECT_EQ(zel_test::str(g.in.params[i]->name), names[i]);
  zel_module_info info;
  g.module->module_info(&info);
  EXPECT_EQ(zel_test::str(info.description), "Perlin Noise (clouds) generator");
  EXPECT_EQ(zel_test::str(info.in_param_spec),
            "perlin_options:complex{rand_seed:float,perlin_strength:float,size:enum?8x8|16x16|32x32|64x64|128x128|"
            "256x256|512x512|1024x1024|2048x2048,octave:enum?1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16,frequency:enum?1|"
            "2|3|4|5|6|7|8,bitmap_type:enum?integer|float},blob_settings:complex{enable_blob:enum?no|yes,arms:float,"
            "attenuation:float,star_flower:float,angle:float,},color:float4?default_controller=controller_col,alpha:"
            "enum?no|yes");
}

TEST(bitmap_generator_perlin, out_of_range_indices_are_clamped)
{
  generator a(gen_test::perlin), b(gen_test::perlin);
  a.set_int("size", 1);
  // The far too large octave must act like index 15, the last of 16 options, and the negative
  // frequency like index 0. The second generator is set to exactly those values, so equal bytes
  // prove the clamping without a model.
  a.set_int("octave", 1 << 30);
  a.set_int("frequency", -7);
  a.set_int("bitmap_type", 5);  // anything but 1 is integer
  b.set_int("size", 1);
  b.set_int("octave", 15);
  b.set_int("frequency", 0);
  EXPECT_EQ(generate(a), generate(b));
  EXPECT_EQ(a.published().bytes_per_pixel, 4);
}

TEST(bitmap_generators_library, the_subplasma_and_perlin_descriptions)
{
  generator s(gen_test::subplasma);
  zel_module_info info;
  s.module->module_info(&info);
  EXPECT_EQ(zel_test::str(info.description), "Generates a plasma bitmap");
  EXPECT_EQ(zel_test::str(info.in_param_spec),
            "rand_seed:float,size:enum?8x8|16x16|32x32|64x64|128x128|256x256|512x512|1024x1024,amplitude:enum?2|4|8|"
            "16|32|64|128|256|512");
  EXPECT_EQ(s.in.params.size(), 3u);
  EXPECT_FLOAT_EQ(s.input<ZEL_PARAM_FLOAT>("rand_seed")->value_current[0], 4.0f);
}
