// Frame evaluation of components: each module runs once a frame, tunnels re-run on every pull,
// sinks run inside prepare, required and critical inputs, cycles, loading frames, hints,
// start / stop and destruction.
#include <gtest/gtest.h>

#include "graph_test_support.h"
#include "zel_graph_invariants.h"

using namespace gt;

namespace {

// Drives small graphs of test modules through frames and checks which modules ran, how often, and
// what values and states are left. Work starts at the sinks: preparing one pulls its inputs, which
// prepares and runs the components they read from, and the sink's own run happens inside that
// prepare. Components must be created before they are wired by name. The frame state keeps
// ordinary modules to one run a frame; the tests meet 0 between frames, 1 when loading cut the
// pull short, 2 after success and 4 after failure. Run counts add up over frames, so expected
// numbers are totals.
class Comp : public ::testing::Test {
protected:
  test_engine e;
  void SetUp() override { register_standard_modules(e); }
  // Reads the current value an input holds after a pull. The parameter must be of type 6 and
  // already have a value array, since neither is checked here.
  float fin(const std::string& c, const std::string& p) {
    auto* f = zel_gp_cast<6>(e.in(c, p)->module_param);
    return f->value_current[0];
  }
  void check() { EXPECT_EQ("", zel_graph_check::check(e.components)); }
};

TEST_F(Comp, ChainRunsEveryModuleOnceAFrame) {
  e.create("test;const", "c");
  e.create("test;add", "a");
  e.create("test;sink", "s");
  e.in("c", "value")->set_string(zs("2.5"));
  // b stays unconnected and keeps this value, so a adds 1 to the 2.5 from c and the sink ends up
  // with 3.5.
  e.in("a", "b")->set_string(zs("1"));
  ASSERT_EQ(0, e.connect("a", "a", "c", "out"));
  ASSERT_EQ(0, e.connect("s", "in", "a", "sum"));
  check();
  for (int frame = 1; frame <= 3; frame++) {
    e.frame();
    EXPECT_EQ(frame, e.mod("c")->c.run);
    EXPECT_EQ(frame, e.mod("a")->c.run);
    EXPECT_EQ(frame, e.mod("s")->c.run);
    EXPECT_EQ(frame, e.mod("c")->c.output);
    EXPECT_EQ(0, e.mod("s")->c.output);
  }
  EXPECT_FLOAT_EQ(3.5f, fin("s", "in"));
}

TEST_F(Comp, TwoInputsReadingTwoOutputsRunTheSourceOnceAndAskBothOutputs) {
  e.create("test;req", "r");
  e.create("test;sink", "s");
  // A source whose required input is connected.
  e.create("test;const", "k");
  ASSERT_EQ(0, e.connect("r", "req", "k", "out"));
  ASSERT_EQ(0, e.connect("s", "in", "r", "out"));
  ASSERT_EQ(0, e.connect("s", "in2", "r", "out2"));
  e.frame();
  EXPECT_EQ(1, e.mod("r")->c.run);
  // One run serves both inputs, but the output call comes once per pull: two reading inputs, two
  // calls. The fan-out test below shows the same with four sinks.
  EXPECT_EQ(2, e.mod("r")->c.output);
  EXPECT_FLOAT_EQ(5.0f, fin("s", "in"));
  EXPECT_FLOAT_EQ(6.0f, fin("s", "in2"));
}

TEST_F(Comp, FanOutRunsTheSharedSourceOnce) {
  e.create("test;const", "c");
  for (int i = 0; i < 4; i++) {
    std::string s = "s" + std::to_string(i);
    e.create("test;sink", s);
    ASSERT_EQ(0, e.connect(s, "in", "c", "out"));
  }
  e.frame();
  EXPECT_EQ(1, e.mod("c")->c.run);
  EXPECT_EQ(4, e.mod("c")->c.output);
}

TEST_F(Comp, TunnelRunsOnEveryPullAndRePullsItsInputs) {
  e.create("test;const", "c");
  e.create("test;tunnel", "t");
  e.create("test;sink", "s");
  ASSERT_EQ(0, e.connect("t", "in", "c", "out"));
  ASSERT_EQ(0, e.connect("s", "in", "t", "out"));
  // Both sink inputs read the same tunnel output, which gives two pulls. An ordinary module would
  // answer these with one run; the tunnel runs twice.
  ASSERT_EQ(0, e.connect("s", "in2", "t", "out"));
  e.frame();
  EXPECT_EQ(2, e.mod("t")->c.run);
  EXPECT_EQ(2, e.mod("t")->c.output);
  // Its source runs once; every re-pull of the tunnel asks for the source's output again (the
  // sink's prepare pulls the tunnel's inputs, then each run re-pulls them).
  EXPECT_EQ(1, e.mod("c")->c.run);
  EXPECT_EQ(4, e.mod("c")->c.output);
}

TEST_F(Comp, SinkRunsInsidePrepareAndAPullOnItCallsNothing) {
  zel_comp* s = e.create("test;sink", "s");
  e.frame();
  EXPECT_EQ(1, e.mod("s")->c.run);
  // Clearing the state rules out "already done this frame" as the reason why the count stays at 1.
  // The pull succeeds, yet neither the module's run nor its output is called.
  s->frame_state = 0;
  EXPECT_TRUE(s->run(nullptr));
  EXPECT_EQ(1, e.mod("s")->c.run);
  EXPECT_EQ(0, e.mod("s")->c.output);
}

TEST_F(Comp, CycleCompletesTheFrame) {
  e.create("test;add", "a");
  e.create("test;add", "b");
  e.create("test;sink", "s");
  ASSERT_EQ(0, e.connect("a", "a", "b", "sum"));
  ASSERT_EQ(0, e.connect("b", "a", "a", "sum"));
  ASSERT_EQ(0, e.connect("s", "in", "a", "sum"));
  // a reads b and b reads a, so pulling has to stop when it comes back to a component already
  // being worked on. Two frames give two runs each, which is once a frame, as without the cycle.
  e.frame();
  e.frame();
  EXPECT_EQ(2, e.mod("a")->c.run);
  EXPECT_EQ(2, e.mod("b")->c.run);
}

TEST_F(Comp, AVeryLongChainDoesNotExhaustTheStack) {
  const int n = 20000;
  e.create("test;const", "c0");
  for (int i = 1; i < n; i++) {
    std::string name = "c" + std::to_string(i);
    e.create("test;const", name);
    ASSERT_EQ(0, e.connect(name, "value", "c" + std::to_string(i - 1), "out"));
  }
  e.create("test;sink", "s");
  ASSERT_EQ(0, e.connect("s", "in", "c" + std::to_string(n - 1), "out"));
  e.frame();
  EXPECT_EQ(1, e.mod("s")->c.run);
  EXPECT_EQ(1, e.mod("c" + std::to_string(n - 1))->c.run);
  // The frame returns and the component next to the sink runs, but c0, 19999 links further up,
  // does not. Pulling ends at some depth instead of recursing through the whole chain, so a graph
  // this deep is not fully evaluated in one frame.
  EXPECT_EQ(0, e.mod("c0")->c.run);
}

TEST_F(Comp, CycleThroughTwoTunnelsEnds) {
  e.create("test;tunnel", "t1");
  e.create("test;tunnel", "t2");
  e.create("test;sink", "s");
  ASSERT_EQ(0, e.connect("t1", "in", "t2", "out"));
  ASSERT_EQ(0, e.connect("t2", "in", "t1", "out"));
  ASSERT_EQ(0, e.connect("s", "in", "t1", "out"));
  e.frame();
  EXPECT_GE(e.mod("t1")->c.run, 1);
  // Tunnels run on every pull, so once a frame does not hold for this cycle. The test fixes a
  // range and not an exact count: at least one run, and an end after at most four.
  EXPECT_LE(e.mod("t1")->c.run, 4);
}

TEST_F(Comp, RequiredInputUnconnectedFailsAndInvalidatesOutputs) {
  zel_comp* r = e.create("test;req", "r");
  e.create("test;sink", "s");
  ASSERT_EQ(0, e.connect("s", "in", "r", "out"));
  EXPECT_TRUE(r->outputs_valid);
  EXPECT_FALSE(r->prepare());
  // The failure is kept as state 4, and both output flags go false with it, so readers can tell
  // that the values are no good. Asking again, by prepare() or by run(), fails too.
  EXPECT_EQ(4, r->frame_state);
  EXPECT_FALSE(r->outputs_valid);
  EXPECT_FALSE(e.out("r", "out")->module_param->valid);
  EXPECT_FALSE(e.out("r", "out2")->module_param->valid);
  EXPECT_FALSE(r->prepare());
  EXPECT_FALSE(r->run(e.out("r", "out")->module_param));
  e.frame();
  EXPECT_EQ(0, e.mod("r")->c.run);
  // The sink's plain input does not fail on a failed source; the invalid value makes it invalid.
  EXPECT_EQ(1, e.mod("s")->c.run);
  EXPECT_FALSE(e.in("s", "in")->module_param->valid);

  e.create("test;const", "k");
  ASSERT_EQ(0, e.connect("r", "req", "k", "out"));
  // After the frame has gone by and the input has a source, the next prepare() succeeds and turns
  // the output flags back on; nothing has to be reset by hand.
  EXPECT_TRUE(r->prepare());
  EXPECT_TRUE(r->outputs_valid);
  EXPECT_TRUE(e.out("r", "out")->module_param->valid);
  EXPECT_TRUE(e.out("r", "out2")->module_param->valid);
}

TEST_F(Comp, CriticalInputFailsWithItsSource) {
  e.create("test;req", "bad");  // fails: its required input is unconnected
  e.create("test;req", "r");
  e.create("test;const", "k");
  e.create("test;sink", "s");
  ASSERT_EQ(0, e.connect("r", "req", "k", "out"));
  ASSERT_EQ(0, e.connect("r", "crit", "bad", "out"));
  ASSERT_EQ(0, e.connect("s", "in", "r", "out"));
  e.frame();
  EXPECT_EQ(0, e.mod("r")->c.run);
  EXPECT_EQ(1, e.mod("s")->c.run);
  // The same source on a plain input does not fail the component.
  ASSERT_EQ(1, e.in("r", "crit")->disconnect(e.out("bad", "out"), true));
  // With crit disconnected and the same failing source on plain, r runs. So a critical input
  // matters while it has a source, unlike a required one, which fails when left unconnected. The
  // count of 1 below is the total of both frames.
  ASSERT_EQ(0, e.connect("r", "plain", "bad", "out"));
  e.frame();
  EXPECT_EQ(1, e.mod("r")->c.run);
  check();
}

TEST_F(Comp, LoadingFrameStopsPullingAfterTheLimit) {
  zel_comp* c = e.create("test;const", "c");
  zel_comp* a = e.create("test;add", "a");
  ASSERT_EQ(0, e.connect("a", "a", "c", "out"));
  e.info_state = -1;
  // 0.5 is past the loading limit and the 0.1 used further down is within it. Past the limit
  // prepare() returns false with state 1, which means cut short and not failed, and the next frame
  // sets it back to 0.
  e.elapsed = 0.5f;
  EXPECT_FALSE(a->prepare());
  EXPECT_EQ(1, a->frame_state);
  EXPECT_EQ(0, e.mod("c")->c.run);
  e.frame();
  EXPECT_EQ(0, a->frame_state);
  e.elapsed = 0.1f;
  EXPECT_TRUE(a->prepare());
  EXPECT_EQ(2, a->frame_state);
  // A state that is not loading ignores the frame time.
  e.frame();
  e.info_state = 1;
  e.elapsed = 5;
  EXPECT_TRUE(a->prepare());
  (void)c;
}

TEST_F(Comp, SlowLoaderKeepsPullingAcrossLoadingFrames) {
  e.create("test;slow", "l");
  e.create("test;sink", "s");
  ASSERT_EQ(0, e.connect("s", "in", "l", "out"));
  EXPECT_FALSE(e.mod("l")->loading_done);
  e.info_state = -1;
  // A frame that is already past its time limit pulls nothing.
  e.elapsed = 1.0f;
  e.frame();
  EXPECT_EQ(0, e.mod("l")->c.run);
  EXPECT_EQ(0, e.mod("s")->c.run);
  e.elapsed = 0.0f;
  // Within the time limit the loader is pulled in each loading frame, one run apiece, so the total
  // is 3. The frame above that was already late added nothing to it.
  for (int i = 0; i < 3; i++) e.frame();
  EXPECT_EQ(3, e.mod("l")->c.run);
  EXPECT_TRUE(e.mod("l")->loading_done);
}

TEST_F(Comp, OutputOnlyHintRunsEachModuleOnceInItsLife) {
  e.create("test;const", "c");
  e.create("test;sink", "s");
  ASSERT_EQ(0, e.connect("s", "in", "c", "out"));
  e.output_only = true;
  e.post_render_reset = false;
  for (int i = 0; i < 3; i++) e.frame();
  // With these two switches c runs once over three frames but still gives its output in each of
  // them, and the sink's own run is not called. A single frame could not tell this from the usual
  // once a frame.
  EXPECT_EQ(1, e.mod("c")->c.run);
  EXPECT_EQ(3, e.mod("c")->c.output);
  EXPECT_EQ(0, e.mod("s")->c.run);
}

TEST_F(Comp, StartStopAndUnknownModule) {
  e.create("test;const", "c");
  zel_comp* x = e.create("test;nothing", "x");
  ASSERT_NE(nullptr, x);
  // A name without a factory still gives a component, with a null module and no channels. The
  // calls below must all cope with that null, and prepare() counts such a component as done, with
  // state 2.
  EXPECT_EQ(nullptr, x->module);
  EXPECT_TRUE(x->channels.empty());
  EXPECT_TRUE(x->start());
  EXPECT_TRUE(x->stop());
  x->unload_module();
  EXPECT_TRUE(x->prepare());
  EXPECT_EQ(2, x->frame_state);
  for (zel_comp* c : e.components) c->start();
  for (zel_comp* c : e.components) c->stop();
  EXPECT_EQ(1, e.mod("c")->c.start);
  EXPECT_EQ(1, e.mod("c")->c.stop);
  e.remove(zs("x"));
  EXPECT_EQ(nullptr, e.get("x"));
}

TEST_F(Comp, InitResultIsTheLoadResult) {
  e.registry.factories["test;noinit"] = [] {
    auto* m = new test_module;
    m->init_result = false;
    return m;
  };
  zel_comp* c = e.add("n");
  EXPECT_FALSE(c->load_module(zs("test;noinit"), nullptr));
  // The module stays in place even though loading reported false, so a non-null module pointer
  // does not prove that init succeeded.
  EXPECT_NE(nullptr, c->module);
  zel_comp* d = e.add("d");
  EXPECT_TRUE(d->load_module(zs("test;const"), nullptr));
}

TEST_F(Comp, InputDefaultsAndFirstValues) {
  e.registry.factories["test;defaults"] = [] {
    auto* m = new test_module;
    m->in_spec = zel_string("f:float,g:float,q:quaternion,i:enum,v:float3,s:string");
    m->declare = [](test_module* m, zel_module_param_list& in, zel_module_param_list&) {
      m->ins.push_back(in.create(6, "f", false, false));
      // A value set inside declare becomes the default: value_default[0] is 2.5 and default_set is
      // true. g gets no value here, so it starts at 0 with default_set false, though it is valid
      // and locally set.
      zel_gp_cast<6>(m->ins[0])->set(2.5f, 0);
      m->ins.push_back(in.create(6, "g", false, false));
      m->ins.push_back(in.create(16, "q", false, false));
      m->ins.push_back(in.create(0, "i", false, false));
      m->ins.push_back(in.create(2, "v", false, false));
      m->ins.push_back(in.create(4, "s", false, false));
    };
    return m;
  };
  e.create("test;defaults", "d");
  auto* f = zel_gp_cast<6>(e.in("d", "f")->module_param);
  EXPECT_TRUE(f->default_set);
  EXPECT_EQ(2.5f, f->value_default[0]);
  auto* g = zel_gp_cast<6>(e.in("d", "g")->module_param);
  EXPECT_FALSE(g->default_set);
  EXPECT_TRUE(g->valid && g->locally_set);
  EXPECT_EQ(0.0f, g->value_current[0]);
  auto* q = zel_gp_cast<16>(e.in("d", "q")->module_param);
  // A quaternion starts as 0, 0, 0, 1, no rotation, and not as all zeros; the suggestion starts
  // the same way.
  EXPECT_EQ(0.0f, q->value_current[0]);
  EXPECT_EQ(1.0f, q->value_current[3]);
  EXPECT_EQ(1.0f, q->value_suggestion[3]);
  EXPECT_FALSE(q->default_set);
  auto* s = zel_gp_cast<4>(e.in("d", "s")->module_param);
  // A string input has no value array until something is set, so code reading it has to test the
  // pointer first.
  EXPECT_EQ(nullptr, s->value_current);
  EXPECT_NE(nullptr, e.in("d", "i")->channel);
  EXPECT_EQ(6u, e.get("d")->channels.size());
  EXPECT_EQ("float", str(e.in("d", "f")->spec));
  EXPECT_EQ("quaternion", str(e.in("d", "q")->spec));
}

// Types 3 and 15 still become parameters that can be found by name, but with a null channel, so
// nothing can be connected to them. Of the three inputs only the render one adds to the channel
// list, with room for 100 sources.
TEST_F(Comp, DoubleAndAbstractInputsHaveNoChannel) {
  e.registry.factories["test;odd"] = [] {
    auto* m = new test_module;
    m->declare = [](test_module*, zel_module_param_list& in, zel_module_param_list&) {
      in.create(3, "d", false, false);
      in.create(15, "a", false, false);
      in.create(1, "r", false, false);
    };
    return m;
  };
  zel_comp* c = e.create("test;odd", "o");
  EXPECT_EQ(nullptr, e.in("o", "d")->channel);
  EXPECT_EQ(nullptr, e.in("o", "a")->channel);
  ASSERT_EQ(1u, c->channels.size());
  EXPECT_EQ(100, c->channels[0]->max_connections);
}

TEST_F(Comp, DeletingASourceDetachesItsReaders) {
  e.create("test;const", "c");
  e.create("test;sink", "s1");
  e.create("test;sink", "s2");
  ASSERT_EQ(0, e.connect("s1", "in", "c", "out"));
  ASSERT_EQ(0, e.connect("s2", "in", "c", "out"));
  e.frame();
  e.remove(zs("c"));
  check();
  for (const char* s : {"s1", "s2"}) {
    zel_engine_param* p = e.in(s, "in");
    // The link is kept twice, in the engine parameter and in its channel, and both lists must be
    // emptied; one left over would point at a deleted source in the next frame.
    EXPECT_TRUE(p->connections.empty());
    EXPECT_TRUE(p->channel->connections.empty());
    EXPECT_FALSE(p->module_param->connected);
    EXPECT_FALSE(p->module_param->valid);
  }
  e.frame();
  // The two sinks account for 2 live modules, so 0 shows that the source's module was destroyed
  // along with its component.
  EXPECT_EQ(0, e.registry.live - 2);
}

TEST_F(Comp, DestroyingTheComponentDirectlyAlsoDetachesReaders) {
  e.create("test;const", "c");
  e.create("test;sink", "s");
  ASSERT_EQ(0, e.connect("s", "in", "c", "out"));
  zel_comp* c = e.get("c");
  // The order matters: the module goes while the component is still whole, then the component
  // leaves both the list and the name map, and then it is deleted. check() walks e.components and
  // would otherwise meet a freed pointer.
  c->unload_module();
  e.components.erase(std::find(e.components.begin(), e.components.end(), c));
  e.by_name.erase("c");
  delete c;
  check();
  EXPECT_TRUE(e.in("s", "in")->channel->connections.empty());
  e.frame();
}

TEST_F(Comp, DeletingAMacroClearsItsChildrensParent) {
  zel_comp* m = e.macro("m");
  zel_comp* c = e.create("test;const", "m.c");
  ASSERT_EQ(m, c->parent);
  // A name with a dot makes the component a child of the macro before the dot. Removing a child
  // takes it off the list, while removing the macro leaves its children alive with a null parent.
  ASSERT_EQ(1u, m->children.size());
  zel_comp* inner = e.create("test;const", "m.d");
  e.remove(zs("m.d"));
  EXPECT_EQ(1u, m->children.size());
  (void)inner;
  e.remove(zs("m"));
  EXPECT_EQ(nullptr, c->parent);
}

TEST_F(Comp, ConnectionsRunFromAnOutputToAnInputWithAChannel) {
  e.create("test;const", "c");
  e.create("test;sink", "s");
  // An input is no source, and an output has no channel to receive.
  EXPECT_EQ(-1, e.in("s", "in")->connect(e.in("c", "value")));
  EXPECT_EQ(-1, e.out("c", "out")->connect(e.out("c", "out")));
  EXPECT_EQ(-1, e.in("s", "in")->connect(nullptr));
  EXPECT_TRUE(e.in("s", "in")->channel->connections.empty());
  check();
}

TEST_F(Comp, OtherNamesOfTheSameFields) {
  zel_comp* c = e.create("test;const", "c");
  c->position_x = 3;
  c->macro_size = 2;
  // Written under one name and read under the other, which shows that both names stand for the
  // same storage.
  EXPECT_EQ(3.0f, c->position.x);
  EXPECT_EQ(2.0f, c->size);
  zel_engine_param* p = e.in("c", "value");
  p->sequenced = true;
  EXPECT_TRUE(p->sequence);
}

TEST_F(Comp, TwoParametersOfOneName) {
  e.registry.factories["test;twice"] = [] {
    auto* m = new test_module;
    m->in_spec = zel_string("x:float,x:float");
    m->declare = [](test_module* m, zel_module_param_list& in, zel_module_param_list&) {
      m->ins.push_back(in.create(6, "x", false, false));
      m->ins.push_back(in.create(6, "x", false, false));
    };
    return m;
  };
  zel_comp* c = e.create("test;twice", "t");
  ASSERT_EQ(2u, c->in_parameters->params.size());
  // The later parameter wins the name, for the engine list and for e.in() alike. The first one
  // stays in params but cannot be reached by name, and asking for its name gives an empty string,
  // as it does for a parameter of another component.
  EXPECT_EQ(c->in_parameters->params[1], c->in_parameters->get_by_name(zs("x")));
  EXPECT_EQ(e.mod("t")->ins[1], e.in("t", "x")->module_param);
  EXPECT_EQ("x", str(c->in_parameters->get_name_by_param(c->in_parameters->params[1])));
  EXPECT_EQ("", str(c->in_parameters->get_name_by_param(c->in_parameters->params[0])));
  e.create("test;const", "k");
  EXPECT_EQ("", str(c->in_parameters->get_name_by_param(e.in("k", "value"))));
  e.remove(zs("t"));
  check();
}

TEST_F(Comp, TimingTotalsOnlyGrow) {
  e.create("test;const", "c");
  e.create("test;sink", "s");
  ASSERT_EQ(0, e.connect("s", "in", "c", "out"));
  double run = 0, out = 0;
  for (int i = 0; i < 5; i++) {
    e.frame();
    // Both times are running totals. Equality is allowed because a short call can measure as no
    // time at all; the run total has to be above 0 after five frames.
    EXPECT_GE(e.get("c")->time_run, run);
    EXPECT_GE(e.get("c")->time_output, out);
    run = e.get("c")->time_run;
    out = e.get("c")->time_output;
  }
  EXPECT_GT(run, 0.0);
}

}  // namespace
