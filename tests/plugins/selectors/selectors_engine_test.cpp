// Selectors in a real engine, driven by command lines: the first run trims the sixteen declared
// inputs to the count, a new count re-declares the inputs with values and connections carried
// by name, the client hears the new in_param_spec text, and curves set by a command or
// delivered by a connection show in the frame they arrive.
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/zel_state_budget.h"
#include "library_engine_rig.h"
#include "selectors_test_support.h"
#include "zel_numeric_selectors.h"

using namespace sel_test;
using zel_test::library_engine_rig;

namespace {

const std::string options =
    "options:complex{wrap:enum?None_Zero|None_Freeze|Wrap,interpolation:enum?None|Linear|Sequence,sequence:sequence,"
    "reverse:enum?Off|On|Auto_Normal|Auto_Inverted,reset_seq_to_default:enum?ok}";

std::string float_spec(int count)
{
  std::string g = "index:float,inputs:enum?0|1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16&nc=1,float_x:complex{";
  for (int k = 0; k < count; k++) g += (k ? ",float_" : "float_") + std::to_string(k) + ":float";
  return g + "}," + options;
}

float in_float(library_engine_rig& rig, const std::string& comp, const std::string& name)
{
  zel_module_param_abs* p = rig.in_param(comp, name);
  if (!p || p->type != ZEL_PARAM_FLOAT) return -12345.0f;
  auto* f = static_cast<zel_module_param_float*>(p);
  return f->value_current ? f->value_current[0] : -12345.0f;
}

size_t connections(library_engine_rig& rig, const std::string& comp, const std::string& name)
{
  zel_engine_param* p = rig.in_engine_param(comp, name);
  return p ? p->connections.size() : 0;
}

bool has(const std::vector<std::string>& lines, const std::string& line)
{
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class selector_engine : public ::testing::Test {
 protected:
  library_engine_rig rig{library()};
  module_float_selector* sel = nullptr;

  void SetUp() override
  {
    ASSERT_NE(rig.add("selectors;float_selector", "sel"), nullptr);
    ASSERT_NE(rig.add("test;constant", "src"), nullptr);
    sel = static_cast<module_float_selector*>(rig.module("sel"));
  }
  void source(float v) { static_cast<zel_test::rig_constant*>(rig.module("src"))->value->set(v, 0); }
  // A frame, then a command: the engine re-declares after the commands it runs.
  std::vector<std::string> frame_and_command()
  {
    rig.frame();
    return rig.run({"fps"});
  }
};

}  // namespace

TEST_F(selector_engine, values_set_while_sixteen_inputs_exist_survive_the_first_trim)
{
  rig.run({"param_set sel float_7 0.5", "param_set sel inputs 8"});
  ASSERT_TRUE(rig.connect("sel", "float_9", "src", "value"));
  ASSERT_TRUE(rig.connect("sel", "float_2", "src", "value"));
  source(2.25f);
  const std::vector<std::string> replies = frame_and_command();
  EXPECT_TRUE(has(replies, "in_param_spec sel " + float_spec(8) + " c")) << ::testing::PrintToString(replies);
  EXPECT_TRUE(has(replies, "param_connect_volatile sel float_2 src value 0")) << ::testing::PrintToString(replies);
  EXPECT_EQ(sel->last_index, 7);
  EXPECT_TRUE(sel->inputs_current);
  EXPECT_EQ(in_float(rig, "sel", "float_7"), 0.5f);
  EXPECT_EQ(rig.in_param("sel", "float_8"), nullptr);
  EXPECT_EQ(rig.in_param("sel", "float_9"), nullptr);
  EXPECT_EQ(connections(rig, "sel", "float_2"), 1u);

  rig.run({"param_set sel index 7"});
  rig.frame();
  EXPECT_EQ(rig.out_float("sel", "result"), 0.5f);
  rig.run({"param_set sel index 2"});
  rig.frame();
  EXPECT_EQ(rig.out_float("sel", "result"), 2.25f);
}

TEST_F(selector_engine, raising_the_count_keeps_the_first_inputs)
{
  frame_and_command();  // 16 down to the default 3
  ASSERT_EQ(sel->last_index, 2);
  rig.run({"param_set sel float_0 1.5", "param_set sel float_2 4.5", "param_set sel wrap 1", "param_set sel index 1"});
  ASSERT_TRUE(rig.connect("sel", "float_1", "src", "value"));
  source(3.0f);
  rig.frame();
  EXPECT_EQ(rig.out_float("sel", "result"), 3.0f);

  rig.run({"param_set sel inputs 5", "param_set sel float_1 9"});
  rig.frame();  // the count changed: nothing is selected until the inputs are re-declared
  EXPECT_FALSE(sel->inputs_current);
  EXPECT_EQ(rig.out_float("sel", "result"), 3.0f);
  const std::vector<std::string> replies = rig.run({"fps"});
  EXPECT_TRUE(has(replies, "in_param_spec sel " + float_spec(5) + " c")) << ::testing::PrintToString(replies);
  EXPECT_TRUE(has(replies, "param_connect_volatile sel float_1 src value 0"));
  EXPECT_EQ(in_float(rig, "sel", "float_0"), 1.5f);
  EXPECT_EQ(in_float(rig, "sel", "float_2"), 4.5f);
  EXPECT_EQ(in_float(rig, "sel", "float_3"), 0.0f);
  EXPECT_EQ(in_float(rig, "sel", "float_4"), 0.0f);
  EXPECT_EQ(connections(rig, "sel", "float_1"), 1u);
  EXPECT_EQ(static_cast<zel_module_param_int*>(rig.in_param("sel", "wrap"))->value_current[0], 1);
  rig.run({"param_set sel index 9"});
  rig.frame();
  EXPECT_EQ(rig.out_float("sel", "result"), 0.0f);  // None_Freeze: the last input, now float_4
  rig.run({"param_set sel float_4 8"});
  rig.frame();
  EXPECT_EQ(rig.out_float("sel", "result"), 8.0f);
}

TEST_F(selector_engine, sixteen_inputs_select_from_the_first_run)
{
  rig.run({"param_set sel inputs 16", "param_set sel float_15 6.5", "param_set sel index 15"});
  const std::vector<std::string> replies = frame_and_command();
  EXPECT_EQ(rig.out_float("sel", "result"), 6.5f);
  for (const std::string& r : replies) EXPECT_NE(r.rfind("in_param_spec", 0), 0u) << r;
  EXPECT_NE(rig.in_param("sel", "float_15"), nullptr);
}

TEST_F(selector_engine, a_curve_set_by_a_command_or_a_connection_shows_in_that_frame)
{
  frame_and_command();
  rig.run({"param_set sel float_1 10", "param_set sel interpolation 2", "param_set sel index 0.5"});
  rig.frame();
  EXPECT_NEAR(rig.out_float("sel", "result"), 5.0f, 0.01f);
  zel_sequence line;
  line.items.elements[0].value = 0.0f;
  line.items.elements[0].delay = 1.0f;
  line.items.elements[0].interpolation = ZEL_SEQUENCE_LINEAR;
  line.items.elements[1].value = 0.5f;  // a ramp to a half
  rig.run({"param_set sel sequence " + library_engine_rig::str(line.get_string()), "param_set sel index 0.9"});
  rig.frame();
  EXPECT_NEAR(rig.out_float("sel", "result"), 4.5f, 0.002f);

  ASSERT_NE(rig.add("test;curve", "curve"), nullptr);
  auto* curve = static_cast<zel_module_param_sequence*>(rig.out_param("curve", "curve"));
  curve->value_current[0] = line;
  ASSERT_TRUE(rig.connect("sel", "sequence", "curve", "curve"));
  rig.frame();
  EXPECT_NEAR(rig.out_float("sel", "result"), 4.5f, 0.002f);
  curve->value_current[0].items.elements[1].value = 1.0f;  // the source's curve changes
  rig.frame();
  EXPECT_NEAR(rig.out_float("sel", "result"), 9.0f, 0.004f);
  curve->value_current[0].items.elements[1].value = 0.25f;
  rig.frame();
  EXPECT_NEAR(rig.out_float("sel", "result"), 2.25f, 0.002f);
}

TEST_F(selector_engine, string_selector_passes_connected_texts)
{
  ASSERT_NE(rig.add("selectors;string_selector", "text"), nullptr);
  frame_and_command();
  rig.run({"param_set text string_0 first", "param_set text string_2 third", "param_set text index 2"});
  rig.frame();
  zel_module_param_abs* r = rig.out_param("text", "result");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(library_engine_rig::str(static_cast<zel_module_param_string*>(r)->value_current[0]), "third");
  rig.run({"param_set text index -1"});  // Wrap: the last input
  rig.frame();
  EXPECT_EQ(library_engine_rig::str(static_cast<zel_module_param_string*>(r)->value_current[0]), "third");
  rig.run({"param_set text index 0.2"});
  rig.frame();
  EXPECT_EQ(library_engine_rig::str(static_cast<zel_module_param_string*>(r)->value_current[0]), "first");
}

// A text set on one selector and copied on by the selectors it feeds is charged to the state in
// every parameter that holds a copy; a copy with no room left is refused, the input keeps what
// it held and its module says which limit, and the memory comes back when a component goes.
TEST_F(selector_engine, a_text_fanned_out_through_string_selectors_is_charged_and_refused_past_the_state)
{
  const uint64_t mib = 1 << 20;
  zel_state_budget* budget = rig.engine->engine_info.budget();
  const int fed = 6;
  ASSERT_NE(rig.add("selectors;string_selector", "a"), nullptr);
  for (int k = 0; k < fed; k++) {
    const std::string b = "b" + std::to_string(k);
    ASSERT_NE(rig.add("selectors;string_selector", b), nullptr);
    ASSERT_TRUE(rig.connect(b, "string_0", "a", "result"));
  }
  frame_and_command();
  // All but 12 MiB of the state's memory is taken already: the text held by the first selector
  // (its input, its result and the result's suggestion) and by two of those it feeds (input and
  // result, each with its suggestion) fits, a third does not.
  const uint64_t before = budget->bytes_used();
  ASSERT_TRUE(budget->take(zel_limits::state_memory_bytes.value - before - 12 * mib));
  const std::string text(mib, 'x');
  rig.run({"param_set a string_0 " + text});
  rig.frame();

  auto result = [&](const std::string& comp) {
    return library_engine_rig::str(static_cast<zel_module_param_string*>(rig.out_param(comp, "result"))->value_current[0]);
  };
  int holding = 0;
  for (int k = 0; k < fed; k++) {
    const std::string b = "b" + std::to_string(k);
    if (result(b) == text) {
      holding++;
    } else {
      EXPECT_EQ(result(b), "");
      EXPECT_NE(library_engine_rig::str(rig.module(b)->message).find("state_memory_bytes (536870912)"), std::string::npos)
          << library_engine_rig::str(rig.module(b)->message);
    }
  }
  EXPECT_EQ(holding, 2);
  EXPECT_LE(budget->bytes_used(), zel_limits::state_memory_bytes.value);
  EXPECT_GE(budget->bytes_used(), zel_limits::state_memory_bytes.value - 12 * mib + 11 * mib);

  // A selector that held the text goes: its share comes back, and a refused one takes it.
  for (int k = 0; k < fed; k++) {
    const std::string b = "b" + std::to_string(k);
    if (result(b) != text) continue;
    const uint64_t used = budget->bytes_used();
    rig.run({"component_delete " + b});
    EXPECT_EQ(budget->bytes_used(), used - 4 * mib);
    break;
  }
  rig.frame();
  holding = 0;
  for (int k = 0; k < fed; k++) {
    const std::string b = "b" + std::to_string(k);
    if (rig.module(b) && result(b) == text) holding++;
  }
  EXPECT_EQ(holding, 2);
  budget->give(zel_limits::state_memory_bytes.value - before - 12 * mib);
}
