// The quaternion modules (building, splitting, the product, spherical interpolation over two or
// three keys, a rotation accumulated from two turning rates, axis-angle and matrix conversions)
// and the B-spline module, which follows a closed curve shaped by a mesh's vertices.
#ifndef ZEL_MATH_ROTATIONS_H
#define ZEL_MATH_ROTATIONS_H

#include "module/zel_bspline.h"
#include "module/zel_matrix.h"
#include "sequence/zel_quaternion.h"
#include "zel_math_vectors.h"

class module_vector_4float_to_quaternion : public zel_module {
 public:
  ZEL_MATH_MODULE_OPERATIONS
  zel_module_param_float* params[4] = {};
  zel_module_param_quaternion* result_quat = nullptr;
};

class module_vector_quaternion_to_4float : public zel_module {
 public:
  ZEL_MATH_MODULE_OPERATIONS
  zel_module_param_quaternion* in_quat = nullptr;
  zel_module_param_float* params[4] = {};
};

class module_quaternion_dummy : public zel_module {
 public:
  ZEL_MATH_MODULE_OPERATIONS
  zel_module_param_quaternion* quat_in = nullptr;
  zel_module_param_quaternion* out_quat = nullptr;
};

// The product of the two inputs, each normalised first.
class module_quaternion_mul : public zel_module {
 public:
  ZEL_MATH_MODULE_OPERATIONS
  zel_module_param_quaternion* quat_a = nullptr;
  zel_module_param_quaternion* quat_b = nullptr;
  zel_module_param_quaternion* result_quat = nullptr;
};

// From quat_a (pos 0) to quat_b (pos 1) along the shorter arc.
class module_quaternion_slerp_2 : public zel_module {
 public:
  ZEL_MATH_MODULE_OPERATIONS
  zel_module_param_quaternion* quat_a = nullptr;
  zel_module_param_quaternion* quat_b = nullptr;
  zel_module_param_float* pos = nullptr;
  zel_module_param_quaternion* result_quat = nullptr;
};

// quat_a to quat_b while pos runs from 0 to 0.5, quat_b to quat_c from 0.5 to 1.
class module_quaternion_slerp_3 : public zel_module {
 public:
  ZEL_MATH_MODULE_OPERATIONS
  zel_module_param_quaternion* quat_a = nullptr;
  zel_module_param_quaternion* quat_b = nullptr;
  zel_module_param_quaternion* quat_c = nullptr;
  zel_module_param_float* pos = nullptr;
  zel_module_param_quaternion* result_quat = nullptr;
};

// Turns its rotation further every run: by 2 atan(param_x) about y, then 2 atan(param_y) about z.
class module_quaternion_rotation_accumulator_2d : public zel_module {
 public:
  ZEL_MATH_MODULE_OPERATIONS
  zel_quaternion<float> rotation;  // never normalised again
  zel_module_param_float* param_x = nullptr;
  zel_module_param_float* param_y = nullptr;
  zel_module_param_quaternion* result_quat = nullptr;
};

class module_axis_angle_to_quaternion : public zel_module {
 public:
  ZEL_MATH_MODULE_OPERATIONS
  zel_module_param_float3* axis = nullptr;
  zel_module_param_float* angle = nullptr;
  zel_module_param_quaternion* result = nullptr;
};

class module_quaternion_to_axis_angle : public zel_module {
 public:
  ZEL_MATH_MODULE_OPERATIONS
  zel_module_param_quaternion* source_quaternion = nullptr;
  zel_module_param_float3* result_axis = nullptr;
  zel_module_param_float* result_angle = nullptr;
};

// The rotation of a matrix's 3 x 3 part as a quaternion; not normalised.
class module_matrix_to_quaternion : public zel_module {
 public:
  ZEL_MATH_MODULE_OPERATIONS
  zel_matrix<float> matrix;  // the identity until the first run copies the input
  zel_module_param_matrix* source_matrix = nullptr;
  zel_module_param_quaternion* result_quaternion = nullptr;
};

// The point at b_pos + 0.2 of the closed uniform cubic B-spline whose control points are the
// vertices of the connected mesh. The vertex array is borrowed, never copied, grown or freed.
class module_bspline_matrix : public zel_module {
 public:
  module_bspline_matrix();
  ZEL_MATH_MODULE_OPERATIONS
  zel_bspline curve;
  zel_matrix<float> matrix;  // the identity
  zel_vector3<float> first_point, second_point;
  zel_module_param_mesh* bspline_vertices_mesh = nullptr;
  zel_module_param_float* b_pos = nullptr;
  zel_module_param_matrix* matrix_result = nullptr;
  zel_module_param_float3* position = nullptr;
};

namespace zel_math {
// q scaled to unit length as zel_quaternion::normalize does; the zero quaternion, which has no
// direction, counts as the identity.
zel_quaternion<float> unit_or_identity(zel_quaternion<float> q);
}  // namespace zel_math

#endif
