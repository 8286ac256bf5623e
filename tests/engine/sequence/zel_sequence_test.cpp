// Keyframe sequences: the worked numbers, playback edge cases, a differential test against a
// numpy float32 model over random sequences and step series, and the text form.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

#include "foundation/zel_base64.h"
#include "sequence/zel_sequence.h"
#include "../module/zel_python_model.h"

using zel_test::float_hex;
using zel_test::hex_float;

namespace {

// One keyframe in short form: value first, then delay, whereas the text form begins with the
// delay. The handles default to zero, so rows that are not Bezier need three numbers. The tests
// below show kind 0 holding, 1 linear, 2 cosine and 4 Bezier.
struct row_spec {
  float value, delay;
  int kind;
  float h1x = 0, h1y = 0, h2x = 0, h2y = 0;
};

// Builds a sequence from exactly the given rows. A new sequence already holds two rows, so they
// are cleared first; the reset at the end makes playback start from the new rows and not from
// anything loaded before.
zel_sequence make(const std::vector<row_spec>& rows)
{
  zel_sequence s;
  s.items.clear();
  for (const row_spec& r : rows) {
    zel_sequence_item item;
    item.value = r.value;
    item.delay = r.delay;
    item.interpolation = r.kind;
    item.handle1 = zel_vector3<float>(r.h1x, r.h1y, 0);
    item.handle2 = zel_vector3<float>(r.h2x, r.h2y, 0);
    s.items.push_back(item);
  }
  s.reset();
  return s;
}

std::string text_of(zel_sequence& s) { return s.get_string().zero_add(); }

}  // namespace

TEST(zel_sequence, new_and_degenerate_sequences)
{
  zel_sequence fresh;
  ASSERT_EQ(fresh.items.size(), 2u);
  EXPECT_EQ(fresh.items[0].delay, 0.5f);
  // Both default rows hold the value 1, so the result is 1 before, between and after them, also
  // for a negative step.
  for (float step : {0.0f, 0.3f, 0.7f, 5.0f, -2.0f}) EXPECT_EQ(fresh.execute(step), 1.0f);

  zel_sequence empty = make({});
  // With no rows there is nothing to play: the result is 0 and time does not advance.
  EXPECT_EQ(empty.execute(1.5f), 0.0f);
  EXPECT_EQ(empty.time, 0.0f);

  zel_sequence one = make({{4.5f, 1.0f, 1}});
  EXPECT_EQ(one.execute(0.25f), 4.5f);
  EXPECT_EQ(one.execute(10.0f), 4.5f);
  EXPECT_EQ(one.execute(-3.0f), 4.5f);
  // A single row gives a constant result, yet time goes on adding up: 0.25 + 10 - 3 = 7.25.
  EXPECT_FLOAT_EQ(one.time, 7.25f);
  EXPECT_EQ(one.items.size(), 1u);
}

TEST(zel_sequence, worked_numbers)
{
  zel_sequence hold = make({{0.0f, 1.0f, 0}, {1.0f, 1.0f, 0}});
  // 0.985 of the one second segment is still below 0.99, so the old value holds; the next step
  // reaches 0.995 and gives the next row's value.
  EXPECT_EQ(hold.execute(0.985f), 0.0f);
  EXPECT_EQ(hold.execute(0.01f), 1.0f);  // switches at 99 % of the segment

  zel_sequence linear = make({{0.0f, 2.0f, 1}, {10.0f, 1.0f, 0}});
  EXPECT_EQ(linear.execute(0.5f), 2.5f);
  EXPECT_EQ(linear.execute(0.5f), 5.0f);
  // Time goes back from 1.0 to 0.75, which is 0.375 of the two second segment, hence 3.75.
  EXPECT_EQ(linear.execute(-0.25f), 3.75f);

  zel_sequence cosine = make({{0.0f, 2.0f, 2}, {10.0f, 1.0f, 0}});
  EXPECT_NEAR(cosine.execute(1.0f), 5.0f, 1e-5f);

  zel_sequence bezier = make({{0.0f, 1.0f, 4}, {1.0f, 1.0f, 0}});
  // With zero handles both inner points have x = 0, so x = t^3 and x = 0.5 gives t = 0.7937. The
  // inner y values are 0 and 1, the second counted from the next row's value, so y = 3(1 - t)t^2 +
  // t^3 = 0.38988 + 0.5.
  EXPECT_NEAR(bezier.execute(0.5f), 0.88988f, 1e-5f);
  zel_sequence bezier_mid = make({{0.0f, 1.0f, 4, 0.5f, 0.0f, 0.5f, 0.0f}, {1.0f, 1.0f, 0}});
  // With both handles at x = 0.5 the curve is symmetric, so t = 0.5 gives x = 0.5 and y = 0.5.
  EXPECT_NEAR(bezier_mid.execute(0.5f), 0.5f, 1e-6f);

  zel_sequence unknown = make({{3.0f, 1.0f, 3}, {9.0f, 1.0f, 0}});
  // Kind 3 yields 0, which is neither of the two row values.
  EXPECT_EQ(unknown.execute(0.5f), 0.0f);

  zel_sequence zero_length = make({{3.0f, 0.0f, 1}, {7.0f, 1.0f, 1}, {8.0f, 1.0f, 1}});
  // A segment of length 0 gives the next row's value at once, without a division by its length,
  // but the row index stays at 0 until time really moves. The step of 0.001 then lands in row 1,
  // at 7 + 0.001.
  EXPECT_EQ(zero_length.execute(0.0f), 7.0f);
  EXPECT_EQ(zero_length.cur_row, 0);
  EXPECT_NEAR(zero_length.execute(0.001f), 7.001f, 1e-6f);
  EXPECT_EQ(zero_length.cur_row, 1);
}

TEST(zel_sequence, end_of_the_rows_and_walking_back)
{
  zel_sequence s = make({{0.0f, 1.0f, 1}, {10.0f, 1.0f, 1}, {20.0f, 1.0f, 1}});
  // The last row starts at time 2 and has no row after it to blend towards, so from there its
  // value holds. Time still runs on, to 5 and then 6, which is why the step of -4.5 lands at 1.5,
  // halfway through row 1.
  EXPECT_EQ(s.execute(5.0f), 20.0f);
  EXPECT_EQ(s.segment_length, -1.0f);
  EXPECT_TRUE(s.at_end());
  EXPECT_EQ(s.cur_row, 2);
  EXPECT_EQ(s.execute(1.0f), 20.0f);
  EXPECT_EQ(s.execute(-4.5f), 15.0f);  // back into the rows: interpolation resumes
  EXPECT_FALSE(s.at_end());
  EXPECT_EQ(s.cur_row, 1);
  EXPECT_EQ(s.items.size(), 3u);

  // A negative step beyond the start stops at row 0 while time goes negative.
  EXPECT_EQ(s.execute(-10.0f), 0.0f);
  // Row and position in the row are clamped at the start, while time keeps the true sum 1.5 - 10 =
  // -8.5.
  EXPECT_EQ(s.cur_row, 0);
  EXPECT_EQ(s.time_in_row, 0.0f);
  EXPECT_LT(s.time, 0.0f);

  // Walking back while standing on the last row adds no rows.
  zel_sequence t = make({{1.0f, 0.5f, 0}, {2.0f, 0.5f, 0}});
  t.execute(3.0f);
  t.execute(-0.1f);
  t.execute(-0.1f);
  t.execute(7.0f);
  t.execute(-100.0f);
  EXPECT_EQ(t.items.size(), 2u);
}

TEST(zel_sequence, a_real_delay_of_minus_one_is_not_the_end)
{
  // Row 1 has a (strange, but legal) delay of -1.0: playback must still reach row 3.
  zel_sequence s = make({{0.0f, 1.0f, 1}, {5.0f, -1.0f, 1}, {6.0f, 2.0f, 1}, {9.0f, 1.0f, 1}});
  // The end of the rows is also marked by a segment_length of -1, so at_end must tell that mark
  // apart from a row whose own delay is -1.
  s.execute(0.5f);
  EXPECT_EQ(s.cur_row, 0);
  s.execute(1.0f);  // crosses row 0, and row 1 whose length is negative
  EXPECT_EQ(s.cur_row, 2);
  EXPECT_FALSE(s.at_end());
  EXPECT_EQ(s.execute(20.0f), 9.0f);
  EXPECT_EQ(s.cur_row, 3);
  EXPECT_TRUE(s.at_end());
}

TEST(zel_sequence, copies_and_assignment)
{
  zel_sequence played = make({{0.0f, 1.0f, 1}, {1.0f, 1.0f, 1}, {2.0f, 1.0f, 1}});
  played.execute(1.5f);
  // Copy construction takes the rows but not the playback position, unlike the assignment tested
  // below.
  zel_sequence copy(played);
  EXPECT_EQ(copy.items.size(), 3u);
  EXPECT_EQ(copy.time, 0.0f);
  EXPECT_EQ(copy.cur_row, 0);
  EXPECT_EQ(copy.time_in_row, 0.0f);
  EXPECT_EQ(copy.execute(0.25f), 0.25f);  // starts again from row 0

  zel_sequence five = make({{1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 1, 0}, {5, 1, 0}});
  five.execute(4.5f);
  const float time_before = five.time;
  const int64_t row_before = five.cur_row;
  zel_sequence two = make({{7, 1, 1}, {8, 1, 1}});
  // Playback stood on row 4 and the new rows end at index 1, so the kept index is out of range
  // until the next execute, which has to bring it back before reading a row.
  five = two;
  EXPECT_EQ(five.items.size(), 2u);  // exactly the source's rows
  EXPECT_EQ(text_of(five), text_of(two));
  EXPECT_EQ(five.time, time_before);  // playback state left as it was
  EXPECT_EQ(five.cur_row, row_before);
  // Playing on without a reset stays within the two rows.
  five.execute(0.1f);
  five.execute(-0.2f);
  EXPECT_EQ(five.items.size(), 2u);
  EXPECT_LE(five.cur_row, 1);
  five.reset();
  EXPECT_EQ(five.execute(0.5f), 7.5f);

  zel_sequence& alias = two;
  // Assigning a sequence to itself must keep its rows; an assignment that emptied the target
  // before copying would lose them.
  two = alias;
  EXPECT_EQ(two.items.size(), 2u);
  EXPECT_EQ(two.items[1].value, 8.0f);
}

TEST(zel_sequence, reset_reloads_the_first_segment)
{
  zel_sequence s = make({{2.0f, 1.0f, 1}, {4.0f, 1.0f, 1}, {8.0f, 1.0f, 1}});
  s.execute(1.5f);
  s.reset();
  EXPECT_EQ(s.time, 0.0f);
  EXPECT_EQ(s.cur_row, 0);
  EXPECT_EQ(s.next_value, 0.0f);
  // Halfway between 2 and 4. The segment left over from before the reset would give 6, and
  // blending towards the cleared next_value would give 1.
  EXPECT_EQ(s.execute(0.5f), 3.0f);
}

// ---------------------------------------------------------------------------------------------
// Differential test against tests/engine/sequence/sequence_model.py.

TEST(zel_sequence, matches_the_float32_model)
{
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<float> value(-100.0f, 100.0f);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_int_distribution<int> kinds(0, 5);

  std::vector<zel_sequence> cases;
  std::vector<std::vector<float>> steps;
  std::ostringstream input;
  for (int c = 0; c < 300; ++c) {
    // The first ten cases cycle through 0, 1 and 2 rows to cover the degenerate lengths; the rest
    // have 2 rows or more, up to about 40.
    const int n = (c < 10) ? c % 3 : 2 + static_cast<int>(unit(rng) * 40.0f);
    std::vector<row_spec> rows;
    for (int i = 0; i < n; ++i) {
      row_spec r;
      r.value = value(rng);
      const float roll = unit(rng);
      // About 5 % of the delays are 0 and 2 % are -1, the two lengths that need special care; the
      // rest lie between 0.01 and about 3 seconds.
      r.delay = roll < 0.05f ? 0.0f : roll < 0.07f ? -1.0f : 0.01f + unit(rng) * 3.0f;
      int k = kinds(rng);
      r.kind = k == 5 ? 4 : k;  // Bezier twice as often
      r.h1x = unit(rng);
      r.h1y = value(rng) * 0.1f;
      r.h2x = unit(rng);
      r.h2y = value(rng) * 0.1f;
      rows.push_back(r);
    }
    cases.push_back(make(rows));
    std::vector<float> series;
    const int m = 50 + static_cast<int>(unit(rng) * 400.0f);
    // Most steps of a case share this small size, like frames, so rows are crossed gradually; the
    // rare jumps below go back or skip many rows at once.
    const float small = 0.001f + unit(rng) * 0.05f;
    for (int j = 0; j < m; ++j) {
      const float roll = unit(rng);
      float st = small;
      if (roll < 0.05f) st = -unit(rng) * 4.0f;        // back
      else if (roll < 0.08f) st = unit(rng) * 30.0f;   // far forward
      else if (roll < 0.09f) st = 0.0f;
      series.push_back(st);
    }
    steps.push_back(series);
    // The header announces the row and step counts, so the loops below must write exactly n row
    // lines and m step lines.
    input << "case " << n << " " << m << "\n";
    for (const row_spec& r : rows)
      input << "row " << float_hex(r.value) << " " << float_hex(r.delay) << " " << r.kind << " "
            << float_hex(r.h1x) << " " << float_hex(r.h1y) << " " << float_hex(r.h2x) << " " << float_hex(r.h2y)
            << "\n";
    for (float st : series) input << "step " << float_hex(st) << "\n";
  }

  const auto lines =
      zel_test::run_python_model(std::string(ZEL_TEST_SOURCE_DIR) + "/sequence_model.py", input.str());
  ASSERT_FALSE(lines.empty()) << "the model did not run";
  // One cursor runs through the whole output: each case takes one line per step and then one text
  // line. A missing line would shift everything after it, so the test stops when the output runs
  // out and checks at the end that nothing is left over.
  size_t line = 0;
  int mismatches = 0;
  for (size_t c = 0; c < cases.size(); ++c) {
    zel_sequence& s = cases[c];
    const uint64_t rows_before = s.items.size();
    for (size_t j = 0; j < steps[c].size(); ++j) {
      const float got = s.execute(steps[c][j]);
      ASSERT_LT(line, lines.size());
      const auto w = zel_test::words(lines[line++]);
      ASSERT_EQ(w.size(), 7u);
      const float want = hex_float(w[1]);
      // NaN never equals itself and its bits may differ between the two sides, so two NaN results
      // count as equal. Other results must match as hex text.
      const bool same_result = float_hex(got) == w[1] || (std::isnan(got) && std::isnan(want));
      const bool same_state = float_hex(s.time) == w[2] && std::to_string(s.cur_row) == w[3] &&
                              float_hex(s.time_in_row) == w[4] && float_hex(s.segment_length) == w[5] &&
                              (s.at_end() ? "1" : "0") == w[6];
      if (!same_result || !same_state) {
        // Only the first ten mismatches are printed, but all are counted and checked after the
        // loop.
        if (++mismatches <= 10)
          ADD_FAILURE() << "case " << c << " step " << j << ": got " << got << " (" << float_hex(got)
                        << ") row " << s.cur_row << " time " << s.time << ", model " << lines[line - 1];
      }
    }
    EXPECT_EQ(s.items.size(), rows_before) << "playing added rows to case " << c;
    ASSERT_LT(line, lines.size());
    EXPECT_EQ("text " + text_of(s), lines[line++]) << "case " << c;
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(line, lines.size());
}

// ---------------------------------------------------------------------------------------------
// Text form.

TEST(zel_sequence_text, examples)
{
  zel_sequence fresh;
  // Each row is written as delay;kind;value, with the value in base64 and "|" between rows.
  // Numbers have six decimals.
  EXPECT_EQ(text_of(fresh), "0.500000;0.000000;MS4wMDAwMDA=|0.500000;0.000000;MS4wMDAwMDA=");

  zel_sequence shape;
  shape.set_string("0.5;1.000000;MC41MDAwMDA=|0.5;1.000000;MC41MDI5ODA=");
  ASSERT_EQ(shape.items.size(), 2u);
  EXPECT_EQ(shape.items[0].interpolation, 1);
  EXPECT_EQ(shape.items[1].value, 0.50298f);
  EXPECT_EQ(text_of(shape), "0.500000;1.000000;MC41MDAwMDA=|0.500000;1.000000;MC41MDI5ODA=");

  zel_sequence bezier = make({{1.0f, 2.0f, 4, 0.25f, 0.1f, 0.75f, -0.1f}});
  // For kind 4 the last field packs the value and both handles, as value:x,y:x,y, before it is
  // encoded.
  EXPECT_EQ(text_of(bezier), "2.000000;4.000000;MS4wMDAwMDA6MC4yNTAwMDAsMC4xMDAwMDA6MC43NTAwMDAsLTAuMTAwMDAw");

  zel_sequence none = make({});
  // No rows give an empty text, but reading an empty text gives one row of zeros, so the row count
  // does not survive this round trip.
  EXPECT_EQ(text_of(none), "");
}

namespace {

struct text_case {
  const char* text;
  std::vector<row_spec> rows;
};

std::string b64(const char* value_text) { return base64_encode(zel_string(value_text)).zero_add(); }

}  // namespace

TEST(zel_sequence_text, reading)
{
  // The kind field is read as a number and cut towards zero: 1.9 gives 1, while -0.5 and 2.5e-1
  // give 0. Missing fields become 0, and handles are read only for kind 4. Codes 7 and 9 ignore
  // their own value text, whereas the negative codes here keep it.
  const std::vector<text_case> table = {
      {"", {{0, 0, 0}}},
      {"|", {{0, 0, 0}}},
      {"1;1;", {{0, 1, 1}}},
      {"2.5", {{0, 2.5f, 0}}},
      {"1;1.9;", {{0, 1, 1}}},
      {"1;-0.5;", {{0, 1, 0}}},
      {"1;2.5e-1;", {{0, 1, 0}}},
      {"1;1;MS41|", {{1.5f, 1, 1}}},                    // a final "|" adds no row
      {"1;1;MS41||2;0;Mg==", {{1.5f, 1, 1}, {0, 0, 0}, {2, 2, 0}}},  // "||" gives a row of zeros
      {"|3;0;Mw==", {{0, 0, 0}, {3, 3, 0}}},
      {"1;1;MS41;extra;fields", {{1.5f, 1, 1}}},
      {"1;0;YWJj", {{0, 1, 0}}},                        // a value text without a number
      {"1;0;Mi41ZTF4", {{25.0f, 1, 0}}},                 // "2.5e1x": the number prefix
      {"0.25;4;MC41OjAuMg==", {{0.5f, 0.25f, 4, 0.2f, 0, 0, 0}}},   // "0.5:0.2"
      {"1;4;Nw==", {{7, 1, 4}}},                         // Bezier with a plain number
      {"1;4;", {{0, 1, 4}}},
      {"1;1;MC41OjAuMiwwLjM6MC40LDAuNQ==", {{0.5f, 1, 1}}},  // "0.5:0.2,0.3:0.4,0.5" read as a number
      {"1;7;OS45", {{1, 1, 7}}},                         // code 7 first: 1.0
      {"1;0;My4w|1;7;OS45|2;9;", {{3, 1, 0}, {3, 1, 7}, {3, 2, 9}}},  // codes 7, 9 take the row before
      {"1;1e30;OS45", {{9.9f, 1, INT32_MIN}}},           // out-of-range codes are no kind
      {"1;-3;OS45", {{9.9f, 1, -3}}},
  };
  for (const text_case& tc : table) {
    SCOPED_TRACE(std::string("text \"") + tc.text + "\"");
    zel_sequence s;
    s.set_string(tc.text);
    ASSERT_EQ(s.items.size(), tc.rows.size());
    for (size_t i = 0; i < tc.rows.size(); ++i) {
      const zel_sequence_item& got = s.items[i];
      const row_spec& want = tc.rows[i];
      EXPECT_EQ(got.value, want.value) << "row " << i;
      EXPECT_EQ(got.delay, want.delay) << "row " << i;
      EXPECT_EQ(got.interpolation, want.kind) << "row " << i;
      EXPECT_EQ(got.handle1.x, want.h1x) << "row " << i;
      EXPECT_EQ(got.handle1.y, want.h1y) << "row " << i;
      EXPECT_EQ(got.handle2.x, want.h2x) << "row " << i;
      EXPECT_EQ(got.handle2.y, want.h2y) << "row " << i;
    }
  }
  // Full Bezier handles.
  zel_sequence b;
  // The fourth group, 9,9, is surplus and must not disturb the value or the two handles.
  b.set_string(std::string("2;4;" + b64("1.5:0.25,0.1:0.75,-0.1:9,9")).c_str());
  ASSERT_EQ(b.items.size(), 1u);
  EXPECT_EQ(b.items[0].value, 1.5f);
  EXPECT_EQ(b.items[0].handle1.x, 0.25f);
  EXPECT_EQ(b.items[0].handle1.y, 0.1f);
  EXPECT_EQ(b.items[0].handle2.x, 0.75f);
  EXPECT_EQ(b.items[0].handle2.y, -0.1f);
}

TEST(zel_sequence_text, written_back_with_the_value_read)
{
  zel_sequence s;
  s.set_string("1;0;My4w|1;7;OS45");
  // The second row's own value text is gone after reading: code 7 took 3 from the row before, and
  // that is what is written.
  EXPECT_EQ(text_of(s), "1.000000;0.000000;My4wMDAwMDA=|1.000000;7.000000;My4wMDAwMDA=");
  zel_sequence tiny = make({{0.0000004f, 1, 0}, {-0.0000004f, 1, 1}});
  // Six decimals round both values to zero, but the minus sign stays in the text. Reading it back
  // still compares equal to 0, since -0 equals 0.
  EXPECT_EQ(text_of(tiny), "1.000000;0.000000;" + b64("0.000000") + "|1.000000;1.000000;" + b64("-0.000000"));
  zel_sequence back;
  back.set_string(text_of(tiny).c_str());
  EXPECT_EQ(back.items[0].value, 0.0f);
  EXPECT_EQ(back.items[1].value, 0.0f);
}

TEST(zel_sequence_text, get_set_get_is_stable)
{
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
  for (int c = 0; c < 200; ++c) {
    std::vector<row_spec> rows;
    const int n = c % 12;
    for (int i = 0; i < n; ++i)
      rows.push_back({value(rng), std::fabs(value(rng)) * 0.01f, (c + i) % 6, value(rng) * 1e-3f, value(rng),
                      value(rng) * 1e-3f, value(rng)});
    zel_sequence s = make(rows);
    const std::string first = text_of(s);
    zel_sequence t;
    t.set_string(first.c_str());
    const std::string second = text_of(t);
    zel_sequence u;
    u.set_string(second.c_str());
    // The second and third texts are compared, not the first and second: the first writing rounds
    // to six decimals and reading may replace a value, so the text has to be stable only from the
    // second on.
    EXPECT_EQ(second, text_of(u)) << first;
    if (n > 0) {
      EXPECT_EQ(t.items.size(), static_cast<uint64_t>(n));
    }
  }
}

TEST(zel_sequence_text, set_string_keeps_the_playback_time)
{
  zel_sequence s = make({{0, 1, 1}, {10, 1, 1}, {20, 1, 1}});
  s.execute(0.75f);
  s.execute(0.5f);
  ASSERT_EQ(s.time, 1.25f);
  // The row is found again from the kept time: 1.25 = 0.5 + 0.5 + 0.25, so playback stands 0.25
  // into the last row. The step back to 0.75 is then halfway from 100 to 200.
  s.set_string("0.5;1;MA==|0.5;1;MTAw|0.5;1;MjAw");  // 0, 100, 200 every half second
  EXPECT_EQ(s.time, 1.25f);
  EXPECT_EQ(s.cur_row, 2);
  EXPECT_EQ(s.time_in_row, 0.25f);
  EXPECT_TRUE(s.at_end());
  EXPECT_EQ(s.execute(-0.5f), 150.0f);
}

namespace {

// A locale with a decimal comma: an installed one, or one built into HOME with localedef.
bool use_decimal_comma_locale()
{
  // setlocale returns null for a locale that is not installed, so the names are tried in turn.
  // Success changes the number format of the whole process, and the caller has to set it back.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
    if (std::setlocale(LC_NUMERIC, name)) return true;
  const char* home = std::getenv("HOME");
  if (!home) return false;
  const std::string dir = std::string(home) + "/locales";
  const std::string command =
      "mkdir -p " + dir + " && localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return false;
  // The C library looks for locales in LOCPATH, so it must be set before the new locale is
  // requested.
  setenv("LOCPATH", dir.c_str(), 1);
  return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

}  // namespace

TEST(zel_sequence_text, numbers_use_the_c_locale)
{
  if (!use_decimal_comma_locale()) GTEST_SKIP() << "no locale with a decimal comma available";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  // Proves that printf really writes a comma now; otherwise the checks below would pass without
  // testing anything.
  ASSERT_EQ(std::string(probe), "0,5");
  zel_sequence s;
  s.set_string("0.5;1.000000;MC4yNQ==|1.5;0;MS41");
  const std::string text = text_of(s);
  // Both reading and writing had to happen under the comma locale; it is put back before the
  // checks so that later tests run with the usual format.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(s.items[0].delay, 0.5f);
  EXPECT_EQ(s.items[0].value, 0.25f);
  EXPECT_EQ(text, "0.500000;1.000000;MC4yNTAwMDA=|1.500000;0.000000;MS41MDAwMDA=");
}
