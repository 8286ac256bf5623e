/*
 * Implements the limited accumulator and the smoother, both of which need the value of the
 * previous run to compute the next. That value lives in the module, in sum and smoothed, and
 * declare_params sets it back to 0. Each run reads the inputs, updates the stored value and
 * publishes it as the result.
 */
#include "zel_math_frames.h"

#include "core/zel_module_engine_info.h"

using namespace zel_math;

// ---- accumulator with limits ----

void module_float_accumulator_limits::module_info(zel_module_info* info)
{
  describe(info, "maths;accumulators;float_accumulator_limits", "accumulator - float with limits\n"
      "result += in\n"
      "\n"
      "adds the value in float_in\n"
      "to its current value once\n"
      "per frame",
           "float_in:float,limit_lower:float,limit_upper:float,reset:enum?ok", "result_float:float");
}

void module_float_accumulator_limits::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  sum = 0.0f;
  float_in = create<ZEL_PARAM_FLOAT>(in, "float_in");
  limit_lower = create<ZEL_PARAM_FLOAT>(in, "limit_lower");
  limit_upper = create<ZEL_PARAM_FLOAT>(in, "limit_upper");
  limit_upper->set(1.0f, 0);
  reset = create<ZEL_PARAM_INT>(in, "reset");
  reset->set(-1, 0);
  result_float = create<ZEL_PARAM_FLOAT>(out, "result_float");
  result_float->set(0.0f, 0);
}

void module_float_accumulator_limits::run()
{
  // The reset is handled before the addition, so the input of this same run still counts towards
  // the new sum.
  if (take_reset(reset)) sum = 0.0f;
  float s = sum + read(float_in);
  const float upper = read(limit_upper);
  const float lower = read(limit_lower);
  if (s > upper) s = upper;
  // Tested last, so the lower limit wins when the limits are crossed: lower 2 and upper 1 always
  // give 2.
  if (s < lower) s = lower;
  sum = s;
  result_float->set(s, 0);
}

// ---- smoother ----

void module_float_smooth::module_info(zel_module_info* info)
{
  describe(info, "!maths;interpolation;float_interpolation||maths;interpolation;float_smoother",
           "Smoothens a value over time\n"
      " - same algorith as the knobs/sliders", "value_in:float,speed:float", "result_float:float");
}

void module_float_smooth::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  smoothed = 0.0;
  value_in = create<ZEL_PARAM_FLOAT>(in, "value_in");
  value_in->set(0.0f, 0);
  speed = create<ZEL_PARAM_FLOAT>(in, "speed");
  speed->set(1.0f, 0);
  result_float = create<ZEL_PARAM_FLOAT>(out, "result_float");
  result_float->set(0.0f, 0);
}

void module_float_smooth::run()
{
  // Without engine info the step is 0, which makes k 0 and leaves the smoothed value where it is.
  const float delta = engine_info ? engine_info->real_dtime : 0.0f;
  // The product is a float; the blend is done in double. k has no lower bound.
  const float product = read(speed) * delta;
  double k = (double)product;
  if (k > 1.0) k = 1.0;
  // With speed 2 and a frame of 0.25 s, k is 0.5: an input of 1 moves the value from 0 to 0.5,
  // then to 0.75.
  const double v = (double)read(value_in) * k + (1.0 - k) * smoothed;
  const float rounded = (float)v;
  // The rounded value is carried on, so the next blend starts from exactly what was published.
  smoothed = (double)rounded;
  result_float->set(rounded, 0);
}
