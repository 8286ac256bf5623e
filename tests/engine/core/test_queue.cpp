// The command queue: order, silence, copies, the cursor, ownership and command files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/zel_command_buffer_broker.h"
#include "core_test_support.h"
#include "zelfst/zelf.h"

using core_test::str;
using core_test::zs;

namespace {

void add_raw_lines(zel_command_queue& q, const std::vector<std::string>& lines)
{
  for (const std::string& l : lines) q.add_raw(zs(l));
}

// Reads command_list directly, so neither the cursor nor the records change, and returns copies
// that outlive the queue.
std::vector<std::string> raw_lines(zel_command_queue& q)
{
  std::vector<std::string> out;
  for (zel_command_s* c : q.command_list) out.push_back(str(c->raw_line));
  return out;
}

}  // namespace

TEST(command_queue, empty_queue_gives_nothing)
{
  zel_command_queue q;
  EXPECT_EQ(q.pop(), nullptr);
  EXPECT_EQ(q.pop_back(), nullptr);
  EXPECT_EQ(q.count(), 0);
  q.reset_cursor();
  EXPECT_EQ(q.cursor_next(), nullptr);
  // A null record is refused: the count stays at zero and the queue never holds a null entry that
  // pop could not tell from "empty".
  EXPECT_EQ(q.add(nullptr), nullptr);
  EXPECT_EQ(q.count(), 0);
}

TEST(command_queue, pop_takes_from_the_front_and_pop_back_from_the_back)
{
  zel_command_queue q;
  for (const char* l : {"a", "b", "c", "d"}) ASSERT_NE(q.add_raw(zs(l)), nullptr);
  EXPECT_EQ(q.count(), 4);
  zel_command_s* c = q.pop();
  EXPECT_EQ(str(c->raw_line), "a");
  delete c;
  c = q.pop_back();
  EXPECT_EQ(str(c->raw_line), "d");
  delete c;
  // A second pop_back shows that the end moved from d to c, which leaves only b between the two
  // ends.
  c = q.pop_back();
  EXPECT_EQ(str(c->raw_line), "c");
  delete c;
  EXPECT_EQ(raw_lines(q), (std::vector<std::string>{"b"}));
}

TEST(command_queue, a_silent_queue_refuses_every_entry)
{
  zel_command_queue q;
  // Turning accepting off blocks all three ways in: add, addc and add_raw. Each reports it by
  // returning null.
  q.accepting = 0;
  zel_command_s* mine = zel_command_parse<zel_command_s>(zs("x"), false);
  EXPECT_EQ(q.add(mine), nullptr);
  EXPECT_EQ(q.addc(mine, true), nullptr);
  EXPECT_EQ(q.add_raw(zs("y"), true), nullptr);
  EXPECT_EQ(q.count(), 0);
  delete mine;  // a refused record stays with its caller
  q.accepting = 1;
  EXPECT_NE(q.add_raw(zs("z")), nullptr);
  EXPECT_EQ(q.count(), 1);
}

// take_all moves a whole queue in one step, in order; a silent queue takes nothing, and the
// records it refused go with the charge they carried.
TEST(command_queue, take_all_moves_everything_or_nothing_to_a_silent_queue)
{
  zel_command_queue from, to;
  add_raw_lines(to, {"a"});
  add_raw_lines(from, {"b", "c"});
  // Places the cursor on b before the move. Afterwards cursor_next must give null, not a record
  // that now belongs to the other queue.
  from.reset_cursor();
  // The result is the total charge of refused records, so it is 0 when everything is accepted.
  EXPECT_EQ(to.take_all(from), 0u);
  EXPECT_EQ(raw_lines(to), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(from.count(), 0);
  EXPECT_EQ(from.cursor_next(), nullptr);
  // Taking from itself must change nothing; moving the entries and then emptying the source would
  // lose all three.
  EXPECT_EQ(to.take_all(to), 0u);
  EXPECT_EQ(to.count(), 3);

  zel_command_queue silent;
  silent.accepting = 0;
  uint64_t charge = 0;
  // The three records get charges 1, 2 and 3, so the refusal below must return 1 + 2 + 3 = 6.
  for (zel_command_s* c : to.command_list) c->charge = ++charge;
  EXPECT_EQ(silent.take_all(to), 6u);
  EXPECT_EQ(silent.count(), 0);
  // Unlike add, where a refused record stays with its caller, a refused take_all still empties the
  // source.
  EXPECT_EQ(to.count(), 0);
}

TEST(command_queue, addc_queues_an_independent_unparsed_copy)
{
  zel_command_queue q;
  zel_command_s* original = zel_command_parse<zel_command_s>(zs("w x y"), false);
  original->type = 1;
  zel_command_s* copy = q.addc(original, true);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, original);
  // The original is changed and deleted before the copy is read, so a copy that shared its line or
  // parts would show up here.
  original->raw_line = zs("changed");
  original->parts.clear();
  delete original;
  // The copy is marked unparsed although its three parts are already filled in, and command_word
  // and first_argument have to come from the copy's own data.
  EXPECT_FALSE(copy->parsed);
  EXPECT_EQ(copy->type, 1);
  EXPECT_EQ(str(copy->raw_line), "w x y");
  ASSERT_EQ(copy->parts.size(), 3u);
  EXPECT_EQ(str(copy->command_word), "w");
  EXPECT_EQ(str(copy->first_argument), "x");
}

TEST(command_queue, the_cursor_visits_every_entry_and_changes_nothing)
{
  zel_command_queue q;
  for (const char* l : {"1", "2", "3"}) q.add_raw(zs(l));
  // A pass starts with a reset and ends at the first null; asking again after the end still gives
  // null.
  q.reset_cursor();
  std::vector<std::string> seen;
  while (zel_command_s* c = q.cursor_next()) seen.push_back(str(c->raw_line));
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(q.count(), 3);
  EXPECT_EQ(q.cursor_next(), nullptr);
}

// Which records a queue deletes is counted in core_memory; here the sanitizer build's leak
// check sees any record left behind.
TEST(command_queue, a_queue_deletes_what_it_still_holds)
{
  {
    // Records are dropped in three ways here: by clear, by clear_delete, and by the destructor,
    // which finds the last two.
    zel_command_queue q;
    for (int i = 0; i < 3; ++i) q.add_raw(zs("x"));
    q.clear();
    EXPECT_EQ(q.count(), 0);
    for (int i = 0; i < 3; ++i) q.add_raw(zs("y"));
    zel_command_s* taken = q.pop();
    delete taken;  // taken records are the taker's
    q.clear_delete();
    for (int i = 0; i < 2; ++i) q.add_raw(zs("z"));
  }
  zel_command_queue borrowed;
  // keep lives on the stack, so a queue that deleted it would free memory that never came from
  // new. Ownership is therefore switched off before the record is added.
  borrowed.owns_commands = false;
  zel_command_s keep;
  keep.raw_line = zs("kept");
  borrowed.add(&keep);
  borrowed.clear();  // a queue that does not own its records only forgets them
  EXPECT_EQ(str(keep.raw_line), "kept");
}

TEST(command_queue, set_type_all_marks_every_record)
{
  zel_command_queue q;
  q.add_raw(zs("a"));
  q.add_raw(zs("b"));
  q.set_type_all(1);
  for (zel_command_s* c : q.command_list) EXPECT_EQ(c->type, 1);
}

// ---------------------------------------------------------------------------------------------
// Command files

class command_files : public ::testing::Test {
 protected:
  std::string dir = core_test::temp_folder("command_files");
  // Joins without adding a separator, so dir must bring its own trailing slash or the files would
  // land beside the folder.
  std::string path(const std::string& name) { return dir + name; }

  // Writes the content to a file, loads it into a fresh queue and returns the lines as copies,
  // since the records go with the queue. It rewrites the same file on each call, so cases do not
  // affect each other.
  std::vector<std::string> load(const std::string& content, bool parse = true, int type = 0)
  {
    core_test::write_file(path("in.txt"), content);
    zel_command_queue q;
    EXPECT_TRUE(q.load_from_file(zs(path("in.txt")), parse, type));
    // Loading without a file system set must leave the member null again.
    EXPECT_EQ(q.file_system, nullptr);
    for (zel_command_s* c : q.command_list) {
      EXPECT_EQ(c->type, type);
      EXPECT_EQ(c->parsed, parse);
    }
    return raw_lines(q);
  }
};

TEST_F(command_files, line_ends_blank_lines_and_the_last_line)
{
  struct file_case {
    const char* name;
    std::string content;
    std::vector<std::string> lines;
  };
  // A line ends at LF, one CR just before the end is dropped, and a line that is then empty is
  // skipped. In "a\n\r\nb\n" the middle line is only CR, becomes empty and vanishes, which leaves
  // a and b. A CR inside a line and a trailing blank are content and stay.
  const file_case cases[] = {
      {"LF", "a b\nc\n", {"a b", "c"}},
      {"CR LF", "a b\r\nc\r\n", {"a b", "c"}},
      {"no line end at the end", "a\nlast line", {"a", "last line"}},
      {"no line end, CR LF before", "a\r\nlast", {"a", "last"}},
      {"blank lines", "\n\na\n\n\nb\n\n", {"a", "b"}},
      {"a line of only CR", "a\n\r\nb\n", {"a", "b"}},
      {"a final CR without LF", "a\r", {"a"}},
      {"empty file", "", {}},
      {"trailing blank kept", "a \n", {"a "}},
      {"inner CR kept", "a\rb\n", {"a\rb"}},
  };
  for (const file_case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(load(k.content), k.lines);
  }
}

TEST_F(command_files, long_lines_come_back_whole)
{
  // The lengths surround 65536, where a 64 KiB read would end. In the CR LF case the line starts
  // the file, so 65534 characters plus CR and LF make exactly 65536 bytes; with 65535 the CR is
  // the last byte of the first 64 KiB and the LF comes after it. The longest length spans more
  // than three such blocks.
  for (size_t length : {65533u, 65534u, 65535u, 65536u, 70000u, 200001u}) {
    SCOPED_TRACE(length);
    std::string line(length, 'x');
    // Blanks at every 97th position give the parser many words. The first and last characters are
    // then overwritten, so a line cut or joined at either end is noticed.
    for (size_t i = 0; i < length; i += 97) line[i] = ' ';
    line[0] = 'p';
    line[length - 1] = 'q';
    const std::vector<std::string> got = load("first\n" + line + "\nlast\n");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].size(), length);
    EXPECT_EQ(got[1], line);
    EXPECT_EQ(got[2], "last");
    // The same with CR LF and as the file's unterminated last line.
    const std::vector<std::string> crlf = load(line + "\r\n" + line);
    ASSERT_EQ(crlf.size(), 2u);
    EXPECT_EQ(crlf[0], line);
    EXPECT_EQ(crlf[1], line);
  }
}

TEST_F(command_files, parsed_records_have_their_words_and_unparsed_ones_parse_later)
{
  core_test::write_file(path("p.txt"), "param_set c x 1\n");
  zel_command_queue parsed;
  ASSERT_TRUE(parsed.load_from_file(zs(path("p.txt")), true, 1));
  zel_command_s* c = parsed.pop();
  EXPECT_EQ(str(c->command_word), "param_set");
  // The command word counts as a part: param_set, c, x and 1 make four.
  EXPECT_EQ(c->parts.size(), 4u);
  EXPECT_EQ(c->type, 1);
  delete c;

  zel_command_queue raw;
  ASSERT_TRUE(raw.load_from_file(zs(path("p.txt")), false, 0));
  c = raw.pop();
  EXPECT_FALSE(c->parsed);
  // Without parsing at load, only the raw line is there until parse is called. Words count from 0,
  // so word 3 of this line is the value 1.
  EXPECT_TRUE(c->parts.empty());
  c->parse();
  EXPECT_EQ(str(c->word(3)), "1");
  delete c;
}

TEST_F(command_files, a_missing_file_queues_nothing_and_says_so)
{
  zel_command_queue q;
  EXPECT_FALSE(q.load_from_file(zs(path("does_not_exist")), true, 0));
  EXPECT_EQ(q.count(), 0);
  EXPECT_EQ(q.file_system, nullptr);

  zelf fs;
  fs.set_base_path(zs(dir));
  // A file system set by the caller must still be set after a failed load, just as a null one
  // stays null above.
  q.file_system = &fs;
  EXPECT_FALSE(q.load_from_file(zs("nothing_here"), true, 0));
  EXPECT_EQ(q.file_system, &fs);
}

TEST_F(command_files, save_then_load_gives_the_same_lines)
{
  std::string long_line = "pseq_p inject c p ";
  long_line += std::string(70000, 'A');
  // The list mixes an empty line, repeated and trailing blanks, and a line longer than 65536
  // characters.
  const std::vector<std::string> lines = {"component_create a b", "", "x  y ", long_line, "break", "z"};
  zel_command_queue out;
  for (const std::string& l : lines) out.add_raw(zs(l));
  ASSERT_TRUE(out.save_to_file(zs(path("state"))));
  // Saving only reads the queue; all six records are still there.
  EXPECT_EQ(out.count(), static_cast<int>(lines.size()));
  EXPECT_EQ(out.file_system, nullptr);

  std::string expected_file;
  for (const std::string& l : lines) expected_file += l + "\n";
  EXPECT_EQ(core_test::read_file(path("state")), expected_file);

  zel_command_queue in;
  ASSERT_TRUE(in.load_from_file(zs(path("state")), true, 0));
  // The empty record is written as a bare LF, but loading skips blank lines, so five of the six
  // come back.
  std::vector<std::string> without_empty;
  for (const std::string& l : lines)
    if (!l.empty()) without_empty.push_back(l);
  EXPECT_EQ(raw_lines(in), without_empty);
}

TEST_F(command_files, an_empty_queue_saves_an_empty_file)
{
  zel_command_queue q;
  // Old contents are put there first, to show that saving replaces the file even when there is
  // nothing to write.
  core_test::write_file(path("empty"), "old contents\n");
  ASSERT_TRUE(q.save_to_file(zs(path("empty"))));
  EXPECT_EQ(core_test::read_file(path("empty")), "");
}

TEST_F(command_files, a_file_that_cannot_be_written_is_reported)
{
  zel_command_queue q;
  q.add_raw(zs("a"));
  EXPECT_FALSE(q.save_to_file(zs(path("no_such_folder/state"))));
  EXPECT_FALSE(q.save_to_file(zs(dir)));  // a folder
  // On Linux this device opens normally and then fails writes for lack of space, so it tests the
  // write and not the open. Two bytes may sit in a buffer until a flush, so an error that appears
  // that late has to be reported too. Systems without the device skip the check.
  if (access("/dev/full", W_OK) == 0) {
    EXPECT_FALSE(q.save_to_file(zs("/dev/full")));
  }
}

TEST_F(command_files, through_an_archive)
{
  const std::string archive = path("pack.zel");
  std::string long_line(70000, 'b');
  {
    // The writing side has its own scope and closes the archive before a second zelf opens it, so
    // the data really comes from the file.
    zelf fs;
    fs.archive_create(archive.c_str());
    zel_command_queue out;
    out.file_system = &fs;
    out.add_raw(zs("meta_set abc"));
    out.add_raw(zs(long_line));
    ASSERT_TRUE(out.save_to_file(zs("_states/_default")));
    fs.archive_close();
  }
  zelf fs;
  ASSERT_EQ(fs.archive_load(archive.c_str(), true), 1);
  zel_command_queue in;
  in.file_system = &fs;
  ASSERT_TRUE(in.load_from_file(zs("_states/_default"), true, 0));
  EXPECT_EQ(raw_lines(in), (std::vector<std::string>{"meta_set abc", long_line}));
  // A name the archive does not hold makes the load return false, as a missing file on disk does.
  EXPECT_FALSE(in.load_from_file(zs("_states/other"), true, 0));
}
