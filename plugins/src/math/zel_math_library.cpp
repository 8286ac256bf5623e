// The library's three entry functions, reached only by the registry ("math").
#include "module/zel_module.h"
#include "zel_math_arrays.h"
#include "zel_math_frames.h"
#include "zel_math_rotations.h"
#include "zel_math_scalar.h"

ZEL_MODULE_LIBRARY_DECLARE(math);

namespace {

// Wraps the constructor of one module class in a plain function. The instantiations share one
// signature, so modules of unrelated classes fit into a single table of function pointers.
template <class M>
zel_module* make()
{
  return new M();
}

// The modules in the library's index order: the create function's index is the position here.
zel_module* (*const rows[])() = {
    make<module_3float_to_float3>,  // 0
    make<module_4float_to_float4>,  // 1
    make<module_4f_hsv_to_rgb_f4>,  // 2
    make<module_float_dummy>,  // 3
    make<module_float3_dummy>,  // 4
    make<module_float_array_pick>,  // 5
    make<module_arith_add>,  // 6
    make<module_arith_sub>,  // 7
    make<module_arith_mult>,  // 8
    make<module_arith_div>,  // 9
    make<module_arith_min>,  // 10
    make<module_arith_max>,  // 11
    make<module_arith_pow>,  // 12
    make<module_arith_round>,  // 13
    make<module_arith_floor>,  // 14
    make<module_arith_ceil>,  // 15
    make<module_float_accumulator>,  // 16
    make<module_float3_accumulator>,  // 17
    make<module_float4_accumulator>,  // 18
    make<module_vector_add>,  // 19
    make<module_vector_add_float>,  // 20
    make<module_vector_mul_float>,  // 21
    make<module_float_to_float3>,  // 22
    make<module_float_abs>,  // 23
    make<module_float_sin>,  // 24
    make<module_float_cos>,  // 25
    make<module_bool_and>,  // 26
    make<module_bool_or>,  // 27
    make<module_bool_nor>,  // 28
    make<module_bool_xor>,  // 29
    make<module_bool_not>,  // 30
    make<module_float4_mul_float>,  // 31
    make<module_bool_nand>,  // 32
    make<module_float4_add>,  // 33
    make<module_float_array_average>,  // 34
    make<module_arith_mod>,  // 35
    make<module_f4_hsl_to_rgb_f4>,  // 36
    make<module_float3to3float>,  // 37
    make<module_float_limit>,  // 38
    make<module_vector_4float_to_quaternion>,  // 39
    make<module_float_smooth>,  // 40
    make<module_quaternion_rotation_accumulator_2d>,  // 41
    make<module_vector_normalize>,  // 42
    make<module_vector_cross_product>,  // 43
    make<module_vector_dot_product>,  // 44
    make<module_vector_from_points>,  // 45
    make<module_quaternion_slerp_2>,  // 46
    make<module_quaternion_mul>,  // 47
    make<module_float_accumulator_limits>,  // 48
    make<module_quaternion_slerp_3>,  // 49
    make<module_float4_interpolate>,  // 50
    make<module_float_interpolate>,  // 51
    make<module_float_acos>,  // 52
    make<module_quaternion_dummy>,  // 53
    make<module_vector_quaternion_to_4float>,  // 54
    make<module_float3_interpolate>,  // 55
    make<module_float4_dummy>,  // 56
    make<module_axis_angle_to_quaternion>,  // 57
    make<module_quaternion_to_axis_angle>,  // 58
    make<module_bspline_matrix>,  // 59
    make<module_float_array_memory_buffer>,  // 60
    make<module_matrix_to_quaternion>,  // 61
    make<module_float_compare>,  // 62
    make<module_float_clamp>,  // 63
};

// Derived from the table, so adding a row moves the bounds of create and delete and the reported
// count along with it. The table has rows 0 to 63, which makes this 64. Inserting a row anywhere
// but at the end renumbers the rows after it.
constexpr uint64_t row_count = sizeof rows / sizeof rows[0];

}  // namespace

// Creates a new module on the heap for each call; the caller holds it until it hands it to the
// delete function below. An index of 64 or more gives null.
zel_module* zel_module_math_cm(uint64_t index, void*)
{
  // The index is unsigned, so this one comparison covers both ends of the table.
  return index < row_count ? rows[index]() : nullptr;
}

// The index only decides whether the module belongs to this library's range; it does not select a
// class. The delete goes through the base pointer and relies on the virtual destructor, which for
// the memory buffer also clears its ring.
void zel_module_math_dm(zel_module* module, uint64_t index)
{
  if (index < row_count && module) delete module;
}

uint64_t zel_module_math_nm(zel_engine_environment*)
{
  // Valid indices run from 0 to one less than this.
  return row_count;
}
