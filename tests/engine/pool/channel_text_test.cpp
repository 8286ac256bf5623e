// The master channel text: the worked example byte for byte, dump and inject of odd texts,
// round trips, the cursor after inject, the texts that are refused, and the channel lines of
// a state.
#include <gtest/gtest.h>

#include <random>

#include "pool_test_support.h"

using namespace pool_test;

namespace {

// Checks the text form of a channel in both directions, using a view of its rows that can be
// compared with plain equality. A channel is rows joined by bars, a row is slot length, active
// length, name and time map joined by semicolons, and the last two are base64. Inject reads such a
// text, looks up each name in the pool and replays the cursor, while dump writes the text back
// from the stored names. The last test sends the same text through commands and a whole saved
// state.
const std::string map_text = "1.000000;1.000000;MC4wMDAwMDA=|0.000000;1.000000;MS4wMDAwMDA=";
// The map has bars and semicolons of its own. Encoded as base64 it contains neither, so it can sit
// inside a row without splitting it.
const std::string B = "MS4wMDAwMDA7MS4wMDAwMDA7TUM0d01EQXdNREE9fDAuMDAwMDAwOzEuMDAwMDAwO01TNHdNREF3TURBPQ==";

class text : public ::testing::Test {
 protected:
  engine_fixture fx;
  zel_param_sequence_list* intro = nullptr;
  zel_master_sequence_channel ch;

  void SetUp() override
  {
    fx.add("cam");
    intro = fx.ramp_list("intro", {{"cam", "f"}}, 8.0f);
    ch.engine = static_cast<zel_engine_abs*>(fx.engine.get());
  }
  struct row_view {
    float slot, active;
    std::string name;
    zel_param_sequence_list* list;
    std::string map;
    bool operator==(const row_view& o) const
    {
      // The floats are compared exactly and the list by address, so equal views mean the same list
      // object and not merely the same name.
      return slot == o.slot && active == o.active && name == o.name && list == o.list && map == o.map;
    }
  };
  static std::vector<row_view> view(zel_master_sequence_channel& c)
  {
    std::vector<row_view> out;
    for (auto& r : c.lines)
      out.push_back({r->slot_length, r->active_length, str(r->list_name), r->pool_list, str(r->time_sequence.get_string())});
    return out;
  }
};

TEST_F(text, the_default_time_map_and_its_base64)
{
  EXPECT_EQ(map_text.size(), 61u);
  // Base64 writes 4 characters for every 3 bytes begun: 61 bytes make 21 groups, and 21 * 4 = 84.
  EXPECT_EQ(B.size(), 84u);
  EXPECT_EQ(b64(map_text), B);
  zel_sequence_master_channel_item r;
  EXPECT_EQ(str(r.time_sequence.get_string()), map_text);
}

TEST_F(text, a_new_channel_dumps_its_single_row)
{
  zel_master_sequence_channel fresh;
  EXPECT_EQ(str(fresh.dump()), "1.000000;0.000000;;" + B);
}

TEST_F(text, the_worked_example)
{
  ch.lines.clear();
  for (int i = 0; i < 2; ++i) ch.lines.emplace_back(new zel_sequence_master_channel_item);
  ch.lines[0]->slot_length = 4.0f;
  ch.lines[0]->active_length = 2.5f;
  // Only the name is set, not the list pointer. Dump works from the name, and the inject further
  // down has to find the list by itself.
  ch.lines[0]->list_name = zs("intro");
  ch.lines[1]->slot_length = 1.0f;
  ch.lines[1]->active_length = 0.0f;
  const std::string expected = "4.000000;2.500000;aW50cm8=;" + B + "|1.000000;0.000000;;" + B;
  // Row 0 takes three fields of 9 characters including their semicolons plus 84 for the map, 111
  // in all. Row 1 takes 9 + 9 + 1 + 84 = 103, and the bar between them brings the sum to 215.
  EXPECT_EQ(expected.size(), 215u);
  EXPECT_EQ(str(ch.dump()), expected);

  zel_master_sequence_channel back;
  back.engine = ch.engine;
  back.inject(zs(expected));
  EXPECT_EQ(view(back), (std::vector<row_view>{{4.0f, 2.5f, "intro", intro, map_text}, {1.0f, 0.0f, "", nullptr, map_text}}));
  EXPECT_EQ(str(back.dump()), expected);
}

TEST_F(text, inject_of_odd_texts)
{
  // A row read from text starts with a slot of 0, unlike a newly constructed row, whose slot is 1.
  // The default time map is the same in both.
  const row_view plain{0.0f, 0.0f, "", nullptr, map_text};
  struct row {
    const char* what;
    std::string text;
    std::vector<row_view> rows;
  };
  const std::string bent = "3.000000;2.000000;" + b64("9.000000") + "|0.000000;1.000000;" + b64("1.000000");
  // A closing separator adds nothing, so one semicolon can matter a great deal: "1;1;;" has three
  // fields and keeps the default map, while "1;1;;;" has a fourth, empty field and gets an empty
  // map. In the same way "1;1;;|" is one row, but two bars in the middle of a text enclose an
  // empty one. Numbers are read up to the first character that does not fit, and a word reads as
  // 0.
  const std::vector<row> table = {
      {"empty text", "", {plain}},
      {"a lone number", "2.5", {{2.5f, 0.0f, "", nullptr, map_text}}},
      {"two numbers", "2.5;1.25", {{2.5f, 1.25f, "", nullptr, map_text}}},
      {"three fields keep the default map", "1;2;" + b64("intro"), {{1.0f, 2.0f, "intro", intro, map_text}}},
      {"the fourth field is the map", "1;2;;" + b64(bent), {{1.0f, 2.0f, "", nullptr, bent}}},
      {"a fifth field is ignored", "1;2;;" + b64(bent) + ";junk;more", {{1.0f, 2.0f, "", nullptr, bent}}},
      {"a trailing bar adds no row", "1;1;;|", {{1.0f, 1.0f, "", nullptr, map_text}}},
      {"two bars make an empty row", "1;1;;||2;2;;", {{1, 1, "", nullptr, map_text}, plain, {2, 2, "", nullptr, map_text}}},
      {"a bar alone is one row", "|", {plain}},
      {"six decimals", "1.23456789;0.0000004", {{1.23456789f, 0.0000004f, "", nullptr, map_text}}},
      {"numbers with tails", "1.5abc;2x", {{1.5f, 2.0f, "", nullptr, map_text}}},
      {"words are no numbers", "abc;;", {plain}},
      {"negative lengths", "-2;-3", {{-2.0f, -3.0f, "", nullptr, map_text}}},
      {"an unknown name", ";;" + b64("outro"), {{0, 0, "outro", nullptr, map_text}}},
      {"an empty map field gives an empty map", "1;1;;;", {{1, 1, "", nullptr, ""}}},
      {"a last semicolon adds no field", "1;1;;", {{1, 1, "", nullptr, map_text}}},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.what);
    ch.inject(zs(r.text));
    std::vector<row_view> got = view(ch);
    // An empty map field reads as a sequence without rows; compare the text it gives.
    if (std::string(r.what) == "an empty map field gives an empty map") {
      ASSERT_EQ(got.size(), 1u);
      zel_sequence none;
      none.set_string(zel_string());
      EXPECT_EQ(got[0].map, str(none.get_string()));
      got[0].map = "";
    }
    EXPECT_EQ(got, r.rows);
    EXPECT_GE(ch.line_index, 0);
    EXPECT_LT(static_cast<size_t>(ch.line_index), ch.lines.size());
  }
  // Six decimals on the way out.
  ch.inject(zs("1.23456789;0.0000004"));
  // Two numbers of 8 characters with their semicolons make 18. The channel keeps the full float,
  // but dump rounds to six decimals, so 0.0000004 is lost at this point and not while reading.
  EXPECT_EQ(str(ch.dump()).substr(0, 18), "1.234568;0.000000;");
}

TEST_F(text, names_that_match_no_list_survive_dump_and_inject)
{
  const std::string t = "1.000000;1.000000;" + b64("gone") + ";" + B;
  ch.inject(zs(t));
  // The name stays in the row although no list was found; without it a dump would lose the
  // reference for good.
  EXPECT_EQ(ch.lines[0]->pool_list, nullptr);
  EXPECT_EQ(str(ch.dump()), t);
  zel_master_sequence_channel again;
  again.inject(ch.dump());
  EXPECT_EQ(str(again.dump()), t);
  // Once the list exists, the next inject finds it.
  fx.ramp_list("gone", {{"cam", "g"}}, 2.0f);
  // The text is injected again because that is the step that looks the name up; the row then
  // points to the new list.
  ch.inject(zs(t));
  EXPECT_EQ(ch.lines[0]->pool_list, fx.pool->get_sequence_list_by_name(zs("gone")));
}

TEST_F(text, random_channels_round_trip)
{
  std::mt19937 rng(5);
  fx.ramp_list("a", {{"cam", "g"}}, 3.0f);
  // The last name contains both separators and a blank. It has to come back whole, which works
  // only because names are encoded.
  const std::vector<std::string> names = {"intro", "a", "", "x|y;z w"};
  for (int round = 0; round < 100; ++round) {
    zel_master_sequence_channel c;
    c.engine = ch.engine;
    c.lines.clear();
    const size_t n = 1 + rng() % 6;
    for (size_t i = 0; i < n; ++i) {
      std::unique_ptr<zel_sequence_master_channel_item> r(new zel_sequence_master_channel_item);
      // A step of 1/64 is 0.015625, exactly six decimals, so values from -156.25 to 156.25 pass
      // through the text without loss. The active lengths use 1/16 for the same reason.
      r->slot_length = static_cast<float>(static_cast<int>(rng() % 20001) - 10000) / 64.0f;
      r->active_length = static_cast<float>(rng() % 10000) / 16.0f;
      r->list_name = zs(names[rng() % names.size()]);
      r->pool_list = fx.pool->get_sequence_list_by_name(r->list_name);
      if (rng() % 2)
        r->time_sequence.set_string(zs("0.500000;2.000000;" + b64(std::to_string(rng() % 100)) + "|0.000000;0.000000;" + b64("1")));
      c.lines.push_back(std::move(r));
    }
    const zel_string t = c.dump();
    // The text travels as a single word of a command, so a blank anywhere in it would cut it
    // short.
    EXPECT_EQ(str(t).find(' '), std::string::npos);
    zel_master_sequence_channel d;
    d.engine = ch.engine;
    d.inject(t);
    EXPECT_EQ(view(d), view(c));
    EXPECT_EQ(str(d.dump()), str(t));
  }
}

TEST_F(text, inject_leaves_the_cursor_on_a_row)
{
  ch.inject(zs("1;1;|1;1;|1;1;|1;1;|1;1;"));
  // 4.5 s over slots of 1 lands in row 1 at 3.5. Three calls of zero then reach row 4 at 0.5, and
  // the other two change nothing because that is the last row.
  ch.run(4.5f);
  for (int i = 0; i < 5; ++i) ch.run(0.0f);
  ASSERT_EQ(ch.line_index, 4);
  ch.inject(zs("2;2;" + b64("intro") + "|3;3;"));
  EXPECT_EQ(ch.channel_time, 4.5f);  // replayed to the same channel time
  EXPECT_EQ(ch.line_index, 1);       // 4.5 s: row 1 at 2.5 (one row per call)
  EXPECT_EQ(ch.line_time, 2.5f);
  // Row 1 is the last of the new rows, so it keeps growing past its slot of 3 and the index must
  // not run off the end.
  for (int i = 0; i < 10; ++i) ch.run(0.25f);
  EXPECT_EQ(ch.line_index, 1);
}

TEST_F(text, texts_that_are_refused_leave_the_rows)
{
  ch.inject(zs("4;2;" + b64("intro")));
  const auto before = view(ch);
  std::string many;
  // The bars number one more than the limit. A text of n bars is n empty rows, since the closing
  // bar adds none, so this is the smallest text with too many rows.
  for (size_t i = 0; i <= zel_master_sequence_channel::max_rows; ++i) many += "|";
  // A text is taken whole or not at all: in the fifth case the first row is fine, yet it must not
  // replace anything. The values inside the encoded map are held to the same rule, and 1e39 counts
  // as infinite because it is beyond float.
  const std::vector<std::string> refused = {
      "inf;1;;",
      "1;nan;;",
      "-inf",
      "1e39;1",
      "1;1;;|2;infinity;;",
      "1;1;;" + b64("1.000000;1.000000;" + b64("nan") + "|0.000000;1.000000;" + b64("1")),
      "1;1;;" + b64("inf;1.000000;" + b64("0") + "|0.000000;1.000000;" + b64("1")),
      many,
  };
  for (const std::string& t : refused) {
    SCOPED_TRACE(t.substr(0, 40));
    ch.inject(zs(t));
    EXPECT_EQ(view(ch), before);
  }
  // The largest number of rows is accepted.
  ch.inject(zs(many.substr(0, zel_master_sequence_channel::max_rows)));
  EXPECT_EQ(ch.lines.size(), zel_master_sequence_channel::max_rows);
}

TEST_F(text, channels_travel_in_state_lines_and_replies)
{
  const std::string t = "4.000000;2.500000;aW50cm8=;" + B + "|1.000000;0.000000;;" + B;
  EXPECT_EQ(fx.run("mseq_channel inject verse " + t), lines{});
  ASSERT_NE(fx.channel("verse"), nullptr);
  EXPECT_EQ(fx.channel("verse")->lines[0]->pool_list, intro);
  EXPECT_EQ(fx.run("mseq_channel inject_get verse"), lines{"mseq_channel_ok inject_get verse " + t});
  fx.run("mseq_channel add chorus");
  zel_command_queue q;
  fx.list->dump_master_channels_to_command_list(q);
  // The channel added second is expected first, so a dump does not follow the order of creation.
  EXPECT_EQ(drain(q), (lines{"mseq_channel inject chorus 1.000000;0.000000;;" + B, "mseq_channel inject verse " + t}));

  // A state: the pool's lines come first, so the channel finds its list again.
  zel_command_queue state;
  fx.pool->dump_to_command_list(state);
  fx.list->dump_master_channels_to_command_list(state);
  const lines script = drain(state);
  engine_fixture other;
  other.add("cam");
  other.run(script);
  ASSERT_NE(other.channel("verse"), nullptr);
  // The second engine has a list object of its own, so the pointer is compared with that engine's
  // pool and not with intro.
  EXPECT_EQ(other.channel("verse")->lines[0]->pool_list, other.pool->get_sequence_list_by_name(zs("intro")));
  EXPECT_EQ(other.run("mseq_channel inject_get verse"), lines{"mseq_channel_ok inject_get verse " + t});
}

}  // namespace
