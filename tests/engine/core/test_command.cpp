// Command records: the line form, the word join, parse() and the deferred-deletion list.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/zel_command.h"
#include "core_test_support.h"
#include "foundation/zel_base64.h"
#include "foundation/zel_text.h"

using core_test::str;
using core_test::zs;

namespace {

// A line and the words it must split into. parts needs at least one entry, since parts[0] is also
// the expected command word.
struct split_case {
  const char* line;
  std::vector<std::string> parts;
};

std::vector<std::string> parts_of(const zel_command_s& c)
{
  std::vector<std::string> out;
  for (const zel_string& p : c.parts) out.push_back(str(p));
  return out;
}

}  // namespace

TEST(command_line_form, splits_as_the_protocol_reads_lines)
{
  // Each unescaped blank ends a word, so two in a row leave an empty word between them, yet a
  // blank at the very end starts no new one: "a " is one word and "a  " is two. A backslash before
  // a blank keeps the blank in the word and stays in the text itself. A line of one blank is the
  // odd case, a single word holding that blank. Tabs, quotes and semicolons are ordinary
  // characters.
  const split_case cases[] = {
      {"param_set a", {"param_set", "a"}},
      {"a  b", {"a", "", "b"}},
      {" x", {"", "x"}},
      {"a ", {"a"}},
      {"a  ", {"a", ""}},
      {"a\\ b c", {"a\\ b", "c"}},
      {"a\\\\ b", {"a\\\\ b"}},
      {"", {""}},
      {" ", {" "}},
      {"  ", {"", ""}},
      {"w x  y", {"w", "x", "", "y"}},
      {"tab\there ;|,&# \"q\"", {"tab\there", ";|,&#", "\"q\""}},
      {"a b c d e f g", {"a", "b", "c", "d", "e", "f", "g"}},
  };
  for (const split_case& k : cases) {
    SCOPED_TRACE(std::string("line \"") + k.line + "\"");
    zel_command_s* c = zel_command_parse<zel_command_s>(zs(k.line), false);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->parsed);
    EXPECT_EQ(c->type, 0);
    EXPECT_EQ(c->age, 0);
    EXPECT_EQ(str(c->raw_line), k.line);
    EXPECT_EQ(parts_of(*c), k.parts);
    EXPECT_EQ(str(c->command_word), k.parts[0]);
    EXPECT_EQ(str(c->first_argument), k.parts.size() >= 2 ? k.parts[1] : "");
    // The record belongs to the caller, who has to delete it.
    delete c;
  }
}

// The record's splitter is a one-pass form of split_string with a single blank; both must
// agree on every line.
TEST(command_line_form, agrees_with_split_string_on_random_lines)
{
  // A third of the entries are blanks, so runs of blanks and escaped blanks turn up often. It is a
  // plain char array without a terminator, so sizeof is the number of choices.
  const char alphabet[] = {' ', ' ', ' ', '\\', 'a', 'b', ';', '\t', '\r'};
  // A fixed seed repeats the same lines on each run, so a failing line can be reproduced.
  unsigned state = 12345;
  auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so the higher ones are used.
    return (state >> 16) & 0x7fff;
  };
  const zel_string blank(" ");
  for (int round = 0; round < 20000; ++round) {
    std::string line;
    const unsigned length = next() % 12;
    for (unsigned i = 0; i < length; ++i) line.push_back(alphabet[next() % sizeof alphabet]);
    std::vector<zel_string> reference;
    split_string(zs(line), blank, reference, 0);
    std::vector<zel_string> ours;
    zel_command_split(zs(line), ours);
    // The sizes must match before the loop below may index both lists.
    ASSERT_EQ(ours.size(), reference.size()) << "\"" << line << "\"";
    for (size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(str(ours[i]), str(reference[i])) << "\"" << line << "\"";
  }
}

// The second word of a line whose first word is given is word 1 of the split line, without the
// rest of the line being split.
TEST(command_line_form, the_argument_of_a_command_word_is_word_one_of_the_split)
{
  const char alphabet[] = {' ', ' ', ' ', '\\', 'a', 'b', ';'};
  unsigned state = 54321;
  auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7fff;
  };
  // The exact word, one letter short, one letter long, empty, and escaped at the front: near
  // misses that a loose prefix comparison would accept.
  const std::string heads[] = {"component_create", "component_creat", "component_createx", "", "\\component_create"};
  for (int round = 0; round < 20000; ++round) {
    std::string line = heads[next() % 5];
    // About one round in four leaves out the blank, so the tail can run into the head:
    // "component_create" followed by "a" is a different word.
    if (next() % 4 != 0) line += ' ';
    const unsigned length = next() % 8;
    for (unsigned i = 0; i < length; ++i) line.push_back(alphabet[next() % sizeof alphabet]);
    std::vector<zel_string> words;
    zel_command_split(zs(line), words);
    // The expectation comes from the full split, not from the head chosen. "component_create " has
    // the right first word but no second one, so it must be refused.
    const bool expected = words.size() >= 2 && str(words[0]) == "component_create";
    const char* argument = nullptr;
    size_t argument_length = 0;
    ASSERT_EQ(zel_command_argument_of(line.data(), line.size(), "component_create", &argument, &argument_length),
              expected)
        << "\"" << line << "\"";
    if (expected) {
      ASSERT_EQ(std::string(argument, argument_length), str(words[1])) << "\"" << line << "\"";
    }
  }
}

TEST(command_line_form, get_parts_joins_words_and_keeps_empty_ones)
{
  struct join_case {
    const char* line;
    int start, end;
    const char* expected;
  };
  // start is included and end is not; a negative end means up to the last word, and an end past
  // the last word is cut back to it. A start that is negative or past the last word gives an empty
  // text. Words are joined by one blank, so "x", "" and "y" become "x  y" again.
  const join_case cases[] = {
      {"w x  y", 1, -1, "x  y"},
      {"w x  y", 1, 2, "x"},
      {"w", 1, 2, ""},
      {"a b c", 2, 1, ""},
      {"a b c", -1, 3, ""},
      {"a b c", 9, -1, ""},
      {"a b c", 0, -1, "a b c"},
      {"a b c", 0, -7, "a b c"},
      {"a b c", 1, 99, "b c"},
      {"a b c", 1, 1, ""},
      {"a b c", 2, 3, "c"},
      {"a b c", 3, -1, ""},
      {"", 0, -1, ""},
      {" x", 0, 2, " x"},
  };
  for (const join_case& k : cases) {
    SCOPED_TRACE(std::string(k.line) + " [" + std::to_string(k.start) + ", " + std::to_string(k.end) + ")");
    zel_command_s* c = zel_command_parse<zel_command_s>(zs(k.line), false);
    EXPECT_EQ(str(c->get_parts(k.start, k.end)), k.expected);
    delete c;
  }
}

TEST(command_line_form, word_reads_missing_words_as_empty)
{
  zel_command_s* c = zel_command_parse<zel_command_s>(zs("time_set"), false);
  EXPECT_EQ(c->word_count(), 1u);
  EXPECT_EQ(str(c->word(0)), "time_set");
  EXPECT_EQ(str(c->word(1)), "");
  EXPECT_EQ(str(c->word(1000000)), "");
  EXPECT_TRUE(c->word_is(0, "time_set"));
  EXPECT_FALSE(c->word_is(0, "time_se"));
  // A missing word reads as empty but does not compare equal to an empty one, so word_is() can
  // tell the two apart.
  EXPECT_FALSE(c->word_is(1, ""));
  EXPECT_EQ(c->parts.size(), 1u);  // reading did not grow the words
  delete c;
}

TEST(command_record, parse_fills_in_place)
{
  // A record already marked parsed is left alone: the command word stays as set and no words are
  // split from raw_line.
  zel_command_s done;
  done.raw_line = zs("x y");
  done.command_word = zs("kept");
  done.parsed = true;
  done.parse();
  EXPECT_EQ(str(done.command_word), "kept");
  EXPECT_TRUE(done.parts.empty());

  // Without a raw line, parse() builds one from the command word, a blank and the first argument,
  // then splits it.
  zel_command_s a;
  a.command_word = zs("a");
  a.first_argument = zs("b");
  a.parse();
  EXPECT_EQ(str(a.raw_line), "a b");
  EXPECT_EQ(parts_of(a), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(a.parsed);

  // The blank is added even when the argument is empty, giving "a ", which still splits into one
  // word.
  zel_command_s lone;
  lone.command_word = zs("a");
  lone.parse();
  EXPECT_EQ(str(lone.raw_line), "a ");
  EXPECT_EQ(parts_of(lone), (std::vector<std::string>{"a"}));
  EXPECT_EQ(str(lone.first_argument), "");

  zel_command_s raw;
  raw.raw_line = zs("one");
  raw.first_argument = zs("previous");
  raw.parse();
  EXPECT_EQ(str(raw.command_word), "one");
  EXPECT_EQ(str(raw.first_argument), "previous");  // one word: the first argument keeps its value
}

TEST(command_garbage, a_record_lives_fifty_passes_and_goes_in_the_fifty_first)
{
  // The list is global, so the counts below hold only if earlier tests left it empty.
  ASSERT_TRUE(zel_command_garbage_list.empty());
  zel_command_process_garbage();  // empty: nothing happens
  EXPECT_TRUE(zel_command_garbage_list.empty());

  zel_command_s* first = zel_command_parse<zel_command_s>(zs("first"), false);
  zel_command_garbage_list.push_back(first);
  // The second record joins after 25 passes, so after pass 50 the ages are 50 and 25. The next
  // pass removes the first record and brings the second to 26.
  for (int pass = 1; pass <= 25; ++pass) zel_command_process_garbage();
  zel_command_s* second = zel_command_parse<zel_command_s>(zs("second"), false);
  zel_command_garbage_list.push_back(second);
  for (int pass = 26; pass <= 50; ++pass) zel_command_process_garbage();
  ASSERT_EQ(zel_command_garbage_list.size(), 2u);
  EXPECT_EQ(first->age, 50);
  zel_command_process_garbage();  // the first record's 51st pass
  ASSERT_EQ(zel_command_garbage_list.size(), 1u);
  // The first record is gone by now, so only the second may be looked at.
  EXPECT_EQ(zel_command_garbage_list[0], second);
  EXPECT_EQ(second->age, 26);

  // The exit call empties the list whatever the age; the second record is only at 26.
  zel_command_process_garbage_exit();
  EXPECT_TRUE(zel_command_garbage_list.empty());
  zel_command_process_garbage();
  EXPECT_TRUE(zel_command_garbage_list.empty());
}

TEST(command_garbage, parsing_with_collect_puts_nothing_on_the_list)
{
  // Even with the collect argument set, the record stays with the caller, who deletes it below.
  zel_command_s* c = zel_command_parse<zel_command_s>(zs("reply line"), true);
  EXPECT_TRUE(zel_command_garbage_list.empty());
  delete c;
}

// The words that carry texts with blanks are standard base64; checked against Python's encoder.
TEST(command_line_form, base64_words_match_python)
{
  // Lengths 0 to 4 cover every padding case: "a" becomes "YQ==", "ab" becomes "YWI=" and "abc"
  // becomes "YWJj".
  const std::vector<std::string> texts = {
      "", "a", "ab", "abc", "abcd", "param_set screen0 x 0.5", "Could not load state. Error message was:|x",
      "\"Master Sequence Channel\"", "blanks  and\ttabs", std::string("\xff\xfe\x80 high bytes"),
  };
  std::string script = "import base64,sys\n";
  for (const std::string& t : texts) {
    // The text travels to Python as hex digits, so quotes, tabs and high bytes need no escaping in
    // the script.
    std::string hex;
    char buf[3];
    // With a signed char, byte 0x80 would print as ffffff80 and be cut to "ff" by the three-byte
    // buffer.
    for (unsigned char ch : t) {
      std::snprintf(buf, sizeof buf, "%02x", ch);
      hex += buf;
    }
    script += "print(base64.b64encode(bytes.fromhex('" + hex + "')).decode())\n";
  }
  const std::vector<std::string> expected = core_test::python_lines(script);
  // Each text prints one line, the empty one included, so a count that differs also reveals a
  // script that did not run.
  ASSERT_EQ(expected.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    EXPECT_EQ(str(base64_encode(zs(texts[i]))), expected[i]);
    EXPECT_EQ(str(base64_decode(zs(expected[i]))), texts[i]);
  }
}
