// The recursive file listing on real trees: links, a self-link, a link to an ancestor, the
// marker file, the filters and byte-order sorting.
#include "foundation/zel_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <list>
#include <string>
#include <vector>

#include "zelfst_test_util.h"

namespace {

using zt::temp_dir;

std::vector<std::string> listing(const std::string& dir, const char* include = "", const char* exclude = "",
                                 const char* marker = ".zel_hidden", std::list<zel_string>* start = nullptr) {
  std::list<zel_string> list;
  if (start) list = *start;
  get_files_recursive(zel_string(dir.c_str()), &list, zel_string(include), zel_string(exclude), zel_string(marker));
  std::vector<std::string> out;
  for (zel_string& s : list) out.push_back(std::string(s.zero_add()));
  return out;
}

void touch(const std::string& p) { zt::write_file(p, "x"); }

void md(const std::string& p) { ASSERT_EQ(0, mkdir(p.c_str(), 0700)) << p; }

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
  touch(a + "/hidden/.zel_hidden");
  touch(a + "/hidden/h.txt");
  md(a + "/hidden/deeper");
  touch(a + "/hidden/deeper/q.txt");
  ln(".", a + "/self");          // itself
  ln("..", a + "/b/up");         // an ancestor
  ln("../..", a + "/b/c/top");   // the start folder from two levels down
  ln("b", a + "/sibling");       // another folder: walked under the link's path
  ln("x.txt", a + "/filelink");  // a link to a file is a file
  ln("nowhere", a + "/dangling");
  ASSERT_EQ(0, mkfifo((a + "/fifo").c_str(), 0600));

  const std::vector<std::string> expected = {
      a + "/.dotfile",        a + "/.zel_hidden",        a + "/B.txt",   a + "/b/c/z.txt",
      a + "/b/y.txt",         a + "/fifo",               a + "/filelink", a + "/sibling/c/z.txt",
      a + "/sibling/y.txt",   a + "/x.txt",
  };
  EXPECT_EQ(expected, listing(a));
}

TEST(Listing, LinkToTheParentOfTheStart) {
  temp_dir d;
  md(d / "p");
  md(d / "p/s");
  touch(d / "p/s/f");
  touch(d / "p/g");
  ln("..", d / "p/s/back");  // leads to p, which is not on the walked path below s
  const std::vector<std::string> got = listing(d / "p/s");
  // p is walked once through the link; inside it, s is on the path and stops the loop.
  EXPECT_EQ((std::vector<std::string>{d / "p/s/back/g", d / "p/s/f"}), got);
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

  EXPECT_EQ((std::vector<std::string>{t + "/CVS/entry.glsl", t + "/sub/deep.glsl", t + "/wave.glsl",
                                      t + "/wave.glsl.orig"}),
            listing(t, ".glsl"));
  EXPECT_EQ((std::vector<std::string>{t + "/has blank", t + "/sub/deep.glsl", t + "/wave.glsl",
                                      t + "/wave.glsl.orig"}),
            listing(t, "", ".svn CVS"));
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
  std::list<zel_string> start{zel_string("zz"), zel_string((t + "/a.txt").c_str()), zel_string("AA")};
  // Absolute paths begin with "/", which sorts before letters.
  EXPECT_EQ((std::vector<std::string>{t + "/a.txt", t + "/a.txt", t + "/a/b.txt", "AA", "zz"}),
            listing(t, "", "", ".zel_hidden", &start))
      << "d/a.txt sorts before d/a/b.txt: the dot is below the slash";
  std::list<zel_string> kept{zel_string("b"), zel_string("a")};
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
  EXPECT_EQ("z", std::string(list.front().zero_add()));
}

}  // namespace
