/*
 * Checks the free functions that split, join, replace in and pad engine strings, along with two
 * small tests on line ends and file names. Most work from tables of inputs and expected results;
 * splitting runs each row through a list, a standard vector and the engine's own array, because
 * the three differ on escapes, limits and empty input. Wrappers turn those containers into one
 * comparable result. Joining is checked on its own and against splitting, and padding also against
 * a plain reference built in the test.
 */
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "foundation/zel_text.h"

namespace {

using parts_t = std::vector<std::string>;

std::string text(const zel_string& s) { return std::string(s.chars.elements ? s.chars.elements : "", s.size()); }

// The returned count and the parts are kept apart because they can differ: splitting an empty text
// into a vector returns 0 but leaves one empty part.
struct split_result {
  int count;
  parts_t parts;
  bool operator==(const split_result& o) const { return count == o.count && parts == o.parts; }
};

std::ostream& operator<<(std::ostream& os, const split_result& r)
{
  os << r.count << " [";
  for (const auto& p : r.parts) os << "'" << p << "' ";
  return os << "]";
}

// start is what the list holds before the call; this form adds behind it, and the count covers the
// new parts alone.
split_result split_list(const char* t, const char* d, int max, std::list<zel_string> start = {})
{
  zel_string text_(t), delim(d);
  std::list<zel_string> out(std::move(start));
  const int n = explode(text_, delim, out, max);
  split_result r{n, {}};
  for (auto& p : out) r.parts.push_back(text(p));
  return r;
}

split_result split_vector(const char* t, const char* d, int max)
{
  zel_string text_(t), delim(d);
  // The old entry must be gone afterwards: no expected row contains it, so a form that appended
  // would fail.
  std::vector<zel_string> out{zel_string("old")};
  const int n = explode(text_, delim, out, max);
  split_result r{n, {}};
  for (auto& p : out) r.parts.push_back(text(p));
  std::vector<zel_string> again{zel_string("old")};
  // split_string is held to the same count and number of parts as explode; the texts are not
  // compared.
  EXPECT_EQ(split_string(text_, delim, again, max), n);
  EXPECT_EQ(again.size(), out.size());
  return r;
}

split_result split_avector(const char* t, const char* d, int max)
{
  zel_string text_(t), delim(d);
  zel_avector<zel_string> out;
  out.push_back("old");
  out.push_back("older");
  const int n = explode(text_, delim, out, max);
  split_result r{n, {}};
  for (uint64_t i = 0; i < out.size(); ++i) r.parts.push_back(text(out[i]));
  return r;
}

struct split_row {
  const char* text;
  // An empty delimiter splits into single characters. A longer one is looked for in one forward
  // pass: "aab" on "ab" stays whole, because the second a is used up by the failed match.
  const char* delim;
  // 0 or less sets no limit. With 2, "a:b:c" gives a and b in the list and array forms, which drop
  // the rest, while the vector form keeps the rest in its last part, b:c.
  int max;
  // A backslash before the delimiter, even a doubled one, stops the vector and array forms from
  // splitting there and stays in the part; the list form splits regardless.
  split_result list, vector, avector;
};

// Where the forms agree, the row repeats the same result three times.
#define SAME(r) r, r, r

// A delimiter at the end adds no empty part, so "a," gives one part and ",," two empty ones, yet a
// text that is just the delimiter comes back as itself.
const split_row split_rows[] = {
    {"a,b,c", ",", 0, SAME((split_result{3, {"a", "b", "c"}}))},
    {"abc", ",", 0, SAME((split_result{1, {"abc"}}))},
    {"a,,b", ",", 0, SAME((split_result{3, {"a", "", "b"}}))},
    {",a", ",", 0, SAME((split_result{2, {"", "a"}}))},
    {"a,", ",", 0, SAME((split_result{1, {"a"}}))},
    {",,", ",", 0, SAME((split_result{2, {"", ""}}))},
    {",", ",", 0, SAME((split_result{1, {","}}))},
    {"", ",", 0, {0, {}}, {0, {""}}, {0, {""}}},
    {"", "", 0, SAME((split_result{1, {""}}))},
    {"abc", "", 0, SAME((split_result{3, {"a", "b", "c"}}))},
    {"a||b", "||", 0, SAME((split_result{2, {"a", "b"}}))},
    {"a|b||c", "||", 0, SAME((split_result{2, {"a|b", "c"}}))},
    {"x|", "||", 0, SAME((split_result{1, {"x|"}}))},
    {"a|||b", "||", 0, SAME((split_result{2, {"a", "|b"}}))},
    {"aab", "ab", 0, SAME((split_result{1, {"aab"}}))},
    {"aaab", "aab", 0, SAME((split_result{1, {"aaab"}}))},
    {"a\\,b,c", ",", 0, {3, {"a\\", "b", "c"}}, {2, {"a\\,b", "c"}}, {2, {"a\\,b", "c"}}},
    {"a\\\\,b", ",", 0, {2, {"a\\\\", "b"}}, {1, {"a\\\\,b"}}, {1, {"a\\\\,b"}}},
    {"a:b:c", ":", 2, {2, {"a", "b"}}, {2, {"a", "b:c"}}, {2, {"a", "b"}}},
    {"a:b:", ":", 2, {2, {"a", "b"}}, {2, {"a", "b:"}}, {2, {"a", "b"}}},
    {"a:b:c", ":", 1, {1, {"a"}}, {1, {"a:b:c"}}, {1, {"a"}}},
    {"a::b", "::", 1, {1, {"a"}}, {1, {"a::b"}}, {1, {"a"}}},
    {"a:b", ":", 2, SAME((split_result{2, {"a", "b"}}))},
    {"a:b:c", ":", 0, SAME((split_result{3, {"a", "b", "c"}}))},
    {"a:b:c", ":", -3, SAME((split_result{3, {"a", "b", "c"}}))},
    {"param_set a b", " ", 0, SAME((split_result{3, {"param_set", "a", "b"}}))},
};

}  // namespace

TEST(Split, ThreeFormsAgreeAndDifferWhereDocumented)
{
  for (const split_row& r : split_rows) {
    const std::string what = std::string("'") + r.text + "' on '" + r.delim + "' max " + std::to_string(r.max);
    EXPECT_EQ(split_list(r.text, r.delim, r.max), r.list) << "list " << what;
    EXPECT_EQ(split_vector(r.text, r.delim, r.max), r.vector) << "vector " << what;
    EXPECT_EQ(split_avector(r.text, r.delim, r.max), r.avector) << "avector " << what;
  }
}

TEST(Split, ListFormAppendsAvectorFormResets)
{
  std::list<zel_string> start{zel_string("keep")};
  EXPECT_EQ(split_list("x,y", ",", 0, start), (split_result{2, {"keep", "x", "y"}}));
  zel_string t("x"), d(",");
  zel_avector<zel_string> v;
  // Five entries need room for five or more, so a capacity of 1 afterwards shows that the old
  // storage was not reused.
  for (int i = 0; i < 5; ++i) v.push_back("old");
  explode(t, d, v, 0);
  EXPECT_EQ(v.size(), 1u);
  EXPECT_EQ(v.allocated, 1u);  // reset to a new array before the parts are stored
  EXPECT_EQ(v.growth_step, 2u);
}

TEST(Join, AllFormsGiveTheSameText)
{
  struct row {
    parts_t parts;
    const char* delim;
    const char* expected;
  };
  const row rows[] = {
      {{}, ",", ""},          {{"x"}, ",", "x"},      {{"x"}, "", "x"},
      {{"a", "b", "c"}, ",", "a,b,c"}, {{"", ""}, ",", ","}, {{"a", "b"}, "", "ab"},
      {{"a", "", "b"}, "||", "a||||b"},
  };
  for (const row& r : rows) {
    std::vector<zel_string> vec;
    std::list<zel_string> lst;
    zel_avector<zel_string> av;
    for (const auto& p : r.parts) {
      vec.push_back(p.c_str());
      lst.push_back(p.c_str());
      av.push_back(p.c_str());
    }
    zel_string d(r.delim);
    EXPECT_EQ(text(implode(vec, d)), r.expected);
    EXPECT_EQ(text(implode(lst, d)), r.expected);
    EXPECT_EQ(text(implode(av, d)), r.expected);
    EXPECT_EQ(av.size(), r.parts.size());
  }
}

TEST(Join, SplitThenJoinGivesTheTextBackLessAFinalDelimiter)
{
  for (const char* t : {"a,b,c", ",a,,b", "a,b,", "plain", ",,"}) {
    zel_string text_(t), d(",");
    std::vector<zel_string> parts;
    explode(text_, d, parts, 0);
    std::string expected(t);
    // A lone "," splits into itself and would keep its comma, hence the size test. ",," gives two
    // empty parts, which join back to a single comma.
    if (expected.size() > 1 && expected.back() == ',') expected.pop_back();
    EXPECT_EQ(text(implode(parts, d)), expected) << t;
  }
}

TEST(Join, RemoveEqualPrefix)
{
  struct row {
    const char *a, *b, *ea, *eb;
  };
  // Whole parts are compared from the front and the first difference ends it, so "x.y" and "z.y"
  // keep their equal ends. "a.b." loses its last dot too, as a split and join would do.
  const row rows[] = {
      {"a.b.c", "a.b.d", "c", "d"}, {"x.y", "x.y", "", ""},   {"a.b", "a", "b", ""},
      {"x.y", "z.y", "x.y", "z.y"}, {"a.b.", "a.c", "b", "c"}, {"m1.c", "m1.d.e", "c", "d.e"},
      {"m1", "m1.c", "", "c"},
  };
  for (const row& r : rows) {
    zel_string a(r.a), b(r.b);
    str_remove_equal_prefix(&a, &b, ".");
    EXPECT_EQ(text(a), r.ea) << r.a << " / " << r.b;
    EXPECT_EQ(text(b), r.eb) << r.a << " / " << r.b;
  }
}

TEST(Replace, StrReplace)
{
  struct row {
    const char *search, *replace, *subject;
    // max 0 sets no limit, and -1 stops after one replacement. pos is the last index at which a
    // match may start, -1 meaning anywhere: with 0, only a match at the very front counts.
    int max, pos;
    const char* expected;
  };
  // "baaa" becomes "baa", "ba" and then "b", since the scan goes on from the inserted b; repeated
  // slashes shrink the same way. With "xyz" and pos 3, the second match is found at index 3 and
  // replaced, while the third, at 6, is too far.
  const row rows[] = {
      {"/", ";", "a/b/c", 0, -1, "a;b;c"},
      {"//", "/", "a////b", 0, -1, "a/b"},
      {"//", "/", "a//b///c////", 0, -1, "a/b/c/"},
      {"", "x", "abc", 0, -1, "abc"},
      {"a", "", "aaa", 0, -1, ""},
      {"ab", "x", "aab", 0, -1, "aab"},
      {"a", "x", "abca", 1, 0, "xbca"},
      {"c", "x", "abca", 1, 0, "abca"},
      {"a", "x", "aaaaaa", 0, 3, "xxxxaa"},
      {"a", "xyz", "aaa", 0, 3, "xyzxyza"},  // positions count in the rewritten text
      {"a", "x", "aaa", -1, -1, "xaa"},
      {"a", "x", "aaa", 2, -1, "xxa"},
      {"a", "x", "aaa", 0, -2, "aaa"},
      {"$$m.", "copy.", "$$m.a $$m.b", 0, -1, "copy.a copy.b"},
      {"prefix_", "", "prefix_name", 1, 0, "name"},
      {"ba", "b", "baaa", 0, -1, "b"},  // resumes on the inserted character
      // Replacements that contain their search text end, each original match replaced once.
      {"a", "ba", "aa", 0, -1, "baba"},
      {"a", "a", "aaa", 0, -1, "aaa"},
      {"/", "//", "a/b", 0, -1, "a//b"},
      {"x", "yx", "xzx", 0, -1, "yxzyx"},
      {"a", "ba", "aa", 1, -1, "baa"},
  };
  for (const row& r : rows)
    EXPECT_EQ(text(str_replace(r.search, r.replace, r.subject, r.max, r.pos)), r.expected)
        << "'" << r.search << "' -> '" << r.replace << "' in '" << r.subject << "' max " << r.max
        << " pos " << r.pos;
}

TEST(Replace, CharPad)
{
  struct row {
    // search is looked for in first, but the fill goes into second at the same indexes: matches at
    // 1 and 4 in "xabyab" turn "mnopqr" into "m##p##". With "mnop", shorter than first, second
    // comes back unchanged.
    const char *search, *fill, *first, *second;
    int max, pos;
    const char* expected;
  };
  const row rows[] = {
      {"ab", "#", "xabyab", "mnopqr", 0, -1, "m##p##"},
      {"ab", "#", "xabyab", "mnop", 0, -1, "mnop"},
      {"", "#", "ab", "mn", 0, -1, "mn"},
      {"ab", "", "ab", "mn", 0, -1, "mn"},
      {"ab", "#", "abab", "mnop", 1, -1, "##op"},
      {"ab", "#", "xab", "mno", 0, 0, "mno"},
      {"#", "#", "a#b#", "mnop", 0, -1, "m#o#"},    // padding that matches again ends
      {"##", "#", "###", "mno", 0, -1, "##o"},
  };
  for (const row& r : rows)
    EXPECT_EQ(text(str_replace_char_pad(r.search, r.fill, r.first, r.second, r.max, r.pos)), r.expected)
        << r.search << " " << r.first;
}

TEST(Pad, StrPad)
{
  struct row {
    const char *text, *pad;
    unsigned long length;
    // after puts the padding behind the text. keep decides which end survives when the result is
    // too long: the first length bytes if set, otherwise the last.
    int after, keep;
    const char* expected;
  };
  // One whole copy of the pad is added per missing byte, then the result is cut. "xyz" to 4 with
  // "ab" behind gives "xyzab", and keeping the end leaves "yzab": the text itself loses its x.
  const row rows[] = {
      {"7", "0", 3, 0, 0, "007"},      {"7", "0", 3, 1, 0, "700"},      {"abcdef", "0", 4, 0, 1, "abcd"},
      {"abcdef", "0", 4, 0, 0, "cdef"}, {"abcdef", "0", 0, 1, 1, ""},   {"abc", "0", 3, 1, 1, "abc"},
      {"ab", "", 5, 1, 1, "ab"},        {"x", "ab", 4, 1, 1, "xaba"},   {"x", "ab", 4, 0, 0, "babx"},
      {"x", "ab", 4, 1, 0, "abab"},     {"x", "ab", 4, 0, 1, "abab"},   {"xyz", "ab", 4, 1, 0, "yzab"},
      {"xyz", "ab", 4, 0, 1, "abxy"},   {"", "-", 3, 1, 1, "---"},      {"", "", 3, 1, 1, ""},
      {"x", "abc", 3, 0, 0, "bcx"},
  };
  for (const row& r : rows) {
    const zel_string t(r.text), p(r.pad);
    EXPECT_EQ(text(str_pad(t, p, r.length, r.after, r.keep)), r.expected)
        << r.text << " pad " << r.pad << " to " << r.length << " after " << r.after << " keep " << r.keep;
  }
}

// Reference: pad the obvious way and cut, for many small cases.
TEST(Pad, MatchesPadThenCut)
{
  const char* texts[] = {"", "a", "xyz", "hello"};
  const char* pads[] = {"", "0", "ab", "pqr"};
  for (const char* t : texts)
    for (const char* p : pads)
      for (unsigned long L = 0; L < 9; ++L)
        for (int after = 0; after < 2; ++after)
          for (int keep = 0; keep < 2; ++keep) {
            std::string s(t), padded;
            auto cut = [&](const std::string& x) {
              if (x.size() <= L) return x;
              return keep ? x.substr(0, L) : x.substr(x.size() - L);
            };
            std::string expected;
            // A text that is already too long is cut without padding; at exactly L bytes the loop
            // below adds nothing.
            if (s.size() > L) {
              expected = cut(s);
            } else {
              std::string rep;
              for (unsigned long i = 0; i < L - s.size(); ++i) rep += p;
              expected = cut(after ? s + rep : rep + s);
            }
            EXPECT_EQ(text(str_pad(zel_string(t), zel_string(p), L, after, keep)), expected)
                << t << " " << p << " " << L << " " << after << keep;
          }
}

TEST(Text, Crlf)
{
  struct row {
    std::string bytes;
    int length;
    int expected;
  };
  // Both characters must occur within the first length bytes, in either order and not necessarily
  // side by side; a negative length sees none.
  const row rows[] = {
      {"\r\n", 2, 1}, {"\n\r", 2, 1}, {"\rabcdef\n", 8, 1}, {"abc\n", 4, 0},
      {"\rabc", 4, 0}, {"", 0, 0},   {"\r\n", 1, 0},       {"\r\n", -1, 0},
  };
  for (const row& r : rows) {
    std::string copy = r.bytes;
    EXPECT_EQ(crlf(copy.data(), r.length), r.expected);
  }
}

TEST(Text, VerifyFileSuffix)
{
  struct row {
    const char* name;
    const char* suffix;
    bool expected;
  };
  // The last part after splitting at dots is compared without regard to case, so ".png" fails
  // where "png" matches. A name without a dot is its own suffix, a final dot is ignored, and an
  // escaped dot does not split. A null suffix counts as empty.
  const row rows[] = {
      {"image.PNG", "png", true},   {"photo.jpeg", "jpg", false}, {"archive.tar.gz", "gz", true},
      {"archive.tar.gz", "tar", false}, {"image.png", ".png", false}, {"png", "png", true},
      {"img.png.", "png", true},    {"", "", true},                {"", nullptr, true},
      {"", "png", false},           {"a\\.png", "png", false},     {"a.b\\.png", "b\\.png", true},
      {"IMG.JpG", "JPG", true},     {"x.png", "", false},          {"file.", "", false},
  };
  for (const row& r : rows) {
    zel_string name(r.name);
    EXPECT_EQ(verify_filesuffix(name, r.suffix), r.expected) << r.name << " " << (r.suffix ? r.suffix : "(null)");
  }
}
