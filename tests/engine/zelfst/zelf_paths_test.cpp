// File tests in both modes and the path helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "zelfst/zelf.h"
#include "zelfst_test_util.h"

namespace {

using zt::temp_dir;

// stat follows links, so a link to a folder counts as a folder; a path that does not exist gives
// false.
bool is_dir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(IsFile, PlainMode) {
  temp_dir d;
  zt::write_file(d / "f.txt", "x");
  mkdir((d / "dir").c_str(), 0700);
  zelf fs;
  EXPECT_TRUE(fs.is_file((d / "f.txt").c_str()));
  EXPECT_TRUE(fs.is_file(zel_string((d / "f.txt").c_str())));
  EXPECT_FALSE(fs.is_file((d / "missing").c_str()));
  EXPECT_FALSE(fs.is_file((d / "dir").c_str())) << "a read opens only a regular file";
  // The cast picks the const char* overload; there is another one taking a zel_string.
  EXPECT_FALSE(fs.is_file(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(fs.is_file(""));
  EXPECT_FALSE(fs.is_file(zel_string()));
  // The base path is put in front of the name as it stands, so it needs its own closing slash.
  fs.set_base_path(zel_string((d.path() + "/").c_str()));
  EXPECT_TRUE(fs.is_file("f.txt"));
  // Once the backslashes are turned, this names the f.txt that exists, as dir was made above. It
  // is refused for its ".." part, not because nothing is there.
  EXPECT_FALSE(fs.is_file("dir\\..\\f.txt")) << "resolved as f_open resolves it: a \"..\" part leaves the base";
}

// Lookup compares whole names exactly: case counts, a backslash is not turned into a slash, and a
// name one letter short does not match.
TEST(IsFile, ArchiveMode) {
  temp_dir d;
  const std::string archive = d / "a.zel";
  zelf fs;
  fs.archive_create(archive.c_str());
  fs.archive_add_file(zel_string("dir/Name.txt"), const_cast<char*>("x"), 1, zel_string());
  fs.archive_close();
  ASSERT_EQ(1, fs.archive_load(archive.c_str(), false));
  EXPECT_TRUE(fs.is_file("dir/Name.txt"));
  EXPECT_TRUE(fs.is_file(zel_string("dir/Name.txt")));
  EXPECT_FALSE(fs.is_file("dir/name.txt"));
  EXPECT_FALSE(fs.is_file("dir\\Name.txt"));
  EXPECT_FALSE(fs.is_file("dir/Name.tx"));
  EXPECT_FALSE(fs.is_file(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(fs.is_file(""));
  fs.archive_close();

  // An entry may have the empty name. Only then is the empty string a file, and a null pointer is
  // looked up as the empty name, so both answers flip from the ones above.
  fs.archive_create(archive.c_str());
  fs.archive_add_file(zel_string(""), const_cast<char*>("x"), 1, zel_string());
  fs.archive_close();
  ASSERT_EQ(1, fs.archive_load(archive.c_str(), false));
  EXPECT_TRUE(fs.is_file(""));
  EXPECT_TRUE(fs.is_file(static_cast<const char*>(nullptr)));
  fs.archive_close();

  // A file with nothing but its tag is a valid archive without entries: it loads with result 1 and
  // is open, yet not populated.
  zt::write_file(archive, "ZELz");
  ASSERT_EQ(1, fs.archive_load(archive.c_str(), false));
  EXPECT_TRUE(fs.is_archive());
  EXPECT_FALSE(fs.is_archive_populated());
  EXPECT_FALSE(fs.is_file(""));
  EXPECT_FALSE(fs.is_file("x"));
  fs.archive_close();

  // Archive mode without an archive file: the answer comes from f_open, which reports.
  fs.archive_create((d / "missing/dir/x.zel").c_str());
  testing::internal::CaptureStdout();
  EXPECT_FALSE(fs.is_file("x"));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("archive handle not valid"));
  fs.archive_close();
}

TEST(CreateDirectory, Levels) {
  temp_dir d;
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  // The relative paths below are made under the current folder, so the test moves into its
  // temporary one and returns at the end.
  ASSERT_EQ(0, chdir(d.path().c_str()));
  EXPECT_EQ(0, create_directory("a/b/c"));
  EXPECT_TRUE(is_dir(d / "a/b/c"));
  // The result tells whether the last level was newly made, so a path that is already there gives
  // -1.
  EXPECT_EQ(-1, create_directory("a/b/c"));
  // A result of -1 does not mean that nothing was made: with the trailing slash both levels exist
  // afterwards.
  EXPECT_EQ(-1, create_directory("x/y/"));
  EXPECT_TRUE(is_dir(d / "x/y"));
  EXPECT_EQ(-1, create_directory(""));
  // The prefix "C:" is never made (a drive); below it the levels are.
  EXPECT_EQ(-1, create_directory("C:/data/x"));
  EXPECT_FALSE(zt::exists(d / "C:"));
  mkdir((d / "C:").c_str(), 0700);
  // The same call failed above while "C:" was missing; with that folder present, data and x are
  // made below it.
  EXPECT_EQ(0, create_directory("C:/data/x"));
  EXPECT_TRUE(is_dir(d / "C:/data/x"));
  EXPECT_EQ(0, create_directory((d / "abs/p").c_str()));
  EXPECT_TRUE(is_dir(d / "abs/p"));
  zt::write_file(d / "file", "");
  // A regular file stands where a folder is needed, so no level can be made under it.
  EXPECT_EQ(-1, create_directory("file/sub/deeper"));
  EXPECT_FALSE(zt::exists(d / "file/sub"));
  // Too long for the prefix buffer: refused without touching anything.
  std::string longest(5000, 'l');
  EXPECT_EQ(-1, create_directory(("q/" + longest).c_str()));
  // The short first level q would have been possible, so its absence shows that the length is
  // checked before the first folder is made.
  EXPECT_FALSE(zt::exists(d / "q"));
  EXPECT_EQ(-1, create_directory(nullptr));
  ASSERT_EQ(0, chdir(cwd));
}

// The result is what stands before the last slash, without that slash. No slash gives an empty
// path, and so does a slash at the very start: "/file.txt" gives "" and not "/". The last row is
// a, backslash, slash, b, and gives an empty path too.
TEST(PathFromFilename, Table) {
  struct row {
    const char* in;
    const char* out;
  } rows[] = {
      {"dir/sub/file.txt", "dir/sub"}, {"/usr/share/x", "/usr/share"}, {"file.txt", ""}, {"/file.txt", ""},
      {"dir/sub/", "dir"},             {"dir/", ""},                   {"/", ""},         {"", ""},
      {"a\\/b", ""},
  };
  for (const row& r : rows) {
    zel_string got = get_path_from_filename(zel_string(r.in));
    EXPECT_EQ(std::string(r.out), std::string(got.zero_add())) << r.in;
  }
}

TEST(DirectorySeparator, IsOneSlash) {
  zel_string s = zel_get_directory_separator();
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ('/', s[0]);
}

}  // namespace
