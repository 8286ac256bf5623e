// The float3 and float4 modules: building them from floats and splitting them again,
// pass-throughs, elementwise and vector arithmetic; and the two colour conversions to RGB.
#ifndef ZEL_MATH_VECTORS_H
#define ZEL_MATH_VECTORS_H

#include "zel_math_common.h"

// The three operations every module of these files overrides.
#define ZEL_MATH_MODULE_OPERATIONS                                                     \
  void module_info(zel_module_info* info) override;                                    \
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override; \
  void run() override;

class module_3float_to_float3 : public zel_module {
 public:
  ZEL_MATH_MODULE_OPERATIONS
  zel_module_param_float* floats[3] = {};
  zel_module_param_float3* result_float3 = nullptr;
};

class module_4float_to_float4 : public zel_module {
 public:
  ZEL_MATH_MODULE_OPERATIONS
  zel_module_param_float* floats[4] = {};
  zel_module_param_float4* result_float4 = nullptr;
};

class module_float3_dummy : public zel_module {
 public:
  ZEL_MATH_MODULE_OPERATIONS
  zel_module_param_float3* float3_in = nullptr;
  zel_module_param_float3* out_float3 = nullptr;
};

class module_float4_dummy : public zel_module {
 public:
  ZEL_MATH_MODULE_OPERATIONS
  zel_module_param_float4* float4_in = nullptr;
  zel_module_param_float4* out_float4 = nullptr;
};

// a + b
class module_vector_add : public zel_module {
 public:
  ZEL_MATH_MODULE_OPERATIONS
  zel_module_param_float3* param1 = nullptr;
  zel_module_param_float3* param2 = nullptr;
  zel_module_param_float3* result_float3 = nullptr;
};

// a + s in every element
class module_vector_add_float : public zel_module {
 public:
  ZEL_MATH_MODULE_OPERATIONS
  zel_module_param_float3* param1 = nullptr;
  zel_module_param_float* param2 = nullptr;
  zel_module_param_float3* result_float3 = nullptr;
};

// a s
class module_vector_mul_float : public zel_module {
 public:
  ZEL_MATH_MODULE_OPERATIONS
  zel_module_param_float3* param1 = nullptr;
  zel_module_param_float* param2 = nullptr;
  zel_module_param_float3* result_float3 = nullptr;
};

// (s, s, s)
class module_float_to_float3 : public zel_module {
 public:
  ZEL_MATH_MODULE_OPERATIONS
  zel_module_param_float* param1 = nullptr;
  zel_module_param_float3* result_float3 = nullptr;
};

// a s, all four elements
class module_float4_mul_float : public zel_module {
 public:
  ZEL_MATH_MODULE_OPERATIONS
  zel_module_param_float4* param1 = nullptr;
  zel_module_param_float* param2 = nullptr;
  zel_module_param_float4* result_float4 = nullptr;
};

// a + b, four elements
class module_float4_add : public zel_module {
 public:
  ZEL_MATH_MODULE_OPERATIONS
  zel_module_param_float4* param1 = nullptr;
  zel_module_param_float4* param2 = nullptr;
  zel_module_param_float4* result_float4 = nullptr;
};

class module_float3to3float : public zel_module {
 public:
  ZEL_MATH_MODULE_OPERATIONS
  zel_module_param_float3* float3_in = nullptr;
  zel_module_param_float* outputs[3] = {};
};

// a / |a|: the squared length summed in float, root and reciprocal in double, the factor rounded
// to float. The zero vector, which has no direction, gives (0, 0, 0).
class module_vector_normalize : public zel_module {
 public:
  ZEL_MATH_MODULE_OPERATIONS
  zel_module_param_float3* param1 = nullptr;
  zel_module_param_float3* result_float3 = nullptr;
};

// a x b
class module_vector_cross_product : public zel_module {
 public:
  ZEL_MATH_MODULE_OPERATIONS
  zel_module_param_float3* param1 = nullptr;
  zel_module_param_float3* param2 = nullptr;
  zel_module_param_float3* result_float3 = nullptr;
};

// a . b, summed left to right
class module_vector_dot_product : public zel_module {
 public:
  ZEL_MATH_MODULE_OPERATIONS
  zel_module_param_float3* param1 = nullptr;
  zel_module_param_float3* param2 = nullptr;
  zel_module_param_float* result_float = nullptr;
};

// b - a: from point a to point b
class module_vector_from_points : public zel_module {
 public:
  ZEL_MATH_MODULE_OPERATIONS
  zel_module_param_float3* param1 = nullptr;
  zel_module_param_float3* param2 = nullptr;
  zel_module_param_float3* result_float3 = nullptr;
};

// Hue (a fraction of the circle, its magnitude taken), saturation, value and alpha to RGBA.
class module_4f_hsv_to_rgb_f4 : public zel_module {
 public:
  ZEL_MATH_MODULE_OPERATIONS
  zel_module_param_float* h = nullptr;
  zel_module_param_float* s = nullptr;
  zel_module_param_float* v = nullptr;
  zel_module_param_float* a = nullptr;
  zel_module_param_float4* result_float4 = nullptr;
};

// Hue (wrapped around the circle), saturation, lightness and alpha to RGBA.
class module_f4_hsl_to_rgb_f4 : public zel_module {
 public:
  ZEL_MATH_MODULE_OPERATIONS
  zel_module_param_float4* hsl = nullptr;
  zel_module_param_float4* result_float4 = nullptr;
};

namespace zel_math {
// The RGB of a colour given as hue, saturation and value or lightness (alpha is passed on by
// the modules).
void hsv_to_rgb(float hue, float saturation, float value, float* rgb);
void hsl_to_rgb(float hue, float saturation, float lightness, float* rgb);
}  // namespace zel_math

#endif
