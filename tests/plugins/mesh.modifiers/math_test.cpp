// The rotation arithmetic the modifiers use from the engine's own types: the quaternion's
// matrix, the matrix inverse and the vector length, against the numpy model.
#include <gtest/gtest.h>

#include <cmath>

#include "mesh_test_support.h"
#include "module/zel_matrix.h"

using namespace mesh_test;

namespace {

std::string h16(const float* m)
{
  std::string s;
  for (int i = 0; i < 16; i++) s += (i ? " " : "") + hex(m[i]);
  return s;
}

bool is_identity(const zel_matrix<float>& m)
{
  for (int i = 0; i < 16; i++)
    if (m.m[i] != (i % 5 == 0 ? 1.0f : 0.0f)) return false;
  return true;
}

}  // namespace

TEST(mesh_math, quaternion_matrix_against_the_model_and_its_degenerate_cases)
{
  const float qs[][4] = {{0, 0, 0, 1}, {0.2f, -0.4f, 0.5f, 0.7f}, {1, 2, 3, 4}, {0, 0, 0.7071f, 0.7071f}};
  std::string input;
  for (const auto& q : qs) input += "matrix " + hex(q[0]) + " " + hex(q[1]) + " " + hex(q[2]) + " " + hex(q[3]) + "\n";
  const std::vector<std::string> lines = model(input);
  ASSERT_EQ(lines.size(), 4u);
  for (size_t i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    const zel_matrix<float> m = zel_quaternion<float>(qs[i][0], qs[i][1], qs[i][2], qs[i][3]).matrix();
    expect_floats(floats_of(lines[i]), m.m, 16, 0);
  }
  // Zero and non-number quaternions turn by nothing; a scaled one as its unit quaternion.
  EXPECT_TRUE(is_identity(zel_quaternion<float>(0, 0, 0, 0).matrix()));
  EXPECT_TRUE(is_identity(zel_quaternion<float>(0, 0, 0, 2).matrix()));
  EXPECT_TRUE(is_identity(zel_quaternion<float>(NAN, 0, 0, 1).matrix()));
  EXPECT_TRUE(is_identity(zel_quaternion<float>(0, 0, 0, 1).matrix()));
}

TEST(mesh_math, assign_inverse_against_numpy)
{
  const float general[16] = {2, 0.5f, -1, 3, 0.25f, 1.5f, 0, -2, 1, -0.75f, 4, 0.5f, 0.1f, 0.2f, -0.3f, 1};
  zel_matrix<float> rotation = zel_quaternion<float>(0.2f, -0.4f, 0.5f, 0.7f).matrix();
  const std::vector<std::string> lines = model("inverse " + h16(general) + "\ninverse " + h16(rotation.m) + "\n");
  ASSERT_EQ(lines.size(), 2u);
  zel_matrix<float> g;
  for (int i = 0; i < 16; i++) g.m[i] = general[i];
  zel_matrix<float> inv;
  inv.assign_inverse(&g);
  expect_floats(floats_of(lines[0]), inv.m, 16, 16, 1e-6f);
  // In place: the source is read whole before anything is written.
  g.assign_inverse(&g);
  EXPECT_EQ(std::memcmp(g.m, inv.m, sizeof g.m), 0);
  // A rotation's inverse is its transpose.
  zel_matrix<float> r;
  r.assign_inverse(&rotation);
  expect_floats(floats_of(lines[1]), r.m, 16, 8, 1e-6f);
  for (int row = 0; row < 3; row++)
    for (int col = 0; col < 3; col++) EXPECT_NEAR(r.m[4 * row + col], rotation.m[4 * col + row], 1e-6f);
  zel_matrix<float> identity, id_inv;
  id_inv.assign_inverse(&identity);
  EXPECT_TRUE(is_identity(id_inv));
}

TEST(mesh_math, vector_length)
{
  EXPECT_EQ(zel_vector3<float>(3, 4, 12).norm(), 13.0f);
  EXPECT_EQ(zel_vector3<float>(0, 0, 0).norm(), 0.0f);
  const zel_vector3<float> v(0.1f, -0.2f, 0.3f);
  EXPECT_EQ(v.norm(), std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
}
