// The library's table and the selectors' texts: identifiers, classes, the output flag, the
// in_param_spec text before the inputs exist, with sixteen and after re-declaration to three,
// and the parameter lists in declaration order.
#include <gtest/gtest.h>

#include "selectors_test_support.h"
#include "zel_numeric_selectors.h"

using namespace sel_test;
using zel_test::str;

namespace {

// Ends in a comma so that either a group or the options can follow directly. Before the inputs are
// declared, the expected text is simply head + options.
const std::string head = "index:float,inputs:enum?0|1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16&nc=1,";
const std::string numeric_options =
    "options:complex{wrap:enum?None_Zero|None_Freeze|Wrap,interpolation:enum?None|Linear|Sequence,sequence:sequence,"
    "reverse:enum?Off|On|Auto_Normal|Auto_Inverted,reset_seq_to_default:enum?ok}";
const std::string numeric_tail = "Linear and Sequence\nInterpolation options\nare available in [options]\n\n";

struct row {
  uint64_t index;
  const char* identifier;
  const char* component_class;
  const char* type;  // group "<type>_x", inputs "<type>_k", entries ":<type>"
  std::string options;
  std::string description_tail;
};

// The selectors that need no GL context (the texture selector's texts are checked on GL).
const row rows[] = {
    {0, "selectors;float_selector", "parameters", "float", numeric_options, numeric_tail},
    {1, "selectors;float3_selector", "parameters", "float3", numeric_options, numeric_tail},
    {2, "selectors;float4_selector", "parameters", "float4", numeric_options, numeric_tail},
    {3, "selectors;quaternion_selector", "parameters", "quaternion", numeric_options, numeric_tail},
    {5, "selectors;string_selector", "system", "string", "wrap:enum?None_Zero|None_Freeze|Wrap", ""},
};

// The expected text of one input group, with its closing comma. A count of 2 for "float" gives
// "float_x:complex{float_0:float,float_1:float},". A count of 0 skips the loop and leaves
// "float_x:complex{},", so the group itself stays in the text even when it is empty.
std::string group(const std::string& type, int count)
{
  std::string g = type + "_x:complex{";
  for (int k = 0; k < count; k++) g += (k ? "," : "") + type + "_" + std::to_string(k) + ":" + type;
  return g + "},";
}

}  // namespace

TEST(selectors_library, six_modules)
{
  EXPECT_EQ(zel_module_selectors_nm(nullptr), 6u);
  // The valid indices are 0 to 5, so 6 is the first one past the end and must already give null.
  for (uint64_t i : {6u, 7u, 99u}) EXPECT_EQ(zel_module_selectors_cm(i, nullptr), nullptr);
  // Destroying null must be harmless, whatever the index says.
  zel_module_selectors_dm(nullptr, 0);
  zel_module* m = zel_module_selectors_cm(0, nullptr);
  // The module has to survive this call, because the next line destroys it with its proper index.
  // If 99 freed it as well, that would be a double delete.
  zel_module_selectors_dm(m, 99);  // ignored: not a row
  zel_module_selectors_dm(m, 0);
}

TEST(selectors_library, texts_before_and_after_the_inputs_are_declared)
{
  for (const row& r : rows) {
    const uint64_t index = r.index;
    SCOPED_TRACE(r.identifier);
    // This instance never gets declare_params, which is why its in_param_spec has no group between
    // the head and the options.
    zel_module* m = zel_module_selectors_cm(index, nullptr);
    zel_module_info first;
    m->module_info(&first);  // as the registry does it, before declare_params
    EXPECT_EQ(str(first.identifier), r.identifier);
    EXPECT_EQ(str(first.component_class), r.component_class);
    EXPECT_EQ(first.output, 1);
    EXPECT_EQ(str(first.in_param_spec), head + r.options);
    EXPECT_EQ(str(first.out_param_spec), std::string("result:") + r.type);
    EXPECT_EQ(str(first.description), std::string("[result] is equal to the\n[") + r.type +
                                          "_x] chosen by [index]\n\nThe number of inputs is\ncontrolled by "
                                          "[inputs]\n\n" + r.description_tail);
    // The index passed here must be the one the module was created with. An index outside the
    // table would leave the module alive.
    zel_module_selectors_dm(m, index);

    // The constructor of the helper calls declare_params before module_info, so the text now shows
    // all sixteen inputs although "inputs" itself holds 3.
    selector s(index);
    EXPECT_EQ(str(s.info.in_param_spec), head + group(r.type, 16) + r.options);
    EXPECT_TRUE(s.module->loading_done);
    // Sixteen inputs are declared and three are wanted, so the first run asks for a new list,
    // frame() re-declares it and info is read again.
    s.frame();  // inputs 3: re-declared at once
    EXPECT_EQ(s.redeclarations, 1);
    EXPECT_EQ(str(s.info.in_param_spec), head + group(r.type, 3) + r.options);
  }
  // Three float inputs, written out.
  selector s(float_sel);
  s.frame();
  EXPECT_EQ(str(s.info.in_param_spec),
            "index:float,inputs:enum?0|1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16&nc=1,float_x:complex{float_0:float,"
            "float_1:float,float_2:float},options:complex{wrap:enum?None_Zero|None_Freeze|Wrap,interpolation:enum?"
            "None|Linear|Sequence,sequence:sequence,reverse:enum?Off|On|Auto_Normal|Auto_Inverted,reset_seq_to_"
            "default:enum?ok}");
  // No inputs: the group opening and its close.
  s.set_int("inputs", 0);
  // The count set above takes effect in this run, and frame() refreshes info after re-declaring.
  s.frame();
  EXPECT_EQ(str(s.info.in_param_spec), head + "float_x:complex{}," + numeric_options);
}

TEST(selectors_library, parameters_in_declaration_order_with_their_values)
{
  selector f(float_sel);
  // No frame() has run yet, so the list still has all sixteen inputs: 2 fixed names, 16 inputs and
  // 5 options make 23 names in this exact order.
  std::vector<std::string> expected = {"index", "inputs"};
  for (int k = 0; k < 16; k++) expected.push_back("float_" + std::to_string(k));
  for (const char* o : {"wrap", "interpolation", "sequence", "reverse", "reset_seq_to_default"}) expected.push_back(o);
  EXPECT_EQ(f.input_names(), expected);
  EXPECT_EQ(f.in_as<ZEL_PARAM_FLOAT>("index")->value_current[0], 0.0f);
  EXPECT_EQ(f.in_as<ZEL_PARAM_INT>("inputs")->value_current[0], 3);
  EXPECT_EQ(f.in_as<ZEL_PARAM_INT>("wrap")->value_current[0], 2);
  EXPECT_EQ(f.in_as<ZEL_PARAM_INT>("interpolation")->value_current[0], 0);
  EXPECT_EQ(f.in_as<ZEL_PARAM_INT>("reverse")->value_current[0], 2);
  // -1 is the released state of the button. Its single entry "ok" is value 0, so a default of 0
  // would count as a press.
  EXPECT_EQ(f.in_as<ZEL_PARAM_INT>("reset_seq_to_default")->value_current[0], -1);
  const zel_sequence& curve = f.in_as<ZEL_PARAM_SEQUENCE>("sequence")->value_current[0];
  // An assertion rather than an expectation, since the lines below index both elements. The curve
  // goes from value 0 to value 1 over a delay of 1, and the second element closes it.
  ASSERT_EQ(curve.items.used, 2u);
  EXPECT_EQ(curve.items.elements[0].value, 0.0f);
  EXPECT_EQ(curve.items.elements[0].delay, 1.0f);
  EXPECT_EQ(curve.items.elements[0].interpolation, 2);
  EXPECT_EQ(curve.items.elements[1].value, 1.0f);
  EXPECT_EQ(curve.items.elements[1].delay, 0.5f);
  EXPECT_EQ(curve.items.elements[1].interpolation, 0);
  EXPECT_EQ(str(f.out->params.elements[0]->name), "result");

  // A bare module without declare_params shows the state the constructor leaves: last_index 15
  // stands for sixteen inputs, requested_last_index 2 for three, and the two disagree until a run
  // and a re-declaration bring them together.
  auto* q = zel_module_selectors_cm(quaternion_sel, nullptr);
  auto* qs = static_cast<module_quaternion_selector*>(q);
  EXPECT_EQ(qs->last_index, 15);
  EXPECT_EQ(qs->requested_last_index, 2);
  EXPECT_FALSE(qs->inputs_current);
  zel_module_selectors_dm(q, quaternion_sel);

  // New quaternion inputs and the first result are the identity; strings start empty.
  selector quat(quaternion_sel);
  for (int j = 0; j < 4; j++) {
    // Input 9 exists only because no frame() has trimmed the list to three yet. Component 3 is the
    // 1 of the identity (0, 0, 0, 1).
    EXPECT_EQ(quat.in_as<ZEL_PARAM_QUATERNION>("quaternion_9")->value_current[j], j == 3 ? 1.0f : 0.0f);
    EXPECT_EQ(quat.f(j), j == 3 ? 1.0f : 0.0f);
  }
  selector text(string_sel);
  // The string selector has no blending options, so wrap closes its list.
  EXPECT_EQ(text.input_names().back(), "wrap");
  EXPECT_EQ(text.in_as<ZEL_PARAM_INT>("wrap")->value_current[0], 2);
  EXPECT_EQ(str(text.in_as<ZEL_PARAM_STRING>("string_4")->value_current[0]), "");
  EXPECT_EQ(text.s(), "");
}
