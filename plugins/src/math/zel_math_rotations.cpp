/*
 * Converts, combines and interpolates rotations held as quaternions, and samples a point on a
 * B-spline shaped by a mesh. In each module module_info supplies the texts, declare_params creates
 * the parameters with their starting values, and run reads the inputs, computes and writes the
 * outputs, so declare_params has to come before run. Quaternions pass through a few shared
 * helpers: read_quaternion and publish fix the component order, and unit_or_identity prepares
 * inputs for the modules that need unit length. The accumulator's rotation, the matrix converter's
 * last input and the spline's curve outlive a run; the other modules compute afresh from their
 * inputs.
 */
#include "zel_math_rotations.h"

#include <cmath>
#include <cstdint>

using namespace zel_math;

namespace {

// Slots 0 to 3 are x, y, z, w, the same order publish writes. Both have to change together, or a
// quaternion that passes through a module comes out with its components swapped.
zel_quaternion<float> read_quaternion(const zel_module_param_quaternion* p)
{
  return zel_quaternion<float>(read(p, 0), read(p, 1), read(p, 2), read(p, 3));
}

// Writes the components as they are, with no normalising, so a caller that wants a unit quaternion
// has to scale it first.
void publish(zel_module_param_quaternion* p, const zel_quaternion<float>& q)
{
  p->set(q.x, 0);
  p->set(q.y, 1);
  p->set(q.z, 2);
  p->set(q.w, 3);
}

// Serves inputs and outputs alike: an input nobody has set reads as no rotation, and an output
// holds a valid rotation before the first run. The default-constructed quaternion is the identity.
zel_module_param_quaternion* create_identity(zel_module_param_list& list, const char* name)
{
  zel_module_param_quaternion* p = create<ZEL_PARAM_QUATERNION>(list, name);
  publish(p, zel_quaternion<float>());
  return p;
}

// Spherical interpolation from a to b at t in 0 .. 1.
zel_quaternion<float> slerp(const zel_quaternion<float>& a, const zel_quaternion<float>& b, float t)
{
  zel_quaternion<float> r;
  r.slerp(a, b, t);
  return r;
}

}  // namespace

// The argument is a copy, so normalising it leaves the caller's quaternion alone. Modules that
// multiply, interpolate or take an arc cosine send their inputs through here, because their
// formulas assume unit length.
zel_quaternion<float> zel_math::unit_or_identity(zel_quaternion<float> q)
{
  const float s = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  // Guards the division by the length. The test is on the squared length, so components around
  // 1e-30, whose squares underflow to 0 in float, also end up as the identity. A not-a-number
  // component fails the test and goes on to normalize.
  if (s == 0.0f) return zel_quaternion<float>();
  q.normalize();
  return q;
}

// ---- 4 floats to quaternion and back, pass-through ----

void module_vector_4float_to_quaternion::module_info(zel_module_info* info)
{
  describe(info, "maths;converters;4float_to_quaternion", "takes 4 float values and forms a\n"
           "quaternion\n", "param1:float,param2:float,param3:float,param4:float", "result_quat:quaternion");
}
void module_vector_4float_to_quaternion::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  const char* names[4] = {"param1", "param2", "param3", "param4"};
  // The array index becomes the quaternion slot in run, so the order of the names decides that
  // param1 is x and param4 is w.
  for (int i = 0; i < 4; i++) params[i] = create<ZEL_PARAM_FLOAT>(in, names[i]);
  result_quat = create_identity(out, "result_quat");
}
void module_vector_4float_to_quaternion::run()
{
  // The floats go in unscaled: 0, 0, 0, 2 yields a quaternion of length 2. Scaling is left to
  // whichever module reads it.
  for (int i = 0; i < 4; i++) result_quat->set(read(params[i]), i);
}

void module_vector_quaternion_to_4float::module_info(zel_module_info* info)
{
  describe(info, "maths;converters;quaternion_to_4float", "takes quaternion\n"
           "outputs 4 floats\n", "in_quat:quaternion", "param1:float,param2:float,param3:float,param4:float");
}
void module_vector_quaternion_to_4float::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  in_quat = create_identity(in, "in_quat");
  const char* names[4] = {"param1", "param2", "param3", "param4"};
  for (int i = 0; i < 4; i++) {
    params[i] = create<ZEL_PARAM_FLOAT>(out, names[i]);
    // Together the four starting values 0, 0, 0, 1 spell the identity, matching the default of
    // in_quat.
    params[i]->set(i == 3 ? 1.0f : 0.0f, 0);
  }
}
void module_vector_quaternion_to_4float::run()
{
  // A plain split without normalising, so feeding the four floats to
  // module_vector_4float_to_quaternion rebuilds the same quaternion.
  for (int i = 0; i < 4; i++) params[i]->set(read(in_quat, i), 0);
}

void module_quaternion_dummy::module_info(zel_module_info* info)
{
  // The identifier holds two menu paths separated by ||, one under maths and one at the top level.
  describe(info, "maths;dummies;quaternion_dummy||dummies;quaternion_dummy",
           "[quat_in] is copied without modification\n"
           "into [out_quat], so that many components\n"
           "can read one rotation",
           "quat_in:quaternion", "out_quat:quaternion");
}
void module_quaternion_dummy::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  quat_in = create_identity(in, "quat_in");
  out_quat = create_identity(out, "out_quat");
}
void module_quaternion_dummy::run()
{
  // Neither helper rescales, so a quaternion that is not of unit length keeps its length here,
  // unlike in the product and the interpolations.
  publish(out_quat, read_quaternion(quat_in));
}

// ---- product and interpolation ----

void module_quaternion_mul::module_info(zel_module_info* info)
{
  describe(info, "maths;arithmetics;quaternion;quat_mul", "Rotate quaternion a by quaternion b", "quat_a:quaternion,quat_b:quaternion", "result_quat:quaternion");
}
void module_quaternion_mul::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  quat_a = create_identity(in, "quat_a");
  quat_b = create_identity(in, "quat_b");
  result_quat = create_identity(out, "result_quat");
}
void module_quaternion_mul::run()
{
  // With both factors at unit length the product has unit length too, apart from rounding. A zero
  // input turns into the identity and therefore leaves the other rotation unchanged.
  const zel_quaternion<float> a = unit_or_identity(read_quaternion(quat_a));
  const zel_quaternion<float> b = unit_or_identity(read_quaternion(quat_b));
  // Quaternion products do not commute: swapping a and b gives a different rotation unless the two
  // share an axis.
  publish(result_quat, zel_quaternion<float>::product(a, b));
}

void module_quaternion_slerp_2::module_info(zel_module_info* info)
{
  describe(info, "maths;interpolation;quat_slerp_2p", "Rotate seamlessly between 2 angles/rotations", "quat_a:quaternion,quat_b:quaternion,pos:float", "result_quat:quaternion");
}
void module_quaternion_slerp_2::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  quat_a = create_identity(in, "quat_a");
  quat_b = create_identity(in, "quat_b");
  pos = create<ZEL_PARAM_FLOAT>(in, "pos");
  result_quat = create_identity(out, "result_quat");
}
void module_quaternion_slerp_2::run()
{
  const zel_quaternion<float> a = unit_or_identity(read_quaternion(quat_a));
  const zel_quaternion<float> b = unit_or_identity(read_quaternion(quat_b));
  // The two steps below hold t within 0 .. 1, the range slerp expects. A pos of 1.7 becomes 1 and
  // gives quat_b, and -0.3 becomes 0 and gives quat_a.
  float t = read(pos);
  t = t > 0.0f ? t : 0.0f;  // not-a-number counts as 0
  t = t < 1.0f ? t : 1.0f;
  publish(result_quat, slerp(a, b, t));
}

void module_quaternion_slerp_3::module_info(zel_module_info* info)
{
  describe(info, "maths;interpolation;quat_slerp_3p", "Rotate seamlessly between 3 angles/rotations\n"
           "Can be used to make full laps/rotations.", "quat_a:quaternion,quat_b:quaternion,quat_c:quaternion,pos:float", "result_quat:quaternion");
}
void module_quaternion_slerp_3::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  quat_a = create_identity(in, "quat_a");
  quat_b = create_identity(in, "quat_b");
  quat_c = create_identity(in, "quat_c");
  pos = create<ZEL_PARAM_FLOAT>(in, "pos");
  result_quat = create_identity(out, "result_quat");
}
void module_quaternion_slerp_3::run()
{
  const float p = read(pos);
  // Picks the pair of keys. Exactly 0.5 belongs to the second half, where t is 0, so the halves
  // meet at quat_b: 0.499 gives t = 0.998 on the way from a to b, and 0.5 gives t = 0 from b to c.
  const bool first_half = p < 0.5f;
  const zel_quaternion<float> a = unit_or_identity(read_quaternion(first_half ? quat_a : quat_b));
  const zel_quaternion<float> b = unit_or_identity(read_quaternion(first_half ? quat_b : quat_c));
  const float from_zero = p > 0.0f ? p : 0.0f;  // not-a-number counts as 0
  // Kept for p of 1 or more, which rests on quat_c. The remainder below would be 0 at p = 1 and
  // make the result jump back to quat_b.
  float t = 1.0f;
  // The remainder is the distance into the current half, and doubling stretches it to 0 .. 1. For
  // p = 0.75 the remainder is 0.25 and t is 0.5, midway from quat_b to quat_c.
  if (from_zero < 1.0f) t = (float)(std::fmod((double)from_zero, 0.5) * 2.0);
  publish(result_quat, slerp(a, b, t));
}

// ---- rotation accumulator ----

void module_quaternion_rotation_accumulator_2d::module_info(zel_module_info* info)
{
  describe(info, "maths;accumulators;quat_rotation_accum_2d", "It's like the rotation sphere,\n"
           "you can rotate it step by step\n"
           "by x or y", "param_x:float,param_y:float", "result_quat:quaternion");
}
void module_quaternion_rotation_accumulator_2d::declare_params(zel_module_param_list& in,
                                                              zel_module_param_list& out)
{
  loading_done = true;
  // Declaring the parameters also restarts the accumulation from no rotation.
  rotation = zel_quaternion<float>();
  param_x = create<ZEL_PARAM_FLOAT>(in, "param_x");
  param_y = create<ZEL_PARAM_FLOAT>(in, "param_y");
  result_quat = create_identity(out, "result_quat");
}
// Each run adds a further turn to the stored rotation, so the result depends on how often run is
// called and not only on the present inputs. Inputs of 0 make both factors the identity, and the
// rotation stands still.
void module_quaternion_rotation_accumulator_2d::run()
{
  // With w fixed at 1 the length is at least 1, so normalize needs no guard against zero. A
  // param_x of 1 becomes (0, 0.7071, 0, 0.7071), a turn of 90 degrees; large values approach but
  // do not pass 180 degrees per run.
  zel_quaternion<float> about_y(0.0f, read(param_x), 0.0f, 1.0f);
  about_y.normalize();
  // The new turn is the right-hand factor here and in the second product. Changing the side or the
  // order of the two products would lead to a different orientation from the same inputs.
  rotation = zel_quaternion<float>::product(rotation, about_y);
  zel_quaternion<float> about_z(0.0f, 0.0f, read(param_y), 1.0f);
  about_z.normalize();
  rotation = zel_quaternion<float>::product(rotation, about_z);
  publish(result_quat, rotation);
}

// ---- axis and angle ----

void module_axis_angle_to_quaternion::module_info(zel_module_info* info)
{
  describe(info, "maths;arithmetics;quaternion;axis_angle_to_quaternion", "Converts rotation around\n"
           "an axis with an angle\n"
           "into a quaternion.", "axis:float3,angle:float", "result:quaternion");
}
void module_axis_angle_to_quaternion::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  axis = create<ZEL_PARAM_FLOAT3>(in, "axis");
  // Starts on the z axis with angle 0, so a fresh component has a usable direction and still
  // yields the identity.
  axis->set(0.0f, 0);
  axis->set(0.0f, 1);
  axis->set(1.0f, 2);
  angle = create<ZEL_PARAM_FLOAT>(in, "angle");
  angle->set(0.0f, 0);
  result = create_identity(out, "result");
}
void module_axis_angle_to_quaternion::run()
{
  // The axis may have any length other than zero, since it is normalised before use.
  zel_vector3<float> n(read(axis, 0), read(axis, 1), read(axis, 2));
  const float length2 = n.x * n.x + n.y * n.y + n.z * n.z;
  if (length2 == 0.0f) {
    // No axis, no rotation.
    publish(result, zel_quaternion<float>());
    return;
  }
  n.normalize();
  float s, c;
  // A unit quaternion carries half the angle, which is in radians. Axis (0, 0, 2) with angle pi /
  // 2 normalises to (0, 0, 1), sine and cosine of pi / 4 are both 0.7071, and the result is (0, 0,
  // 0.7071, 0.7071).
  sincosf(0.5f * read(angle), &s, &c);
  publish(result, zel_quaternion<float>(n.x * s, n.y * s, n.z * s, c));
}

void module_quaternion_to_axis_angle::module_info(zel_module_info* info)
{
  describe(info, "maths;arithmetics;quaternion;quaternion_to_axis_angle", "Converts a quaternion \n"
           "(rotation) to axis angle.\n", "source_quaternion:quaternion", "result_axis:float3,result_angle:float");
}
void module_quaternion_to_axis_angle::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  source_quaternion = create_identity(in, "source_quaternion");
  result_axis = create<ZEL_PARAM_FLOAT3>(out, "result_axis");
  // The z axis and angle 0 are also what run reports for the identity, so the outputs agree with
  // the default input from the start.
  result_axis->set(0.0f, 0);
  result_axis->set(0.0f, 1);
  result_axis->set(1.0f, 2);
  result_angle = create<ZEL_PARAM_FLOAT>(out, "result_angle");
  result_angle->set(0.0f, 0);
}
// Undoes the axis-angle conversion: w is the cosine of half the angle, and x, y, z are the axis
// times its sine. For (0, 0, 0.7071, 0.7071) the angle is pi / 2, k is 1.414 and the axis comes
// back as (0, 0, 1).
void module_quaternion_to_axis_angle::run()
{
  const zel_quaternion<float> q = unit_or_identity(read_quaternion(source_quaternion));
  // Rounding can take a unit w a little past 1.
  float w = q.w;
  // The arc cosine of anything outside -1 .. 1 is not-a-number, and sine2 would turn negative.
  if (w > 1.0f) w = 1.0f;
  if (w < -1.0f) w = -1.0f;
  // Ranges from 0 to 2 pi. A quaternion and its negative describe the same rotation but read
  // differently: a w of -0.7071 gives 3 pi / 2 about the reversed axis.
  const float turned = (float)(2.0 * std::acos((double)w));
  const float sine2 = 1.0f - w * w;
  // Also false for a rotation so slight that w rounds to 1. Dividing by the root of 0 would give
  // an infinite k.
  if (sine2 > 0.0f) {
    const float k = (float)(1.0 / std::sqrt((double)sine2));
    result_axis->set(q.x * k, 0);
    result_axis->set(q.y * k, 1);
    result_axis->set(q.z * k, 2);
  } else {
    // No rotation has no axis of its own: the z axis stands in.
    result_axis->set(0.0f, 0);
    result_axis->set(0.0f, 1);
    result_axis->set(1.0f, 2);
  }
  result_angle->set(turned, 0);
}

// ---- matrix to quaternion ----

void module_matrix_to_quaternion::module_info(zel_module_info* info)
{
  describe(info, "maths;converters;matrix;matrix_to_quaternion", "Converts a matrix\n"
           "to quaternion.\n", "source_matrix:matrix", "result_quaternion:quaternion");
}
void module_matrix_to_quaternion::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  source_matrix = create<ZEL_PARAM_MATRIX>(in, "source_matrix");
  // Seeds the input with the member matrix, which is still the identity at this point unless a run
  // has already replaced it.
  source_matrix->set(matrix, 0);
  result_quaternion = create_identity(out, "result_quaternion");
}

namespace {
// Half the root of a sum clamped at 0, the root and the halving in double.
float half_root(float sum)
{
  return (float)(0.5 * std::sqrt((double)(sum > 0.0f ? sum : 0.0f)));
}
}  // namespace

void module_matrix_to_quaternion::run()
{
  // With no current value the matrix copied by an earlier run stays in use.
  if (source_matrix->value_current) matrix = source_matrix->value_current[0];
  const float* m = matrix.m;
  // Each size comes from the diagonal and each sign from a pair of off-diagonal elements, with w
  // taken as non-negative. For a quarter turn about z with m[1] = 1, m[4] = -1 and m[10] = 1, the
  // sums for w and z are 2 and those for x and y are 0, giving (0, 0, 0.7071, 0.7071).
  const float w = half_root(((m[0] + m[5]) + 1.0f) + m[10]);
  // The sign bit of each difference, so that -0 gives a negative component.
  const float x = std::copysign(half_root(((m[0] - m[5]) - m[10]) + 1.0f), m[6] - m[9]);
  const float y = std::copysign(half_root(((m[5] - m[0]) - m[10]) + 1.0f), m[8] - m[2]);
  const float z = std::copysign(half_root(((1.0f + m[10]) - m[0]) - m[5]), m[1] - m[4]);
  publish(result_quaternion, zel_quaternion<float>(x, y, z, w));
}

// ---- B-spline ----

module_bspline_matrix::module_bspline_matrix()
{
  // A segment that no position selects: the first call loads the control points of its own
  // segment from the mesh instead of starting from four zero points.
  curve.current_segment = INT64_MAX;
}

void module_bspline_matrix::module_info(zel_module_info* info)
{
  describe(info, "maths;bspline;bspline_matrix", nullptr, "bspline_vertices_mesh:mesh,b_pos:float",
           "matrix_result:matrix,position:float3");
}

void module_bspline_matrix::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  bspline_vertices_mesh = create<ZEL_PARAM_MESH>(in, "bspline_vertices_mesh");
  b_pos = create<ZEL_PARAM_FLOAT>(in, "b_pos");
  matrix_result = create<ZEL_PARAM_MATRIX>(out, "matrix_result");
  // Publishes the member matrix, which run writes out again but does not alter.
  matrix_result->set(matrix, 0);
  position = create<ZEL_PARAM_FLOAT3>(out, "position");
  for (int i = 0; i < 3; i++) position->set(0.0f, i);
  loading_done = true;
}

void module_bspline_matrix::run()
{
  // Checks the pointers one by one: no valid input, no current value, no mesh or no mesh data all
  // skip the evaluation and leave the outputs as they were.
  zel_mesh<float>* mesh = (bspline_vertices_mesh->valid && bspline_vertices_mesh->value_current)
                              ? bspline_vertices_mesh->value_current[0]
                              : nullptr;
  if (mesh && mesh->data) {
    // Borrowed for good and pointed at the mesh's current vertices on every call.
    const zel_array<zel_vector3<float>>& vertices = mesh->data->vertices;
    curve.points.set_volatile();
    // The mesh may have moved or resized its vertex array since the last call, so the address and
    // the count are both taken anew.
    curve.points.elements = vertices.elements;
    // The smaller of used and allocated, and 0 without an array, so the curve is not told of more
    // vertices than the mesh has room for.
    const uint64_t count = vertices.elements ? (vertices.used < vertices.allocated ? vertices.used
                                                                                   : vertices.allocated)
                                             : 0;
    curve.points.allocated = count;
    curve.points.used = count;
    // Without control points there is nothing to evaluate, and the outputs keep their last values.
    if (count == 0) return;
    const float first = read(b_pos) + 0.1f;
    // set_pos chooses the place that calc_coord then evaluates, so the two calls go in pairs. With
    // b_pos at 0.5 the points lie at 0.6 and 0.7, and it is the second that is published.
    curve.set_pos(first);
    first_point = curve.calc_coord();
    curve.set_pos(first + 0.1f);
    second_point = curve.calc_coord();
    matrix_result->set(matrix, 0);
    position->set(second_point.x, 0);
    position->set(second_point.y, 1);
    position->set(second_point.z, 2);
  }
  loading_done = true;
}
