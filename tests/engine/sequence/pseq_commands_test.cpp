// The sequence words of the command protocol on a running engine: replies byte for byte,
// alerts, lines that are ignored, edits that show at once, and a dump / inject round trip
// into a fresh engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pool/zel_sequence_pool.h"
#include "pseq_test_support.h"
#include "sequence/zel_master_sequence_channel_abs.h"

using namespace pseq_test;

namespace {

// A sequence pool stand-in with one list.
class one_list_pool : public zel_engine_sequence_pool_abs {
 public:
  // Public, so that a test can put sequences on it directly and skip the checks of the command
  // protocol.
  zel_param_sequence_list list;
  one_list_pool() { list.run_after_edit = false; }
  // The list is built without an engine, so this is where it gets the pointer.
  void set_engine(void* e) override { list.engine = e; }
  // The list moves by the full time step at speed 1, and the second argument plays no part.
  void run(float dtime, bool) override { list.run(dtime, 1.0f); }
  // Passing this on is what lets a component be deleted without the list keeping a sequence on its
  // parameters.
  void remove_param_sequence(zel_engine_param* p) override { list.remove_param_sequence(p); }
};

// Null means that channels do not log. A test that sets it to a local vector has to clear it
// before that vector goes away.
std::vector<std::string>* channel_log = nullptr;

// Keeps an injected text as it is and writes down the row commands it receives, so a test can see
// what the interpreter forwards without relying on any real row handling.
class recording_channel : public zel_master_sequence_channel_abs {
 public:
  zel_string text;
  // An entry is the word, the raw line and the prefix in brackets, so a call without a prefix ends
  // in an empty pair of brackets.
  void note(const std::string& what, zel_command_s* c, const zel_string& prefix)
  {
    if (channel_log) channel_log->push_back(what + " " + str(c->raw_line) + " [" + str(prefix) + "]");
  }
  void run(float) override {}
  void update_line(zel_command_queue*, zel_command_s* c, zel_string p) override { note("update", c, p); }
  void insert_line(zel_command_queue*, zel_command_s* c, zel_string p) override { note("insert", c, p); }
  void remove_line(zel_command_queue*, zel_command_s* c, zel_string p) override { note("remove", c, p); }
  void time_sequence(zel_command_queue*, zel_command_s* c, zel_string p) override { note("time_sequence", c, p); }
  zel_string dump() override { return text; }
  void inject(zel_string t) override { text = t; }
  void remove_all_lines_referring_to_sequence_list(zel_param_sequence_list*) override {}
};

// A plain function, because the factory setter takes a function pointer. The caller receives a new
// channel and has to own it.
zel_master_sequence_channel_abs* make_recording_channel() { return new recording_channel; }

class pseq_commands : public ::testing::Test {
 protected:
  engine_fixture fx{true};
  // These point at components that live in the engine. Once a test deletes them or unloads the
  // state, the pointers must not be used again.
  zel_comp* comp_a = nullptr;
  zel_comp* comp_b = nullptr;

  // The setter returns the factory it replaces, which is kept here until the test ends.
  zel_master_sequence_channel_factory previous_factory = nullptr;

  void SetUp() override
  {
    // Channels of the test's own, whatever channel class the engine library installs: these
    // tests are about the list and the interpreter, not about the channels' rows.
    previous_factory = zel_master_sequence_channel_set_factory(make_recording_channel);
    // Reports of the engine time would otherwise mix with the replies, and the tests compare those
    // as complete lists.
    fx.engine->set_no_send_client_time(true);
    comp_a = fx.add("comp_a");
    comp_b = fx.add("comp_b");
  }

  // The factory is shared by the whole process, so leaving it in place would give later tests
  // recording channels.
  void TearDown() override { zel_master_sequence_channel_set_factory(previous_factory); }

  // Runs the lines through the interpreter; returns the replies.
  std::vector<std::string> send(const std::vector<std::string>& lines, zel_engine* engine = nullptr)
  {
    // The replies go to a queue of their own, so what is drained is the answer to these lines and
    // not the lines themselves.
    zel_command_queue in, out;
    for (const std::string& l : lines) in.add_raw(zs(l), false);
    (engine ? engine : fx.engine.get())->process_message_queue(&in, &out, false, true, 0.0f);
    return drain(out);
  }
  std::vector<std::string> send(const std::string& line) { return send(std::vector<std::string>{line}); }

  // Gives null when the list holds no sequence for the parameter, which some tests check for.
  zel_param_sequence* sequence_of(zel_comp* c, const std::string& param)
  {
    return fx.list->get_param_sequence(in_param(c, param));
  }
  // Returns the row delays in order, or an empty vector when there is no sequence, so a comparison
  // fails cleanly instead of reading through null.
  std::vector<float> delays(zel_comp* c, const std::string& param)
  {
    std::vector<float> d;
    if (zel_param_sequence* s = sequence_of(c, param))
      for (const auto& r : s->items) d.push_back(r.delay);
    return d;
  }
  // The clock moves before the render, so each frame sees a step of the given length. Steps of
  // 0.25 add up exactly in binary, which lets some tests compare floats for equality.
  void frames(int n, double seconds)
  {
    for (int i = 0; i < n; ++i) {
      fx.clock.advance(seconds);
      fx.engine->render();
    }
  }
};

using lines = std::vector<std::string>;

// The quotes are part of the title and are encoded with it.
const std::string channel_title = "\"Master Sequence Channel\"";

// Title and message are encoded separately, which keeps their spaces from being read as breaks
// between words.
std::string titled_alert(const std::string& message)
{
  return "alert_fail " + b64(channel_title) + " Error " + b64(message);
}

}  // namespace

TEST_F(pseq_commands, every_engine_has_the_sequence_list)
{
  // The list the tests look into must be the engine's own; otherwise they would check an object
  // that the commands do not touch.
  EXPECT_EQ(fx.list, fx.engine->sequence_list.get());
  registry reg;
  zel_engine plain(&reg);
  EXPECT_NE(dynamic_cast<zel_param_sequence_list*>(plain.sequence_list.get()), nullptr);
  EXPECT_EQ(send(lines{"seq_list"}, &plain), lines{});  // never started: the interpreter does nothing
}

TEST_F(pseq_commands, seq_list_and_dump_on_an_empty_engine)
{
  // An empty engine still answers both words, each with a trailing space and no entries.
  EXPECT_EQ(send(lines{"seq_list", "pseq_l_dump"}), (lines{"seq_list_ok ", "pseq_l_dump_ok "}));
}

TEST_F(pseq_commands, seq_list_names_sequences_and_channels)
{
  EXPECT_EQ(send("pseq_p add comp_a f"), lines{"pseq_p_ok init comp_a f 2.000000"});
  EXPECT_EQ(send("mseq_channel add verse"), lines{"mseq_channel_ok add verse"});
  // Sequences come first and channels after them, joined by an ampersand, with a fixed mark where
  // a sequence has its parameter name.
  EXPECT_EQ(send("seq_list"), lines{"seq_list_ok comp_a:f&verse:[master]"});
  const std::string text = str(fx.list->dump_param(in_param(comp_a, "f")));
  // The dump holds just the sequence although a channel exists too. A full save therefore has to
  // write the channels separately.
  EXPECT_EQ(send("pseq_l_dump"), lines{"pseq_l_dump_ok comp_a#f#" + text});
}

TEST_F(pseq_commands, add_answers_with_the_row_count_each_time)
{
  EXPECT_EQ(send("pseq_p add comp_a f"), lines{"pseq_p_ok init comp_a f 2.000000"});
  EXPECT_EQ(send("pseq_r insert comp_a f " + b64("1") + " 1 1 0"),
            lines{"pseq_r_ok insert comp_a f " + b64("1") + " 1 1 0"});
  // Adding a parameter that is already there makes nothing new but reports the current row count,
  // now 3 after the insert.
  EXPECT_EQ(send("pseq_p add comp_a f"), lines{"pseq_p_ok init comp_a f 3.000000"});
  EXPECT_EQ(fx.list->param_sequences.size(), 1u);
  // The first count depends on the parameter: s starts without rows where f starts with two.
  EXPECT_EQ(send("pseq_p add comp_a s"), lines{"pseq_p_ok init comp_a s 0.000000"});
}

TEST_F(pseq_commands, add_refuses_a_parameter_a_pool_list_sequences)
{
  one_list_pool* pool = new one_list_pool;
  // The pool is handed to the engine and not deleted here; the pointer is kept to reach its list.
  fx.engine->set_sequence_pool(pool);
  pool->list.add_param_sequence(in_param(comp_a, "f"), comp_a);
  // The refusal is silent, so the empty list below is needed to show that nothing was added.
  EXPECT_EQ(send("pseq_p add comp_a f"), lines{});
  EXPECT_TRUE(fx.list->param_sequences.empty());
  // Once the pool list lets go, the engine's own list may take it.
  pool->list.remove_param_sequence(in_param(comp_a, "f"));
  EXPECT_EQ(send("pseq_p add comp_a f"), lines{"pseq_p_ok init comp_a f 2.000000"});
}

TEST_F(pseq_commands, inject_inject_get_and_remove)
{
  // Rows are joined by a bar and hold a delay, an interpolation type and the value in base64. The
  // first row here lasts 2 seconds with type 1.
  const std::string text = "2.000000;1;" + b64("0.5") + "|1.000000;0;" + b64("1");
  EXPECT_EQ(send("pseq_p inject comp_a f " + text), lines{});
  EXPECT_EQ(send("pseq_p inject comp_a f 1.000000;0;" + b64("9")), lines{});  // the first stays
  EXPECT_EQ(send("pseq_p inject_get comp_a f"), lines{"pseq_p_ok inject_get comp_a f " + text + " 6"});
  // A value with commas, semicolons or bars inside cannot upset the row format, since base64 uses
  // none of them.
  EXPECT_EQ(send("pseq_p inject comp_a q 1.500000;2;" + b64("0,0,0,1") + "|1.000000;0;" + b64("0,1,0,0")), lines{});
  EXPECT_EQ(send("pseq_p inject_get comp_a q"),
            lines{"pseq_p_ok inject_get comp_a q 1.500000;2;MCwwLDAsMQ==|1.000000;0;MCwxLDAsMA== 16"});
  EXPECT_EQ(send("pseq_p inject_get comp_a g"), lines{});
  EXPECT_EQ(send("pseq_p remove comp_a f"), lines{"pseq_p_ok remove comp_a f"});
  // A second remove is confirmed like the first, so a client may repeat it. The inject_get that
  // follows is the check that the sequence is gone.
  EXPECT_EQ(send("pseq_p remove comp_a f"), lines{"pseq_p_ok remove comp_a f"});
  EXPECT_EQ(send("pseq_p inject_get comp_a f"), lines{});
  EXPECT_FALSE(in_param(comp_a, "f")->sequenced);
}

// The keys of an injected sequence are charged to the state before they are made: a sequence
// or a row the state has no room for is refused with an alert naming the limit, and a removed
// sequence gives its keys back.
TEST_F(pseq_commands, sequence_keys_are_charged_to_the_state_and_refused_past_it)
{
  zel_state_budget* budget = fx.engine->engine_info.budget();
  std::string text;
  const int keys = 20000;
  // The bar goes in front of every row but the first, because an extra one at an end would not
  // match the row format.
  for (int k = 0; k < keys; ++k) text += (k ? "|" : "") + std::string("1.000000;1;") + b64(std::to_string(k));
  const uint64_t before = budget->bytes_used();
  EXPECT_EQ(send("pseq_p inject comp_a f " + text), lines{});
  ASSERT_EQ(sequence_of(comp_a, "f")->items.size(), static_cast<size_t>(keys));
  const uint64_t charged = budget->bytes_used() - before;
  // The amount charged is measured from outside and compared with the list's own count, so the two
  // accounts have to agree to the byte.
  EXPECT_EQ(charged, fx.list->key_bytes());
  // A lower bound, as the rows need at least their own size and the values may take more.
  EXPECT_GE(charged, keys * sizeof(zel_param_sequence_item));

  // The state holds all but a little more than one such sequence: a second one does not fit
  // while it is read, and a row edit of the first has no room either.
  const uint64_t taken = zel_limits::state_memory_bytes.value - budget->bytes_used() - charged;
  // From here exactly the size of the first sequence is left free. The later check on the bytes
  // used compares with this same level, so a refused inject has to give back whatever it took on
  // the way.
  ASSERT_TRUE(budget->take(taken));
  const std::string alert_head = "alert_fail [pseq_p] Error ";
  const lines refused = send("pseq_p inject comp_a q " + text);
  ASSERT_EQ(refused.size(), 1u);
  ASSERT_EQ(refused[0].compare(0, alert_head.size(), alert_head), 0) << refused[0];
  // The reason is base64 in the alert and has to be decoded before its words can be checked.
  const std::string why = str(base64_decode(zs(refused[0].substr(alert_head.size()))));
  EXPECT_EQ(why.find("ERROR!! The sequence keys of 'comp_a:q' asks for "), 0u) << why;
  EXPECT_NE(why.find("beyond the limit state_memory_bytes (536870912)"), std::string::npos) << why;
  // The refusal comes before a sequence is made, so no partly filled one stays on q.
  EXPECT_EQ(sequence_of(comp_a, "q"), nullptr);
  EXPECT_EQ(budget->bytes_used(), zel_limits::state_memory_bytes.value - charged);

  const uint64_t rest = zel_limits::state_memory_bytes.value - budget->bytes_used();
  // Takes the last free bytes, so that even a single extra row has no room.
  ASSERT_TRUE(budget->take(rest));
  const lines edit = send("pseq_r insert comp_a f " + b64("5") + " 0.5 1 0");
  ASSERT_EQ(edit.size(), 1u);
  // The number 26 is the length of the expected start, its closing space included.
  EXPECT_EQ(edit[0].compare(0, 26, "alert_fail [pseq_r] Error "), 0) << edit[0];
  EXPECT_EQ(sequence_of(comp_a, "f")->items.size(), static_cast<size_t>(keys));
  // A little room: an update, which adds no row, fits; an insert still does not.
  budget->give(64);
  // Swapping one short value for another in an existing row fits into the 64 bytes, and a
  // successful update answers nothing.
  EXPECT_EQ(send("pseq_r update comp_a f " + b64("5") + " 0.5 1 0"), lines{});
  EXPECT_EQ(str(sequence_of(comp_a, "f")->items[0].value), "5");
  // The single reply is the alert, since 64 bytes are not enough for another row. The unchanged
  // row count below confirms the refusal.
  EXPECT_EQ(send("pseq_r insert comp_a f " + b64("5") + " 0.5 1 0").size(), 1u);
  EXPECT_EQ(sequence_of(comp_a, "f")->items.size(), static_cast<size_t>(keys));
  // Returns what the test itself took, less the 64 bytes given back above. Without this the final
  // comparison with the starting level could not hold.
  budget->give(taken + rest - 64);

  EXPECT_EQ(send("pseq_p remove comp_a f"), lines{"pseq_p_ok remove comp_a f"});
  EXPECT_EQ(fx.list->key_bytes(), 0u);
  // Back at the level from before the inject, so the removal returned every byte that was charged.
  EXPECT_EQ(budget->bytes_used(), before);
}

TEST_F(pseq_commands, inject_runs_the_new_sequence_at_the_engine_time)
{
  fx.engine->time_play();
  frames(4, 0.25);  // engine time 1.0
  // Guards the next check: with any other engine time the expected value would be wrong for a
  // reason unrelated to inject.
  ASSERT_FLOAT_EQ(fx.engine->engine_info.vtime, 1.0f);
  send("pseq_p inject comp_a f 2.000000;1;" + b64("0") + "|1.000000;1;" + b64("10"));
  // The value goes from 0 to 10 in 2 seconds, so at 1.0 it is 5. No frame runs after the inject,
  // so the inject itself must have applied it.
  EXPECT_EQ(float_of(in_param(comp_a, "f"))->value_suggestion[0], 5.0f);
}

TEST_F(pseq_commands, pseq_p_list)
{
  send(lines{"pseq_p add comp_a f", "pseq_p add comp_b g", "mseq_channel add beta", "mseq_channel add alpha"});
  // Channels are listed after the sequences and sorted by name, although beta was added first. No
  // row counts are sent here, unlike in the reply to add.
  EXPECT_EQ(send("pseq_p list"), (lines{"pseq_p_ok init comp_a f", "pseq_p_ok init comp_b g",
                                        "pseq_p_ok init alpha [master]", "pseq_p_ok init beta [master]"}));
}

TEST_F(pseq_commands, row_removal_replies_in_every_case)
{
  send("pseq_p inject comp_a f 1;1;" + b64("0") + "|2;1;" + b64("1") + "|3;1;" + b64("2"));
  // The first row cannot be removed, and row 9 does not exist. Both are confirmed all the same, so
  // the reply does not tell whether anything changed.
  EXPECT_EQ(send("pseq_r remove comp_a f 0"), lines{"pseq_r_ok remove comp_a f 0"});
  EXPECT_EQ(delays(comp_a, "f"), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(send("pseq_r remove comp_a f 9"), lines{"pseq_r_ok remove comp_a f 9"});
  EXPECT_EQ(delays(comp_a, "f"), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(send("pseq_r remove comp_a f 1"), lines{"pseq_r_ok remove comp_a f 1"});
  // The row before the removed one takes over its delay: 1 + 2 = 3. The last row keeps its 3, so
  // the sequence still lasts 6 seconds and later rows do not shift.
  EXPECT_EQ(delays(comp_a, "f"), (std::vector<float>{3, 3}));
}

TEST_F(pseq_commands, row_insert_after_the_last_row)
{
  send("pseq_p inject comp_a f 1;1;" + b64("0") + "|2;1;" + b64("1"));
  // The insert prints a line when it lands after the last row, so capturing has to start before
  // the command is sent.
  testing::internal::CaptureStdout();
  EXPECT_EQ(send("pseq_r insert comp_a f " + b64("5") + " 0.75 2 1"),
            lines{"pseq_r_ok insert comp_a f " + b64("5") + " 0.75 2 1"});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "last position, interpolation type: 2\n");
  // The delay of 2 from the old last row is not kept: the result is 1, then the 0.75 from the
  // command, then 1.
  EXPECT_EQ(delays(comp_a, "f"), (std::vector<float>{1, 0.75f, 1}));
  EXPECT_EQ(send("pseq_r insert comp_a f " + b64("5") + " 0.75 2 7"), lines{});  // past the rows
  EXPECT_EQ(delays(comp_a, "f"), (std::vector<float>{1, 0.75f, 1}));
}

TEST_F(pseq_commands, edits_show_at_once)
{
  send("pseq_p inject comp_a f 4;1;" + b64("0") + "|1;1;" + b64("4"));
  fx.engine->time_play();
  frames(8, 0.25);  // list time 2.0
  zel_module_param_float* value = float_of(in_param(comp_a, "f"));
  // Halfway through a 4 second climb from 0 to 4, which sets the starting point for the edit.
  EXPECT_EQ(value->value_suggestion[0], 2.0f);
  // The first row now starts at 8: halfway between 8 and 4 at 2.0 of 4.0 seconds.
  EXPECT_EQ(send("pseq_r update comp_a f " + b64("8") + " 4 1 0"), lines{});
  // No frame was rendered since the update, so this value comes from the edit itself.
  EXPECT_EQ(value->value_suggestion[0], 6.0f);
  frames(4, 0.25);  // and the frames go on from there
  // Four more frames bring the time to 3.0, three quarters of the way from 8 down to 4, which
  // gives 5. The edit did not restart the list.
  EXPECT_EQ(value->value_suggestion[0], 5.0f);
}

TEST_F(pseq_commands, rescale_time)
{
  send("pseq_p inject comp_a f 1;1;" + b64("0") + "|1;1;" + b64("1") + "|1;1;" + b64("2"));
  EXPECT_EQ(send("pseq_l_rescale_time 1.5 2"), lines{});
  // Time after 1.5 is stretched by 2. The first row ends at 1 and keeps its length, the second
  // runs from 1 to 2 and becomes 0.5 + 0.5 * 2 = 1.5, and the third is doubled to 2.
  EXPECT_EQ(delays(comp_a, "f"), (std::vector<float>{1, 1.5f, 2}));
}

TEST_F(pseq_commands, master_channel_names_and_alerts)
{
  EXPECT_EQ(send(lines{"mseq_channel add alpha", "mseq_channel add alpha"}),
            (lines{"mseq_channel_ok add alpha", titled_alert("\"There seems to already be a channel with this name!\"")}));
  // Removing an unknown channel raises an alert, while asking for its text, as in the next line,
  // is ignored.
  EXPECT_EQ(send("mseq_channel remove beta"), lines{titled_alert("\"There is no channel by that name!\"")});
  EXPECT_EQ(send("mseq_channel inject_get beta"), lines{});
  EXPECT_EQ(send("mseq_channel inject_get alpha"), lines{});  // an empty text is not sent
  EXPECT_EQ(send("mseq_channel inject alpha T1"), lines{});
  EXPECT_EQ(send("mseq_channel inject_get alpha"), lines{"mseq_channel_ok inject_get alpha T1"});
  // Inject makes a channel that does not exist yet, which is why the count below is two. A saved
  // state can therefore restore channels without add lines.
  EXPECT_EQ(send("mseq_channel inject gamma T3"), lines{});
  EXPECT_EQ(fx.list->master_channels.size(), 2u);
  EXPECT_EQ(send("mseq_channel remove alpha"), lines{"mseq_channel_ok remove alpha"});
  EXPECT_EQ(send("seq_list"), lines{"seq_list_ok gamma:[master]"});
}

TEST_F(pseq_commands, master_channel_rows_are_forwarded)
{
  std::vector<std::string> log;
  // The recording channels write into this local vector until the pointer is cleared again.
  channel_log = &log;
  send(lines{"mseq_channel add alpha", "mseq_channel row insert alpha 0 1.0 x intro",
             "mseq_channel row update alpha 0 2 -1", "mseq_channel row remove alpha 1",
             "mseq_channel row time_sequence alpha 0 get", "mseq_channel row insert nobody 0 1 x intro",
             "mseq_channel row rename alpha", "mseq_channel row"});
  // Cleared before the check, so that no channel can write to the vector after this test has
  // ended.
  channel_log = nullptr;
  // Four of the seven row lines arrive, each with its whole raw text. The unknown channel, the
  // unknown word and the bare row line reach no channel.
  EXPECT_EQ(log, (lines{"insert mseq_channel row insert alpha 0 1.0 x intro []",
                        "update mseq_channel row update alpha 0 2 -1 []", "remove mseq_channel row remove alpha 1 []",
                        "time_sequence mseq_channel row time_sequence alpha 0 get []"}));
}

// Lines that name nothing, say too little or use a word no branch knows change nothing and
// answer nothing.
TEST_F(pseq_commands, ignored_lines)
{
  send("pseq_p inject comp_a f 1;1;" + b64("0") + "|2;1;" + b64("1"));
  // A snapshot of the one existing sequence, so a line that edits it without replying is noticed
  // too.
  const std::string before = str(fx.list->get_sequence_list_dump());
  const char* ignored[] = {
      "pseq_p",
      "pseq_p add",
      "pseq_p add comp_a",
      "pseq_p add nobody f",
      "pseq_p add comp_a nothing",
      "pseq_p inject comp_b g",
      "pseq_p rename comp_a f",
      "pseq_p inject_get nobody f",
      "pseq_p remove comp_a nothing",
      "pseq_r",
      "pseq_r update comp_a",
      "pseq_r update comp_b g MQ== 1 1 0",
      "pseq_r rename comp_a f MQ== 1 1 0",
      "pseq_r remove nobody f 1",
      "pseq_l_rescale_time",
      "pseq_l_rescale_time 1",
      "mseq_channel",
      "mseq_channel add",
      "mseq_channel rename alpha",
      "mseq_channel inject alpha",
      "mseq_channel row insert",
  };
  for (const char* line : ignored) EXPECT_EQ(send(line), lines{}) << line;
  EXPECT_EQ(str(fx.list->get_sequence_list_dump()), before);
  // The inject line without a text must not leave an empty channel behind, since inject is able to
  // create one.
  EXPECT_TRUE(fx.list->master_channels.empty());
  // The same holds for a sequence inject without its text: it must not mark the parameter as
  // taken.
  EXPECT_FALSE(in_param(comp_b, "g")->sequenced);
}

TEST_F(pseq_commands, short_row_lines_read_missing_words_as_empty)
{
  send("pseq_p inject comp_a f 1;1;" + b64("0") + "|2;1;" + b64("1"));
  // The missing row number is read as row 0, which remove leaves in place. The reply repeats the
  // empty word, hence its trailing space.
  EXPECT_EQ(send("pseq_r remove comp_a f"), lines{"pseq_r_ok remove comp_a f "});
  EXPECT_EQ(delays(comp_a, "f"), (std::vector<float>{1, 2}));
  EXPECT_EQ(send("pseq_r update comp_a f"), lines{});
  EXPECT_EQ(delays(comp_a, "f"), (std::vector<float>{0, 2}));  // row 0: delay 0, no value
  // Update has no such protection for row 0: the missing words overwrite both its delay and its
  // value.
  EXPECT_EQ(str(sequence_of(comp_a, "f")->items[0].value), "");
}

TEST_F(pseq_commands, deleting_components_leaves_no_sequence_behind)
{
  one_list_pool* pool = new one_list_pool;
  fx.engine->set_sequence_pool(pool);
  send(lines{"pseq_p add comp_a f", "pseq_p add comp_a q", "pseq_p add comp_b g"});
  // Going to the list directly passes by the protocol, so f is now in the engine's list and in the
  // pool's list at once.
  pool->list.add_param_sequence(in_param(comp_a, "f"), comp_a);
  pool->list.add_param_sequence(in_param(comp_b, "v3"), comp_b);
  // The pool lets go of f while the engine's list still holds it, so the unload has to find the
  // remaining sequence even after one owner has left.
  pool->list.remove_param_sequence(in_param(comp_a, "f"));
  fx.engine->time_play();
  frames(3, 0.02);
  fx.engine->unload_state();
  EXPECT_TRUE(fx.list->param_sequences.empty());
  // The sequence on v3 was still in the pool's list, so the unload has to clear lists in the pool
  // as well as the engine's own.
  EXPECT_TRUE(pool->list.param_sequences.empty());
  EXPECT_EQ(send("seq_list"), lines{"seq_list_ok "});
  // More frames after the unload: a sequence left behind would now write to a parameter that no
  // longer exists.
  frames(3, 0.02);
}

TEST_F(pseq_commands, dump_inject_round_trip_into_a_fresh_engine)
{
  // Values with colons, commas and several interpolation types are used, so the trip covers more
  // than plain numbers.
  send(lines{"pseq_p add comp_a f", "pseq_p add comp_a q", "pseq_p add comp_b g",
             "pseq_r insert comp_a f " + b64("0.5:0.25,0.1:0.75,-0.1") + " 1.25 4 0",
             "pseq_r update comp_a f " + b64("0.5:0.25,0.1:0.75,-0.1") + " 1.25 4 1",
             "pseq_r update comp_a q " + b64("0,0.70710677,0,0.70710677") + " 2 2 1",
             "pseq_r insert comp_b g " + b64("-3") + " 0.001 0 1", "mseq_channel inject verse V1",
             "mseq_channel inject chorus C1"});
  const lines dump = send("pseq_l_dump");
  ASSERT_EQ(dump.size(), 1u);
  const std::string text = dump[0].substr(std::string("pseq_l_dump_ok ").size());

  // The lines a state would carry: one "pseq_p inject" per entry, then the channels.
  lines state;
  size_t start = 0;
  // For the last entry the end is the text length, so the next start is one past it and the loop
  // stops.
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(start, end - start);
    // Splitting at these signs is reliable because base64 contains neither the hash nor the
    // ampersand.
    const size_t h1 = entry.find('#'), h2 = entry.find('#', h1 + 1);
    state.push_back("pseq_p inject " + entry.substr(0, h1) + " " + entry.substr(h1 + 1, h2 - h1 - 1) + " " +
                    entry.substr(h2 + 1));
    start = end + 1;
  }
  // The list dump leaves the channels out, so their lines are fetched separately and put after the
  // sequences.
  zel_command_queue channels;
  fx.list->dump_master_channels_to_command_list(channels);
  for (const std::string& l : drain(channels)) state.push_back(l);
  // Three sequences and two channels, one line for each.
  EXPECT_EQ(state.size(), 5u);

  engine_fixture fresh(true);
  fresh.engine->set_no_send_client_time(true);
  // The components have to exist before the lines run, because a sequence line that names an
  // unknown one is ignored without a reply.
  fresh.add("comp_a");
  fresh.add("comp_b");
  EXPECT_EQ(send(state, fresh.engine.get()), lines{});
  // Equal dumps show that delays, types and values came through the text form unchanged, including
  // small ones such as 0.001.
  EXPECT_EQ(send(lines{"pseq_l_dump"}, fresh.engine.get()), dump);
  EXPECT_EQ(send(lines{"seq_list"}, fresh.engine.get()), send("seq_list"));
  zel_command_queue again;
  fresh.list->dump_master_channels_to_command_list(again);
  // Written in name order although verse was injected first, so the same channels give the same
  // lines whatever order they were made in.
  EXPECT_EQ(drain(again), (lines{"mseq_channel inject chorus C1", "mseq_channel inject verse V1"}));
}

// The same with the engine library's own sequence pool, through the protocol: the pool list's
// sequence goes, the component is deleted, and no list keeps a sequence on its parameters.
TEST_F(pseq_commands, component_delete_after_a_pool_removal_with_the_real_pool)
{
  fx.engine->set_sequence_pool(new zel_sequence_pool);
  const lines replies = send(lines{"pseq_p add comp_a f", "pseq_p add comp_a q", "seq_pool add intro",
                                   "seq_pool select intro", "seq_pool add_param comp_a f",
                                   "seq_pool add_param comp_b g", "seq_pool pseq_p remove comp_a f",
                                   "seq_pool toggle_edit", "seq_pool play"});
  // Several lines answer here, so the wanted reply is searched for. It shows that a pool list may
  // take a parameter the engine's list already drives, though not the other way round.
  EXPECT_NE(std::find(replies.begin(), replies.end(), "seq_pool pseq_p_ok init comp_a f 2.000000"), replies.end());
  EXPECT_TRUE(in_param(comp_a, "f")->sequenced);  // the engine's own list still drives it
  fx.engine->time_play();
  frames(5, 0.02);
  const lines deleted = send("component_delete comp_a");
  // Deleting a component reports the removal of its sequences in the engine's list, so a client
  // can drop them from its display.
  EXPECT_NE(std::find(deleted.begin(), deleted.end(), "pseq_p_ok remove comp_a f"), deleted.end());
  EXPECT_NE(std::find(deleted.begin(), deleted.end(), "pseq_p_ok remove comp_a q"), deleted.end());
  EXPECT_TRUE(fx.list->param_sequences.empty());
  frames(5, 0.02);  // ASan: nothing touches the deleted component's parameters
  EXPECT_EQ(send("seq_list"), lines{"seq_list_ok "});
  // The pool list loses nothing that belongs to comp_b, and it is still selected, or this line
  // would have no answer.
  EXPECT_EQ(send("seq_pool seq_list"), lines{"seq_pool seq_list_ok comp_b:g"});
  send("component_delete comp_b");
  // The pool's sequence goes with its component as well, while the emptied list itself stays and
  // remains selected.
  EXPECT_EQ(send("seq_pool seq_list"), lines{"seq_pool seq_list_ok "});
  frames(3, 0.02);
}
