// The library's three entry functions, reached only by the registry ("math").
#include "module/zel_module.h"
#include "zel_math_arrays.h"
#include "zel_math_frames.h"
#include "zel_math_scalar.h"

ZEL_MODULE_LIBRARY_DECLARE(math);

namespace {

template <class M>
zel_module* make()
{
  return new M();
}

// The modules in the library's index order: the create function's index is the position here.
// The vector, colour and rotation modules are not built yet and have no row.
zel_module* (*const rows[])() = {
    make<module_float_dummy>,
    make<module_float_array_pick>,
    make<module_arith_add>,
    make<module_arith_sub>,
    make<module_arith_mult>,
    make<module_arith_div>,
    make<module_arith_min>,
    make<module_arith_max>,
    make<module_arith_pow>,
    make<module_arith_round>,
    make<module_arith_floor>,
    make<module_arith_ceil>,
    make<module_float_accumulator>,
    make<module_float3_accumulator>,
    make<module_float4_accumulator>,
    make<module_float_abs>,
    make<module_float_sin>,
    make<module_float_cos>,
    make<module_bool_and>,
    make<module_bool_or>,
    make<module_bool_nor>,
    make<module_bool_xor>,
    make<module_bool_not>,
    make<module_bool_nand>,
    make<module_float_array_average>,
    make<module_arith_mod>,
    make<module_float_limit>,
    make<module_float_smooth>,
    make<module_float_accumulator_limits>,
    make<module_float4_interpolate>,
    make<module_float_interpolate>,
    make<module_float_acos>,
    make<module_float3_interpolate>,
    make<module_float_array_memory_buffer>,
    make<module_float_compare>,
    make<module_float_clamp>,
};

constexpr uint64_t row_count = sizeof rows / sizeof rows[0];

}  // namespace

zel_module* zel_module_math_cm(uint64_t index, void*)
{
  return index < row_count ? rows[index]() : nullptr;
}

void zel_module_math_dm(zel_module* module, uint64_t index)
{
  if (index < row_count && module) delete module;
}

uint64_t zel_module_math_nm(zel_engine_environment*)
{
  return row_count;
}
