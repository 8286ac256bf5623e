// The command loop: sections, reply targets, timing, re-entrancy and the branches of the time,
// note, value and state-report words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/zel_note.h"
#include "engine_test_support.h"

using namespace core_test;

namespace {

// Uses the engine's own encoder, so a text with blanks becomes one word of a command line and
// matches what the engine writes in its replies.
std::string b64(const std::string& s) { return str(base64_encode(zs(s))); }

// Builds the expected failure reply: the whole offending line and the message are each encoded, so
// each stays a single word whatever blanks it holds.
std::string alert(const std::string& line, const std::string& message)
{
  return "alert_fail " + b64(line) + " Error " + b64(message);
}

}  // namespace

TEST(command_loop, a_break_ends_the_run_and_the_rest_waits)
{
  engine_fixture f;
  f.start();
  // The six lines leave the caller's queue at once, but execution stops at the first break. That
  // break is used up, so fps, break, break and meta_get stay in the internal queue, which gives
  // the count of 4 below.
  EXPECT_EQ(f.run({"meta_get", "break", "fps", "break", "break", "meta_get"}),
            (std::vector<std::string>{"meta_get_ok "}));
  EXPECT_EQ(f.in.count(), 0);
  EXPECT_EQ(f.engine.internal_input_queue.count(), 4);
  // Takes fps and the break behind it. The next run then meets the second break straight away and
  // answers nothing, leaving meta_get for the run after.
  EXPECT_EQ(f.run({}), (std::vector<std::string>{"fps_d 0.000000"}));
  EXPECT_EQ(f.run({}), (std::vector<std::string>{}));  // an empty section
  // Lines that arrive now queue up behind what an earlier run left.
  EXPECT_EQ(f.run({"fps"}), (std::vector<std::string>{"meta_get_ok ", "fps_d 0.000000"}));
}

TEST(command_loop, an_empty_run_reports_time_and_hands_over_waiting_replies)
{
  engine_fixture f;
  f.start();
  // Replies placed here outside a run have no reader until the next run moves them to its caller's
  // output queue, even when that run has no commands.
  f.engine.internal_output_queue.add_raw(zs("state_load_ok x"));
  f.run({});
  // Nothing moved and the state is the one last reported: no time lines.
  EXPECT_EQ(lines_of(f.out), (std::vector<std::string>{"state_load_ok x"}));
  EXPECT_EQ(f.engine.internal_output_queue.count(), 0);
}

TEST(command_loop, an_exclusive_run_keeps_the_waiting_replies)
{
  engine_fixture f;
  f.start();
  f.engine.internal_output_queue.add_raw(zs("state_load_ok x"));
  // The second argument makes the run exclusive. It must neither answer into the caller's queue
  // nor take the waiting line, which is meant for the next ordinary run.
  EXPECT_EQ(f.run({"fps"}, true), (std::vector<std::string>{}));  // internal: replies dropped
  EXPECT_EQ(f.engine.internal_output_queue.count(), 1);
  EXPECT_EQ(f.run({}), (std::vector<std::string>{"state_load_ok x"}));
}

TEST(command_loop, internal_records_send_the_rest_of_the_run_to_the_internal_replies)
{
  engine_fixture f;
  f.start();
  // A loading state's section: lines of a kind no saved state holds are skipped, but the
  // reply target switches all the same.
  add_lines(f.engine.internal_input_queue, {"fps", "meta_get"}, 1);
  // The two internal records were queued first, so they come before the caller's lines and switch
  // the target for those too. The caller's fps and meta_get answers are the two lines counted in
  // the internal reply queue.
  EXPECT_EQ(f.run({"fps", "meta_get"}), (std::vector<std::string>{}));
  // The internal reply queue is emptied by the next run.
  EXPECT_EQ(f.engine.internal_reply_queue.count(), 2);
  // The switch lasts for one run: the same command answers to the caller again.
  EXPECT_EQ(f.run({"fps"}), (std::vector<std::string>{"fps_d 0.000000"}));
  EXPECT_EQ(f.engine.internal_reply_queue.count(), 0);
}

TEST(command_loop, unknown_words_and_help)
{
  engine_fixture f;
  f.start();
  EXPECT_EQ(f.run({"no_such_word a b"}), (std::vector<std::string>{"invalid_command unknown_command"}));
  // An empty line is answered like an unknown word, and the next case shows that command words are
  // case-sensitive.
  EXPECT_EQ(f.run({""}), (std::vector<std::string>{"invalid_command unknown_command"}));
  EXPECT_EQ(f.run({"Fps"}), (std::vector<std::string>{"invalid_command unknown_command"}));
  EXPECT_EQ(f.run({"help"}),
            (std::vector<std::string>{
                "help> param_set [module] [parameter] [value]",
                "help> param_clone_value [source_module] [source_parameter] [destination_module] "
                "[destination_parameter]"}));
  // Bare help gives the two usage lines, while help with a known word gives the detailed text.
  // Clients see the blank framing lines at both ends too, so they count towards the size.
  const std::vector<std::string> set_help = f.run({"help param_set"});
  ASSERT_EQ(set_help.size(), 10u);
  EXPECT_EQ(set_help[0], "help> ");
  EXPECT_EQ(set_help[4], "help>     0.5862                               (float)");
  // The type names must line up in one column. Position 47 counts from the start of the reply,
  // including the six characters of "help> ".
  EXPECT_EQ(set_help[4].find("(float)"), 47u);
  EXPECT_EQ(set_help[5].find("(float3)"), 47u);
  EXPECT_EQ(set_help[6].find("(float4)"), 47u);
  EXPECT_EQ(set_help[9], "help> ");
  EXPECT_EQ(f.run({"help param_clone_value"}).size(), 4u);
  // Help for a word without a help text stays silent instead of answering unknown_command.
  EXPECT_EQ(f.run({"help other"}), (std::vector<std::string>{}));
}

TEST(command_loop, the_time_limit_is_the_callers)
{
  engine_fixture f;
  double cost = 0.006;
  // Each param_set notifies the module, and the notification moves the test clock, so a command
  // has an exact cost without real waiting. The hook reads cost by reference, so changing it later
  // affects commands already queued. It is set before start() so that screen0 gets it.
  f.registry.configure_screen = [&f, &cost](test_module* m) {
    m->on_notify = [&f, &cost](test_module*, const std::string&) { f.clock.advance(cost); };
  };
  f.start();
  std::vector<std::string> lines(10, "param_set screen0 f0 1");
  lines.push_back("fps");
  // The player's limit of 0.01 s: two commands of 6 ms, the rest waits for the next run.
  f.run(lines, false, false, 0.01f);
  // The limit is checked between commands and does not cut one short: after 6 ms the run goes on,
  // after 12 ms it stops. Of the eleven lines nine remain, eight param_set and the fps.
  EXPECT_EQ(module_of(f.engine, "screen0")->notified.size(), 2u);
  EXPECT_EQ(f.engine.internal_input_queue.count(), 9);
  // With no limit given, a run works up to two minutes.
  cost = 50.0;
  // At 50 s each, the commands end at 50, 100 and 150 s. The third starts below the 120 s limit
  // and is the last, so the total goes from 2 to 5.
  f.run({});
  EXPECT_EQ(module_of(f.engine, "screen0")->notified.size(), 5u);
  // Ignoring the timing runs to the end.
  EXPECT_EQ(f.run({}, false, true, 0.01f), (std::vector<std::string>{"fps_d 0.000000"}));
  EXPECT_EQ(module_of(f.engine, "screen0")->notified.size(), 10u);
  // The result is used as a truth value, and it is true here once the internal queue has been
  // worked off.
  EXPECT_TRUE(f.engine.get_commands_internal_count());
}

TEST(command_loop, set_silent_mutes_the_reply_target_across_runs)
{
  engine_fixture f;
  f.start();
  // The muting takes effect within the run, so the two commands behind it answer nothing. It is
  // kept as the accepting flag of the output queue itself, which is why it outlasts the run.
  EXPECT_EQ(f.run({"set_silent 1", "meta_get", "fps"}), (std::vector<std::string>{}));
  EXPECT_EQ(f.out.accepting, 0);
  f.out.accepting = 1;  // what set_silent 1 muted was this queue ...
  f.out.accepting = 0;
  f.run({"fps"});
  EXPECT_EQ(f.out.count(), 0);
  // The queue opens again as soon as the command runs, so a reply later in the same run already
  // gets through.
  f.run({"set_silent 0", "meta_get"});
  EXPECT_EQ(lines_without_time(f.out), (std::vector<std::string>{"meta_get_ok "}));
  f.run({"set_silent 2", "fps"});  // any other value does nothing
  EXPECT_EQ(f.out.accepting, 1);
  // Without an argument the command leaves the flag as it was.
  f.run({"set_silent"});
  EXPECT_EQ(f.out.accepting, 1);
}

TEST(command_loop, a_nested_run_leaves_the_outer_runs_reply_target_alone)
{
  engine_fixture f;
  // The nested run gets queues of its own, so a reply that lands in the wrong place shows up in
  // one of the two outputs.
  zel_command_queue nested_in, nested_out;
  f.registry.configure_screen = [&](test_module* m) {
    m->on_notify = [&](test_module*, const std::string& name) {
      if (name == "f0") {
        // The line joins the engine's one internal queue behind the outer run's waiting lines. The
        // queue is then break, fps, meta_get, and the nested run takes the break and returns.
        add_lines(nested_in, {"meta_get"});
        f.engine.process_message_queue(&nested_in, &nested_out, false, false, 0.0f);
      }
      if (name == "f1") {
        // Loading a state from inside a command: the scratch queue of the load is gone
        // before the outer run goes on.
        zel_command_queue state;
        add_lines(state, {"meta_set " + b64("loaded"), "fps"});
        // The state queue dies at the end of this block while the outer run is still working. The
        // engine must therefore hold no pointer to it, as a reply target or otherwise, once the
        // load returns.
        EXPECT_EQ(f.engine.i_load_state(state, nullptr, zs("nested")), 0);
      }
    };
  };
  f.start();
  // The outer run's break ends the nested run at once; the outer run then goes on, its
  // replies still going to its own output queue.
  EXPECT_EQ(f.run({"param_set screen0 f0 1", "break", "fps"}),
            (std::vector<std::string>{"fps_d 0.000000", "meta_get_ok "}));
  EXPECT_EQ(lines_without_time(nested_out), (std::vector<std::string>{}));

  // The load runs its first section inside itself; the outer run's waiting lines run after it,
  // their replies still going to the outer run's output queue.
  EXPECT_EQ(f.run({"param_set screen0 f1 1", "fps"}), (std::vector<std::string>{"fps_d 0.000000"}));
  // After a load the engine state is -1, not the 0 it has after a clear.
  EXPECT_EQ(f.engine.get_engine_state(), -1);
  EXPECT_EQ(str(f.engine.get_meta_information(0)), "loaded");
  EXPECT_TRUE(f.engine.get_commands_internal_count());
  // "state_load_done" ran at the end of that run; its answer comes with the next one.
  const std::vector<std::string> next = f.run({});
  ASSERT_FALSE(next.empty());
  // Replies waiting from an earlier run are handed over before the run's own, so the load's
  // confirmation comes first, followed by the state report beginning with screen0.
  EXPECT_EQ(next[0], "state_load_ok ");
  EXPECT_EQ(next[1].rfind("component_create_ok screen0 ", 0), 0u);
}

TEST(command_loop, runs_nest_only_so_deep)
{
  engine_fixture f;
  // depth counts the notifications active at the same moment, one per command run that is
  // executing. The engine keeps no such count for the test, so the hook raises it on entry and
  // lowers it on the way out.
  int depth = 0, deepest = 0;
  f.registry.configure_screen = [&](test_module* m) {
    m->on_notify = [&](test_module*, const std::string&) {
      ++depth;
      deepest = std::max(deepest, depth);
      zel_command_queue in, out;
      // Each notification starts a run whose command notifies again, so without the engine's limit
      // this would recurse until the stack is used up.
      add_lines(in, {"param_set screen0 f0 1"});
      f.engine.process_message_queue(&in, &out, false, false, 0.0f);
      --depth;
    };
  };
  f.start();
  f.run({"param_set screen0 f0 1"});
  // The outermost run counts as the first level. A run asked for beyond the limit executes
  // nothing, so no deeper notification happens.
  EXPECT_EQ(deepest, zel_engine::max_command_run_depth);
}

TEST(command_loop, executed_records_are_deleted_and_refused_ones_too)
{
  engine_fixture f;
  f.start();
  // The caller's queue must end up empty even when its records cannot be passed on, otherwise the
  // same lines would come back with the next run.
  f.engine.internal_input_queue.accepting = 0;  // nothing can be queued: the records are dropped
  f.run({"fps", "fps"});
  EXPECT_EQ(f.in.count(), 0);
  f.engine.internal_input_queue.accepting = 1;
  f.out.accepting = 0;
  // A reply that was waiting is dropped, not kept, when the output queue refuses it. Otherwise a
  // muted client would let the internal queue grow without end.
  f.engine.internal_output_queue.add_raw(zs("lost"));
  f.run({"fps"});
  EXPECT_EQ(f.engine.internal_output_queue.count(), 0);
  f.out.accepting = 1;
  // A caller without an output queue: replies are made and dropped.
  add_lines(f.in, {"fps", "meta_get"});
  // A null output queue is a valid argument: the commands still run and the input is still used
  // up.
  f.engine.process_message_queue(&f.in, nullptr, false, false, 0.0f);
  EXPECT_EQ(f.in.count(), 0);
}

// ---------------------------------------------------------------------------------------------
// Values

TEST(value_commands, param_set_ps_and_ps64)
{
  engine_fixture f;
  f.registry.factories["test;text"] = []() {
    test_module* m = new test_module;
    m->in_spec = zs("s:string,v:float");
    m->declare = [](test_module* self, zel_module_param_list& in, zel_module_param_list&) {
      // The parameters are created in the order of in_spec, so ins[0] is s and ins[1] is v.
      self->ins.push_back(in.create(ZEL_PARAM_STRING, "s"));
      self->ins.push_back(in.create(ZEL_PARAM_FLOAT, "v"));
    };
    return m;
  };
  f.start();
  add_component(f.engine, "test;text", "t");
  zel_module_param_abs* v = in_param(f.engine, "t", "v")->module_param;

  // A successful param_set gives no reply, so the effect has to be read from the parameter: the
  // current value, the suggested value and one notification carrying its name.
  EXPECT_EQ(f.run({"param_set t v 0.5"}), (std::vector<std::string>{}));
  EXPECT_EQ(current_float(v), 0.5f);
  EXPECT_EQ(zel_gp_cast<6>(v)->value_suggestion[0], 0.5f);
  EXPECT_EQ(module_of(f.engine, "t")->notified, (std::vector<std::string>{"v"}));
  v->hold = 1;
  f.run({"param_set t v 0.75"});
  EXPECT_EQ(current_float(v), 0.5f);  // held: only the suggestion moves
  EXPECT_EQ(zel_gp_cast<6>(v)->value_suggestion[0], 0.75f);
  v->hold = 0;

  // param_set raises an alert for too few and for too many words, but ignores unknown components
  // and parameters. ps below does the reverse for an unknown component and raises an alert.
  EXPECT_EQ(f.run({"param_set t v"}), (std::vector<std::string>{alert("param_set t v", "Wrong number of arguments for param_set")}));
  EXPECT_EQ(f.run({"param_set t v 1 2"}).size(), 1u);
  EXPECT_EQ(f.run({"param_set nobody v 1"}), (std::vector<std::string>{}));
  EXPECT_EQ(f.run({"param_set t nothing 1"}), (std::vector<std::string>{}));

  // Too few words get the wrong-number reply; too many stay silent.
  EXPECT_EQ(f.run({"ps t v"}),
            (std::vector<std::string>{"invalid_command wrong_number_of_arguments " + b64("ps t v")}));
  EXPECT_EQ(f.run({"ps t v 1 2"}), (std::vector<std::string>{}));
  EXPECT_EQ(f.run({"ps c v 1"}), (std::vector<std::string>{alert("ps c v 1", "Component c does not exist!")}));
  EXPECT_EQ(f.run({"ps64 t zz " + b64("1")}), (std::vector<std::string>{alert("ps64 t zz " + b64("1"), "Param does not exist!")}));
  f.run({"ps t v 2.5"});
  EXPECT_EQ(current_float(v), 2.5f);

  // ps64 decodes its value, which is how a text with blanks can be set. param_set stores the word
  // as it stands, so below the encoded form itself becomes the value.
  f.run({"ps64 t s " + b64("a text with blanks")});
  EXPECT_EQ(str(zel_gp_cast<4>(in_param(f.engine, "t", "s")->module_param)->value_current[0]), "a text with blanks");
  f.run({"param_set t s " + b64("x y")});
  EXPECT_EQ(str(zel_gp_cast<4>(in_param(f.engine, "t", "s")->module_param)->value_current[0]), b64("x y"));
}

// ---------------------------------------------------------------------------------------------
// Notes

TEST(note_commands, create_update_delete)
{
  engine_fixture f;
  f.start();
  // The counter is shared by the whole process and earlier tests may have moved it, so the
  // expected names are built from its present value and not from fixed numbers.
  const int base = zel_note_counter.load();
  const std::string n0 = "n" + std::to_string(base), n1 = "n" + std::to_string(base + 1);
  // The name given, x, is not used: the note is named after the counter. A size of two numbers
  // gets 0 as its third, and the text is stored and returned still encoded.
  EXPECT_EQ(f.run({"note_create x 1,2,3 4,5 " + b64("text") + " 12"}),
            (std::vector<std::string>{"note_create_ok " + n0 + " 1.000000,2.000000,3.000000 4.000000,5.000000,0.000000 " +
                                      b64("text") + " 12.000000"}));
  // A font size that is not a number is read as 0 and does not make the command fail.
  EXPECT_EQ(f.run({"note_create x 0,0,0 0,0,0 t nonumber"}),
            (std::vector<std::string>{"note_create_ok " + n1 + " 0.000000,0.000000,0.000000 0.000000,0.000000,0.000000 t 0.000000"}));
  EXPECT_EQ(f.run({"note_create x 0,0,0 0,0,0 t"}), (std::vector<std::string>{}));  // five words: nothing
  // Two notes were made and one attempt failed, and each took a number. Names can therefore have
  // gaps, and nothing may rely on them being consecutive.
  EXPECT_EQ(zel_note_counter.load(), base + 3);  // but a number is used up
  EXPECT_EQ(f.run({"note_create"}), (std::vector<std::string>{}));
  ASSERT_EQ(f.engine.notes.size(), 2u);

  // note_update creates a note under the given name when there is none, and says nothing about it.
  EXPECT_EQ(f.run({"note_update fresh 1,1,1,1 2,2 t2 3"}), (std::vector<std::string>{}));
  // The indexing below would itself insert a missing note, so its existence has to be checked
  // first.
  ASSERT_EQ(f.engine.notes.count(zs("fresh")), 1u);
  const zel_note& fresh = f.engine.notes[zs("fresh")];
  EXPECT_EQ(fresh.position.x, 1.0f);
  EXPECT_EQ(fresh.position.z, 0.0f);  // four numbers: the third is not read
  EXPECT_EQ(fresh.size.y, 2.0f);
  EXPECT_EQ(fresh.font_size, 3.0f);
  f.run({"note_update fresh 1,1,1 2,2 t3"});  // wrong count: unchanged
  EXPECT_EQ(str(f.engine.notes[zs("fresh")].text), "t2");

  EXPECT_EQ(f.run({"note_delete " + n0}), (std::vector<std::string>{"note_delete_ok " + n0}));
  EXPECT_EQ(f.run({"note_delete " + n0}), (std::vector<std::string>{}));
  EXPECT_EQ(f.run({"note_delete"}), (std::vector<std::string>{}));
  // n0 is gone, while n1 and fresh remain.
  EXPECT_EQ(f.engine.notes.size(), 2u);
}

TEST(note_record, both_line_forms_read_back)
{
  zel_note a;
  zel_command_s* c = zel_command_parse<zel_command_s>(zs("note_update nm 0.1,-2,3.5 7,8,9 dGV4dA== 11.25"), false);
  ASSERT_TRUE(a.set(c));
  // The parsed command belongs to the caller and is deleted before the note is written out, so
  // set() must have copied the words it needs.
  delete c;
  const std::string reply = str(a.serialize());
  const std::string state = str(a.serialize_state());
  EXPECT_EQ(reply, "note_create_ok nm 0.100000,-2.000000,3.500000 7.000000,8.000000,9.000000 dGV4dA== 11.250000");
  // The two forms differ in their first word alone, so everything behind it must match to the
  // character.
  EXPECT_EQ(state.substr(std::string("note_create ").size()), reply.substr(std::string("note_create_ok ").size()));
  // set() does not look at the first word, so a reply and a saved line both rebuild the same note.
  for (const std::string& line : {reply, state}) {
    zel_note b;
    zel_command_s* r = zel_command_parse<zel_command_s>(zs(line), false);
    ASSERT_TRUE(b.set(r));
    delete r;
    EXPECT_EQ(str(b.name), "nm");
    EXPECT_FLOAT_EQ(b.position.x, 0.1f);
    EXPECT_EQ(b.size.z, 9.0f);
    EXPECT_EQ(b.font_size, 11.25f);
  }
  zel_note unchanged = a;
  // A record needs six words. With five or seven, set() must refuse before it changes a field, so
  // that a bad line cannot leave a half-updated note.
  for (const char* bad : {"a b c d e", "a b c d e f g"}) {
    zel_command_s* r = zel_command_parse<zel_command_s>(zs(bad), false);
    EXPECT_FALSE(a.set(r));
    delete r;
    EXPECT_EQ(str(a.serialize()), str(unchanged.serialize()));
  }
  // Assigning a note to itself must leave its strings intact.
  a = a;
  EXPECT_EQ(str(a.serialize()), reply);
}

// ---------------------------------------------------------------------------------------------
// Client reports

TEST(client_report, an_engine_with_only_screen0)
{
  engine_fixture f;
  f.start();
  // Each component is reported in three lines: its creation, its inputs and its outputs. An empty
  // list still gets its line, with nothing after the name.
  EXPECT_EQ(f.run({"get_state"}),
            (std::vector<std::string>{"component_create_ok screen0 screen:critical 0.000000 0.000000 outputs;screen out",
                                      "in_param_spec screen0 render:render,f0:float,f1:float,f2:float",
                                      "out_param_spec screen0 "}));
}

namespace {

// A sequence list that reports one line per parameter it was asked about.
class recording_sequences : public zel_engine_sequence_list_abs {
 public:
  std::vector<std::string>* log;
  explicit recording_sequences(std::vector<std::string>* l) : log(l) {}
  void get_sequences(zel_command_queue* q) override { q->add_raw(zs("pseq_p_ok init c p"), false); }
  // Keeps the arguments as text so that the test can check what a frame passes on.
  void run(float dtime, float blend) override { log->push_back("run " + std::to_string(dtime) + " " + std::to_string(blend)); }
};

}  // namespace

TEST(client_report, components_connections_macros_sequences_and_notes)
{
  engine_fixture f;
  f.registry.add_float_module("test;float", {"a", "b"}, {"x"});
  f.start();
  std::vector<std::string> seq_log;
  f.engine.set_sequence_list(new recording_sequences(&seq_log));
  add_component(f.engine, "test;float", "c1");
  add_component(f.engine, "test;float", "c2");
  zel_comp* m = add_macro(f.engine, "m");
  m->position.x = 1.5f;
  m->size = 0.25f;
  f.engine.get_component_by_name(zs("c1"))->position.y = -2.0f;
  // The receiving input is named first and the source output second, the same order as in
  // param_connect_ok.
  ASSERT_GE(connect(f.engine, "c2", "a", "c1", "x"), 0);
  ASSERT_GE(connect(f.engine, "c2", "b", "c1", "x"), 0);
  ASSERT_GE(connect(f.engine, "screen0", "f0", "c2", "x"), 0);
  // Created in reverse alphabetical order, to show that the report sorts notes by name.
  f.run({"note_update zz 0,0,0 0,0,0 t 1", "note_update aa 0,0,0 0,0,0 t 2"});

  const std::vector<std::string> lines = f.run({"get_state"});
  // Components come first in order of creation, then connections in the order of the components
  // that receive them, then sequences, then notes. A reader going from top to bottom thus knows
  // both ends of a connection before it is made. A macro's line ends with its size where the
  // others have the module's name.
  const std::vector<std::string> expected = {
      "component_create_ok screen0 screen:critical 0.000000 0.000000 outputs;screen out",
      "in_param_spec screen0 render:render,f0:float,f1:float,f2:float",
      "out_param_spec screen0 ",
      "component_create_ok c1 parameters 0.000000 -2.000000 test;float",
      "in_param_spec c1 a:float,b:float",
      "out_param_spec c1 x:float",
      "component_create_ok c2 parameters 0.000000 0.000000 test;float",
      "in_param_spec c2 a:float,b:float",
      "out_param_spec c2 x:float",
      "component_create_ok m macro 1.500000 0.000000 0.250000",
      "in_param_spec m ",
      "out_param_spec m ",
      "param_connect_ok screen0 f0 c2 x 0",
      "param_connect_ok c2 a c1 x 0",
      "param_connect_ok c2 b c1 x 0",
      "pseq_p_ok init c p",
      "note_create_ok aa 0.000000,0.000000,0.000000 0.000000,0.000000,0.000000 t 2.000000",
      "note_create_ok zz 0.000000,0.000000,0.000000 0.000000,0.000000,0.000000 t 1.000000",
  };
  EXPECT_EQ(lines, expected);
  f.frame(0.02);
  ASSERT_FALSE(seq_log.empty());
  // Nothing was started with play, so the sequences are run with a time step of 0 although the
  // frame took 0.02 s, and with a blend of 1.
  EXPECT_EQ(seq_log.back(), "run 0.000000 1.000000");

  // A silent client queue gets nothing.
  f.out.clear();
  f.out.accepting = 0;
  f.engine.send_state_to_client(&f.out);
  EXPECT_EQ(f.out.count(), 0);
}

TEST(client_report, output_aliases_come_before_input_aliases_and_connections)
{
  engine_fixture f;
  f.registry.add_float_module("test;float", {"a"}, {"x"});
  f.start();
  add_macro(f.engine, "m");
  add_component(f.engine, "test;float", "m.c");
  add_component(f.engine, "test;float", "src");
  zel_comp* m = f.engine.get_component_by_name(zs("m"));
  ASSERT_GE(m->in_parameters->alias(in_param(f.engine, "m.c", "a"), zs("g"), -1), 0);
  ASSERT_GE(m->out_parameters->alias(out_param(f.engine, "m.c", "x"), zs("o"), -1), 0);
  ASSERT_GE(connect(f.engine, "m", "g", "src", "x"), 0);
  ASSERT_GE(connect(f.engine, "screen0", "f0", "m", "o"), 0);

  std::vector<std::string> lines = f.run({"get_state"});
  ASSERT_GE(lines.size(), 12u);
  lines.erase(lines.begin(), lines.begin() + 12);  // the four components' three lines each
  // screen0 is reported before m but is connected to m's alias o, so o has to be announced before
  // any connection. Input aliases can wait until just before the connections of their own
  // component. The number after the type is 1 for an output alias and -1 for an input alias.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "param_alias_ok o:float 1 m o m.c x -1",
                       "param_connect_ok screen0 f0 m o 0",
                       "param_alias_ok g:float -1 m g m.c a 0",
                       "param_connect_ok m g src x 0",
                   }));
}

TEST(client_report, time_reports_and_their_throttle)
{
  engine_fixture f;
  f.start();
  zel_command_queue out;
  auto report = [&]() {
    out.clear();
    // A null input queue is allowed and leaves just the reporting part of a run. The separate
    // output queue keeps these lines apart from those of f.run().
    f.engine.process_message_queue(nullptr, &out, false, false, 0.0f);
    return lines_of(out);
  };
  EXPECT_EQ(report(), (std::vector<std::string>{}));  // nothing moved, state unchanged since the start
  f.run({"play"});  // reported before it ran
  EXPECT_EQ(report(), (std::vector<std::string>{"time_upd 0.000000 1", "seq_pool time_upd 0.000000 0"}));
  f.frame(0.004);
  EXPECT_EQ(report(), (std::vector<std::string>{}));
  f.frame(0.004);
  EXPECT_EQ(report(), (std::vector<std::string>{}));  // 0.008 s so far
  f.frame(0.004);
  // Time is measured from the last report, not from the last frame: three frames of 4 ms make 12
  // ms, enough for a new one. The next frame reaches only 4 ms and stays silent.
  EXPECT_EQ(report(), (std::vector<std::string>{"time_upd 0.012000 1", "seq_pool time_upd 0.000000 0"}));
  EXPECT_EQ(report(), (std::vector<std::string>{}));  // twice without time passing: once
  f.frame(0.004);
  EXPECT_EQ(report(), (std::vector<std::string>{}));
  // Time going backwards reports at once.
  f.run({"time_set_loop_point 0.018"});
  // Time stands at 0.016 and the frame would take it to 0.020, past the loop point at 0.018. It
  // jumps back, which makes dtime negative, and the 4 ms since the last report no longer hold the
  // next one up.
  f.frame(0.004);
  EXPECT_LT(f.engine.engine_info.dtime, 0.0f);
  EXPECT_EQ(report().size(), 2u);
  // Switched off: never.
  f.engine.set_no_send_client_time(true);
  f.run({"stop"});
  // A changed play state and a full second would each be enough for a report, so the silence comes
  // from the switch.
  f.frame(1.0);
  EXPECT_EQ(report(), (std::vector<std::string>{}));
  EXPECT_EQ(f.run({"get_state"}).size(), 3u);  // the full report is not affected
}

TEST(state_commands, clear_keeps_screen0_and_state_load_done_reports)
{
  engine_fixture f;
  f.registry.add_float_module("test;float", {"a"}, {"x"});
  f.start();
  add_component(f.engine, "test;float", "c1");
  ASSERT_GE(connect(f.engine, "screen0", "f0", "c1", "x"), 0);
  // This and the lines up to the frame give each thing that clear resets a value different from
  // its default, so a skipped reset would show.
  f.engine.get_component_by_name(zs("screen0"))->position.x = 3.0f;
  f.run({"note_update a 0,0,0 0,0,0 t 1", "time_set_loop_point 5", "meta_set " + b64("kept"), "play"});
  f.frame(1.0);
  EXPECT_EQ(f.run({"clear"}), (std::vector<std::string>{"clear_ok "}));
  // Words after clear do not prevent it and come back in the reply.
  EXPECT_EQ(f.run({"clear extra"}), (std::vector<std::string>{"clear_ok extra"}));
  EXPECT_EQ(f.engine.get_num_modules(), 1u);
  // Counts the module objects that still exist, so c1 must really have been destroyed and not just
  // taken off the engine's list.
  EXPECT_EQ(f.registry.live, 1);
  EXPECT_EQ(f.engine.get_component_by_name(zs("screen0"))->position.x, 0.0f);
  EXPECT_TRUE(in_param(f.engine, "screen0", "f0")->connections.empty());
  EXPECT_TRUE(f.engine.notes.empty());
  EXPECT_EQ(f.engine.loop_point, -1.0f);
  EXPECT_EQ(f.engine.engine_info.vtime, 0.0f);
  EXPECT_EQ(f.engine.get_engine_state(), 0);
  // Meta information is the one thing set above that survives a clear.
  EXPECT_EQ(str(f.engine.get_meta_information(0)), "kept");
  // After the clear the engine must still be able to run a frame and draw with screen0 alone.
  f.frame(0.02);
  EXPECT_TRUE(f.engine.render());

  f.engine.state_name = zs("c3RhdGU=");
  f.run({"state_load_done"});
  const std::vector<std::string> next = f.run({});
  // One confirmation, carrying the state name as stored, and the three lines for screen0.
  ASSERT_EQ(next.size(), 4u);
  EXPECT_EQ(next[0], "state_load_ok c3RhdGU=");
}

TEST(state_loading, an_unknown_module_changes_nothing)
{
  engine_fixture f;
  f.registry.add_float_module("test;float", {"a"}, {"x"});
  f.start();
  add_component(f.engine, "test;float", "keep");
  f.run({"play"});
  zel_command_queue state;
  // The unknown module stands last, so the check has to go through the whole list before anything
  // is cleared or created. A component_create without arguments must not stop it.
  add_lines(state, {"component_create test;float a", "component_create", "component_create test;float b",
                    "component_create no;such c"});
  zel_string error;
  testing::internal::CaptureStdout();
  EXPECT_EQ(f.engine.i_load_state(state, &error, zs("the state")), 1);
  const std::string printed = testing::internal::GetCapturedStdout();
  // The caller gets a short message with the module's name, while the printed one also names the
  // project passed as the third argument.
  EXPECT_EQ(str(error), "ZEL Engine could not find or load module: no;such");
  EXPECT_NE(printed.find("ZEL Engine could not load module: 'no;such'\n\tThis prevented the project: \n\t\t'the state'\n"),
            std::string::npos);
  // A refused load leaves the list with the caller, the old component in place and playback still
  // running.
  EXPECT_EQ(state.count(), 4);
  EXPECT_EQ(f.engine.get_num_modules(), 2u);
  EXPECT_EQ(f.engine.get_engine_state(), 1);
}

TEST(state_loading, a_list_without_breaks_runs_whole_and_clear_with_everything_goes)
{
  engine_fixture f;
  f.registry.add_float_module("test;float", {"a"}, {"x"});
  f.start();
  add_component(f.engine, "test;float", "old");
  zel_command_queue state;
  add_lines(state, {"meta_set " + b64("s"), "time_set_loop_point 3"});
  // A successful load takes the records out of the caller's list, unlike the refused one above.
  ASSERT_EQ(f.engine.i_load_state(state, nullptr, zs("s")), 0);
  EXPECT_EQ(state.count(), 0);
  EXPECT_EQ(f.engine.get_num_modules(), 1u);  // cleared to screen0
  EXPECT_EQ(f.engine.loop_point, 3.0f);       // the whole list ran
  EXPECT_EQ(f.engine.get_engine_state(), -1);
  EXPECT_EQ(f.engine.internal_output_queue.count(), 4);  // state_load_ok and the report
  // With true as the second argument screen0 goes as well, whereas the clear command keeps it.
  f.engine.i_clear(nullptr, true);
  EXPECT_EQ(f.engine.get_num_modules(), 0u);
  // The list of outputs must be emptied along with the modules, or the frame below would reach a
  // screen that no longer exists.
  EXPECT_EQ(f.engine.outputs.size(), 0u);
  EXPECT_EQ(f.registry.live, 0);
  f.frame(0.02);
}
