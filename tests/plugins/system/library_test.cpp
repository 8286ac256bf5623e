// The system library's entry functions, its module table word for word and its place in the
// real registry.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "module/zel_module.h"
#include "module/zel_module_list.h"
#include "module/zel_module_param.h"
#include "zel_builtin_modules.h"

namespace {

std::string str(const zel_string& s) { return std::string(s.zero_add(), s.size()); }

// The number of modules and also the first index past the table, whose rows run from 0 to 9. Both
// change together when a module is added.
constexpr uint64_t built = 10;

// One row of the library: the index its entry functions take and what the module says about
// itself. The creation order can differ from the specification: the blocker's names render_in
// first, but block is created first.
struct described {
  uint64_t index;
  const char* identifier;
  const char* description;
  const char* in_spec;
  const char* out_spec;
  bool tunnel;
  int output;
  std::vector<std::string> inputs, outputs;  // creation order
};

// The texts are compared character by character, so uneven spacing and line breaks belong to the
// expected value. A double bar in an identifier separates aliases, which the registry test looks
// up one by one.
const std::vector<described> table = {
    {0, "system;shutdown",
     "If the shutdown value is above 1.0\nZELu is shut down. This is\nmainly intended to end automatic\n"
     "presentations such as demos etc.",
     "shutdown:float", "render_out:render", false, 0, {"shutdown"}, {"render_out"}},
    {1, "system;time",
     "The outputs of this module need some\nexplanation. The normal time is bound\nto the timeline used when "
     "creating a\npresentation. The 'real' is pure\noperating system time, that is -\nwill be updated even if the "
     "sequenced\ntime is stopped. In most cases you\n|||\nwant to use the normal time unless you're\ncreating a "
     "presentation and know that\nyou need real time. Time is total\ntime elapsed, dtime is the time that\npassed "
     "since the last frame.",
     "", "normal:complex{time:float,dtime:float},real:complex{r_time:float,r_dtime:float}", false, 0, {},
     {"time", "dtime", "r_time", "r_dtime"}},
    {2, "system;blocker",
     "Blocks a rendering chain.If the control value is lessthan 0.5 the chain is blocked,if higher or equal it's run.",
     "render_in:render,block:float", "render_out:render", true, 0, {"block", "render_in"}, {"render_out"}},
    {3, "system;clock", "", "",
     "clock:complex{year:float,month:float,dayofweek:float,day:float,hour:float,hour12:float,minute:float,second:"
     "float,millisecond:float}",
     false, 0, {}, {"year", "month", "dayofweek", "day", "hour", "hour12", "minute", "second", "millisecond"}},
    {4, "system;system_sequencer_control", "",
     "trig_play:float,trig_stop:float,trig_rewind:float,trig_set_time:float", "", false, 1,
     {"trig_play", "trig_stop", "trig_rewind", "trig_set_time"}, {}},
    {5, "system;blocker_loading",
     "Runs a rendering chainOnly when the engine is loading and timeseconds after that. Useful for \"loading\" "
     "overlays.",
     "render_in:render,fadeout_time:float", "render_out:render,fadeout_out:float", true, 0,
     {"fadeout_time", "render_in"}, {"render_out", "fadeout_out"}},
    {6, "system;filesystem;file_chooser", "chooses either of the files in a directory\nspecified by path",
     "directory_path:resource?default_controller=controller_edit,file_id:float",
     "filename_result:resource,filename_count:float", false, 0, {"directory_path", "file_id"},
     {"filename_result", "filename_count"}},
    {7, "string;converters;res_to_str||string;res_to_str", "converts a resource string to a normal string",
     "resource_in:resource", "string_out:string", false, 0, {"resource_in"}, {"string_out"}},
    {8, "renderers;state_loader||system;state_loader", "", "filename:resource", "render_out:render", false, 0,
     {"filename"}, {"render_out"}},
    // No joystick on this machine.
    {9, "system;joystick", "Joystick input", "", "no_joystick_detected:complex{}", false, 0, {}, {}},
};

std::vector<std::string> names(zel_module_param_list& list)
{
  std::vector<std::string> r;
  for (uint64_t i = 0; i < list.params.size(); ++i) r.push_back(str(list.params[i]->name));
  return r;
}

TEST(system_library, counts_the_modules_built_so_far)
{
  // The count must not depend on the environment: null and one with an entry give the same number.
  EXPECT_EQ(zel_module_system_nm(nullptr), built);
  zel_engine_environment environment;
  environment.entries.push_back(zel_string("/somewhere/"));
  EXPECT_EQ(zel_module_system_nm(&environment), built);
}

TEST(system_library, nothing_above_the_table_and_destroy_leaves_what_it_does_not_own)
{
  EXPECT_EQ(zel_module_system_cm(built, nullptr), nullptr);
  EXPECT_EQ(zel_module_system_cm(10, nullptr), nullptr);
  // The largest index would wrap to 0 in a bounds check that adds one to it.
  EXPECT_EQ(zel_module_system_cm(~0ull, nullptr), nullptr);
  // A null module with an index inside the table must be accepted and do nothing.
  zel_module_system_dm(nullptr, 0);
  zel_module* m = zel_module_system_cm(1, nullptr);
  ASSERT_NE(m, nullptr);
  // The index decides whether the library deletes, so one past the table leaves the module alive
  // and the caller still owns it. The call with index 1 at the end frees it.
  zel_module_system_dm(m, 10);  // not deleted: still usable
  zel_module_info info;
  m->module_info(&info);
  EXPECT_EQ(str(info.identifier), "system;time");
  zel_module_system_dm(m, 1);
}

TEST(system_library, every_module_describes_itself_word_for_word)
{
  for (const described& d : table) {
    SCOPED_TRACE(d.identifier);
    zel_module* m = zel_module_system_cm(d.index, nullptr);
    ASSERT_NE(m, nullptr);
    // False until declare_params has run, so this has to be checked before the parameters are
    // declared.
    EXPECT_FALSE(m->loading_done);
    zel_module_param_list in, out;
    m->declare_params(in, out);
    EXPECT_TRUE(m->loading_done);  // no module of the library holds a state's loading back
    zel_module_info info;
    m->module_info(&info);
    EXPECT_EQ(str(info.identifier), d.identifier);
    EXPECT_EQ(str(info.description), d.description);
    EXPECT_EQ(str(info.in_param_spec), d.in_spec);
    EXPECT_EQ(str(info.out_param_spec), d.out_spec);
    EXPECT_EQ(str(info.component_class), "system");
    EXPECT_EQ(info.tunnel, d.tunnel);
    EXPECT_EQ(info.output, d.output);
    EXPECT_EQ(names(in), d.inputs);
    EXPECT_EQ(names(out), d.outputs);
    for (uint64_t i = 0; i < in.params.size(); ++i) {
      EXPECT_FALSE(in.params[i]->required);
      EXPECT_FALSE(in.params[i]->critical);
      // Only the blockers' render inputs ask for activation first.
      EXPECT_EQ(in.params[i]->run_activate_offscreen, str(in.params[i]->name) == "render_in");
    }
    // Takes the index the module was created with, since the same pointer with an index past the
    // table would be left undeleted.
    zel_module_system_dm(m, d.index);
  }
}

// Defaults published by declare_params (the sequencer's triggers have none).
TEST(system_library, defaults)
{
  // The flag input picks the list to search. NAN can mark a parameter without a default because no
  // default is NAN, and it has to be tested with isnan, as it doesn't equal itself.
  struct expected_default {
    uint64_t index;
    bool input;
    const char* name;
    float value;  // NAN: nothing published
  };
  // By the modules' own descriptions these start values are harmless: shutdown at 0 is below its
  // limit of 1, and block at 1 is above 0.5, so the chain runs.
  const std::vector<expected_default> defaults = {
      {0, true, "shutdown", 0.0f},      {2, true, "block", 1.0f},        {5, true, "fadeout_time", 1.0f},
      {5, false, "fadeout_out", 1.0f},  {4, true, "trig_set_time", -0.01f}, {4, true, "trig_play", NAN},
      {4, true, "trig_stop", NAN},      {4, true, "trig_rewind", NAN},   {1, false, "r_dtime", 0.0f},
      {3, false, "millisecond", 0.0f},
  };
  for (const expected_default& d : defaults) {
    SCOPED_TRACE(d.name);
    zel_module* m = zel_module_system_cm(d.index, nullptr);
    zel_module_param_list in, out;
    m->declare_params(in, out);
    zel_module_param_list& list = d.input ? in : out;
    zel_module_param_float* p = nullptr;
    // Parameters are matched by name and the cast to float is unchecked, so a row may name float
    // parameters only.
    for (uint64_t i = 0; i < list.params.size(); ++i)
      if (str(list.params[i]->name) == d.name) p = static_cast<zel_module_param_float*>(list.params[i]);
    ASSERT_NE(p, nullptr);
    // Without a default the value pointer is left alone. With one, the current and the suggested
    // value must both hold it, and the parameter must count as valid and locally set.
    if (std::isnan(d.value)) {
      EXPECT_FALSE(p->valid);
    } else {
      ASSERT_NE(p->value_current, nullptr);
      EXPECT_EQ(p->value_current[0], d.value);
      EXPECT_EQ(p->value_suggestion[0], d.value);
      EXPECT_TRUE(p->valid && p->locally_set);
    }
    zel_module_system_dm(m, d.index);
  }
}

TEST(system_library, the_real_registry_offers_every_built_module)
{
  // Creating the registry may print, and capturing keeps that out of the test's output. The text
  // is dropped.
  testing::internal::CaptureStdout();
  zel_module_list_abs* list = zel_module_list_factory_create();
  testing::internal::GetCapturedStdout();
  for (const described& d : table) {
    // Every alias is a key of its own.
    const std::string all = d.identifier;
    // Splits the identifier at each double bar. For a||b the first bar is at 1, giving a and a new
    // start of 3. No bar follows, so the key runs to the end at 4 and gives b, and the start of 6
    // ends the loop.
    for (size_t start = 0; start <= all.size();) {
      size_t bar = all.find("||", start);
      if (bar == std::string::npos) bar = all.size();
      const std::string key = all.substr(start, bar - start);
      EXPECT_TRUE(list->find(zel_string(key.c_str()))) << key;
      // Being found is not enough: each alias must also create a module, which goes back to the
      // list before the next key, and before the list itself is destroyed.
      zel_module* m = list->load_module_by_name(zel_string(key.c_str()));
      ASSERT_NE(m, nullptr) << key;
      list->unload_module(m);
      start = bar + 2;
    }
  }
  zel_module_list_factory_destroy(list);
}

}  // namespace
