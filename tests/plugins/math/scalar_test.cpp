// The scalar and logic modules: the edge cases of each in one table of frames, a sweep of random
// inputs against a numpy float32 model, and the logic operations over values around the
// threshold of truth.
#include <random>
#include <sstream>

#include "math_test_support.h"

using namespace math_test;

namespace {

// The names are looked up with in_param before they are set, so a misspelt one stops the test with
// the case and input in the message.
struct input_value {
  const char* name;
  double value;
};

// One run: the inputs set before it, then the output's expected value.
struct frame {
  // An empty list runs the module on what it already holds: its defaults in the first frame of a
  // case, the values of earlier frames after that.
  std::vector<input_value> set;
  float expected;
};

// The frames of a case run in order on one module instance, so each frame lists only the inputs
// that change. Reordering or removing a frame can change what the later ones expect.
struct scalar_case {
  const char* identifier;
  const char* output;
  std::vector<frame> frames;
};

const char* const add = "maths;arithmetics;binary;add";
const char* const sub = "maths;arithmetics;binary;sub";
const char* const mult = "maths;arithmetics;binary;mult";
// A zero divisor of either sign must give 0, not an infinity. The third frame sets only param2, so
// it divides the 3 left from the frame before.
const char* const div_id = "maths;arithmetics;binary;div";
const char* const min_id = "maths;arithmetics;binary;min";
const char* const max_id = "maths;arithmetics;binary;max";
const char* const pow_id = "maths;arithmetics;binary;pow";
// The result takes the sign of the dividend: -7 with 3 gives -1, and 7 with -3 gives 1.
const char* const mod = "maths;arithmetics;binary;mod";
// Halves go away from zero (2.5 to 3, -2.5 to -3), the result is a multiple of step (7 with step 5
// gives 5), and step 0 returns the input unchanged. Adding 0.5 and taking the floor in float32
// would fail on 0.49999997, whose sum rounds up to 1.
const char* const round_id = "maths;arithmetics;binary;round";
const char* const floor_id = "maths;arithmetics;binary;floor";
const char* const ceil_id = "maths;arithmetics;binary;ceil";
const char* const abs_id = "maths;arithmetics;binary;abs";
const char* const sin_id = "maths;arithmetics;binary;sin";
const char* const cos_id = "maths;arithmetics;binary;cos";
// An untouched input counts as 0 and gives half of pi; 2 lies outside the domain and must give
// not-a-number.
const char* const acos_id = "maths;arithmetics;binary;acos";
const char* const dummy = "maths;dummies;float_dummy||dummies;float_dummy";
// With the limit at 1, type 0 takes the smaller value (5 gives 1, -5 stays) and type 1 the larger
// (5 stays, -5 gives 1). Type 7 acts like type 1: 0.5 gives 1.
const char* const limiter = "maths;limiters;float_limiter";
const char* const clamp = "maths;limiters;float_clamp";
// Untouched, the operator tests equality with a tolerance: 1.000001 equals 1.0 but 1.1 does not.
// Operator 1 is less-than and operator 2 greater-than, which is false for 2 against 2.
const char* const compare = "maths;arithmetics;binary;compare";

// Used as big + 1 in the round case: 8388609 + 0.5 has no float32 value and would round to
// 8388610, so adding a half first gives the wrong integer.
const float big = 8388608.0f;  // 2^23: every float of this magnitude is an integer

// An identifier appears in a second row where a check needs a fresh instance. The last compare
// row, for example, shows that an operator which writes nothing leaves the initial 0, while the
// row above it keeps an earlier 1.
const scalar_case scalar_cases[] = {
    {add, "sum", {{{}, 0}, {{{"param1", 1.5}, {"param2", 2.25}}, 3.75f}}},
    {sub, "sum", {{{}, 0}, {{{"param1", 1.5}, {"param2", 2.25}}, -0.75f}}},
    {mult, "product", {{{}, 0}, {{{"param1", 1.5}, {"param2", -2}}, -3}}},
    {div_id, "quotient", {{{}, 0}, {{{"param1", 3}, {"param2", 4}}, 0.75f}, {{{"param2", 0}}, 0}}},
    {div_id, "quotient", {{{{"param1", -3}, {"param2", -0.0}}, 0}}},
    {min_id, "minimum", {{{{"param1", 2}, {"param2", -1}}, -1}, {{{"param1", -3}}, -3}}},
    {max_id, "result", {{{{"param1", 2}, {"param2", -1}}, 2}, {{{"param2", 5}}, 5}}},
    // 0 raised to the default 1.
    {pow_id, "power", {{{}, 0}, {{{"param1", 2}, {"param2", 10}}, 1024}, {{{"param1", 4}, {"param2", 0.5}}, 2}}},
    {mod, "sum", {{{{"param1", -7}, {"param2", 3}}, -1}, {{{"param1", 7}, {"param2", -3}}, 1},
                  {{{"param1", 5.5}, {"param2", 2}}, 1.5f}}},
    // A zero divisor gives 0, as div does; its defaults are both 0.
    {mod, "sum", {{{}, 0}, {{{"param1", 5}}, 0}, {{{"param1", -5}, {"param2", -0.0}}, 0}}},
    {round_id, "result", {{{{"param1", 2.5}}, 3}, {{{"param1", -2.5}}, -3}, {{{"param1", 0.5}}, 1},
                          {{{"param1", 0.49999997}}, 0}, {{{"param1", 7}, {"step", 5}}, 5},
                          {{{"param1", 2.7}, {"step", 0}}, 2.7f}, {{{"param1", big + 1}, {"step", 1}}, big + 1},
                          {{{"param1", -2.5}, {"step", 0.5}}, -2.5f}}},
    {floor_id, "result", {{{{"param1", -0.5}}, -1}, {{{"param1", 7}, {"step", 5}}, 5},
                          {{{"param1", 2.7}, {"step", 0}}, 2.7f}}},
    {ceil_id, "result", {{{{"param1", 0.1}, {"step", 0.25}}, 0.25f}, {{{"param1", -0.5}, {"step", 1}}, -0.0f},
                         {{{"param1", 2.7}, {"step", 0}}, 2.7f}}},
    {abs_id, "result_float", {{{}, 0}, {{{"float_in", -0.67}}, 0.67f}, {{{"float_in", -0.0}}, 0}}},
    {sin_id, "result_float", {{{}, 0}, {{{"float_in", 0.5}}, 0.47942555f}}},
    {cos_id, "result_float", {{{}, 1}, {{{"float_in", 0.5}}, 0.87758255f}}},
    {acos_id, "result_float", {{{}, 1.5707964f}, {{{"float_in", 1}}, 0}, {{{"float_in", 2}}, NAN}}},
    // The pass-through shows 1 before anything is set.
    {dummy, "result_float", {{{}, 1}, {{{"float_in", -4.5}}, -4.5f}}},
    {limiter, "result_float", {{{}, 0}, {{{"value_in", 5}, {"limit_value", 1}}, 1}, {{{"type", 1}}, 5},
                               {{{"value_in", -5}}, 1}, {{{"type", 0}}, -5}, {{{"type", 7}, {"value_in", 0.5}}, 1}}},
    // Low comes first: with low above high a value below low gives low, one above high gives high.
    {clamp, "result_float", {{{{"value", 3}, {"low", 5}, {"high", 1}}, 5}, {{{"value", 7}}, 1},
                             {{{"low", 0}, {"high", 1}, {"value", 0.5}}, 0.5f}, {{{"value", -1}}, 0},
                             {{{"value", 2}}, 1}}},
    {compare, "result", {{{}, 1},
                         {{{"float_a", 1.000001}, {"float_b", 1.0}}, 1},
                         {{{"float_a", 1.1}}, 0},
                         {{{"operator", 1}, {"float_a", 2}, {"float_b", 3}}, 1},
                         {{{"float_a", 3}, {"float_b", 2}}, 0},
                         {{{"operator", 2}}, 1},
                         {{{"float_a", 2}}, 0},
                         // Another operator writes nothing: the last result stays.
                         {{{"operator", 1}, {"float_a", 2}, {"float_b", 3}}, 1},
                         {{{"operator", 3}, {"float_a", 3}, {"float_b", 2}}, 1},
                         {{{"operator", -1}}, 1}}},
    {compare, "result", {{{{"operator", 3}}, 0}}},
};

}  // namespace

TEST(math_scalar, table_of_frames)
{
  // The module is built once per case, outside the frame loop, which is what lets inputs and the
  // last output carry over.
  for (const scalar_case& c : scalar_cases) {
    math_module m(c.identifier);
    ASSERT_NE(m.module, nullptr) << c.identifier;
    for (size_t f = 0; f < c.frames.size(); f++) {
      for (const input_value& v : c.frames[f].set) {
        ASSERT_NE(m.in_param(v.name), nullptr) << c.identifier << " " << v.name;
        m.set(v.name, {v.value});
      }
      m.run();
      // A plain == could not check the acos frame, because not-a-number never equals itself.
      EXPECT_TRUE(same_float(c.frames[f].expected, m.out_value(c.output)))
          << c.identifier << ", frame " << f;
      // Both flags must be up after every frame, including those where the compare operator leaves
      // the result alone.
      zel_module_param_abs* out = m.out_param(c.output);
      EXPECT_TRUE(out->valid && out->locally_set);
    }
  }
}

// Random float32 inputs; the model prints the expected bits.
TEST(math_scalar, random_inputs_against_the_model)
{
  // The fixed seed repeats the same inputs on every run with one standard library. The
  // distributions may differ between libraries, which does no harm because the model receives the
  // values actually drawn.
  std::mt19937 random(20261226);
  // The unit range reaches past 1 on both sides so that acos also gets inputs outside its domain.
  std::uniform_real_distribution<float> wide(-1000.0f, 1000.0f), unit(-1.25f, 1.25f), small(-4.0f, 4.0f),
      angle(-100.0f, 100.0f), step(-10.0f, 10.0f);
  struct module_case {
    const char* identifier;
    const char* name;  // for the model
    const char* inputs[2];
    const char* output;
  };
  const module_case modules[] = {
      {pow_id, "pow", {"param1", "param2"}, "power"},   {sin_id, "sin", {"float_in", nullptr}, "result_float"},
      {cos_id, "cos", {"float_in", nullptr}, "result_float"}, {acos_id, "acos", {"float_in", nullptr}, "result_float"},
      {round_id, "round", {"param1", "step"}, "result"},  {floor_id, "floor", {"param1", "step"}, "result"},
      {ceil_id, "ceil", {"param1", "step"}, "result"},
  };
  std::ostringstream input;
  std::vector<float> results;
  for (const module_case& mc : modules) {
    math_module m(mc.identifier);
    for (int i = 0; i < 400; i++) {
      float a = 0, b = 0;
      // Made a std::string so that the comparisons below look at the text and not at pointers.
      const std::string name = mc.name;
      if (name == "pow") {
        a = small(random);
        // A negative base has a real power only for a whole exponent, so every fourth draw rounds
        // the exponent. Draws 1, 9, 17 and so on make the base non-negative instead, and the rest
        // may give not-a-number.
        b = (i % 4 == 0) ? std::round(small(random)) : small(random);
        if (i % 8 == 1) a = std::fabs(a);
      } else if (name == "acos") {
        a = unit(random);
      } else if (name == "sin" || name == "cos") {
        a = (i % 16 == 0) ? wide(random) * 1e4f : angle(random);
      } else {
        a = (i % 3 == 0) ? wide(random) * 1e5f : wide(random);
        // The test for 10 must come first, since its multiples are also multiples of 5. Draw 10
        // gets step 0, draw 15 a multiple of 0.25 within 2.5 of zero, and draw 11 an arbitrary
        // step.
        b = (i % 10 == 0) ? 0.0f : (i % 5 == 0 ? std::round(step(random)) * 0.25f : step(random));
      }
      m.set(mc.inputs[0], {a});
      if (mc.inputs[1]) m.set(mc.inputs[1], {b});
      m.run();
      results.push_back(m.out_value(mc.output));
      // The line is written in the same pass as its result, so both share an index. Modules with
      // one input still send b, as 0, which keeps three words on each line.
      input << mc.name << " " << zel_test::hex(a) << " " << zel_test::hex(b) << "\n";
    }
  }
  // One call serves all 2800 lines, 400 for each of the seven modules.
  const std::vector<std::string> lines =
      zel_test::python_model(std::string(ZEL_TEST_SOURCE_DIR) + "/scalar_model.py", input.str());
  ASSERT_EQ(lines.size(), results.size());
  // The sent lines are read back in step with the results only to name the inputs of a failure.
  std::istringstream sent(input.str());
  for (size_t i = 0; i < lines.size(); i++) {
    std::string line;
    std::getline(sent, line);
    EXPECT_TRUE(same_float(zel_test::from_hex(lines[i]), results[i])) << line;
  }
}

TEST(math_logic, truth_around_one_half)
{
  // A value, whether it counts as true, and whether it is set at all.
  struct value {
    float x;
    bool truth;
    bool set;
  };
  // A value is true when its magnitude is at least 0.5, so the neighbours just below 0.5 are false
  // on both sides of zero. The last entry is never set and must count as false.
  const value values[] = {
      {0, false, true},      {0.49999997f, false, true}, {-0.49999997f, false, true}, {0.5f, true, true},
      {-0.5f, true, true},   {-0.3f, false, true},       {1, true, true},             {big, true, true},
      {NAN, false, true},    {0, false, false},
  };
  struct operation {
    const char* identifier;
    bool table[2][2];  // [a][b]
  };
  const operation operations[] = {
      {"maths;arithmetics;boolean;and", {{false, false}, {false, true}}},
      {"maths;arithmetics;boolean;or", {{false, true}, {true, true}}},
      {"maths;arithmetics;boolean;nor", {{true, false}, {false, false}}},
      {"maths;arithmetics;boolean;xor", {{false, true}, {true, false}}},
      {"maths;arithmetics;boolean;nand", {{true, true}, {true, false}}},
      {"maths;arithmetics;boolean;not", {{true, true}, {false, false}}},  // b is not read
  };
  for (const operation& op : operations) {
    // The semicolon belongs to the search text: ";not" matches only the one-input operation, not
    // nor or nand.
    const bool unary = std::string(op.identifier).find(";not") != std::string::npos;
    for (const value& a : values) {
      for (const value& b : values) {
        // A new module for each pair keeps an unset input truly unset; a reused one would still
        // hold the value of an earlier pair.
        math_module m(op.identifier);
        if (a.set) m.set("a", {a.x});
        if (b.set && !unary) m.set("b", {b.x});
        m.run();
        const float expected = op.table[a.truth][b.truth] ? 1.0f : 0.0f;
        EXPECT_TRUE(same_float(expected, m.out_value("result_float")))
            << op.identifier << " a " << a.x << (a.set ? "" : " (unset)") << " b " << b.x << (b.set ? "" : " (unset)");
      }
    }
  }
}
