// Regrouping components whose connections cross macro levels: after every move the values
// that reach the outputs are those of the same graph built directly at its final names, and
// the graph's invariants hold.
#include <gtest/gtest.h>

#include "commands_test_support.h"

using namespace commands_test;

namespace {

// Gives every "a" input a distinct value, renders two frames and reads the three screen inputs.
std::vector<float> outputs_of(engine_fixture& f, const std::vector<std::string>& components)
{
  // Powers of two make each sum show which components fed it, since a test;float puts a + b on its
  // x. In the first case a, m.s.b and c get 1, 2 and 4, so a.x = 1, m.s.b.x = 1 + 2 = 3 and c.x =
  // 3 + 4 = 7. The screen then reads f0 = 7 and f1 = 3, and a lost or crossed connection changes a
  // number.
  float v = 1.0f;
  for (const std::string& c : components) {
    // The value goes to b because a is the input the cases wire up; a stays free to carry what
    // arrives over the connection.
    f.run("ps " + c + " b " + std::to_string(v));
    v *= 2.0f;
  }
  // ps only sets inputs; the sums reach screen0 when a frame pulls them through the connections.
  f.frame(0.02);
  f.frame(0.02);
  std::vector<float> r;
  // All three inputs are read in every case. One that the case leaves unconnected keeps its own
  // value, which is the same in both engines, so it does not disturb the comparison.
  for (const char* p : {"f0", "f1", "f2"}) r.push_back(get_float(f.in_param("screen0", p)->module_param));
  return r;
}

// One regrouping told twice: build followed by move must end up equal to direct. The names in
// after are valid in both engines, because the comparison starts once the move is done.
struct routing_case {
  const char* what;
  std::vector<std::string> build;   // the graph before the move
  std::string move;                 // the regrouping line
  std::vector<std::string> direct;  // the same graph built at its final names
  std::vector<std::string> after;   // component names after the move, for the "b" values
};

}  // namespace

// Two engines run side by side for each case, and they are compared by component names, by output
// values and by the sources of the render input. Aliases are not compared: a move may add some to
// carry a connection across a level, where the direct graph connects the components without them.
TEST(component_assign, connections_across_macro_levels_keep_their_values)
{
  // In the case that lists m and m.a together, the member named on its own leaves its macro and
  // lands beside it as t.a, while m.b, not listed, travels inside m and becomes t.m.b. The
  // connection between the two then has to cross the border of t.m.
  const std::vector<routing_case> cases = {
      {"a chain into a nested macro",
       {"macro_create m 0 0 1", "macro_create m.s 0 0 1", "component_create test;float a 0 0",
        "component_create test;float b 0 0", "component_create test;float c 0 0", "param_connect b a a x",
        "param_connect c a b x", "param_connect screen0 f0 c x", "param_connect screen0 f1 b x"},
       "component_assign m.s b 0 0",
       {"macro_create m 0 0 1", "macro_create m.s 0 0 1", "component_create test;float a 0 0",
        "component_create test;float m.s.b 0 0", "component_create test;float c 0 0", "param_connect m.s.b a a x",
        "param_connect c a m.s.b x", "param_connect screen0 f0 c x", "param_connect screen0 f1 m.s.b x"},
       {"a", "m.s.b", "c"}},
      {"out of a nested macro to the top",
       {"macro_create m 0 0 1", "macro_create m.s 0 0 1", "component_create test;float a 0 0",
        "component_create test;float m.s.b 0 0", "component_create test;float m.c 0 0", "param_connect m.s.b a a x",
        "param_connect m.c a m.s.b x", "param_connect screen0 f0 m.c x", "param_connect screen0 f1 m.s.b x"},
       "component_assign nowhere m.s.b 0 0",
       {"macro_create m 0 0 1", "macro_create m.s 0 0 1", "component_create test;float a 0 0",
        "component_create test;float b 0 0", "component_create test;float m.c 0 0", "param_connect b a a x",
        "param_connect m.c a b x", "param_connect screen0 f0 m.c x", "param_connect screen0 f1 b x"},
       {"a", "b", "m.c"}},
      {"a macro with its aliases into another macro",
       {"macro_create m 0 0 1", "macro_create t 0 0 1", "component_create test;float m.a 0 0",
        "component_create test;float src 0 0", "param_alias in:float -1 m in m.a a",
        "param_alias out:float 1 m out m.a x", "param_connect m in src x", "param_connect screen0 f0 m out"},
       "component_assign t m 0 0",
       {"macro_create t 0 0 1", "macro_create t.m 0 0 1", "component_create test;float t.m.a 0 0",
        "component_create test;float src 0 0", "param_connect t.m.a a src x", "param_connect screen0 f0 t.m.a x"},
       {"t.m.a", "src"}},
      {"a macro and its own member together",
       {"macro_create m 0 0 1", "macro_create t 0 0 1", "component_create test;float m.a 0 0",
        "component_create test;float m.b 0 0", "component_create test;float src 0 0", "param_connect m.a a src x",
        "param_connect m.b a m.a x", "param_connect screen0 f0 m.b x", "param_connect screen0 f1 m.a x"},
       "component_assign t m,m.a 0 0",
       {"macro_create t 0 0 1", "macro_create t.m 0 0 1", "component_create test;float t.a 0 0",
        "component_create test;float t.m.b 0 0", "component_create test;float src 0 0", "param_connect t.a a src x",
        "param_connect t.m.b a t.a x", "param_connect screen0 f0 t.m.b x", "param_connect screen0 f1 t.a x"},
       {"t.a", "t.m.b", "src"}},
      {"two connected members of different macros into a third",
       {"macro_create p 0 0 1", "macro_create q 0 0 1", "macro_create t 0 0 1", "component_create test;float p.a 0 0",
        "component_create test;float q.b 0 0", "component_create test;float c 0 0", "param_connect q.b a p.a x",
        "param_connect c a q.b x", "param_connect screen0 f0 c x", "param_connect screen0 f1 p.a x",
        "param_connect screen0 f2 q.b x"},
       "component_assign t p.a,q.b 0 0",
       {"macro_create p 0 0 1", "macro_create q 0 0 1", "macro_create t 0 0 1", "component_create test;float t.a 0 0",
        "component_create test;float t.b 0 0", "component_create test;float c 0 0", "param_connect t.b a t.a x",
        "param_connect c a t.b x", "param_connect screen0 f0 c x", "param_connect screen0 f1 t.a x",
        "param_connect screen0 f2 t.b x"},
       {"t.a", "t.b", "c"}},
      {"many readers of one output, one moved",
       {"macro_create m 0 0 1", "component_create test;render r1 0 0", "component_create test;render r2 0 0",
        "component_create test;float a 0 0", "component_create test;float b 0 0", "component_create test;float c 0 0",
        "param_connect screen0 render r1 r", "param_connect screen0 render r2 r", "param_connect b a a x",
        "param_connect c a a x", "param_connect screen0 f0 b x", "param_connect screen0 f1 c x"},
       "component_assign m r1,a 0 0",
       {"macro_create m 0 0 1", "component_create test;render m.r1 0 0", "component_create test;render r2 0 0",
        "component_create test;float m.a 0 0", "component_create test;float b 0 0", "component_create test;float c 0 0",
        "param_connect screen0 render m.r1 r", "param_connect screen0 render r2 r", "param_connect b a m.a x",
        "param_connect c a m.a x", "param_connect screen0 f0 b x", "param_connect screen0 f1 c x"},
       {"m.a", "b", "c"}},
  };
  for (const routing_case& k : cases) {
    // Fresh engines for every case, since the cases reuse names such as m, t and a.
    engine_fixture moved, direct;
    moved.run_all(k.build);
    ASSERT_EQ(moved.fault, "") << k.what;
    // A move answers with one line only, however many connections and aliases it had to rebuild on
    // the way.
    const std::vector<std::string> reply = moved.run(k.move);
    ASSERT_EQ(reply.size(), 1u) << k.what;
    // rfind with position 0 can match at the start only, so this is a prefix test; the echoed
    // words after it are not compared here.
    EXPECT_EQ(reply[0].rfind("component_assign_ok ", 0), 0u) << k.what << ": " << reply[0];
    EXPECT_EQ(moved.fault, "") << k.what;
    // The graph the move should have produced, built without any component_assign, serves as the
    // expected result.
    direct.run_all(k.direct);
    ASSERT_EQ(direct.fault, "") << k.what;
    EXPECT_EQ(moved.names(), direct.names()) << k.what;
    // Exact comparison of floats holds here: the sums are small whole numbers, which a float
    // stores without rounding.
    EXPECT_EQ(outputs_of(moved, k.after), outputs_of(direct, k.after)) << k.what;
    // The render input keeps one connection per source, in the same order.
    auto sources = [](engine_fixture& f) {
      std::vector<std::string> r;
      // Names are collected instead of pointers, because the two engines hold different component
      // objects.
      for (zel_channel_connection_info* ci : f.in_param("screen0", "render")->channel->connections)
        r.push_back(str(ci->source_component->name));
      return r;
    };
    // Matters most in the last case: r1 moves and r2 stays, yet the list must read m.r1, r2 and
    // not r2, m.r1, which would happen if the moved connection were simply appended again. The
    // other cases compare two empty lists.
    EXPECT_EQ(sources(moved), sources(direct)) << k.what;
    EXPECT_EQ(moved.fault, "") << k.what;
    // The same move again is refused and changes nothing.
    EXPECT_EQ(moved.run(k.move).size(), 1u) << k.what;
    // Another frame after the repeated line, so that pulls also run over the graph as the refusal
    // left it.
    moved.frame(0.02);
    EXPECT_EQ(moved.fault, "") << k.what;
  }
}

TEST(component_assign, a_connection_that_finds_no_way_is_dropped_whole)
{
  // q.r and q.s have no macro q: they meet at one level, but once q.s is inside t no alias can
  // carry the connection into q.r. Channel and records go together.
  engine_fixture f;
  // Six replies are three for each component: the ok line, its input spec and its output spec.
  EXPECT_EQ(f.run_all({"component_create test;float q.r 0 0", "component_create test;float q.s 0 0"}).size(), 6u);
  EXPECT_EQ(f.run("param_connect q.r a q.s x"), (std::vector<std::string>{"param_connect_volatile q.r a q.s x 0"}));
  f.run("macro_create t 0 0 1");
  // The move itself succeeds and its reply does not mention the connection that was lost.
  EXPECT_EQ(f.run("component_assign t q.s 0 0"), (std::vector<std::string>{"component_assign_ok t q.s 0 0"}));
  EXPECT_EQ(f.names(), (std::vector<std::string>{"q.r", "screen0", "t", "t.s"}));
  // A connection is recorded in several places: in the channel of the reading input, in the
  // records of the input and of the source's output, and as the connected flag of the module's
  // parameter. One of them left behind would still describe a connection to a component that can
  // no longer be reached, so each is checked.
  EXPECT_TRUE(f.in_param("q.r", "a")->channel->connections.empty());
  EXPECT_TRUE(f.in_param("q.r", "a")->connections.empty());
  EXPECT_TRUE(f.out_param("t.s", "x")->connections.empty());
  EXPECT_FALSE(f.in_param("q.r", "a")->module_param->connected);
  // Pulls once over both components after the drop, when nothing may still lead from q.r to t.s.
  f.frame(0.02);
  EXPECT_EQ(f.fault, "");
}
