// Modules that carry values across frames or blend two values: the accumulators and their
// one-shot reset, the smoother against a numpy float64 model, the interpolators.
#include <sstream>

#include "core/zel_module_engine_info.h"
#include "math_test_support.h"

using namespace math_test;

namespace {

// Values are written before a frame's run and stay in the module afterwards. The list must hold 1,
// 3 or 4 numbers, because the last branch of the writing loop indexes four of them.
struct input_values {
  const char* name;
  std::vector<double> values;
};

// An empty set means the frame runs on the inputs left by the frames before it, which is how the
// sums grow without new values.
struct frame {
  std::vector<input_values> set;
  std::vector<float> expected;
  // A frame that keeps this default states that the reset is idle again, also when the frame
  // itself wrote 0 to it.
  float reset_after = -1.0f;  // what "reset" reads after the run
};

// The frames run in order on one module, so an expected value includes what all earlier frames
// added.
struct accumulator_case {
  const char* identifier;
  const char* output;
  std::vector<frame> frames;
};

// Three steps of 0.3 stay below the upper limit of 1 and the fourth would pass it. The expected
// sums are added in float in the module's order, since the comparison is to the bit.
const float third = 0.3f;

// A reset clears the sum before the frame's input is added: 0.5 four times gives 2.0, and the
// reset frame then gives 0.5, not 0. With limits, the reset frame still adds -0.3 to 0 and is cut
// to 0.
const accumulator_case accumulator_cases[] = {
    {"maths;accumulators;float_accumulator",
     "result_float",
     {{{{"float_in", {0.5}}}, {0.5f}},
      {{}, {1.0f}},
      {{}, {1.5f}},
      {{}, {2.0f}},
      {{{"reset", {0}}}, {0.5f}},
      {{}, {1.0f}}}},
    // A reset value other than 0 does nothing and stays.
    {"maths;accumulators;float_accumulator",
     "result_float",
     {{{{"float_in", {1}}}, {1}}, {{{"reset", {1}}}, {2}, 1.0f}, {{}, {3}, 1.0f}, {{{"reset", {0}}}, {1}}}},
    {"maths;accumulators;float3_accumulator",
     "result_float3",
     {{{{"float3_in", {1, -2, 0.5}}}, {1, -2, 0.5f}},
      {{}, {2, -4, 1}},
      {{{"float3_in", {0, 1, 0}}}, {2, -3, 1}},
      {{{"reset", {0}}}, {0, 1, 0}}}},
    {"maths;accumulators;float4_accumulator",
     "result_float4",
     {{{{"float4_in", {1, -2, 0.5, 0.25}}}, {1, -2, 0.5f, 0.25f}},
      {{}, {2, -4, 1, 0.5f}},
      {{{"reset", {0}}}, {1, -2, 0.5f, 0.25f}}}},
    // The sum never winds up beyond the limits.
    {"maths;accumulators;float_accumulator_limits",
     "result_float",
     {{{{"float_in", {third}}}, {third}},
      {{}, {third + third}},
      {{}, {(third + third) + third}},
      {{}, {1}},
      {{}, {1}},
      {{{"float_in", {-third}}}, {1 - third}},
      {{{"reset", {0}}}, {0}},
      {{{"float_in", {-5}}}, {0}}}},
    // The upper limit is tested first: a lower limit above the upper one always wins.
    {"maths;accumulators;float_accumulator_limits",
     "result_float",
     {{{{"limit_lower", {2}}, {"limit_upper", {1}}, {"float_in", {third}}}, {2}},
      {{}, {2}},
      {{{"float_in", {-5}}}, {2}},
      {{{"float_in", {5}}}, {2}}}},
};

}  // namespace

// Each case gets a new module, so no sum leaks from one row of the table into the next.
TEST(math_accumulators, frame_sequences)
{
  for (const accumulator_case& c : accumulator_cases) {
    math_module m(c.identifier);
    ASSERT_NE(m.module, nullptr) << c.identifier;
    EXPECT_EQ(m.in_value("reset"), -1.0f);
    for (size_t f = 0; f < c.frames.size(); f++) {
      const frame& fr = c.frames[f];
      for (const input_values& v : fr.set) {
        // Must come before the type is read, because a misspelt name yields a null parameter.
        ASSERT_NE(m.in_param(v.name), nullptr) << v.name;
        zel_module_param_abs* p = m.in_param(v.name);
        if (p->type == ZEL_PARAM_INT)
          m.set(v.name, {v.values[0]});
        else if (v.values.size() == 1)
          m.set(v.name, {v.values[0]});
        else if (v.values.size() == 3)
          m.set(v.name, {v.values[0], v.values[1], v.values[2]});
        else
          m.set(v.name, {v.values[0], v.values[1], v.values[2], v.values[3]});
      }
      m.run();
      // Only the listed elements are compared, so a float output needs one expected number and a
      // float4 output needs four.
      for (size_t i = 0; i < fr.expected.size(); i++)
        EXPECT_TRUE(same_float(fr.expected[i], m.out_value(c.output, (int)i)))
            << c.identifier << ", frame " << f << ", element " << i;
      EXPECT_EQ(m.in_value("reset"), fr.reset_after) << c.identifier << ", frame " << f;
      // The suggestion has to return to the idle value together with the current one, and the
      // input must still count as set, even in frames that never touched it.
      auto* reset = m.in_as<ZEL_PARAM_INT>("reset");
      EXPECT_EQ(reset->value_suggestion[0], (int)fr.reset_after);
      EXPECT_TRUE(reset->valid && reset->locally_set);
    }
  }
}

// Each result is the start of the next step, so the script's order matters and one wrong frame
// spoils those after it. The module runs the whole script first, then the model gets the same
// inputs in one call.
TEST(math_smoother, script_against_the_model)
{
  struct step {
    float speed, delta, value;
  };
  // The step factor k is speed times delta. From 0, k = 0.1 towards 1 gives 0.1, then 0.1 + 0.1 *
  // 0.9 = 0.19. Speed 100 at 0.02 gives k = 2, which lands on 5 without overshooting. Speed -1 at
  // 0.1 moves from 5 to 5.5 when the input is 0.
  std::vector<step> script = {
      {1, 0.1f, 1},      {1, 0.1f, 1},     {100, 0.02f, 5},  {0, 0.02f, 7},   {-1, 0.1f, 0},
      {0.5f, 0.3f, 2},   {3, 1.0f / 60, -4}, {1, 0.333f, 1e6f}, {10, 0.1f, 0.25f}, {2, 0.016f, 0.125f},
      {0.25f, 0.5f, -1}, {7, 0.01f, 3},    {1, 0, 9},        {50, 0.05f, -2},
  };
  // Declared before the module so that it is destroyed after it: the module keeps a pointer to it.
  zel_module_engine_info engine;
  math_module m("!maths;interpolation;float_interpolation||maths;interpolation;float_smoother");
  ASSERT_NE(m.module, nullptr);
  m.module->engine_info = &engine;
  std::ostringstream input;
  std::vector<float> results;
  for (const step& s : script) {
    // The frame time reaches the module through the engine info and not through an input, so it
    // has to be written before the run.
    engine.real_dtime = s.delta;
    m.set("speed", {s.speed});
    m.set("value_in", {s.value});
    m.run();
    results.push_back(m.out_value("result_float"));
    // Hex text carries the exact bits of the inputs; decimal rounding could make the model start
    // from other numbers.
    input << zel_test::hex(s.speed) << " " << zel_test::hex(s.delta) << " " << zel_test::hex(s.value) << "\n";
  }
  // The known points of the script: 0.1 then 0.19; k >= 1 jumps; speed 0 holds.
  EXPECT_EQ(results[0], 0.1f);
  EXPECT_EQ(results[1], 0.19f);
  EXPECT_EQ(results[2], 5.0f);
  EXPECT_EQ(results[3], 5.0f);
  EXPECT_GT(results[4], 5.0f);  // a negative k moves away from value_in
  const std::vector<std::string> lines =
      zel_test::python_model(std::string(ZEL_TEST_SOURCE_DIR) + "/smoother_model.py", input.str());
  // Stops here if the model failed or printed too little, as the loop below indexes both lists
  // together.
  ASSERT_EQ(lines.size(), results.size());
  for (size_t i = 0; i < lines.size(); i++)
    EXPECT_TRUE(same_float(zel_test::from_hex(lines[i]), results[i])) << "frame " << i;
}

// The same positions are applied to one, three and four elements, so each width must limit and
// weight pos alike.
TEST(math_interpolators, pos_limited_to_the_ends)
{
  struct width_case {
    const char* identifier;
    const char* a;
    const char* b;
    const char* output;
    std::vector<double> va, vb;
  };
  // The length of va decides how many elements are written and compared, and vb must have the same
  // length.
  const width_case widths[] = {
      {"maths;interpolation;float_interpolate", "float_in_a", "float_in_b", "result_float", {0}, {4}},
      {"maths;interpolation;float3_interpolate", "float3_in_a", "float3_in_b", "result_float3", {0, 2, -4}, {4, 6, 8}},
      {"maths;interpolation;float4_interpolate||maths;color;color_linear_interpolate", "float4_in_a", "float4_in_b",
       "result_float4", {0, 2, -4, 1}, {4, 6, 8, 3}},
  };
  struct pos_case {
    double pos;
    float weight_b;  // the expected result is a + weight_b (b - a), exact for these values
  };
  // 1.5 is held at 1 and -2 at 0. At 0.25 the third element goes from -4 towards 8 and gives -4 +
  // 0.25 * 12 = -1.
  const pos_case positions[] = {{1.5, 1}, {-2, 0}, {0.25, 0.25f}, {0.5, 0.5f}, {1, 1}, {0, 0}};
  for (const width_case& w : widths) {
    math_module m(w.identifier);
    ASSERT_NE(m.module, nullptr) << w.identifier;
    const int n = (int)w.va.size();
    auto set_all = [&](const char* name, const std::vector<double>& v) {
      if (n == 1) m.set(name, {v[0]});
      if (n == 3) m.set(name, {v[0], v[1], v[2]});
      if (n == 4) m.set(name, {v[0], v[1], v[2], v[3]});
    };
    // Untouched, every input reads 0.
    m.run();
    for (int i = 0; i < n; i++) EXPECT_EQ(m.out_value(w.output, i), 0.0f);
    set_all(w.a, w.va);
    set_all(w.b, w.vb);
    for (const pos_case& p : positions) {
      m.set("pos", {p.pos});
      m.run();
      for (int i = 0; i < n; i++) {
        const float a = (float)w.va[i], b = (float)w.vb[i];
        EXPECT_TRUE(same_float(a + p.weight_b * (b - a), m.out_value(w.output, i)))
            << w.identifier << " pos " << p.pos << " element " << i;
      }
    }
  }
}
