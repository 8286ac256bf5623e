// Creating, deleting, regrouping, renaming, placing and inspecting components through command
// lines, as transcripts: each line with the exact replies it gets (base64 words decoded by the
// test's own decoder and shown as {text}); the graph's invariants are checked after every line.
#include <gtest/gtest.h>

#include "commands_test_support.h"

using namespace commands_test;

namespace {

// The steps share one engine, so each line meets the state left by those before it and their order
// matters. Replies are compared as whole lists: {} demands that the line stays silent. A mismatch
// does not stop the transcript, and the message names the line concerned.
void play(engine_fixture& f, const std::vector<step>& steps)
{
  for (const step& s : steps) EXPECT_EQ(f.run(s.line), s.replies) << s.line;
  EXPECT_EQ(f.fault, "");
}

}  // namespace

// Too few words are answered with invalid_command and the whole line, while one word too many gets
// no reply at all. In both cases nothing is created, which the checks after the transcript
// confirm: c3 appears in no list.
TEST(component_create, replies_and_refusals)
{
  engine_fixture f;
  play(f, {
              {"component_create test;float c1 1 2",
               {"component_create_ok c1 parameters 1 2 test;float", "in_param_spec c1 a:float,b:float",
                "out_param_spec c1 x:float"}},
              // Words are echoed as typed; the position keeps the numbers.
              {"component_create test;float c2 1.50 -2e0",
               {"component_create_ok c2 parameters 1.50 -2e0 test;float", "in_param_spec c2 a:float,b:float",
                "out_param_spec c2 x:float"}},
              {"component_create test;float c1 5 5",
               {"alert_fail [component_create] Error {There is already a component 'c1'}"}},
              {"component_create no;such c3 0 0",
               {"alert_fail [component_create] Error {Engine does not know the module 'no;such'}"}},
              {"component_create test;float c3 1",
               {"invalid_command wrong_number_of_arguments {component_create test;float c3 1}"}},
              {"component_create", {"invalid_command wrong_number_of_arguments {component_create}"}},
              {"component_create test;float c3 1 2 3", {}},
              {"component_create test;sink out1 0 0",
               {"component_create_ok out1 sink 0 0 test;sink", "in_param_spec out1 f:float", "out_param_spec out1 "}},
          });
  EXPECT_EQ(f.names(), (std::vector<std::string>{"c1", "c2", "out1", "screen0"}));
  // The reply repeated 1.50 and -2e0 letter by letter, but the component holds the parsed values.
  EXPECT_EQ(f.comp("c2")->position.x, 1.5f);
  EXPECT_EQ(f.comp("c2")->position.y, -2.0f);
  EXPECT_EQ(f.comp("c1")->position.x, 1.0f);  // the refused second c1 left it alone
  // Only screen0 and the sink are outputs; the test;float components never enter this list. New
  // outputs go to the end, so out1 stands behind screen0.
  EXPECT_EQ(f.engine.outputs.used, 2u);
  EXPECT_EQ(f.engine.outputs.elements[1], f.comp("out1"));
  // One module each for screen0, c1, c2 and out1. A refused line that had already made its module
  // and not released it would show up as a fifth.
  EXPECT_EQ(f.registry.live, 4);
}

// Every component and macro the state makes is counted in its budget until it is deleted; one
// beyond state_components is refused with an error naming the limit, and the next line goes on.
TEST(component_create, counted_in_the_state_budget_up_to_state_components)
{
  engine_fixture f;
  zel_state_budget* budget = f.engine.get_engine_info()->budget();
  // Read from the limits and not written as a number, so the test follows when the limit changes.
  const uint64_t limit = zel_limits::state_components.value;
  EXPECT_EQ(budget->used(zel_state_budget::components), 0u) << "screen0 is the engine's own";
  // The rest of the state (nested states included) holds all but one.
  ASSERT_TRUE(budget->take(limit - 2, zel_state_budget::components));
  // The count asked for is the one in use plus one. With a limit of 1000, the 998 taken by hand
  // plus c1 and m make 1000, so both c2 and n ask for 1001.
  const std::string beyond = " asks for " + std::to_string(limit + 1) + ", beyond the limit state_components (" +
                             std::to_string(limit) + ")}";
  // A macro costs one just like a component with a module. At the limit, lines that create nothing
  // still work, as param_set shows. Deleting c1 frees exactly one place, which c2 then takes; had
  // the two refusals been counted, that second attempt would fail too.
  play(f, {
              {"component_create test;float c1 0 0",
               {"component_create_ok c1 parameters 0 0 test;float", "in_param_spec c1 a:float,b:float",
                "out_param_spec c1 x:float"}},
              {"macro_create m 0 0 0.5", {"component_create_ok m macro 0 0 0.5"}},
              {"component_create test;float c2 0 0",
               {"alert_fail [component_create] Error {The state's components with 'c2'" + beyond}},
              {"macro_create n 0 0 0.5",
               {"alert_fail {macro_create n 0 0 0.5} Error {The state's components with 'n'" + beyond}},
              {"param_set c1 a 0.25", {}},
              {"component_delete c1", {"component_delete_ok c1"}},
              {"component_create test;float c2 0 0",
               {"component_create_ok c2 parameters 0 0 test;float", "in_param_spec c2 a:float,b:float",
                "out_param_spec c2 x:float"}},
          });
  EXPECT_EQ(f.names(), (std::vector<std::string>{"c2", "m", "screen0"}));
  // c2 and m on top of the share taken by hand: full again, not beyond.
  EXPECT_EQ(budget->used(zel_state_budget::components), limit);
  // Unloading gives back what the state's own components took, here two, and leaves the share
  // taken by hand alone.
  f.engine.unload_state();
  EXPECT_EQ(budget->used(zel_state_budget::components), limit - 2);
  // The test returns its own share, which no component stands for, and so brings the count down to
  // 0.
  budget->give(limit - 2, zel_state_budget::components);
}

// A word that is no number counts as 0, and a number too large for a float is held at the largest
// finite float of its sign, so 1e300 does not turn into infinity. The word nan is accepted as it
// is. None of these refuses the component.
TEST(component_create, numbers_that_are_no_numbers_or_out_of_range)
{
  engine_fixture f;
  f.run("component_create test;float a x1 1e300");
  f.run("component_create test;float b -1e300 nan");
  EXPECT_EQ(f.comp("a")->position.x, 0.0f);
  EXPECT_EQ(f.comp("a")->position.y, 3.4028234663852886e38f);
  EXPECT_EQ(f.comp("b")->position.x, -3.4028234663852886e38f);
  // NaN is the only value that differs from itself, so EXPECT_EQ could not test for it.
  EXPECT_TRUE(f.comp("b")->position.y != f.comp("b")->position.y);
}

// The reply names the module as it was typed, test;based, whereas the component records the
// identifier test;float.
TEST(component_create, base_identifier_and_membership)
{
  engine_fixture f;
  play(f, {
              {"component_create test;based based 0 0",
               {"component_create_ok based parameters 0 0 test;based", "in_param_spec based a:float,b:float",
                "out_param_spec based x:float"}},
              {"macro_create m 0 0 0.5", {"component_create_ok m macro 0 0 0.5"}},
          });
  EXPECT_EQ(str(f.comp("based")->module_identifier), "test;float");
  // The order of these three lines is the point: m exists when m.c is made, but n comes only after
  // n.c. Membership is settled when the component is created, by looking for its macro at that
  // moment.
  f.run("component_create test;float m.c 0 0");
  f.run("component_create test;float n.c 0 0");
  f.run("macro_create n 0 0 1");
  // The link has two ends, the member's parent and the macro's children, and both must agree.
  EXPECT_EQ(f.comp("m.c")->parent, f.comp("m"));
  EXPECT_EQ(f.comp("m")->children, (std::list<zel_comp*>{f.comp("m.c")}));
  EXPECT_EQ(f.comp("n.c")->parent, nullptr);  // its macro came later
  EXPECT_TRUE(f.comp("n")->children.empty());
  EXPECT_EQ(f.fault, "");
}

// Deleting a macro takes its members with it at every depth, together with their entries in the
// parameter sequence and their connections in both directions.
TEST(component_delete, a_macro_with_everything_inside_it)
{
  engine_fixture f;
  // top and m.b feed each other, so the deletion has to clear one connection where the survivor
  // reads and one where it is the source. Parameters of two members, one of them nested, are in
  // the sequence.
  f.run_all({"macro_create m 0 0 1", "component_create test;float m.a 0 0", "component_create test;float m.b 0 0",
             "macro_create m.sub 0 0 1", "component_create test;float m.sub.c 0 0",
             "component_create test;float m-x 0 0", "component_create test;float mx 0 0",
             "component_create test;float m2 0 0", "component_create test;float top 0 0",
             "pseq_p add m.a a", "pseq_p add m.sub.c b", "param_connect top a m.b x",
             "param_connect m.b a top x"});
  ASSERT_EQ(f.fault, "");
  const int modules = f.registry.live;
  // The sequence entries are reported first, one line each, and the delete reply comes last.
  // Members and dropped connections get no line of their own. The line with an extra word is
  // ignored, so top survives it.
  play(f, {
              {"component_delete m",
               {"pseq_p_ok remove m.a a", "pseq_p_ok remove m.sub.c b", "component_delete_ok m"}},
              {"component_delete m", {"alert_fail {component_delete m} Error {Error, component 'm' does not exist!}"}},
              {"component_delete", {"invalid_command wrong_number_of_arguments {component_delete}"}},
              {"component_delete top extra", {}},
          });
  // "m-x" sorts between "m" and "m.a": the members are found all the same, and neighbours with
  // the same beginning stay.
  EXPECT_EQ(f.names(), (std::vector<std::string>{"m-x", "m2", "mx", "screen0", "top"}));
  // Three modules go, those of m.a, m.b and m.sub.c; the macros m and m.sub have none to release.
  EXPECT_EQ(f.registry.live, modules - 3);
  // The reader of a deleted component lost the connection.
  EXPECT_TRUE(f.in_param("top", "a")->connections.empty());
  EXPECT_TRUE(f.in_param("top", "a")->channel->connections.empty());
  // The other direction: top.x was the source for m.b, and the deleted reader must not stay in its
  // records.
  EXPECT_TRUE(f.out_param("top", "x")->connections.empty());
  // The survivors are rendered once more, when a leftover pointer to a deleted member would be
  // followed.
  f.frame(0.02);
  EXPECT_EQ(f.fault, "");
}

TEST(component_delete, an_output_component_leaves_the_output_list)
{
  engine_fixture f;
  f.run_all({"component_create test;sink s1 0 0", "component_create test;sink s2 0 0",
             "component_create test;sink s3 0 0"});
  // Takes one from the middle, so the list has to close a gap and keep the order of the rest.
  f.run("component_delete s2");
  // An ASSERT, because the lines below index the list up to 2.
  ASSERT_EQ(f.engine.outputs.used, 3u);
  EXPECT_EQ(f.engine.outputs.elements[0], f.comp("screen0"));
  EXPECT_EQ(f.engine.outputs.elements[1], f.comp("s1"));
  EXPECT_EQ(f.engine.outputs.elements[2], f.comp("s3"));
  f.frame(0.02);
  EXPECT_EQ(f.fault, "");
}

TEST(component_assign, into_a_macro_with_connections_routed_through_aliases)
{
  engine_fixture f;
  // A chain src, a, b, sink. Moving a and b cuts it at both ends, while the connection between the
  // two stays inside the group.
  f.run_all({"macro_create m 0 0 1", "component_create test;float a 1 1", "component_create test;float b 3 5",
             "component_create test;float src 0 0", "component_create test;sink sink 0 0",
             "param_connect a a src x", "param_connect b a a x", "param_connect sink f b x", "ps src a 2"});
  ASSERT_EQ(f.fault, "");
  play(f, {
              {"component_assign m a,b 10 20", {"component_assign_ok m a,b 10 20"}},
          });
  EXPECT_EQ(f.names(), (std::vector<std::string>{"m", "m.a", "m.b", "screen0", "sink", "src"}));
  // The group is shifted as a whole: a goes from 1 1 to the given 10 20, and b keeps its distance
  // of 2 and 4 from it, which gives 10 + 2 = 12 and 20 + 4 = 24.
  EXPECT_EQ(f.comp("m.a")->position.x, 10.0f);
  EXPECT_EQ(f.comp("m.a")->position.y, 20.0f);
  EXPECT_EQ(f.comp("m.b")->position.x, 12.0f);
  EXPECT_EQ(f.comp("m.b")->position.y, 24.0f);
  EXPECT_EQ(f.comp("m.a")->parent, f.comp("m"));
  EXPECT_EQ(f.comp("m.b")->parent, f.comp("m"));
  // The connections from and to the outside now pass aliases of m.
  ASSERT_EQ(f.comp("m")->in_parameters->params.size(), 1u);
  // One alias on each side is enough: src enters through an input of m and sink reads an output of
  // m. The connection from m.a to m.b lies within m and needs none. The size is asserted since
  // params[0] is read next.
  ASSERT_EQ(f.comp("m")->out_parameters->params.size(), 1u);
  EXPECT_TRUE(f.comp("m")->in_parameters->params[0]->alias);
  EXPECT_TRUE(f.comp("m")->out_parameters->params[0]->alias);
  // And the values still flow: src.x = 2 + 0, a.x = 2 + 0, b.x = 2 + 0, sink.f = 2.
  f.frame(0.02);
  EXPECT_EQ(get_float(f.in_param("sink", "f")->module_param), 2.0f);
  EXPECT_EQ(get_float(f.in_param("m.b", "a")->module_param), 2.0f);
  EXPECT_EQ(f.fault, "");
}

// The steps build on each other: m.a first leaves for the top level, where its name is a, and the
// last step brings it back into m. In between, the refusals must leave it there.
TEST(component_assign, out_to_the_top_level_clashes_and_word_counts)
{
  engine_fixture f;
  f.run_all({"macro_create m 0 0 1", "component_create test;float m.a 0 0", "component_create test;float m.b 0 0",
             "component_create test;float b 7 7", "component_create test;float src 0 0",
             "param_connect m.a a src x"});
  ASSERT_EQ(f.fault, "");
  // A clash is reported as macro name, dot and leaf, so at the top level, where the macro name is
  // empty, it reads .b. Unlike component_create, this command also answers a line with too many
  // words.
  play(f, {
              // A target that does not exist is the top level: word 1 comes back empty.
              {"component_assign nowhere m.a 4 4", {"component_assign_ok  m.a 4 4"}},
              {"component_assign nowhere m.b 0 0",
               {"alert_fail {component_assign nowhere m.b 0 0} Error {Error, there is already a component named .b}"}},
              // Onto its own level: its future name is its own.
              {"component_assign m m.b 0 0",
               {"alert_fail {component_assign m m.b 0 0} Error {Error, there is already a component named m.b}"}},
              {"component_assign m b", {"invalid_command wrong_number_of_arguments {component_assign m b}"}},
              {"component_assign m b 1 2 3",
               {"invalid_command wrong_number_of_arguments {component_assign m b 1 2 3}"}},
              // Names that name no component are passed over; one listed twice moves once.
              {"component_assign m ghost,a,,a 1 1", {"component_assign_ok m ghost,a,,a 1 1"}},
          });
  EXPECT_EQ(f.names(), (std::vector<std::string>{"b", "m", "m.a", "m.b", "screen0", "src"}));
  EXPECT_EQ(f.comp("m.a")->parent, f.comp("m"));
  EXPECT_EQ(f.comp("m.a")->position.x, 1.0f);
  // Two moves have rerouted this connection, out of m and back in; it must neither be lost nor
  // doubled.
  ASSERT_EQ(f.in_param("m.a", "a")->channel->connections.size(), 1u);
  EXPECT_EQ(f.in_param("m.a", "a")->channel->connections[0]->source_component, f.comp("src"));
  // Connecting m.a to screen0 puts it on a path that a frame pulls, so that src.x = 3 + 0 arrives
  // at its input.
  f.run_all({"ps src a 3", "param_connect screen0 f0 m.a x"});
  f.frame(0.02);
  EXPECT_EQ(get_float(f.in_param("m.a", "a")->module_param), 3.0f);
  EXPECT_EQ(f.fault, "");
}

// All checks come before the first change. In the last step x stands before m in the list and
// could move by itself, but the clash found for m holds it back as well.
TEST(component_assign, refused_moves_change_nothing)
{
  engine_fixture f;
  // t.m.sub.c is created without a macro t.m. That leaves the name t.m free and only a member's
  // future name taken, so comparing the listed component alone would miss the clash.
  f.run_all({"macro_create m 0 0 1", "macro_create m.sub 0 0 1", "component_create test;float m.sub.c 0 0",
             "macro_create t 0 0 1", "component_create test;float t.m.sub.c 5 5", "component_create test;float x 0 0"});
  ASSERT_EQ(f.fault, "");
  const std::vector<std::string> before = f.names();
  play(f, {
              // A macro never moves into itself or into one of its members.
              {"component_assign m m 0 0",
               {"alert_fail {component_assign m m 0 0} Error {Error, component 'm' can not be moved into itself or "
                "into one of its members!}"}},
              {"component_assign m.sub m 0 0",
               {"alert_fail {component_assign m.sub m 0 0} Error {Error, component 'm' can not be moved into itself "
                "or into one of its members!}"}},
              // t.m is free, but moving m into t would put m.sub.c onto t.m.sub.c, which exists.
              {"component_assign t x,m 0 0",
               {"alert_fail {component_assign t x,m 0 0} Error {Error, there is already a component named "
                "t.m.sub.c}"}},
          });
  EXPECT_EQ(f.names(), before);
  // The component being moved sits at 0 0, so a 5 here shows that the existing one was not
  // overwritten.
  EXPECT_EQ(f.comp("t.m.sub.c")->position.x, 5.0f);
  EXPECT_EQ(f.comp("x")->parent, nullptr);
}

TEST(component_rename, the_worked_examples)
{
  // The three parts of a row are the line, its replies and the full list of names afterwards,
  // which also shows what the line must leave untouched.
  struct row {
    std::string line;
    std::vector<std::string> replies;
    std::vector<std::string> names;
  };
  // Components m, m.a, m.a.b, m2 and x; m and m.a are macros.
  const std::vector<std::string> setup = {"macro_create m 0 0 1", "macro_create m.a 0 0 1",
                                          "component_create test;float m.a.b 0 0", "component_create test;float m2 0 0",
                                          "component_create test;float x 0 0"};
  // The second word is a new leaf and the level stays: m.a with c becomes m.c, and its member
  // follows as m.c.b. When m becomes n, m2 keeps its name, since members are recognised by the dot
  // and not by a common beginning.
  const std::vector<row> rows = {
      {"component_rename m.a c", {"component_rename_ok m.a c"}, {"m", "m.c", "m.c.b", "m2", "screen0", "x"}},
      {"component_rename m n", {"component_rename_ok m n"}, {"m2", "n", "n.a", "n.a.b", "screen0", "x"}},
      {"component_rename x m2", {"alert_fail {component_rename x m2} Error {Rename failed.}"},
       {"m", "m.a", "m.a.b", "m2", "screen0", "x"}},
      {"component_rename nobody y", {"alert_fail {component_rename nobody y} Error {Rename failed.}"},
       {"m", "m.a", "m.a.b", "m2", "screen0", "x"}},
      // A leaf equal to its macro's leaf is no full name.
      {"component_rename m.a.b a", {"component_rename_ok m.a.b a"}, {"m", "m.a", "m.a.a", "m2", "screen0", "x"}},
      {"component_rename x", {"invalid_command wrong_number_of_arguments {component_rename x}"},
       {"m", "m.a", "m.a.b", "m2", "screen0", "x"}},
      {"component_rename x y z", {}, {"m", "m.a", "m.a.b", "m2", "screen0", "x"}},
  };
  for (const row& r : rows) {
    // Each row starts from the same five components, so no rename affects the next row.
    engine_fixture f;
    f.run_all(setup);
    EXPECT_EQ(f.run(r.line), r.replies) << r.line;
    EXPECT_EQ(f.names(), r.names) << r.line;
    EXPECT_EQ(f.fault, "") << r.line;
  }
}

TEST(component_rename, a_rename_inside_a_macro_never_overwrites_another_component)
{
  engine_fixture f;
  f.run_all({"macro_create m 0 0 1", "component_create test;float m.a 0 0", "component_create test;float m.b 0 0"});
  // The pointer is kept to tell the original m.b from another component that took over its name.
  zel_comp* b = f.comp("m.b");
  // There is no b at the top level, but the name is judged within the macro, where m.b is taken.
  EXPECT_EQ(f.run("component_rename m.a b"), (std::vector<std::string>{"alert_fail {component_rename m.a b} Error {Rename failed.}"}));
  EXPECT_EQ(f.comp("m.b"), b);
  EXPECT_EQ(f.names(), (std::vector<std::string>{"m", "m.a", "m.b", "screen0"}));
  EXPECT_EQ(f.fault, "");
}

// Works on the engine without command lines. rename_component takes the present name, the target
// macro and the new leaf; "$" keeps that part as it is, while an empty macro means the top level.
// Membership follows the parent and children links, not the names: after a becomes z, a.c is still
// its member, and moving z into a.c is refused although the names no longer show the relation.
TEST(engine_records, add_and_rename_component)
{
  // Registry and clock are declared before the engine that holds pointers to them, so they are
  // destroyed after it.
  test_registry registry;
  zel_engine_manual_clock clock;
  zel_engine e(&registry, &clock);
  EXPECT_EQ(e.add(zs("a")), nullptr);  // never started
  EXPECT_TRUE(e.components.empty());
  e.start();
  zel_comp* ab = e.add(zs("a.b"));
  ASSERT_NE(ab, nullptr);
  EXPECT_EQ(ab->parent, nullptr);
  zel_comp* a = e.add(zs("a"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(ab->parent, nullptr);  // a later "a" does not adopt it
  EXPECT_EQ(e.add(zs("a")), nullptr);
  zel_comp* ac = e.add(zs("a.c"));
  EXPECT_EQ(ac->parent, a);

  // A plain component renamed keeps the names of components that begin with its name and ".".
  EXPECT_EQ(e.rename_component(zs("a"), zs("$"), zs("z")), 1);
  EXPECT_EQ(str(a->name), "z");
  EXPECT_EQ(e.get_component_by_name(zs("a.b")), ab);
  EXPECT_EQ(e.get_component_by_name(zs("a.c")), ac);

  // Into a macro that does not exist: the dotted name, no macro.
  EXPECT_EQ(e.rename_component(zs("a.b"), zs("q"), zs("$")), 1);
  EXPECT_EQ(str(ab->name), "q.b");
  EXPECT_EQ(ab->parent, nullptr);
  // Into an existing one, and out to the top level.
  EXPECT_EQ(e.rename_component(zs("q.b"), zs("z"), zs("$")), 1);
  // The parent is the object once called a, found under its present name z.
  EXPECT_EQ(ab->parent, a);
  // Counted and not merely found, since a second entry would outlive the removal of the first.
  EXPECT_EQ(std::count(a->children.begin(), a->children.end(), ab), 1);
  EXPECT_EQ(e.rename_component(zs("z.b"), zs(""), zs("$")), 1);
  EXPECT_EQ(str(ab->name), "b");
  EXPECT_EQ(ab->parent, nullptr);
  // Leaving has to clear both ends, or the former macro would still list b.
  EXPECT_EQ(std::count(a->children.begin(), a->children.end(), ab), 0);
  // A plain component that has members is not moved into one of them either.
  EXPECT_EQ(e.rename_component(zs("z"), zs("a.c"), zs("$")), 0);
  EXPECT_EQ(check_engine(e), "");
}

// Placing lines are silent when they succeed, when the component is unknown and when they carry a
// word too many; only missing words are answered. The label given to component_timing comes back
// in front of its three numbers, which are zero as no frame has run.
TEST(placing_and_inspecting, cpp_component_size_status_and_timing)
{
  engine_fixture f;
  f.run_all({"component_create test;float c1 0 0", "macro_create m 0 0 1", "component_create test;slow slow 0 0"});
  play(f, {
              {"cpp c1 3.5 -1", {}},
              {"component_pos c1 4 5 6", {}},
              {"cpp nobody 1 1", {}},
              {"cpp c1 1", {"invalid_command wrong_number_of_arguments {cpp c1 1}"}},
              {"component_size m 0.75", {}},
              {"component_size m", {"invalid_command wrong_number_of_arguments {component_size m}"}},
              {"component_size nobody 2", {}},
              {"component_timing c1 t42", {"component_timing_ok t42 0.000000000000 0.000000000000 0.000000000000"}},
              {"component_timing nobody t", {}},
              {"component_timing c1", {"invalid_command wrong_number_of_arguments {component_timing c1}"}},
          });
  // The values of the first cpp: the component_pos line with its extra word changed nothing.
  EXPECT_EQ(f.comp("c1")->position.x, 3.5f);
  EXPECT_EQ(f.comp("c1")->position.y, -1.0f);
  EXPECT_EQ(f.comp("m")->size, 0.75f);

  // The status goes two ways, as replies and as printed text, so stdout is captured around the
  // call.
  testing::internal::CaptureStdout();
  const std::vector<std::string> status = f.run("get_module_status with any words");
  const std::string printed = testing::internal::GetCapturedStdout();
  // The order is that of creation, not of the names, where c1 would precede screen0. The macro m
  // has no module and is passed over.
  EXPECT_EQ(status, (std::vector<std::string>{"c_msg screen0 {module||ok}", "c_msg c1 {module||ok}",
                                              "c_msg slow {module||NOT LOADED}"}));
  EXPECT_EQ(printed, "not loaded: slow\n");
}

TEST(placing_and_inspecting, timing_numbers_have_twelve_decimals)
{
  engine_fixture f;
  f.run("component_create test;float c1 0 0");
  // The times are written straight into the component, so the expected digits do not depend on a
  // clock.
  f.comp("c1")->time_run = 0.125;
  f.comp("c1")->time_output = 1.0 / 3.0;
  // The second number shows that the time is held as a float: one third becomes 0.333333343267,
  // where a double would print twelve threes. 0.125 is a power of two and stays exact.
  EXPECT_EQ(f.run("component_timing c1 x"),
            (std::vector<std::string>{"component_timing_ok x 0.125000000000 0.333333343267 0.000000000000"}));
}

TEST(placing_and_inspecting, module_status_of_macros_only_is_silent)
{
  engine_fixture f;
  // screen0 has a module and would be reported, so it has to go before only macros are left.
  f.run("component_delete screen0");
  f.run("macro_create m 0 0 1");
  EXPECT_EQ(f.run("get_module_status"), (std::vector<std::string>{}));
}
