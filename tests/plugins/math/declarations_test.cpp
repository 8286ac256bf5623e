// What every row declares, in creation order: each parameter's name, type id and the value that
// declare_params gives it ("-": none, so the input is not valid until the component sets it;
// "I": the identity matrix; "@": a float array).
#include <sstream>

#include "math_test_support.h"

using namespace math_test;

namespace {

// Row i belongs to the module made with index i; inputs stand before the bar and outputs after it.
// A lone "-" means no value, while "-1" is a number: in "float_in:6:-, reset:0:-1" float_in has no
// value and reset starts at -1. Types 2, 7 and 16 list their components, as in
// "result_quat:16:0,0,0,1". A new, removed or moved parameter needs its row changed here.
const char* const declarations[64] = {
    "floata:6:-, floatb:6:-, floatc:6:- | result_float3:2:0,0,0",
    "floata:6:1, floatb:6:1, floatc:6:1, floatd:6:1 | result_float4:7:1,1,1,1",
    "h:6:0, s:6:1, v:6:1, a:6:1 | result_float4:7:0,0,0,0",
    "float_in:6:1 | result_float:6:1",
    "float3_in:2:0,0,0 | out_float3:2:0,0,0",
    "float_in:12:-, which:6:0 | result_float:6:0",
    "param1:6:0, param2:6:0 | sum:6:0",
    "param1:6:0, param2:6:0 | sum:6:0",
    "param1:6:0, param2:6:0 | product:6:0",
    "param1:6:0, param2:6:1 | quotient:6:0",
    "param1:6:0, param2:6:0 | minimum:6:0",
    "param1:6:0, param2:6:0 | result:6:0",
    "param1:6:0, param2:6:1 | power:6:0",
    "param1:6:0, step:6:1 | result:6:0",
    "param1:6:0, step:6:1 | result:6:0",
    "param1:6:0, step:6:1 | result:6:0",
    "float_in:6:-, reset:0:-1 | result_float:6:0",
    "float3_in:2:-, reset:0:-1 | result_float3:2:0,0,0",
    "float4_in:7:-, reset:0:-1 | result_float4:7:0,0,0,0",
    "param1:2:-, param2:2:- | result_float3:2:0,0,0",
    "param1:2:-, param2:6:- | result_float3:2:0,0,0",
    "param1:2:-, param2:6:- | result_float3:2:0,0,0",
    "param1:6:- | result_float3:2:0,0,0",
    "float_in:6:- | result_float:6:0",
    "float_in:6:- | result_float:6:0",
    "float_in:6:- | result_float:6:0",
    "a:6:-, b:6:- | result_float:6:0",
    "a:6:-, b:6:- | result_float:6:0",
    "a:6:-, b:6:- | result_float:6:0",
    "a:6:-, b:6:- | result_float:6:0",
    "a:6:- | result_float:6:0",
    "param1:7:0,0,0,0, param2:6:- | result_float4:7:0,0,0,0",
    "a:6:-, b:6:- | result_float:6:0",
    "param1:7:-, param2:7:- | result_float4:7:0,0,0,0",
    "float_in:12:-, start:6:0, end:6:0 | result_float:6:0",
    "param1:6:0, param2:6:0 | sum:6:0",
    "hsl:7:- | result_float4:7:0,0,0,0",
    "float3_in:2:- | a:6:0, b:6:0, c:6:0",
    "value_in:6:0, limit_value:6:1, type:0:- | result_float:6:0",
    "param1:6:-, param2:6:-, param3:6:-, param4:6:- | result_quat:16:0,0,0,1",
    "value_in:6:0, speed:6:1 | result_float:6:0",
    "param_x:6:-, param_y:6:- | result_quat:16:0,0,0,1",
    "param1:2:- | result_float3:2:0,0,0",
    "param1:2:-, param2:2:- | result_float3:2:0,0,0",
    "param1:2:-, param2:2:- | result_float:6:0",
    "param1:2:-, param2:2:- | result_float3:2:0,0,0",
    "quat_a:16:0,0,0,1, quat_b:16:0,0,0,1, pos:6:- | result_quat:16:0,0,0,1",
    "quat_a:16:0,0,0,1, quat_b:16:0,0,0,1 | result_quat:16:0,0,0,1",
    "float_in:6:-, limit_lower:6:-, limit_upper:6:1, reset:0:-1 | result_float:6:0",
    "quat_a:16:0,0,0,1, quat_b:16:0,0,0,1, quat_c:16:0,0,0,1, pos:6:- | result_quat:16:0,0,0,1",
    "float4_in_a:7:-, float4_in_b:7:-, pos:6:- | result_float4:7:0,0,0,0",
    "float_in_a:6:-, float_in_b:6:-, pos:6:- | result_float:6:0",
    "float_in:6:- | result_float:6:0",
    "quat_in:16:0,0,0,1 | out_quat:16:0,0,0,1",
    "in_quat:16:0,0,0,1 | param1:6:0, param2:6:0, param3:6:0, param4:6:1",
    "float3_in_a:2:-, float3_in_b:2:-, pos:6:- | result_float3:2:0,0,0",
    "float4_in:7:0,0,0,0 | out_float4:7:0,0,0,0",
    "axis:2:0,0,1, angle:6:0 | result:16:0,0,0,1",
    "source_quaternion:16:0,0,0,1 | result_axis:2:0,0,1, result_angle:6:0",
    "bspline_vertices_mesh:9:-, b_pos:6:- | matrix_result:8:I, position:2:0,0,0",
    "float_in:6:-, size:0:5 | result_array:12:@, cur_index:6:0",
    "source_matrix:8:I | result_quaternion:16:0,0,0,1",
    "float_a:6:0, float_b:6:0, operator:0:0 | result:6:0",
    "value:6:0, low:6:0, high:6:0, type:0:- | result_float:6:0",
};

// "name:type:value" for each parameter of a list, joined as above.
std::string describe_list(zel_module_param_list& list)
{
  std::ostringstream s;
  for (uint64_t i = 0; i < list.params.size(); i++) {
    zel_module_param_abs* p = list.params[i];
    if (i) s << ", ";
    // The type is written as its number, so renumbering the parameter types would change these
    // texts even if no module changed.
    s << str(p->name) << ":" << p->type << ":";
    // Without a value there is nothing to read, so the parameter ends here and its stored contents
    // are left alone.
    if (!p->valid) {
      s << "-";
      continue;
    }
    // The number of components to print, used by the default branch below; the other branches
    // write a single item.
    const int n = p->type == ZEL_PARAM_FLOAT3 ? 3 : (p->type == ZEL_PARAM_FLOAT4 || p->type == ZEL_PARAM_QUATERNION) ? 4 : 1;
    switch (p->type) {
      case ZEL_PARAM_MATRIX: {
        // Relies on a default-constructed matrix being the identity.
        const zel_matrix<float> identity;
        auto* m = static_cast<zel_module_param_matrix*>(p);
        bool same = true;
        // Compares the 16 elements exactly, with no tolerance for rounding.
        for (int k = 0; k < 16; k++) same = same && m->value_current[0].m[k] == identity.m[k];
        // No row contains "?", so a matrix other than the identity makes the comparison fail.
        s << (same ? "I" : "?");
        break;
      }
      // Marks only that an array is there. Its length and contents are not part of the text;
      // arrays_test.cpp checks them for the memory buffer.
      case ZEL_PARAM_FLOAT_ARRAY: s << "@"; break;
      case ZEL_PARAM_INT: s << static_cast<zel_module_param_int*>(p)->value_current[0]; break;
      default:
        // Takes the types without a case of their own, which in this table are the float types and
        // the quaternion. The mesh input, type 9, does not get here because it is declared without
        // a value. The stream's default format keeps six significant digits, so a smaller
        // difference would not show.
        for (int k = 0; k < n; k++) s << (k ? "," : "") << math_module::number(p, k);
    }
  }
  return s.str();
}

}  // namespace

TEST(math_declarations, every_row_in_creation_order)
{
  // Ends the test on a wrong count, so the loop neither asks for a module past the table nor
  // passes over an added one.
  ASSERT_EQ(zel_module_math_nm(nullptr), 64u);
  for (uint64_t i = 0; i < 64; i++) {
    zel_module* m = zel_module_math_cm(i, nullptr);
    // New lists for each row, so parameters of an earlier module cannot appear in this text.
    zel_module_param_list in, out;
    // No component is attached and nothing runs, so the values described are those declare_params
    // gives.
    m->declare_params(in, out);
    // Joins the two halves with the same bar as the table. Both sides are whole strings, so a
    // failure prints the full declaration next to the expected one.
    EXPECT_EQ(describe_list(in) + " | " + describe_list(out), declarations[i]) << "row " << i;
    // Destroyed only after its parameters have been described, and with the index it was made
    // with.
    zel_module_math_dm(m, i);
  }
}
