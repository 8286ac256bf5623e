// Master channels on the time line: a row playing its list through its time map, the channel's
// walk back and its one-row-forward step, row removal, dropping the rows of a list, and a
// property test of random row edits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>

#include "pool_test_support.h"

using namespace pool_test;

namespace {

// Drives rows and channels directly and checks list times, cursor positions and row lengths
// against numbers worked out by hand. The fixture supplies lists of 10 s, 5 s and 0 s. A test
// fills the channel either through layout, which makes rows without lists, or through inject,
// which finds lists by name. Running a channel moves its cursor and then plays the current row,
// which turns its progress through its time map into a time of the list. The later tests edit rows
// and compare the result with a table, with a one-by-one reference and with the state before each
// random edit.
class channel : public ::testing::Test {
 protected:
  engine_fixture fx;
  zel_param_sequence_list* ten = nullptr;   // total time 10
  zel_param_sequence_list* five = nullptr;  // total time 5
  zel_param_sequence_list* empty = nullptr; // total time 0
  zel_master_sequence_channel ch;

  void SetUp() override
  {
    fx.add("cam");
    fx.add("obj");
    ten = fx.ramp_list("ten", {{"cam", "f"}}, 10.0f);
    five = fx.ramp_list("five", {{"obj", "f"}}, 5.0f);
    fx.pool->add(zs("empty"));
    empty = fx.pool->get_sequence_list_by_name(zs("empty"));
    ch.engine = static_cast<zel_engine_abs*>(fx.engine.get());
  }
  // Rows with the given slot lengths, each playing nothing.
  void layout(const std::vector<float>& slots)
  {
    // Rows are put in place without inject, so nothing replays the cursor; the index and both
    // times have to be reset by hand below, or a second layout in the same test would start from
    // the old position.
    ch.lines.clear();
    for (float s : slots) {
      std::unique_ptr<zel_sequence_master_channel_item> r(new zel_sequence_master_channel_item);
      r->slot_length = s;
      r->active_length = s;
      ch.lines.push_back(std::move(r));
    }
    ch.line_index = 0;
    ch.line_time = 0.0f;
    ch.channel_time = 0.0f;
  }
  std::vector<float> slots()
  {
    std::vector<float> out;
    for (auto& r : ch.lines) out.push_back(r->slot_length);
    return out;
  }
};

TEST_F(channel, a_new_channel_has_one_row_that_plays_nothing)
{
  zel_master_sequence_channel fresh;
  EXPECT_EQ(fresh.engine, nullptr);
  EXPECT_EQ(fresh.line_index, 0);
  EXPECT_EQ(fresh.line_time, 0.0f);
  EXPECT_EQ(fresh.channel_time, 0.0f);
  ASSERT_EQ(fresh.lines.size(), 1u);
  EXPECT_EQ(fresh.lines[0]->slot_length, 1.0f);
  EXPECT_EQ(fresh.lines[0]->active_length, 0.0f);
  EXPECT_EQ(fresh.lines[0]->pool_list, nullptr);
  EXPECT_EQ(str(fresh.lines[0]->list_name), "");
  EXPECT_EQ(str(fresh.lines[0]->time_sequence.get_string()),
            "1.000000;1.000000;MC4wMDAwMDA=|0.000000;1.000000;MS4wMDAwMDA=");
  // With no engine and no list there is nothing to play, so forward, zero and backward steps must
  // all pass without touching the row array. The -10 goes back past the start of the channel.
  for (float step : {0.0f, 0.5f, 3.0f, -10.0f, 100.0f}) fresh.run(step);
  EXPECT_EQ(fresh.lines.size(), 1u);
}

TEST_F(channel, a_row_maps_its_progress_onto_the_list)
{
  zel_sequence_master_channel_item row;
  row.pool_list = ten;
  row.active_length = 4.0f;
  row.slot_length = 8.0f;
  struct step {
    float time, list_time;
  };
  // The list time is row time divided by active length, times the list's 10 s: 1.0 / 4.0 * 10 =
  // 2.5. The slot length of 8 takes no part. At exactly 4.0 the result is 0, not 10, so the end of
  // the active part already counts as the start again.
  for (const step& s : std::vector<step>{{1.0f, 2.5f}, {2.0f, 5.0f}, {0.5f, 1.25f}, {3.999f, 9.9975f}, {4.0f, 0.0f}}) {
    SCOPED_TRACE(s.time);
    row.run(s.time);
    EXPECT_NEAR(ten->time, s.list_time, 1e-4f);
    // The ramp on cam.f has the list time as its value, so this shows that the list was really
    // applied to the component and not just moved.
    EXPECT_NEAR(fx.value("cam", "f"), s.list_time, 1e-3f);
  }
  // Without a list nothing is played.
  ten->run_absolute(3.0f, 1.0f);
  row.pool_list = nullptr;
  row.run(1.0f);
  EXPECT_EQ(ten->time, 3.0f);
}

TEST_F(channel, a_row_that_is_only_just_active_plays_nothing)
{
  for (float active : {0.0005f, 0.000001f, 0.000999f}) {
    zel_sequence_master_channel_item row;
    row.pool_list = ten;
    row.active_length = active;
    // Parks the list at 3.0 as a marker. Half of the active length would map to 5.0, so a row that
    // did play could not go unnoticed.
    ten->run_absolute(3.0f, 1.0f);
    row.run(active / 2);
    EXPECT_EQ(ten->time, 3.0f);
  }
  // At 0.001 it plays.
  zel_sequence_master_channel_item row;
  row.pool_list = ten;
  row.active_length = 0.001f;
  // Half of 0.001 is a progress of 0.5, hence 5.0 of 10 s. The limit itself belongs to the playing
  // side; 0.000999 above is still below it.
  row.run(0.0005f);
  EXPECT_NEAR(ten->time, 5.0f, 1e-3f);
}

TEST_F(channel, the_row_time_map_bends_the_playback)
{
  zel_sequence_master_channel_item row;
  row.pool_list = ten;
  row.active_length = 2.0f;
  // Backwards: 1.0 down to 0.0.
  row.time_sequence.set_string(zs("1.000000;1.000000;" + b64("1.0") + "|0.000000;1.000000;" + b64("0.0")));
  // Progress 0.5 / 2.0 = 0.25 reads 0.75 from the falling map, and 0.75 * 10 s = 7.5. The second
  // call has progress 0.75, reads 0.25 and gives 2.5.
  row.run(0.5f);
  EXPECT_NEAR(ten->time, 7.5f, 1e-4f);
  row.run(1.5f);
  EXPECT_NEAR(ten->time, 2.5f, 1e-4f);
  row.run(0.0f);  // back to the start of the row: the map is moved back as well
  EXPECT_NEAR(ten->time, 10.0f, 1e-4f);
}

TEST_F(channel, a_mapping_that_overflows_moves_nothing)
{
  zel_sequence_master_channel_item row;
  row.pool_list = ten;
  row.active_length = 2.0f;
  // Finite numbers whose product with the list's 10 s is beyond float.
  row.time_sequence.set_string(zs("1.000000;0.000000;" + b64("300000000000000000000000000000000000000.0") +
                                  "|0.000000;0.000000;" + b64("1")));
  ten->run_absolute(3.0f, 1.0f);
  // The mapped value of 3e38 still fits a float, but times 10 it does not. The row has to check
  // the product, not just the map's value, before it moves the list; the list therefore stays at
  // its marker of 3.0.
  row.run(0.5f);
  EXPECT_EQ(ten->time, 3.0f);
}

TEST_F(channel, the_current_row_plays_only_its_active_part)
{
  // The fields of a row are slot length, active length and the list name in base64. Row 0 lasts 4
  // s but plays in its first 2 s only, so run(1.0) gives 1 / 2 * 10 = 5.0.
  ch.inject(zs("4.000000;2.000000;" + b64("ten") + "|4.000000;4.000000;" + b64("five")));
  ch.run(1.0f);
  EXPECT_NEAR(ten->time, 5.0f, 1e-4f);
  ch.run(2.0f);  // row time 3.0, beyond the active part: the list keeps its state
  EXPECT_NEAR(ten->time, 5.0f, 1e-4f);
  // Row time 3.0 + 2.0 = 5.0 passes the slot of 4.0, and the remaining 1.0 carries over into row
  // 1, where 1 / 4 of 5 s is 1.25.
  ch.run(2.0f);  // row 1 at 1.0 of 4.0
  EXPECT_EQ(ch.line_index, 1);
  EXPECT_NEAR(five->time, 1.25f, 1e-4f);
}

TEST_F(channel, walks_back_and_steps_forward_one_row_at_a_time)
{
  struct row {
    const char* what;
    std::vector<float> slots;
    std::vector<float> steps;
    int index;
    float line_time, channel_time;
  };
  // Forward, a call leaves at most one row and keeps the excess as row time: a step of 5.0 over
  // slots of 2 stops in row 1 at 3.0, and a further step of 0 reaches row 2 at 1.0. Backward, one
  // call walks as far as needed: row 3 at 0.5 minus 6.0 is -5.5, and adding the slots of rows 2, 1
  // and 0 gives -3.5, -1.5 and 0.5. Before row 0 the row time is held at 0 while the channel time
  // stays negative.
  const std::vector<row> table = {
      {"inside row 0", {2, 2, 2}, {1.5f}, 0, 1.5f, 1.5f},
      {"onto row 1 at its start", {2, 2, 2}, {2.0f}, 1, 0.0f, 2.0f},
      {"one row per call", {2, 2, 2}, {5.0f}, 1, 3.0f, 5.0f},
      {"catching up", {2, 2, 2}, {5.0f, 0.0f}, 2, 1.0f, 5.0f},
      {"the last row keeps growing", {2, 2, 2}, {1.0f, 1.0f, 2.0f, 2.0f, 4.0f}, 2, 6.0f, 10.0f},
      {"back within the row", {2, 2, 2}, {1.5f, -1.0f}, 0, 0.5f, 0.5f},
      {"back one row", {2, 2, 2, 2}, {2.0f, 2.0f, 2.0f, -0.5f}, 2, 1.5f, 5.5f},
      {"back through rows 2, 1, 0", {2, 2, 2, 2}, {2.0f, 2.0f, 2.0f, 0.5f, -6.0f}, 0, 0.5f, 0.5f},
      {"past row 0", {2, 2, 2, 2}, {2.0f, 2.0f, 2.0f, -7.0f}, 0, 0.0f, -1.0f},
      {"negative from the start", {2, 2}, {-1.0f}, 0, 0.0f, -1.0f},
      {"not a number", {2, 2, 2}, {3.0f, std::numeric_limits<float>::quiet_NaN()}, 0, 0.0f, -1.0f},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.what);
    layout(r.slots);
    for (float s : r.steps) ch.run(s);
    EXPECT_EQ(ch.line_index, r.index);
    EXPECT_FLOAT_EQ(ch.line_time, r.line_time);
    // NaN equals nothing, itself included, so a plain comparison would fail. A channel time that
    // is NaN is accepted only for table rows that give -1.0.
    if (std::isnan(ch.channel_time))
      EXPECT_EQ(r.channel_time, -1.0f);
    else
      EXPECT_FLOAT_EQ(ch.channel_time, r.channel_time);
  }
}

TEST_F(channel, a_long_step_plays_nothing_while_it_catches_up)
{
  ch.inject(zs("2.000000;2.000000;" + b64("ten") + "|2.000000;1.000000;" + b64("five") + "|2.000000;2.000000;" +
               b64("ten")));
  five->run_absolute(4.0f, 1.0f);
  // Row 0 takes 2 of the 5 seconds, which leaves 3.0 in row 1, past its active length of 1.0. The
  // list of that row must stay at 4.0 even though the cursor now stands on it.
  ch.run(5.0f);  // row 1 at 3.0: beyond its active part
  EXPECT_EQ(ch.line_index, 1);
  EXPECT_EQ(five->time, 4.0f);
  ch.run(0.0f);  // row 2 at 1.0
  EXPECT_EQ(ch.line_index, 2);
  EXPECT_NEAR(ten->time, 5.0f, 1e-4f);
}

TEST_F(channel, removing_rows)
{
  layout({1, 2, 3});
  // The slot of a removed row goes to the row before it, 1 + 2 = 3, so row 2 still starts at 3.
  // Removing the last row, as below, has no later row to hold in place, and the row before it
  // keeps its length.
  ch.i_remove_line(1);
  EXPECT_EQ(slots(), (std::vector<float>{3, 3}));
  layout({1, 2, 3});
  ch.i_remove_line(2);
  EXPECT_EQ(slots(), (std::vector<float>{1, 2}));
  // Row 0 stays, but the cursor is reset and replayed.
  layout({1, 2, 3});
  // The index is set to 2 on purpose while the channel time is 0.5. A replay from the start puts
  // 0.5 s into row 0, whose slot is 1, so the index must come back as 0.
  ch.line_index = 2;
  ch.line_time = 0.5f;
  ch.channel_time = 0.5f;
  ch.i_remove_line(0);
  EXPECT_EQ(slots(), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(ch.line_index, 0);
  EXPECT_EQ(ch.line_time, 0.5f);
  // Indexes outside the rows change nothing, the cursor included.
  for (int bad : {-1, 3, 4, 1 << 30, std::numeric_limits<int>::min()}) {
    // Set anew for each index, so that a refused removal which still reset the cursor would show
    // as 0.
    ch.line_index = 2;
    ch.i_remove_line(bad);
    EXPECT_EQ(slots(), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(ch.line_index, 2);
  }
}

TEST_F(channel, dropping_the_rows_of_a_list)
{
  struct row {
    const char* what;
    std::vector<std::pair<float, zel_param_sequence_list*>> rows;
    std::vector<std::pair<float, zel_param_sequence_list*>> after;
  };
  zel_param_sequence_list* const none = nullptr;
  // Slots of 1, 2, 4 and 8 make each sum tell which rows were merged: 7 is 1 + 2 + 4. The order of
  // removal matters too. In the case {1, 2, 4} the 2 is merged into row 0 while the 4 still
  // follows, and the 4 then disappears as the last row, giving 3; going from the back would leave
  // 1. Row 0 is never taken out, it only loses its list.
  const std::vector<row> table = {
      {"no row plays it", {{1, five}, {2, none}}, {{1, five}, {2, none}}},
      {"a middle row", {{1, five}, {2, ten}, {3, five}}, {{3, five}, {3, five}}},
      {"the last row", {{1, five}, {2, ten}}, {{1, five}}},
      {"neighbours", {{1, five}, {2, ten}, {4, ten}, {8, five}}, {{7, five}, {8, five}}},
      {"all but the first, last included", {{1, five}, {2, ten}, {4, ten}}, {{3, five}}},
      {"the first row", {{1, ten}, {2, five}}, {{1, none}, {2, five}}},
      {"every row", {{1, ten}, {2, ten}, {4, ten}}, {{3, none}}},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.what);
    ch.lines.clear();
    for (const auto& p : r.rows) {
      std::unique_ptr<zel_sequence_master_channel_item> item(new zel_sequence_master_channel_item);
      item->slot_length = p.first;
      item->active_length = p.first;
      item->pool_list = p.second;
      item->list_name = zs(p.second == ten ? "ten" : p.second == five ? "five" : "");
      ch.lines.push_back(std::move(item));
    }
    ch.remove_all_lines_referring_to_sequence_list(ten);
    ASSERT_EQ(ch.lines.size(), r.after.size());
    for (size_t i = 0; i < r.after.size(); ++i) {
      EXPECT_EQ(ch.lines[i]->slot_length, r.after[i].first);
      EXPECT_EQ(ch.lines[i]->pool_list, r.after[i].second);
      // A cleared row must lose its name together with its pointer; the channel text is written
      // from the name, and a later inject would otherwise bind the row to a list of that name
      // again.
      if (!r.after[i].second) {
        EXPECT_EQ(str(ch.lines[i]->list_name), "");
      }
    }
    EXPECT_GE(ch.line_index, 0);
    EXPECT_LT(static_cast<size_t>(ch.line_index), ch.lines.size());
  }
  // A null list names no row, not the rows without a list.
  layout({1, 2});
  // The rows made by layout hold null pointers themselves, so comparing pointers without a check
  // for null first would match both of them.
  ch.remove_all_lines_referring_to_sequence_list(nullptr);
  EXPECT_EQ(ch.lines.size(), 2u);
}

TEST_F(channel, dropping_rows_matches_removing_them_one_by_one)
{
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    const size_t n = 1 + rng() % 12;
    zel_master_sequence_channel a, b;
    a.lines.clear();
    b.lines.clear();
    for (size_t i = 0; i < n; ++i) {
      // Multiples of 1/8 up to 7.875, at most twelve to a channel, add up exactly in float. Both
      // ways of removing can therefore be compared with plain equality, whatever the order of the
      // additions.
      const float slot = static_cast<float>(rng() % 64) / 8.0f;
      zel_param_sequence_list* l = (rng() % 3 == 0) ? ten : five;
      for (zel_master_sequence_channel* c : {&a, &b}) {
        std::unique_ptr<zel_sequence_master_channel_item> item(new zel_sequence_master_channel_item);
        item->slot_length = slot;
        item->pool_list = l;
        c->lines.push_back(std::move(item));
      }
    }
    a.remove_all_lines_referring_to_sequence_list(ten);
    // The reference: remove matching rows after the first, one at a time from the front.
    for (size_t i = 1; i < b.lines.size();) {
      if (b.lines[i]->pool_list == ten) {
        b.i_remove_line(static_cast<int>(i));
        // The search starts over at row 1 after each removal because the indexes have shifted. Row
        // 0 is left alone here, so its list pointer may differ from the other channel's; that is
        // why only counts and slot lengths are compared.
        i = 1;
      } else {
        ++i;
      }
    }
    ASSERT_EQ(a.lines.size(), b.lines.size());
    for (size_t i = 0; i < a.lines.size(); ++i) EXPECT_EQ(a.lines[i]->slot_length, b.lines[i]->slot_length);
  }
}

// ---------------------------------------------------------------------------------------------
// Property: random row edits keep the other rows where they were and the cursor on a row.

std::vector<float> starts(const zel_master_sequence_channel& c)
{
  std::vector<float> out;
  float t = 0.0f;
  for (const auto& r : c.lines) {
    out.push_back(t);
    t += r->slot_length;
  }
  return out;
}

std::map<const void*, float> starts_by_row(const zel_master_sequence_channel& c)
{
  // Rows are held by pointer, so an address keeps naming the same row while the vector grows or
  // shifts. That lets a row be followed through an edit that changes its index.
  std::map<const void*, float> out;
  const std::vector<float> s = starts(c);
  for (size_t i = 0; i < c.lines.size(); ++i) out[c.lines[i].get()] = s[i];
  return out;
}

std::string dyadic(std::mt19937& rng, int range)
{
  // Multiples of 1/8: every sum and difference here is exact in float.
  const int v = static_cast<int>(rng() % static_cast<unsigned>(range * 8 + 1));
  char b[32];
  // Three decimals hold any eighth exactly, for example 27 / 8 = 3.375, so nothing is lost on the
  // way through the command text. With a range of 4 the values run from 0 to 4 inclusive.
  std::snprintf(b, sizeof b, "%.3f", v / 8.0);
  return b;
}

TEST_F(channel, random_edits_keep_start_times_and_the_cursor_in_range)
{
  std::mt19937 rng(20240611);
  const std::vector<std::string> names = {"ten", "five", "empty", "missing"};
  zel_command_queue replies;
  fx.list->add_master_channel(zs("p"));
  zel_master_sequence_channel& c = *fx.channel("p");

  for (int op = 0; op < 3000; ++op) {
    const int rows = static_cast<int>(c.lines.size());
    // One index below the rows and two past them are drawn as well, so refused edits are mixed in
    // with the valid ones.
    const int index = static_cast<int>(rng() % static_cast<unsigned>(rows + 3)) - 1;  // -1 .. rows + 1
    const auto before = starts_by_row(c);
    // The row order has to be taken before the edit; the update check below needs to know which
    // rows stood at or before the edited index.
    const std::vector<const void*> order = [&] {
      std::vector<const void*> o;
      for (auto& r : c.lines) o.push_back(r.get());
      return o;
    }();
    const int kind = static_cast<int>(rng() % 4);
    std::string line;
    if (kind == 0) {
      line = "mseq_channel row insert p " + std::to_string(index) + " " + dyadic(rng, 4) + " x " +
             names[rng() % names.size()];
    } else if (kind == 1) {
      const std::string slot = rng() % 3 == 0 ? "-1" : dyadic(rng, 6);
      const std::string active = rng() % 3 == 0 ? "-1" : dyadic(rng, 6);
      line = "mseq_channel row update p " + std::to_string(index) + " " + slot + " " + active;
    } else if (kind == 2) {
      line = "mseq_channel row remove p " + std::to_string(index);
    } else {
      // Steps run from -3.75 to 6.25 with a mean above zero, so the cursor drifts forward over
      // time but is also sent back often.
      const float step = static_cast<float>(static_cast<int>(rng() % 81) - 30) / 8.0f;
      c.run(step);
    }
    if (!line.empty()) {
      std::unique_ptr<zel_command_s> cmd(command(line));
      if (kind == 0) c.insert_line(&replies, cmd.get(), zel_string());
      if (kind == 1) c.update_line(&replies, cmd.get(), zel_string());
      if (kind == 2) c.remove_line(&replies, cmd.get(), zel_string());
    }
    SCOPED_TRACE(line);

    // The cursor names a row; the row array never empties.
    ASSERT_FALSE(c.lines.empty());
    ASSERT_GE(c.line_index, 0);
    ASSERT_LT(static_cast<size_t>(c.line_index), c.lines.size());

    const auto after = starts_by_row(c);
    if (kind == 0 || kind == 2) {
      // Every row that is still there starts where it started.
      for (const auto& e : after)
        if (before.count(e.first)) {
          // Holds because an insert divides existing time and a removal hands its slot to the row
          // before. A newly inserted row has no earlier start and is left out by the count test.
          EXPECT_EQ(e.second, before.at(e.first));
        }
      if (kind == 0) {
        // Not strictly greater, since a refused insert leaves the count as it was. The removal
        // check below allows equality for the same reason, and also because row 0 stays in place
        // when it is removed.
        EXPECT_GE(after.size(), before.size());
      }
      if (kind == 2) {
        EXPECT_LE(after.size(), before.size());
      }
    } else if (kind == 1 && index >= 0 && index < rows) {
      // Rows up to the edited one keep their start times.
      for (int i = 0; i <= index; ++i) EXPECT_EQ(after.at(order[static_cast<size_t>(i)]), before.at(order[static_cast<size_t>(i)]));
    } else {
      EXPECT_EQ(after.size(), before.size());
    }
    // A refused edit (index outside, unknown list) changes nothing.
    if ((kind == 1 || kind == 2) && (index < 0 || index >= rows)) {
      EXPECT_EQ(after, before);
    }
    if (kind == 0 && index >= rows) {
      EXPECT_EQ(after, before);
    }
  }
  // Every insert reply names a list the pool has.
  for (const std::string& l : drain(replies))
    if (l.rfind("mseq_channel_ok row insert", 0) == 0) {
      EXPECT_EQ(l.find("missing"), std::string::npos);
    }
}

}  // namespace
