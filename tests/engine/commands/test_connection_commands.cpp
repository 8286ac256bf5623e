// Connecting, disconnecting, aliasing, unaliasing, reordering and alias renaming through command
// lines, as transcripts with the exact replies; invariants checked after every line.
#include <gtest/gtest.h>

#include "commands_test_support.h"

using namespace commands_test;

namespace {

// Runs the steps against one shared fixture, so a step sees whatever the steps before it changed
// and their order is part of the test. The whole reply list is compared: an empty list in a step
// means that the line must produce no reply. A mismatch is reported with its command line and the
// remaining steps still run.
void play(engine_fixture& f, const std::vector<step>& steps)
{
  for (const step& s : steps) EXPECT_EQ(f.run(s.line), s.replies) << s.line;
  EXPECT_EQ(f.fault, "");
}

// An ASSERT inside a helper returns from the helper alone, so the calling test goes on even if the
// setup failed.
void basic_graph(engine_fixture& f)
{
  f.run_all({"component_create test;float c1 0 0", "component_create test;float c2 0 0",
             "component_create test;float c3 0 0", "component_create test;vec v 0 0"});
  ASSERT_EQ(f.fault, "");
}

}  // namespace

TEST(param_connect, checks_in_order_and_replies)
{
  engine_fixture f;
  basic_graph(f);
  // A line without the source parameter gets an alert here, not the usual
  // wrong_number_of_arguments reply. An unknown destination is reported, an unknown source is
  // passed over in silence. With both parameter names wrong, two alerts come back, the source's
  // first. A seventh word brings the reply back that a sixth suppresses.
  play(f, {
              {"param_connect c2 a c1", {"alert_fail {param_connect c2 a c1} Error {Can not connect:| Neither source "
                                         "or dest component exists.}"}},
              {"param_connect nobody a c1 x", {"alert_fail {param_connect nobody a c1 x} Error {Contact module "
                                               "author:|destination module param \"a lacks implementation!}"}},
              {"param_connect c2 a nobody x", {}},
              {"param_connect c2 zz c1 yy",
               {"alert_fail {param_connect c2 zz c1 yy} Error {- Can not connect -| Source parameter declared in "
                "parameter specification but not bound in module!|Contact module author of|c1::yy!}",
                "alert_fail {param_connect c2 zz c1 yy} Error {- Can not connect -| Destination parameter declared in "
                "parameter specification but not bound in module!|Contact module author of |c2::zz!}"}},
              {"param_connect c2 zz c1 x",
               {"alert_fail {param_connect c2 zz c1 x} Error {- Can not connect -| Destination parameter declared in "
                "parameter specification but not bound in module!|Contact module author of |c2::zz!}"}},
              {"param_connect c2 a c1 x", {"param_connect_volatile c2 a c1 x 0"}},
              // The channel refuses a second source on a float input, and a source of another type.
              {"param_connect c2 a c3 x", {}},
              {"param_connect v v3 c1 x", {}},
              // Six words: connected, no reply.
              {"param_connect c3 b c2 x quiet", {}},
              {"param_connect c3 a c1 x 1 2", {"param_connect_volatile c3 a c1 x 0"}},
          });
  // Refused lines and the six-word line both answer nothing, so the replies cannot tell them
  // apart. The size of the channel's list shows that the quiet line did connect c3.b.
  EXPECT_EQ(f.in_param("c3", "b")->channel->connections.size(), 1u);
  // Linking c3.x to screen0 before the frame puts the whole chain c1, c2, c3 on the way to the
  // screen. The component adds its two inputs, and b is 0 in c1 and c2, so the 5 set on c1.a
  // passes through both unchanged.
  f.run_all({"ps c1 a 5", "param_connect screen0 f0 c3 x"});
  f.frame(0.02);
  // c1.x = 5, c2.x = 5, c3.x = 5 (a) + 5 (b).
  EXPECT_EQ(get_float(f.out_param("c3", "x")->module_param), 10.0f);
}

TEST(param_connect, a_sequenced_input_is_not_connected)
{
  engine_fixture f;
  basic_graph(f);
  f.run("pseq_p add c2 a");
  // Confirms that the setup line took effect; without a sequence on c2.a, the refusal below would
  // be tested against an ordinary input.
  ASSERT_TRUE(f.in_param("c2", "a")->sequence);
  play(f, {
              {"param_connect c2 a c1 x",
               {"alert_fail {param_connect c2 a c1 x} Error {- Can not connect -| This parameter is sequenced!}"}},
          });
  // A connection is recorded on the parameter and on its channel, so a refusal has to leave both
  // lists empty.
  EXPECT_TRUE(f.in_param("c2", "a")->connections.empty());
  EXPECT_TRUE(f.in_param("c2", "a")->channel->connections.empty());
}

TEST(param_disconnect, replies_and_refusals)
{
  engine_fixture f;
  basic_graph(f);
  f.run("param_connect c2 a c1 x");
  // Unknown components and parameters are met with silence, while existing ends that are not
  // connected raise an alert. The line with the extra word must leave the connection alone, or the
  // later param_disconnect_ok would become an alert. Repeating the successful line gives that
  // alert, since the connection is gone by then.
  play(f, {
              {"param_disconnect c2 a c1", {"invalid_command wrong_number_of_arguments {param_disconnect c2 a c1}"}},
              {"param_disconnect c2 a c1 x more", {}},
              {"param_disconnect c2 a nobody x", {}},
              {"param_disconnect c2 nothing c1 x", {}},
              {"param_disconnect c2 a c3 x", {"alert_fail {param_disconnect c2 a c3 x} Error {Can not disconnect, "
                                              "failed. You shouldn't see this, did you type the command manually?}"}},
              {"param_disconnect c2 a c1 x", {"param_disconnect_ok c2 a c1 x"}},
              {"param_disconnect c2 a c1 x", {"alert_fail {param_disconnect c2 a c1 x} Error {Can not disconnect, "
                                              "failed. You shouldn't see this, did you type the command manually?}"}},
          });
  EXPECT_TRUE(f.in_param("c2", "a")->channel->connections.empty());
}

TEST(param_alias, unique_names_directions_and_replies)
{
  engine_fixture f;
  // The component src stands outside macro m, so the connection made at the end of the transcript
  // has to enter the macro through an alias.
  f.run_all({"macro_create m 0 0 1", "component_create test;float m.c 0 0", "component_create test;float src 0 0"});
  // The last number of a reply is 0 for the first alias made on a member's parameter and 1 for the
  // second: m.c a is aliased as a and then as a_2, m.c x as out and then as plain. Unknown
  // components and parameters give no reply.
  play(f, {
              {"param_alias a:float -1 m a m.c a", {"param_alias_ok a:float -1 m a m.c a 0"}},
              // The name is taken: the alias gets a unique one, in word 1 and in word 4 alike.
              {"param_alias a:float -1 m a m.c b", {"param_alias_ok a_1:float -1 m a_1 m.c b 0"}},
              {"param_alias a:float -1 m a m.c a", {"param_alias_ok a_2:float -1 m a_2 m.c a 1"}},
              {"param_alias out:float 1 m out m.c x", {"param_alias_ok out:float 1 m out m.c x 0"}},
              // A description without ":" is only the name.
              {"param_alias plain 1 m plain m.c x", {"param_alias_ok plain 1 m plain m.c x 1"}},
              {"param_alias a:float -1 m a m.c", {"invalid_command wrong_number_of_arguments {param_alias a:float -1 "
                                                  "m a m.c}"}},
              {"param_alias a:float -1 nobody a m.c a", {}},
              {"param_alias a:float -1 m a nobody a", {}},
              {"param_alias a:float -1 m a m.c nothing", {}},
              // The input alias carries the connection into the member.
              {"param_connect m a src x", {"param_connect_volatile m a src x 0"}},
          });
  // The spec of a renamed alias holds just the part after the colon; the unique name a_1 does not
  // leak into it.
  EXPECT_EQ(str(f.in_param("m", "a_1")->spec), "float");
  // src.x is 4 + 0 = 4, and it reaches m.c.a through the alias m.a, to which src was connected.
  f.run_all({"ps src a 4", "param_connect screen0 f0 m.c x"});
  f.frame(0.02);
  EXPECT_EQ(get_float(f.in_param("m.c", "a")->module_param), 4.0f);
  EXPECT_EQ(f.fault, "");
}

TEST(param_alias, aliases_of_aliases_chain_without_a_depth_limit)
{
  engine_fixture f;
  f.run_all({"macro_create m 0 0 1", "component_create test;float m.c 0 0", "param_alias a:float -1 m a m.c a"});
  int made = 0;
  std::string last = "a";
  for (int i = 0; i < 300; ++i) {
    // Each round asks for the same name n, so from the second round on the engine has to choose a
    // unique one. Word 4 of the reply is the name really given, and the next alias is put on that
    // name, which makes one long chain instead of 300 aliases of the same parameter.
    const std::vector<std::string> r = f.raw("param_alias n:float -1 m n m " + last);
    // An empty answer ends the loop before r[0] is read, and made then tells how deep the chain
    // got.
    if (r.empty()) break;
    ++made;
    last = words_of(r[0])[4];
  }
  EXPECT_EQ(made, 300);
  EXPECT_EQ(f.fault, "");
  // Dumps and deletion walk the chain without trouble.
  EXPECT_FALSE(f.raw("macro_dump m x y").empty());
  // Deleting the macro takes its member m.c along, so screen0 is the one name left.
  f.run("component_delete m");
  EXPECT_EQ(f.names(), (std::vector<std::string>{"screen0"}));
}

TEST(param_unalias, only_aliases_are_removed)
{
  engine_fixture f;
  f.run_all({"macro_create m 0 0 1", "component_create test;float m.c 0 0", "param_alias a:float -1 m a m.c a",
             "param_alias x:float 1 m x m.c x"});
  // The input m.c a is a parameter of the component itself, not an alias, and gets the same alert
  // as a name that does not exist. Direction -1 addresses inputs and 1 outputs. The successful
  // removals come last because the checks below expect both lists of m to be empty.
  play(f, {
              {"param_unalias -1 m.c a",
               {"alert_fail {param_unalias -1 m.c a} Error {Could not unalias, this is a possible bug.}"}},
              {"param_unalias -1 m nothing",
               {"alert_fail {param_unalias -1 m nothing} Error {Could not unalias, this is a possible bug.}"}},
              {"param_unalias -1 nobody a", {}},
              {"param_unalias -1 m", {"invalid_command wrong_number_of_arguments {param_unalias -1 m}"}},
              {"param_unalias -1 m a", {"param_unalias_ok -1 m a"}},
              {"param_unalias 1 m x", {"param_unalias_ok 1 m x"}},
          });
  EXPECT_TRUE(f.comp("m")->in_parameters->params.empty());
  EXPECT_TRUE(f.comp("m")->out_parameters->params.empty());
  // Removing the alias must not touch the parameter it stood for.
  EXPECT_NE(f.in_param("m.c", "a"), nullptr);
}

TEST(connections_order, permutations_only)
{
  engine_fixture f;
  // Unlike a float input, the render input takes several sources, and they are stored in the order
  // of connecting: r1, r2, r3.
  f.run_all({"component_create test;render r1 0 0", "component_create test;render r2 0 0",
             "component_create test;render r3 0 0", "param_connect screen0 render r1 r",
             "param_connect screen0 render r2 r", "param_connect screen0 render r3 r"});
  // The indexing of the list at the end of the test relies on these three entries.
  ASSERT_EQ(f.in_param("screen0", "render")->channel->connections.size(), 3u);
  // The list must name each present index exactly once. Refused are a duplicate, a number too
  // large for an integer, a negative one and plain letters. An unknown parameter gives the same
  // alert, an unknown component no reply.
  play(f, {
              {"connections_order screen0 render 2,0,1", {"connections_order_ok screen0 render 2,0,1"}},
              {"connections_order screen0 render 0,0,1",
               {"alert_fail {connections_order screen0 render 0,0,1} Error {Could not order connections.}"}},
              {"connections_order screen0 render 0,1,99999999999999999999",
               {"alert_fail {connections_order screen0 render 0,1,99999999999999999999} Error {Could not order "
                "connections.}"}},
              {"connections_order screen0 render -1,0,1",
               {"alert_fail {connections_order screen0 render -1,0,1} Error {Could not order connections.}"}},
              {"connections_order screen0 render x,y,z",
               {"alert_fail {connections_order screen0 render x,y,z} Error {Could not order connections.}"}},
              {"connections_order screen0 nothing 0",
               {"alert_fail {connections_order screen0 nothing 0} Error {Could not order connections.}"}},
              {"connections_order nobody render 0", {}},
              {"connections_order screen0 render",
               {"invalid_command wrong_number_of_arguments {connections_order screen0 render}"}},
          });
  // Position i receives the connection that stood at the i-th number of the list: 2,0,1 puts old
  // entry 2 (r3) first, then 0 (r1), then 1 (r2). Reading the list after the refused lines also
  // shows that none of them moved anything.
  const auto& cs = f.in_param("screen0", "render")->channel->connections;
  EXPECT_EQ(cs[0]->source_component, f.comp("r3"));
  EXPECT_EQ(cs[1]->source_component, f.comp("r1"));
  EXPECT_EQ(cs[2]->source_component, f.comp("r2"));
}

TEST(pa_ren, alias_names_change)
{
  engine_fixture f;
  f.run_all({"macro_create m 0 0 1", "component_create test;float m.c 0 0", "param_alias a:float -1 m a m.c a",
             "param_alias b:float -1 m b m.c b"});
  const std::string refused = "Either param is not alias, was changed by someone else on this server or other error.";
  // The same text covers three refusals: the new name b is taken, m.c a is no alias, and direction
  // 1 looks for a among the outputs. The accepted rename stands last, since after it there is no
  // input a left to be refused.
  play(f, {
              {"pa_ren m a b -1", {"alert_fail {pa_ren m a b -1} Error {" + refused + "}"}},
              {"pa_ren m.c a z -1", {"alert_fail {pa_ren m.c a z -1} Error {" + refused + "}"}},
              {"pa_ren m a z 1", {"alert_fail {pa_ren m a z 1} Error {" + refused + "}"}},
              {"pa_ren nobody a z -1", {}},
              {"pa_ren m a z", {"invalid_command wrong_number_of_arguments {pa_ren m a z}"}},
              {"pa_ren m a z -1", {"pa_ren_ok m a z -1"}},
          });
  EXPECT_NE(f.in_param("m", "z"), nullptr);
  EXPECT_NE(f.in_param("m", "b"), nullptr);
  EXPECT_EQ(f.in_param("m", "a"), nullptr);
}
