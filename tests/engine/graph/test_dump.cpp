// Parameter dumps: value, flag, alias and connection lines, the "$$name" placeholder, the
// reversed queues, and replaying a dump into a fresh graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "foundation/zel_base64.h"
#include "graph_test_support.h"
#include "zel_graph_invariants.h"

using namespace gt;

namespace {

// Turns a graph's values, aliases and connections into text lines, checks them, and plays them
// back into other components to see whether the same links come out. Dump methods add lines to a
// queue given by the caller. The plain alias and connection dumps are meant to be read from last
// to first, because a connection made through an alias needs that alias to exist already.
// Components are not in the lines and must be created before replay. A base macro name limits a
// dump to that macro and writes its name as $$name, which replay can fill with another name.
class Dump : public ::testing::Test {
protected:
  test_engine e;
  void SetUp() override { register_standard_modules(e); }
  void check() { ASSERT_EQ("", zel_graph_check::check(e.components)); }

  // The worked example: m.osc's input fed from m.lfo and, through its alias on m, from src.
  void worked_example() {
    e.macro("m");
    e.create("test;render", "m.osc");
    e.create("test;render", "m.lfo");
    e.create("test;render", "src");
    ASSERT_EQ(0, e.connect("m.osc", "render_in", "m.lfo", "render_out"));
    ASSERT_EQ(1, e.get("m")->in_parameters->alias(e.in("m.osc", "render_in"), zs("render_in"), -1));
    // The alias leads to the channel of m.osc's render_in, where m.lfo already has place 0, so
    // connecting src through m returns 1 and not 0.
    ASSERT_EQ(1, e.connect("m", "render_in", "src", "render_out"));
    check();
  }
};

TEST_F(Dump, WorkedExampleQueueOrderWithBase) {
  worked_example();
  line_queue q;
  e.get("m.osc")->in_parameters->dump_aliases_and_connections(zs("m"), &q);
  // With base m, the macro becomes $$name and m.lfo becomes $$name.lfo. The connection from src
  // has no line, because src lies outside m and does not belong to a copy of it.
  EXPECT_EQ((std::vector<std::string>{
                "param_alias render_in:render -1 $$name render_in $$name.osc render_in",
                "param_connect $$name.osc render_in $$name.lfo render_out",
            }),
            q.lines);
}

TEST_F(Dump, WorkedExampleQueueOrderWithoutBase) {
  worked_example();
  line_queue q;
  e.get("m.osc")->in_parameters->dump_aliases_and_connections(zs(""), &q);
  // Read from the bottom up, these are the three steps of worked_example(): m.lfo, the alias, then
  // src through the alias. Replayed that way, m.lfo gets place 0 again and src place 1.
  EXPECT_EQ((std::vector<std::string>{
                "param_connect m render_in src render_out",
                "param_alias render_in:render -1 m render_in m.osc render_in",
                "param_connect m.osc render_in m.lfo render_out",
            }),
            q.lines);
}

TEST_F(Dump, ClientFormsCarryPositions) {
  worked_example();
  line_queue q;
  // This form is already in forward order, the alias before the connection that uses it. The
  // number ending a connect line counts within the named parameter: both end in 0, though src has
  // place 1 in the shared channel.
  e.get("m.osc")->in_parameters->dump_aliases_and_connections_rc(&q);
  EXPECT_EQ((std::vector<std::string>{
                "param_alias_ok render_in:render -1 m render_in m.osc render_in 1",
                "param_connect_ok m render_in src render_out 0",
                "param_connect_ok m.osc render_in m.lfo render_out 0",
            }),
            q.lines);
  e.macro("n");
  e.create("test;const", "n.k");
  ASSERT_EQ(0, e.get("n")->out_parameters->alias(e.out("n.k", "out"), zs("o"), -1));
  line_queue r;
  e.get("n.k")->out_parameters->dump_aliases_rc(&r);
  EXPECT_EQ((std::vector<std::string>{"param_alias_ok o:float 1 n o n.k out -1"}), r.lines);
}

TEST_F(Dump, TwoLevelChainUpperLevelFirstInTheQueue) {
  e.macro("a");
  e.macro("a.b");
  e.create("test;const", "a.b.c");
  zel_engine_param* out = e.out("a.b.c", "out");
  ASSERT_EQ(0, e.get("a.b")->out_parameters->alias(out, zs("o1"), -1));
  ASSERT_EQ(0, e.get("a")->out_parameters->alias(e.out("a.b", "o1"), zs("o2"), -1));
  line_queue q;
  e.get("a.b.c")->out_parameters->dump_aliases(zs(""), &q);
  // Each alias line has the alias and its type, 1 for an output or -1 for an input, then the
  // alias's owner and what it stands for. o2 stands for o1, so o1 must be replayed first and
  // therefore comes last.
  EXPECT_EQ((std::vector<std::string>{"param_alias o2:float 1 a o2 a.b o1", "param_alias o1:float 1 a.b o1 a.b.c out"}),
            q.lines);
  // A chain whose upper alias lies outside the dumped macro stops at its boundary.
  line_queue r;
  e.get("a.b.c")->out_parameters->dump_aliases(zs("a.b"), &r);
  EXPECT_EQ((std::vector<std::string>{"param_alias o1:float 1 $$name o1 $$name.c out"}), r.lines);
}

TEST_F(Dump, OnlyTheBaseAndItsMembersAreRewrittenAndFollowed) {
  e.macro("m");
  e.macro("m2");
  e.create("test;render", "m.c");
  e.create("test;render", "m2.x");
  // The test makes no alias on m, yet the dump below has one: connecting across a macro's border
  // adds a routing alias named alias_ plus the input's name.
  ASSERT_EQ(0, e.connect("m.c", "render_in", "m2.x", "render_out"));
  ASSERT_EQ(0, e.get("m2")->in_parameters->alias(e.in("m2.x", "render_in"), zs("a"), -1));
  check();
  line_queue q;
  e.get("m.c")->in_parameters->dump_aliases_and_connections(zs("m"), &q);
  // The routing alias on m is written; the connection from outside (m2 is not inside m) is not.
  EXPECT_EQ((std::vector<std::string>{"param_alias alias_render_in:render -1 $$name alias_render_in $$name.c render_in"}),
            q.lines);
  line_queue r;
  // The name m2.x begins with the letter m but not with "m.", so it is no member of m and gives no
  // line. A plain prefix comparison with the base would let it in.
  e.get("m2.x")->in_parameters->dump_aliases_and_connections(zs("m"), &r);
  EXPECT_TRUE(r.lines.empty());
  line_queue s;
  e.get("m.c")->in_parameters->dump_connections(zs("m"), &s);
  EXPECT_TRUE(s.lines.empty());
}

TEST_F(Dump, ValuesAndFlags) {
  e.registry.factories["test;vals"] = [] {
    auto* m = new test_module;
    m->in_spec = zel_string("f:float,s:string,r:resource,i:enum,c:float");
    m->declare = [](test_module* m, zel_module_param_list& in, zel_module_param_list&) {
      m->ins.push_back(in.create(6, "f", false, false));
      zel_gp_cast<6>(m->ins.back())->set(0.5f, 0);
      m->ins.push_back(in.create(4, "s", false, false));
      m->ins.push_back(in.create(17, "r", false, false));
      m->ins.push_back(in.create(0, "i", false, false));
      m->ins.push_back(in.create(6, "c", false, false));
    };
    return m;
  };
  e.create("test;vals", "v");
  e.create("test;const", "k");
  line_queue q;
  e.get("v")->in_parameters->dump_param_values(zs("$$name"), &q);
  // f was given 0.5 in declare, yet nothing is written: that value is the default, and a dump
  // takes up values set later.
  EXPECT_TRUE(q.lines.empty());
  e.in("v", "f")->set_string(zs("0.25"));
  e.in("v", "s")->set_string(zs("two words"));
  e.in("v", "r")->set_string(zs("a.png"));
  e.in("v", "i")->set_string(zs("3"));
  e.in("v", "c")->set_string(zs("9"));
  ASSERT_EQ(0, e.connect("v", "c", "k", "out"));
  line_queue r;
  e.get("v")->in_parameters->dump_param_values(zs("$$name"), &r);
  // Floats are written with 20 decimals. Strings and resources go out in base64 under ps64, so the
  // space in "two words" cannot be taken for a separator. c was set to 9 but gets no line, because
  // it is connected and its value comes from k.
  EXPECT_EQ((std::vector<std::string>{
                "param_set $$name f 0.25000000000000000000",
                "ps64 $$name s " + str(base64_encode(zs("two words"))),
                "ps64 $$name r " + str(base64_encode(zs("a.png"))),
                "param_set $$name i 3",
            }),
            r.lines);
  line_queue f;
  e.in("v", "f")->dump_pflags(&f);
  EXPECT_TRUE(f.lines.empty());
  e.in("v", "f")->external_expose = 7;
  // A flag at its default gives no line, and a nonzero value is written as 1, so the 7 does not
  // survive a dump.
  e.in("v", "f")->dump_pflags(&f);
  EXPECT_EQ((std::vector<std::string>{"pflag v f external_expose 1"}), f.lines);
  // An alias never gives a value line.
  e.macro("m");
  ASSERT_EQ(0, e.get("m")->in_parameters->alias(e.in("v", "f"), zs("f"), -1));
  line_queue g;
  e.get("m")->in_parameters->dump_param_values(zs("$$name"), &g);
  EXPECT_TRUE(g.lines.empty());
}

// The channel links of every input, as (input, source component, source output) triples.
std::vector<std::string> links(test_engine& e) {
  std::vector<std::string> r;
  for (zel_comp* c : e.components)
    for (zel_channel* ch : c->channels)
      for (zel_channel_connection_info* ci : ch->connections) {
        std::string src = "?";
        // The source is kept as a module parameter, so its name is found by comparing pointers.
        // Aliases are skipped to get the output's own name, and "?" remains if no output matches.
        for (zel_engine_param* p : ci->source_component->out_parameters->params)
          if (!p->alias && p->module_param == ci->source_param) src = str(p->name);
        r.push_back(str(c->name) + "." + str(ch->param->name) + " <- " + str(ci->source_component->name) + "." + src);
      }
  // Sorting makes graphs equal even when their components or connections were made in another
  // order. That hides the drawing order, which the replay test therefore compares separately.
  std::sort(r.begin(), r.end());
  return r;
}

std::vector<std::string> alias_names(test_engine& e) {
  std::vector<std::string> r;
  for (zel_comp* c : e.components)
    for (zel_engine_param_list* l : {c->in_parameters, c->out_parameters})
      for (zel_engine_param* p : l->params)
        if (p->alias) r.push_back(str(c->name) + ":" + std::to_string(l->io) + ":" + str(p->name));
  std::sort(r.begin(), r.end());
  return r;
}

// The state writer's part: output-alias lines, then input alias and connection lines, each
// queue read from its last line to its first.
std::vector<std::string> state_lines(test_engine& e) {
  std::vector<zel_comp*> sorted(e.components);
  // Sorted by name, so the lines do not depend on the order in which components were created, and
  // two dumps can be compared line by line.
  std::sort(sorted.begin(), sorted.end(), [](zel_comp* a, zel_comp* b) { return str(a->name) < str(b->name); });
  line_queue values, outs, ins;
  for (zel_comp* c : sorted) {
    // The macros here carry aliases alone, and those lines come from the components inside, whose
    // dumps follow the alias chain upwards.
    if (str(c->component_class) == "macro") continue;
    c->in_parameters->dump_param_values(c->name, &values);
    c->out_parameters->dump_aliases(zs(""), &outs);
    c->in_parameters->dump_aliases_and_connections(zs(""), &ins);
  }
  std::vector<std::string> r = values.lines;
  // Output aliases go in before the input part, so a connection line that names one as its source
  // finds it there.
  r.insert(r.end(), outs.lines.rbegin(), outs.lines.rend());
  r.insert(r.end(), ins.lines.rbegin(), ins.lines.rend());
  return r;
}

void build(test_engine& e, bool wire) {
  register_standard_modules(e);
  e.macro("m");
  e.macro("m.n");
  e.create("test;render_sink", "screen0");
  e.create("test;render", "m.a");
  e.create("test;render", "m.n.b");
  e.create("test;render", "c");
  e.create("test;render", "d");
  e.create("test;const", "m.n.k");
  e.create("test;add", "sum");
  // Without wiring the graph has the same components and no links, so whatever links appear after
  // replay came from the lines.
  if (!wire) return;
  EXPECT_EQ(0, e.connect("screen0", "screen", "m.a", "render_out"));
  EXPECT_EQ(1, e.connect("screen0", "screen", "c", "render_out"));
  EXPECT_EQ(2, e.connect("screen0", "screen", "m.n.b", "render_out"));
  // d lies outside both macros and m.a outside m.n but inside m, so these two sources cross a
  // different number of macro borders to reach m.n.b.
  EXPECT_EQ(0, e.connect("m.n.b", "render_in", "d", "render_out"));
  EXPECT_EQ(1, e.connect("m.n.b", "render_in", "m.a", "render_out"));
  EXPECT_EQ(0, e.connect("sum", "a", "m.n.k", "out"));
  EXPECT_GE(e.get("m")->in_parameters->alias(e.in("m.a", "x"), zs("gain"), -1), 0);
  EXPECT_EQ(0, e.connect("m", "gain", "m.n.k", "out"));
  // The sources stand as m.a, c, m.n.b; taking old places 2, 0 and 1 draws m.n.b, then m.a, then
  // c. Being different from the order of connecting, it tests that a dump keeps a changed order.
  EXPECT_EQ(1, e.get("screen0")->in_parameters->order(zs("screen"), zs("2,0,1")));
  e.in("sum", "b")->set_string(zs("1.5"));
}

TEST_F(Dump, ReplayRebuildsTheSameChannelLinks) {
  test_engine a;
  build(a, true);
  ASSERT_EQ("", zel_graph_check::check(a.components));
  std::vector<std::string> lines = state_lines(a);
  test_engine b;
  build(b, false);
  for (const std::string& l : lines) EXPECT_TRUE(b.replay(l)) << l;
  ASSERT_EQ("", zel_graph_check::check(b.components));
  EXPECT_EQ(links(a), links(b));
  EXPECT_EQ(alias_names(a), alias_names(b));
  // The drawing order of the render input survives too.
  auto order = [](test_engine& e) {
    std::vector<std::string> r;
    for (zel_channel_connection_info* ci : e.in("screen0", "screen")->channel->connections)
      r.push_back(str(ci->source_component->name));
    return r;
  };
  EXPECT_EQ(order(a), order(b));
  EXPECT_EQ(str(a.in("sum", "b")->get_string()), str(b.in("sum", "b")->get_string()));
  // And dumping the rebuilt graph gives the same lines.
  EXPECT_EQ(lines, state_lines(b));
}

TEST_F(Dump, MacroDumpReplaysUnderANewName) {
  test_engine a;
  build(a, true);
  line_queue ins, outs;
  for (zel_comp* c : a.components) {
    std::string n = str(c->name);
    // rfind() with position 0 tests whether the name starts with "m.", which takes in deeper
    // members such as m.n.b and leaves out m itself.
    if (n.rfind("m.", 0) != 0 || str(c->component_class) == "macro") continue;
    c->out_parameters->dump_aliases(zs("m"), &outs);
    c->in_parameters->dump_aliases_and_connections(zs("m"), &ins);
  }
  // A copy named "p" with the same members.
  test_engine& b = a;
  // The copy is built in the same engine, beside the original. Inner macros must exist too, since
  // $$name.n.b turns into p.n.b on replay.
  b.macro("p");
  b.macro("p.n");
  b.create("test;render", "p.a");
  b.create("test;render", "p.n.b");
  b.create("test;const", "p.n.k");
  for (auto it = outs.lines.rbegin(); it != outs.lines.rend(); ++it) EXPECT_TRUE(b.replay(*it, "p")) << *it;
  for (auto it = ins.lines.rbegin(); it != ins.lines.rend(); ++it) EXPECT_TRUE(b.replay(*it, "p")) << *it;
  ASSERT_EQ("", zel_graph_check::check(b.components));
  std::vector<std::string> l = links(b);
  EXPECT_NE(l.end(), std::find(l.begin(), l.end(), "p.n.b.render_in <- p.a.render_out"));
  // This link was made through the alias gain on m, so it shows that the alias is rebuilt on p and
  // leads to p.a.
  EXPECT_NE(l.end(), std::find(l.begin(), l.end(), "p.a.x <- p.n.k.out"));
  // Connections from outside the macro are not part of its dump.
  EXPECT_EQ(l.end(), std::find(l.begin(), l.end(), "p.n.b.render_in <- d.render_out"));
}

TEST_F(Dump, SilentQueueTakesNothing) {
  struct silent : zel_line_sink {
    int n = 0;
    void add_line(const zel_string&) override { n++; }
  } s;
  worked_example();
  // A null queue is accepted and the dump simply finishes. The counting sink then receives the
  // three lines of the dump without a base, which shows that lines reach a queue through
  // add_line() alone.
  e.get("m.osc")->in_parameters->dump_aliases_and_connections(zs(""), nullptr);
  e.get("m.osc")->in_parameters->dump_aliases_and_connections(zs(""), &s);
  EXPECT_EQ(3, s.n);
}

}  // namespace
