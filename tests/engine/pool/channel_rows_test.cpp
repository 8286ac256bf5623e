// The "mseq_channel row" commands: layouts after insert, update and remove, the exact replies,
// the time map words, and the commands that are refused (unknown list, missing words, rows
// that do not exist, lengths that are not finite numbers).
#include <gtest/gtest.h>

#include "pool_test_support.h"

using namespace pool_test;

namespace {

// The time map text of a row nobody has set one for: rows made by insert and rows made by layout()
// both print it.
const std::string default_map = "1.000000;1.000000;MC4wMDAwMDA=|0.000000;1.000000;MS4wMDAwMDA=";

// Drives one channel by calling its row methods directly, so most tests here do not depend on how
// the interpreter finds a channel. The lists last 10, 5 and 0 seconds, and the expected replies
// and active lengths are worked out from those numbers.
class rows : public ::testing::Test {
 protected:
  engine_fixture fx;
  zel_master_sequence_channel* ch = nullptr;
  zel_command_queue replies;

  void SetUp() override
  {
    fx.add("cam");
    fx.add("obj");
    fx.ramp_list("ten", {{"cam", "f"}}, 10.0f);
    fx.ramp_list("five", {{"obj", "f"}}, 5.0f);
    fx.pool->add(zs("silent"));  // no sequences: total time 0
    fx.list->add_master_channel(zs("ch"));
    ch = fx.channel("ch");
    ASSERT_NE(ch, nullptr);
  }
  // Runs one row command on the channel; the replies.
  lines row(const std::string& line)
  {
    std::unique_ptr<zel_command_s> c(command(line));
    // Words count from 0: for an insert, 2 is the verb, 4 the row, 5 the split time and 7 the
    // list. Word 3 names the channel but is not looked up here, since ch is called directly.
    const std::string verb = str(c->word(2));
    if (verb == "insert") ch->insert_line(&replies, c.get(), zel_string());
    if (verb == "update") ch->update_line(&replies, c.get(), zel_string());
    if (verb == "remove") ch->remove_line(&replies, c.get(), zel_string());
    if (verb == "time_sequence") ch->time_sequence(&replies, c.get(), zel_string());
    return drain(replies);
  }
  void layout(const std::vector<float>& slots)
  {
    // Replaces the rows without going through a command, so line_index, line_time and channel_time
    // keep their values. Lay out the rows before running the channel.
    ch->lines.clear();
    for (float s : slots) {
      std::unique_ptr<zel_sequence_master_channel_item> r(new zel_sequence_master_channel_item);
      r->slot_length = s;
      r->active_length = s;
      ch->lines.push_back(std::move(r));
    }
  }
  std::vector<float> slots()
  {
    std::vector<float> out;
    for (auto& r : ch->lines) out.push_back(r->slot_length);
    return out;
  }
  std::vector<float> actives()
  {
    std::vector<float> out;
    for (auto& r : ch->lines) out.push_back(r->active_length);
    return out;
  }
};

TEST_F(rows, insert_into_a_new_channel)
{
  // Splitting the last row leaves no remainder to fill: row 0 gets the 2.0 as its slot, and the
  // new row is appended with the list's whole 5 seconds as slot and active length. The reply gives
  // that active length after the split time.
  EXPECT_EQ(row("mseq_channel row insert ch 0 2.0 anything five"),
            lines{"mseq_channel_ok row insert ch 0 2.0 5.000000 five"});
  EXPECT_EQ(slots(), (std::vector<float>{2.0f, 5.0f}));
  EXPECT_EQ(actives(), (std::vector<float>{0.0f, 5.0f}));
  EXPECT_EQ(ch->lines[1]->pool_list, fx.pool->get_sequence_list_by_name(zs("five")));
  EXPECT_EQ(str(ch->lines[1]->list_name), "five");
  EXPECT_EQ(str(ch->lines[1]->time_sequence.get_string()), default_map);
}

TEST_F(rows, insert_of_a_list_without_length_appends_a_tenth_of_a_second)
{
  // The list's total time is 0, so both lengths of the appended row become 0.1 instead of 0.
  EXPECT_EQ(row("mseq_channel row insert ch 0 1.5 x silent"), lines{"mseq_channel_ok row insert ch 0 1.5 0.100000 silent"});
  EXPECT_EQ(slots(), (std::vector<float>{1.5f, 0.1f}));
  EXPECT_EQ(actives(), (std::vector<float>{0.0f, 0.1f}));
}

TEST_F(rows, insert_splits_a_row_and_later_rows_keep_their_start)
{
  layout({4, 4, 4});
  // Row 1 had a slot of 4: 1.5 stays with it and 2.5 goes to the new row, so the last row still
  // starts at 8. The new row plays 2.5, as the 10 second list is longer than that.
  EXPECT_EQ(row("mseq_channel row insert ch 1 1.5 - ten"), lines{"mseq_channel_ok row insert ch 1 1.5 2.500000 ten"});
  EXPECT_EQ(slots(), (std::vector<float>{4.0f, 1.5f, 2.5f, 4.0f}));
  EXPECT_EQ(ch->lines[2]->active_length, 2.5f);
  EXPECT_EQ(ch->lines[1]->active_length, 4.0f);  // the split row keeps its active part
  EXPECT_EQ(ch->lines[0]->slot_length + ch->lines[1]->slot_length + ch->lines[2]->slot_length, 8.0f);
}

TEST_F(rows, the_new_row_plays_the_smaller_of_its_slot_and_the_list)
{
  layout({20, 4});
  // The remainder is 20 - 5 = 15 and the list lasts 10, so the row plays 10 while its slot keeps
  // all 15.
  EXPECT_EQ(row("mseq_channel row insert ch 0 5 - ten"), lines{"mseq_channel_ok row insert ch 0 5 10.000000 ten"});
  EXPECT_EQ(slots(), (std::vector<float>{5.0f, 15.0f, 4.0f}));
  EXPECT_EQ(ch->lines[1]->active_length, 10.0f);
}

TEST_F(rows, insert_at_row_zero_or_a_negative_row_splits_row_zero)
{
  // Negative rows count as row 0, even one too large for an int, but the reply repeats the index
  // as it was written. The new row plays 4: the remainder 6 - 2 is less than the list's 5.
  for (const char* index : {"0", "-1", "-7", "-99999999999"}) {
    SCOPED_TRACE(index);
    layout({6, 6, 6});
    EXPECT_EQ(row(std::string("mseq_channel row insert ch ") + index + " 2 - five"),
              lines{std::string("mseq_channel_ok row insert ch ") + index + " 2 4.000000 five"});
    EXPECT_EQ(slots(), (std::vector<float>{2, 4, 6, 6}));
    EXPECT_EQ(str(ch->lines[1]->list_name), "five");
  }
}

TEST_F(rows, insert_never_reads_word_six)
{
  for (const char* six : {"x", "-1", "99", "nan", ""}) {
    // Laid out afresh each time, because every insert adds a row. With a single row the split is
    // always in the last one, hence the 5.000000 in each reply.
    layout({4});
    // An empty word six ("1  five") still counts as a word.
    const std::string line = std::string("mseq_channel row insert ch 0 1 ") + six + " five";
    EXPECT_EQ(row(line), lines{"mseq_channel_ok row insert ch 0 1 5.000000 five"});
  }
}

TEST_F(rows, insert_replies_after_its_prefix_and_resets_the_cursor)
{
  layout({2, 2, 2});
  ch->run(1.0f);
  ch->run(1.5f);  // row 1 at 0.5, channel time 2.5
  std::unique_ptr<zel_command_s> c(command("mseq_channel row insert ch 0 1 - five"));
  // The prefix goes in front of the reply exactly as given, so it has to bring its own space.
  ch->insert_line(&replies, c.get(), zs("seq_pool "));
  EXPECT_EQ(drain(replies), lines{"seq_pool mseq_channel_ok row insert ch 0 1 1.000000 five"});
  // Rows 1.0, 1.0 (five), 2.0, 2.0: replayed from 0 to 2.5 lands on row 1 (one row per call).
  EXPECT_EQ(slots(), (std::vector<float>{1, 1, 2, 2}));
  EXPECT_EQ(ch->channel_time, 2.5f);
  EXPECT_EQ(ch->line_index, 1);
  EXPECT_EQ(ch->line_time, 1.5f);
  // A call moves on by one row at most. The replay left 1.5 in row 1, whose slot is 1, and this
  // call of no duration carries the remaining 0.5 into row 2.
  ch->run(0.0f);
  EXPECT_EQ(ch->line_index, 2);
  EXPECT_EQ(ch->line_time, 0.5f);
}

TEST_F(rows, refused_inserts_change_nothing_and_answer_nothing)
{
  layout({4, 4});
  // Unlike a negative row, a row past the end is refused rather than moved to the nearest one.
  // 1e39 is a finite double but exceeds the largest float, about 3.4e38.
  const std::vector<std::string> refused = {
      "mseq_channel row insert ch 0 1 x missing",    // no such list
      "mseq_channel row insert ch 0 1 x",            // no list word
      "mseq_channel row insert ch 0 1",              // fewer still
      "mseq_channel row insert ch 0",
      "mseq_channel row insert ch",
      "mseq_channel row insert ch 2 1 x five",       // past the last row
      "mseq_channel row insert ch 99 1 x five",
      "mseq_channel row insert ch 0 nan x five",     // split times that are not finite
      "mseq_channel row insert ch 0 inf x five",
      "mseq_channel row insert ch 0 -inf x five",
      "mseq_channel row insert ch 1 1e39 x five",    // beyond float
      "mseq_channel row insert ch 0 1 x  ",          // an empty list name
  };
  for (const std::string& l : refused) {
    SCOPED_TRACE(l);
    EXPECT_EQ(row(l), lines{});
    EXPECT_EQ(slots(), (std::vector<float>{4, 4}));
  }
}

TEST_F(rows, a_channel_holds_a_bounded_number_of_rows)
{
  // At max_rows an insert is refused outright. Removing one row makes room again, and the same
  // command then gets its reply.
  layout(std::vector<float>(zel_master_sequence_channel::max_rows, 1.0f));
  EXPECT_EQ(row("mseq_channel row insert ch 0 0.5 x five"), lines{});
  EXPECT_EQ(ch->lines.size(), zel_master_sequence_channel::max_rows);
  row("mseq_channel row remove ch 5");
  EXPECT_EQ(row("mseq_channel row insert ch 0 0.5 x five").size(), 1u);
}

TEST_F(rows, update_changes_the_lengths_that_are_not_minus_one)
{
  struct row_case {
    const char* words;
    float slot, active;
  };
  // Each word is judged alone: -1 in any spelling and a number that is not finite keep the old
  // length, while other negatives are stored as they are. Text without a number reads as 0, and
  // "0.5abc" as its leading 0.5.
  const std::vector<row_case> table = {
      {"-1 3.5", 4.0f, 3.5f},  {"2.25 -1", 2.25f, 4.0f}, {"-1 -1", 4.0f, 4.0f},   {"-2 0", -2.0f, 0.0f},
      {"x y", 0.0f, 0.0f},     {"nan 1", 4.0f, 1.0f},    {"1 inf", 1.0f, 4.0f},   {"-inf 1e39", 4.0f, 4.0f},
      {"-1.0 -1.000", 4.0f, 4.0f}, {"0.5abc 7", 0.5f, 7.0f},
  };
  for (const row_case& r : table) {
    SCOPED_TRACE(r.words);
    layout({4, 4, 4});
    EXPECT_EQ(row(std::string("mseq_channel row update ch 1 ") + r.words), lines{});
    EXPECT_EQ(ch->lines[1]->slot_length, r.slot);
    EXPECT_EQ(ch->lines[1]->active_length, r.active);
    EXPECT_EQ(ch->lines[0]->slot_length, 4.0f);
    EXPECT_EQ(ch->lines[2]->slot_length, 4.0f);
  }
}

TEST_F(rows, update_resets_and_replays)
{
  layout({2, 2, 2});
  ch->run(3.0f);  // row 1 at 1.0
  // Row 0 shrinks from 2 to 1 and the 3.0 seconds are replayed over the new rows: 1 is spent in
  // row 0, which leaves 2.0 in row 1 where there was 1.0 before.
  row("mseq_channel row update ch 0 1 -1");
  EXPECT_EQ(ch->line_index, 1);
  EXPECT_EQ(ch->line_time, 2.0f);
  EXPECT_EQ(ch->channel_time, 3.0f);
}

TEST_F(rows, remove_replies_also_for_row_zero)
{
  layout({1, 2, 3});
  // Row 0 cannot be removed, yet the command is answered as if it had been.
  EXPECT_EQ(row("mseq_channel row remove ch 0"), lines{"mseq_channel_ok row remove ch 0"});
  EXPECT_EQ(slots(), (std::vector<float>{1, 2, 3}));
  // Row 0 takes over the removed slot, 1 + 2 = 3, so the row behind it still starts at 3. When the
  // last row goes there is nothing behind it to keep in place, and the row before keeps its
  // length.
  EXPECT_EQ(row("mseq_channel row remove ch 1"), lines{"mseq_channel_ok row remove ch 1"});
  EXPECT_EQ(slots(), (std::vector<float>{3, 3}));
  EXPECT_EQ(row("mseq_channel row remove ch 1"), lines{"mseq_channel_ok row remove ch 1"});
  EXPECT_EQ(slots(), (std::vector<float>{3}));
  // The reply echoes the word as written.
  layout({1, 2});
  EXPECT_EQ(row("mseq_channel row remove ch +1"), lines{"mseq_channel_ok row remove ch +1"});
  EXPECT_EQ(slots(), (std::vector<float>{1}));
}

TEST_F(rows, rows_that_do_not_exist_are_never_touched)
{
  layout({1, 2, 3});
  // Puts the cursor at 0.5 in row 1, so that a refused command which reset or replayed the channel
  // would be noticed. These verbs do not turn a negative row into row 0 as insert does.
  ch->run(1.5f);
  const float index = static_cast<float>(ch->line_index), t = ch->line_time;
  for (const char* bad : {"-1", "3", "4", "2147483647", "-2147483648", "99999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(row(std::string("mseq_channel row update ch ") + bad + " 5 5"), lines{});
    EXPECT_EQ(row(std::string("mseq_channel row remove ch ") + bad), lines{});
    EXPECT_EQ(row(std::string("mseq_channel row time_sequence ch ") + bad + " get"), lines{});
    EXPECT_EQ(row(std::string("mseq_channel row time_sequence ch ") + bad + " set " + default_map), lines{});
    EXPECT_EQ(slots(), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(actives(), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(ch->lines.size(), 3u);
    EXPECT_EQ(static_cast<float>(ch->line_index), index);
    EXPECT_EQ(ch->line_time, t);
  }
  // Lines too short for their operation.
  for (const char* l : {"mseq_channel row update ch 1 5", "mseq_channel row update ch 1", "mseq_channel row remove ch",
                        "mseq_channel row time_sequence ch 1", "mseq_channel row time_sequence ch 1 set"}) {
    SCOPED_TRACE(l);
    EXPECT_EQ(row(l), lines{});
    EXPECT_EQ(slots(), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(actives(), (std::vector<float>{1, 2, 3}));
  }
}

TEST_F(rows, time_sequence_get_set_and_other_words)
{
  layout({2, 2});
  EXPECT_EQ(row("mseq_channel row time_sequence ch 1 get"),
            lines{"mseq_channel_ok row time_sequence ch 1 get " + default_map});
  EXPECT_EQ(row("mseq_channel row time_sequence ch 1 set " + default_map), lines{});
  EXPECT_EQ(str(ch->lines[1]->time_sequence.get_string()), default_map);

  const std::string backwards = "2.000000;1.000000;" + b64("1.000000") + "|0.000000;1.000000;" + b64("0.000000");
  // Moves the cursor off the start first; at 0 a reset could not be told from no reset.
  ch->run(0.5f);
  EXPECT_EQ(row("mseq_channel row time_sequence ch 0 set " + backwards), lines{});
  EXPECT_EQ(ch->channel_time, 0.5f);  // the cursor is not reset
  EXPECT_EQ(ch->line_time, 0.5f);
  EXPECT_EQ(row("mseq_channel row time_sequence ch 0 get"), lines{"mseq_channel_ok row time_sequence ch 0 get " + backwards});
  // A word that is neither get nor set does nothing, so the get below still finds the backwards
  // map.
  EXPECT_EQ(row("mseq_channel row time_sequence ch 0 put " + default_map), lines{});
  EXPECT_EQ(str(ch->lines[0]->time_sequence.get_string()), backwards);

  // Maps with numbers that are not finite are refused.
  for (const char* bad : {"nan", "inf", "-inf", "1e999"}) {
    // The bad number sits inside the encoded value here and in a plain field two lines on. Either
    // way the whole map is refused and the old one stays.
    const std::string map = "1.000000;1.000000;" + b64(bad) + "|0.000000;1.000000;" + b64("1");
    EXPECT_EQ(row("mseq_channel row time_sequence ch 0 set " + map), lines{});
    EXPECT_EQ(row(std::string("mseq_channel row time_sequence ch 0 set inf;1;") + b64("1")), lines{});
    EXPECT_EQ(str(ch->lines[0]->time_sequence.get_string()), backwards);
  }
}

TEST_F(rows, a_silent_queue_gets_no_reply_but_the_change_is_made)
{
  replies.accepting = 0;
  EXPECT_EQ(row("mseq_channel row insert ch 0 2 x five"), lines{});
  EXPECT_EQ(ch->lines.size(), 2u);
  EXPECT_EQ(row("mseq_channel row remove ch 1"), lines{});
  EXPECT_EQ(ch->lines.size(), 1u);
  // And no queue at all.
  std::unique_ptr<zel_command_s> c(command("mseq_channel row insert ch 0 2 x five"));
  // A null queue only drops the reply: the row count at the end of the test goes back from 1 to 2,
  // so the insert was carried out.
  ch->insert_line(nullptr, c.get(), zel_string());
  std::unique_ptr<zel_command_s> g(command("mseq_channel row time_sequence ch 0 get"));
  ch->time_sequence(nullptr, g.get(), zel_string());
  EXPECT_EQ(ch->lines.size(), 2u);
}

TEST_F(rows, through_the_interpreter)
{
  // Here the channel is found by the name in word 3. ch points to the same channel, so the effects
  // can be read from it directly.
  EXPECT_EQ(fx.run("mseq_channel row insert ch 0 2.0 x ten"), lines{"mseq_channel_ok row insert ch 0 2.0 10.000000 ten"});
  EXPECT_EQ(fx.run("mseq_channel row update ch 1 -1 3"), lines{});
  EXPECT_EQ(ch->lines[1]->active_length, 3.0f);
  EXPECT_EQ(fx.run("mseq_channel row time_sequence ch 1 get"),
            lines{"mseq_channel_ok row time_sequence ch 1 get " + default_map});
  EXPECT_EQ(fx.run("mseq_channel row remove ch 1"), lines{"mseq_channel_ok row remove ch 1"});
  EXPECT_EQ(fx.run("mseq_channel row remove nochannel 1"), lines{});
  EXPECT_EQ(fx.run("mseq_channel row insert ch 0 2.0 x nolist"), lines{});
  EXPECT_EQ(fx.run("mseq_channel row remove ch 5"), lines{});
  EXPECT_EQ(ch->lines.size(), 1u);
}

TEST_F(rows, the_channel_drives_its_lists_in_engine_frames)
{
  // Row 0 keeps 1 second with no list. The first render adds no channel time, and six frames of
  // 0.5 then make 3.0, of which 2.0 fall in row 1. The ramp rises by one per second, so cam's f
  // reads 2.0.
  row("mseq_channel row insert ch 0 1 x ten");  // row 1 from 1.0 s, 10 s of "ten"
  fx.engine->time_play();
  fx.engine->render();
  for (int i = 0; i < 6; ++i) {
    fx.clock.advance(0.5);
    fx.engine->render();
  }
  // 3.0 s of channel time: row 1 at 2.0 of 10.0.
  EXPECT_NEAR(ch->channel_time, 3.0f, 1e-4f);
  EXPECT_EQ(ch->line_index, 1);
  EXPECT_NEAR(fx.value("cam", "f"), 2.0f, 1e-3f);
}

}  // namespace
