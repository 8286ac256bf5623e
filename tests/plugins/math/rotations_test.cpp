// The quaternion, matrix and B-spline modules: documented examples, the finite values chosen
// where a formula has none, and random inputs against numpy models.
#include <random>
#include <sstream>

#include "math_test_support.h"
#include "module/zel_mesh.h"
#include "zel_math_rotations.h"

using namespace math_test;

namespace {

// Quaternions are stored as x, y, z, w with w last, so {0, 0, 0, 1} is no rotation. The same type
// also carries flat input lists, in which several quaternions follow one another.
typedef std::vector<float> floats;

const char* const mul_id = "maths;arithmetics;quaternion;quat_mul";
const char* const slerp2_id = "maths;interpolation;quat_slerp_2p";
const char* const slerp3_id = "maths;interpolation;quat_slerp_3p";
const char* const accumulate_id = "maths;accumulators;quat_rotation_accum_2d";
const char* const from_axis_angle_id = "maths;arithmetics;quaternion;axis_angle_to_quaternion";
const char* const to_axis_angle_id = "maths;arithmetics;quaternion;quaternion_to_axis_angle";
const char* const matrix_id = "maths;converters;matrix;matrix_to_quaternion";
const char* const bspline_id = "maths;bspline;bspline_matrix";

// Returns a copy, so a result can be kept and compared after the module has run again.
floats quaternion_out(math_module& m, const char* name)
{
  floats q;
  for (int i = 0; i < 4; i++) q.push_back(m.out_value(name, i));
  return q;
}

// The pointer must have four floats behind it, since callers pass the address of an element within
// a longer list.
void set4(math_module& m, const char* name, const float* q)
{
  m.set(name, {q[0], q[1], q[2], q[3]});
}

// One line for the model: its name and the inputs.
struct model_case {
  std::string name;
  // The inputs lie in the order run_module reads them, and the same order is sent to the model, so
  // the two have to be changed together.
  floats inputs;
  // Left empty when a case is listed and filled by expect_model; its length also fixes how many
  // words the model must answer.
  floats results;
};

// The outputs of one run of the module behind a model name.
floats run_module(math_module& m, const std::string& name, const floats& x)
{
  // Two quaternions, eight floats. The lengths of the input lists are not checked here, so a short
  // one would be read past its end.
  if (name == "mul") {
    set4(m, "quat_a", &x[0]);
    set4(m, "quat_b", &x[4]);
    m.run();
    return quaternion_out(m, "result_quat");
  }
  if (name == "slerp2") {
    set4(m, "quat_a", &x[0]);
    set4(m, "quat_b", &x[4]);
    m.set("pos", {x[8]});
    m.run();
    return quaternion_out(m, "result_quat");
  }
  // Three quaternions fill elements 0 to 11, so the position is element 12; with two keys it is
  // element 8.
  if (name == "slerp3") {
    set4(m, "quat_a", &x[0]);
    set4(m, "quat_b", &x[4]);
    set4(m, "quat_c", &x[8]);
    m.set("pos", {x[12]});
    m.run();
    return quaternion_out(m, "result_quat");
  }
  // Returns the axis followed by the angle, the order the model's line and the examples use.
  if (name == "to_axis_angle") {
    set4(m, "source_quaternion", &x[0]);
    m.run();
    return {m.out_value("result_axis", 0), m.out_value("result_axis", 1), m.out_value("result_axis", 2),
            m.out_value("result_angle")};
  }
  if (name == "from_axis_angle") {
    m.set("axis", {x[0], x[1], x[2]});
    m.set("angle", {x[3]});
    m.run();
    return quaternion_out(m, "result");
  }
  // The result depends on the runs before this one, so a caller that needs a known start has to
  // bring a new module.
  if (name == "accumulate") {
    m.set("param_x", {x[0]});
    m.set("param_y", {x[1]});
    m.run();
    return quaternion_out(m, "result_quat");
  }
  // An unknown name gives no results, which the model comparison reports as a wrong number of
  // words.
  return {};
}

// Every name that is not listed falls through to the accumulator, so a new model name needs its
// own line here as well as in run_module.
const char* identifier_of(const std::string& name)
{
  if (name == "mul") return mul_id;
  if (name == "slerp2") return slerp2_id;
  if (name == "slerp3") return slerp3_id;
  if (name == "to_axis_angle") return to_axis_angle_id;
  if (name == "from_axis_angle") return from_axis_angle_id;
  return accumulate_id;
}

// Runs every case (the accumulator's on one module, in order) and compares with the model: bit
// for bit, or within `ulps` units in the last place.
void expect_model(std::vector<model_case>& cases, int ulps = 0)
{
  // The lines for the model are collected while the modules run, and the model is started once for
  // all cases. Its answers are matched by position, so the order of the cases must not change in
  // between.
  std::ostringstream input;
  // Shared by all accumulate cases because each adds to the rotation left by the one before.
  math_module accumulator(accumulate_id);
  for (model_case& c : cases) {
    if (c.name == "accumulate") {
      c.results = run_module(accumulator, c.name, c.inputs);
    } else if (c.name != "bspline") {
      // A new module for each case, so that no earlier input or output can influence the result.
      math_module m(identifier_of(c.name));
      c.results = run_module(m, c.name, c.inputs);
    }
    input << c.name;
    for (float v : c.inputs) input << " " << zel_test::hex(v);
    input << "\n";
  }
  const std::vector<std::string> lines =
      zel_test::python_model(std::string(ZEL_TEST_SOURCE_DIR) + "/rotation_model.py", input.str());
  // Both assertions guard the indexing that follows: here one line per case, below one word per
  // result.
  ASSERT_EQ(lines.size(), cases.size());
  for (size_t i = 0; i < lines.size(); i++) {
    const std::vector<std::string> words = zel_test::split(lines[i]);
    ASSERT_EQ(words.size(), cases[i].results.size()) << cases[i].name;
    std::ostringstream in;
    for (float v : cases[i].inputs) in << v << " ";
    for (size_t k = 0; k < words.size(); k++) {
      const float want = zel_test::from_hex(words[k]), got = cases[i].results[k];
      if (ulps == 0) {
        EXPECT_TRUE(same_float(want, got)) << cases[i].name << " (" << in.str() << ") element " << k;
      } else {
        // For floats of the same sign, the bit patterns of neighbours differ by 1, so the
        // difference counts steps in the last place. Widening to 64 bits first keeps the
        // subtraction from wrapping.
        const int64_t d = (int64_t)bits(want) - (int64_t)bits(got);
        // Zero and minus zero have bit patterns that are 2^31 apart although they are equal, so
        // they need the separate test.
        EXPECT_TRUE((want == 0 && got == 0) || (d <= ulps && d >= -ulps))
            << cases[i].name << " (" << in.str() << ") element " << k << ": " << want << " against " << got;
      }
    }
  }
}

floats random_quaternion(std::mt19937& random, bool unit)
{
  std::uniform_real_distribution<float> d(-2.0f, 2.0f);
  // A braced list is evaluated from left to right, so the seed determines which component gets
  // which number.
  floats q = {d(random), d(random), d(random), d(random)};
  if (unit) {
    // Computed in float, so the length is only close to 1; the modules get inputs with that small
    // error too.
    const float s = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (float& c : q) c /= s;
  }
  return q;
}

floats join(std::initializer_list<floats> parts)
{
  floats r;
  for (const floats& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

// A tolerance of 0 demands equal values, but unlike same_float it lets zero and minus zero match.
// The size check comes first because both lists are indexed together.
void expect_near4(const floats& want, const floats& got, float tolerance, const std::string& what)
{
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(got[i], want[i], tolerance) << what << " element " << i;
}

// It is the sine of 45 degrees as well, so {0, 0, h, h} is a quarter turn about z: half the angle
// goes into both the sine and the cosine.
const float h = 0.70710678f;  // cos 45 degrees

}  // namespace

// Compares to the bit, which needs inputs that are the same in each run; the fixed seed provides
// them.
TEST(math_rotations, products_and_slerps_against_the_model)
{
  std::mt19937 random(42);
  // Reaches half a unit beyond both ends, so part of the cases also test the limiting of pos.
  std::uniform_real_distribution<float> pos(-0.5f, 1.5f);
  std::vector<model_case> cases;
  const floats zero = {0, 0, 0, 0};
  for (int i = 0; i < 40; i++) {
    const bool unit = i % 2 == 0;
    // One factor has unit length and the other does not, and they swap roles with each i, so both
    // inputs must be normalised.
    cases.push_back({"mul", join({random_quaternion(random, unit), random_quaternion(random, !unit)}), {}});
    const floats a = random_quaternion(random, unit), b = random_quaternion(random, true);
    cases.push_back({"slerp2", join({a, b, {pos(random)}}), {}});
    // Negative dot products: the second key negated.
    floats nb = a;
    // When i is a multiple of 3 the key is exactly the opposite of a; otherwise 0.1 or 0.2 is
    // added to each component, so that the two keys are more than one rotation with two signs.
    for (float& c : nb) c = -c + 0.1f * (float)(i % 3);
    cases.push_back({"slerp2", join({a, nb, {pos(random)}}), {}});
    // Nearly equal keys take the linear blend.
    floats near = a;
    // A change of 0.0001 leaves almost no angle between the keys, where the spherical formula
    // would divide by a sine near 0.
    near[0] += 1e-4f;
    cases.push_back({"slerp2", join({a, near, {pos(random)}}), {}});
  }
  // A zero quaternion counts as the identity.
  cases.push_back({"mul", join({zero, {0, 0, 2, 0}}), {}});
  cases.push_back({"slerp2", join({zero, {0, 0, 1, 0}, {0.5f}}), {}});
  // The middle key is left at a random length, so it has to be normalised in both halves of the
  // path.
  const floats keys = join({random_quaternion(random, true), random_quaternion(random, false),
                            random_quaternion(random, true)});
  floats turned = keys;
  // Elements 8 to 11 are quat_c. Whatever the sign of its dot product with quat_b is, keys and
  // turned have opposite ones, so both branches are taken.
  for (int k = 8; k < 12; k++) turned[k] = -turned[k];  // c far from b
  // The values surround the switch between the two halves at 0.5, go beyond both ends, and include
  // one that is not a number.
  for (float p : {-1.0f, 0.0f, 0.1f, 0.25f, 0.4999f, 0.5f, 0.75f, 0.9f, 1.0f, 7.0f, NAN})
    for (const floats& k : {keys, turned}) cases.push_back({"slerp3", join({k, {p}}), {}});
  expect_model(cases);
}

// Small cases that can be checked by hand and that still say what is right if the model and the
// modules should ever agree on a mistake.
TEST(math_rotations, product_and_slerp_examples)
{
  math_module mul(mul_id);
  // Read before the first run: the output must already be a usable rotation and not zeros.
  EXPECT_EQ(quaternion_out(mul, "result_quat"), floats({0, 0, 0, 1}));
  // z is h * h + h * h = 1 and w is h * h - h * h = 0: two quarter turns make a half turn.
  expect_near4({0, 0, 1, 0}, run_module(mul, "mul", join({{0, 0, h, h}, {0, 0, h, h}})), 1e-6f, "quarter twice");
  // The factor of length 2 is brought to unit length, so the product is {0, 0, 1, 0} and not {0,
  // 0, 2, 0}.
  EXPECT_EQ(run_module(mul, "mul", join({{0, 0, 2, 0}, {0, 0, 0, 1}})), floats({0, 0, 1, 0}));
  EXPECT_EQ(run_module(mul, "mul", {0, 0, 0, 0, 0, 0, 0, 0}), floats({0, 0, 0, 1}));

  math_module s2(slerp2_id);
  expect_near4({0, 0, h, h}, run_module(s2, "slerp2", {0, 0, 0, 1, 0, 0, 1, 0, 0.5f}), 1e-6f, "half way");
  // The position -3 is held at 0, which returns quat_a, but normalised: {0, 0, 0, 2} becomes {0,
  // 0, 0, 1}. The next line does the same at the other end with a key of length 3.
  EXPECT_EQ(run_module(s2, "slerp2", {0, 0, 0, 2, 0, 0, 1, 0, -3}), floats({0, 0, 0, 1}));
  EXPECT_EQ(run_module(s2, "slerp2", {0, 0, 0, 2, 0, 0, 3, 0, 7}), floats({0, 0, 1, 0}));
  // The keys differ only in sign and so are the same rotation. The negative dot product negates
  // quat_b, after which both ends are equal and the position no longer matters.
  for (float p : {-1.0f, 0.0f, 0.3f, 1.0f, 2.0f})
    EXPECT_EQ(run_module(s2, "slerp2", {0, 0, 0, 1, 0, 0, 0, -1, p}), floats({0, 0, 0, 1})) << p;
  // At 1 with a negative dot product: quat_b negated.
  EXPECT_EQ(run_module(s2, "slerp2", {0, 0, 0, 1, 0, 0, -h, -h, 1}), floats({0, 0, h, h}));
  // Two zero quaternions must not lead to a division by 0; both count as no rotation.
  EXPECT_EQ(run_module(s2, "slerp2", {0, 0, 0, 0, 0, 0, 0, 0, 0.5f}), floats({0, 0, 0, 1}));

  math_module s3(slerp3_id);
  // The three keys are at right angles to each other, so each half covers the same angle and its
  // middle has two components of h.
  const floats a = {0, 0, 0, 1}, b = {0, 0, 1, 0}, c = {0, 1, 0, 0};
  EXPECT_EQ(run_module(s3, "slerp3", join({a, b, c, {0.5f}})), b);
  EXPECT_EQ(run_module(s3, "slerp3", join({a, b, c, {1.0f}})), c);
  EXPECT_EQ(run_module(s3, "slerp3", join({a, b, c, {7.0f}})), c);
  EXPECT_EQ(run_module(s3, "slerp3", join({a, b, c, {-1.0f}})), a);
  // With three keys, 0.25 is the middle of the first half, from a to b, and 0.75 the middle of the
  // second, from b to c.
  expect_near4({0, 0, h, h}, run_module(s3, "slerp3", join({a, b, c, {0.25f}})), 1e-6f, "0.25");
  expect_near4({0, h, h, 0}, run_module(s3, "slerp3", join({a, b, c, {0.75f}})), 1e-6f, "0.75");
  // At 1, quat_c negated when it lies on the far side of quat_b.
  EXPECT_EQ(run_module(s3, "slerp3", join({a, b, {0, h, -h, 0}, {1.0f}})), floats({0, -h, h, 0}));
}

// First follows four turns by hand, then feeds the same turns and random rates to the model on a
// new module.
TEST(math_rotations, accumulator_quarter_turns)
{
  math_module m(accumulate_id);
  // Each run with param_x = 1 adds a quarter turn about y. The fourth ends at {0, 0, 0, -1}, which
  // is a full turn but keeps its sign, because the sum of half angles is 180 degrees.
  const floats expected[4] = {{0, h, 0, h}, {0, 1, 0, 0}, {0, h, 0, -h}, {0, 0, 0, -1}};
  for (int i = 0; i < 4; i++) expect_near4(expected[i], run_module(m, "accumulate", {1, 0}), 1e-6f, "turn");
  const floats last = quaternion_out(m, "result_quat");
  // Rates of 0 must leave the rotation unchanged to the value; a small error here would build up
  // while the module idles.
  EXPECT_EQ(run_module(m, "accumulate", {0, 0}), last);

  std::mt19937 random(7);
  std::uniform_real_distribution<float> rate(-2.0f, 2.0f);
  std::vector<model_case> cases;
  // These start from no rotation again, as expect_model brings its own accumulator; the random
  // rates then continue from the result of the four turns.
  for (int i = 0; i < 4; i++) cases.push_back({"accumulate", {1, 0}, {}});
  for (int i = 0; i < 40; i++) cases.push_back({"accumulate", {rate(random), rate(random)}, {}});
  expect_model(cases);
}

// Each direction is checked by itself against known values, so an error in one cannot be cancelled
// by the same error in the other.
TEST(math_rotations, axis_angle_both_ways)
{
  math_module from(from_axis_angle_id);
  EXPECT_EQ(quaternion_out(from, "result"), floats({0, 0, 0, 1}));
  expect_near4({0, 0, h, h}, run_module(from, "from_axis_angle", {0, 0, 1, 1.5707964f}), 1e-6f, "quarter");
  // The axis has length 2 and the result is that of the unit axis, so the module normalises it
  // before it is scaled by the sine.
  expect_near4({0, 0, h, h}, run_module(from, "from_axis_angle", {0, 0, 2, 1.5707964f}), 1e-6f, "long axis");
  // A zero axis turns nothing.
  EXPECT_EQ(run_module(from, "from_axis_angle", {0, 0, 0, 1.0f}), floats({0, 0, 0, 1}));

  math_module to(to_axis_angle_id);
  // Read before the first run: the axis already points along z and is not a zero vector.
  EXPECT_EQ(to.out_value("result_axis", 2), 1.0f);
  // The default input, no rotation: the z axis and 0, not not-a-number.
  EXPECT_EQ(run_module(to, "to_axis_angle", {0, 0, 0, 1}), floats({0, 0, 1, 0}));
  EXPECT_EQ(run_module(to, "to_axis_angle", {0, 0, 0, 0}), floats({0, 0, 1, 0}));
  // Normalising gives w = -1, and twice the arc cosine of -1 is a full turn. With no vector part
  // left to give a direction, the z axis stands in.
  EXPECT_EQ(run_module(to, "to_axis_angle", {0, 0, 0, -3}), floats({0, 0, 1, (float)(2.0 * M_PI)}));
  const floats quarter = run_module(to, "to_axis_angle", {0, 0, h, h});
  // The tolerance is wider than for the quaternions because the angle is about 1.57 and h is
  // itself rounded.
  expect_near4({0, 0, 1, 1.5707964f}, quarter, 2e-6f, "quarter");

  std::mt19937 random(99);
  std::uniform_real_distribution<float> d(-3.0f, 3.0f);
  // The two lists are kept apart because the tolerance holds for a whole call: conversions to axis
  // and angle must match to the bit, those from axis and angle may be off by one in the last
  // place.
  std::vector<model_case> exact, close;
  for (int i = 0; i < 60; i++) {
    exact.push_back({"to_axis_angle", random_quaternion(random, i % 2 == 0), {}});
    close.push_back({"from_axis_angle", {d(random), d(random), d(random), d(random) * 3}, {}});
  }
  // The square of 1e-30 is too small for a float and becomes 0, so the vector part disappears from
  // a squared length even though it is not zero itself.
  exact.push_back({"to_axis_angle", {1e-30f, 0, 0, 1}, {}});
  exact.push_back({"to_axis_angle", {0, 0, 0, -1}, {}});
  expect_model(exact);
  expect_model(close, 1);
}

TEST(math_rotations, matrix_to_quaternion)
{
  struct matrix_case {
    // Pairs of an element's index and its new value; elements that are not named keep their
    // identity value.
    std::vector<std::pair<int, float>> changes;  // to the identity
    floats expected;
    float tolerance;
  };
  // In the second case w = 0.5 sqrt(1 + 0 + 0 + 1) = h, z has the same size, and m1 - m4 = 2 makes
  // it positive. In the third, w = 0.5 sqrt(1 - 1 - 1 + 1) = 0 and z = 1, both exact, hence the
  // tolerance of 0.
  const matrix_case cases[] = {
      {{}, {0, 0, 0, 1}, 0},
      {{{1, 1}, {4, -1}, {0, 0}, {5, 0}}, {0, 0, h, h}, 1e-6f},
      {{{0, -1}, {5, -1}}, {0, 0, 1, 0}, 0},
  };
  math_module m(matrix_id);
  auto* source = m.in_as<ZEL_PARAM_MATRIX>("source_matrix");
  ASSERT_NE(source, nullptr);
  // Its default is the identity.
  for (int i = 0; i < 16; i++) EXPECT_EQ(source->value_current[0].m[i], (i % 5 == 0) ? 1.0f : 0.0f);
  for (const matrix_case& c : cases) {
    // A new matrix for each case starts as the identity, so changes do not pile up from case to
    // case.
    zel_matrix<float> matrix;
    for (const auto& change : c.changes) matrix.m[change.first] = change.second;
    source->set(matrix, 0);
    m.run();
    expect_near4(c.expected, quaternion_out(m, "result_quaternion"), c.tolerance, "matrix");
  }
  // The sign bit of the difference: +0 gives +0, -0 gives -0.
  zel_matrix<float> signs;
  signs.m[6] = -0.0f;  // m6 - m9 = -0 - +0 = -0
  signs.m[8] = 0.0f;   // m8 - m2 = +0
  signs.m[1] = -0.0f;
  signs.m[4] = 0.0f;   // m1 - m4 = -0
  signs.m[0] = 1.0f;
  signs.m[5] = -1.0f;
  signs.m[10] = -1.0f;  // x = 0.5 sqrt(1 + 1 + 1 + 1) = 1, y and z 0
  source->set(signs, 0);
  m.run();
  const floats q = quaternion_out(m, "result_quaternion");
  // x has size 1 and takes its sign from m6 - m9 = -0. A comparison with "less than 0" would call
  // -0 positive and give +1, so the sign bit itself has to be copied.
  EXPECT_EQ(q[0], -1.0f);
  EXPECT_EQ(q[1], 0.0f);
  // Zero and minus zero compare as equal, so only the sign bit tells whether y kept the plus and z
  // the minus.
  EXPECT_FALSE(std::signbit(q[1]));
  EXPECT_EQ(q[2], 0.0f);
  EXPECT_TRUE(std::signbit(q[2]));
  EXPECT_EQ(q[3], 0.0f);
}

namespace {

// A mesh value of these vertices, written into the module's input.
struct test_mesh {
  zel_mesh<float> mesh;
  // Points into the object itself, so a copy would still refer to the first one. Use the object in
  // place and keep it alive while a module reads the vertices.
  zel_mesh<float>* pointer = &mesh;
  explicit test_mesh(const std::vector<zel_vector3<float>>& vertices)
  {
    for (const zel_vector3<float>& v : vertices) mesh.data->vertices.push_back(v);
  }
};

floats position(math_module& m)
{
  return {m.out_value("position", 0), m.out_value("position", 1), m.out_value("position", 2)};
}

// Checks the current and the suggested matrix together, since a change in only one of them would
// also be an error. In a 4 by 4 matrix the indices divisible by 5 are the diagonal.
bool identity(math_module& m)
{
  auto* out = m.out_as<ZEL_PARAM_MATRIX>("matrix_result");
  for (int i = 0; i < 16; i++)
    if (out->value_current[0].m[i] != ((i % 5 == 0) ? 1.0f : 0.0f) || out->value_suggestion[0].m[i] != out->value_current[0].m[i])
      return false;
  return out->valid;
}

}  // namespace

// The mesh is declared outside the inner block and the module inside it, so the module is
// destroyed first and the vertices can be inspected afterwards.
TEST(math_bspline, follows_the_mesh_vertices)
{
  const std::vector<zel_vector3<float>> v = {{0, 0, 0}, {1, 2, 0}, {3, -1, 1}, {-2, 0.5f, 4}};
  test_mesh mesh(v);
  struct spline_case {
    float b_pos;
    int first;  // the vertex of the first control point
  };
  // The whole part of b_pos picks the first vertex, wrapped round the 4 available: 4.5 starts at 0
  // again. For -2.5 the start is 2, where rounding down to -3 would have given 1.
  const spline_case cases[] = {{0, 0}, {1.0f, 1}, {4.5f, 0}, {2.3f, 2}, {-2.5f, 2}, {1.75f, 1}};
  std::vector<model_case> models;
  std::vector<floats> results;
  {
    math_module m(bspline_id);
    // Set once for all cases, so the module must leave the borrowed vertices as they are from run
    // to run.
    m.in_as<ZEL_PARAM_MESH>("bspline_vertices_mesh")->set(mesh.pointer, 0);
    for (const spline_case& c : cases) {
      m.set("b_pos", {c.b_pos});
      m.run();
      results.push_back(position(m));
      EXPECT_TRUE(identity(m));
      floats in;
      for (int k = 0; k < 4; k++) {
        // Four control points are needed from any start, so the later ones wrap: from vertex 2
        // they are 2, 3, 0 and 1. The model gets the points already chosen, which keeps the choice
        // of vertices independent of it.
        const zel_vector3<float>& p = v[(size_t)(c.first + k) % 4];
        in.insert(in.end(), {p.x, p.y, p.z});
      }
      in.push_back(c.b_pos);
      // The results are collected in their own list, because this test writes the model's input
      // itself instead of calling expect_model, which does not run spline modules.
      models.push_back({"bspline", in, {}});
    }
    EXPECT_TRUE(m.module->loading_done);
  }
  // The module is gone; the borrowed vertices are still the mesh's.
  ASSERT_EQ(mesh.mesh.data->vertices.used, 4u);
  // The last vertex is read back to show that its memory is still valid and unchanged after the
  // module's destructor.
  EXPECT_EQ(mesh.mesh.data->vertices.elements[3].z, 4.0f);
  EXPECT_EQ(mesh.mesh.data->vertices.is_volatile, 0u);

  std::ostringstream input;
  for (const model_case& c : models) {
    input << c.name;
    for (float x : c.inputs) input << " " << zel_test::hex(x);
    input << "\n";
  }
  const std::vector<std::string> lines =
      zel_test::python_model(std::string(ZEL_TEST_SOURCE_DIR) + "/rotation_model.py", input.str());
  ASSERT_EQ(lines.size(), results.size());
  for (size_t i = 0; i < lines.size(); i++) {
    const std::vector<std::string> w = zel_test::split(lines[i]);
    // The model answers with a position only; the module's matrix is covered by the identity check
    // in the loop above.
    ASSERT_EQ(w.size(), 3u);
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(results[i][k], zel_test::from_hex(w[k]), 4e-6f) << "b_pos " << cases[i].b_pos << " element " << k;
  }
}

// One module goes through several kinds of unusable input, so the checks depend on their order:
// first nothing has been computed, later an earlier position has to survive.
TEST(math_bspline, without_vertices_nothing_changes)
{
  math_module m(bspline_id);
  EXPECT_EQ(m.info.description.size(), 0u);
  m.run();  // no mesh
  EXPECT_EQ(position(m), floats({0, 0, 0}));
  EXPECT_TRUE(identity(m));

  // A mesh that exists but has no vertices: wrapping an index round a count of 0 would divide by
  // zero, so the module has to stop before that.
  test_mesh empty({});
  m.in_as<ZEL_PARAM_MESH>("bspline_vertices_mesh")->set(empty.pointer, 0);
  m.set("b_pos", {1});
  m.run();
  EXPECT_EQ(position(m), floats({0, 0, 0}));

  // The four spline weights add up to 1, so equal control points give that same point at any
  // position.
  test_mesh four({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
  m.in_as<ZEL_PARAM_MESH>("bspline_vertices_mesh")->set(four.pointer, 0);
  m.run();
  const floats on_curve = position(m);
  expect_near4({1, 1, 1}, on_curve, 1e-6f, "equal points");
  // A source that went away: the last position stays.
  m.in_param("bspline_vertices_mesh")->valid = false;
  m.set("b_pos", {2.5});
  m.run();
  EXPECT_EQ(position(m), on_curve);
  // A mesh value without a mesh.
  m.in_as<ZEL_PARAM_MESH>("bspline_vertices_mesh")->set(nullptr, 0);
  m.run();
  // Losing the mesh must not send the position back to the zeros it had at the start.
  EXPECT_EQ(position(m), on_curve);
  EXPECT_TRUE(identity(m));
}

// Positions far beyond 32 bits name their own segment, where every float is whole (t = 0); a
// position that is not a number counts as 0.
TEST(math_bspline, far_and_undefined_positions_stay_on_the_curve)
{
  const std::vector<zel_vector3<float>> v = {{0, 0, 0}, {6, 0, 0}, {0, 6, 0}};
  test_mesh mesh(v);
  // At t = 0 the weights are 1/6, 4/6, 1/6 and 0, so three points are enough. For the first
  // segment x is 4 * 6 / 6 = 4 and y is 6 / 6 = 1.
  auto knot = [&](int first) {  // the curve at t = 0 of the segment starting at that vertex
    const zel_vector3<float>& a = v[first % 3];
    const zel_vector3<float>& b = v[(first + 1) % 3];
    const zel_vector3<float>& c = v[(first + 2) % 3];
    return floats({(a.x + 4 * b.x + c.x) / 6, (a.y + 4 * b.y + c.y) / 6, (a.z + 4 * b.z + c.z) / 6});
  };
  // All three large values are exact as floats, and divided by 3 vertices they leave 0, 1 and 2.
  // 3e9 is too large for a signed 32-bit integer and 5e9 for an unsigned one, so a narrow
  // conversion would pick a wrong segment. Infinity has no remainder and counts as 0.
  const struct {
    float b_pos;
    int first;
  } cases[] = {{3e9f, 0}, {4e9f, 1}, {5e9f, 2}, {NAN, 0}, {INFINITY, 0}};
  for (const auto& c : cases) {
    // A new module each time, so a position kept from the case before cannot pass for a result.
    math_module m(bspline_id);
    m.in_as<ZEL_PARAM_MESH>("bspline_vertices_mesh")->set(mesh.pointer, 0);
    m.set("b_pos", {c.b_pos});
    m.run();
    expect_near4(knot(c.first), position(m), 1e-5f, "far position");
    EXPECT_TRUE(identity(m));
  }
}

// These modules only move numbers about. Inputs of a length other than 1 show that none of them
// normalises, unlike the product and the interpolations.
TEST(math_rotations, building_splitting_and_passing_on)
{
  math_module build("maths;converters;4float_to_quaternion");
  build.set("param1", {1});
  build.set("param2", {2});
  build.set("param3", {3});
  build.set("param4", {4});
  build.run();
  EXPECT_EQ(quaternion_out(build, "result_quat"), floats({1, 2, 3, 4}));  // not normalised

  math_module split("maths;converters;quaternion_to_4float");
  split.run();
  EXPECT_EQ(floats({split.out_value("param1"), split.out_value("param2"), split.out_value("param3"),
                    split.out_value("param4")}),
            floats({0, 0, 0, 1}));
  split.set("in_quat", {0, 0, 2, 0});
  split.run();
  EXPECT_EQ(split.out_value("param3"), 2.0f);
  EXPECT_EQ(split.out_value("param4"), 0.0f);

  // The row is found by comparing the complete identifier, so both paths have to be given; one
  // alone would not match.
  math_module pass("maths;dummies;quaternion_dummy||dummies;quaternion_dummy");
  pass.set("quat_in", {0, 0, 2, 0});
  pass.run();
  EXPECT_EQ(quaternion_out(pass, "out_quat"), floats({0, 0, 2, 0}));
}
