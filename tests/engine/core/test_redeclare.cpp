// Re-declaration: modules that change their parameter lists while they run keep their values,
// sequences and connections by name, and their messages reach the client once.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine_test_support.h"

using namespace core_test;

namespace {

// A module whose inputs and outputs are whatever names the test gives it now.
struct shape {
  std::vector<std::string> ins{"a", "b"};
  std::vector<std::string> outs{"x", "y"};
};

// The callbacks keep the pointer s, not a copy, so a test can edit the lists and have the running
// module pick them up at its next re-declaration. The shape must stay alive as long as these
// callbacks can run.
void register_shaping(test_registry& r, shape* s)
{
  r.factories["test;shaping"] = [s]() {
    test_module* m = new test_module;
    // Builds the spec text that the tests expect in the reports: {"a", "b"} becomes
    // "a:float,b:float".
    auto spec = [](const std::vector<std::string>& names) {
      std::string t;
      for (const std::string& n : names) t += (t.empty() ? "" : ",") + n + ":float";
      return zs(t);
    };
    m->in_spec = spec(s->ins);
    m->out_spec = spec(s->outs);
    m->declare = [s](test_module* self, zel_module_param_list& in, zel_module_param_list& out) {
      for (const std::string& n : s->ins) self->ins.push_back(in.create(ZEL_PARAM_FLOAT, n.c_str()));
      for (const std::string& n : s->outs) self->outs.push_back(out.create(ZEL_PARAM_FLOAT, n.c_str()));
    };
    // Creates the parameters from the current names and refreshes in_spec in the same step, so
    // that the spec and the parameters agree.
    m->redeclare_in_fn = [s, spec](test_module* self, zel_module_param_list& in) {
      for (const std::string& n : s->ins) self->ins.push_back(in.create(ZEL_PARAM_FLOAT, n.c_str()));
      self->in_spec = spec(s->ins);
    };
    m->redeclare_out_fn = [s, spec](test_module* self, zel_module_param_list& out) {
      for (const std::string& n : s->outs) self->outs.push_back(out.create(ZEL_PARAM_FLOAT, n.c_str()));
      self->out_spec = spec(s->outs);
    };
    return m;
  };
}

// A sequence list that keeps a text per parameter, to see sequences carried across.
class text_sequences : public zel_engine_sequence_list_abs {
 public:
  // Keyed by the parameter's address, so a text does not follow a name by itself: when an input is
  // made anew, its text has to be dumped, removed and injected again.
  std::map<zel_engine_param*, std::string> texts;
  std::vector<std::string> log;
  zel_string dump_param(zel_engine_param* p) override
  {
    auto it = texts.find(p);
    return it == texts.end() ? zel_string() : zs(it->second);
  }
  zel_string inject_param(zel_engine_param* p, zel_comp* c, zel_string text) override
  {
    // A parameter that already has a text keeps it; a second inject changes nothing and is not
    // logged.
    if (texts.count(p)) return zel_string();
    texts[p] = str(text);
    p->sequence = true;
    log.push_back("inject " + str(c->name) + " " + str(p->name) + " " + str(text));
    return zel_string();
  }
  void remove_param_sequence(zel_engine_param* p) override
  {
    // Only a real removal is logged, so calls for parameters without a sequence do not disturb the
    // expected log.
    if (!texts.erase(p)) return;
    p->sequence = false;
    log.push_back("remove " + str(p->name));
  }
};

}  // namespace

TEST(redeclare, a_module_message_is_sent_once)
{
  engine_fixture f;
  f.registry.add_float_module("test;float", {"a"}, {"x"});
  f.start();
  add_component(f.engine, "test;float", "c");
  module_of(f.engine, "c")->message = zs("module||ok");
  EXPECT_EQ(f.run({"fps"}), (std::vector<std::string>{"fps_d 0.000000", "c_msg c " + str(base64_encode(zs("module||ok")))}));
  // Sending empties the message, which is why the second run brings only the fps answer.
  EXPECT_EQ(module_of(f.engine, "c")->message.size(), 0u);
  EXPECT_EQ(f.run({"fps"}), (std::vector<std::string>{"fps_d 0.000000"}));
  module_of(f.engine, "c")->message = zs("module||broken");
  // A run without commands passes it on only while loading; otherwise after the next command.
  EXPECT_EQ(f.run({}), (std::vector<std::string>{}));
  // With the state at -1 an empty run does pass the message on, and the empty run after it finds
  // nothing left to send.
  f.engine.engine_state = -1;
  EXPECT_EQ(f.run({}), (std::vector<std::string>{"c_msg c " + str(base64_encode(zs("module||broken")))}));
  EXPECT_EQ(f.run({}), (std::vector<std::string>{}));
}

TEST(redeclare, inputs_keep_values_sequences_and_connections_by_name)
{
  engine_fixture f;
  shape s;
  register_shaping(f.registry, &s);
  f.registry.add_float_module("test;float", {"in"}, {"x"});
  f.start();
  text_sequences* seq = new text_sequences;
  f.engine.set_sequence_list(seq);
  add_component(f.engine, "test;float", "src");
  add_component(f.engine, "test;shaping", "m");
  add_component(f.engine, "test;float", "dst");
  f.run({"param_set m a 0.25", "param_set m b 0.5"});
  // connect names the destination and its input first, then the source and its output: here src's
  // x feeds m's a.
  ASSERT_GE(connect(f.engine, "m", "a", "src", "x"), 0);
  ASSERT_GE(connect(f.engine, "dst", "in", "m", "x"), 0);
  seq->inject_param(in_param(f.engine, "m", "b"), f.engine.get_component_by_name(zs("m")), zs("seqtext"));
  // Drops the entry made by the setup, so the log shows only what the re-declaration does.
  seq->log.clear();

  // b survives, a is renamed to c (c starts at its default), a third input d appears.
  s.ins = {"c", "b", "d"};
  // Editing the shape has no effect by itself; the flag asks for the re-declaration, and the next
  // run carries it out and clears it.
  module_of(f.engine, "m")->redeclare_in = true;
  const std::vector<std::string> lines = f.run({"fps"});
  // No connection is reported, because the input a that src was feeding no longer exists.
  EXPECT_EQ(lines, (std::vector<std::string>{"fps_d 0.000000", "in_param_spec m c:float,b:float,d:float c"}));
  EXPECT_FALSE(module_of(f.engine, "m")->redeclare_in);
  // The order matters: the sequence leaves the old b before the same text is injected into the new
  // one.
  EXPECT_EQ(seq->log, (std::vector<std::string>{"remove b", "inject m b seqtext"}));
  EXPECT_TRUE(in_param(f.engine, "m", "b")->sequence);
  EXPECT_EQ(in_param(f.engine, "m", "a"), nullptr);
  EXPECT_EQ(current_float(in_param(f.engine, "m", "c")->module_param), 0.0f);
  // The output side was not touched.
  EXPECT_EQ(in_param(f.engine, "dst", "in")->connections.size(), 1u);

  // Keeping a's name keeps its value and its connection, reported as re-made.
  s.ins = {"a", "b"};
  module_of(f.engine, "m")->redeclare_in = true;
  f.run({"fps"});
  // The a that has just come back is a new input after its absence, so it gets a value and a
  // connection again before the next change.
  f.run({"param_set m a 0.75"});
  ASSERT_GE(connect(f.engine, "m", "a", "src", "x"), 0);
  // Swapping the order shows that inputs are matched by name: matching by position would hand a's
  // value and connection to b.
  s.ins = {"b", "a"};
  module_of(f.engine, "m")->redeclare_in = true;
  const std::vector<std::string> again = f.run({"fps"});
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[1], "in_param_spec m b:float,a:float c");
  EXPECT_EQ(again[2], "param_connect_volatile m a src x 0");
  EXPECT_EQ(zel_gp_cast<6>(in_param(f.engine, "m", "a")->module_param)->value_suggestion[0], 0.75f);
  ASSERT_EQ(in_param(f.engine, "m", "a")->connections.size(), 1u);
  f.frame(0.02);  // the graph still runs
}

TEST(redeclare, outputs_re_make_their_connections_destination_first)
{
  engine_fixture f;
  shape s;
  register_shaping(f.registry, &s);
  f.registry.add_float_module("test;float", {"in", "in2"}, {"x"});
  f.start();
  add_component(f.engine, "test;shaping", "m");
  add_component(f.engine, "test;float", "d1");
  add_component(f.engine, "test;float", "d2");
  // x feeds d1's in and d2's in2, while y feeds d2's in, so dropping y must cost exactly one of
  // the three connections.
  ASSERT_GE(connect(f.engine, "d1", "in", "m", "x"), 0);
  ASSERT_GE(connect(f.engine, "d2", "in", "m", "y"), 0);
  ASSERT_GE(connect(f.engine, "d2", "in2", "m", "x"), 0);

  s.outs = {"x", "z"};  // y goes, its connection with it
  module_of(f.engine, "m")->redeclare_out = true;
  const std::vector<std::string> lines = f.run({"fps"});
  // Four lines: the fps answer, the new spec and the two connections from x.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "out_param_spec m x:float,z:float c");
  std::vector<std::string> remade(lines.begin() + 2, lines.end());
  // The order of the two re-made connections is not part of the check, so they are sorted first.
  std::sort(remade.begin(), remade.end());
  EXPECT_EQ(remade, (std::vector<std::string>{"param_connect_volatile d1 in m x 0", "param_connect_volatile d2 in2 m x 0"}));
  // The lost connection must also be gone from the destination's input, not just from the module
  // that dropped y.
  EXPECT_TRUE(in_param(f.engine, "d2", "in")->connections.empty());
  EXPECT_EQ(in_param(f.engine, "d1", "in")->connections.size(), 1u);
  EXPECT_FALSE(module_of(f.engine, "m")->redeclare_out);
}

TEST(redeclare, inputs_before_outputs_then_the_message)
{
  engine_fixture f;
  shape s;
  register_shaping(f.registry, &s);
  f.start();
  add_component(f.engine, "test;shaping", "m");
  test_module* m = module_of(f.engine, "m");
  // All three are pending at once, so the output shows the order within one pass: input spec,
  // output spec, message.
  m->redeclare_in = m->redeclare_out = true;
  m->message = zs("module||ok");
  f.run({"stop"});  // "stop" runs the pass itself, once
  EXPECT_EQ(lines_without_time(f.out),
            (std::vector<std::string>{"in_param_spec m a:float,b:float c", "out_param_spec m x:float,y:float c",
                                      "c_msg m " + str(base64_encode(zs("module||ok")))}));
}

TEST(redeclare, a_value_that_makes_the_module_redeclare_answers_on_the_reply_target)
{
  engine_fixture f;
  shape s;
  register_shaping(f.registry, &s);
  f.start();
  add_component(f.engine, "test;shaping", "m");
  // The handler runs because of the param_set for b, so the module asks for new inputs while one
  // is being set. The other names return early; setting a to 2 must not start it.
  module_of(f.engine, "m")->on_notify = [&s](test_module* self, const std::string& name) {
    if (name != "b") return;
    s.ins = {"a", "b", "extra"};
    self->redeclare_in = true;
  };
  f.run({"param_set m a 2"});
  EXPECT_EQ(f.run({"param_set m b 3"}), (std::vector<std::string>{"in_param_spec m a:float,b:float,extra:float c"}));
  EXPECT_EQ(zel_gp_cast<6>(in_param(f.engine, "m", "a")->module_param)->value_suggestion[0], 2.0f);
  // The value that set off the change must itself survive it: b is 3 on the re-made input, and a
  // still has its earlier 2.
  EXPECT_EQ(zel_gp_cast<6>(in_param(f.engine, "m", "b")->module_param)->value_suggestion[0], 3.0f);
  // During a state's first section the interpreter's replies go to a dropped queue.
  module_of(f.engine, "m")->message = zs("module||ok");
  zel_command_queue state;
  add_lines(state, {"fps"});
  ASSERT_EQ(f.engine.i_load_state(state, nullptr, zs("x")), 0);
  // The load succeeds with a message pending, and m is still the one module in the engine.
  EXPECT_EQ(f.engine.get_num_modules(), 1u);
}
