// What the selectors pass on: the nearest input under each wrap mode (float and string), the
// linear and curve blends, the vector and quaternion selectors component by component, the
// curve's reset button, and counts and indices from outside (0, negative, too many, not a
// number, infinite).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

#include "selectors_test_support.h"
#include "sequence/zel_sequence_table.h"
#include "zel_numeric_selectors.h"
#include "zel_string_selector.h"

using namespace sel_test;

namespace {

const float nan_ = std::numeric_limits<float>::quiet_NaN();
const float inf_ = std::numeric_limits<float>::infinity();

// Three inputs holding `values`, mode set.
void setup(selector& s, int wrap, int interpolation, const std::vector<float>& values)
{
  // A new selector has sixteen inputs and asks for three in its first run. Getting that over with
  // here means the frames of the test itself work on a settled list.
  s.frame();  // down to three inputs
  // A failed assertion leaves only this function; the calling test carries on.
  ASSERT_EQ(s.redeclarations, 1);
  for (size_t k = 0; k < values.size(); k++) s.set_float("float_" + std::to_string(k), values[k]);
  s.set_int("wrap", wrap);
  s.set_int("interpolation", interpolation);
}

}  // namespace

TEST(selectors_snap, nearest_input_of_three_for_floats_and_strings)
{
  // One index and the input it must pick. Since the inputs are 10, 20 and 30, an expected 0 means
  // the value 10, while -1 means the none value: 0 for floats and the empty text for strings.
  struct row {
    int wrap;
    float index;
    int expected;  // input number, -1 none
  };
  // Mode 0 accepts -0.5 to 2.5 with both ends included and gives none beyond, so -0.6 and 2.6 pick
  // nothing. Mode 1 clamps: -7 gives input 0 and 9 gives input 2. Mode 2 wraps with period 3: -1
  // gives input 2, and 2.6 is nearest to 3, which is input 0 again. A half goes up (1.5 gives 2),
  // but 2.5 stays at the last input. NaN gives input 0 in modes 1 and 2.
  const row rows[] = {
      {0, -0.5f, 0}, {0, 0.5f, 1}, {0, 2.5f, 2}, {0, -0.6f, -1}, {0, 2.6f, -1}, {0, -1.5f, -1}, {0, 0.0f, 0},
      {0, nan_, -1}, {0, inf_, -1}, {0, -inf_, -1},
      {1, -7.0f, 0}, {1, 9.0f, 2}, {1, 1.4f, 1}, {1, 1.5f, 2}, {1, nan_, 0}, {1, inf_, 2}, {1, -inf_, 0},
      {2, -1.0f, 2}, {2, 2.6f, 0}, {2, 2.5f, 2}, {2, -3.0f, 0}, {2, 1.4f, 1}, {2, 1.5f, 2}, {2, 3.0f, 0},
      {2, -0.4f, 0}, {2, nan_, 0}, {2, inf_, 0}, {2, -inf_, 0},
  };
  const float values[] = {10.0f, 20.0f, 30.0f};
  const char* texts[] = {"a", "b", "c"};
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.wrap) + " " + std::to_string(r.index));
    // Each row gets new selectors, so the value kept by the freeze check below can only come from
    // this row.
    selector f(float_sel);
    setup(f, r.wrap, 0, {10.0f, 20.0f, 30.0f});
    f.set_float("index", r.index);
    f.frame();
    EXPECT_EQ(f.f(), r.expected < 0 ? 0.0f : values[r.expected]);

    selector s(string_sel);
    s.frame();
    for (int k = 0; k < 3; k++) s.set_string("string_" + std::to_string(k), texts[k]);
    s.set_int("wrap", r.wrap);
    s.set_float("index", r.index);
    s.frame();
    EXPECT_EQ(s.s(), r.expected < 0 ? "" : texts[r.expected]);

    // A wrap outside the three keeps the last selection, whatever the index does.
    f.set_int("wrap", 3);
    // Index 1 would pick 20 in any of the three known modes, so a result that moved would show up
    // in every row that did not expect input 1.
    f.set_float("index", 1.0f);
    f.frame();
    EXPECT_EQ(f.f(), r.expected < 0 ? 0.0f : values[r.expected]);
    s.set_int("wrap", 3);
    s.set_float("index", 1.0f);
    // For rows that picked input 0, this tells a kept result from one that is read again: the
    // output must still be "a", not "changed".
    s.set_string("string_0", "changed");
    s.frame();
    EXPECT_EQ(s.s(), r.expected < 0 ? "" : texts[r.expected]);
  }
}

TEST(selectors_blend, float_selector_cases_of_inputs_0_10_20)
{
  // A tolerance of 0 asks for exact equality, which snapping and linear blending meet; curve
  // blends in between inputs get a margin. input0 replaces the first value where a 0 would hide
  // the blend.
  struct row {
    int wrap, interpolation;
    float index, expected, tolerance;
    float input0;
  };
  // Mode 0 fades to 0 within one step outside the list: with input0 at 8, index -0.5 gives 4 and
  // index -1 gives 0. Index 2.5 gives 10, halfway from 20 to 0. Mode 2 blends the last input with
  // the first instead, so both 2.5 and -0.5 give 10, halfway between 20 and 0. With the curve,
  // index 0.1 gives s = (1 - cos(0.1 pi)) / 2, about 0.0245, and times 10 that is 0.245.
  const row rows[] = {
      {2, 0, 2.6f, 0.0f, 0, 0}, {2, 0, -1.0f, 20.0f, 0, 0},
      {1, 1, 0.25f, 2.5f, 0, 0}, {1, 1, 1.5f, 15.0f, 0, 0}, {1, 1, -3.0f, 0.0f, 0, 0}, {1, 1, 2.0f, 20.0f, 0, 0},
      {1, 1, 5.0f, 20.0f, 0, 0},
      {0, 1, -0.5f, 0.0f, 0, 0}, {0, 1, -0.5f, 4.0f, 0, 8.0f}, {0, 1, -1.0f, 0.0f, 0, 8.0f},
      {0, 1, -2.0f, 0.0f, 0, 8.0f}, {0, 1, 2.5f, 10.0f, 0, 0}, {0, 1, 3.0f, 0.0f, 0, 0}, {0, 1, 4.0f, 0.0f, 0, 0},
      {2, 1, 2.5f, 10.0f, 0, 0}, {2, 1, -0.5f, 10.0f, 0, 0}, {2, 1, -3.0f, 0.0f, 0, 0}, {2, 1, 3.0f, 0.0f, 0, 0},
      {2, 2, 0.5f, 5.0f, 0.01f, 0}, {2, 2, 0.1f, 0.245f, 0.001f, 0}, {2, 2, 0.9f, 9.755f, 0.001f, 0},
      {1, 2, 7.0f, 20.0f, 0, 0}, {0, 2, 4.0f, 0.0f, 0, 0}, {0, 2, 3.0f, 0.0f, 0, 0}, {0, 2, -1.0f, 0.0f, 0, 8.0f},
      {0, 2, 2.5f, 10.0f, 0.01f, 0},  // the far side of input 2 eases towards 0
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.wrap) + " " + std::to_string(r.interpolation) + " " + std::to_string(r.index));
    selector f(float_sel);
    // Only the first input varies between rows; inputs 1 and 2 stay 10 and 20.
    setup(f, r.wrap, r.interpolation, {r.input0, 10.0f, 20.0f});
    f.set_float("index", r.index);
    f.frame();
    if (r.tolerance == 0.0f)
      EXPECT_EQ(f.f(), r.expected);
    else
      EXPECT_NEAR(f.f(), r.expected, r.tolerance);
  }
}

TEST(selectors_blend, default_curve_table_against_the_cosine_ease)
{
  // Pins the table step as a float. The step divides by 8191 while the lookup below multiplies by
  // 8192, so the two numbers must not be merged into one.
  EXPECT_EQ(1.0f / 8191.0f, 1.2208521e-4f);
  zel_sequence curve = zel_selector_default_curve();
  std::vector<float> table(zel_sequence_table_size);
  zel_sequence_fill_table(curve, 1.0f / 8191.0f, table.data(), table.size());
  const std::vector<std::string> lines = zel_test::python_model(ZEL_TEST_SOURCE_DIR "/curve_model.py", "");
  // Asserted because the next loop reads lines[k] up to 8191.
  ASSERT_EQ(lines.size(), 8192u);
  for (size_t k = 0; k < 8192; k++) ASSERT_NEAR(table[k], std::strtod(lines[k].c_str(), nullptr), 2e-6) << k;

  // The selector blends with exactly that table: entry trunc(fraction x 8192).
  selector f(float_sel);
  setup(f, 2, 2, {0.0f, 10.0f, 20.0f});
  // Each fraction stays below 1, so the entry stays inside the table: 0.1 gives trunc(819.2) = 819
  // and 1.999 gives 8183.
  for (float index : {0.1f, 0.37f, 0.5f, 1.999f}) {
    f.set_float("index", index);
    f.frame();
    const float lower = std::trunc(index);
    const long entry = (long)((index - lower) / 1.0f * 8192.0f);
    const float s = table[(size_t)entry];
    // Exact equality holds only if this expression matches the selector's arithmetic, so keep its
    // form a * (1 - s) + b * s. With inputs 0, 10 and 20, lower * 10 is the lower neighbour and 10
    // more is the upper one.
    EXPECT_EQ(f.f(), (lower * 10.0f) * (1.0f - s) + (lower * 10.0f + 10.0f) * s) << index;
  }
}

TEST(selectors_blend, vector_selectors_equal_the_float_selector_per_component)
{
  // A fixed seed makes a failing trial repeatable, and SCOPED_TRACE names the trial. Adding or
  // removing a draw changes every value after it.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> value(-10.0f, 10.0f), index(-5.0f, 8.0f);
  for (uint64_t type : {(uint64_t)float3_sel, (uint64_t)float4_sel, (uint64_t)quaternion_sel}) {
    const int K = type == float3_sel ? 3 : 4;
    const std::string prefix = type == float3_sel ? "float3_" : type == float4_sel ? "float4_" : "quaternion_";
    for (int trial = 0; trial < 60; trial++) {
      // Count runs through 1 to 5 while wrap and interpolation together repeat every nine trials.
      // As 5 and 9 share no factor, the first 45 trials meet each combination of count and modes
      // once.
      const int count = 1 + trial % 5;
      const int wrap = trial % 3, interpolation = (trial / 3) % 3;
      SCOPED_TRACE(std::to_string(type) + " trial " + std::to_string(trial));
      selector v(type, count);
      // Held by pointer because selector can be neither copied nor moved.
      std::vector<std::unique_ptr<selector>> scalar;
      for (int j = 0; j < K; j++) scalar.emplace_back(new selector(float_sel, count));
      // The vector selector and its float counterparts are trimmed to count inputs before the
      // values go in.
      v.frame();
      for (auto& s : scalar) s->frame();
      for (int k = 0; k < count; k++) {
        std::vector<float> c(K);
        for (int j = 0; j < K; j++) {
          c[j] = value(rng);
          scalar[j]->set_float("float_" + std::to_string(k), c[j]);
        }
        v.set_floats(prefix + std::to_string(k), c);
      }
      // Every seventh index is rounded to a multiple of 0.5, such as 1.3 to 1.5, to land on inputs
      // and on the ties between them, which random floats would hardly ever hit.
      const float x = trial % 7 == 0 ? std::round(index(rng) * 2.0f) / 2.0f : index(rng);
      v.set_float("index", x);
      v.set_int("wrap", wrap);
      v.set_int("interpolation", interpolation);
      v.frame();
      for (int j = 0; j < K; j++) {
        scalar[j]->set_float("index", x);
        scalar[j]->set_int("wrap", wrap);
        scalar[j]->set_int("interpolation", interpolation);
        scalar[j]->frame();
        // Comparing bits is stricter than ==, which would let 0.0 and -0.0 pass as equal.
        EXPECT_EQ(zel_test::bits(v.f(j)), zel_test::bits(scalar[j]->f())) << "component " << j << " index " << x;
      }
    }
  }
}

TEST(selectors_blend, quaternions_blend_halfway_without_normalising)
{
  // Index 0.5 lies between the two inputs, so clamping and wrapping must agree. The result (0.5,
  // 0, 0, 0.5) has a length of about 0.707, which shows that it is not scaled back to 1.
  for (int wrap : {1, 2}) {
    selector q(quaternion_sel, 2);
    q.frame();
    q.set_floats("quaternion_0", {0, 0, 0, 1});
    q.set_floats("quaternion_1", {1, 0, 0, 0});
    q.set_int("wrap", wrap);
    q.set_int("interpolation", 1);
    q.set_float("index", 0.5f);
    q.frame();
    EXPECT_EQ(q.f(0), 0.5f);
    EXPECT_EQ(q.f(1), 0.0f);
    EXPECT_EQ(q.f(2), 0.0f);
    EXPECT_EQ(q.f(3), 0.5f);
  }
  // None_Zero's none value is (0, 0, 0, 0), not the identity.
  selector q(quaternion_sel, 2);
  q.frame();
  q.set_int("wrap", 0);
  q.set_float("index", 5.0f);
  q.frame();
  for (int j = 0; j < 4; j++) EXPECT_EQ(q.f(j), 0.0f);
}

TEST(selectors_buttons, reset_works_while_the_list_is_rebuilding)
{
  selector f(float_sel);
  // A default sequence starts at value 1, as the last check of this test shows, and the selector's
  // own curve starts at 0. That difference makes the reset visible.
  zel_sequence flat;
  f.set_sequence(flat);
  f.set_int("reset_seq_to_default", 0);
  f.set_int("inputs", 5);
  // Calls run() directly because frame() would re-declare at once and clear redeclare_in before it
  // could be checked.
  f.module->run();  // asks for new inputs, and the reset runs all the same
  ASSERT_TRUE(f.module->redeclare_in);
  EXPECT_EQ(f.in_as<ZEL_PARAM_INT>("reset_seq_to_default")->value_current[0], -1);
  const zel_sequence& curve = f.in_as<ZEL_PARAM_SEQUENCE>("sequence")->value_current[0];
  EXPECT_EQ(curve.items.elements[0].value, 0.0f);
  EXPECT_EQ(curve.items.elements[0].interpolation, 2);
  // Completes the step that frame() would have done; the restored curve is carried over to the new
  // list by name.
  f.redeclare();
  // Sequence blends with the default curve again.
  f.set_int("interpolation", 2);
  f.set_float("float_1", 10.0f);
  f.set_float("index", 0.5f);
  f.frame();
  EXPECT_NEAR(f.f(), 5.0f, 0.01f);
  // Any other value of the button changes nothing.
  f.set_sequence(flat);
  f.set_int("reset_seq_to_default", 3);
  f.frame();
  // Only a value of 0 presses the button and is set back to -1. A 3 stays as it is and the flat
  // curve is left alone.
  EXPECT_EQ(f.in_as<ZEL_PARAM_INT>("reset_seq_to_default")->value_current[0], 3);
  EXPECT_EQ(f.in_as<ZEL_PARAM_SEQUENCE>("sequence")->value_current[0].items.elements[0].value, 1.0f);
}

TEST(selectors_buttons, unknown_interpolation_and_reverse_freeze_the_result)
{
  selector f(float_sel);
  setup(f, 2, 1, {0.0f, 10.0f, 20.0f});
  f.set_float("index", 0.5f);
  f.frame();
  EXPECT_EQ(f.f(), 5.0f);
  f.set_int("interpolation", 3);
  // With a known interpolation this index would give 15, so 5 proves that the result is held.
  f.set_float("index", 1.5f);
  f.frame();
  EXPECT_EQ(f.f(), 5.0f);
  f.set_int("interpolation", 2);
  f.set_int("reverse", 4);
  f.frame();
  EXPECT_EQ(f.f(), 5.0f);
  // A known reverse value ends the freeze, and index 1.5 now takes effect: halfway between 10 and
  // 20.
  f.set_int("reverse", 1);
  f.frame();
  EXPECT_NEAR(f.f(), 15.0f, 0.01f);
}

TEST(selectors_bounds, input_counts_from_outside_are_kept_to_0_to_16)
{
  struct row {
    int inputs, declared;
  };
  // The lowest int is written as -2147483647 - 1 because 2147483648 does not fit in an int before
  // the minus is applied.
  const row rows[] = {{0, 0}, {-5, 0}, {17, 16}, {2147483647, 16}, {-2147483647 - 1, 0}, {1, 1}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.inputs);
    for (uint64_t type : {(uint64_t)float_sel, (uint64_t)float4_sel, (uint64_t)string_sel}) {
      selector s(type, r.inputs);
      s.frame();
      // Besides index and inputs, a string selector has one option and a numeric one has five, so
      // an input count of 17 on a float selector gives 2 + 16 + 5 = 23 names.
      const size_t options = type == string_sel ? 1 : 5;
      EXPECT_EQ(s.input_names().size(), 2 + (size_t)r.declared + options);
      // Goes one past the last known wrap mode. With inputs declared, these loops only require
      // that the runs finish; with none, every combination must give the empty text or 0.
      for (int wrap = 0; wrap <= 3; wrap++) {
        for (int interpolation = 0; interpolation <= 2; interpolation++) {
          // A string selector has no interpolation input, so one pass is enough.
          if (type == string_sel && interpolation > 0) continue;
          s.set_int("wrap", wrap);
          if (type != string_sel) s.set_int("interpolation", interpolation);
          for (float x : {0.0f, 0.7f, -3.0f, 40.0f, nan_, inf_, -inf_}) {
            s.set_float("index", x);
            s.frame();
            if (r.declared == 0) {
              if (type == string_sel)
                EXPECT_EQ(s.s(), "");
              else
                EXPECT_EQ(s.f(), 0.0f);
            }
          }
        }
      }
    }
  }
}

TEST(selectors_bounds, indices_that_are_not_numbers_or_infinite)
{
  struct row {
    int wrap, interpolation;
    float index, expected;
  };
  // Inputs 10, 20, 30.
  const row rows[] = {
      {0, 1, nan_, 0.0f},  {0, 2, nan_, 0.0f},   {1, 1, nan_, 10.0f},  {1, 2, nan_, 10.0f},  {2, 1, nan_, 10.0f},
      {2, 2, nan_, 10.0f}, {0, 1, inf_, 0.0f},   {0, 2, inf_, 0.0f},   {1, 1, inf_, 30.0f},  {1, 2, inf_, 30.0f},
      {2, 1, inf_, 10.0f}, {2, 2, inf_, 10.0f},  {0, 1, -inf_, 0.0f},  {0, 2, -inf_, 0.0f},  {1, 1, -inf_, 10.0f},
      {1, 2, -inf_, 10.0f}, {2, 1, -inf_, 10.0f}, {2, 2, -inf_, 10.0f},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.wrap) + " " + std::to_string(r.interpolation) + " " + std::to_string(r.index));
    selector f(float_sel);
    setup(f, r.wrap, r.interpolation, {10.0f, 20.0f, 30.0f});
    f.set_float("index", r.index);
    f.frame();
    // The curve's first entry lies one step past 0: a blend at a neighbour is a hair off it.
    if (r.interpolation == 2)
      EXPECT_NEAR(f.f(), r.expected, 1e-4f);
    else
      EXPECT_EQ(f.f(), r.expected);
  }
}

TEST(selectors_cache, the_curve_table_follows_the_sequence_input)
{
  selector f(float_sel);
  setup(f, 2, 2, {0.0f, 10.0f, 20.0f});
  f.set_float("index", 0.5f);
  f.frame();
  // At 0.5 both the default curve and the straight line pass close to one half, so the two results
  // nearly match. That is why the check below uses EXPECT_NE on the exact values.
  const float eased = f.f();
  // A linear curve set in this frame shows in this frame.
  zel_sequence line;
  line.items.elements[0].value = 0.0f;
  line.items.elements[0].delay = 1.0f;
  line.items.elements[0].interpolation = ZEL_SEQUENCE_LINEAR;
  f.set_sequence(line);
  f.frame();
  EXPECT_NEAR(f.f(), 5.0f, 0.002f);
  EXPECT_NE(f.f(), eased);
  // The run takes the counter back to 0, so a raised counter is what marks a new curve for the
  // next run.
  EXPECT_EQ(f.in_as<ZEL_PARAM_SEQUENCE>("sequence")->updates, 0u);
  // Rows changed behind the input's back do not show; the next update does.
  f.in_as<ZEL_PARAM_SEQUENCE>("sequence")->value_current[0].items.elements[1].value = 3.0f;
  // The counter is still 0 here, so the selector goes on using the table it filled earlier.
  f.frame();
  EXPECT_NEAR(f.f(), 5.0f, 0.002f);
  // Raising the counter is enough to have the table filled again from the changed rows. The blend
  // does not limit s to 1: 0 * (1 - 1.5) + 10 * 1.5 = 15.
  f.in_as<ZEL_PARAM_SEQUENCE>("sequence")->updates = 1;
  f.frame();
  EXPECT_NEAR(f.f(), 15.0f, 0.01f);  // the curve now runs to 3: s about 1.5
}
