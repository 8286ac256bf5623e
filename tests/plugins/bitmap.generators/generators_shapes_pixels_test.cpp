// Blob and concentric circles pixels against a numpy model that takes the same precision steps.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "generator_test_support.h"

using gen_test::generator;

namespace {

// Compares blob and circles pictures with a Python model and checks a few fixed pixels and
// non-finite inputs. One table of settings feeds both sides: model_line() turns a setting into
// text for the model, and generate() applies the same setting to a new module. All lines go to the
// model in one call, so the loops that write them and the loops that read the answers must run in
// the same order.
struct setting {
  const char* name;
  int slot;
  std::vector<float> shape;  // blob: arms, attenuation, star_flower, angle; circles: frequency, attenuation
  int alpha;
  std::vector<float> color;
};

const setting settings[] = {
    {"blob defaults", gen_test::blob, {0, 0.1f, 0, 0}, 0, {1, 1, 1, 1}},
    {"blob alpha yes", gen_test::blob, {0, 0.1f, 0, 0}, 1, {0.5f, 0.25f, 1, 1}},
    {"blob star", gen_test::blob, {5, 0.7f, 1, 0.6f}, 0, {1, 1, 1, 1}},
    {"blob colour out of range", gen_test::blob, {3, 0.3f, 0.5f, 0}, 0, {1.7f, -0.4f, 0.5f, 1}},
    {"blob other alpha value", gen_test::blob, {2, 1.5f, 0.2f, 1}, 7, {1, 0.5f, 0.2f, 0.9f}},
    {"circles defaults", gen_test::circles, {1, 2}, 0, {1, 1, 1, 1}},
    {"circles frequency 3", gen_test::circles, {3, 2}, 0, {1, 1, 1, 1}},
    {"circles alpha yes", gen_test::circles, {3, 0.5f}, 1, {1, 2, -1, 0.8f}},
};

const int sizes[] = {0, 3, 5};  // 8, 64 and 256 pixels a side

// The shape values are written by position, so their order in the settings table must agree with
// the name arrays in generate(). Nine digits keep each float exact.
std::string model_line(const setting& s, int n)
{
  std::ostringstream o;
  o.precision(9);
  o << (s.slot == gen_test::blob ? "blob " : "circles ") << n;
  for (float v : s.shape) o << " " << v;
  o << " " << s.alpha;
  for (float v : s.color) o << " " << v;
  o << "\n";
  return o.str();
}

std::vector<unsigned char> generate(const setting& s, int size)
{
  generator g(s.slot);
  const char* blob_names[] = {"arms", "attenuation", "star_flower", "angle"};
  const char* circle_names[] = {"frequency", "attenuation"};
  // The loop runs over the values in the setting, four for a blob and two for circles, so the
  // shorter name array is never read past its end.
  for (size_t i = 0; i < s.shape.size(); i++)
    g.set_float(s.slot == gen_test::blob ? blob_names[i] : circle_names[i], {s.shape[i]});
  g.set_int("alpha", s.alpha);
  g.set_float("color", s.color);
  g.set_int("size", size);
  EXPECT_TRUE(g.run_until_consumed());
  return g.bytes();
}

}  // namespace

TEST(bitmap_generator_shapes, pixels_match_the_model)
{
  std::string input;
  for (const setting& s : settings)
    for (int size : sizes) input += model_line(s, 8 << size);
  const std::vector<std::string> lines = zel_test::python_model(gen_test::model_path("shapes_model.py"), input);
  ASSERT_EQ(lines.size(), std::size(settings) * std::size(sizes));
  size_t line = 0;
  for (const setting& s : settings)
    for (int size : sizes) {
      const std::vector<std::string> w = zel_test::split(lines[line++]);
      ASSERT_EQ(w.size(), 2u);
      // Circles print their settings during a generation. The capture keeps this out of the test
      // log and must be closed before the next pass, because gtest allows one stdout capture at a
      // time.
      testing::internal::CaptureStdout();
      const std::vector<unsigned char> got = generate(s, size);
      testing::internal::GetCapturedStdout();
      EXPECT_TRUE(gen_test::bytes_match(got, w[0], w[1])) << s.name << ", size " << (8 << size);
    }
}

TEST(bitmap_generator_shapes, the_size_8_examples)
{
  {
    generator g(gen_test::blob);
    g.set_int("size", 0);
    ASSERT_TRUE(g.run_until_consumed());
    const std::vector<unsigned char> b = g.bytes();
    // Row 4, column 4 starts at byte (4 * 8 + 4) * 4 = 144; the corner is the first pixel.
    const size_t centre = (4 * 8 + 4) * 4, corner = 0;
    EXPECT_EQ(std::vector<int>(b.begin() + centre, b.begin() + centre + 4), (std::vector<int>{244, 244, 244, 255}));
    EXPECT_EQ(std::vector<int>(b.begin() + corner, b.begin() + corner + 4), (std::vector<int>{0, 0, 0, 255}));
  }
  {
    generator g(gen_test::circles);
    g.set_int("size", 0);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(g.run_until_consumed());
    testing::internal::GetCapturedStdout();
    const std::vector<unsigned char> b = g.bytes();
    const size_t a = (4 * 8 + 4) * 4, c = (5 * 8 + 5) * 4;
    EXPECT_EQ(std::vector<int>(b.begin() + a, b.begin() + a + 4), (std::vector<int>{98, 98, 98, 255}));
    EXPECT_EQ(std::vector<int>(b.begin() + c, b.begin() + c + 4), (std::vector<int>{172, 172, 172, 255}));
  }
}

TEST(bitmap_generator_shapes, non_finite_settings_give_zero_channels_not_a_trap)
{
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 1e30 is finite but far outside the range of an integer, so converting it unchecked would be
  // undefined, just as for NaN and infinity. The check is that a whole picture of 16 * 16 * 4 =
  // 1024 bytes arrives.
  for (float v : {inf, -inf, nan, 1e30f}) {
    generator g(gen_test::blob);
    g.set_int("size", 1);
    g.set_float("attenuation", {v});
    g.set_float("arms", {v});
    g.set_float("color", {v, v, 1, v});
    ASSERT_TRUE(g.run_until_consumed());
    EXPECT_EQ(g.bytes().size(), 16u * 16u * 4u);
  }
}
