// Quaternion helpers: worked numbers, a differential test of normalize and slerp against a
// reference model (numpy float32 sums, double steps with the C library's acos and sin), and
// the text reader.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "sequence/zel_quaternion.h"
#include "../module/zel_python_model.h"

using zel_test::float_hex;
using zel_test::hex_float;

namespace {

// Compares component by component with an absolute tolerance, so a quaternion and its negation
// count as different although they describe the same rotation. A tol of 0 demands equal values.
void expect_quaternion(const zel_quaternion<float>& q, float x, float y, float z, float w, float tol = 1e-6f)
{
  EXPECT_NEAR(q.x, x, tol);
  EXPECT_NEAR(q.y, y, tol);
  EXPECT_NEAR(q.z, z, tol);
  EXPECT_NEAR(q.w, w, tol);
}

}  // namespace

TEST(zel_quaternion, normalize)
{
  zel_quaternion<float> a(0, 0, 0, 2);
  a.normalize();
  expect_quaternion(a, 0, 0, 0, 1, 0);
  zel_quaternion<float> b(1, 1, 1, 1);
  b.normalize();
  expect_quaternion(b, 0.5f, 0.5f, 0.5f, 0.5f, 0);
  // A zero quaternion has no direction to keep. The result is pinned as not finite, so a caller
  // that may hold zeros must test for them before normalizing.
  zel_quaternion<float> zero(0, 0, 0, 0);
  zero.normalize();
  EXPECT_FALSE(std::isfinite(zero.w));
  zel_quaternion<float> identity;
  expect_quaternion(identity, 0, 0, 0, 1, 0);
}

TEST(zel_quaternion, slerp_worked_numbers)
{
  const zel_quaternion<float> from(0, 0, 0, 1);
  const zel_quaternion<float> to(0, 0, 0.70710677f, 0.70710677f);
  zel_quaternion<float> r;
  // The target is a 90 degree turn about z. Half of it is 45 degrees, stored as half angles: z =
  // sin(22.5°) = 0.38268 and w = cos(22.5°) = 0.92388.
  r.slerp(from, to, 0.5f);
  expect_quaternion(r, 0, 0, 0.38268343f, 0.92387953f);
  // The eased form plays slerp at sin(f * pi / 2), computed in double.
  const float eased = static_cast<float>(std::sin(static_cast<double>(0.5f) * 1.5707963267948966));
  r.slerp(from, to, eased);
  expect_quaternion(r, 0, 0, 0.52724952f, 0.84971046f);

  // The opposite sign of the same rotation: the negated target equals the source.
  const zel_quaternion<float> minus(0, 0, 0, -1);
  for (float t : {0.0f, 0.3f, 1.0f}) {
    // At t = 1 the result is still w = 1 and not the target's own -1, because the result stays on
    // the source's side.
    r.slerp(from, minus, t);
    expect_quaternion(r, 0, 0, 0, 1, 0);
  }
  zel_quaternion<float> unit(0.1f, -0.7f, 0.2f, 0.5f);
  unit.normalize();
  for (float t : {0.0f, 0.25f, 0.9f}) {
    // Equal inputs have an angle of about zero between them, where dividing by its sine would
    // break down; the result must still be the input.
    r.slerp(unit, unit, t);
    expect_quaternion(r, unit.x, unit.y, unit.z, unit.w);
  }
  // The target may be one of the arguments.
  zel_quaternion<float> q = from;
  // Here q is both the output and the first argument, so slerp must not overwrite a component it
  // still has to read.
  q.slerp(q, to, 0.5f);
  expect_quaternion(q, 0, 0, 0.38268343f, 0.92387953f);
  EXPECT_EQ(to.z, 0.70710677f);  // arguments unchanged
}

TEST(zel_quaternion, matches_the_reference_model)
{
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> c(-1.0f, 1.0f);
  // The range reaches past 0 and 1 on both sides, so steps outside the segment are compared too.
  std::uniform_real_distribution<float> t(-0.2f, 1.2f);
  std::ostringstream input;
  std::vector<std::vector<float>> rows;
  for (int i = 0; i < 400; ++i) {
    // The components differ widely in scale, and w is at least 1, so no row here has zero length.
    std::vector<float> v = {c(rng) * 3, c(rng), c(rng) * 0.01f, c(rng) + 2};
    rows.push_back(v);
    input << "norm";
    for (float x : v) input << " " << float_hex(x);
    input << "\n";
  }
  for (int i = 0; i < 600; ++i) {
    zel_quaternion<float> a(c(rng), c(rng), c(rng), c(rng));
    a.normalize();
    zel_quaternion<float> b(c(rng), c(rng), c(rng), c(rng));
    b.normalize();
    if (i % 10 == 0) b = zel_quaternion<float>(a.x + 1e-4f, a.y, a.z - 1e-4f, a.w);  // near: the linear blend
    if (i % 10 == 1) b = zel_quaternion<float>(-a.x, -a.y, -a.z, -a.w);
    const float tt = i % 10 == 2 ? 0.5f : t(rng);
    // Nine numbers in the order source, target, step; the checking loop unpacks them by the same
    // positions.
    rows.push_back({a.x, a.y, a.z, a.w, b.x, b.y, b.z, b.w, tt});
    input << "slerp";
    for (float x : rows.back()) input << " " << float_hex(x);
    input << "\n";
  }
  const auto lines =
      zel_test::run_python_model(std::string(ZEL_TEST_SOURCE_DIR) + "/quaternion_model.py", input.str());
  ASSERT_EQ(lines.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& v = rows[i];
    zel_quaternion<float> r;
    // The first 400 rows are the normalize requests, so this bound must match the count of the
    // first generating loop.
    if (i < 400) {
      r = zel_quaternion<float>(v[0], v[1], v[2], v[3]);
      r.normalize();
    } else {
      r.slerp(zel_quaternion<float>(v[0], v[1], v[2], v[3]), zel_quaternion<float>(v[4], v[5], v[6], v[7]), v[8]);
    }
    const auto w = zel_test::words(lines[i]);
    ASSERT_EQ(w.size(), 5u);
    // Word 0 is skipped and the four components are compared as text, with no tolerance.
    EXPECT_EQ(w[1] + w[2] + w[3] + w[4], float_hex(r.x) + float_hex(r.y) + float_hex(r.z) + float_hex(r.w))
        << lines[i] << " line " << i;
  }
}

TEST(zel_quaternion_helper, from_string)
{
  // Any field count other than four gives the identity, while an unreadable field among four
  // becomes 0 and leaves the others alone. Spaces around a number and letters after it are
  // ignored.
  struct {
    const char* text;
    float x, y, z, w;
  } table[] = {
      {"0,0,1,0", 0, 0, 1, 0},
      {"1,2,3", 0, 0, 0, 1},
      {"1,2,3,4,5", 0, 0, 0, 1},
      {"", 0, 0, 0, 1},
      {"a,2,3,4", 0, 2, 3, 4},
      {"0.5x, -1e1,  2.25 ,0.00000000000000000001", 0.5f, -10, 2.25f, 1e-20f},
      {"0.12345678901234567890,0,0,1", 0.12345679f, 0, 0, 1},
  };
  for (const auto& row : table) {
    zel_string text(row.text);
    const zel_quaternion<float> q = zel_quaternion_helper::from_string<float>(text);
    EXPECT_EQ(q.x, row.x) << row.text;
    EXPECT_EQ(q.y, row.y) << row.text;
    EXPECT_EQ(q.z, row.z) << row.text;
    EXPECT_EQ(q.w, row.w) << row.text;
  }
}
