// Parameter sequence playback: seeding, total time, rescaling, float and quaternion execution
// with the worked numbers, the one-row rule on every parameter type, and a differential test
// against an independent numpy float32 model over random rows and step series.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../module/zel_python_model.h"
#include "pseq_test_support.h"
#include "sequence/zel_param_sequence.h"
#include "sequence/zel_param_sequence_internal.h"
#include "sequence/zel_quaternion.h"

using namespace pseq_test;
using zel_test::float_hex;
using zel_test::hex_float;

namespace {

// Plays parameter sequences, which are lists of timed rows, and checks what each step writes to a
// float or quaternion input. Tests state their rows as row_spec lists, the fixture binds these to
// a parameter, and execute advances the position and writes. The tests then read back the
// suggestion, the current value, the row and the time within it. The position carries over between
// execute calls on one sequence, so the order of steps matters. The last test sends the same
// random rows and steps to a Python model and demands identical floats.
struct row_spec {
  float delay;
  int kind;
  std::string value;
  float h1x = 0, h1y = 0, h2x = 0, h2y = 0;
};

void set_rows(zel_param_sequence& s, const std::vector<row_spec>& rows)
{
  s.items.clear();
  for (const row_spec& r : rows) {
    zel_param_sequence_item item;
    item.delay = r.delay;
    item.interpolation = r.kind;
    item.value = zs(r.value);
    item.handle1 = zel_vector3<float>(r.h1x, r.h1y, 0);
    item.handle2 = zel_vector3<float>(r.h2x, r.h2y, 0);
    s.items.push_back(item);
  }
  // The old position and cached total belong to the rows just cleared. A total of 0 makes the next
  // calculate_total_time add up the delays again.
  s.reset_playback();
  s.total_time = 0;
}

std::vector<float> delays(const zel_param_sequence& s)
{
  std::vector<float> d;
  for (const auto& r : s.items) d.push_back(r.delay);
  return d;
}

// Gives each test its own engine with one typed component, so values and counters start afresh.
// comp, f and q are borrowed from the engine in fx.
class pseq_playback : public ::testing::Test {
 protected:
  engine_fixture fx;
  zel_comp* comp = nullptr;
  zel_engine_param* f = nullptr;
  zel_engine_param* q = nullptr;

  void SetUp() override
  {
    comp = fx.add("comp_a");
    f = in_param(comp, "f");
    q = in_param(comp, "q");
    ASSERT_TRUE(f && q);
  }
  // Built without the seeding constructor, so the sequence holds exactly the rows given. Each call
  // starts a new playback, while the parameter keeps whatever was last written to it.
  zel_param_sequence on(zel_engine_param* p, const std::vector<row_spec>& rows)
  {
    zel_param_sequence s;
    s.param = p;
    s.comp = comp;
    set_rows(s, rows);
    return s;
  }
  float shown(zel_engine_param* p) { return float_of(p)->value_suggestion[0]; }
};

}  // namespace

TEST_F(pseq_playback, seeds_float_rows_from_the_module_value)
{
  set_float(f, 0.5f);
  zel_param_sequence s(ZEL_PARAM_FLOAT, f);
  ASSERT_EQ(s.items.size(), 2u);
  for (const auto& r : s.items) {
    EXPECT_EQ(str(r.value), "0.500000");
    EXPECT_EQ(r.delay, 3.0f);
    EXPECT_EQ(r.interpolation, 1);
    EXPECT_EQ(r.handle1.x, 0.0f);
  }
  // Two rows of 3 s total 3 and not 6: the last row's delay leads to no further row and is not
  // counted.
  EXPECT_EQ(s.calculate_total_time(false), 3.0f);
  EXPECT_EQ(str(s.cur_value_text), "");
  EXPECT_EQ(s.time_in_row, 0.0f);
}

TEST_F(pseq_playback, seeds_quaternion_rows_from_the_parameter_text)
{
  zel_module_param_quaternion* qp = quat_of(q);
  qp->check_free();
  const float v[4] = {0.0f, 0.0f, 0.70710677f, 0.70710677f};
  for (int i = 0; i < 4; ++i) qp->value_suggestion[i] = qp->value_current[i] = v[i];
  zel_param_sequence s(ZEL_PARAM_QUATERNION, q);
  ASSERT_EQ(s.items.size(), 2u);
  EXPECT_EQ(str(s.items[0].value), str(q->get_string()));
  // This is the stored float written to 20 decimals. Float rows are seeded with six decimals and
  // interpolation 1, quaternion rows with interpolation 0.
  EXPECT_EQ(str(s.items[0].value),
            "0.00000000000000000000,0.00000000000000000000,0.70710676908493041992,0.70710676908493041992");
  EXPECT_EQ(s.items[1].interpolation, 0);
  EXPECT_EQ(s.items[1].delay, 3.0f);
}

TEST_F(pseq_playback, other_types_start_without_rows_and_write_nothing)
{
  zel_engine_param* sp = in_param(comp, "s");
  zel_param_sequence s(ZEL_PARAM_STRING, sp);
  s.param = sp;
  EXPECT_TRUE(s.items.empty());
  EXPECT_EQ(s.calculate_total_time(true), 0.0f);
  const std::string before = str(sp->get_string());
  s.execute(1.0f, 1.0f);
  EXPECT_EQ(str(sp->get_string()), before);
  EXPECT_EQ(s.time_in_row, 0.0f);
  EXPECT_EQ(str(s.cur_value_text), "");
}

TEST_F(pseq_playback, total_time_is_cached_until_forced_or_rescaled)
{
  // The total is 1 + 2 = 3, without the last delay of 4. Editing a delay directly leaves the cache
  // as it was, so a recount has to be forced: 5 + 2 = 7.
  zel_param_sequence s = on(f, {{1, 1, "0"}, {2, 1, "1"}, {4, 1, "2"}});
  EXPECT_EQ(s.calculate_total_time(false), 3.0f);
  s.items[0].delay = 5;
  EXPECT_EQ(s.calculate_total_time(false), 3.0f);
  EXPECT_EQ(s.calculate_total_time(true), 7.0f);
  s.items[0].delay = 1;
  s.rescale_time(100.0f, 1.0f);  // nothing after 100 s, but the cache is dropped
  EXPECT_EQ(s.total_time, 0.0f);
  EXPECT_EQ(s.calculate_total_time(false), 3.0f);
}

TEST_F(pseq_playback, rescale_stretches_only_after_the_time_point)
{
  // In the first case row 0 ends at 1 and keeps its delay. Row 1 runs from 1 to 3 and is cut at
  // 1.5, giving 0.5 + 1.5 * 2 = 3.5. Row 2 lies wholly after the point and doubles to 8, although
  // the total does not count it.
  struct rescale_case {
    std::vector<float> before;
    float start, factor;
    std::vector<float> after;
  } cases[] = {
      {{1, 2, 4}, 1.5f, 2.0f, {1, 3.5f, 8}},
      {{1, 1, 1}, 1.5f, 2.0f, {1, 1.5f, 2}},
      {{1, 1, 1}, 0.0f, 0.5f, {0.5f, 0.5f, 0.5f}},
      {{1, 1, 1}, 1.0f, 3.0f, {1, 3, 3}},  // a segment ending exactly at the point keeps its delay
      {{1, 1, 1}, 9.0f, 3.0f, {1, 1, 1}},
  };
  for (const rescale_case& c : cases) {
    std::vector<row_spec> rows;
    for (float d : c.before) rows.push_back({d, 1, "0"});
    zel_param_sequence s = on(f, rows);
    s.rescale_time(c.start, c.factor);
    EXPECT_EQ(delays(s), c.after) << c.start << " x" << c.factor;
  }
  zel_param_sequence s = on(f, {{1, 1, "0"}, {2, 1, "1"}, {4, 1, "2"}});
  s.rescale_time(1.5f, 2.0f);
  EXPECT_EQ(s.calculate_total_time(false), 4.5f);
}

TEST_F(pseq_playback, float_linear_and_hold)
{
  // A quarter of the way through the 2 s segment: 0.5 / 2 * 10 = 2.5. The second row's delay plays
  // no part.
  zel_param_sequence s = on(f, {{2, 1, "0.0"}, {1, 1, "10.0"}});
  s.execute(0.5f, 1.0f);
  EXPECT_EQ(shown(f), 2.5f);
  EXPECT_EQ(float_of(f)->value_current[0], 2.5f);

  // Four steps of 0.5 land exactly on 2.0, which still belongs to row 0. The row changes only when
  // the time exceeds the delay, as the extra 0.01 makes it do.
  zel_param_sequence h = on(f, {{2, 0, "0.0"}, {1, 0, "10.0"}});
  for (int i = 0; i < 4; ++i) {
    h.execute(0.5f, 1.0f);  // up to time 2.0 the first row's value, with no early switch
    EXPECT_EQ(shown(f), 0.0f) << i;
  }
  h.execute(0.01f, 1.0f);
  EXPECT_EQ(shown(f), 10.0f);
}

TEST_F(pseq_playback, float_cosine_and_bezier)
{
  zel_param_sequence c = on(f, {{1, 2, "0"}, {1, 1, "10"}});
  c.execute(0.5f, 1.0f);
  EXPECT_NEAR(shown(f), 5.0f, 1e-5);
  zel_param_sequence b = on(f, {{1, 4, "0", 0.5f, 0, 0.5f, 0}, {1, 1, "1"}});
  b.execute(0.5f, 1.0f);
  EXPECT_NEAR(shown(f), 0.5f, 1e-6);
  // Zero handles do not give a straight line. The figure fits a cubic with inner points (0, 0) and
  // (0, 1): x = t^3 = 0.5 gives t = 0.7937, and y = 3t^2(1 - t) + t^3 = 0.88988.
  zel_param_sequence b0 = on(f, {{1, 4, "0"}, {1, 1, "1"}});
  b0.execute(0.5f, 1.0f);
  EXPECT_NEAR(shown(f), 0.88988f, 1e-4);
}

TEST_F(pseq_playback, blend_mixes_with_the_shown_value)
{
  set_float(f, 4.0f);
  // Equal rows make the played value 2 throughout, which leaves only the blend to test: half of
  // the shown 4 plus half of 2 is 3.
  zel_param_sequence s = on(f, {{1, 1, "2.0"}, {1, 1, "2.0"}});
  s.execute(0.5f, 0.5f);
  EXPECT_EQ(shown(f), 3.0f);
}

TEST_F(pseq_playback, held_parameter_changes_only_its_suggestion)
{
  set_float(f, 7.0f);
  float_of(f)->hold = 1;
  zel_param_sequence s = on(f, {{2, 1, "0"}, {1, 1, "10"}});
  s.execute(0.5f, 1.0f);
  EXPECT_EQ(shown(f), 2.5f);
  EXPECT_EQ(float_of(f)->value_current[0], 7.0f);
}

TEST_F(pseq_playback, float_writes_count_updates_and_quaternion_writes_do_not)
{
  // Counters are compared with their starting values. Each float write adds one to both the
  // module's and the parameter's counter, so two steps add 2.
  const int32_t module_before = comp->module->param_updates;
  const uint64_t param_before = f->module_param->updates;
  zel_param_sequence s = on(f, {{2, 1, "0"}, {1, 1, "10"}});
  s.execute(0.5f, 1.0f);
  s.execute(0.5f, 1.0f);
  EXPECT_EQ(comp->module->param_updates, module_before + 2);
  EXPECT_EQ(f->module_param->updates, param_before + 2);

  const int32_t module_q = comp->module->param_updates;
  const uint64_t param_q = q->module_param->updates;
  zel_param_sequence r = on(q, {{1, 1, "0,0,0,1"}, {1, 1, "0,0,1,0"}});
  r.execute(0.5f, 1.0f);
  EXPECT_EQ(comp->module->param_updates, module_q);
  EXPECT_EQ(q->module_param->updates, param_q);
}

TEST_F(pseq_playback, quaternion_slerp_kinds)
{
  // The rows are 90 degrees apart about z. Kind 1 stops at 45 degrees, whose half-angle sine is
  // 0.38268. Kind 2 gives 0.52725, which is 0.7071 of the way, where cosine easing on floats gives
  // 0.5. Kind 0 keeps the first row, and kind 4 writes no quaternion.
  struct quat_case {
    int kind;
    bool written;
    float x, y, z, w;
  } cases[] = {
      {1, true, 0, 0, 0.38268343f, 0.92387953f},
      {2, true, 0, 0, 0.52724952f, 0.84971046f},
      {0, true, 0, 0, 0, 1},
      {4, false, 0, 0, 0, 0},
  };
  for (const quat_case& c : cases) {
    zel_module_param_quaternion* qp = quat_of(q);
    qp->check_free();
    // None of these rows can produce -9, so finding it afterwards shows that execute did not
    // write. It is set again for each case because the parameter is shared.
    for (int i = 0; i < 4; ++i) qp->value_suggestion[i] = -9.0f;
    zel_param_sequence s = on(q, {{1, c.kind, "0,0,0,1"}, {1, c.kind, "0,0,0.70710677,0.70710677"}});
    s.execute(0.5f, 1.0f);
    if (!c.written) {
      EXPECT_EQ(qp->value_suggestion[3], -9.0f) << c.kind;
      continue;
    }
    EXPECT_NEAR(qp->value_suggestion[0], c.x, 1e-6) << c.kind;
    EXPECT_NEAR(qp->value_suggestion[1], c.y, 1e-6) << c.kind;
    EXPECT_NEAR(qp->value_suggestion[2], c.z, 1e-6) << c.kind;
    EXPECT_NEAR(qp->value_suggestion[3], c.w, 1e-6) << c.kind;
  }
}

TEST_F(pseq_playback, quaternion_past_the_end_writes_the_last_row_normalised)
{
  // The last row has length 2 to make normalisation visible: w goes from 2 to 1. The segment
  // length is -1 there, as no row follows to interpolate towards.
  zel_param_sequence s = on(q, {{1, 1, "0,0,0,1"}, {1, 1, "0,0,0,2"}});
  s.execute(5.0f, 1.0f);
  EXPECT_EQ(s.cur_row, 1);
  EXPECT_EQ(s.segment_length, -1.0f);
  EXPECT_EQ(quat_of(q)->value_suggestion[3], 1.0f);
}

TEST_F(pseq_playback, one_row_sets_its_text_on_every_parameter_type)
{
  // With a single row the text is set on the parameter whatever the step: zero, forwards, far past
  // the end or backwards. The quaternion 0,0.5,0,0.5 comes back unchanged, so this path does not
  // normalise, unlike playback past the end of several rows.
  struct one_row_case {
    const char* param;
    const char* text;
    std::string expected;  // the parameter's text afterwards
  } cases[] = {
      {"f", "0.25", "0.25000000000000000000"},
      {"n", "42", "42"},
      {"s", "hello", "hello"},
      // Vector values take every element, not only the first.
      {"v3", "1,2,3", "1.00000000000000000000,2.00000000000000000000,3.00000000000000000000"},
      {"v4", "1,2,3,4",
       "1.00000000000000000000,2.00000000000000000000,3.00000000000000000000,4.00000000000000000000"},
      {"q", "0,0.5,0,0.5",
       "0.00000000000000000000,0.50000000000000000000,0.00000000000000000000,0.50000000000000000000"},
  };
  for (const one_row_case& c : cases) {
    zel_engine_param* p = in_param(comp, c.param);
    ASSERT_TRUE(p) << c.param;
    zel_param_sequence s = on(p, {{1, 1, c.text}});
    for (float step : {0.0f, 0.5f, 30.0f, -2.0f}) {
      s.execute(step, 1.0f);
      EXPECT_EQ(str(p->get_string()), c.expected) << c.param;
      EXPECT_EQ(s.cur_row, 0);
    }
  }
}

TEST_F(pseq_playback, negative_step_in_row_zero_extrapolates)
{
  zel_param_sequence s = on(f, {{2, 1, "0.0"}, {1, 1, "10.0"}});
  // Row 0 has no row before it, so the time goes below 0 and the line continues backwards: -0.5 /
  // 2 * 10 = -2.5.
  s.execute(-0.5f, 1.0f);
  EXPECT_EQ(s.time_in_row, -0.5f);
  EXPECT_EQ(shown(f), -2.5f);
}

TEST_F(pseq_playback, long_steps_cross_rows_both_ways)
{
  // 3.5 s uses up rows 0 to 2 and leaves 0.5 in row 3: 30 + 0.5 * 10 = 35. Going back 2.25 reaches
  // 1.25, which is 0.25 into row 1: 12.5.
  zel_param_sequence s = on(f, {{1, 1, "0"}, {1, 1, "10"}, {1, 1, "20"}, {1, 1, "30"}, {1, 1, "40"}});
  s.execute(3.5f, 1.0f);
  EXPECT_EQ(s.cur_row, 3);
  EXPECT_EQ(shown(f), 35.0f);
  s.execute(-2.25f, 1.0f);
  EXPECT_EQ(s.cur_row, 1);
  EXPECT_EQ(s.time_in_row, 0.25f);
  EXPECT_EQ(shown(f), 12.5f);
  // Running out of rows backwards from a later row stops at time 0 with the first value, whereas a
  // negative step that begins in row 0 extrapolates.
  s.execute(-50.0f, 1.0f);
  EXPECT_EQ(s.cur_row, 0);
  EXPECT_EQ(s.time_in_row, 0.0f);
  EXPECT_EQ(shown(f), 0.0f);
  s.execute(100.0f, 1.0f);
  EXPECT_EQ(s.cur_row, 4);
  EXPECT_EQ(s.segment_length, -1.0f);
  EXPECT_EQ(shown(f), 40.0f);
}

TEST_F(pseq_playback, empty_value_texts_write_nothing)
{
  set_float(f, 6.0f);
  zel_param_sequence s = on(f, {{1, 1, ""}, {1, 1, "3"}});
  s.execute(0.5f, 1.0f);
  EXPECT_EQ(shown(f), 6.0f);
}

TEST_F(pseq_playback, no_rows_changes_nothing)
{
  zel_param_sequence s = on(f, {});
  set_float(f, 1.0f);
  s.execute(1.0f, 1.0f);
  EXPECT_EQ(shown(f), 1.0f);
  EXPECT_EQ(s.time_in_row, 0.0f);
}

TEST_F(pseq_playback, playback_outside_shrunken_rows_starts_again)
{
  zel_param_sequence s = on(f, {{1, 1, "0"}, {1, 1, "10"}, {1, 1, "20"}});
  s.execute(2.5f, 1.0f);
  ASSERT_EQ(s.cur_row, 2);
  // cur_row is still 2 while only index 0 exists, so execute has to notice that the position lies
  // outside the list and go back to row 0.
  s.items.resize(1);  // rows taken away under the position
  s.execute(0.5f, 1.0f);
  EXPECT_EQ(s.cur_row, 0);
}

// The quaternion reader of the playback reads exactly what the quaternion helper reads.
TEST(pseq_quaternion_text, reads_as_the_quaternion_helper)
{
  std::mt19937 rng(7);
  // The comma appears four times among the 21 characters, so that many texts have several fields;
  // the backslash brings in escaped separators.
  const char alphabet[] = "0123456789,,,,\\.-e ax";
  std::vector<std::string> texts = {"", ",", ",,", ",,,", ",,,,", "1,2,3,4", "1,2,3,4,", "1,2,3,4,5", ",1,2,3",
                                    "1\\,2,3,4,5", "a,2,3,4", "0,0,1,0", "1,2,3", " 1, 2,3 ,4", "1e3,-2.5e-1,0x10,inf"};
  for (int i = 0; i < 20000; ++i) {
    std::string t;
    const int len = static_cast<int>(rng() % 16);
    for (int k = 0; k < len; ++k) t.push_back(alphabet[rng() % (sizeof alphabet - 1)]);
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    zel_string text = zs(t);
    const zel_quaternion<float> a = zel_quaternion_helper::from_string<float>(text);
    const zel_quaternion<float> b = zel_pseq_quaternion(text);
    // Comparing bit patterns lets identical NaNs match and tells -0 from 0, which == on floats
    // does not.
    EXPECT_EQ(bits(a.x), bits(b.x)) << t;
    EXPECT_EQ(bits(a.y), bits(b.y)) << t;
    EXPECT_EQ(bits(a.z), bits(b.z)) << t;
    EXPECT_EQ(bits(a.w), bits(b.w)) << t;
  }
}

// ---------------------------------------------------------------------------------------------
// Differential test against the numpy model.

namespace {

std::string number_text(std::mt19937& rng)
{
  std::uniform_real_distribution<float> v(-20.0f, 20.0f);
  char buf[64];
  // Six decimals, nine significant digits (enough to restore a float exactly), or a whole number
  // from -3 to 3.
  switch (rng() % 3) {
    case 0: std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(v(rng))); break;
    case 1: std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v(rng))); break;
    default: std::snprintf(buf, sizeof buf, "%d", static_cast<int>(rng() % 7) - 3); break;
  }
  return buf;
}

std::string quat_text(std::mt19937& rng)
{
  std::uniform_real_distribution<float> v(-1.0f, 1.0f);
  char buf[160];
  std::snprintf(buf, sizeof buf, "%.7f,%.7f,%.7f,%.7f", static_cast<double>(v(rng)), static_cast<double>(v(rng)),
                static_cast<double>(v(rng)), static_cast<double>(v(rng)));
  return buf;
}

}  // namespace

TEST_F(pseq_playback, matches_the_numpy_model)
{
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<float> delay(0.05f, 2.5f);
  std::uniform_real_distribution<float> handle(-1.0f, 1.5f);
  std::uniform_real_distribution<float> step(-1.2f, 2.0f);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);

  struct result {
    int row;
    float tir;
    float v[4];
  };
  std::ostringstream input;
  std::vector<result> ours;
  const int cases = 400;
  for (int c = 0; c < cases; ++c) {
    const bool quaternion = c % 3 == 2;
    zel_engine_param* p = quaternion ? q : f;
    const int nrows = 1 + static_cast<int>(rng() % 6);
    std::vector<row_spec> rows;
    for (int r = 0; r < nrows; ++r) {
      row_spec row;
      // About one row in 17 has no duration, so segments of length 0 are played as well.
      row.delay = rng() % 17 == 0 ? 0.0f : delay(rng);
      const int float_kinds[] = {0, 1, 2, 4, 3};
      const int quat_kinds[] = {0, 1, 2, 4};
      row.kind = quaternion ? quat_kinds[rng() % 4] : float_kinds[rng() % 5];
      row.value = rng() % 19 == 0 ? std::string() : quaternion ? quat_text(rng) : number_text(rng);
      row.h1x = unit(rng);
      row.h1y = handle(rng);
      row.h2x = unit(rng);
      row.h2y = handle(rng);
      rows.push_back(row);
    }
    // The shown value the case starts from.
    float start[4] = {unit(rng), unit(rng), unit(rng), unit(rng)};
    if (quaternion) {
      zel_module_param_quaternion* qp = quat_of(q);
      qp->check_free();
      for (int i = 0; i < 4; ++i) qp->value_suggestion[i] = qp->value_current[i] = start[i];
    } else {
      set_float(f, start[0]);
      // A float has one element. The others are zeroed here and in the recorded results, so both
      // sides can be compared over four elements.
      start[1] = start[2] = start[3] = 0.0f;
    }
    zel_param_sequence s = on(p, rows);
    const int nsteps = 1 + static_cast<int>(rng() % 12);
    input << "case " << (quaternion ? 16 : 6) << " " << nrows << " " << nsteps;
    for (float v : start) input << " " << float_hex(v);
    input << "\n";
    // An empty value is sent as a lone minus, because fields are parted by blanks and a missing
    // one would shift the handles. number_text never returns a minus without digits.
    for (const row_spec& r : rows)
      input << "row " << float_hex(r.delay) << " " << r.kind << " " << (r.value.empty() ? "-" : r.value) << " "
            << float_hex(r.h1x) << " " << float_hex(r.h1y) << " " << float_hex(r.h2x) << " " << float_hex(r.h2y)
            << "\n";
    for (int i = 0; i < nsteps; ++i) {
      const float st = rng() % 9 == 0 ? 0.0f : step(rng);
      // The whole left side is the condition: quaternions use a blend of 1 and draw no number
      // here, while floats get a random blend in about a quarter of the steps.
      const float blend = quaternion || rng() % 4 != 0 ? 1.0f : unit(rng);
      input << "step " << float_hex(st) << " " << float_hex(blend) << "\n";
      s.execute(st, blend);
      result r;
      r.row = s.cur_row;
      r.tir = s.time_in_row;
      for (int k = 0; k < 4; ++k)
        r.v[k] = quaternion ? quat_of(q)->value_suggestion[k] : (k == 0 ? float_of(f)->value_suggestion[0] : 0.0f);
      ours.push_back(r);
    }
  }
  const std::vector<std::string> lines =
      zel_test::run_python_model(std::string(ZEL_TEST_SOURCE_DIR) + "/param_sequence_model.py", input.str());
  // A model that fails or stops early must end the test here, since the loop below pairs its lines
  // with ours by index.
  ASSERT_EQ(lines.size(), ours.size()) << "the model did not run";
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::vector<std::string> w = zel_test::words(lines[i]);
    ASSERT_EQ(w.size(), 7u);
    EXPECT_EQ(std::stoi(w[1]), ours[i].row) << "step " << i;
    // Times and values are compared as hex text without any tolerance, so a difference in the last
    // bit fails.
    EXPECT_EQ(w[2], float_hex(ours[i].tir)) << "step " << i;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(w[3 + k], float_hex(ours[i].v[k])) << "step " << i << " element " << k;
  }
}
