// A graph with two macro levels, aliases of aliases and interpolated values, built, edited,
// cloned, dumped, copied and torn down through command lines alone, every reply exact and the
// invariants checked after every line and frame.
#include <cmath>

#include <gtest/gtest.h>

#include "commands_test_support.h"

using namespace commands_test;

namespace {

// Builds the expected dump in replay order: a macro before its members, a member before its
// values, an alias before the line that uses it (core's out before the connection to mix, core's
// level before gain). The outermost macro carries its size but no position. The link from src into
// gain lies outside the macro and is left out, and the inputs gen.a and mix.a, fed through
// connections, get no param_set line.
std::vector<std::string> dump_of(const std::string& word, const std::string& name, const std::string& rest)
{
  const std::string add = word + "_add " + name + " ";
  return {
      add + "{macro_create $$name 1.000000}",
      add + "{macro_create $$name.core 1.000000 1.000000 0.500000}",
      add + "{component_create test;float $$name.core.gen 2.000000 2.000000}",
      add + "{component_create test;float $$name.mix 3.000000 3.000000}",
      add + "{param_set $$name.mix b 1.00000000000000000000}",
      add + "{component_create test;vec $$name.vec 5.000000 5.000000}",
      add + "{param_set $$name.vec v3 1.00000000000000000000,2.00000000000000000000,3.00000000000000000000}",
      // A quaternion starts as the identity, which differs from its (zero) default.
      add + "{param_set $$name.vec q 0.00000000000000000000,0.00000000000000000000,0.00000000000000000000,1."
            "00000000000000000000}",
      add + "{param_alias mixed:float 1 $$name mixed $$name.mix x}",
      add + "{param_alias out:float 1 $$name.core out $$name.core.gen x}",
      add + "{param_connect $$name.mix a $$name.core out}",
      add + "{param_alias level:float -1 $$name.core level $$name.core.gen a}",
      add + "{param_alias gain:float -1 $$name gain $$name.core level}",
      word + "_complete " + name + " " + rest,
  };
}

// src.a after n interpolation steps.
double moved(int n) { return 2.0 - 1.75 * std::pow(0.8, n); }

}  // namespace

// The phases build on one another in a single fixture, and src.a keeps moving in every frame. The
// argument of moved() is therefore the number of frames run so far: 10 after the build, 11 after
// the edits, 12 with the copy and 13 after its removal. Adding or dropping a frame shifts all
// later expectations.
TEST(scenario, two_macro_levels_built_edited_cloned_and_dumped_through_commands)
{
  engine_fixture f;
  // The order matters: outer.level can be put on outer.inner.level only once that alias exists,
  // and outer.mix is connected to the alias out after it was made.
  const std::vector<step> build = {
      {"macro_create outer 0 0 1", {"component_create_ok outer macro 0 0 1"}},
      {"macro_create outer.inner 1 1 0.5", {"component_create_ok outer.inner macro 1 1 0.5"}},
      {"component_create test;float outer.inner.gen 2 2",
       {"component_create_ok outer.inner.gen parameters 2 2 test;float", "in_param_spec outer.inner.gen a:float,b:float",
        "out_param_spec outer.inner.gen x:float"}},
      {"component_create test;float outer.mix 3 3",
       {"component_create_ok outer.mix parameters 3 3 test;float", "in_param_spec outer.mix a:float,b:float",
        "out_param_spec outer.mix x:float"}},
      {"component_create test;float src 0 0",
       {"component_create_ok src parameters 0 0 test;float", "in_param_spec src a:float,b:float",
        "out_param_spec src x:float"}},
      {"component_create test;vec vec 9 9",
       {"component_create_ok vec parameters 9 9 test;vec", "in_param_spec vec v3:float3,v4:float4,q:quaternion,n:int",
        "out_param_spec vec o3:float3"}},
      {"param_alias level:float -1 outer.inner level outer.inner.gen a",
       {"param_alias_ok level:float -1 outer.inner level outer.inner.gen a 0"}},
      {"param_alias level:float -1 outer level outer.inner level",
       {"param_alias_ok level:float -1 outer level outer.inner level 0"}},
      {"param_alias out:float 1 outer.inner out outer.inner.gen x",
       {"param_alias_ok out:float 1 outer.inner out outer.inner.gen x 0"}},
      {"param_connect outer.mix a outer.inner out", {"param_connect_volatile outer.mix a outer.inner out 0"}},
      {"param_alias mixed:float 1 outer mixed outer.mix x", {"param_alias_ok mixed:float 1 outer mixed outer.mix x 0"}},
      {"param_connect outer level src x", {"param_connect_volatile outer level src x 0"}},
      {"param_connect screen0 f0 outer mixed", {"param_connect_volatile screen0 f0 outer mixed 0"}},
      {"param_set_interpolate src a 2 4", {}},
  };
  for (const step& s : build) EXPECT_EQ(f.run(s.line), s.replies) << s.line;
  ASSERT_EQ(f.fault, "");

  // The interpolation moves src.a from its default 0.25 a fifth of the rest of the way to 2 per
  // frame of 0.05 s; its
  // value travels src -> outer.level -> outer.inner.level -> gen -> outer.inner.out -> mix ->
  // outer.mixed -> screen0.
  for (int i = 0; i < 10; ++i) f.frame(0.05);
  // This pointer is read until outer is deleted; screen0 stays in the graph through all the edits,
  // so it is not fetched again.
  zel_module_param_abs* f0 = f.in_param("screen0", "f0")->module_param;
  // With moved(n) = 2 - 1.75 * 0.8^n, the start is 0.25, the first frame gives 0.6 and the tenth
  // about 1.812. Here mix.b is still 0, so mix adds nothing.
  EXPECT_NEAR(get_float(f0), moved(10), 1e-5);

  // The expected text of param_get is read while this list is being built, before any of its lines
  // runs, which is why it still uses the old name outer.inner.gen. No frame runs between that and
  // the command, so the value is the same when it is asked for through the alias gain.
  const std::vector<step> edit = {
      {"ps outer.mix b 1", {}},
      {"component_rename outer.inner core", {"component_rename_ok outer.inner core"}},
      {"pa_ren outer level gain -1", {"pa_ren_ok outer level gain -1"}},
      {"component_assign outer vec 5 5", {"component_assign_ok outer vec 5 5"}},
      {"param_set_interpolate outer.vec v3 1,2,3 50", {}},
      {"param_get outer gain", {"param_get_ok outer gain {" + str(f.in_param("outer.inner.gen", "a")->get_string()) + "}"}},
  };
  for (const step& s : edit) EXPECT_EQ(f.run(s.line), s.replies) << s.line;
  // Renaming inner carried its member along to outer.core.gen, and the assigned vec is now listed
  // as outer.vec instead of at the top level.
  EXPECT_EQ(f.names(), (std::vector<std::string>{"outer", "outer.core", "outer.core.gen", "outer.mix", "outer.vec",
                                                 "screen0", "src"}));
  f.frame(0.05);
  // The added 1 is mix.b from the first edit. The same frame brings outer.vec.v3 to 1,2,3 at speed
  // 50, which the dumps below expect as its value.
  EXPECT_NEAR(get_float(f0), moved(11) + 1.0, 1e-5);
  ASSERT_EQ(f.fault, "");

  // Copies as command lines, under both reply words.
  EXPECT_EQ(f.run("component_clone outer tag"), dump_of("component_clone", "outer", "tag"));
  EXPECT_EQ(f.run("macro_dump outer tag"), dump_of("macro_dump", "outer", "tag"));

  // The dump replayed under another name rebuilds the same macro.
  std::vector<std::string> script;
  for (const std::string& line : f.raw("macro_dump outer x")) {
    const std::vector<std::string> w = words_of(line);
    // The closing _complete line carries no command.
    if (w[0] != "macro_dump_add") continue;
    std::string text;
    ASSERT_TRUE(unb64(w[2], text));
    // A line can hold the placeholder more than once, as the connections do; the loop ends because
    // the new name does not contain it.
    for (size_t at; (at = text.find("$$name")) != std::string::npos;) text.replace(at, 6, "twin");
    const std::vector<std::string> tw = words_of(text);
    // The outermost macro_create has three words and lacks the position that the command requires,
    // so 0 0 is put in. The nested one has its position already and stays as it is.
    if (tw[0] == "macro_create" && tw.size() == 3) text = "macro_create twin 0 0 " + tw[2];
    script.push_back(text);
  }
  const std::vector<std::string> replies = f.run_all(script);
  // Counts the refusals among all replies of the replay; a single one would mean that the lines
  // are not in an order that can be replayed.
  EXPECT_EQ(std::count_if(replies.begin(), replies.end(),
                          [](const std::string& r) { return r.rfind("alert_fail", 0) == 0 || r.rfind("invalid", 0) == 0; }),
            0);
  EXPECT_EQ(f.run("macro_dump twin x"), dump_of("macro_dump", "twin", "x"));
  // The dump left out the link from src, so the copy has to be connected to it by hand before it
  // can follow the original.
  f.run_all({"param_connect twin gain src x", "param_connect screen0 f1 twin mixed"});
  f.frame(0.05);
  // Exact equality is meant: both macros do the same arithmetic on the same src.x in the same
  // frame.
  EXPECT_EQ(get_float(f.in_param("screen0", "f1")->module_param), get_float(f0));

  // Torn down again: the copy's members go with it, the original keeps working.
  EXPECT_EQ(f.run("component_delete twin"), (std::vector<std::string>{"component_delete_ok twin"}));
  EXPECT_EQ(f.names(), (std::vector<std::string>{"outer", "outer.core", "outer.core.gen", "outer.mix", "outer.vec",
                                                 "screen0", "src"}));
  // Deleting the copy must also drop the connection that led from it to the screen.
  EXPECT_TRUE(f.in_param("screen0", "f1")->channel->connections.empty());
  f.frame(0.05);
  EXPECT_NEAR(get_float(f0), moved(13) + 1.0, 1e-5);
  EXPECT_EQ(f.run("component_delete outer"), (std::vector<std::string>{"component_delete_ok outer"}));
  EXPECT_EQ(f.names(), (std::vector<std::string>{"screen0", "src"}));
  // One more frame after the source of f0 is gone, while src is still in the graph.
  f.frame(0.05);
  EXPECT_EQ(f.fault, "");
}
