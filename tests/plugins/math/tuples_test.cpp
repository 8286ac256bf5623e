// The float3 and float4 modules and the colour conversions: the documented examples, and random
// float32 inputs (and a grid of colours) against numpy float32 models, bit for bit.
#include <random>
#include <sstream>

#include "math_test_support.h"

using namespace math_test;

namespace {

// The width is the number of floats the port takes or gives; set_input handles 1, 3 and 4.
struct port {
  const char* name;
  int width;
};

// The model name is both the key for find_module and the first word of each line sent to the
// Python model, so it must be unique here and known there.
struct tuple_module {
  const char* identifier;
  const char* model;
  // The order matters: test inputs and expected results are flat lists of floats, cut up by the
  // widths in this order.
  std::vector<port> inputs, outputs;
};

// A row added here is also picked up by the random test, unless its model is hsv or hsl.
const tuple_module tuple_modules[] = {
    {"maths;converters;3float_to_float3", "3float", {{"floata", 1}, {"floatb", 1}, {"floatc", 1}},
     {{"result_float3", 3}}},
    {"maths;converters;4float_to_float4", "4float", {{"floata", 1}, {"floatb", 1}, {"floatc", 1}, {"floatd", 1}},
     {{"result_float4", 4}}},
    {"maths;dummies;float3_dummy||dummies;float3_dummy", "dummy3", {{"float3_in", 3}}, {{"out_float3", 3}}},
    {"maths;dummies;float4_dummy||dummies;float4_dummy", "dummy4", {{"float4_in", 4}}, {{"out_float4", 4}}},
    {"maths;arithmetics;vector;vector_add||maths;arithmetics;float3;float3_add_float3", "add3",
     {{"param1", 3}, {"param2", 3}}, {{"result_float3", 3}}},
    {"maths;arithmetics;vector;vector_add_float||maths;arithmetics;float3;float3_add_float", "add_float",
     {{"param1", 3}, {"param2", 1}}, {{"result_float3", 3}}},
    {"maths;arithmetics;vector;vector_mul_float||maths;arithmetics;float3;float3_mul_float", "mul_float",
     {{"param1", 3}, {"param2", 1}}, {{"result_float3", 3}}},
    {"maths;converters;float_to_float3", "to_float3", {{"param1", 1}}, {{"result_float3", 3}}},
    {"!maths;arithmetics;vec4;float4_mul_float||maths;arithmetics;float4;float4_mul_float", "mul4",
     {{"param1", 4}, {"param2", 1}}, {{"result_float4", 4}}},
    {"!maths;arithmetics;vector;float4_add||maths;arithmetics;float4;float4_add", "add4",
     {{"param1", 4}, {"param2", 4}}, {{"result_float4", 4}}},
    {"maths;converters;float3to3float", "split", {{"float3_in", 3}}, {{"a", 1}, {"b", 1}, {"c", 1}}},
    {"maths;arithmetics;vector;vector_normalize", "normalize", {{"param1", 3}}, {{"result_float3", 3}}},
    {"maths;arithmetics;vector;vector_cross_product", "cross", {{"param1", 3}, {"param2", 3}}, {{"result_float3", 3}}},
    {"maths;arithmetics;vector;vector_dot_product", "dot", {{"param1", 3}, {"param2", 3}}, {{"result_float", 1}}},
    {"maths;arithmetics;vector;vector_from_points", "from_points", {{"param1", 3}, {"param2", 3}},
     {{"result_float3", 3}}},
    {"maths;color;converters;4f_hsv_to_f4_rgb", "hsv", {{"h", 1}, {"s", 1}, {"v", 1}, {"a", 1}},
     {{"result_float4", 4}}},
    {"maths;color;converters;f4_hsl_to_f4_rgb", "hsl", {{"hsl", 4}}, {{"result_float4", 4}}},
};

// An unknown name throws, so a typo in an example cannot silently test another module. The
// reference points into the constant table and stays valid.
const tuple_module& find_module(const std::string& model)
{
  for (const tuple_module& m : tuple_modules)
    if (model == m.model) return m;
  throw std::runtime_error("no module " + model);
}

// Reads as many floats from v as the port is wide, so the caller must have that many left. A width
// without a case would set nothing.
void set_input(math_module& m, const port& p, const float* v)
{
  switch (p.width) {
    case 1: m.set(p.name, {v[0]}); break;
    case 3: m.set(p.name, {v[0], v[1], v[2]}); break;
    case 4: m.set(p.name, {v[0], v[1], v[2], v[3]}); break;
  }
}

// Only reads, without running the module, so it can also follow a run on untouched inputs. The
// three outputs of split come back as one list of three floats.
std::vector<float> outputs(math_module& m, const tuple_module& t)
{
  std::vector<float> r;
  for (const port& p : t.outputs)
    for (int i = 0; i < p.width; i++) r.push_back(m.out_value(p.name, i));
  return r;
}

// Sets the inputs (all elements in order), runs once and returns every output element.
std::vector<float> run_with(math_module& m, const tuple_module& t, const std::vector<float>& in)
{
  // Offset of the next unread float. For add_float with 1, 2, 3, 0.5, param1 takes the first three
  // and param2 starts at 3. The list must hold at least the sum of the input widths, which is not
  // checked here.
  size_t at = 0;
  for (const port& p : t.inputs) {
    set_input(m, p, in.data() + at);
    at += p.width;
  }
  m.run();
  return outputs(m, t);
}

// Every line through the model, compared bit for bit.
void expect_model(const std::vector<std::pair<std::string, std::vector<float>>>& cases)
{
  std::ostringstream input;
  std::vector<std::vector<float>> results;
  for (const auto& c : cases) {
    const tuple_module& t = find_module(c.first);
    // A fresh instance for each case, so no result can depend on the inputs of the case before.
    math_module m(t.identifier);
    results.push_back(run_with(m, t, c.second));
    input << c.first;
    for (float v : c.second) input << " " << zel_test::hex(v);
    input << "\n";
  }
  const std::vector<std::string> lines =
      zel_test::python_model(std::string(ZEL_TEST_SOURCE_DIR) + "/tuple_model.py", input.str());
  // Results and model lines are paired by index, so a short answer from the model must stop the
  // test before the loop reads past an end.
  ASSERT_EQ(lines.size(), results.size());
  for (size_t i = 0; i < lines.size(); i++) {
    // The model answers with one word per output element: one for dot, three for split, four for
    // hsv.
    const std::vector<std::string> words = zel_test::split(lines[i]);
    ASSERT_EQ(words.size(), results[i].size()) << cases[i].first;
    for (size_t k = 0; k < words.size(); k++) {
      std::ostringstream in;
      for (float v : cases[i].second) in << v << " ";
      EXPECT_TRUE(same_float(zel_test::from_hex(words[k]), results[i][k]))
          << cases[i].first << " (" << in.str() << ") element " << k;
    }
  }
}

struct example {
  const char* model;
  std::vector<float> inputs;  // empty: untouched
  std::vector<float> expected;
};

}  // namespace

TEST(math_tuples, examples)
{
  // from_points subtracts the first point from the second: (4, 6, 8) less (1, 2, 3) is (3, 4, 5),
  // and swapping them flips the signs. For dot, 1*4 + 2*5 + 3*6 is 32; for normalize, (3, 0, 4)
  // has length 5. An untouched 4float gives ones where 3float gives zeros.
  const example examples[] = {
      {"4float", {}, {1, 1, 1, 1}},
      {"3float", {}, {0, 0, 0}},
      {"3float", {1, 2, 3}, {1, 2, 3}},
      {"to_float3", {2.5f}, {2.5f, 2.5f, 2.5f}},
      {"from_points", {1, 2, 3, 4, 6, 8}, {3, 4, 5}},
      {"from_points", {4, 6, 8, 1, 2, 3}, {-3, -4, -5}},
      {"cross", {1, 0, 0, 0, 1, 0}, {0, 0, 1}},
      {"cross", {0, 1, 0, 1, 0, 0}, {0, 0, -1}},
      {"dot", {1, 2, 3, 4, 5, 6}, {32}},
      {"normalize", {3, 0, 4}, {0.6f, 0, 0.8f}},
      {"normalize", {0, 0, -5}, {0, 0, -1}},
      // No direction: zeros rather than not-a-number.
      {"normalize", {0, 0, 0}, {0, 0, 0}},
      {"normalize", {}, {0, 0, 0}},
      {"mul4", {1, 2, 3, 4, 0.5f}, {0.5f, 1, 1.5f, 2}},
      {"add4", {1, 2, 3, 4, 0.5f, -2, 0, 1}, {1.5f, 0, 3, 5}},
      {"add3", {1, 2, 3, 0.5f, -2, 0}, {1.5f, 0, 3}},
      {"add_float", {1, 2, 3, 0.5f}, {1.5f, 2.5f, 3.5f}},
      {"mul_float", {1, 2, 3, -2}, {-2, -4, -6}},
      {"split", {7, 8, 9}, {7, 8, 9}},
      {"dummy3", {}, {0, 0, 0}},
      {"dummy4", {1, 2, 3, 4}, {1, 2, 3, 4}},
  };
  for (const example& e : examples) {
    const tuple_module& t = find_module(e.model);
    math_module m(t.identifier);
    // An empty list must not reach run_with, which would read the ports' values from an empty
    // vector. The comma runs the module before its outputs are read.
    const std::vector<float> got = e.inputs.empty() ? (m.run(), outputs(m, t)) : run_with(m, t, e.inputs);
    ASSERT_EQ(got.size(), e.expected.size()) << e.model;
    for (size_t i = 0; i < got.size(); i++)
      EXPECT_TRUE(same_float(e.expected[i], got[i])) << e.model << " element " << i;
  }
  // The split publishes on every run, also when nothing changed.
  math_module split(find_module("split").identifier);
  split.run();
  // Lowered by hand, so that only the second run can raise it again.
  split.out_param("b")->valid = false;
  split.run();
  EXPECT_TRUE(split.out_param("b")->valid);
  // First values of the outputs before any run.
  math_module four(find_module("4float").identifier);
  // This instance is never run, unlike the untouched 4float example above, so it shows the value
  // the output is created with.
  for (int i = 0; i < 4; i++) EXPECT_EQ(four.out_value("result_float4", i), 1.0f);
}

TEST(math_tuples, random_inputs_against_the_model)
{
  std::mt19937 random(1226);
  // Products of two tiny values are around 1e-40, below the smallest normal float32, which puts
  // the sums in dot, cross and normalize at the edge of the format.
  std::uniform_real_distribution<float> value(-100.0f, 100.0f), tiny(-1e-20f, 1e-20f);
  std::vector<std::pair<std::string, std::vector<float>>> cases;
  for (const tuple_module& t : tuple_modules) {
    // The colour modules have their own grid, since hues in the hundreds would say little about
    // their sector edges.
    if (std::string(t.model) == "hsv" || std::string(t.model) == "hsl") continue;
    int width = 0;
    for (const port& p : t.inputs) width += p.width;
    for (int n = 0; n < 60; n++) {
      std::vector<float> in(width);
      // The choice depends on the case and not on the element, so all inputs of every tenth case
      // are tiny together.
      for (float& v : in) v = (n % 10 == 9) ? tiny(random) : value(random);
      cases.push_back({t.model, in});
    }
  }
  expect_model(cases);
}

TEST(math_colours, grid_against_the_model)
{
  // The hues cover several edges between sixths of the circle, both zeros, the largest float below
  // 1, and values outside a single turn in both directions.
  const float hues[] = {-1.25f, -0.25f, -0.0f, 0, 0.1f, 1.0f / 6, 0.25f, 1.0f / 3, 0.4f, 0.5f, 2.0f / 3,
                        0.75f, 0.9f, 0.99999994f, 1, 1.25f, 2.5f, 7.3f};
  // Includes amounts below 0 and above 1, so the model also fixes what happens outside the usual
  // range. With 18 hues this makes 882 cases for each of the two modules.
  const float amounts[] = {-0.5f, 0, 0.25f, 0.5f, 0.75f, 1, 1.5f};
  std::vector<std::pair<std::string, std::vector<float>>> cases;
  for (float h : hues)
    for (float s : amounts)
      for (float v : amounts) {
        cases.push_back({"hsv", {h, s, v, 0.7f}});
        cases.push_back({"hsl", {h, s, v, 0.7f}});
      }
  expect_model(cases);
}

TEST(math_colours, examples)
{
  const float third = 1.0f / 3, two_thirds = 2.0f / 3;
  // A hue of 1 is a full turn. Hue 0.25 is 1.5 sixths, halfway from yellow to green, hence (0.5,
  // 1, 0); 1.25 leaves the same remainder. Without saturation the hue has no effect and all three
  // channels equal the value or lightness. The fourth element passes through. In the last two
  // rows, halving the lightness from 0.5 to 0.25 halves both red and the small blue remainder.
  const example examples[] = {
      {"hsv", {}, {1, 0, 0, 1}},
      {"hsv", {third, 1, 1, 1}, {0, 1, 0, 1}},
      {"hsv", {0.5f, 1, 1, 0.5f}, {0, 1, 1, 0.5f}},
      {"hsv", {0.25f, 1, 1, 1}, {0.5f, 1, 0, 1}},
      {"hsv", {1.25f, 1, 1, 1}, {0.5f, 1, 0, 1}},
      {"hsv", {-0.25f, 1, 1, 1}, {0.5f, 1, 0, 1}},  // the hue's magnitude
      {"hsv", {0.7f, 0, 0.3f, 0.2f}, {0.3f, 0.3f, 0.3f, 0.2f}},
      {"hsv", {0.5f, 0.5f, 1, 1}, {0.5f, 1, 1, 1}},
      // A hue without a remainder counts as 0: a defined colour.
      {"hsv", {NAN, 1, 1, 1}, {1, 0, 0, 1}},
      {"hsv", {INFINITY, 1, 1, 1}, {1, 0, 0, 1}},
      {"hsv", {-INFINITY, 1, 1, 1}, {1, 0, 0, 1}},
      {"hsl", {0.3f, 0, 0.6f, 0.4f}, {0.6f, 0.6f, 0.6f, 0.4f}},
      {"hsl", {}, {0, 0, 0, 0}},
      {"hsl", {third, 1, 0.5f, 1}, {0, 1, 0, 1}},
      {"hsl", {two_thirds, 1, 0.5f, 1}, {0, 0, 1, 1}},
      // The two different two-thirds leave blue a little above 0.
      {"hsl", {0, 1, 0.5f, 1}, {1, 0, 3 * 0x1p-23f, 1}},
      {"hsl", {0, 1, 0.25f, 1}, {0.5f, 0, 1.5f * 0x1p-23f, 1}},
  };
  for (const example& e : examples) {
    const tuple_module& t = find_module(e.model);
    math_module m(t.identifier);
    const std::vector<float> got = e.inputs.empty() ? (m.run(), outputs(m, t)) : run_with(m, t, e.inputs);
    for (size_t i = 0; i < got.size(); i++)
      EXPECT_TRUE(same_float(e.expected[i], got[i])) << e.model << " " << e.inputs[0] << " element " << i;
  }
  // Unlike the HSV module, a negative hue wraps around the circle: -0.25 is 0.75.
  const tuple_module& hsl = find_module("hsl");
  math_module m(hsl.identifier);
  // Three quarters of a turn is 4.5 sixths, halfway from blue to magenta: red 0.5, green 0, blue
  // 1. The tolerance allows for rounding in the wrapped hue.
  const std::vector<float> wrapped = run_with(m, hsl, {-0.25f, 1, 0.5f, 1});
  EXPECT_NEAR(wrapped[0], 0.5f, 1e-6f);
  EXPECT_NEAR(wrapped[1], 0.0f, 1e-6f);
  EXPECT_NEAR(wrapped[2], 1.0f, 1e-6f);
  // Above lightness 0.5 a full colour fades towards white: at 0.75 red stays 1 and the other two
  // rise to 0.5. Blue gets a tolerance because of the small remainder seen in the examples.
  // Reusing the module is fine, as run_with sets all its inputs again.
  const std::vector<float> light = run_with(m, hsl, {0, 1, 0.75f, 1});
  EXPECT_EQ(light[0], 1.0f);
  EXPECT_EQ(light[1], 0.5f);
  EXPECT_NEAR(light[2], 0.5f, 1e-6f);
}
