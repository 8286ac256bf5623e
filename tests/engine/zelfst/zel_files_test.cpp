// The recursive file listing on real trees: links, a self-link, a link to an ancestor, links
// leading out, cycles and diamonds of links, the data tree's example links, the marker file, the
// filters and byte-order sorting.
#include "foundation/zel_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <list>
#include <string>
#include <vector>

#include "foundation/zel_limits.h"
#include "zel_syslog_capture.h"
#include "zelfst/zel_data_path.h"
#include "zelfst_test_util.h"

namespace {

using zt::temp_dir;

// Runs the recursive file listing on small trees built in temporary folders and compares whole
// result lists, so a missing, extra or misplaced path fails. This helper and listing_within turn
// the listing's zel_string list into plain strings; the second also names the folders that links
// may lead into. Trees are built with touch, md and ln. Tests that look at the log call take
// before the walk too, so that lines from earlier work are not counted.
std::vector<std::string> listing(const std::string& dir, const char* include = "", const char* exclude = "",
                                 const char* marker = ".zel_hidden", std::list<zel_string>* start = nullptr) {
  std::list<zel_string> list;
  // The walk adds to what the list already holds. It works on a copy, so the caller's start list
  // stays as it was.
  if (start) list = *start;
  get_files_recursive(zel_string(dir.c_str()), &list, zel_string(include), zel_string(exclude), zel_string(marker));
  std::vector<std::string> out;
  for (zel_string& s : list) out.push_back(std::string(s.zero_add()));
  return out;
}

// The walk with the given folders that links may lead into, sorted.
std::vector<std::string> listing_within(const std::string& dir, const std::vector<zel_string>& roots) {
  std::list<zel_string> list;
  get_files_recursive_within(zel_string(dir.c_str()), &list, zel_string(""), zel_string(""), zel_string(".zel_hidden"),
                             roots);
  // Sorted here, so tests that use this helper say nothing about the order the walk itself leaves.
  list.sort();
  std::vector<std::string> out;
  for (zel_string& s : list) out.push_back(std::string(s.zero_add()));
  return out;
}

// Counts lines, not occurrences: a line that holds the text twice adds one.
size_t lines_holding(const std::vector<std::string>& lines, const std::string& text) {
  size_t n = 0;
  for (const std::string& line : lines) n += line.find(text) != std::string::npos;
  return n;
}

void touch(const std::string& p) { zt::write_file(p, "x"); }

// A failed ASSERT returns from this helper only; the calling test is marked as failed but runs on.
void md(const std::string& p) { ASSERT_EQ(0, mkdir(p.c_str(), 0700)) << p; }

// The target is stored as written and resolved from the folder that holds the link: "../y" in
// t/x/to_y means t/y.
void ln(const char* target, const std::string& p) { ASSERT_EQ(0, symlink(target, p.c_str())) << p; }

TEST(Listing, LinksLoopsMarkerAndOrder) {
  temp_dir d;
  const std::string a = d / "a";
  md(a);
  touch(a + "/x.txt");
  touch(a + "/B.txt");
  touch(a + "/.dotfile");
  touch(a + "/.zel_hidden");  // a marker in the start folder does not stop its walk
  md(a + "/b");
  touch(a + "/b/y.txt");
  md(a + "/b/c");
  touch(a + "/b/c/z.txt");
  md(a + "/hidden");
  // Below the start folder a marker hides its whole folder: h.txt, deeper/q.txt and the marker
  // itself are all absent from the expected list.
  touch(a + "/hidden/.zel_hidden");
  touch(a + "/hidden/h.txt");
  md(a + "/hidden/deeper");
  touch(a + "/hidden/deeper/q.txt");
  ln(".", a + "/self");          // itself
  ln("..", a + "/b/up");         // an ancestor
  ln("../..", a + "/b/c/top");   // the start folder from two levels down
  ln("b", a + "/sibling");       // a folder listed under its own name already
  ln("x.txt", a + "/filelink");  // a file listed under its own name already
  ln("nowhere", a + "/dangling");
  ASSERT_EQ(0, mkfifo((a + "/fifo").c_str(), 0600));

  ln("../x.txt", a + "/b/up_file");  // a link to a file is a file: only its own name is listed
  md(d / "real");
  touch(d / "real/only_linked.txt");
  ln("../real/only_linked.txt", a + "/b/linked");  // outside: not followed

  // Plain byte order: "." comes before capitals and capitals before small letters, so .dotfile,
  // B.txt, b/. The fifo is listed like a file, while the dangling link is left out.
  const std::vector<std::string> expected = {
      a + "/.dotfile", a + "/.zel_hidden", a + "/B.txt", a + "/b/c/z.txt", a + "/b/y.txt", a + "/fifo", a + "/x.txt",
  };
  EXPECT_EQ(expected, listing(a));
}

TEST(Listing, LinkToTheParentOfTheStart) {
  temp_dir d;
  md(d / "p");
  md(d / "p/s");
  touch(d / "p/s/f");
  touch(d / "p/g");
  ln("..", d / "p/s/back");  // leads to p, outside the folder listed
  zel_syslog_capture::take();
  // p/g must not appear: it could be reached only through the link back to p.
  const std::vector<std::string> got = listing(d / "p/s");
  EXPECT_EQ((std::vector<std::string>{d / "p/s/f"}), got);
  const std::vector<std::string> lines = zel_syslog_capture::take();
  // The / operator binds tighter than +, so each path is joined before it is added to the message.
  EXPECT_EQ(1u, lines_holding(lines, "listing " + d / "p/s" + ": the link " + d / "p/s/back" +
                                         " leads outside the listed folder and the data folders; not followed"))
      << ::testing::PrintToString(lines);
}

TEST(Listing, ALinkCycleListsEachFileOnce) {
  temp_dir d;
  const std::string t = d / "t";
  md(t);
  md(t + "/x");
  md(t + "/y");
  touch(t + "/x/a.state");
  touch(t + "/y/b.state");
  ln("../y", t + "/x/to_y");
  ln("../x", t + "/y/to_x");
  // Each file appears under its real folder only, not also as t/x/to_y/b.state, and the walk ends
  // although the links go round for ever.
  EXPECT_EQ((std::vector<std::string>{t + "/x/a.state", t + "/y/b.state"}), listing(t));
}

TEST(Listing, ADiamondOfLinksListsItsOneFileOnce) {
  // Two links a level to the next, twelve levels: 4,096 paths to one state.
  temp_dir d;
  const std::string t = d / "t";
  md(t);
  const int levels = 12;
  // Thirteen folders, l0 to l12, all directly below t. Only l0 to l11 hold links; l12 holds the
  // file, which is therefore listed under its own name without any link.
  for (int i = 0; i <= levels; ++i) md(t + "/l" + std::to_string(i));
  for (int i = 0; i < levels; ++i) {
    const std::string next = "../l" + std::to_string(i + 1);
    ln(next.c_str(), t + "/l" + std::to_string(i) + "/p");
    ln(next.c_str(), t + "/l" + std::to_string(i) + "/q");
  }
  touch(t + "/l12/one.state");
  EXPECT_EQ((std::vector<std::string>{t + "/l12/one.state"}), listing(t));
}

TEST(Listing, FoldersBelowTheDepthLimitAreNotWalked) {
  temp_dir d;
  std::string folder = d / "t";
  md(folder);
  const std::string top = folder;
  // Goes one folder past the limit: with a limit of 32, the files s1 to s33 are made and s33 must
  // be missing. The start folder itself is level 0.
  for (uint64_t level = 1; level <= zel_limits::listing_depth.value + 1; ++level) {
    folder += "/f";
    md(folder);
    touch(folder + "/s" + std::to_string(level));
  }
  zel_syslog_capture::take();
  const std::vector<std::string> got = listing(top);
  ASSERT_EQ(zel_limits::listing_depth.value, got.size());
  // The deepest file comes first in the sorted list, because at each level "/f" sorts before "/s".
  EXPECT_EQ("s" + std::to_string(zel_limits::listing_depth.value), got.front().substr(got.front().rfind('/') + 1));
  const std::vector<std::string> lines = zel_syslog_capture::take();
  EXPECT_EQ(1u, lines_holding(lines, ": deeper than the limit listing_depth (32)")) << ::testing::PrintToString(lines);
}

TEST(Listing, TheDataTreesExampleLinksLeadIntoTheSystemFolder) {
  temp_dir d;
  const std::string home = d / "home";
  const std::string system = d / "system";
  md(home);
  md(system);
  md(system + "/example-visuals");
  touch(system + "/example-visuals/shown.state");
  md(system + "/elsewhere");
  touch(system + "/elsewhere/other.state");
  const std::string data = std::string(zel_data_path::build_tree(home.c_str(), system.c_str()).zero_add());
  const std::string visuals = data + "visuals";
  // The visuals folder lies in the data tree and its examples link leads into the system folder,
  // so both are needed as roots.
  const std::vector<zel_string> roots{zel_string(data.c_str()), zel_string(system.c_str())};
  // The file is listed by its path through the link, since it has no name of its own below the
  // start folder. other.state stays out, as no link leads to elsewhere.
  EXPECT_EQ((std::vector<std::string>{visuals + "/examples/shown.state"}), listing_within(visuals, roots));
  // Without the system folder among them the link leads outside.
  EXPECT_TRUE(listing_within(visuals, {zel_string(data.c_str())}).empty());
}

TEST(Listing, FiltersAndEdgeCases) {
  temp_dir d;
  const std::string t = d / "t";
  md(t);
  touch(t + "/wave.glsl");
  touch(t + "/wave.glsl.orig");
  touch(t + "/notes.svn");
  touch(t + "/has blank");
  md(t + "/CVS");
  touch(t + "/CVS/entry.glsl");
  md(t + "/sub");
  touch(t + "/sub/deep.glsl");

  // The include text may stand anywhere in the name, so wave.glsl.orig passes too.
  EXPECT_EQ((std::vector<std::string>{t + "/CVS/entry.glsl", t + "/sub/deep.glsl", t + "/wave.glsl",
                                      t + "/wave.glsl.orig"}),
            listing(t, ".glsl"));
  // The exclude text is split at blanks into ".svn" and "CVS". The second matches a folder name,
  // which drops the file inside it as well.
  EXPECT_EQ((std::vector<std::string>{t + "/has blank", t + "/sub/deep.glsl", t + "/wave.glsl",
                                      t + "/wave.glsl.orig"}),
            listing(t, "", ".svn CVS"));
  // The leading blank here, and the double blank in the next check, each make an empty word, and
  // an empty word is found in every name.
  EXPECT_TRUE(listing(t, "", " CVS").empty()) << "an empty word skips everything";
  EXPECT_TRUE(listing(t, "", "CVS  x").empty());
  EXPECT_EQ((std::vector<std::string>{t + "/CVS/entry.glsl", t + "/notes.svn", t + "/sub/deep.glsl",
                                      t + "/wave.glsl", t + "/wave.glsl.orig"}),
            listing(t, "", " ")) << "a single blank is one word";
  // A trailing slash on the start folder shows in every path.
  EXPECT_EQ(t + "//wave.glsl", listing(t + "/", "wave.glsl")[0]);
}

TEST(Listing, EarlierEntriesStaySortedAndDuplicatesAreKept) {
  temp_dir d;
  const std::string t = d / "t";
  md(t);
  md(t + "/a");
  touch(t + "/a/b.txt");
  touch(t + "/a.txt");
  // t/a.txt is in the list before the walk finds it again, so it must come out twice.
  std::list<zel_string> start{zel_string("zz"), zel_string((t + "/a.txt").c_str()), zel_string("AA")};
  // Absolute paths begin with "/", which sorts before letters.
  EXPECT_EQ((std::vector<std::string>{t + "/a.txt", t + "/a.txt", t + "/a/b.txt", "AA", "zz"}),
            listing(t, "", "", ".zel_hidden", &start))
      << "d/a.txt sorts before d/a/b.txt: the dot is below the slash";
  std::list<zel_string> kept{zel_string("b"), zel_string("a")};
  // A start folder that does not exist adds nothing, yet the entries already in the list are still
  // sorted.
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), listing(d / "missing", "", "", ".zel_hidden", &kept));
  EXPECT_TRUE(listing(t + "/a.txt").empty()) << "a file as the start folder lists nothing";
}

TEST(Listing, WorkerDoesNotSort) {
  temp_dir d;
  const std::string t = d / "t";
  md(t);
  touch(t + "/f");
  std::list<zel_string> list{zel_string("z")};
  get_files_recursive_(zel_string(t.c_str()), &list, zel_string(""), zel_string(""), zel_string(".zel_hidden"));
  ASSERT_EQ(2u, list.size());
  // The path found begins with "/" and would sort before "z"; "z" still in front shows that the
  // worker only appended.
  EXPECT_EQ("z", std::string(list.front().zero_add()));
}

}  // namespace
