// The float-array modules: pick and its refusals, the weighted average against a numpy model,
// the memory buffer's ring with its sizes, wrap and clamped size options.
#include <sstream>

#include "math_test_support.h"
#include "zel_math_arrays.h"

using namespace math_test;

namespace {

const float nothing = -777.0f;  // written into an output before a run to see whether it publishes

// An array of exactly these values.
struct float_array {
  zel_array<float> a;
  explicit float_array(const std::vector<float>& v)
  {
    for (float x : v) a.push_back(x);
  }
  zel_float_array record() { return zel_float_array{&a, 0}; }
};

void connect(math_module& m, float_array& data)
{
  m.in_as<ZEL_PARAM_FLOAT_ARRAY>("float_in")->set(data.record(), 0);
}

// The result of one run, or `nothing` when it published none.
float run_once(math_module& m)
{
  m.out_as<ZEL_PARAM_FLOAT>("result_float")->value_current[0] = nothing;
  m.run();
  return m.out_value("result_float");
}

}  // namespace

TEST(math_array_pick, index_inside_the_array_only)
{
  float_array data({10, 20, 30, 40});
  data.a.allocate(7);  // storage past the four values is not read
  data.a.set_used(4);
  math_module m("maths;array;float_array_pick");
  // Unconnected: nothing, and the result reads its first value.
  m.run();
  EXPECT_EQ(m.out_value("result_float"), 0.0f);
  EXPECT_EQ(run_once(m), nothing);
  connect(m, data);
  struct pick_case {
    double which;
    float expected;
  };
  const pick_case cases[] = {{0, 10},   {2.9, 30},   {3.999, 40},  {4, nothing}, {-0.1, nothing},
                             {1e30, nothing}, {NAN, nothing}, {-1e30, nothing}, {INFINITY, nothing}, {-0.0, 10}};
  for (const pick_case& c : cases) {
    m.set("which", {c.which});
    EXPECT_TRUE(same_float(c.expected, run_once(m))) << "which " << c.which;
  }
  // A source that went away leaves the pointer but clears valid.
  m.set("which", {1});
  EXPECT_EQ(run_once(m), 20.0f);
  m.in_param("float_in")->valid = false;
  EXPECT_EQ(run_once(m), nothing);
  EXPECT_EQ(data.a.used, 4u);
  EXPECT_EQ(data.a.elements[1], 20.0f);
  // A record without an array.
  m.in_as<ZEL_PARAM_FLOAT_ARRAY>("float_in")->set(zel_float_array{}, 0);
  EXPECT_EQ(run_once(m), nothing);
}

TEST(math_array_average, weighted_against_the_model)
{
  const std::vector<float> values = {0.5f, -1.25f, 3, 0.125f, 7.5f, -2, 0.3f, 1e-3f};
  float_array data(values);
  struct range {
    double start, end;
  };
  const range ranges[] = {{0, 8},    {2, 5},     {1.25, 3.5}, {0.1, 0.2},  {6.5, 12},  {-3, 0.5},
                          {3, 3},    {5, 2},     {8, 10},     {-3, 0},     {7.75, 8},  {NAN, 4},
                          {2, NAN},  {-1e30, 1e30}, {0, 0},    {2.5, 2.75}};
  math_module m("maths;array;float_array_average");
  // With the defaults (0, 0) and no array the result reads 0.
  m.run();
  EXPECT_EQ(m.out_value("result_float"), 0.0f);
  m.set("end", {4});
  EXPECT_EQ(run_once(m), nothing);  // still unconnected
  connect(m, data);
  std::ostringstream input;
  for (float v : values) input << zel_test::hex(v) << " ";
  input << "\n";
  std::vector<float> results;
  for (const range& r : ranges) {
    m.set("start", {r.start});
    m.set("end", {r.end});
    results.push_back(run_once(m));
    input << zel_test::hex((float)r.start) << " " << zel_test::hex((float)r.end) << "\n";
  }
  const std::vector<std::string> lines =
      zel_test::python_model(std::string(ZEL_TEST_SOURCE_DIR) + "/average_model.py", input.str());
  ASSERT_EQ(lines.size(), results.size());
  for (size_t i = 0; i < lines.size(); i++) {
    const float expected = lines[i] == "none" ? nothing : zel_test::from_hex(lines[i]);
    EXPECT_TRUE(same_float(expected, results[i])) << ranges[i].start << " .. " << ranges[i].end;
  }
  // Whole elements by hand: the mean of elements 2, 3 and 4.
  EXPECT_EQ(results[1], (float)((3.0 + 0.125 + 7.5) / 3.0));
  EXPECT_EQ(results[6], nothing);
  // The array is left as it was.
  ASSERT_EQ(data.a.used, values.size());
  for (size_t i = 0; i < values.size(); i++) EXPECT_EQ(data.a.elements[i], values[i]);
}

namespace {

std::vector<float> published(math_module& m, zel_array<float>** where = nullptr)
{
  auto* out = m.out_as<ZEL_PARAM_FLOAT_ARRAY>("result_array");
  EXPECT_TRUE(out->valid && out->locally_set);
  zel_array<float>* a = out->value_current[0].array;
  EXPECT_EQ(out->value_suggestion[0].array, a);
  if (where) *where = a;
  return std::vector<float>(a->elements, a->elements + a->used);
}

}  // namespace

TEST(math_memory_buffer, ring_sizes_and_wrap)
{
  math_module m("maths;array;float_array_memory_buffer");
  auto* buffer = dynamic_cast<module_float_array_memory_buffer*>(m.module);
  EXPECT_EQ(m.in_value("size"), 5.0f);
  zel_array<float>* ring = nullptr;
  std::vector<float> v = published(m, &ring);
  EXPECT_EQ(ring, &buffer->ring);
  EXPECT_EQ(v, std::vector<float>(65, 0.0f));

  // Default size: 64 entries and the extra 0.
  for (float x : {1.0f, 2.0f, 3.0f}) {
    m.set("float_in", {x});
    m.run();
  }
  v = published(m);
  ASSERT_EQ(v.size(), 65u);
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[1], 2.0f);
  EXPECT_EQ(v[2], 3.0f);
  for (size_t i = 3; i < v.size(); i++) EXPECT_EQ(v[i], 0.0f) << i;
  EXPECT_EQ(m.out_value("cur_index"), 3.0f);

  // 5 -> 6: cleared, 129 elements, written from 0 again.
  m.set("size", {6});
  m.set("float_in", {9});
  m.run();
  zel_array<float>* again = nullptr;
  v = published(m, &again);
  EXPECT_EQ(again, ring);
  ASSERT_EQ(v.size(), 129u);
  EXPECT_EQ(v[0], 9.0f);
  for (size_t i = 1; i < v.size(); i++) EXPECT_EQ(v[i], 0.0f) << i;
  EXPECT_EQ(m.out_value("cur_index"), 1.0f);
}

TEST(math_memory_buffer, smallest_ring_wraps)
{
  math_module m("maths;array;float_array_memory_buffer");
  m.set("size", {0});
  for (float x : {1.0f, 2.0f, 3.0f}) {
    m.set("float_in", {x});
    m.run();
  }
  EXPECT_EQ(published(m), std::vector<float>({3, 2, 0}));
  EXPECT_EQ(m.out_value("cur_index"), 1.0f);
}

TEST(math_memory_buffer, size_options_from_outside_are_clamped)
{
  struct size_case {
    double option;
    size_t elements;
  };
  // Each option changes the size in force, so every case starts an empty ring.
  const size_case cases[] = {{-1, 3}, {12, 4097}, {-2147483648.0, 3}, {2147483647.0, 4097}, {3, 17}, {0, 3}};
  math_module m("maths;array;float_array_memory_buffer");
  zel_array<float>* ring = nullptr;
  published(m, &ring);
  for (const size_case& c : cases) {
    m.set("size", {c.option});
    // More frames than the ring holds: every write stays inside it.
    for (size_t f = 0; f < c.elements + 2; f++) {
      m.set("float_in", {(double)f + 1});
      m.run();
    }
    zel_array<float>* now = nullptr;
    const std::vector<float> v = published(m, &now);
    EXPECT_EQ(now, ring);
    ASSERT_EQ(v.size(), c.elements) << c.option;
    EXPECT_EQ(v.back(), 0.0f);
    // The frame after a full turn wrote position 0 with the newest value but one.
    const size_t ring_size = c.elements - 1;
    EXPECT_EQ(m.out_value("cur_index"), (float)(3 % ring_size)) << c.option;
  }
}
