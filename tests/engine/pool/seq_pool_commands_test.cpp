// The "seq_pool" words of the command protocol on a running engine: replies byte for byte,
// titled alerts, ignored lines, the transport, files, and the editing of the selected list.
#include <gtest/gtest.h>

#include "pool_test_support.h"

using namespace pool_test;

namespace {

// Sends command lines to a running engine and checks both the replies and the pool objects behind
// them. A fresh engine with the components cam and obj is set up for each test of this class;
// fx.run passes lines to the interpreter and hands back the replies, and pool() reads the
// resulting state directly. Many of the words act on the selected list, so a test has to add and
// select a list before it edits or plays one. The save and load tests replay the lines written by
// one engine in a second one, and the last of them builds its engines itself instead of using this
// class.
class seq_pool : public ::testing::Test {
 protected:
  engine_fixture fx;
  void SetUp() override
  {
    fx.add("cam");
    fx.add("obj");
  }
  // This is the object the command lines change, so an assertion can look at the state without
  // sending another line.
  zel_sequence_pool& pool() { return *fx.pool; }
};

// The accessors hand out abstract types, so the casts show which concrete classes were installed
// behind them.
TEST_F(seq_pool, the_engine_makes_its_pool_and_its_channels)
{
  registry reg;
  zel_engine_manual_clock clock;
  zel_engine engine(&reg, &clock);
  EXPECT_NE(dynamic_cast<zel_sequence_pool*>(engine.get_sequence_pool()), nullptr);
  // A list with a null engine still makes the concrete channel, so the choice of channel class
  // does not depend on an engine.
  zel_param_sequence_list own(nullptr);
  own.add_master_channel(zs("c"));
  EXPECT_NE(dynamic_cast<zel_master_sequence_channel*>(own.master_channels[0]), nullptr);
}

TEST_F(seq_pool, seq_list_and_pseq_l_dump_need_a_selection)
{
  // Without a selection there is no reply at all. That differs from a selected empty list, which
  // answers with the reply word and a trailing space.
  EXPECT_EQ(fx.run("seq_pool seq_list"), lines{});
  EXPECT_EQ(fx.run("seq_pool pseq_l_dump"), lines{});
  fx.run(lines{"seq_pool add a", "seq_pool select a"});
  EXPECT_EQ(fx.run("seq_pool seq_list"), lines{"seq_pool seq_list_ok "});
  EXPECT_EQ(fx.run("seq_pool pseq_l_dump"), lines{"seq_pool pseq_l_dump_ok "});
  fx.run("seq_pool add_param cam f");
  EXPECT_EQ(fx.run("seq_pool seq_list"), lines{"seq_pool seq_list_ok cam:f"});
  // The expected text is taken from the list itself, so this checks that the protocol adds its
  // prefix and changes nothing else.
  const std::string dump = str(pool().get_selected()->get_sequence_list_dump());
  EXPECT_EQ(fx.run("seq_pool pseq_l_dump"), lines{"seq_pool pseq_l_dump_ok " + dump});
}

TEST_F(seq_pool, names_add_select_and_del)
{
  EXPECT_EQ(fx.run("seq_pool dump_names"), lines{"seq_pool dump_names "});
  EXPECT_EQ(fx.run("seq_pool add b"), lines{"seq_pool dump_names b"});
  EXPECT_EQ(fx.run("seq_pool add b"), lines{});  // present: no reply
  EXPECT_EQ(fx.run("seq_pool add a"), lines{"seq_pool dump_names a;b"});
  // A name that climbs out of a folder is refused as silently as a duplicate, and the later
  // replies show that no list was made for it.
  EXPECT_EQ(fx.run("seq_pool add ../x"), lines{});
  EXPECT_EQ(fx.run("seq_pool select zz"), lines{});
  // Selecting answers with two lines in this order: the client is told to clear its sequencer
  // first, then it gets the names again.
  EXPECT_EQ(fx.run("seq_pool select a"), (lines{"seq_pool clear_sequencer ", "seq_pool dump_names a;b"}));
  EXPECT_EQ(fx.run("seq_pool del zz"), lines{});
  // A del that finds no list leaves the selection alone, unlike the successful del of b below.
  EXPECT_NE(pool().get_selected(), nullptr);
  EXPECT_EQ(fx.run("seq_pool del b"), (lines{"seq_pool del b", "seq_pool dump_names a"}));
  EXPECT_EQ(pool().get_selected(), nullptr);  // another list's del clears it too
  EXPECT_EQ(fx.run("seq_pool pseq_l_dump"), lines{});
  fx.run("seq_pool select a");
  // Deleting the last list still sends the names reply, now with nothing after the trailing space.
  EXPECT_EQ(fx.run("seq_pool del a"), (lines{"seq_pool del a", "seq_pool dump_names "}));
  EXPECT_EQ(fx.run("seq_pool pseq_l_dump"), lines{});
}

TEST_F(seq_pool, del_takes_the_rows_that_play_the_list_with_it)
{
  fx.ramp_list("a", {{"cam", "f"}}, 4.0f);
  fx.ramp_list("b", {{"obj", "f"}}, 4.0f);
  // Each row goes in after the row whose number is given, so the channel ends as its own first
  // row, then a, b, a.
  fx.run(lines{"mseq_channel add ch", "mseq_channel row insert ch 0 1 x a", "mseq_channel row insert ch 1 2 x b",
               "mseq_channel row insert ch 2 2 x a"});
  zel_master_sequence_channel* ch = fx.channel("ch");
  // Three inserts give four rows because a new channel already holds one. The assertion stops the
  // test before a wrong count could be indexed.
  ASSERT_EQ(ch->lines.size(), 4u);
  EXPECT_EQ(fx.run("seq_pool del a"), (lines{"seq_pool del a", "seq_pool dump_names b"}));
  // Both rows for a are gone, including the one after b, and what stays is the first row and b,
  // which moves from place 2 to place 1.
  ASSERT_EQ(ch->lines.size(), 2u);
  EXPECT_EQ(str(ch->lines[1]->list_name), "b");
  for (auto& r : ch->lines) EXPECT_NE(str(r->list_name), "a");
}

TEST_F(seq_pool, clone_replies_names_or_the_titled_alert)
{
  fx.ramp_list("a", {{"cam", "f"}}, 4.0f);
  fx.run("seq_pool add b");
  EXPECT_EQ(fx.run("seq_pool clone a c"), lines{"seq_pool dump_names a;b;c"});
  // A taken target name and a missing source share one alert, so a client cannot tell the two
  // cases apart by the reply.
  EXPECT_EQ(fx.run("seq_pool clone a b"), lines{pool_alert("\"No sequence found or duplicate name!\"")});
  EXPECT_EQ(fx.run("seq_pool clone none d"), lines{pool_alert("\"No sequence found or duplicate name!\"")});
  EXPECT_EQ(fx.run("seq_pool clone a"), lines{});
  // The refused clone onto b must not have written into it: b is still empty, while c holds the
  // one sequence copied from a.
  EXPECT_TRUE(pool().get_sequence_list_by_name(zs("b"))->param_sequences.empty());
  EXPECT_EQ(pool().get_sequence_list_by_name(zs("c"))->param_sequences.size(), 1u);
  // The alert is the line form of the protocol: title and message, each base64 of the quoted text.
  EXPECT_EQ(pool_alert("\"No sequence found or duplicate name!\""),
            "alert_fail IlNlcXVlbmNlIFBvb2wi Error Ik5vIHNlcXVlbmNlIGZvdW5kIG9yIGR1cGxpY2F0ZSBuYW1lISI=");
}

TEST_F(seq_pool, toggle_edit_replies_the_flag)
{
  // The reply carries the state after the switch, and a new pool starts with editing off.
  EXPECT_EQ(fx.run("seq_pool toggle_edit"), lines{"seq_pool toggle_edit 1"});
  EXPECT_EQ(fx.run("seq_pool toggle_edit"), lines{"seq_pool toggle_edit 0"});
}

TEST_F(seq_pool, transport_words)
{
  fx.ramp_list("a", {{"cam", "f"}}, 10.0f);
  // The two replies both belong to select; time_set answers nothing.
  EXPECT_EQ(fx.run(lines{"seq_pool select a", "seq_pool time_set 2.5"}).size(), 2u);
  EXPECT_EQ(pool().get_time(), 2.5f);
  EXPECT_EQ(fx.value("cam", "f"), 0.0f);  // not in edit mode: nothing moves
  // The same time is set again because edit mode decides whether time_set moves parameters. The
  // ramp climbs one unit per second, so 2.5 seconds gives the value 2.5.
  fx.run(lines{"seq_pool toggle_edit", "seq_pool time_set 2.5"});
  EXPECT_NEAR(fx.value("cam", "f"), 2.5f, 1e-4f);
  EXPECT_EQ(fx.run(lines{"seq_pool time_set_loop_point 3", "seq_pool play"}), lines{});
  EXPECT_EQ(pool().loop_point_time, 3.0f);
  EXPECT_EQ(pool().get_state(), 1);
  // Playing from 2.5 for 1.0 second reaches 3.5, which is past the loop point at 3, so the time
  // wraps to 0.5.
  pool().run(1.0f, false);
  EXPECT_NEAR(pool().get_time(), 0.5f, 1e-5f);
  EXPECT_EQ(fx.run("seq_pool stop"), lines{});
  EXPECT_EQ(pool().get_state(), 0);
  // Rewind does two things, which is why play comes first: it stops the pool and sets its time
  // back to zero.
  fx.run(lines{"seq_pool play", "seq_pool rewind"});
  EXPECT_EQ(pool().get_state(), 0);
  EXPECT_EQ(pool().get_time(), 0.0f);
  // Times that are not finite, and missing times, are ignored.
  fx.run(lines{"seq_pool time_set 1", "seq_pool time_set nan", "seq_pool time_set inf", "seq_pool time_set",
               "seq_pool time_set_loop_point -inf", "seq_pool time_set_loop_point 1e40", "seq_pool time_set_loop_point"});
  // The time still comes from the valid first line and the loop point from further up. The value
  // 1e40 belongs with the infinities because it is beyond the range of a float.
  EXPECT_EQ(pool().get_time(), 1.0f);
  EXPECT_EQ(pool().loop_point_time, 3.0f);
}

TEST_F(seq_pool, the_pool_time_reaches_the_time_report)
{
  // Time reports have to be switched on here, since this test looks for one among the replies.
  fx.engine->set_no_send_client_time(false);
  fx.run(lines{"seq_pool add a", "seq_pool select a", "seq_pool toggle_edit", "seq_pool time_set 1.25"});
  fx.engine->time_play();
  // The engine moves on by a second but the pool is not playing, so the report must still show the
  // 1.25 that was set.
  fx.clock.advance(1.0);
  fx.engine->render();
  bool seen = false;
  // The report was queued while rendering and comes out with the replies to the next line. Other
  // replies may stand around it, so the test searches instead of comparing the whole list.
  for (const std::string& l : fx.run(lines{"seq_pool dump_names"}))
    if (l == "seq_pool time_upd 1.250000 0") seen = true;
  EXPECT_TRUE(seen);
}

TEST_F(seq_pool, export_and_import_through_the_interpreter)
{
  // Both words need a selected list, and unlike seq_list they raise an alert when there is none.
  EXPECT_EQ(fx.run("seq_pool export x"), lines{pool_alert("\"Export failed...\"")});
  EXPECT_EQ(fx.run("seq_pool import x"), lines{pool_alert("\"Import failed...\"")});
  fx.ramp_list("a", {{"cam", "f"}, {"obj", "g"}}, 3.0f);
  fx.run("seq_pool select a");
  EXPECT_EQ(fx.run("seq_pool export anim_a"), lines{});
  // The file has one line per parameter, in the order they were added, and does not name the list.
  // That is what lets it be imported into a different one.
  EXPECT_EQ(read_file(animations_folder() + "anim_a"),
            "pseq_inject cam f " + ramp(3.0f) + "\npseq_inject obj g " + ramp(3.0f) + "\n");
  // The file name must be a plain name: a parent folder and a subfolder are both refused, so
  // exports stay inside the animations folder.
  EXPECT_EQ(fx.run("seq_pool export ../anim_a"), lines{pool_alert("\"Export failed...\"")});
  EXPECT_EQ(fx.run("seq_pool export sub/anim_a"), lines{pool_alert("\"Export failed...\"")});
  EXPECT_EQ(fx.run("seq_pool import ../anim_a"), lines{pool_alert("\"Import failed...\"")});
  EXPECT_EQ(fx.run("seq_pool import missing_file"), lines{pool_alert("\"Import failed...\"")});
  fx.run(lines{"seq_pool add b", "seq_pool select b"});
  EXPECT_EQ(fx.run("seq_pool import anim_a"), lines{});
  // The lines went to b because b was selected at the time of the import, and its dump now equals
  // that of a.
  EXPECT_EQ(str(pool().get_selected()->get_sequence_list_dump()),
            str(pool().get_sequence_list_by_name(zs("a"))->get_sequence_list_dump()));
  // Importing twice is quiet and adds nothing, because a parameter that already has a sequence
  // keeps it; the count stays at two.
  EXPECT_EQ(fx.run("seq_pool import anim_a"), lines{});
  EXPECT_EQ(pool().get_selected()->param_sequences.size(), 2u);
  EXPECT_EQ(fx.run("seq_pool export"), lines{});  // no name word: ignored
}

TEST_F(seq_pool, add_param)
{
  EXPECT_EQ(fx.run("seq_pool add_param nothing f"), lines{});  // no component: nothing, before the selection
  EXPECT_EQ(fx.run("seq_pool add_param cam f"), lines{pool_alert("\"No sequence pool selected!\"")});
  fx.run(lines{"seq_pool add a", "seq_pool select a"});
  // The component exists but the parameter does not, and this is ignored without an alert even
  // though a list is selected.
  EXPECT_EQ(fx.run("seq_pool add_param cam nope"), lines{});
  // The last word is the number of rows written as a float: a new sequence on f starts with two.
  EXPECT_EQ(fx.run("seq_pool add_param cam f"), lines{"seq_pool pseq_p_ok init cam f 2.000000"});
  EXPECT_TRUE(fx.param("cam", "f")->sequenced);
  // Adding again is answered like the first time but makes no second sequence, so a client may
  // repeat the line.
  EXPECT_EQ(fx.run("seq_pool add_param cam f"), lines{"seq_pool pseq_p_ok init cam f 2.000000"});
  EXPECT_EQ(pool().get_selected()->param_sequences.size(), 1u);
  // The engine's own list does not take a parameter that a pool list drives.
  fx.run("pseq_p add cam f");
  // The flag on the parameter cannot show who drives it, so the engine's own list is asked
  // directly.
  EXPECT_FALSE(fx.list->has_param_sequence(fx.param("cam", "f")));
  EXPECT_EQ(fx.run("seq_pool add_param cam"), lines{});
}

TEST_F(seq_pool, pseq_inject_names_its_list)
{
  fx.run(lines{"seq_pool add a", "seq_pool add b", "seq_pool select b"});
  EXPECT_EQ(fx.run("seq_pool pseq_inject a cam f " + ramp(4.0f)), lines{});
  // The named list got the sequence although b is selected, so pseq_inject does not look at the
  // selection.
  EXPECT_EQ(str(pool().get_sequence_list_by_name(zs("a"))->dump_param(fx.param("cam", "f"))), ramp(4.0f));
  EXPECT_TRUE(pool().get_selected()->param_sequences.empty());
  // Missing list, component, parameter or words: nothing.
  for (const std::string& l : {"seq_pool pseq_inject zz cam g " + ramp(1.0f), "seq_pool pseq_inject a gone g " + ramp(1.0f),
                               "seq_pool pseq_inject a cam o " + ramp(1.0f), std::string("seq_pool pseq_inject a cam g")}) {
    EXPECT_EQ(fx.run(l), lines{});
  }
  // The refused lines left nothing half made: a still holds just the sequence on f.
  EXPECT_EQ(pool().get_sequence_list_by_name(zs("a"))->param_sequences.size(), 1u);
  // An existing sequence is not replaced.
  fx.run("seq_pool pseq_inject a cam f " + ramp(9.0f));
  EXPECT_EQ(str(pool().get_sequence_list_by_name(zs("a"))->dump_param(fx.param("cam", "f"))), ramp(4.0f));
}

TEST_F(seq_pool, pseq_p_on_the_selected_list)
{
  // This works before any selection because pseq_inject names its list, whereas pseq_p below needs
  // one.
  fx.run(lines{"seq_pool add a", "seq_pool pseq_inject a cam f " + ramp(4.0f)});
  EXPECT_EQ(fx.run("seq_pool pseq_p inject_get cam f"), lines{});  // nothing selected
  fx.run("seq_pool select a");
  EXPECT_EQ(fx.run("seq_pool pseq_p inject_get cam f"), lines{"seq_pool pseq_p_ok inject_get cam f " + ramp(4.0f) + " 6"});
  EXPECT_EQ(fx.run("seq_pool pseq_p inject_get cam g"), lines{});  // no sequence: nothing
  EXPECT_EQ(fx.run("seq_pool pseq_p inject_get cam"), lines{});
  // Remove confirms even when there was no sequence, while inject_get stays silent in the same
  // case. A missing component is ignored by both words' handler, as the remove for gone shows.
  EXPECT_EQ(fx.run("seq_pool pseq_p remove cam g"), lines{"seq_pool pseq_p_ok remove cam g"});
  EXPECT_EQ(fx.run("seq_pool pseq_p remove cam f"), lines{"seq_pool pseq_p_ok remove cam f"});
  // The last sequence on the parameter is gone, so its mark must be cleared or other lists would
  // still be kept from taking it.
  EXPECT_FALSE(fx.param("cam", "f")->sequenced);
  EXPECT_EQ(fx.run("seq_pool pseq_p remove gone f"), lines{});
  EXPECT_EQ(fx.run("seq_pool pseq_p other cam f"), lines{});
}

TEST_F(seq_pool, pseq_r_reads_its_words_one_place_further_on)
{
  fx.run(lines{"seq_pool add a", "seq_pool pseq_inject a cam f " + ramp(4.0f)});
  EXPECT_EQ(fx.run("seq_pool pseq_r insert cam f " + b64("2.0") + " 1.0 1 0"), lines{});  // nothing selected
  fx.run("seq_pool select a");

  // The same row edit on the engine's own list gives the reply without the prefix.
  fx.run("pseq_p inject obj f " + ramp(4.0f));
  const lines own = fx.run("pseq_r insert obj f " + b64("2.0") + " 1.0 1 0");
  ASSERT_EQ(own.size(), 1u);
  // Searching backwards from position 0 can match at the very start and nowhere else, so this is a
  // test for a prefix.
  ASSERT_EQ(own[0].rfind("pseq_r_ok insert obj f ", 0), 0u);
  const lines pooled = fx.run("seq_pool pseq_r insert cam f " + b64("2.0") + " 1.0 1 0");
  ASSERT_EQ(pooled.size(), 1u);
  std::string expected = own[0];
  // The two replies may differ in the component name and the leading pool word. Swapping the name
  // lets the rest of the line be compared byte for byte.
  expected.replace(0, std::string("pseq_r_ok insert obj f").size(), "pseq_r_ok insert cam f");
  EXPECT_EQ(pooled[0], "seq_pool " + expected);
  // The two rows of the ramp have become three, so the edit reached the pool's list and was not
  // merely answered.
  EXPECT_EQ(pool().get_selected()->get_param_sequence(fx.param("cam", "f"))->items.size(), 3u);

  const lines own_remove = fx.run("pseq_r remove obj f 0");
  const lines pooled_remove = fx.run("seq_pool pseq_r remove cam f 0");
  ASSERT_EQ(own_remove.size(), 1u);
  ASSERT_EQ(pooled_remove.size(), 1u);
  // The reply confirms the line it got. The update below still addresses row 0 in both lists.
  EXPECT_EQ(pooled_remove[0], "seq_pool pseq_r_ok remove cam f 0");
  EXPECT_EQ(fx.run("seq_pool pseq_r update cam f " + b64("7") + " 2.0 1 0"), fx.run("pseq_r update obj f " + b64("7") + " 2.0 1 0"));
  // Equal replies would not prove equal edits, so the stored values of the two lists are compared
  // as well.
  EXPECT_EQ(str(pool().get_selected()->get_param_sequence(fx.param("cam", "f"))->items[0].value),
            str(fx.list->get_param_sequence(fx.param("obj", "f"))->items[0].value));
  EXPECT_EQ(fx.run("seq_pool pseq_r insert cam"), lines{});
  EXPECT_EQ(fx.run("seq_pool pseq_r insert gone f 1 1 1 0"), lines{});
}

TEST_F(seq_pool, ignored_lines)
{
  fx.run(lines{"seq_pool add a", "seq_pool select a"});
  for (const char* l : {"seq_pool", "seq_pool unknown", "seq_pool add", "seq_pool del", "seq_pool select",
                        "seq_pool clone", "seq_pool import", "seq_pool time_set_loop_point", "seq_pool pseq_p",
                        "seq_pool pseq_r", "seq_pool pseq_inject a", "seq_pool SEQ_LIST"}) {
    // Names the line in the failure message, which the loop would otherwise hide.
    SCOPED_TRACE(l);
    EXPECT_EQ(fx.run(l), lines{});
  }
  // The add, del and select lines without a name changed nothing. The upper case word was ignored
  // too, so the words are matched with their case.
  EXPECT_EQ(str(pool().dump_names()), "a");
}

TEST_F(seq_pool, a_state_with_pool_and_channels_saves_and_loads)
{
  fx.run(lines{"seq_pool add intro", "seq_pool pseq_inject intro cam f " + ramp(4.0f), "seq_pool add outro",
               "mseq_channel add ch", "mseq_channel row insert ch 0 1 x intro"});
  zel_command_queue state;
  // The pool is written before the channels, so when the script is replayed a list exists by the
  // time a channel row refers to it.
  fx.engine->sequence_pool->dump_to_command_list(state);
  fx.list->dump_master_channels_to_command_list(state);
  const lines script = drain(state);
  // Four lines: two for intro with its one sequence, one for outro, which is empty, and one for
  // the channel.
  ASSERT_EQ(script.size(), 4u);
  EXPECT_EQ(script[0], "seq_pool add intro");
  EXPECT_EQ(script[1], "seq_pool pseq_inject intro cam f " + ramp(4.0f));
  EXPECT_EQ(script[2], "seq_pool add outro");
  EXPECT_EQ(script[3].rfind("mseq_channel inject ch ", 0), 0u);

  engine_fixture other;
  other.add("cam");
  other.run(script);
  zel_master_sequence_channel* ch = other.channel("ch");
  ASSERT_NE(ch, nullptr);
  ASSERT_EQ(ch->lines.size(), 2u);
  // The row must point at the second engine's own list. A pointer carried over from the first
  // engine would pass a check by name but not this one.
  EXPECT_EQ(ch->lines[1]->pool_list, other.pool->get_sequence_list_by_name(zs("intro")));
  EXPECT_EQ(ch->lines[1]->active_length, 4.0f);
  zel_command_queue again;
  other.pool->dump_to_command_list(again);
  other.list->dump_master_channels_to_command_list(again);
  // Saving the loaded engine gives the same script again, so nothing was lost or reordered on the
  // way.
  EXPECT_EQ(drain(again), script);
}

}  // namespace

namespace {

// The whole road of a state: built by command lines, written by the engine's state writer and
// read back by another engine, with pool lists, their sequences and a channel that plays one.
TEST(seq_pool_state, the_engine_saves_and_reloads_pool_and_channels)
{
  engine_fixture a;
  a.run(lines{"component_create test;floats cam 0 0", "seq_pool add intro", "seq_pool add outro",
              "seq_pool pseq_inject intro cam f " + ramp(4.0f), "mseq_channel add ch",
              "mseq_channel row insert ch 0 1 x intro"});
  // If the component were missing, the inject line would be ignored without a reply and the test
  // would fail much later with a misleading message.
  ASSERT_NE(a.engine->get_component_by_name(zs("cam")), nullptr);
  zel_command_queue state;
  a.engine->get_state_as_commandlist(state);
  const lines script = drain(state);
  // The pool's lines, then the channel's.
  std::vector<std::string> tail;
  // The full state also holds lines for other things, such as the component, so the lines of the
  // pool and the channels are picked out in their order.
  for (const std::string& l : script)
    if (l.rfind("seq_pool ", 0) == 0 || l.rfind("mseq_channel ", 0) == 0) tail.push_back(l);
  ASSERT_EQ(tail.size(), 4u);
  EXPECT_EQ(tail[0], "seq_pool add intro");
  EXPECT_EQ(tail[1], "seq_pool pseq_inject intro cam f " + ramp(4.0f));
  EXPECT_EQ(tail[2], "seq_pool add outro");
  EXPECT_EQ(tail[3], "mseq_channel inject ch " + str(a.channel("ch")->dump()));
  size_t pool_at = 0, channel_at = 0;
  for (size_t i = 0; i < script.size(); ++i) {
    if (script[i] == tail[0]) pool_at = i;
    if (script[i] == tail[3]) channel_at = i;
  }
  // This order is what a reload depends on: the lists first, then the channels that play them.
  EXPECT_LT(pool_at, channel_at);

  engine_fixture b;
  b.run(script);
  // The script runs in sections ("break" lines).
  for (int i = 0; i < 10 && !b.engine->get_commands_internal_count(); ++i) b.run(lines{});
  ASSERT_NE(b.channel("ch"), nullptr);
  // Comparing the dumps covers the rows as a whole; the next check then makes sure the row is
  // bound to this engine's list.
  EXPECT_EQ(str(b.channel("ch")->dump()), str(a.channel("ch")->dump()));
  EXPECT_EQ(b.channel("ch")->lines[1]->pool_list, b.pool->get_sequence_list_by_name(zs("intro")));
  EXPECT_EQ(str(b.pool->dump_names()), "intro;outro");
  // The reloaded channel plays the reloaded list.
  b.channel("ch")->run(3.0f);
  // The list starts one second into the channel, so at 3.0 seconds it is at 2.0, and a ramp of one
  // unit per second gives 2.0.
  EXPECT_NEAR(b.value("cam", "f"), 2.0f, 1e-3f);
}

}  // namespace
