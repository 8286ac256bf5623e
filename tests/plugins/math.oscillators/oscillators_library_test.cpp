// The library's table, texts and parameter lists as the registry and the component see them.
#include <gtest/gtest.h>

#include "oscillators_test_support.h"
#include "zel_float_sequencer.h"

using namespace osc_test;
using zel_test::str;

namespace {

// Expected registration data of one module. The names are compared as whole vectors, so a missing,
// extra or moved parameter fails just as a renamed one does.
struct module_texts {
  const char* identifier;
  const char* description;
  const char* in_spec;
  const char* out_spec;
  std::vector<std::string> inputs;  // creation order
  std::vector<std::string> outputs;
};

// Row i describes the module made with index i, so the rows must keep the order of the indices in
// oscillators_test_support.h. The compiler joins neighbouring literals, so where a text is split
// here has no effect, while the \n escapes inside it do count. Creation order is not the order of
// the spec: the oscillator's spec lists freq second, yet freq is created fifth.
const module_texts texts[] = {
    {"maths;oscillators;oscillator",
     "This oscillator can iterate over\ntime, random or by external source\n(float param). It can give noise\n(random) "
     "values, sin wave,saw or\nsquare.\nThe resulting float value ranges from\nofs-amp up to ofs+amp.",
     "osc:complex{osc_type:enum?noise|sin|saw|square|triangle|quadratic,freq:float,amp:float,ofs:float,phase:float?"
     "help=`Not often useful,\nbut it shifts time back and forth.`,},options:complex{time_source:enum?operating_"
     "system|sequence,drive_type:enum?time_internal_absolute|time_internal_relative|external,drive:float}",
     "float:float",
     {"osc_type", "amp", "ofs", "phase", "freq", "drive", "time_source", "drive_type"},
     {"float"}},
    {"maths;oscillators;float_sequencer", "",
     "float_sequence:sequence,length:float,options:complex{behaviour:enum?oscillating|trigger|trigger_pingpong|"
     "trigger_sync,time_source:enum?operating_system|sequence,trigger:float,trigger_reverse:float,drive_type:enum?"
     "time_internal_relative|external,drive:float}",
     "float:float",
     {"float_sequence", "behaviour", "trigger", "trigger_reverse", "length", "drive", "time_source", "drive_type"},
     {"float"}},
    {"maths;oscillators;inside_range",
     "outputs 1 when Sound levels\nare inside the min / max range \nuseful for beat detection. \nrandomness must be "
     "between 0 and 100\n",
     "sound_in:float,range_low:float,range_high:float,randomness:float",
     "every_beat:float,random_beat:float,in_range:float",
     {"sound_in", "range_low", "range_high", "randomness"},
     {"every_beat", "random_beat", "in_range"}},
    {"maths;oscillators;pulse_oscillator",
     "Like a normal oscillator,/nbut it pulses to 50% and /n pauses until the next pulse /n",
     "osc:complex{trigger:float,fade_speed:float,amp:float,}", "result1:float", {"trigger", "amp", "fade_speed"},
     {"result1"}},
};

std::vector<std::string> names(const zel_module_param_list& list)
{
  // Keeps the order of the list, which is what lets the comparison with module_texts check
  // creation order too. An empty list gives an empty vector.
  std::vector<std::string> r;
  for (uint64_t i = 0; i < list.params.size(); i++) r.push_back(str(list.params.elements[i]->name));
  return r;
}

}  // namespace

TEST(math_oscillators_library, four_modules_and_nothing_past_them)
{
  EXPECT_EQ(zel_module_math_oscillators_nm(nullptr), 4u);
  // 4 is the first index past the table, the one an off-by-one bound would let through.
  for (uint64_t index : {4u, 5u, 1000u}) EXPECT_EQ(zel_module_math_oscillators_cm(index, nullptr), nullptr);
  // The destroy function ignores an index past the table and a null module.
  zel_module* m = zel_module_math_oscillators_cm(0, nullptr);
  zel_module_math_oscillators_dm(nullptr, 0);
  zel_module_math_oscillators_dm(m, 0);
}

TEST(math_oscillators_library, texts_and_parameters_of_every_module)
{
  for (uint64_t index = 0; index < 4; index++) {
    // Puts the row index into the failure messages, since the same expectations run for four
    // modules.
    SCOPED_TRACE(index);
    const module_texts& t = texts[index];
    // Nothing is called between this constructor and the checks, so info, in and out have to be
    // filled by construction alone.
    timed_module m(index);
    EXPECT_EQ(str(m.info.identifier), t.identifier);
    EXPECT_EQ(str(m.info.description), t.description);
    EXPECT_EQ(str(m.info.in_param_spec), t.in_spec);
    EXPECT_EQ(str(m.info.out_param_spec), t.out_spec);
    EXPECT_EQ(str(m.info.component_class), "parameters");
    EXPECT_EQ(m.info.output, 0);
    EXPECT_FALSE(m.info.tunnel);
    EXPECT_EQ(names(m.in), t.inputs);
    EXPECT_EQ(names(m.out), t.outputs);
    // Expected although the module has not been run yet.
    EXPECT_TRUE(m.module->loading_done);
    for (uint64_t i = 0; i < m.in.params.size(); i++) {
      EXPECT_FALSE(m.in.params.elements[i]->required);
      EXPECT_FALSE(m.in.params.elements[i]->critical);
    }
  }
}

TEST(math_oscillators_library, values_after_declare)
{
  timed_module osc(oscillator);
  // Enum inputs are read through the int type, so the expected value is a number and not one of
  // the names in the spec.
  EXPECT_EQ(osc.input<ZEL_PARAM_INT>("osc_type")->value_current[0], 1);
  EXPECT_EQ(osc.input<ZEL_PARAM_FLOAT>("freq")->value_current[0], 1.0f);
  EXPECT_EQ(osc.input<ZEL_PARAM_FLOAT>("amp")->value_current[0], 0.5f);
  EXPECT_EQ(osc.input<ZEL_PARAM_FLOAT>("ofs")->value_current[0], 0.5f);
  EXPECT_EQ(osc.input<ZEL_PARAM_FLOAT>("phase")->value_current[0], 0.0f);
  EXPECT_EQ(osc.input<ZEL_PARAM_INT>("time_source")->value_current[0], 0);
  EXPECT_EQ(osc.input<ZEL_PARAM_INT>("drive_type")->value_current[0], 1);
  EXPECT_EQ(osc.input<ZEL_PARAM_FLOAT>("drive")->value_current[0], 1.0f);
  EXPECT_EQ(osc.result("float"), 0.0f);

  timed_module pulse(pulse_oscillator);
  EXPECT_EQ(pulse.input<ZEL_PARAM_FLOAT>("trigger")->value_current[0], 0.0f);
  EXPECT_EQ(pulse.input<ZEL_PARAM_FLOAT>("amp")->value_current[0], 0.5f);
  EXPECT_EQ(pulse.input<ZEL_PARAM_FLOAT>("fade_speed")->value_current[0], 1.0f);
  EXPECT_EQ(pulse.result("result1"), 0.0f);

  timed_module range(inside_range);
  EXPECT_EQ(range.input<ZEL_PARAM_FLOAT>("range_low")->value_current[0], 0.5f);
  EXPECT_EQ(range.input<ZEL_PARAM_FLOAT>("range_high")->value_current[0], 1.0f);
  EXPECT_EQ(range.input<ZEL_PARAM_FLOAT>("randomness")->value_current[0], 0.5f);
  EXPECT_EQ(range.result("every_beat"), 0.0f);
  // 10 cannot be mistaken for the result of a beat, which is 0 or 1. The random share test in
  // pulse_range_test.cpp finds it still in place after a run without a beat.
  EXPECT_EQ(range.result("random_beat"), 10.0f);
  EXPECT_EQ(range.result("in_range"), 0.0f);

  // Only the curve and length are given values; the rest are the component's zeros.
  zel_test::driven_module bare(zel_module_math_oscillators_cm, zel_module_math_oscillators_dm, float_sequencer, false);
  // Called directly, so the checks below see what declare_params leaves by itself, before anything
  // else has set a value.
  bare.module->declare_params(bare.in, bare.out);
  // With float_sequence and length these six make up the eight inputs of the module's row in
  // texts.
  for (const char* name : {"behaviour", "trigger", "trigger_reverse", "drive", "time_source", "drive_type"})
    EXPECT_FALSE(bare.param(bare.in, name)->valid) << name;
  EXPECT_EQ(bare.input<ZEL_PARAM_FLOAT>("length")->value_current[0], 1.0f);
  zel_module_param_sequence* seq = bare.input<ZEL_PARAM_SEQUENCE>("float_sequence");
  // Ends the test if no curve was declared, so the item counts below are not read from a parameter
  // without a value.
  ASSERT_TRUE(seq->valid);
  EXPECT_EQ(seq->value_current[0].items.used, 2u);
  // The suggestion has to carry the same two items as the current value, not an empty sequence.
  EXPECT_EQ(seq->value_suggestion[0].items.used, 2u);
  // The playing state is kept in the module and not in a parameter, so it is read through the
  // concrete class.
  EXPECT_EQ(bare.as<module_plugin_maths_oscillators_float_sequencer>()->position, 0.0f);
  EXPECT_EQ(bare.as<module_plugin_maths_oscillators_float_sequencer>()->pingpong, 0);
}
