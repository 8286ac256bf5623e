// Macros and the dumps that copy a macro or a component out as command lines: the exact lines
// and their order, and a replay of a dump that rebuilds the same macro under another name.
#include <gtest/gtest.h>

#include "commands_test_support.h"

using namespace commands_test;

namespace {

void play(engine_fixture& f, const std::vector<step>& steps)
{
  for (const step& s : steps) EXPECT_EQ(f.run(s.line), s.replies) << s.line;
  EXPECT_EQ(f.fault, "");
}

// Macro m at (1, 2), size 0.3, with m.c and m.d, the macro m.sub and its member m.sub.e;
// inside connections at one level and across levels, an input alias fed from outside, an
// output alias, and one value that differs from its default.
void dumped_macro(engine_fixture& f)
{
  f.run_all({"macro_create m 1 2 0.3", "component_create test;float m.c 4 5", "component_create test;float m.d 6 7",
             "macro_create m.sub 8 9 0.5", "component_create test;float m.sub.e 1 1",
             "component_create test;float src 0 0", "param_connect m.c a m.d x", "param_alias b:float -1 m b m.c b",
             "param_alias out:float 1 m out m.d x", "param_connect m.sub.e a m.c x", "param_connect m b src x",
             "ps m.d b 1.5"});
  ASSERT_EQ(f.fault, "");
}

std::vector<std::string> macro_lines(const std::string& reply_word, const std::string& name, const std::string& rest)
{
  const std::string add = reply_word + "_add " + name + " ";
  return {
      add + "{macro_create $$name 0.300000}",
      add + "{component_create test;float $$name.c 4.000000 5.000000}",
      add + "{component_create test;float $$name.d 6.000000 7.000000}",
      add + "{param_set $$name.d b 1.50000000000000000000}",
      add + "{macro_create $$name.sub 8.000000 9.000000 0.500000}",
      add + "{component_create test;float $$name.sub.e 1.000000 1.000000}",
      add + "{param_alias out:float 1 $$name out $$name.d x}",
      add + "{param_alias alias_a:float -1 $$name.sub alias_a $$name.sub.e a}",
      add + "{param_connect $$name.sub alias_a $$name.c x}",
      add + "{param_alias b:float -1 $$name b $$name.c b}",
      add + "{param_connect $$name.c a $$name.d x}",
      reply_word + "_complete " + name + " " + rest,
  };
}

}  // namespace

TEST(macro_create, replies_and_refusals)
{
  engine_fixture f;
  f.run("component_create test;float plain 3 3");
  play(f, {
              {"macro_create m 1.0 2 0.30", {"component_create_ok m macro 1.0 2 0.30"}},
              {"macro_create plain 0 0 1", {"alert_fail {macro_create plain 0 0 1} Error {There is already a macro 'plain'}"}},
              {"macro_create m2 0 0", {"invalid_command wrong_number_of_arguments {macro_create m2 0 0}"}},
              {"macro_create m2 0 0 1 1", {"invalid_command wrong_number_of_arguments {macro_create m2 0 0 1 1}"}},
          });
  zel_comp* m = f.comp("m");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(str(m->component_class), "macro");
  EXPECT_EQ(m->module, nullptr);
  EXPECT_EQ(m->position.x, 1.0f);
  EXPECT_EQ(m->position.y, 2.0f);
  EXPECT_EQ(m->size, 0.3f);
  EXPECT_EQ(f.engine.outputs.used, 1u);
  EXPECT_EQ(f.comp("plain")->position.x, 3.0f);
  EXPECT_EQ(str(f.comp("plain")->component_class), "parameters");
}

TEST(macro_prerun, echo_or_alert)
{
  engine_fixture f;
  f.run("macro_create m 0 0 1");
  play(f, {
              {"macro_prerun x y fresh", {"macro_prerun x y fresh"}},
              {"macro_prerun x y fresh and more", {"macro_prerun x y fresh and more"}},
              {"macro_prerun x y m", {"alert_fail {macro_prerun x y m} Error {There is already a macro 'm'}"}},
              {"macro_prerun x y", {"invalid_command wrong_number_of_arguments {macro_prerun x y}"}},
          });
}

TEST(macro_dump, lines_in_order)
{
  engine_fixture f;
  dumped_macro(f);
  play(f, {
              {"macro_dump m tag 7", macro_lines("macro_dump", "m", "tag 7")},
              {"component_clone m tag 7", macro_lines("component_clone", "m", "tag 7")},
              {"macro_dump m", {"invalid_command wrong_number_of_arguments {macro_dump m}"}},
              {"macro_dump nobody tag", {}},
          });
}

TEST(macro_dump, an_empty_macro_and_a_single_component)
{
  engine_fixture f;
  f.run_all({"macro_create e 1 1 0.125", "component_create test;text t 6 7", "component_create test;float src 0 0",
             "ps t s " + b64("a b") + "x", "ps64 t s " + b64("with blanks"), "ps t r some//where",
             "param_connect t s src x"});
  play(f, {
              {"macro_dump e x", {"macro_dump_add e {macro_create $$name 0.125000}", "macro_dump_complete e x"}},
              {"component_clone t a  b",
               {"component_clone_add t {component_create test;text $$name 6.000000 7.000000}",
                "component_clone_add t {ps64 $$name s " + b64("with blanks") + "}",
                "component_clone_add t {ps64 $$name r " + b64("some/where") + "}",
                "component_clone_complete t a  b"}},
          });
}

TEST(macro_dump, a_replayed_dump_rebuilds_the_macro)
{
  engine_fixture f;
  dumped_macro(f);
  std::vector<std::string> script;
  for (const std::string& line : f.raw("macro_dump m x")) {
    const std::vector<std::string> w = words_of(line);
    if (w[0] != "macro_dump_add") continue;
    std::string text;
    ASSERT_TRUE(unb64(w[2], text));
    // The client puts the new name in place of the placeholder, and a position into the line
    // of the macro itself.
    for (size_t at; (at = text.find("$$name")) != std::string::npos;) text.replace(at, 6, "copy");
    std::vector<std::string> tw = words_of(text);
    if (tw[0] == "macro_create" && tw.size() == 3) text = "macro_create copy 0 0 " + tw[2];
    script.push_back(text);
  }
  f.run_all(script);
  ASSERT_EQ(f.fault, "");
  EXPECT_EQ(f.run("macro_dump copy x"), macro_lines("macro_dump", "copy", "x"));
  // The copy works like the original.
  f.run_all({"param_connect screen0 f0 copy.sub.e x", "param_connect screen0 f1 m.sub.e x", "ps copy.d a 2",
             "ps m.d a 2"});
  f.frame(0.02);
  f.frame(0.02);
  EXPECT_EQ(get_float(f.in_param("screen0", "f0")->module_param), 3.5f);
  // The original's input alias is fed from src (0.25), the copy's from nothing.
  EXPECT_EQ(get_float(f.in_param("screen0", "f1")->module_param), 3.75f);
  EXPECT_EQ(f.fault, "");
}
