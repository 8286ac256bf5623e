// The scalar modules: one float out of one to three float inputs (arithmetic, rounding to a
// step, the unary functions, the pass-through and the logic operations), and the limiter, the
// clamp and the comparison, which also read an int. None keeps anything between frames.
#ifndef ZEL_MATH_SCALAR_H
#define ZEL_MATH_SCALAR_H

#include <cmath>
#include <iterator>

#include "zel_math_common.h"

// One float input of a float module: its name and the default that declare_params writes
// (none: the component gives it 0).
struct zel_math_input {
  // Passed to create as the parameter's name; it is repeated in the rule's in_spec, so a rename
  // has to reach both.
  const char* name;
  // When false, value is ignored and declare_params does not call set.
  bool has_default;
  float value;
};

// A module whose inputs and output are all floats and whose output follows from the inputs
// alone. Rule gives the texts, the inputs, the output's name and first value, and compute().
template <class Rule>
class zel_math_float_module : public zel_module {
 public:
  // Taken from the rule's own list, so a rule that replaces inputs also resizes the arrays here:
  // not_rule gives 1, the two-input rules give 2.
  static constexpr int input_count = (int)std::size(Rule::inputs);

  void module_info(zel_module_info* info) override
  {
    // The texts are looked up by name in Rule at compile time. A rule lacking one of them fails to
    // compile as soon as its module is used.
    zel_math::describe(info, Rule::identifier, Rule::description, Rule::in_spec, Rule::out_spec);
  }
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override
  {
    loading_done = true;
    // Creates the inputs in the order of Rule::inputs, and that position is the index compute()
    // uses. Reordering a rule's list without changing its formula would swap the operands.
    for (int i = 0; i < input_count; i++) {
      inputs[i] = zel_math::create<ZEL_PARAM_FLOAT>(in, Rule::inputs[i].name);
      if (Rule::inputs[i].has_default) inputs[i]->set(Rule::inputs[i].value, 0);
    }
    result = zel_math::create<ZEL_PARAM_FLOAT>(out, Rule::output);
    // Gives the output a defined value until the first run replaces it.
    result->set(Rule::output_start, 0);
  }
  void run() override
  {
    // The inputs are gathered in a plain array first, so compute() needs to know nothing of
    // parameters and stays a function of floats alone.
    float v[input_count];
    for (int i = 0; i < input_count; i++) v[i] = zel_math::read(inputs[i]);
    result->set(Rule::compute(v), 0);
  }

  // These pointers stay null until declare_params fills them, so run must not be called earlier.
  zel_module_param_float* inputs[input_count] = {};
  zel_module_param_float* result = nullptr;
};

namespace zel_math {

// Rounds q to the nearest integer, halves away from zero. A magnitude of 2^23 or more is
// integral already and comes back unchanged, as does not-a-number; nothing is converted to an
// integer type on the way.
inline float round_half_away(float q)
{
  // 2.5 becomes 3 and -2.5 becomes -3, regardless of the floating-point rounding mode in force.
  return std::round(q);
}

// The shape of the rules below.
struct binary_rule {
  // Rules are used only as template arguments, and their members are static, so no rule object is
  // needed. A derived rule changes a text or a default by declaring a member of the same name,
  // which hides the one inherited from here.
  static constexpr const char* in_spec = "param1:float,param2:float";
  static constexpr zel_math_input inputs[] = {{"param1", true, 0.0f}, {"param2", true, 0.0f}};
  static constexpr float output_start = 0.0f;
};
// Starts the second operand at 1 instead of 0. A fresh div then computes 0 / 1 and a fresh pow 0 ^
// 1, both 0, which agrees with the inherited output_start.
struct divisor_rule : binary_rule {
  static constexpr zel_math_input inputs[] = {{"param1", true, 0.0f}, {"param2", true, 1.0f}};
};
// A step of 1 makes a fresh component round to whole numbers. The rules built on this return
// param1 untouched for a step of 0, since dividing by it has no useful result.
struct step_rule {
  static constexpr const char* in_spec = "param1:float,step:float";
  static constexpr const char* out_spec = "result:float";
  static constexpr const char* output = "result";
  static constexpr zel_math_input inputs[] = {{"param1", true, 0.0f}, {"step", true, 1.0f}};
  static constexpr float output_start = 0.0f;
};
// No default is written for the input. A rule that wants one hides inputs, as dummy_rule does.
struct unary_rule {
  static constexpr const char* in_spec = "float_in:float";
  static constexpr const char* out_spec = "result_float:float";
  static constexpr const char* output = "result_float";
  static constexpr zel_math_input inputs[] = {{"float_in", false, 0.0f}};
  static constexpr float output_start = 0.0f;
};
// The logic rules pass their inputs through truth() and answer with exactly 0 or 1. Neither input
// gets a default of its own.
struct logic_rule {
  static constexpr const char* in_spec = "a:float,b:float";
  static constexpr const char* out_spec = "result_float:float";
  static constexpr const char* output = "result_float";
  static constexpr zel_math_input inputs[] = {{"a", false, 0.0f}, {"b", false, 0.0f}};
  static constexpr float output_start = 0.0f;
};

struct add_rule : binary_rule {
  static constexpr const char* identifier = "maths;arithmetics;binary;add";
  static constexpr const char* description = "add:\n"
      "sum = param1 + param2\n"
      "this module adds 2 float-values";
  static constexpr const char* out_spec = "sum:float";
  static constexpr const char* output = "sum";
  // Ordinary float addition: a small addend can vanish beside a large one, so 1e8 + 1 stays 1e8.
  static float compute(const float* v) { return v[0] + v[1]; }
};
struct sub_rule : binary_rule {
  static constexpr const char* identifier = "maths;arithmetics;binary;sub";
  static constexpr const char* description = "sub:\n"
      "sum = param1 - param2\n"
      "this module subtracts 2 float-values";
  static constexpr const char* out_spec = "sum:float";
  static constexpr const char* output = "sum";
  // The order of inputs matters here: param1 is the value reduced, param2 the amount taken away.
  static float compute(const float* v) { return v[0] - v[1]; }
};
struct mult_rule : binary_rule {
  static constexpr const char* identifier = "maths;arithmetics;binary;mult";
  static constexpr const char* description = "mult:\n"
      "product = param1 * param2\n"
      "this module multiplies 2 float-values";
  static constexpr const char* out_spec = "product:float";
  static constexpr const char* output = "product";
  // A zero operand gives 0 unless the other is infinite or not-a-number, in which case the product
  // is not-a-number.
  static float compute(const float* v) { return v[0] * v[1]; }
};
struct div_rule : divisor_rule {
  static constexpr const char* identifier = "maths;arithmetics;binary;div";
  static constexpr const char* description = "div:\n"
      "quotient = param1 / param2\n"
      "this module divides 2 float-values";
  static constexpr const char* out_spec = "quotient:float";
  static constexpr const char* output = "quotient";
  // A zero divisor gives 0 rather than an infinity that would spread through the state.
  static float compute(const float* v) { return v[1] == 0.0f ? 0.0f : v[0] / v[1]; }
};
struct min_rule : binary_rule {
  static constexpr const char* identifier = "maths;arithmetics;binary;min";
  static constexpr const char* description = "min:\n"
      "minimum = param1 < param2 ? param1 : param2\n"
      "returns the smaller value of 2 float-values";
  static constexpr const char* out_spec = "minimum:float";
  static constexpr const char* output = "minimum";
  // When the values are equal or either one is not-a-number the comparison is false and param2 is
  // returned. A not-a-number in param1 is thereby dropped, while one in param2 comes through.
  static float compute(const float* v) { return v[0] < v[1] ? v[0] : v[1]; }
};
struct max_rule : binary_rule {
  static constexpr const char* identifier = "maths;arithmetics;binary;max";
  static constexpr const char* description = "max:\n"
      "maximum = param1 > param2 ? param1 : param2\n"
      "returns the greater value of 2 float-values";
  static constexpr const char* out_spec = "result:float";
  static constexpr const char* output = "result";
  // As in min_rule, a failed comparison returns param2, so a not-a-number is dropped from param1
  // but kept from param2.
  static float compute(const float* v) { return v[0] > v[1] ? v[0] : v[1]; }
};
struct pow_rule : divisor_rule {
  static constexpr const char* identifier = "maths;arithmetics;binary;pow";
  static constexpr const char* description = "pow:\n"
      "power = param1 ^ param2\n"
      "returns param1 raised to the power of param2";
  static constexpr const char* out_spec = "power:float";
  static constexpr const char* output = "power";
  // Worked out in double and rounded once to float. A negative base needs a whole exponent: -8 to
  // the power 2 is 64, but to the power 0.5 it is not-a-number. Any base to the power 0 gives 1,
  // including 0.
  static float compute(const float* v) { return (float)std::pow((double)v[0], (double)v[1]); }
};
// Built on binary_rule and not on divisor_rule, so param2 starts at 0 and the zero case in
// compute() is the one a fresh component takes.
struct mod_rule : binary_rule {
  static constexpr const char* identifier = "maths;arithmetics;binary;mod";
  static constexpr const char* description = "add:\n"
      "sum = param1 mod param2\n"
      "this module returns the remainder of the division";
  static constexpr const char* out_spec = "sum:float";
  static constexpr const char* output = "sum";
  // Like div, a zero divisor gives 0: with both defaults at 0 a fresh component would otherwise
  // hand not-a-number to everything it drives.
  static float compute(const float* v) { return v[1] == 0.0f ? 0.0f : std::fmod(v[0], v[1]); }
};
struct round_rule : step_rule {
  static constexpr const char* identifier = "maths;arithmetics;binary;round";
  static constexpr const char* description = "round:\n"
      "result = round(param1 / step) * step\n"
      "returns param1 rounded to the next multiple of step";
  // With a step of 0.25, 0.6 / 0.25 is 2.4, which rounds to 2 and gives 0.5. 0.625 lies exactly
  // halfway at 2.5, rounds to 3 and gives 0.75.
  static float compute(const float* v) { return v[1] == 0.0f ? v[0] : round_half_away(v[0] / v[1]) * v[1]; }
};
struct floor_rule : step_rule {
  static constexpr const char* identifier = "maths;arithmetics;binary;floor";
  static constexpr const char* description = "floor:\n"
      "result = floor(param1 / step) * step\n"
      "returns param1 rounded to the next smaller multiple of step";
  // Goes towards minus infinity, not towards zero: with a step of 0.25, 0.6 gives 0.5 but -0.6
  // gives -2.4, then -3, and so -0.75. An exact multiple such as 0.5 stays where it is.
  static float compute(const float* v) { return v[1] == 0.0f ? v[0] : std::floor(v[0] / v[1]) * v[1]; }
};
struct ceil_rule : step_rule {
  static constexpr const char* identifier = "maths;arithmetics;binary;ceil";
  static constexpr const char* description = "ceil:\n"
      "result = ceil(param1 / step) * step\n"
      "returns param1 rounded to the next greater multiple of step";
  // Goes towards plus infinity: with a step of 0.25, 0.6 gives 2.4, then 3, and so 0.75, while
  // -0.6 gives -2 and so -0.5.
  static float compute(const float* v) { return v[1] == 0.0f ? v[0] : std::ceil(v[0] / v[1]) * v[1]; }
};
struct abs_rule : unary_rule {
  static constexpr const char* identifier = "maths;arithmetics;binary;abs";
  static constexpr const char* description = "abs:\n"
      "result = abs( float_in )\n"
      "turns negative values into positive\n"
      "for instance, -0.67 becomes 0.67";
  // Clears the sign alone, so -0 becomes 0 and the magnitude is exact.
  static float compute(const float* v) { return std::fabs(v[0]); }
};
// The functions are evaluated in double and rounded once, which gives the float nearest the
// true value on every platform.
struct sin_rule : unary_rule {
  static constexpr const char* identifier = "maths;arithmetics;binary;sin";
  static constexpr const char* description = "sin:\n"
      "result = sin( float_in )\n"
      "returns the sine of float_in given\n"
      "in radians";
  // An infinite input gives not-a-number, as it does for the cosine.
  static float compute(const float* v) { return (float)std::sin((double)v[0]); }
};
struct cos_rule : unary_rule {
  static constexpr const char* identifier = "maths;arithmetics;binary;cos";
  static constexpr const char* description = "cos:\n"
      "result = cos( float_in )\n"
      "returns the cosine of float_in given\n"
      "in radians";
  // The cosine of 0 is 1, so the output of a fresh component changes from output_start, which is
  // 0, to 1 on its first run.
  static float compute(const float* v) { return (float)std::cos((double)v[0]); }
};
// The result is an angle in radians from 0 to pi: 1 gives 0, 0 gives about 1.5708 and -1 gives
// about 3.1416.
struct acos_rule : unary_rule {
  static constexpr const char* identifier = "maths;arithmetics;binary;acos";
  static constexpr const char* description = "acos:\n"
      "  result = acos( float_in )\n"
      "  returns the arcus cosine\n"
      "  of float_in given\n"
      "  in radians";
  // Outside -1 .. 1 the result is not-a-number.
  static float compute(const float* v) { return (float)std::acos((double)v[0]); }
};
struct dummy_rule : unary_rule {
  static constexpr const char* identifier = "maths;dummies;float_dummy||dummies;float_dummy";
  static constexpr const char* description = "[floatin] is copied without modification into\n"
      "[result_float]\n"
      "\n"
      "This module is good for distributing a value you want to\n"
      "set to many components. Or host to code\n"
      "a filter in ZELL. For instance if you\n"
      "have many components in a macro which need\n"
      "the same value but you don't want 10\n"
      "aliases going out, it's a good idea to\n"
      "keep one inside your macro.\n";
  // Hides the inherited list to give the input a default of 1. output_start below is 1 as well, so
  // the output already equals the input before the first run.
  static constexpr zel_math_input inputs[] = {{"float_in", true, 1.0f}};
  static constexpr float output_start = 1.0f;
  // Returns the float untouched, so infinities and not-a-number are passed on too.
  static float compute(const float* v) { return v[0]; }
};

struct and_rule : logic_rule {
  static constexpr const char* identifier = "maths;arithmetics;boolean;and";
  static constexpr const char* description = "boolean and:\n"
      "result = a and b\n"
      "the logic operation and:\n"
      "1 and 0 = 0\n"
      "0 and 1 = 0\n"
      "0 and 0 = 0\n"
      "1 and 1 = 1\n";
  // The inputs act only as true or false; their sizes do not reach the result, which is 1 when
  // both are true.
  static float compute(const float* v) { return truth(v[0]) && truth(v[1]) ? 1.0f : 0.0f; }
};
struct or_rule : logic_rule {
  static constexpr const char* identifier = "maths;arithmetics;boolean;or";
  static constexpr const char* description = "boolean or:\n"
      "result = a or b\n"
      "the logic operation or:\n"
      "1 or 0 = 1\n"
      "0 or 1 = 1\n"
      "0 or 0 = 0\n"
      "1 or 1 = 1\n"
      "\n"
      "Note: 1 is defined as\n"
      "larger than +/-0.5";
  // Gives 0 in one case only, when neither input is true.
  static float compute(const float* v) { return truth(v[0]) || truth(v[1]) ? 1.0f : 0.0f; }
};
struct nor_rule : logic_rule {
  static constexpr const char* identifier = "maths;arithmetics;boolean;nor";
  static constexpr const char* description = "boolean or:\n"
      "result = !(a or b)\n"
      "the logic operation or:\n"
      "1 nor 0 = 0\n"
      "0 nor 1 = 0\n"
      "0 nor 0 = 1\n"
      "1 nor 1 = 0\n"
      "\n"
      "Note: 1 is defined as\n"
      "larger than +/-0.5";
  // The same test as or_rule with the two results exchanged, so a component whose inputs are both
  // 0 settles at 1 after its first run although output_start is 0.
  static float compute(const float* v) { return truth(v[0]) || truth(v[1]) ? 0.0f : 1.0f; }
};
struct xor_rule : logic_rule {
  static constexpr const char* identifier = "maths;arithmetics;boolean;xor";
  static constexpr const char* description = "";
  // Compares the two truth values and not the floats, so two different numbers that both count as
  // true give 0.
  static float compute(const float* v) { return truth(v[0]) != truth(v[1]) ? 1.0f : 0.0f; }
};
struct not_rule : logic_rule {
  static constexpr const char* identifier = "maths;arithmetics;boolean;not";
  static constexpr const char* description = "boolean not:\n"
      "result = !a\n"
      "the logic operation not:\n"
      "not 1 = 0\n"
      "not 0 = 1\n"
      "\n"
      "Note: 1 is defined as\n"
      "larger than +/-0.5";
  static constexpr const char* in_spec = "a:float";
  // Hides the two-entry list of logic_rule, which shrinks input_count to 1. compute() may
  // therefore read v[0] only, and in_spec above is cut down to match.
  static constexpr zel_math_input inputs[] = {{"a", false, 0.0f}};
  static float compute(const float* v) { return truth(v[0]) ? 0.0f : 1.0f; }
};
struct nand_rule : logic_rule {
  static constexpr const char* identifier = "maths;arithmetics;boolean;nand";
  static constexpr const char* description = "boolean nand:\n"
      "result = !(a and b)\n"
      "the logic operation nand:\n"
      "1 nand 0 = 1\n"
      "0 nand 1 = 1\n"
      "0 nand 0 = 1\n"
      "1 nand 1 = 0\n"
      "\n"
      "Note: 1 is defined as\n"
      "larger than +/-0.5";
  // The test of and_rule with the results exchanged: 0 when both inputs are true, otherwise 1.
  static float compute(const float* v) { return truth(v[0]) && truth(v[1]) ? 0.0f : 1.0f; }
};

}  // namespace zel_math

using module_float_dummy = zel_math_float_module<zel_math::dummy_rule>;
using module_arith_add = zel_math_float_module<zel_math::add_rule>;
using module_arith_sub = zel_math_float_module<zel_math::sub_rule>;
using module_arith_mult = zel_math_float_module<zel_math::mult_rule>;
using module_arith_div = zel_math_float_module<zel_math::div_rule>;
using module_arith_min = zel_math_float_module<zel_math::min_rule>;
using module_arith_max = zel_math_float_module<zel_math::max_rule>;
using module_arith_pow = zel_math_float_module<zel_math::pow_rule>;
using module_arith_round = zel_math_float_module<zel_math::round_rule>;
using module_arith_floor = zel_math_float_module<zel_math::floor_rule>;
using module_arith_ceil = zel_math_float_module<zel_math::ceil_rule>;
using module_arith_mod = zel_math_float_module<zel_math::mod_rule>;
using module_float_abs = zel_math_float_module<zel_math::abs_rule>;
using module_float_sin = zel_math_float_module<zel_math::sin_rule>;
using module_float_cos = zel_math_float_module<zel_math::cos_rule>;
using module_float_acos = zel_math_float_module<zel_math::acos_rule>;
using module_bool_and = zel_math_float_module<zel_math::and_rule>;
using module_bool_or = zel_math_float_module<zel_math::or_rule>;
using module_bool_nor = zel_math_float_module<zel_math::nor_rule>;
using module_bool_xor = zel_math_float_module<zel_math::xor_rule>;
using module_bool_not = zel_math_float_module<zel_math::not_rule>;
using module_bool_nand = zel_math_float_module<zel_math::nand_rule>;

// A one-sided limit: type 0 (max) makes limit_value an upper bound, any other type a lower one.
class module_float_limit : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  // The parameter pointers are null until declare_params assigns them, and run writes through
  // result_float without checking it.
  zel_module_param_float* value_in = nullptr;
  zel_module_param_float* limit_value = nullptr;
  // Stored as an int whose value is the position in the enum max|min, so reordering that enum
  // would change what run does.
  zel_module_param_int* type = nullptr;
  zel_module_param_float* result_float = nullptr;
};

// Low is tested first, so with low above high a value below low gives low.
class module_float_clamp : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  // Tests the bounds one after the other and lets the first that is crossed decide. With low at 2
  // and high at 1, 1.5 gives 2 whereas 3 gives 1.
  void run() override;

  zel_module_param_float* value = nullptr;
  zel_module_param_float* low = nullptr;
  zel_module_param_float* high = nullptr;
  zel_module_param_int* type = nullptr;  // declared and saved with states; the clamp does not read it
  zel_module_param_float* result_float = nullptr;
};

// 1 or 0 from equals, larger_than or smaller_than; another operator leaves the result as it is.
class module_float_compare : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  // Reads the operator afresh on each call, so the kind of comparison can change from one run to
  // the next.
  void run() override;

  zel_module_param_float* float_a = nullptr;
  zel_module_param_float* float_b = nullptr;
  // Called op because operator is a reserved word in C++; the parameter itself is created under
  // the name "operator".
  zel_module_param_int* op = nullptr;
  zel_module_param_float* result = nullptr;
};

#endif
