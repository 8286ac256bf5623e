/*
 * Limits, clamps and compares float values, with an integer parameter choosing the mode of the
 * limiter and of the comparison. declare_params creates the parameters and their starting values,
 * and run reads the inputs once, decides with plain comparisons and writes a single float. The
 * results follow from the current inputs, except that the comparison leaves its output alone for
 * an operator it does not know.
 */
#include "zel_math_scalar.h"

using namespace zel_math;

// ---- limiter ----

void module_float_limit::module_info(zel_module_info* info)
{
  describe(info, "maths;limiters;float_limiter", "If value_in is la\n"
           "limit_value, result is set to\n"
           "limit_value, otherwise result\n"
           "is set to value_in.\n",
           "value_in:float,limit_value:float,type:enum?max|min", "result_float:float");
}

void module_float_limit::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  value_in = create<ZEL_PARAM_FLOAT>(in, "value_in");
  value_in->set(0.0f, 0);
  limit_value = create<ZEL_PARAM_FLOAT>(in, "limit_value");
  // An upper limit of 1 to start with, so values below 1 pass through a fresh component unchanged.
  limit_value->set(1.0f, 0);
  type = create<ZEL_PARAM_INT>(in, "type");
  result_float = create<ZEL_PARAM_FLOAT>(out, "result_float");
  result_float->set(0.0f, 0);
}

void module_float_limit::run()
{
  const float v = read(value_in);
  const float limit = read(limit_value);
  float r;
  // With a limit of 1, type 0 turns 1.5 into 1 and keeps 0.4, while another type keeps 1.5 and
  // raises 0.4 to 1. Both forms return v when the comparison fails, so a not-a-number limit has no
  // effect.
  if (read(type) == 0)
    r = v > limit ? limit : v;
  else
    r = limit > v ? limit : v;
  result_float->set(r, 0);
}

// ---- clamp ----

void module_float_clamp::module_info(zel_module_info* info)
{
  describe(info, "maths;limiters;float_clamp", "If [value] is larger than\n"
           "  [high], set to [high]\n"
           "or if value is lower than\n"
           "  [low], set to [low]\n", "value:float,low:float,high:float,",
           "result_float:float");
}

void module_float_clamp::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  value = create<ZEL_PARAM_FLOAT>(in, "value");
  value->set(0.0f, 0);
  low = create<ZEL_PARAM_FLOAT>(in, "low");
  low->set(0.0f, 0);
  high = create<ZEL_PARAM_FLOAT>(in, "high");
  // Both bounds start at 0, so a component whose bounds have not been set gives 0 for any ordinary
  // value.
  high->set(0.0f, 0);
  type = create<ZEL_PARAM_INT>(in, "type");
  result_float = create<ZEL_PARAM_FLOAT>(out, "result_float");
  result_float->set(0.0f, 0);
}

void module_float_clamp::run()
{
  const float v = read(value);
  const float lo = read(low);
  const float hi = read(high);
  // Starts from the value itself, so one inside the bounds, equal to a bound or not-a-number
  // passes through. With bounds 0 and 1, -0.2 becomes 0 and 1.7 becomes 1.
  float r = v;
  if (lo > v)
    r = lo;
  else if (v > hi)
    r = hi;
  result_float->set(r, 0);
}

// ---- compare ----

void module_float_compare::module_info(zel_module_info* info)
{
  describe(info, "maths;arithmetics;binary;compare", "[float_a] is compared to [float_b]\n"
           "using logic operator [operator]\n"
           "\n"
           "Result is either 0.0 or 1.0.\n"
           "Equals is faked comparing the \n"
           "difference against 0.00001",
           "float_a:float,float_b:float,operator:enum?equals|larger_than|smaller_than", "result:float");
}

void module_float_compare::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  float_a = create<ZEL_PARAM_FLOAT>(in, "float_a");
  float_a->set(0.0f, 0);
  float_b = create<ZEL_PARAM_FLOAT>(in, "float_b");
  float_b->set(0.0f, 0);
  op = create<ZEL_PARAM_INT>(in, "operator");
  // Operator 0 is equals, the first entry of the enum in module_info.
  op->set(0, 0);
  result = create<ZEL_PARAM_FLOAT>(out, "result");
  result->set(0.0f, 0);
}

void module_float_compare::run()
{
  const float a = read(float_a);
  const float b = read(float_b);
  switch (read(op)) {
    case 0: {
      // The difference is a float; the tolerance is the double 0.00001.
      const float d = b - a;
      // The tolerance is absolute and exclusive: 1 and 1.000005 count as equal. From 128 upwards
      // neighbouring floats lie further apart than 0.00001, so there only identical values match.
      // A not-a-number difference gives 0.
      result->set(std::fabs((double)d) < 0.00001 ? 1.0f : 0.0f, 0);
      break;
    }
    case 1: result->set(b > a ? 1.0f : 0.0f, 0); break;
    case 2: result->set(a > b ? 1.0f : 0.0f, 0); break;
    default: break;
  }
}
