// Parameter sequence text form: the worked texts byte for byte, the reading rules for odd
// and malformed texts, and round trips.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pseq_test_support.h"
#include "sequence/zel_param_sequence.h"
#include "sequence/zel_param_sequence_internal.h"

using namespace pseq_test;

namespace {

// Checks the text form of a sequence in both directions: dump turns rows into text, and inject
// reads text into rows. Bars part the rows and semicolons part the fields delay, interpolation and
// value; the value is base64, and for interpolation 4 it also packs in both handles behind colons.
// The tests build rows or texts by hand, pass them through a sequence with no parameter assigned,
// and compare strings or fields. One test switches the process's numeric locale and returns to C
// before checking its results.
zel_param_sequence_item row(float delay, int kind, const std::string& value, float h1x = 0, float h1y = 0,
                            float h2x = 0, float h2y = 0)
{
  zel_param_sequence_item r;
  r.delay = delay;
  r.interpolation = kind;
  r.value = zs(value);
  r.handle1 = zel_vector3<float>(h1x, h1y, 0);
  r.handle2 = zel_vector3<float>(h2x, h2y, 0);
  return r;
}

std::string dump_of(const std::vector<zel_param_sequence_item>& rows)
{
  zel_param_sequence s;
  s.items = rows;
  return str(s.dump());
}

zel_param_sequence injected(const std::string& text)
{
  zel_param_sequence s;
  s.inject(zs(text));
  return s;
}

}  // namespace

TEST(pseq_text, worked_examples)
{
  EXPECT_EQ(dump_of({row(2, 1, "0.500000"), row(1, 0, "1.000000")}),
            "2.000000;1;MC41MDAwMDA=|1.000000;0;MS4wMDAwMDA=");
  // Only interpolation 4 carries handles: the delay and kind fields keep their form, and the
  // base64 grows to hold x and y of both handles with six decimals. Their z is not written.
  EXPECT_EQ(dump_of({row(2, 4, "0.500000", 0.25f, 0.5f, 0.75f, 1.0f), row(1, 0, "1.000000")}),
            "2.000000;4;MC41MDAwMDA6MC4yNTAwMDAsMC41MDAwMDA6MC43NTAwMDAsMS4wMDAwMDA=|1.000000;0;MS4wMDAwMDA=");
  EXPECT_EQ(dump_of({row(1.5f, 2, "0,0,0,1"), row(1, 0, "0,1,0,0")}), "1.500000;2;MCwwLDAsMQ==|1.000000;0;MCwxLDAsMA==");
}

TEST(pseq_text, worked_examples_read_back)
{
  zel_param_sequence s = injected("2.000000;4;MC41MDAwMDA6MC4yNTAwMDAsMC41MDAwMDA6MC43NTAwMDAsMS4wMDAwMDA=|1.000000;0;MS4wMDAwMDA=");
  ASSERT_EQ(s.items.size(), 2u);
  EXPECT_EQ(s.items[0].delay, 2.0f);
  EXPECT_EQ(s.items[0].interpolation, 4);
  EXPECT_EQ(str(s.items[0].value), "0.500000");
  EXPECT_EQ(s.items[0].handle1.x, 0.25f);
  EXPECT_EQ(s.items[0].handle1.y, 0.5f);
  EXPECT_EQ(s.items[0].handle2.x, 0.75f);
  EXPECT_EQ(s.items[0].handle2.y, 1.0f);
  EXPECT_EQ(str(s.items[1].value), "1.000000");
  EXPECT_EQ(s.items[1].interpolation, 0);
}

namespace {

// A locale with a decimal comma: an installed one, or one built into HOME with localedef.
bool use_decimal_comma_locale()
{
  // setlocale returns null and changes nothing when a locale is not installed. The first success
  // stays in force for the caller.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
    if (std::setlocale(LC_NUMERIC, name)) return true;
  const char* home = std::getenv("HOME");
  if (!home) return false;
  const std::string dir = std::string(home) + "/locales";
  const std::string command =
      "mkdir -p " + dir + " && localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return false;
  // Must come before the setlocale call, since glibc searches LOCPATH when it loads a locale.
  setenv("LOCPATH", dir.c_str(), 1);
  return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

}  // namespace

TEST(pseq_text, numbers_ignore_the_process_locale)
{
  if (!use_decimal_comma_locale()) GTEST_SKIP() << "no locale with a decimal comma available";
  // Proves that printf now really writes a comma; otherwise the checks below could pass without
  // testing anything.
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  ASSERT_EQ(std::string(probe), "0,5");
  // Writing, reading and the playback readers all run while the comma locale is active, and their
  // results are only stored. The expectations on them follow the return to C.
  const std::string text = dump_of({row(2.5f, 4, "x", 0.25f, 0.5f, 0.75f, 1.0f)});
  zel_param_sequence s = injected("2.500000;1;" + b64("1") + "|1;4;" + b64("0.5:0.25,0.5:0.75,1.5"));
  // Playback reads its value texts the same way.
  const double value = zel_pseq_strtod(zel_string("1.5"));
  const zel_quaternion<float> q = zel_pseq_quaternion(zel_string("0.5,0,0,0.25"));
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(value, 1.5);
  EXPECT_EQ(q.x, 0.5f);
  EXPECT_EQ(q.w, 0.25f);
  EXPECT_EQ(text, "2.500000;4;" + b64("x:0.250000,0.500000:0.750000,1.000000"));
  EXPECT_EQ(s.items[0].delay, 2.5f);
  EXPECT_EQ(s.items[1].handle2.y, 1.5f);
}

TEST(pseq_text, sequence_edge_cases)
{
  EXPECT_EQ(dump_of({}), "");
  EXPECT_EQ(dump_of({row(1, 0, "")}), "1.000000;0;");
  // Delays have six decimals, so anything below half a millionth is written as zero.
  EXPECT_EQ(dump_of({row(0.0000004f, 1, "a")}), "0.000000;1;" + b64("a"));
  EXPECT_EQ(dump_of({row(-0.5f, 1, "a")}), "-0.500000;1;" + b64("a"));
  // Writing keeps the value at interpolation 5; it is the reader that drops it, as reading_table
  // shows.
  EXPECT_EQ(dump_of({row(1, 5, "kept")}), "1.000000;5;" + b64("kept"));
  // Separators and blanks in a value text travel inside its base64.
  EXPECT_EQ(dump_of({row(1, 1, "a|b;c d:e")}), "1.000000;1;" + b64("a|b;c d:e"));
}

namespace {

struct read_case {
  const char* name;
  std::string text;
  // Expected rows as "delay/kind/value/h1x,h1y,h1z/h2x,h2y,h2z".
  std::vector<std::string> rows;
};

std::string describe(const zel_param_sequence_item& r)
{
  char buf[256];
  // All three components of both handles are printed, so a number that lands in z shows up too. %g
  // shortens 0.1f to 0.1, which keeps the table readable.
  std::snprintf(buf, sizeof buf, "%g/%d/%s/%g,%g,%g/%g,%g,%g", static_cast<double>(r.delay), r.interpolation,
                str(r.value).c_str(), static_cast<double>(r.handle1.x), static_cast<double>(r.handle1.y),
                static_cast<double>(r.handle1.z), static_cast<double>(r.handle2.x), static_cast<double>(r.handle2.y),
                static_cast<double>(r.handle2.z));
  return buf;
}

}  // namespace

// Every text reads into rows; odd and malformed texts included (run under ASan as well).
TEST(pseq_text, reading_table)
{
  const std::string one = b64("1.000000");
  // Text before a bar counts as a row even when empty, but a final bar adds no row after it. The
  // interpolation is read as a number and truncated, 4.9 to 4; a huge one stops at 2147483647, and
  // from 5 upward the value is dropped. An escaped semicolon does not split, so that delay field
  // still reads as 1. A third handle number goes to z, yet with four numbers z stays 0.
  const read_case cases[] = {
      {"empty", "", {}},
      {"bar alone", "|", {"0/0//0,0,0/0,0,0"}},
      {"trailing bar", "1.000000;0;" + one + "|", {"1/0/1.000000/0,0,0/0,0,0"}},
      {"two bars", "1;0;" + one + "||2;1;" + one, {"1/0/1.000000/0,0,0/0,0,0", "0/0//0,0,0/0,0,0", "2/1/1.000000/0,0,0/0,0,0"}},
      {"leading bar", "|1;0;" + one, {"0/0//0,0,0/0,0,0", "1/0/1.000000/0,0,0/0,0,0"}},
      {"empty value", "1.000000;0;", {"1/0//0,0,0/0,0,0"}},
      {"only a delay", "2.5", {"2.5/0//0,0,0/0,0,0"}},
      {"float interpolation", "1;1.000000;" + one, {"1/1/1.000000/0,0,0/0,0,0"}},
      {"interpolation 4.9 is bezier", "1;4.9;" + b64("2:0.1,0.2:0.3,0.4"), {"1/4/2/0.1,0.2,0/0.3,0.4,0"}},
      {"interpolation without a number", "1;x;" + one, {"1/0/1.000000/0,0,0/0,0,0"}},
      {"interpolation 3 keeps its value", "1;3;" + one, {"1/3/1.000000/0,0,0/0,0,0"}},
      {"negative interpolation keeps its value", "1;-2;" + one, {"1/-2/1.000000/0,0,0/0,0,0"}},
      {"interpolation 5 loses its value", "1;5;" + one, {"1/5//0,0,0/0,0,0"}},
      {"huge interpolation", "1;99999999999999999999;" + one, {"1/2147483647//0,0,0/0,0,0"}},
      {"delay with junk", "1.5abc;1;" + one, {"1.5/1/1.000000/0,0,0/0,0,0"}},
      {"delay in exponent form", "2.5e-1;1;" + one, {"0.25/1/1.000000/0,0,0/0,0,0"}},
      {"no number at all", "abc;def;ghi", {"0/0/" + str(base64_decode(zs("ghi"))) + "/0,0,0/0,0,0"}},
      {"extra fields ignored", "1;1;" + one + ";junk;more", {"1/1/1.000000/0,0,0/0,0,0"}},
      {"escaped semicolon", "1\\;2;1;" + one, {"1/1/1.000000/0,0,0/0,0,0"}},
      {"bezier without colon", "1;4;" + b64("0.5"), {"1/4/0.5/0,0,0/0,0,0"}},
      {"bezier one colon", "1;4;" + b64("0.5:0.2"), {"1/4/0.5/0.2,0,0/0,0,0"}},
      {"bezier three numbers in a handle", "1;4;" + b64("0.5:0.1,0.2,0.3:1,2"), {"1/4/0.5/0.1,0.2,0.3/1,2,0"}},
      {"bezier four numbers in a handle", "1;4;" + b64("0.5:0.1,0.2,0.3,0.4"), {"1/4/0.5/0.1,0.2,0/0,0,0"}},
      {"bezier extra parts", "1;4;" + b64("0.5:1,1:2,2:3,3"), {"1/4/0.5/1,1,0/2,2,0"}},
      {"bezier escaped colon", "1;4;" + b64("v\\:0.1,0.2:0.3,0.4"), {"1/4/v\\:0.1,0.2/0.3,0.4,0/0,0,0"}},
      {"linear with a bezier value", "1;1;" + b64("0.5:0.1,0.2:0.3,0.4"), {"1/1/0.5:0.1,0.2:0.3,0.4/0,0,0/0,0,0"}},
      {"not base64", "1;1;!!!", {"1/1/" + str(base64_decode(zs("!!!"))) + "/0,0,0/0,0,0"}},
      {"blank inside", "1; 1;" + one, {"1/1/1.000000/0,0,0/0,0,0"}},
  };
  for (const read_case& c : cases) {
    zel_param_sequence s = injected(c.text);
    std::vector<std::string> got;
    for (const auto& r : s.items) got.push_back(describe(r));
    EXPECT_EQ(got, c.rows) << c.name;
    EXPECT_EQ(s.total_time, 0.0f) << c.name;
    // Whatever it read plays and writes back without trouble.
    s.execute(0.5f, 1.0f);
    // Together with the 0.5 before, these steps run back past the start and forward past the end,
    // over odd kinds and zero delays. No value is checked; the calls only have to finish.
    s.execute(-2.0f, 1.0f);
    s.execute(40.0f, 1.0f);
    (void)s.dump();
  }
}

TEST(pseq_text, inject_replaces_seeded_rows_and_leaves_the_playback)
{
  zel_param_sequence s;
  s.items = {row(3, 1, "0.5"), row(3, 1, "0.5")};
  // A leftover total is planted to show that inject clears it even when the text yields no rows.
  s.total_time = 3.0f;
  s.time_in_row = 0.0f;
  s.inject(zs(""));
  EXPECT_TRUE(s.items.empty());
  EXPECT_EQ(s.total_time, 0.0f);
  EXPECT_EQ(str(s.dump()), "");
}

TEST(pseq_text, bezier_value_with_a_colon_splits_differently_on_the_way_back)
{
  zel_param_sequence s;
  // The dump joins a:b and the handles into four parts at colons, and the reader uses the first
  // three: a as the value, b as handle1 and 0.25,0.5 as handle2. The real second handle is lost.
  s.items = {row(1, 4, "a:b", 0.25f, 0.5f, 0.75f, 1.0f)};
  zel_param_sequence back = injected(str(s.dump()));
  ASSERT_EQ(back.items.size(), 1u);
  EXPECT_EQ(str(back.items[0].value), "a");
  EXPECT_EQ(back.items[0].handle1.x, 0.0f);  // "b" holds no number
  EXPECT_EQ(back.items[0].handle2.x, 0.25f);
  EXPECT_EQ(back.items[0].handle2.y, 0.5f);
}

TEST(pseq_text, round_trip_is_stable)
{
  zel_param_sequence s;
  // The rows include separators inside a value, a negative delay and an empty value. Under
  // interpolation 3 the colons survive, because only 4 splits at them.
  s.items = {row(2, 1, "0.5"),
             row(0.125f, 4, "-3.25", 0.1f, -0.2f, 0.9f, 0.35f),
             row(1e-7f, 0, "x|y;z"),
             row(-4, 2, ""),
             row(7, 7, "dropped"),
             row(1, 3, "a:b:c")};
  const std::string first = str(s.dump());
  zel_param_sequence again = injected(first);
  // The first two texts differ, as the row with interpolation 7 loses its value on the first
  // reading. After that another round changes nothing, so stability is checked on the second text.
  const std::string second = str(again.dump());
  EXPECT_EQ(str(injected(second).dump()), second);
  EXPECT_EQ(again.items.size(), s.items.size());
  EXPECT_EQ(str(again.items[4].value), "");  // interpolation 5 and above come back empty
  EXPECT_EQ(again.items[2].delay, 0.0f);     // six decimals
}
