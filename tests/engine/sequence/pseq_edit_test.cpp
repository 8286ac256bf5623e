// Row edits of a parameter sequence: the worked edits with their replies byte for byte, and a
// table of out-of-range indices and short commands (which change nothing).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pseq_test_support.h"
#include "sequence/zel_param_sequence.h"

using namespace pseq_test;

namespace {

// Fixture for row edits made directly on a zel_param_sequence. Each test builds its own rows,
// sends one text command through edit() and then compares the replies, the row delays and the
// playback state.
class pseq_edit : public ::testing::Test {
 protected:
  engine_fixture fx;
  zel_comp* comp = nullptr;
  zel_engine_param* param = nullptr;
  zel_command_queue queue;

  void SetUp() override
  {
    comp = fx.add("comp_a");
    // A parameter named param_x, as the worked examples call it.
    param = in_param(comp, "f");
    ASSERT_TRUE(param);
  }

  // Rows of 1, 2 and 3 seconds, all different, so a delay that lands in the wrong row shows up.
  // The total is 3, not 6, because the last row's delay does not count towards it.
  zel_param_sequence three_rows()
  {
    zel_param_sequence s;
    s.param = param;
    s.comp = comp;
    for (float d : {1.0f, 2.0f, 3.0f}) {
      zel_param_sequence_item r;
      r.delay = d;
      r.value = zel_string("5");
      s.items.push_back(r);
    }
    return s;
  }

  // Runs one edit line on the sequence; returns the reply lines.
  std::vector<std::string> edit(zel_param_sequence& s, const std::string& line, const std::string& prefix = "")
  {
    // Word 0 is pseq_r and word 1 the verb. The sequence is passed in directly, so the component
    // and parameter words do not select it.
    zel_command_s* c = command(line);
    const std::string verb = str(c->word(1));
    if (verb == "update") s.update_line(&queue, c, zs(prefix));
    if (verb == "insert") s.insert_line(&queue, c, zs(prefix));
    if (verb == "remove") s.remove_line(&queue, c, zs(prefix));
    // The replies are drained only after the command is gone, so they must hold their own text and
    // not point into its words.
    delete c;
    return drain(queue);
  }

  // Comparing the whole list of delays checks the row count, the order and the times in one
  // assertion.
  static std::vector<float> delays(const zel_param_sequence& s)
  {
    std::vector<float> d;
    for (const auto& r : s.items) d.push_back(r.delay);
    return d;
  }

  // The state a sequence has after an edit that rewinds it: first row, no time spent in it, and no
  // value texts left from the segment that was playing.
  static void expect_at_start(const zel_param_sequence& s)
  {
    EXPECT_EQ(s.cur_row, 0);
    EXPECT_EQ(s.time_in_row, 0.0f);
    EXPECT_EQ(str(s.cur_value_text), "");
    EXPECT_EQ(str(s.next_value_text), "");
  }
};

}  // namespace

TEST_F(pseq_edit, remove_inner_row_gives_its_time_to_the_row_before)
{
  zel_param_sequence s = three_rows();
  // Moves playback into the second row, so that the later check for the start position proves a
  // rewind and not just an untouched sequence.
  s.execute(1.5f, 1.0f);
  EXPECT_EQ(s.calculate_total_time(false), 3.0f);
  EXPECT_EQ(edit(s, "pseq_r remove comp_a param_x 1"), std::vector<std::string>{"pseq_r_ok remove comp_a param_x 1"});
  // Row 0 takes over the delay of the removed row, 1 + 2 = 3, so the row that followed still
  // starts at 3 seconds.
  EXPECT_EQ(delays(s), (std::vector<float>{3, 3}));
  EXPECT_EQ(s.calculate_total_time(false), 3.0f);
  expect_at_start(s);
  EXPECT_EQ(s.segment_length, 0.0f);
  EXPECT_EQ(s.segment_kind, 1);
}

TEST_F(pseq_edit, remove_last_row_shortens)
{
  zel_param_sequence s = three_rows();
  // Asking for the total first fills the cache, so the 1.0 expected below also proves that the
  // removal discards it.
  EXPECT_EQ(s.calculate_total_time(false), 3.0f);
  EXPECT_EQ(edit(s, "pseq_r remove comp_a param_x 2"), std::vector<std::string>{"pseq_r_ok remove comp_a param_x 2"});
  EXPECT_EQ(delays(s), (std::vector<float>{1, 2}));
  // Nothing is handed to the row before here. Row 1 becomes the last one, and its 2 seconds stop
  // counting, which leaves only row 0's 1 second.
  EXPECT_EQ(s.calculate_total_time(false), 1.0f);
}

TEST_F(pseq_edit, remove_with_prefix)
{
  zel_param_sequence s = three_rows();
  EXPECT_EQ(edit(s, "pseq_r remove comp_a param_x 1", "seq_pool "),
            std::vector<std::string>{"seq_pool pseq_r_ok remove comp_a param_x 1"});
}

TEST_F(pseq_edit, remove_first_row_or_no_number_removes_nothing_but_replies)
{
  // A word that is not a number acts like index 0, and row 0 cannot be removed. The reply repeats
  // the word as it was typed, and playback is still rewound.
  for (const char* word : {"0", "zero"}) {
    zel_param_sequence s = three_rows();
    s.execute(1.5f, 1.0f);
    EXPECT_EQ(edit(s, std::string("pseq_r remove comp_a param_x ") + word),
              std::vector<std::string>{std::string("pseq_r_ok remove comp_a param_x ") + word});
    EXPECT_EQ(delays(s), (std::vector<float>{1, 2, 3}));
    expect_at_start(s);
  }
}

TEST_F(pseq_edit, insert_within_a_row_keeps_the_total)
{
  zel_param_sequence s = three_rows();
  const std::string value = b64("7.5");
  // The words after the parameter are value, time, interpolation and row. The insert reply gives
  // the parameter's own name, f, where a remove reply repeats the typed word; the time stays as
  // typed, 0.50.
  EXPECT_EQ(edit(s, "pseq_r insert comp_a param_x " + value + " 0.50 1 1"),
            std::vector<std::string>{"pseq_r_ok insert comp_a f " + value + " 0.50 1 1"});
  // Row 1 of 2 seconds is split at 0.5: it keeps 0.5, and the new row behind it gets the remaining
  // 1.5, so later rows keep their start times.
  EXPECT_EQ(delays(s), (std::vector<float>{1, 0.5f, 1.5f, 3}));
  EXPECT_EQ(str(s.items[2].value), "7.5");
  EXPECT_EQ(s.items[2].interpolation, 1);
  EXPECT_EQ(s.calculate_total_time(false), 3.0f);
  expect_at_start(s);
}

TEST_F(pseq_edit, insert_after_the_last_row_appends)
{
  zel_param_sequence s = three_rows();
  // Appending prints a line to standard output, so the capture has to begin before the edit runs.
  testing::internal::CaptureStdout();
  const std::string value = b64("0.5:0.25,0.1:0.75,-0.1");
  const std::vector<std::string> reply = edit(s, "pseq_r insert comp_a param_x " + value + " 2.5 4 2");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "last position, interpolation type: 4\n");
  EXPECT_EQ(reply, std::vector<std::string>{"pseq_r_ok insert comp_a f " + value + " 2.5 4 2"});
  // On the last row the given time replaces that row's delay, 3 becoming 2.5, and the new row gets
  // a delay of 1. The total is then 1 + 2 + 2.5 = 5.5.
  EXPECT_EQ(delays(s), (std::vector<float>{1, 2, 2.5f, 1}));
  // An appended Bezier row keeps the whole decoded text and no handles.
  EXPECT_EQ(str(s.items[3].value), "0.5:0.25,0.1:0.75,-0.1");
  EXPECT_EQ(s.items[3].handle1.x, 0.0f);
  EXPECT_EQ(s.calculate_total_time(false), 5.5f);
}

TEST_F(pseq_edit, insert_at_or_before_zero_splits_the_first_row)
{
  // Negative and non-numeric indices both end up at row 0, whose 1 second splits into 0.25 and
  // 0.75.
  for (const char* index : {"0", "-3", "x"}) {
    zel_param_sequence s = three_rows();
    edit(s, "pseq_r insert comp_a param_x " + b64("1") + " 0.25 0 " + index);
    EXPECT_EQ(delays(s), (std::vector<float>{0.25f, 0.75f, 2, 3})) << index;
  }
}

TEST_F(pseq_edit, insert_past_the_split_row_gives_a_negative_delay)
{
  zel_param_sequence s = three_rows();
  edit(s, "pseq_r insert comp_a param_x " + b64("1") + " 4.0 1 1");
  // The split subtracts without clamping: 2 - 4 = -2. The two parts still add up to the old 2
  // seconds.
  EXPECT_EQ(delays(s), (std::vector<float>{1, 4, -2, 3}));
}

TEST_F(pseq_edit, insert_on_one_row_at_index_zero_appends)
{
  zel_param_sequence s;
  s.param = param;
  // With a single row, index 0 is also the last row, and appending wins over splitting: the row's
  // delay becomes 1.5 and the new row gets 1.
  s.items.resize(1);
  testing::internal::CaptureStdout();
  edit(s, "pseq_r insert comp_a param_x " + b64("2") + " 1.5 1 0");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(delays(s), (std::vector<float>{1.5f, 1}));
}

TEST_F(pseq_edit, update_by_interpolation)
{
  // The text holds the value, then two handles, separated by colons, with x and y separated by a
  // comma. Only interpolation 4 takes it apart; the updates below send the same text with other
  // kinds.
  const std::string bez = b64("0.5:0.25,0.1:0.75,-0.1");
  zel_param_sequence s = three_rows();
  s.execute(1.0f, 1.0f);
  EXPECT_TRUE(edit(s, "pseq_r update comp_a param_x " + bez + " 1.25 4 1").empty());
  EXPECT_EQ(str(s.items[1].value), "0.5");
  EXPECT_EQ(s.items[1].delay, 1.25f);
  EXPECT_EQ(s.items[1].interpolation, 4);
  EXPECT_EQ(s.items[1].handle1.x, 0.25f);
  EXPECT_EQ(s.items[1].handle1.y, 0.1f);
  EXPECT_EQ(s.items[1].handle1.z, 0.0f);
  EXPECT_EQ(s.items[1].handle2.x, 0.75f);
  EXPECT_EQ(s.items[1].handle2.y, -0.1f);
  // Zero marks the cached total as not computed, so the next request adds up the changed delays.
  EXPECT_EQ(s.total_time, 0.0f);
  expect_at_start(s);

  // With interpolation 1 the text is stored undivided, and the handles left by the previous update
  // are cleared.
  edit(s, "pseq_r update comp_a param_x " + bez + " 1 1 1");
  EXPECT_EQ(str(s.items[1].value), "0.5:0.25,0.1:0.75,-0.1");
  EXPECT_EQ(s.items[1].handle1.x, 0.0f);

  // Kind 7 is not one the update stores a value for, so the row's text ends up empty instead of
  // keeping the old one.
  edit(s, "pseq_r update comp_a param_x " + bez + " 1 7 1");
  EXPECT_EQ(str(s.items[1].value), "");

  edit(s, "pseq_r update comp_a param_x " + b64("4.5") + " 2 1 0");
  EXPECT_EQ(str(s.items[0].value), "4.5");
  EXPECT_EQ(s.items[0].delay, 2.0f);
}

TEST_F(pseq_edit, update_sends_nothing_even_to_a_silent_queue)
{
  zel_param_sequence s = three_rows();
  queue.accepting = 0;
  edit(s, "pseq_r update comp_a param_x " + b64("1") + " 1 1 0");
  queue.accepting = 1;
  EXPECT_EQ(queue.count(), 0);
}

TEST_F(pseq_edit, silent_queue_drops_replies_but_keeps_the_edit)
{
  zel_param_sequence s = three_rows();
  queue.accepting = 0;
  edit(s, "pseq_r remove comp_a param_x 1");
  edit(s, "pseq_r insert comp_a param_x " + b64("1") + " 0.5 1 0");
  queue.accepting = 1;
  EXPECT_EQ(queue.count(), 0);
  // The removal gives {3, 3}, and the insert then splits the first 3 into 0.5 and 2.5. Both edits
  // take effect although their replies were dropped.
  EXPECT_EQ(delays(s), (std::vector<float>{0.5f, 2.5f, 3}));
}

// Indices outside the rows and short lines change nothing; a remove still answers. Run under
// ASan too: nothing may be read outside the rows or the words.
TEST_F(pseq_edit, out_of_range_and_short_commands)
{
  // One command line with its expected outcome. The indices include one just past the end,
  // negative ones, 2147483647, which is the largest 32-bit signed integer, and one too large for
  // 32 bits.
  struct edit_case {
    const char* line;
    bool replies;
    size_t rows;  // 0: an empty sequence, else three rows
  } cases[] = {
      {"pseq_r update comp_a param_x MQ== 1 1 3", false, 3},
      {"pseq_r update comp_a param_x MQ== 1 1 -1", false, 3},
      {"pseq_r update comp_a param_x MQ== 1 1 99999999999", false, 3},
      {"pseq_r insert comp_a param_x MQ== 1 1 3", false, 3},
      {"pseq_r insert comp_a param_x MQ== 1 1 2147483647", false, 3},
      {"pseq_r remove comp_a param_x 3", true, 3},
      {"pseq_r remove comp_a param_x 5", true, 3},
      {"pseq_r remove comp_a param_x -1", true, 3},
      {"pseq_r update comp_a param_x MQ== 1 1 0", false, 0},
      {"pseq_r insert comp_a param_x MQ== 1 1 0", false, 0},
      {"pseq_r insert comp_a param_x MQ== 1 1 -1", false, 0},
      {"pseq_r remove comp_a param_x 0", true, 0},
      {"pseq_r remove comp_a param_x 1", true, 0},
      {"pseq_r remove comp_a param_x", true, 0},
      {"pseq_r update", false, 0},
      {"pseq_r insert", false, 0},
      {"pseq_r remove", true, 0},
  };
  for (const edit_case& c : cases) {
    zel_param_sequence s = c.rows ? three_rows() : zel_param_sequence();
    s.param = param;
    // Playback starts away from the first row, so a rewind would be noticed. Unlike removing row
    // 0, a remove outside the rows must leave the position alone.
    if (c.rows) s.execute(1.5f, 1.0f);
    const zel_param_sequence before = s;
    const std::vector<std::string> reply = edit(s, c.line);
    EXPECT_EQ(reply.size(), c.replies ? 1u : 0u) << c.line;
    EXPECT_EQ(delays(s), delays(before)) << c.line;
    EXPECT_EQ(s.cur_row, before.cur_row) << c.line;
    EXPECT_EQ(s.time_in_row, before.time_in_row) << c.line;
    EXPECT_EQ(str(s.cur_value_text), str(before.cur_value_text)) << c.line;
  }
}

TEST_F(pseq_edit, short_update_and_insert_read_missing_words_as_empty)
{
  // "update" with only a value word: delay 0, interpolation 0, row 0.
  zel_param_sequence s = three_rows();
  edit(s, "pseq_r update comp_a param_x " + b64("9"));
  EXPECT_EQ(str(s.items[0].value), "9");
  EXPECT_EQ(s.items[0].delay, 0.0f);
  EXPECT_EQ(s.items[0].interpolation, 0);
  // "insert" without time, kind and row splits the first row at 0 and echoes empty words.
  zel_param_sequence t = three_rows();
  // The reply still writes a space before each of the three missing words, hence the three
  // trailing spaces.
  EXPECT_EQ(edit(t, "pseq_r insert comp_a param_x " + b64("9")),
            std::vector<std::string>{"pseq_r_ok insert comp_a f " + b64("9") + "   "});
  // Splitting the first row at 0 gives it a delay of 0 and passes its full second to the new row.
  EXPECT_EQ(delays(t), (std::vector<float>{0, 1, 2, 3}));
}
