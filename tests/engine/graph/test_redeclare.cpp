// Re-declaration of a component's inputs and outputs, and the channel-level disconnections.
#include <gtest/gtest.h>

#include <algorithm>

#include "graph_test_support.h"
#include "zel_graph_invariants.h"

using namespace gt;

namespace {

// Declares its inputs by variant: 0 at first, 1 after a re-declaration.
struct redecl : test_module {
  // Shared by inputs and outputs: either re-declare hook sets it to 1, and both declare functions
  // read it.
  int variant = 0;
};

// Runs once at creation and again on each re-declaration, so the old pointers are cleared first.
// Both variants create eight inputs, and the names and types have to match the in_spec that is set
// alongside.
void declare_inputs(redecl* m, zel_module_param_list& in) {
  m->ins.clear();
  m->ins.push_back(in.create(6, "f", false, false));
  m->ins.push_back(in.create(0, "i", false, false));
  m->ins.push_back(in.create(4, "s", false, false));
  // Uses the parameter just pushed, so this has to follow its create directly. The text is what
  // the string input falls back to after a re-declaration.
  zel_gp_cast<4>(m->ins.back())->set(zs("declared"), 0);
  m->ins.push_back(in.create(13, "q", false, false));
  m->ins.push_back(in.create(6, "fresh", false, false));
  // The two cases a re-declaration must not carry over: typed keeps its name but goes from float
  // to enum, and old_name keeps its type but is replaced by new_name.
  if (m->variant == 0) {
    m->ins.push_back(in.create(6, "typed", false, false));
    m->ins.push_back(in.create(6, "old_name", false, false));
  } else {
    m->ins.push_back(in.create(0, "typed", false, false));
    m->ins.push_back(in.create(6, "new_name", false, false));
  }
  m->ins.push_back(in.create(1, "render_in", false, false));
}

// The value 8 is set on each declaration, so a rebuilt output has it without any saved state. The
// second variant leaves out extra, which takes an output away from whoever reads it.
void declare_outputs(redecl* m, zel_module_param_list& out) {
  m->outs.clear();
  m->outs.push_back(out.create(6, m->variant == 0 ? "out" : "out", false, false));
  zel_gp_cast<6>(m->outs.back())->set(8.0f, 0);
  if (m->variant == 0) m->outs.push_back(out.create(6, "extra", false, false));
}

// Gives the module its first specs and the hooks for later ones. The hooks receive a test_module
// pointer, and casting it down is valid because they are installed only on the redecl created
// here.
test_module* make_redecl() {
  auto* m = new redecl;
  m->in_spec = zel_string("f:float,i:enum,s:string,q:sequence,fresh:float,typed:float,old_name:float,render_in:render");
  m->out_spec = zel_string("out:float,extra:float");
  m->declare = [](test_module* t, zel_module_param_list& in, zel_module_param_list& out) {
    declare_inputs(static_cast<redecl*>(t), in);
    declare_outputs(static_cast<redecl*>(t), out);
  };
  m->redeclare_in = [](test_module* t, zel_module_param_list& in) {
    auto* r = static_cast<redecl*>(t);
    r->variant = 1;
    // Spec and declarations change together: the engine takes the new text from in_spec, and the
    // names and types declared next have to agree with it.
    r->in_spec = zel_string("f:float,i:enum,s:string,q:sequence,fresh:float,typed:enum,new_name:float,render_in:render");
    declare_inputs(r, in);
  };
  m->redeclare_out = [](test_module* t, zel_module_param_list& out) {
    auto* r = static_cast<redecl*>(t);
    r->variant = 1;
    r->out_spec = zel_string("out:float");
    declare_outputs(r, out);
  };
  return m;
}

class Redeclare : public ::testing::Test {
protected:
  test_engine e;
  zel_comp* c = nullptr;
  void SetUp() override {
    register_standard_modules(e);
    e.registry.factories["test;redecl"] = make_redecl;
    c = e.create("test;redecl", "r");
  }
  // A fatal assertion inside a helper leaves only the helper, so the calling test goes on after a
  // failure here. An empty text means that no invariant is broken.
  void check() { ASSERT_EQ("", zel_graph_check::check(e.components)); }
  // Looks the parameter up on every call, because a re-declaration replaces the objects and a
  // pointer taken earlier would be stale.
  zel_module_param_abs* mp(const char* n) { return e.in("r", n)->module_param; }
};

TEST_F(Redeclare, InputsKeepIntFloatAndSequenceValuesByName) {
  e.in("r", "f")->set_string(zs("2.5"));
  e.in("r", "i")->set_string(zs("4"));
  e.in("r", "s")->set_string(zs("changed"));
  e.in("r", "typed")->set_string(zs("3"));
  e.in("r", "old_name")->set_string(zs("6"));
  zel_gp_cast<13>(mp("q"))->check_free();
  // Writes straight into the stored item, so the value 9 found later can only have come from
  // copying the sequence contents.
  zel_gp_cast<13>(mp("q"))->value_current[0].items[0].value = 9.0f;
  c->re_init_in_params();
  check();
  EXPECT_EQ("f:float,i:enum,s:string,q:sequence,fresh:float,typed:enum,new_name:float,render_in:render",
            str(c->in_param_spec));
  auto* f = zel_gp_cast<6>(mp("f"));
  EXPECT_EQ(2.5f, f->value_current[0]);
  EXPECT_EQ(2.5f, f->value_suggestion[0]);
  EXPECT_TRUE(f->valid && f->locally_set);
  // The count belongs to the new parameter object, where putting back the saved value is the one
  // update.
  EXPECT_EQ(1u, f->updates);
  auto* i = zel_gp_cast<0>(mp("i"));
  EXPECT_EQ(4, i->value_current[0]);
  EXPECT_EQ(1u, i->updates);
  auto* q = zel_gp_cast<13>(mp("q"));
  ASSERT_NE(nullptr, q->value_current);
  EXPECT_EQ(9.0f, q->value_current[0].items[0].value);
  EXPECT_EQ(9.0f, q->value_suggestion[0].items[0].value);
  // A string falls back to what the module declared.
  EXPECT_EQ("declared", str(zel_gp_cast<4>(mp("s"))->value_current[0]));
  // A changed type or a new name gets no saved value.
  EXPECT_EQ(0, zel_gp_cast<0>(mp("typed"))->value_current[0]);
  // No updates shows that nothing was written at all, which the value 0 alone could not tell from
  // a converted or reset 3.
  EXPECT_EQ(0u, mp("typed")->updates);
  EXPECT_EQ(0.0f, zel_gp_cast<6>(mp("new_name"))->value_current[0]);
  // Every float input holds its first value 0 from the channel set-up, so it is carried too.
  EXPECT_EQ(1u, mp("fresh")->updates);
  EXPECT_EQ(nullptr, e.in("r", "old_name"));
  EXPECT_EQ(c->channels.size(), 8u);
}

TEST_F(Redeclare, InputsLoseTheirConnectionsAndAliases) {
  e.create("test;const", "k");
  e.create("test;render", "src");
  e.macro("m");
  ASSERT_EQ(0, e.connect("r", "f", "k", "out"));
  ASSERT_EQ(0, e.connect("r", "render_in", "src", "render_out"));
  // The macro exposes input i of r under the name al. The alias refers to the old parameter, so it
  // has to vanish with it, although i is declared again.
  ASSERT_EQ(0, e.get("m")->in_parameters->alias(e.in("r", "i"), zs("al"), -1));
  // These pointers are kept for their addresses only. After the re-declaration they may be
  // compared with the destroyed list but not followed.
  std::vector<zel_engine_param*> old;
  for (zel_engine_param* p : c->in_parameters->params) old.push_back(p);
  c->re_init_in_params();
  check();
  EXPECT_TRUE(e.get("m")->in_parameters->params.empty());
  EXPECT_TRUE(e.out("k", "out")->connections.empty());
  // The source has to learn of the loss as well: its connection list is emptied and its module's
  // connected flag is cleared.
  EXPECT_FALSE(e.out("k", "out")->module_param->connected);
  EXPECT_TRUE(e.in("r", "f")->channel->connections.empty());
  // Every old parameter was reported to the engine before it went.
  for (zel_engine_param* p : old)
    EXPECT_NE(e.destroyed.end(), std::find(e.destroyed.begin(), e.destroyed.end(), p));
  e.frame();
}

// The output named out is declared again, yet its reader is detached just like that of extra,
// since connections belong to the old objects and are not restored by name.
TEST_F(Redeclare, OutputsAreRebuiltAndTheirReadersDetached) {
  e.create("test;sink", "s");
  ASSERT_EQ(0, e.connect("s", "in", "r", "out"));
  ASSERT_EQ(0, e.connect("s", "in2", "r", "extra"));
  c->re_init_out_params();
  check();
  EXPECT_EQ("out:float", str(c->out_param_spec));
  EXPECT_EQ(nullptr, e.out("r", "extra"));
  EXPECT_NE(nullptr, e.out("r", "out"));
  EXPECT_TRUE(e.in("s", "in")->channel->connections.empty());
  EXPECT_TRUE(e.in("s", "in2")->channel->connections.empty());
  EXPECT_TRUE(e.in("s", "in")->connections.empty());
  e.frame();
  // Evaluation is driven by readers: with none attached, a frame does not run r. After connecting
  // again the next frame runs it once and the 8 arrives at the sink.
  EXPECT_EQ(0, e.mod("r")->c.run);
  // Connecting the new output works as before.
  ASSERT_EQ(0, e.connect("s", "in", "r", "out"));
  e.frame();
  EXPECT_EQ(1, e.mod("r")->c.run);
  EXPECT_EQ(8.0f, zel_gp_cast<6>(e.in("s", "in")->module_param)->value_current[0]);
}

TEST_F(Redeclare, ChannelLevelDisconnection) {
  e.create("test;const", "k");
  e.create("test;render", "src");
  e.create("test;render", "src2");
  ASSERT_EQ(0, e.connect("r", "f", "k", "out"));
  ASSERT_EQ(0, e.connect("r", "render_in", "src", "render_out"));
  ASSERT_EQ(1, e.connect("r", "render_in", "src2", "render_out"));
  // The three misses return 0 and change nothing: an unknown input, an unknown output, and a
  // component that is not the source of this input. A real removal returns 1, and repeating it
  // gives 0 again.
  EXPECT_EQ(0, c->disconnect(zs("nothing"), e.get("k"), zs("out")));
  EXPECT_EQ(0, c->disconnect(zs("f"), e.get("k"), zs("nothing")));
  EXPECT_EQ(0, c->disconnect(zs("f"), e.get("src"), zs("render_out")));
  EXPECT_EQ(1, c->disconnect(zs("f"), e.get("k"), zs("out")));
  EXPECT_TRUE(e.in("r", "f")->channel->connections.empty());
  EXPECT_EQ(0, c->disconnect(zs("f"), e.get("k"), zs("out")));
  // Without a source given, the input loses whatever it is connected to, and src is then no longer
  // run by the frame.
  c->disconnect(zs("render_in"));
  EXPECT_TRUE(e.in("r", "render_in")->channel->connections.empty());
  e.frame();
  EXPECT_EQ(0, e.mod("src")->c.run);
  // The engine-side records stay until the parameters go; destroying them is safe.
  e.remove(zs("k"));
  e.remove(zs("src"));
  e.remove(zs("r"));
  ASSERT_EQ("", zel_graph_check::check(e.components));
}

// The component x is added without a module, so it has no channels. Both forms of disconnect and
// both re-declarations have to return quietly, even though c is a real component with an output
// named out.
TEST_F(Redeclare, NoChannelsMeansNothingToDisconnect) {
  zel_comp* empty = e.add("x");
  EXPECT_EQ(0, empty->disconnect(zs("a"), c, zs("out")));
  empty->disconnect(zs("a"));
  empty->re_init_in_params();
  empty->re_init_out_params();
  EXPECT_TRUE(empty->in_parameters->params.empty());
}

}  // namespace
