/*
 * Checks the engine's string class both as text and as stored bytes, capacity and growth step. A 0
 * byte at the end of the storage is a terminator that size() leaves out, so one helper reads the
 * counted text and another the raw bytes, terminator included. Strings with a 0 in the middle show
 * which operations keep it, skip it or stop there. The last test feeds a string parts of its own
 * storage, where the source can change while it is being read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "foundation/zel_string.h"

namespace {

// A string holding exactly these bytes (0 bytes included), built without push_back.
zel_string bytes(const std::string& s)
{
  zel_string r;
  // Writing at index used extends the array by one. push_back would lose an inner 0, since it
  // takes a 0 at the end for a terminator and writes over it.
  for (char c : s) r.chars[r.chars.used] = c;
  return r;
}

std::string stored(const zel_string& s)
{
  return std::string(s.chars.elements ? s.chars.elements : "", s.chars.used);
}

std::string text(const zel_string& s)
{
  return std::string(s.chars.elements ? s.chars.elements : "", s.size());
}

// The length is given because construction from a bare literal would end at the inner 0.
const std::string s_with_zero("ab\0cd", 5);

}  // namespace

TEST(String, EmptyFormsHoldNoStorageAndCompareEqual)
{
  zel_string a, b;
  EXPECT_EQ(a.chars.elements, nullptr);
  EXPECT_EQ(a.chars.growth_step, 1u);
  EXPECT_TRUE(a == b);
  // The comparison stored a terminator in both operands, so two strings without storage now hold
  // one 0 byte each while their size stays 0.
  EXPECT_EQ(stored(a), std::string(1, '\0'));
  EXPECT_EQ(stored(b), std::string(1, '\0'));
  EXPECT_EQ(a.size(), 0u);

  const char* null_text = nullptr;
  zel_string from_null(null_text), from_empty("");
  EXPECT_EQ(from_null.chars.elements, nullptr);
  EXPECT_EQ(from_empty.chars.elements, nullptr);
  EXPECT_EQ(from_empty.chars.allocated, 0u);

  zel_string zero('\0');
  EXPECT_EQ(zero.size(), 0u);
  EXPECT_EQ(zero.chars.used, 1u);
  EXPECT_EQ(zero.chars.allocated, 1u);
  EXPECT_TRUE(zero == zel_string());
}

TEST(String, CapacitiesGrowByTheArrayRule)
{
  zel_string s("abcdefgh");  // built one byte at a time
  // Storage grows by a step that starts at 1 and doubles: 1 + 2 + 4 + 8 = 15 for eight bytes.
  EXPECT_EQ(s.chars.allocated, 15u);
  zel_string c(s);  // sized exactly
  EXPECT_EQ(c.chars.allocated, 8u);
  zel_string d;
  d = s;
  EXPECT_EQ(d.chars.allocated, 8u);
  s.zero_add();
  zel_string e(s);  // the terminator is not copied
  EXPECT_EQ(e.chars.used, 8u);
  EXPECT_EQ(e.chars.allocated, 8u);
  zel_string one('x');
  EXPECT_EQ(one.chars.allocated, 1u);
}

TEST(String, TerminatorIsStoredOnDemandAndDroppedByAppends)
{
  zel_string s("abc");
  EXPECT_STREQ(s.zero_add(), "abc");
  EXPECT_EQ(s.size(), 3u);
  EXPECT_EQ(s.chars.used, 4u);
  s.zero_add();
  EXPECT_EQ(s.chars.used, 4u);
  s += "d";
  EXPECT_EQ(stored(s), "abcd");

  zel_string p("ab");
  p.push_back('\0');
  EXPECT_EQ(p.size(), 2u);
  p.push_back('x');
  EXPECT_EQ(stored(p), "abx");

  zel_string q("xy");
  q.zero_add();
  // pop_back passes over the terminator and returns the last real character; on an empty string it
  // returns 0 and the size stays 0.
  EXPECT_EQ(q.pop_back(), 'y');
  EXPECT_EQ(stored(q), "x");
  EXPECT_EQ(q.pop_back(), 'x');
  EXPECT_EQ(q.pop_back(), 0);
  EXPECT_EQ(q.size(), 0u);
}

TEST(String, AssignmentReplacesStorage)
{
  zel_string s("hello");
  s = s;
  EXPECT_EQ(stored(s), "hello");
  s = "";
  EXPECT_EQ(s.chars.elements, nullptr);
  EXPECT_EQ(s.chars.growth_step, 1u);
  s = "abc";
  EXPECT_EQ(stored(s), "abc");
  // Assigning "" reset the growth step, so three bytes take 1 + 2 = 3 again.
  EXPECT_EQ(s.chars.allocated, 3u);
  const char* null_text = nullptr;
  s = null_text;
  EXPECT_EQ(s.size(), 0u);
  zel_string t("long text");
  s = t;
  EXPECT_EQ(s.chars.allocated, 9u);
  EXPECT_EQ(s.chars.growth_step, 2u);
}

// The three concatenations treat 0 bytes differently, on purpose.
TEST(String, ConcatenationZeroByteRules)
{
  const zel_string s = bytes(s_with_zero);
  ASSERT_EQ(s.size(), 5u);
  struct row {
    const char* name;
    zel_string result;
    std::string expected;
  };
  const row rows[] = {
      {"string + string skips left zeros", s + zel_string("x"), "abcdx"},
      {"string + cstring stops at left zero", s + "x", "abx"},
      {"cstring + string keeps right zeros", "x" + s, std::string("xab\0cd", 6)},
      {"right zeros kept", zel_string("x") + s, std::string("xab\0cd", 6)},
      {"terminated left", [] { zel_string t("ab"); t.zero_add(); return t + zel_string("c"); }(), "abc"},
      {"terminated left, cstring", [] { zel_string t("ab"); t.zero_add(); return t + "c"; }(), "abc"},
      {"copy keeps zeros", zel_string(s), s_with_zero},
      {"append keeps zeros", [&] { zel_string t("x"); t += s; return t; }(), std::string("xab\0cd", 6)},
  };
  for (const row& r : rows) {
    // Raw bytes are compared, so a terminator left in the middle or at the end of a result would
    // show.
    EXPECT_EQ(stored(r.result), r.expected) << r.name;
    EXPECT_EQ(r.result.size(), r.expected.size()) << r.name;
  }
  EXPECT_EQ(stored(s), s_with_zero);  // operands unchanged
}

TEST(String, Substr)
{
  struct row {
    int start, length;
    const char* expected;
  };
  // A negative start counts from the end: -2 in five characters is index 3. A negative length runs
  // to the end, and so does one that is too long.
  const row rows[] = {
      {1, 2, "bc"}, {3, -1, "de"}, {-2, -1, "de"}, {-3, 1, "c"}, {-2, 9, "de"},
      {5, 1, ""},   {2, 0, ""},    {1, -7, "bcde"}, {0, -1, "abcde"}, {-5, 2, "ab"},
      {6, 1, ""},   {0, 100, "abcde"},
  };
  for (const row& r : rows) {
    zel_string s("abcde");
    s.zero_add();
    const zel_string got = s.substr(r.start, r.length);
    EXPECT_EQ(text(got), r.expected) << r.start << "," << r.length;
    EXPECT_EQ(s.chars.used, 5u);  // the terminator is dropped first
  }
  zel_string empty;
  EXPECT_EQ(empty.substr(0, 3).size(), 0u);
  zel_string z = bytes(s_with_zero);
  const zel_string cut = z.substr(0, -1);
  EXPECT_EQ(text(cut), "abcd");
  EXPECT_EQ(cut.size(), 4u);
  zel_string tail = bytes(std::string("ab\0", 3) + "x");
  EXPECT_EQ(tail.substr(0, 3).size(), 2u);  // a 0 at the very end stays as terminator
}

// find never backs up after a partial match.
TEST(String, FindScansForwardOnce)
{
  struct row {
    const char* hay;
    const char* needle;
    int start;
    int expected;
  };
  // In "aab" the second a fails against the b of "ab" and is used up by that, so the match
  // starting there is missed. An empty needle gives 0 whatever the start.
  const row rows[] = {
      {"aab", "ab", 0, -1}, {"aaab", "aab", 0, -1}, {"xab", "ab", 0, 1},  {"aaa", "aa", 0, 0},
      {"abc", "c", 3, -1},  {"abc", "a", -1, -1},   {"abc", "", 7, 0},    {"", "", 0, 0},
      {"", "", -4, 0},      {"abcabc", "bc", 2, 4}, {"abc", "abc", 0, 0}, {"ab", "abc", 0, -1},
      {"abc", "c", 4, -1},  {"xaxb", "xb", 0, 2},
  };
  for (const row& r : rows)
    EXPECT_EQ(zel_string(r.hay).find(zel_string(r.needle), r.start), r.expected)
        << r.hay << " / " << r.needle << " from " << r.start;
  const zel_string z = bytes(s_with_zero);
  EXPECT_EQ(z.find(bytes(std::string("\0c", 2)), 0), 2);
}

TEST(String, Comparisons)
{
  const zel_string s = bytes(s_with_zero);
  EXPECT_EQ(s == bytes(std::string("ab\0zz", 5)), 1);  // equal up to the inner 0
  EXPECT_EQ(zel_string("ab") == zel_string("abc"), 0);
  EXPECT_EQ(zel_string("ab") != zel_string("abc"), 1);
  EXPECT_EQ(zel_string("abc") != zel_string("abc"), 0);
  EXPECT_NE(zel_string("abd") != zel_string("abc"), 0);
  EXPECT_EQ(zel_string("ab") < zel_string("abc"), 1);
  EXPECT_EQ(zel_string("abc") < zel_string("abd"), 1);
  EXPECT_EQ(zel_string("abd") < zel_string("abc"), 0);
  // Bytes compare as unsigned; as signed char, 0x80 would be -128 and sort first.
  EXPECT_EQ(zel_string("\x7f") < zel_string("\x80"), 1);
  EXPECT_EQ(zel_string("z") < zel_string("\xc3\xa9"), 1);

  zel_string a("xy"), b("xyz");
  EXPECT_EQ(a == b, 0);
  EXPECT_EQ(a.chars.used, 2u);  // unequal sizes touch neither operand
  zel_string c("xy");
  EXPECT_EQ(a == c, 1);
  EXPECT_EQ(a.chars.used, 3u);
  EXPECT_EQ(c.chars.used, 3u);

  std::map<zel_string, int> m{{"b", 2}, {"a", 1}, {"ab", 3}};
  std::string order;
  for (auto& kv : m) order += std::to_string(kv.second);
  EXPECT_EQ(order, "132");
}

TEST(String, SelfAppendAndOwnStorage)
{
  zel_string s("ab");
  // Two bytes sit in room for three, so the append has to grow the storage it is reading from.
  s += s;
  EXPECT_EQ(stored(s), "abab");
  zel_string t("abcdefg");
  t.zero_add();
  // The source ends at the 0 at index 7, which is where the first appended byte goes, so its end
  // must be found before writing starts.
  t += t.chars.elements + 5;  // "fg", from inside its own storage
  EXPECT_EQ(text(t), "abcdefgfg");
  // The source lies in the storage being replaced and must be read before that is released.
  t = t.zero_add() + 7;
  EXPECT_EQ(text(t), "fg");
}
