// The typed channels: connecting and refusing, per-type pulls with their hold, validity and
// counter rules, render and texture pulls, off-screen activation, reordering and disconnection.
#include <gtest/gtest.h>

#include "graph_test_support.h"
#include "zel_graph_invariants.h"

using namespace gt;

namespace {

// Checks what happens when an output is connected to an input and pulled, first for each type id
// listed here, then for render and texture inputs on their own. The parameterised tests use one
// module with an input and an output per id: give() writes a value at the source, pull() prepares
// the destination, key() turns both ends into comparable text, and rule_of() says which update
// counters should have moved. The Render tests read the order of work from a shared log, and the
// Offscreen tests count activations. Ids 3 and 15 are left out because inputs of those types get
// no channel.
const int connectable[] = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19};

std::string pname(const char* prefix, int type) { return prefix + std::to_string(type); }

// One input and one output of every connectable type: "i<id>" and "o<id>".
test_module* make_all() {
  auto* m = new test_module;
  std::string in, out;
  // The spec strings and the create() calls in declare walk the same list and both build names
  // with pname(), giving "i0:x,i1:x,..."; a name changed on one side would no longer match the
  // other.
  for (int t : connectable) {
    in += (in.empty() ? "" : ",") + pname("i", t) + ":x";
    out += (out.empty() ? "" : ",") + pname("o", t) + ":x";
  }
  m->in_spec = zs(in);
  m->out_spec = zs(out);
  m->declare = [](test_module* m, zel_module_param_list& in, zel_module_param_list& out) {
    for (int t : connectable) {
      m->ins.push_back(in.create(t, pname("i", t).c_str(), false, false));
      m->outs.push_back(out.create(t, pname("o", t).c_str(), false, false));
    }
  };
  return m;
}

zel_array<float> float_data;
zel_sequence seq_value;

// Gives output o<type> a recognisable value (variant 0 or 1) and makes it valid.
void give(zel_module_param_abs* p, int variant) {
  // Variants 0 and 1 become factors 1 and 2, so neither leaves the value at zero and the two give
  // different keys for each type: type 0 gets 7, then 14.
  int v = variant + 1;
  switch (p->type) {
    case 0: zel_gp_cast<0>(p)->set(7 * v, 0); break;
    case 1: zel_gp_cast<1>(p)->set(3 * v, 0); break;
    case 2: for (int i = 0; i < 3; i++) zel_gp_cast<2>(p)->set((float)(i + v), i); break;
    case 4: zel_gp_cast<4>(p)->set(zs("text" + std::to_string(v)), 0); break;
    // A made-up address, 0x1000 or 0x2000, that this file compares but does not dereference, so no
    // texture has to exist. Type 9 does the same for meshes.
    case 5: zel_gp_cast<5>(p)->set(reinterpret_cast<zel_texture*>(0x1000 * v), 0); break;
    case 6: zel_gp_cast<6>(p)->set(1.5f * v, 0); break;
    case 7: for (int i = 0; i < 4; i++) zel_gp_cast<7>(p)->set((float)(i * v), i); break;
    case 8: {
      zel_matrix<float> m;
      m[3] = (float)v;
      zel_gp_cast<8>(p)->set(m, 0);
      break;
    }
    case 9: zel_gp_cast<9>(p)->set(reinterpret_cast<zel_mesh<float>*>(0x2000 * v), 0); break;
    case 10: {
      zel_bitmap b;
      b.width = 4 * v;
      b.valid = true;
      zel_gp_cast<10>(p)->set(b, 0);
      break;
    }
    case 11: {
      zel_particlesystem<float> s;
      s.timestamp = 11 * v;
      zel_gp_cast<11>(p)->set(s, 0);
      break;
    }
    case 12: {
      zel_float_array a;
      // float_data lives at file level, so the pointer stays good after the local struct is gone.
      // Both variants share it and differ in extra, which is what key() reads.
      a.array = &float_data;
      a.extra = (uint64_t)v;
      zel_gp_cast<12>(p)->set(a, 0);
      break;
    }
    case 13: {
      zel_sequence s;
      s.items[0].value = 2.0f * v;
      zel_gp_cast<13>(p)->set(s, 0);
      break;
    }
    case 14: {
      zel_2dgrid_mesh g;
      g.faces.used = (uint64_t)v;
      zel_gp_cast<14>(p)->set(g, 0);
      break;
    }
    case 16: for (int i = 0; i < 4; i++) zel_gp_cast<16>(p)->set(0.5f * v, i); break;
    case 17: zel_gp_cast<17>(p)->set(zs("file" + std::to_string(v)), 0); break;
    case 18: {
      zel_vector_array<float> a;
      a.timestamp = (uint64_t)(18 * v);
      zel_gp_cast<18>(p)->set(a, 0);
      break;
    }
    case 19: {
      zel_quaternion_array<float> a;
      a.timestamp = (uint64_t)(19 * v);
      zel_gp_cast<19>(p)->set(a, 0);
      break;
    }
  }
}

// A text of the first recognisable word of a value array (current or suggestion).
std::string key(zel_module_param_abs* p, bool suggestion) {
  switch (p->type) {
// K picks the current or the suggested array as a, answers "none" when that pointer is null, and
// otherwise prints expr. The weighted sums fold several components into one number, so a lost or
// swapped one shows: type 2 with variant 0 holds 1, 2, 3 and gives 1 + 20 + 300 = 321.
#define K(id, expr)                                                      \
  case id: {                                                             \
    auto* q = zel_gp_cast<id>(p);                                        \
    auto* a = suggestion ? q->value_suggestion : q->value_current;       \
    if (!a) return "none";                                               \
    return std::to_string(expr);                                         \
  }
    K(0, a[0])
    K(1, a[0])
    K(2, a[0] + 10 * a[1] + 100 * a[2])
    K(5, reinterpret_cast<uintptr_t>(a[0]))
    K(6, a[0])
    K(7, a[1] + 10 * a[2] + 100 * a[3])
    K(8, a[0][3])
    K(9, reinterpret_cast<uintptr_t>(a[0]))
    K(10, a[0].width)
    K(11, a[0].timestamp)
    K(12, a[0].extra)
    K(13, a[0].items[0].value)
    K(14, a[0].faces.used)
    K(16, a[0] + a[3])
    K(18, a[0].timestamp)
    K(19, a[0].timestamp)
#undef K
    case 4: {
      auto* q = zel_gp_cast<4>(p);
      auto* a = suggestion ? q->value_suggestion : q->value_current;
      return a ? str(a[0]) : "none";
    }
    case 17: {
      auto* q = zel_gp_cast<17>(p);
      auto* a = suggestion ? q->value_suggestion : q->value_current;
      return a ? str(a[0]) : "none";
    }
  }
  // Reached by ids without a case. Two such answers would compare equal, so a type added to
  // connectable needs a case above or its value checks prove nothing.
  return "?";
}

// Which counters a pull moves: the module's param_updates and the input's updates together when
// the value changes, both on every pull, the input's updates alone on every pull, or neither.
enum rule { ON_CHANGE_BOTH, EVERY_PULL_BOTH, INPUT_EVERY_PULL, NO_COUNTER };

// Ids 4, 9 to 13 and 17 to 19 fall through to the default, and so would a newly added type.
rule rule_of(int type) {
  switch (type) {
    case 0: case 2: case 6: case 7: case 16: return ON_CHANGE_BOTH;
    case 8: return EVERY_PULL_BOTH;
    case 1: case 5: case 14: return NO_COUNTER;
    default: return INPUT_EVERY_PULL;
  }
}

class Channel : public ::testing::TestWithParam<int> {
protected:
  test_engine e;
  zel_comp* src = nullptr;
  zel_comp* dst = nullptr;
  void SetUp() override {
    e.registry.factories["test;all"] = make_all;
    src = e.create("test;all", "src");
    dst = e.create("test;all", "dst");
  }
  zel_engine_param* in() { return e.in("dst", pname("i", GetParam())); }
  zel_engine_param* out() { return e.out("src", pname("o", GetParam())); }
  // Frame state 0 is what a normal frame leaves behind; without the reset a second prepare() would
  // still be in the same frame. The ASSERT returns from pull() alone, so the calling test goes on
  // after a failure.
  void pull() {
    for (zel_comp* c : e.components) c->frame_state = 0;
    ASSERT_TRUE(dst->prepare());
  }
};

TEST_P(Channel, ValueValidityHoldAndCounters) {
  int t = GetParam();
  give(out()->module_param, 0);
  ASSERT_GE(in()->connect(out()), 0);
  zel_module_param_abs* ip = in()->module_param;
  EXPECT_TRUE(ip->connected);
  EXPECT_TRUE(out()->module_param->connected);
  // Both counters are read after connecting, so the sums below count pulls alone. Over the first
  // two pulls the pair grows by 2 and 2 for type 8, by 0 and 2 for type 4, by 1 and 1 for type 0,
  // and not at all for type 1.
  int pu0 = e.mod("dst")->param_updates;
  uint64_t u0 = ip->updates;
  pull();
  EXPECT_EQ(key(out()->module_param, false), key(ip, false));
  EXPECT_EQ(key(out()->module_param, false), key(ip, true));
  EXPECT_TRUE(ip->valid);
  rule r = rule_of(t);
  int expect_both = (r == ON_CHANGE_BOTH || r == EVERY_PULL_BOTH) ? 1 : 0;
  int expect_in = r == NO_COUNTER ? 0 : 1;
  EXPECT_EQ(pu0 + expect_both, e.mod("dst")->param_updates);
  EXPECT_EQ(u0 + expect_in, ip->updates);

  // The same value again: only the every-pull counters move.
  pull();
  int again_both = r == EVERY_PULL_BOTH ? 1 : 0;
  int again_in = (r == EVERY_PULL_BOTH || r == INPUT_EVERY_PULL) ? 1 : 0;
  EXPECT_EQ(pu0 + expect_both + again_both, e.mod("dst")->param_updates);
  EXPECT_EQ(u0 + expect_in + again_in, ip->updates);

  // Hold: only the suggestion follows the source.
  std::string before = key(ip, false);
  // The input still has variant 0 when the hold is set and the source then moves to variant 1, so
  // a value slipping past the hold would change the key. For type 0 the current value stays 7
  // while the suggestion becomes 14.
  ip->hold = 1;
  give(out()->module_param, 1);
  uint64_t u1 = ip->updates;
  int pu1 = e.mod("dst")->param_updates;
  pull();
  EXPECT_EQ(before, key(ip, false));
  EXPECT_EQ(key(out()->module_param, false), key(ip, true));
  EXPECT_TRUE(ip->valid);
  if (r == ON_CHANGE_BOTH) {
    EXPECT_EQ(u1, ip->updates);
    EXPECT_EQ(pu1, e.mod("dst")->param_updates);
  }
  ip->hold = 0;

  // An invalid source makes the input invalid, except for render inputs; only the every-pull
  // counters move.
  out()->module_param->valid = false;
  // The hold is off, but the input still has variant 0 and the source variant 1. An on-change
  // counter that stays put here shows that a differing value from an invalid source does not count
  // as a change.
  uint64_t u2 = ip->updates;
  int pu2 = e.mod("dst")->param_updates;
  pull();
  EXPECT_EQ(t != 1, !ip->valid);
  EXPECT_EQ(pu2 + (r == EVERY_PULL_BOTH ? 1 : 0), e.mod("dst")->param_updates);
  EXPECT_EQ(u2 + ((r == EVERY_PULL_BOTH || r == INPUT_EVERY_PULL) ? 1 : 0), ip->updates);
  out()->module_param->valid = true;
  EXPECT_EQ("", zel_graph_check::check(e.components));
}

TEST_P(Channel, RefusesAWrongTypeASecondSourceAndTheSameComponentTwice) {
  int t = GetParam();
  ASSERT_GE(in()->connect(out()), 0);
  // Same component, another output of the same type is not there: try another type.
  int other = t == 6 ? 2 : 6;
  EXPECT_EQ(-1, in()->connect(e.out("src", pname("o", other))));
  // Another component.
  zel_comp* third = e.create("test;all", "third");
  (void)third;
  // connect() returns the place of the new connection, or -1 when refused. A render input takes
  // further sources, so this one gets place 1; the other types hold a single source.
  int r = in()->connect(e.out("third", pname("o", t)));
  if (t == 1) {
    EXPECT_EQ(1, r);
    EXPECT_EQ(2u, in()->channel->connections.size());
  } else {
    EXPECT_EQ(-1, r);
    EXPECT_EQ(1u, in()->channel->connections.size());
  }
  // Connecting the same pair again is refused.
  EXPECT_EQ(-1, in()->connect(out()));
  EXPECT_EQ("", zel_graph_check::check(e.components));
}

TEST_P(Channel, OptionalUnconnectedKeepsItsValue) {
  EXPECT_TRUE(in()->channel->execute());
}

INSTANTIATE_TEST_SUITE_P(Types, Channel, ::testing::ValuesIn(connectable));

// ---------------------------------------------------------------------------------------------

class Render : public ::testing::Test {
protected:
  test_engine e;
  std::vector<std::string> log;
  void SetUp() override {
    register_standard_modules(e);
    e.create("test;render_sink", "screen0");
    for (const char* n : {"r0", "r1", "r2"}) {
      e.create("test;render", n);
      e.mod(n)->log = &log;
      e.mod(n)->tag = n;
      // The loop order fixes the places the tests below rely on: r0 gets 0, r1 gets 1 and r2 gets
      // 2.
      EXPECT_GE(e.connect("screen0", "screen", n, "render_out"), 0);
    }
  }
};

TEST_F(Render, SourcesDrawInConnectionOrder) {
  e.frame();
  EXPECT_EQ((std::vector<std::string>{"r0.run", "r1.run", "r2.run"}), log);
  zel_engine_param* s = e.in("screen0", "screen");
  EXPECT_EQ(0, s->connections[0]->local_order);
  EXPECT_EQ(2, s->connections[2]->local_order);
  log.clear();
  ASSERT_EQ(1, e.get("screen0")->in_parameters->order(zs("screen"), zs("2,1,0")));
  EXPECT_EQ("", zel_graph_check::check(e.components));
  e.frame();
  EXPECT_EQ((std::vector<std::string>{"r2.run", "r1.run", "r0.run"}), log);
  log.clear();
  // Each number names the present place of the connection that moves to that position. From r2,
  // r1, r0 the list takes old place 1 (r1), old 2 (r0) and old 0 (r2). Had the numbers been target
  // places, the result would be r0, r2, r1; the earlier "2,1,0" gives the same result under both
  // readings.
  ASSERT_EQ(1, e.get("screen0")->in_parameters->order(zs("screen"), zs("1,2,0")));
  e.frame();
  EXPECT_EQ((std::vector<std::string>{"r1.run", "r0.run", "r2.run"}), log);
  EXPECT_EQ("", zel_graph_check::check(e.components));
}

TEST_F(Render, BadOrdersChangeNothing) {
  zel_engine_param_list* l = e.get("screen0")->in_parameters;
  // With three connections a good list is a permutation of 0, 1 and 2. These are too short, too
  // long, doubled, out of range, negative, not numeric, empty, or have an empty item. Success is
  // 1, so a result below 1 counts as refused.
  for (const char* bad : {"0,1", "0,1,2,3", "0,0,1", "0,1,5", "-1,0,1", "a,b,c", "", "1,,2"})
    EXPECT_LT(l->order(zs("screen"), zs(bad)), 1) << bad;
  EXPECT_EQ(-2, l->order(zs("nothing"), zs("0,1,2")));
  e.frame();
  EXPECT_EQ((std::vector<std::string>{"r0.run", "r1.run", "r2.run"}), log);
  // The channel checks the list itself as well, so a caller that does not come through the text
  // form is also refused, here with 0.
  std::vector<int> wrong = {0, 2};
  EXPECT_EQ(0, e.in("screen0", "screen")->channel->connections_order(&wrong));
  std::vector<int> dup = {0, 0, 1};
  EXPECT_EQ(0, e.in("screen0", "screen")->channel->connections_order(&dup));
  EXPECT_EQ("", zel_graph_check::check(e.components));
}

TEST_F(Render, HundredConnectionsThenRefused) {
  zel_engine_param* s = e.in("screen0", "screen");
  // The fixture has connected three, so this adds 97 at places 3 to 99. The channel is then full
  // at 100, and one more gets -1 and leaves the count as it was.
  for (int i = 3; i < 100; i++) {
    std::string n = "x" + std::to_string(i);
    e.create("test;render", n);
    ASSERT_EQ(i, e.connect("screen0", "screen", n, "render_out"));
  }
  e.create("test;render", "over");
  EXPECT_EQ(-1, e.connect("screen0", "screen", "over", "render_out"));
  EXPECT_EQ(100u, s->channel->connections.size());
  EXPECT_EQ("", zel_graph_check::check(e.components));
}

TEST_F(Render, TunnelSourceIsNotPreparedInTheFirstPass) {
  e.create("test;tunnel", "t");
  e.mod("t")->log = &log;
  e.mod("t")->tag = "t";
  ASSERT_EQ(3, e.connect("screen0", "screen", "t", "render_out"));
  e.frame();
  EXPECT_EQ((std::vector<std::string>{"r0.run", "r1.run", "r2.run", "t.run"}), log);
  // A tunnel runs again on every pull, so a count of 1 shows that the render input pulled it once,
  // in its turn after r2.
  EXPECT_EQ(1, e.mod("t")->c.run);
}

TEST_F(Render, DisconnectingOneSourceClearsTheFlagsOfTheInput) {
  zel_engine_param* s = e.in("screen0", "screen");
  ASSERT_EQ(1, s->disconnect(e.out("r1", "render_out"), true));
  // Both flags drop although r0 and r2 are still connected, and the frame below still draws those
  // two. A cleared flag therefore does not mean an empty channel.
  EXPECT_FALSE(s->module_param->connected);
  EXPECT_FALSE(s->module_param->valid);
  EXPECT_EQ(2u, s->channel->connections.size());
  EXPECT_EQ("", zel_graph_check::check(e.components));
  e.frame();
  EXPECT_EQ((std::vector<std::string>{"r0.run", "r2.run"}), log);
  // Disconnecting what is not connected.
  EXPECT_EQ(-1, s->disconnect(e.out("r1", "render_out"), true));
  // The second argument decides the answer for a source that is not connected: -1 with true, as
  // above, and 1 with false. The channel's own disconnect() answers 0.
  EXPECT_EQ(1, s->disconnect(e.out("r1", "render_out"), false));
  EXPECT_EQ(0, s->channel->disconnect(e.out("r1", "render_out")));
}

TEST_F(Render, OffscreenActivationWrapsThePullAndAFailingActivationFails) {
  zel_engine_param* s = e.in("screen0", "screen");
  s->module_param->run_activate_offscreen = true;
  e.frame();
  EXPECT_EQ(1, e.mod("screen0")->c.activate);
  EXPECT_EQ(1, e.mod("screen0")->c.deactivate);
  // When activation fails, no source is pulled and deactivate stays at 1: it follows a successful
  // activation, not an attempted one.
  e.mod("screen0")->activate_result = false;
  log.clear();
  e.frame();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(1, e.mod("screen0")->c.deactivate);
}

// ---------------------------------------------------------------------------------------------

class Offscreen : public ::testing::Test {
protected:
  test_engine e;
  void SetUp() override {
    register_standard_modules(e);
    e.registry.factories["test;crit"] = [] {
      auto* m = new test_module;
      m->in_spec = zel_string("c:float,t:texture");
      m->output_flag = 1;
      m->declare = [](test_module* m, zel_module_param_list& in, zel_module_param_list&) {
        m->ins.push_back(in.create(6, "c", false, true));
        m->ins.push_back(in.create(5, "t", false, true));
        m->ins[0]->run_activate_offscreen = true;
      };
      return m;
    };
    e.create("test;crit", "k");
    e.create("test;req", "bad");  // fails to prepare: required input unconnected
  }
};

// Here activation succeeds and the pull inside it fails. Deactivate must still follow, or the
// component would stay activated after a failed prepare().
TEST_F(Offscreen, FailingCriticalPullStillDeactivates) {
  ASSERT_EQ(0, e.connect("k", "c", "bad", "out"));
  EXPECT_FALSE(e.get("k")->prepare());
  EXPECT_EQ(1, e.mod("k")->c.activate);
  EXPECT_EQ(1, e.mod("k")->c.deactivate);
}

TEST_F(Offscreen, CriticalTextureInputFailsOnlyOnAFailingRun) {
  e.registry.factories["test;tex"] = [] {
    auto* m = new test_module;
    m->out_spec = zel_string("tex:texture");
    m->declare = [](test_module* m, zel_module_param_list& in, zel_module_param_list& out) {
      m->ins.push_back(in.create(6, "need", true, false));
      m->outs.push_back(out.create(5, "tex", false, false));
    };
    return m;
  };
  e.create("test;tex", "tx");
  ASSERT_EQ(0, e.connect("k", "t", "tx", "tex"));
  // tx fails to prepare (required input) and then its run fails: the critical input fails.
  EXPECT_FALSE(e.get("k")->prepare());
  EXPECT_EQ(0, e.mod("tx")->c.run);
}

}  // namespace
