// Aliases across macro levels: routing of connections through macro aliases, alias commands,
// removal, and the re-making of connections when components move between macros. The graph
// invariants are checked after every step.
#include <gtest/gtest.h>

#include "graph_test_support.h"
#include "zel_graph_invariants.h"

using namespace gt;

namespace {

// Each test gets its own engine with the standard modules registered, so no graph state passes
// from one test to the next.
class Alias : public ::testing::Test {
protected:
  test_engine e;
  void SetUp() override { register_standard_modules(e); }
  // An empty text means that the invariants hold. The fatal assertion leaves only this helper, so
  // the test itself goes on after a failure.
  void check() { ASSERT_EQ("", zel_graph_check::check(e.components)); }
  std::vector<std::string> names(zel_engine_param_list* l) {
    std::vector<std::string> r;
    for (zel_engine_param* p : l->params) r.push_back(str(p->name));
    return r;
  }
  // The component names of the channel's sources, in pulling order.
  std::vector<std::string> sources(const std::string& c, const std::string& p) {
    std::vector<std::string> r;
    for (zel_channel_connection_info* ci : e.in(c, p)->channel->connections) r.push_back(str(ci->source_component->name));
    return r;
  }
};

// The source sits outside m1 and the input inside it, so the connection is split: the record
// naming the source is on m1's alias, the inner input holds just a link to that alias, and the
// channel still lists the real source component.
TEST_F(Alias, InputInsideAMacroIsReachedThroughAnAlias) {
  e.create("test;render", "a");
  e.macro("m1");
  e.create("test;render", "m1.c");
  check();
  ASSERT_EQ(0, e.connect("m1.c", "render_in", "a", "render_out"));
  check();
  zel_engine_param* al = e.in("m1", "alias_render_in");
  ASSERT_NE(nullptr, al);
  EXPECT_TRUE(al->alias);
  EXPECT_EQ(e.in("m1.c", "render_in"), al->alias_parent);
  EXPECT_EQ(e.in("m1.c", "render_in"), al->alias_owner);
  zel_engine_param* i = e.in("m1.c", "render_in");
  ASSERT_EQ(1u, i->connections.size());
  EXPECT_TRUE(i->connections[0]->alias_connection);
  ASSERT_EQ(1u, al->connections.size());
  EXPECT_EQ(e.out("a", "render_out"), al->connections[0]->src);
  EXPECT_EQ((std::vector<std::string>{"a"}), sources("m1.c", "render_in"));

  // A second source reuses the alias.
  e.create("test;render", "b");
  // The result is the new source's position in the channel: 0 for the first, 1 here.
  ASSERT_EQ(1, e.connect("m1.c", "render_in", "b", "render_out"));
  check();
  EXPECT_EQ((std::vector<std::string>{"alias_render_in"}), names(e.get("m1")->in_parameters));
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), sources("m1.c", "render_in"));
  e.frame();

  // Disconnecting at the alias's level drops the channel connection too.
  EXPECT_EQ(-1, i->disconnect(e.out("a", "render_out"), true));
  check();
  // The inner input has no record of its own for "a", only the alias link, so the call on it
  // returned -1 and left both channel connections in place.
  EXPECT_EQ(2u, i->channel->connections.size());
  EXPECT_EQ(1, al->disconnect(e.out("a", "render_out"), true));
  check();
  EXPECT_EQ((std::vector<std::string>{"b"}), sources("m1.c", "render_in"));
}

// The mirror case: the macro exports the inner output, and the outside input records the alias as
// its source, not the output of m1.c.
TEST_F(Alias, OutputInsideAMacroLeavesThroughAnAlias) {
  e.macro("m1");
  e.create("test;const", "m1.c");
  e.create("test;sink", "b");
  ASSERT_EQ(0, e.connect("b", "in", "m1.c", "out"));
  check();
  zel_engine_param* al = e.out("m1", "alias_out");
  ASSERT_NE(nullptr, al);
  ASSERT_EQ(1u, e.in("b", "in")->connections.size());
  EXPECT_EQ(al, e.in("b", "in")->connections[0]->src);
  e.in("m1.c", "value")->set_string(zs("4"));
  // The sink is on the output list, so preparing it pulls m1.c, whose run copies 4 from value to
  // out, and the value reaches the sink across the alias.
  e.frame();
  EXPECT_EQ(4.0f, zel_gp_cast<6>(e.in("b", "in")->module_param)->value_current[0]);
}

TEST_F(Alias, DeepAndSidewaysRouting) {
  e.macro("m1");
  e.macro("m1.m2");
  e.macro("m3");
  e.create("test;render", "m1.m2.c");
  e.create("test;render", "m1.x");
  e.create("test;render", "m3.y");
  e.create("test;render_sink", "screen0");
  // Both ends lie within m1, so only the border of m1.m2 is crossed and m1 itself needs no alias.
  ASSERT_EQ(0, e.connect("m1.m2.c", "render_in", "m1.x", "render_out"));
  check();
  EXPECT_NE(nullptr, e.in("m1.m2", "alias_render_in"));
  EXPECT_EQ(nullptr, e.in("m1", "alias_render_in"));
  // The nearest common level is now the top, so the route leaves m3 through an output alias,
  // enters m1 through a new input alias and then reuses the one on m1.m2.
  ASSERT_EQ(1, e.connect("m1.m2.c", "render_in", "m3.y", "render_out"));
  check();
  // The next level up re-exports the lower alias under its own name.
  EXPECT_NE(nullptr, e.in("m1", "alias_alias_render_in"));
  EXPECT_NE(nullptr, e.out("m3", "alias_render_out"));
  EXPECT_EQ((std::vector<std::string>{"m1.x", "m3.y"}), sources("m1.m2.c", "render_in"));
  ASSERT_EQ(0, e.connect("screen0", "screen", "m1.m2.c", "render_out"));
  check();
  EXPECT_NE(nullptr, e.out("m1.m2", "alias_render_out"));
  EXPECT_NE(nullptr, e.out("m1", "alias_alias_render_out"));
  e.frame();
  EXPECT_EQ(1, e.mod("m1.x")->c.run);
  EXPECT_EQ(1, e.mod("m3.y")->c.run);
  EXPECT_EQ(1, e.mod("m1.m2.c")->c.run);

  // Reordering at the level where the records sit keeps local order equal to channel position.
  zel_engine_param* level = e.in("m1.m2", "alias_render_in");
  // Both records meet on this alias: one comes straight from m1.x, the other from m1's alias that
  // leads to m3.y. Ordering must therefore be done here, not on the input of m1.m2.c.
  ASSERT_EQ(2u, level->connections.size());
  ASSERT_EQ(1, e.get("m1.m2")->in_parameters->order(zs("alias_render_in"), zs("1,0")));
  check();
  EXPECT_EQ((std::vector<std::string>{"m3.y", "m1.x"}), sources("m1.m2.c", "render_in"));

  e.remove(zs("m1.x"));
  check();
  // remove takes only the named component off the engine's lists, so m1.m2 and m1.m2.c stay behind
  // without their macro. The graph must still pass the check and render a frame.
  e.remove(zs("m1"));
  check();
  e.frame();
}

TEST_F(Alias, UniqueNamesRenameAndUnalias) {
  zel_comp* m = e.macro("m1");
  e.create("test;render", "m1.c");
  e.create("test;render", "m1.d");
  zel_engine_param_list* l = m->in_parameters;
  // Takes the name that routing would choose for render_in, although it aliases x, so the
  // connection below has to settle for a numbered name.
  ASSERT_EQ(0, l->alias(e.in("m1.c", "x"), zs("alias_render_in"), -1));
  check();
  e.create("test;render", "a");
  ASSERT_EQ(0, e.connect("m1.d", "render_in", "a", "render_out"));
  check();
  EXPECT_NE(nullptr, l->get_by_name(zs("alias_render_in_1")));
  // The plain name and "_1" are both taken, so the search arrives at "_2".
  EXPECT_EQ("alias_render_in_2", str(l->alias_get_unique_name(zs("alias_render_in"), 0)));
  EXPECT_EQ("zz", str(l->alias_get_unique_name(zs("zz"), 0)));
  // A free name comes back unchanged when the number is 0, but a nonzero start number is added
  // even if the bare name is free.
  EXPECT_EQ("zz_3", str(l->alias_get_unique_name(zs("zz"), 3)));
  // Renaming.
  EXPECT_EQ(0, l->alias_rename(zs("alias_render_in"), zs("alias_render_in_1")));
  // Rename returns 0 both for a new name already in use, as above, and for an alias that does not
  // exist; 1 means renamed.
  EXPECT_EQ(0, l->alias_rename(zs("missing"), zs("new")));
  EXPECT_EQ(1, l->alias_rename(zs("alias_render_in"), zs("speed")));
  EXPECT_EQ(nullptr, l->get_by_name(zs("alias_render_in")));
  EXPECT_NE(nullptr, l->get_by_name(zs("speed")));
  // Renaming keeps the place in the list (the routing alias was put first).
  EXPECT_EQ((std::vector<std::string>{"alias_render_in_1", "speed"}), names(l));
  check();
  // A real parameter is not an alias: it can be neither renamed nor removed by name.
  EXPECT_EQ(0, e.get("m1.c")->in_parameters->alias_rename(zs("x"), zs("y")));
  EXPECT_EQ(0, e.get("m1.c")->in_parameters->unalias(zs("x")));
  EXPECT_NE(nullptr, e.in("m1.c", "x"));
  EXPECT_EQ(0, l->unalias(zs("missing")));
  // Removing the routing alias drops the connection through it.
  EXPECT_EQ(1, l->unalias(zs("alias_render_in_1")));
  check();
  // Both halves have to go: the channel's connection to "a" and the link record on the inner
  // input.
  EXPECT_TRUE(e.in("m1.d", "render_in")->channel->connections.empty());
  EXPECT_TRUE(e.in("m1.d", "render_in")->connections.empty());
  e.frame();
}

TEST_F(Alias, AliasPositionsAndChains) {
  zel_comp* m = e.macro("m");
  zel_comp* top = e.macro("top");
  e.create("test;add", "m.c");
  zel_engine_param* a = e.in("m.c", "a");
  // The result is the index where the alias landed. Position -1 appends, 0 inserts at the front,
  // and 7 in a list of two is cut to the end, giving 2. A duplicate name gives -1 and leaves the
  // list as it was.
  EXPECT_EQ(0, m->in_parameters->alias(a, zs("first"), -1));
  EXPECT_EQ(0, m->in_parameters->alias(a, zs("zero"), 0));
  EXPECT_EQ(2, m->in_parameters->alias(a, zs("end"), 7));
  EXPECT_EQ(-1, m->in_parameters->alias(a, zs("end"), -1));
  EXPECT_EQ((std::vector<std::string>{"zero", "first", "end"}), names(m->in_parameters));
  check();
  // An alias of an alias.
  zel_engine_param* first = m->in_parameters->get_by_name(zs("first"));
  EXPECT_EQ(0, top->in_parameters->alias(first, zs("up"), -1));
  zel_engine_param* up = top->in_parameters->get_by_name(zs("up"));
  // alias_owner is the real parameter at the bottom of the chain, while alias_parent is just the
  // next link down. With a single alias level the two are the same.
  EXPECT_EQ(a, up->alias_owner);
  EXPECT_EQ(first, up->alias_parent);
  check();
  // Setting text on the top alias goes through both levels to the real parameter's module value.
  up->set_string(zs("3"));
  EXPECT_EQ(3.0f, zel_gp_cast<6>(a->module_param)->value_current[0]);
  // Removing the middle alias takes the one built on it along.
  EXPECT_EQ(1, m->in_parameters->unalias(zs("first")));
  EXPECT_EQ(nullptr, top->in_parameters->get_by_name(zs("up")));
  check();
  // Empties the component's own lists and name map, and takes along the aliases still built on
  // them, "zero" and "end" in m.
  e.get("m.c")->in_parameters->unalias_aliased();
  e.get("m.c")->out_parameters->unalias_aliased();
  EXPECT_TRUE(e.get("m.c")->in_parameters->params.empty());
  EXPECT_TRUE(e.get("m.c")->in_parameters->name_map.empty());
  EXPECT_TRUE(m->in_parameters->params.empty());
  check();
}

TEST_F(Alias, DeletingARenamedAliasAndItsInterpolation) {
  zel_comp* m = e.macro("m");
  e.create("test;add", "m.c");
  ASSERT_EQ(0, m->in_parameters->alias(e.in("m.c", "a"), zs("old"), -1));
  ASSERT_EQ(1, m->in_parameters->alias_rename(zs("old"), zs("new")));
  zel_engine_param* al = m->in_parameters->get_by_name(zs("new"));
  // Aims the interpolation at the alias and not at the real parameter, so the entry has to
  // disappear when the alias is deleted.
  e.interpolation.set_target_value(al, zs("1"), 0, 1.0f);
  ASSERT_EQ(1u, e.interpolation.interpolators.size());
  m->in_parameters->delete_param(al);
  // The map key must have followed the rename. An entry left under "old" or "new" would outlive
  // the parameter.
  EXPECT_TRUE(m->in_parameters->name_map.empty());
  EXPECT_TRUE(m->in_parameters->params.empty());
  // The link on the aliased parameter and the interpolation went with the alias.
  EXPECT_TRUE(e.in("m.c", "a")->connections.empty());
  EXPECT_TRUE(e.interpolation.interpolators.empty());
  check();
  // Running after the deletion shows that no interpolator still reaches for the deleted alias.
  e.interpolation.run(0.1f);
}

TEST_F(Alias, RoutingRefusesADottedNameWithoutItsMacro) {
  e.create("test;render", "a");
  e.create("test;render", "ghost.c");  // no component "ghost"
  // add() sets a parent only if the part before the last dot names a known component, so this one
  // has a dotted name and no parent.
  ASSERT_EQ(nullptr, e.get("ghost.c")->parent);
  // The refusal also returns 0, the same as a first connection's position, so only the empty
  // channel tells the two apart.
  EXPECT_EQ(0, e.connect("ghost.c", "render_in", "a", "render_out"));
  check();
  EXPECT_TRUE(e.in("ghost.c", "render_in")->channel->connections.empty());
  // The same refusal with the missing macro on the source side.
  EXPECT_EQ(0, e.connect("a", "render_in", "ghost.c", "render_out"));
  check();
  EXPECT_TRUE(e.in("a", "render_in")->channel->connections.empty());
}

TEST_F(Alias, MovingAComponentIntoAMacroKeepsItsChannelConnections) {
  e.create("test;render", "a");
  e.create("test;render", "b");
  e.create("test;render", "c");
  e.macro("m");
  ASSERT_EQ(0, e.connect("b", "render_in", "a", "render_out"));
  ASSERT_EQ(0, e.connect("c", "render_in", "b", "render_out"));
  zel_comp* b = e.get("b");
  // Collect, drop the records, rename into the macro, re-make.
  std::list<zel_engine_param_connection_info*> ins, outs;
  // Must come before the disconnect, because the lists are filled from the records which that call
  // drops. The caller owns the entries and deletes them after use.
  b->in_parameters->get_abs_connections(&ins);
  b->out_parameters->get_abs_connections(&outs);
  ASSERT_EQ(1u, ins.size());
  ASSERT_EQ(1u, outs.size());
  EXPECT_EQ("render_in", str(ins.front()->dest_name));
  EXPECT_EQ("render_out", str(ins.front()->src_name));
  b->in_parameters->disconnect_abs_connections();
  b->out_parameters->disconnect_abs_connections();
  EXPECT_TRUE(e.in("b", "render_in")->connections.empty());
  // Only the graph records are gone; the channel keeps its connection to "a" across the move.
  EXPECT_EQ(1u, e.in("b", "render_in")->channel->connections.size());
  // The move is done by hand: the name map, the component's name, its parent and the parent's
  // child list must all agree before anything is connected again, since routing goes by the macro
  // levels.
  e.by_name.erase("b");
  b->name = zs("m.b");
  e.by_name["m.b"] = b;
  b->parent = e.get("m");
  e.get("m")->children.push_back(b);
  // Passing the saved order puts each connection back at its old position, now routed through
  // aliases on m.
  for (auto* i : ins) {
    EXPECT_GE(i->dest->connect_far_abs(i, i->order, nullptr), 0);
    delete i;
  }
  // The call is again made on the destination, which for these entries is the input of "c", not a
  // parameter of the moved component.
  for (auto* i : outs) {
    EXPECT_GE(i->dest->connect_far_abs(i, i->order, nullptr), 0);
    delete i;
  }
  check();
  EXPECT_NE(nullptr, e.in("m", "alias_render_in"));
  EXPECT_NE(nullptr, e.out("m", "alias_render_out"));
  EXPECT_EQ((std::vector<std::string>{"a"}), sources("m.b", "render_in"));
  EXPECT_EQ((std::vector<std::string>{"m.b"}), sources("c", "render_in"));
}

TEST_F(Alias, OrderAcrossAnAliasLink) {
  e.macro("m");
  e.create("test;render_sink", "m.s");
  e.create("test;render", "m.r0");
  e.create("test;render", "r1");
  e.create("test;render", "m.r2");
  ASSERT_EQ(0, e.connect("m.s", "screen", "m.r0", "render_out"));
  ASSERT_EQ(1, e.connect("m.s", "screen", "r1", "render_out"));
  ASSERT_EQ(2, e.connect("m.s", "screen", "m.r2", "render_out"));
  check();
  EXPECT_EQ((std::vector<std::string>{"m.r0", "r1", "m.r2"}), sources("m.s", "screen"));
  zel_engine_param* s = e.in("m.s", "screen");
  // The middle source lies outside m, so its place in the local list is held by the alias link,
  // whose own record names r1.
  ASSERT_EQ(3u, s->connections.size());  // r0, alias link, r2
  // Reverses the local list. The link has one source behind it, so local and channel positions
  // match one to one and r1 stays in the middle.
  ASSERT_EQ(1, e.get("m.s")->in_parameters->order(zs("screen"), zs("2,1,0")));
  check();
  EXPECT_EQ((std::vector<std::string>{"m.r2", "r1", "m.r0"}), sources("m.s", "screen"));
  // Disconnecting the whole input removes the routed connection and its records.
  s->disconnect();
  check();
  EXPECT_TRUE(s->channel->connections.empty());
}

}  // namespace
