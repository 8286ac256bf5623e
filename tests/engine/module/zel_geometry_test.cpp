// Geometry value types: B-spline, matrix operations, normalisation (against a numpy float32
// model), meshes and their face centres.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "module/zel_bspline.h"
#include "module/zel_matrix.h"
#include "module/zel_mesh.h"
#include "module/zel_vector3.h"
#include "zel_python_model.h"

using zel_test::float_hex;
using zel_test::hex_float;

namespace {

// This script computes the reference results for the two tests that call run_python_model.
const std::string model = std::string(ZEL_TEST_SOURCE_DIR) + "/geometry_model.py";

// No tolerance is applied: both floats must give the same float_hex text, and the decimal values
// appear only in the failure message.
void expect_same_bits(float expected, float actual, const std::string& what)
{
  EXPECT_EQ(float_hex(expected), float_hex(actual)) << what << ": expected " << expected << ", got " << actual;
}

// The tolerance is absolute and does not scale with the values. Passing 0 demands exact equality,
// and a NaN component fails in any case.
void expect_vector(const zel_vector3<float>& v, float x, float y, float z, float tolerance = 1e-6f)
{
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

// The points are copied in order and no set_pos is made, so a caller still has to select a
// position before the control points p0 to p3 hold anything from the list.
zel_bspline spline_over(const std::vector<zel_vector3<float>>& points)
{
  zel_bspline s;
  for (const auto& p : points) s.points.push_back(p);
  return s;
}

}  // namespace

TEST(zel_bspline, new_spline_evaluates_its_zero_points_until_a_segment_is_loaded)
{
  zel_bspline s = spline_over({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}});
  EXPECT_EQ(s.current_segment, 0);
  // 0.5 lies in segment 0, which a new spline already has as its current segment. No points are
  // loaded, so the curve evaluates to zero although real_pos is stored.
  s.set_pos(0.5f);
  expect_vector(s.calc_coord(), 0, 0, 0);
  EXPECT_FLOAT_EQ(s.real_pos, 0.5f);
  s.set_pos(1.5f);  // segment 1: points 1, 2, 3, 0
  EXPECT_EQ(s.current_segment, 1);
  EXPECT_FLOAT_EQ(s.t, 0.5f);
  expect_vector(s.p0, 4, 5, 6);
  // The index wraps at the end of the list: segment 1 needs points 1 to 4, and 4 mod 4 is point 0.
  expect_vector(s.p3, 1, 2, 3);
}

TEST(zel_bspline, segment_ends_and_local_parameter)
{
  // With these points the sum at t = 0 is (0 + 24 + 6) / 6 = 5 in x, (0 + 0 + 6) / 6 = 1 in y and
  // 0 in z.
  const zel_vector3<float> P0(0, 0, 0), P1(6, 0, 0), P2(6, 6, 0), P3(0, 6, 6);
  zel_bspline s = spline_over({P0, P1, P2, P3});
  s.set_pos(2.5f);  // another segment first, so that segment 0 is loaded
  s.set_pos(0.0f);
  EXPECT_EQ(s.current_segment, 0);
  // t = 0: (P0 + 4 P1 + P2) / 6
  expect_vector(s.calc_coord(), 5, 1, 0, 1e-5f);
  s.set_pos(1.0f);  // exactly 1.0 evaluates segment 1 at t = 1
  EXPECT_EQ(s.current_segment, 1);
  EXPECT_FLOAT_EQ(s.t, 1.0f);
  // Above 1.0 the local parameter is the position less its whole part, here 1.25 - 1 = 0.25,
  // within the same segment 1.
  s.set_pos(1.25f);
  EXPECT_FLOAT_EQ(s.t, 0.25f);
  s.set_pos(3.75f);  // points 3, 0, 1, 2
  EXPECT_EQ(s.current_segment, 3);
  expect_vector(s.p0, 0, 6, 6);
  expect_vector(s.p1, 0, 0, 0);
  expect_vector(s.p3, 6, 6, 0);
}

TEST(zel_bspline, segment_zero_at_t_one_is_the_next_knot)
{
  const zel_vector3<float> P0(1, 0, 0), P1(2, 3, 0), P2(5, 1, 2), P3(-1, 4, 7);
  zel_bspline s = spline_over({P0, P1, P2, P3});
  // Segment 2 is visited first so that the next call changes segment and really loads P0 to P3.
  s.set_pos(2.0f);
  // Position 1.0 would select segment 1, so the test stops just below it and then sets t by hand.
  // calc_coord reads t as it stands.
  s.set_pos(0.999999f);
  s.t = 1.0f;  // segment 0 at t = 1: (P1 + 4 P2 + P3) / 6
  // The expected point is (21/6, 11/6, 15/6) = (3.5, 1.833, 2.5), the same weighting that segment
  // 1 has at its own start.
  expect_vector(s.calc_coord(), (2 + 20 - 1) / 6.0f, (3 + 4 + 4) / 6.0f, (0 + 8 + 7) / 6.0f, 1e-5f);
}

TEST(zel_bspline, negative_positions_wrap_and_out_of_range_positions_are_defined)
{
  // The x of every point equals its index, so p0.x and p1.x tell directly which point was picked.
  zel_bspline s = spline_over({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
  // The segment is cut towards zero: -1.5 gives -1, where rounding down would give -2.
  s.set_pos(-1.5f);  // segment -1: (2^64 - 1 + k) mod 3
  EXPECT_EQ(s.current_segment, -1);
  // As an unsigned number -1 becomes 2^64 - 1, which is divisible by 3, so p0 is point 0. Adding 1
  // wraps to 0, so p1 is point 0 as well. A signed modulo would pick other points.
  const uint64_t base = static_cast<uint64_t>(int64_t(-1));
  expect_vector(s.p0, float(base % 3), 0, 0);
  expect_vector(s.p1, float((base + 1) % 3), 0, 0);
  // Beyond 32 bits the segment is still the whole part, and t the fraction; past 64 bits the
  // nearest float inside; a position that is not finite counts as 0.
  struct far_case {
    float pos;
    // For 1e20 the value is 2^63 - 2^39, the largest float below 2^63. The negative limit, -2^63,
    // is itself a float and is INT64_MIN.
    int64_t segment;
    // The rows with large negative positions expect t to be the position itself, not a fraction of
    // it.
    float t;
  } far[] = {
      {3e9f, 3000000000, 0.0f},
      {-3e9f, -3000000000, -3e9f},
      {2147483904.0f, 2147483904, 0.0f},
      {1e20f, 9223371487098961920, 0.0f},
      {-1e20f, INT64_MIN, -1e20f},
      {std::nanf(""), 0, 0.0f},
      {INFINITY, 0, 0.0f},
      {-INFINITY, 0, 0.0f},
  };
  for (const far_case& c : far) {
    SCOPED_TRACE(c.pos);
    // Every row starts from segment 1 with t = 0.5. Without this, the rows that end in segment 0
    // could pass on values left by the row before.
    s.set_pos(1.5f);
    s.set_pos(c.pos);
    EXPECT_EQ(s.current_segment, c.segment);
    EXPECT_EQ(s.t, c.t);
    // The expected index uses the same unsigned view of the segment. INT64_MIN becomes 2^63, and
    // 2^63 mod 3 is 2, so p0 and p3 are both point 2.
    const uint64_t b = static_cast<uint64_t>(c.segment);
    expect_vector(s.p0, float(b % 3), 0, 0);
    expect_vector(s.p3, float((b + 3) % 3), 0, 0);
  }
}

TEST(zel_bspline, empty_point_list_leaves_the_spline_unchanged)
{
  zel_bspline s;
  // With no points there is nothing to take a modulo of, so the call returns without storing even
  // real_pos, and the array stays empty.
  s.set_pos(5.5f);
  EXPECT_EQ(s.current_segment, 0);
  EXPECT_EQ(s.real_pos, 0.0f);
  EXPECT_EQ(s.points.size(), 0u);
  expect_vector(s.calc_coord(), 0, 0, 0);
}

TEST(zel_bspline, borrowed_points_are_read_in_place_and_never_grown)
{
  // The spline gets the raw element pointer, so the lender must outlive it and must not reallocate
  // meanwhile. Being declared first, it is destroyed last.
  zel_array<zel_vector3<float>> lender;
  for (int i = 0; i < 5; ++i) lender.push_back(zel_vector3<float>(float(i), 0, 0));
  zel_bspline s;
  s.points.set_volatile();
  s.points.borrow(lender.elements, static_cast<int>(lender.used));
  // The range runs well below segment 0 and past segment 4, the last of five, so the index wraps
  // in both directions. An access beyond the lent elements would show as a changed size on either
  // side.
  for (float p = -7.0f; p < 12.0f; p += 0.37f) {
    s.set_pos(p);
    s.calc_coord();
  }
  EXPECT_EQ(lender.size(), 5u);
  EXPECT_EQ(s.points.size(), 5u);
}

TEST(zel_bspline, points_match_the_float32_model)
{
  // The fixed seed makes the cases repeatable with the same standard library.
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> coord(-50.0f, 50.0f);
  // Positions reach far beyond the longest list of nine points, so the segments wrap several
  // times.
  std::uniform_real_distribution<float> pos(-3.0f, 25.0f);
  std::ostringstream input;
  struct spline_case {
    std::vector<zel_vector3<float>> points;
    std::vector<float> positions;
  };
  std::vector<spline_case> cases;
  for (int c = 0; c < 40; ++c) {
    spline_case sc;
    // The count cycles through 1 to 9: case 0 has one point, case 8 has nine, case 9 one again.
    // Lists with fewer than four points use a point more than once in a segment.
    const int n = 1 + c % 9;
    for (int i = 0; i < n; ++i) sc.points.push_back(zel_vector3<float>(coord(rng), coord(rng), coord(rng)));
    // Walks that stay in a segment and walks that jump, forward and back.
    float p = pos(rng);
    for (int j = 0; j < 60; ++j) {
      // A new random position is drawn at steps 0, 13, 26, 39 and 52. In between, one step of
      // -0.41 and four of +0.07 give a net drift of -0.13 per five steps.
      if (j % 13 == 0) p = pos(rng);
      p += (j % 5 == 0) ? -0.41f : 0.07f;
      sc.positions.push_back(p);
    }
    // Every walk ends on the two whole positions where the local parameter is 1 and 0, which
    // random steps would hardly hit.
    sc.positions.push_back(1.0f);
    sc.positions.push_back(0.0f);
    // A request is one line: the point count, the coordinates, the position count and the
    // positions. Floats are sent as float_hex text, so model and test start from the same values.
    input << "bspline " << n;
    for (const auto& v : sc.points) input << " " << float_hex(v.x) << " " << float_hex(v.y) << " " << float_hex(v.z);
    input << " " << sc.positions.size();
    for (float q : sc.positions) input << " " << float_hex(q);
    input << "\n";
    cases.push_back(sc);
  }
  // All the cases go through a single run of the model, which answers with one line per position.
  const auto lines = zel_test::run_python_model(model, input.str());
  size_t line = 0;
  for (size_t c = 0; c < cases.size(); ++c) {
    // A fresh spline replays the whole walk in order. Points are reloaded on a change of segment,
    // so a result can depend on the positions before it.
    zel_bspline s = spline_over(cases[c].points);
    for (float q : cases[c].positions) {
      s.set_pos(q);
      const zel_vector3<float> got = s.calc_coord();
      // A short reply stops the test here, before the index runs past the lines.
      ASSERT_LT(line, lines.size());
      const auto w = zel_test::words(lines[line++]);
      // Word 0 is not compared; words 1 to 3 are x, y and z.
      ASSERT_EQ(w.size(), 4u);
      const std::string what = "case " + std::to_string(c) + " pos " + std::to_string(q);
      expect_same_bits(hex_float(w[1]), got.x, what);
      expect_same_bits(hex_float(w[2]), got.y, what);
      expect_same_bits(hex_float(w[3]), got.z, what);
    }
  }
  // Surplus reply lines would mean that the two sides had lost step with one another.
  EXPECT_EQ(line, lines.size());
}

TEST(zel_vector3, normalize)
{
  // The length is 5, so the unit vector is (3/5, 4/5, 0).
  zel_vector3<float> v(3, 4, 0);
  v.normalize();
  EXPECT_NEAR(v.x, 0.6f, 1e-6f);
  EXPECT_NEAR(v.y, 0.8f, 1e-6f);
  EXPECT_EQ(v.z, 0.0f);
  // A vector of length zero has no direction, and normalising it gives NaN in all three
  // components. Callers must test for zero themselves if they need another outcome.
  zel_vector3<float> zero(0, 0, 0);
  zero.normalize();
  EXPECT_TRUE(std::isnan(zero.x) && std::isnan(zero.y) && std::isnan(zero.z));
}

TEST(zel_matrix, identity_rotation_part_and_translation)
{
  zel_matrix<float> m;
  // The diagonal of a 4 by 4 matrix lies at indices 0, 5, 10 and 15, the multiples of 5.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
  // Elements 12 to 15 never enter the product.
  m.m[12] = 9;
  m.m[13] = -4;
  m.m[14] = 2;
  m.m[15] = 0;
  expect_vector(m.multiply_vector(zel_vector3<float>(1.5f, -2, 7)), 1.5f, -2, 7, 0);
  // Elements 3, 7 and 11 end the first three rows and are added to the result: (1 + 10, 2 + 20, 3
  // + 30).
  m.m[3] = 10;
  m.m[7] = 20;
  m.m[11] = 30;
  expect_vector(m.multiply_vector(zel_vector3<float>(1, 2, 3)), 11, 22, 33, 0);
}

TEST(zel_matrix, rotation_from_vectors_turns_z_into_the_direction)
{
  zel_matrix<float> m;
  // The filler marks which elements the call writes. Those still holding 100 + i afterwards,
  // namely 3, 7, 11 and the last row, were left alone, so a translation survives a new rotation.
  for (int i = 0; i < 16; ++i) m.m[i] = 100.0f + i;
  zel_vector3<float> d(0, 0, 1);
  m.rotation_from_vectors(&d);
  const float expected[12] = {1, 0, 0, 103, 0, 1, 0, 107, 0, 0, 1, 111};
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(m.m[i], expected[i], 1e-6f) << i;
  for (int i = 12; i < 16; ++i) EXPECT_EQ(m.m[i], 100.0f + i);
  expect_vector(d, 0, 0, 1, 0);  // read, not changed

  zel_matrix<float> r;
  // This direction is not of unit length. The call scales it itself, so the z axis is expected to
  // land on the normalised copy.
  zel_vector3<float> dir(2, -1, 0.5f);
  r.rotation_from_vectors(&dir);
  zel_vector3<float> unit = dir;
  unit.normalize();
  expect_vector(r.multiply_vector(zel_vector3<float>(0, 0, 1)), unit.x, unit.y, unit.z, 1e-6f);

  // A direction along the y axis is the degenerate case, for which NaN is expected in the first
  // row instead of a substitute rotation.
  zel_vector3<float> up(0, 3, 0);
  r.rotation_from_vectors(&up);
  EXPECT_TRUE(std::isnan(r.m[0]) || std::isnan(r.m[1]));
}

TEST(zel_matrix, rotation_and_product_match_the_float32_model)
{
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> val(-10.0f, 10.0f);
  std::ostringstream input;
  std::vector<zel_vector3<float>> directions;
  std::vector<zel_matrix<float>> matrices;
  std::vector<zel_vector3<float>> vectors;
  for (int i = 0; i < 200; ++i) {
    zel_vector3<float> d(val(rng), val(rng), val(rng));
    // The first four directions are fixed: a tiny x, pure y, pure z, and y with a slight tilt in
    // x. The random values are drawn before being replaced, so the later cases do not depend on
    // this line.
    if (i < 4) d = zel_vector3<float>(i == 0 || i == 3 ? 0.001f : 0, i == 1 || i == 3 ? 1 : 0, i == 2);
    directions.push_back(d);
    input << "rot " << float_hex(d.x) << " " << float_hex(d.y) << " " << float_hex(d.z) << "\n";
  }
  for (int i = 0; i < 200; ++i) {
    zel_matrix<float> m;
    for (int k = 0; k < 16; ++k) m.m[k] = val(rng);
    zel_vector3<float> v(val(rng), val(rng), val(rng));
    matrices.push_back(m);
    // Entries 0 to 199 pair with the matrices; the normalisation loop below appends its inputs as
    // 200 to 399.
    vectors.push_back(v);
    input << "mul";
    for (int k = 0; k < 16; ++k) input << " " << float_hex(m.m[k]);
    input << " " << float_hex(v.x) << " " << float_hex(v.y) << " " << float_hex(v.z) << "\n";
  }
  for (int i = 0; i < 200; ++i) {
    // The components are made very unequal: x can approach 70 while z stays within 0.01.
    zel_vector3<float> v(val(rng) * (i % 7 + 1), val(rng) / (i % 3 + 1), val(rng) * 1e-3f);
    vectors.push_back(v);
    input << "norm " << float_hex(v.x) << " " << float_hex(v.y) << " " << float_hex(v.z) << "\n";
  }
  const auto lines = zel_test::run_python_model(model, input.str());
  ASSERT_EQ(lines.size(), 600u);
  // Normalisation may use the processor's reciprocal square-root estimate: relative tolerance.
  auto near = [](float expected, float actual) {
    // NaN compares false with everything, so it is matched explicitly: both sides must have it or
    // neither. The pure y direction needs this.
    if (std::isnan(expected) || std::isnan(actual)) return std::isnan(expected) && std::isnan(actual);
    // The bound is 4e-6 for values up to 1 in size and grows in proportion above that, so elements
    // close to zero are not held to an impossibly small error.
    return std::fabs(expected - actual) <= 4e-6f * std::fmax(1.0f, std::fabs(expected));
  };
  for (int i = 0; i < 200; ++i) {
    zel_matrix<float> m;
    m.rotation_from_vectors(&directions[i]);
    const auto w = zel_test::words(lines[i]);
    ASSERT_EQ(w.size(), 13u);
    // Only the first twelve elements are compared, since the rotation does not write the last row.
    for (int k = 0; k < 12; ++k)
      EXPECT_TRUE(near(hex_float(w[1 + k]), m.m[k])) << "rot " << i << " element " << k << ": "
                                                      << hex_float(w[1 + k]) << " vs " << m.m[k];
  }
  for (int i = 0; i < 200; ++i) {
    // Products must agree to the last bit, unlike the rotations and the normalised vectors.
    const zel_vector3<float> r = matrices[i].multiply_vector(vectors[i]);
    const auto w = zel_test::words(lines[200 + i]);
    ASSERT_EQ(w.size(), 4u);
    expect_same_bits(hex_float(w[1]), r.x, "mul x");
    expect_same_bits(hex_float(w[2]), r.y, "mul y");
    expect_same_bits(hex_float(w[3]), r.z, "mul z");
  }
  for (int i = 0; i < 200; ++i) {
    // normalize works in place, so a copy is used.
    zel_vector3<float> v = vectors[200 + i];
    v.normalize();
    const auto w = zel_test::words(lines[400 + i]);
    ASSERT_EQ(w.size(), 4u);
    EXPECT_TRUE(near(hex_float(w[1]), v.x) && near(hex_float(w[2]), v.y) && near(hex_float(w[3]), v.z))
        << "norm " << i;
    // This check does not rely on the model. Squaring in double keeps the rounding of the check
    // itself far below the tolerance.
    EXPECT_NEAR(std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z), 1.0, 1e-6);
  }
}

TEST(zel_mesh, new_mesh_has_eight_empty_owning_arrays)
{
  zel_mesh<float> mesh;
  ASSERT_NE(mesh.data, nullptr);
  zel_mesh_data<float>& d = *mesh.data;
  // The sizes are unsigned, so a sum of zero shows that the eight arrays are empty.
  EXPECT_EQ(d.vertices.size() + d.vertex_normals.size() + d.vertex_colors.size() + d.vertex_tex_coords.size() +
                d.faces.size() + d.face_normals.size() + d.vertex_tangents.size() + d.face_centers.size(),
            0u);
  EXPECT_EQ(d.vertices.growth_step, 1u);
  EXPECT_EQ(d.vertices.is_volatile, 0u);
  EXPECT_EQ(d.face_centers.elements, nullptr);
}

TEST(zel_mesh, face_centres_are_corner_sums)
{
  zel_mesh<float> mesh;
  zel_mesh_data<float>& d = *mesh.data;
  d.vertices.push_back({0, 0, 0});
  d.vertices.push_back({3, 0, 0});
  d.vertices.push_back({0, 3, 0});
  d.vertices.push_back({1, 1, 1});
  d.faces.push_back({0, 1, 2});
  d.faces.push_back({3, 2, 1});
  // No division by three takes place: face 0 sums to (0 + 3 + 0, 0 + 0 + 3, 0) = (3, 3, 0), and
  // face 1 to (1 + 0 + 3, 1 + 3 + 0, 1) = (4, 4, 1).
  d.calculate_face_centers();
  ASSERT_EQ(d.face_centers.size(), 2u);
  expect_vector(d.face_centers.elements[0], 3, 3, 0, 0);
  expect_vector(d.face_centers.elements[1], 4, 4, 1, 0);
  // Never lowered: a longer array keeps its length and its entries past the faces.
  d.face_centers.push_back({7, 7, 7});
  d.calculate_face_centers();
  EXPECT_EQ(d.face_centers.size(), 3u);
  expect_vector(d.face_centers.elements[2], 7, 7, 7, 0);
}

TEST(zel_mesh, faces_with_a_corner_past_the_vertices_get_no_centre_and_grow_nothing)
{
  zel_array<zel_vector3<float>> lender;
  lender.push_back({1, 0, 0});
  lender.push_back({0, 1, 0});
  lender.push_back({0, 0, 1});
  zel_mesh<float> mesh;
  zel_mesh_data<float>& d = *mesh.data;
  d.vertices.set_volatile();
  d.vertices.borrow(lender.elements, static_cast<int>(lender.used));
  d.faces.push_back({0, 1, 2});
  d.faces.push_back({0, 1, 3});           // one corner past the end
  // The index fits 32 unsigned bits but would turn negative in a signed comparison and slip past
  // an upper bound.
  d.faces.push_back({4000000000u, 0, 1});  // far past it
  // A valid face after the bad ones shows that the loop carries on. Using corner 2 three times
  // gives (0, 0, 3).
  d.faces.push_back({2, 2, 2});
  d.calculate_face_centers();
  EXPECT_EQ(d.vertices.size(), 3u);
  EXPECT_EQ(lender.size(), 3u);
  // Skipped faces still take an entry, left at zero, so centres and faces share their indices.
  ASSERT_EQ(d.face_centers.size(), 4u);
  expect_vector(d.face_centers.elements[0], 1, 1, 1, 0);
  expect_vector(d.face_centers.elements[1], 0, 0, 0, 0);
  expect_vector(d.face_centers.elements[2], 0, 0, 0, 0);
  expect_vector(d.face_centers.elements[3], 0, 0, 3, 0);
}

TEST(zel_mesh, borrowed_face_centres_are_written_in_place_only)
{
  zel_array<zel_vector3<float>> lender;
  lender.push_back({9, 9, 9});
  zel_mesh<float> mesh;
  zel_mesh_data<float>& d = *mesh.data;
  for (int i = 0; i < 3; ++i) d.vertices.push_back({float(i), 0, 0});
  d.faces.push_back({0, 1, 2});
  d.faces.push_back({2, 1, 0});
  d.face_centers.set_volatile();
  d.face_centers.borrow(lender.elements, static_cast<int>(lender.used));
  // There are two faces but room for one centre. Face 0 overwrites the 9s with 0 + 1 + 2 = 3 in x,
  // and the centre of face 1 is dropped because borrowed storage cannot grow.
  d.calculate_face_centers();
  EXPECT_EQ(d.face_centers.size(), 1u);
  EXPECT_EQ(lender.size(), 1u);
  expect_vector(lender.elements[0], 3, 0, 0, 0);
}

TEST(zel_mesh, destroying_a_mesh_leaves_borrowed_storage_to_its_owner)
{
  // Both meshes are on the heap so that the test controls the order: the borrower goes first, and
  // the owner's data is read afterwards.
  zel_mesh<float>* owner = new zel_mesh<float>();
  for (int i = 0; i < 10; ++i) owner->data->vertices.push_back({float(i), 1, 2});
  zel_mesh<float>* borrower = new zel_mesh<float>();
  borrower->data->vertices.set_volatile();
  borrower->data->vertices.borrow(owner->data->vertices.elements, static_cast<int>(owner->data->vertices.used));
  borrower->data->vertex_normals.push_back({0, 0, 1});  // owned by the borrower: freed with it
  delete borrower;
  EXPECT_EQ(owner->data->vertices.elements[9].x, 9.0f);
  delete owner;  // frees the storage once (AddressSanitizer checks both)
}
