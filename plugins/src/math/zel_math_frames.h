// Modules that carry a value from frame to frame or blend two values: the accumulators (with a
// one-shot reset), the smoother and the linear interpolators.
#ifndef ZEL_MATH_FRAMES_H
#define ZEL_MATH_FRAMES_H

#include "zel_math_common.h"

namespace zel_math {

// The one-shot reset: the module holds "reset" at -1; a 0 chosen by the state or a user clears
// the sum once and reads -1 again afterwards. True when the sum is to be cleared.
inline bool take_reset(zel_module_param_int* reset)
{
  // Values other than 0, -1 among them, leave the sum alone. The parameter must have been created
  // and set to -1 first: read also gives 0 for one that has no value, which would count as a
  // reset.
  if (read(reset) != 0) return false;
  reset->set(-1, 0);
  return true;
}

// A shape describes one variant of the accumulator template at compile time: parameter type,
// element count, and the names and specs shown to the engine. It holds no state. A new variant
// needs such a struct and an alias at the end of the class template.
struct accumulator_float {
  // Selects both the parameter class and the create call in the template, so the input and the
  // output have the same type.
  static constexpr int type = ZEL_PARAM_FLOAT;
  // The size of the sum and the bound of the loops; it has to agree with the number of elements in
  // type.
  static constexpr int width = 1;
  static constexpr const char* identifier = "maths;accumulators;float_accumulator";
  static constexpr const char* description = "accumulator - float\n"
      "result += in\n"
      "\n"
      "adds the value in float_in\n"
      "to its current value once\n"
      "per frame";
  static constexpr const char* in_spec = "float_in:float,reset:enum?ok";
  static constexpr const char* out_spec = "result_float:float";
  // The name the parameter is created under. It repeats the name in in_spec, as output does for
  // out_spec, so a rename has to touch both.
  static constexpr const char* input = "float_in";
  static constexpr const char* output = "result_float";
};
// Three sums that do not influence one another but share a single reset.
struct accumulator_float3 {
  static constexpr int type = ZEL_PARAM_FLOAT3;
  static constexpr int width = 3;
  static constexpr const char* identifier = "maths;accumulators;float3_accumulator";
  static constexpr const char* description = "accumulator - float3\n"
      "result += in\n"
      "\n"
      "adds the value in float3_in\n"
      "to its current value once\n"
      "per frame";
  static constexpr const char* in_spec = "float3_in:float3,reset:enum?ok";
  static constexpr const char* out_spec = "result_float3:float3";
  static constexpr const char* input = "float3_in";
  static constexpr const char* output = "result_float3";
};
// As with float3, one reset clears the whole vector; there is no way to clear a single element.
struct accumulator_float4 {
  static constexpr int type = ZEL_PARAM_FLOAT4;
  static constexpr int width = 4;
  static constexpr const char* identifier = "maths;accumulators;float4_accumulator";
  static constexpr const char* description = "accumulator - float4\n"
      "result += in\n"
      "\n"
      "adds the value in float4_in\n"
      "to its current value once\n"
      "per frame";
  static constexpr const char* in_spec = "float4_in:float4,reset:enum?ok";
  static constexpr const char* out_spec = "result_float4:float4";
  static constexpr const char* input = "float4_in";
  static constexpr const char* output = "result_float4";
};

// The shape for the interpolation template. It has two input names instead of one and no
// description, since the variants share interpolation_description.
struct interpolate_float {
  static constexpr int type = ZEL_PARAM_FLOAT;
  static constexpr int width = 1;
  static constexpr const char* identifier = "maths;interpolation;float_interpolate";
  static constexpr const char* in_spec = "float_in_a:float,float_in_b:float,pos:float";
  static constexpr const char* out_spec = "result_float:float";
  // The order matters: the first name is the value at pos 0, the second the value at pos 1.
  static constexpr const char* inputs[2] = {"float_in_a", "float_in_b"};
  static constexpr const char* output = "result_float";
};
struct interpolate_float3 {
  static constexpr int type = ZEL_PARAM_FLOAT3;
  static constexpr int width = 3;
  static constexpr const char* identifier = "maths;interpolation;float3_interpolate";
  static constexpr const char* in_spec = "float3_in_a:float3,float3_in_b:float3,pos:float";
  static constexpr const char* out_spec = "result_float3:float3";
  static constexpr const char* inputs[2] = {"float3_in_a", "float3_in_b"};
  static constexpr const char* output = "result_float3";
};
// Colours go through the same arithmetic as other float4 values: the four elements are blended
// alike, the fourth included.
struct interpolate_float4 {
  static constexpr int type = ZEL_PARAM_FLOAT4;
  static constexpr int width = 4;
  // Two paths joined by || name this one module, so both belong to the same class and the same
  // library index.
  static constexpr const char* identifier =
      "maths;interpolation;float4_interpolate||maths;color;color_linear_interpolate";
  static constexpr const char* in_spec = "float4_in_a:float4,float4_in_b:float4,pos:float";
  static constexpr const char* out_spec = "result_float4:float4";
  static constexpr const char* inputs[2] = {"float4_in_a", "float4_in_b"};
  static constexpr const char* output = "result_float4";
};

// A constexpr pointer at namespace scope has internal linkage, so several source files can include
// this header without a duplicate definition.
constexpr const char* interpolation_description = "linear interpolation for the value\n"
      "pos ranges from 0.0 to 1.0";

}  // namespace zel_math

// Adds its input to a running sum once a run, element by element, never scaled by time.
template <class Shape>
class zel_math_accumulator : public zel_module {
 public:
  // Maps the shape's type constant to its parameter class, which lets value_in and result be used
  // without casts.
  typedef typename zel_module_param_class<Shape::type>::type param;

  void module_info(zel_module_info* info) override
  {
    zel_math::describe(info, Shape::identifier, Shape::description, Shape::in_spec, Shape::out_spec);
  }
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override
  {
    loading_done = true;
    // Declaring the parameters again starts from 0, whatever was summed before.
    for (float& s : sum) s = 0.0f;
    value_in = zel_math::create<Shape::type>(in, Shape::input);
    reset = zel_math::create<ZEL_PARAM_INT>(in, "reset");
    // Has to be set before the first run, because a value of 0 is the request to clear.
    reset->set(-1, 0);
    result = zel_math::create<Shape::type>(out, Shape::output);
    // Gives the output a defined 0 in its full width before anything has run.
    for (int i = 0; i < Shape::width; i++) result->set(0.0f, i);
  }
  void run() override
  {
    // Call take_reset once per run only, since it puts the parameter back to -1. Clearing comes
    // before adding: with a sum of 5 and an input of 2, a reset run publishes 2, not 0.
    if (zel_math::take_reset(reset))
      for (float& s : sum) s = 0.0f;
    // The growth depends on the frame rate: an input of 0.1 adds about 6 a second at 60 runs a
    // second and about 3 at 30.
    for (int i = 0; i < Shape::width; i++) sum[i] += zel_math::read(value_in, i);
    for (int i = 0; i < Shape::width; i++) result->set(sum[i], i);
  }

  // Single precision limits long sums: from 16777216 on, adding 1 no longer changes the value. A
  // not-a-number input stays in the sum until a reset.
  float sum[Shape::width] = {};
  param* value_in = nullptr;
  zel_module_param_int* reset = nullptr;
  param* result = nullptr;
};

using module_float_accumulator = zel_math_accumulator<zel_math::accumulator_float>;
using module_float3_accumulator = zel_math_accumulator<zel_math::accumulator_float3>;
using module_float4_accumulator = zel_math_accumulator<zel_math::accumulator_float4>;

// The float accumulator whose sum stays inside [limit_lower, limit_upper]: the upper limit is
// tested first, and the limited sum is kept, so it never winds up beyond the limits.
class module_float_accumulator_limits : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  // Holds the value after limiting. With an upper limit of 1, a sum of 0.9 plus 0.3 is stored as
  // 1, and an input of -0.1 then gives 0.9 at once.
  float sum = 0.0f;
  zel_module_param_float* float_in = nullptr;
  zel_module_param_float* limit_lower = nullptr;
  zel_module_param_float* limit_upper = nullptr;
  zel_module_param_int* reset = nullptr;
  zel_module_param_float* result_float = nullptr;
};

// Follows value_in at a rate of speed per second of real time: k = speed x real frame delta,
// capped at 1; the smoothed value is kept in double.
class module_float_smooth : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  // Only the blend uses the extra precision; run stores the result rounded to float.
  double smoothed = 0.0;
  zel_module_param_float* value_in = nullptr;
  zel_module_param_float* speed = nullptr;
  zel_module_param_float* result_float = nullptr;
};

// (1 - p) a + p b per element, with p = pos limited to 0 .. 1.
template <class Shape>
class zel_math_interpolate : public zel_module {
 public:
  typedef typename zel_module_param_class<Shape::type>::type param;

  void module_info(zel_module_info* info) override
  {
    zel_math::describe(info, Shape::identifier, zel_math::interpolation_description, Shape::in_spec,
                       Shape::out_spec);
  }
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override
  {
    loading_done = true;
    // The inputs get no default here. While one has no value, read supplies 0, so run can still
    // blend.
    a = zel_math::create<Shape::type>(in, Shape::inputs[0]);
    b = zel_math::create<Shape::type>(in, Shape::inputs[1]);
    pos = zel_math::create<ZEL_PARAM_FLOAT>(in, "pos");
    result = zel_math::create<Shape::type>(out, Shape::output);
    for (int i = 0; i < Shape::width; i++) result->set(0.0f, i);
  }
  void run() override
  {
    // A pos of 1.5 acts as 1 and -2 acts as 0, so the result does not run past either input.
    // Not-a-number passes both tests and reaches the result.
    float p = zel_math::read(pos);
    if (p > 1.0f) p = 1.0f;
    if (p < 0.0f) p = 0.0f;
    // With a = 2, b = 10 and pos = 0.25 this is 0.75 * 2 + 0.25 * 10 = 4. In this form finite
    // inputs come out exactly as a at 0 and as b at 1.
    for (int i = 0; i < Shape::width; i++)
      result->set((1.0f - p) * zel_math::read(a, i) + p * zel_math::read(b, i), i);
  }

  param* a = nullptr;
  param* b = nullptr;
  zel_module_param_float* pos = nullptr;
  param* result = nullptr;
};

using module_float_interpolate = zel_math_interpolate<zel_math::interpolate_float>;
using module_float3_interpolate = zel_math_interpolate<zel_math::interpolate_float3>;
using module_float4_interpolate = zel_math_interpolate<zel_math::interpolate_float4>;

#endif
