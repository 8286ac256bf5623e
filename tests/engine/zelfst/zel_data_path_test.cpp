// The per-user data tree: made through the function directly, and by a program that links the
// library so that the static initialiser does the work under a HOME of the test's choosing.
#include "zelfst/zel_data_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <map>
#include <string>
#include <vector>

#include "zelfst_test_util.h"

namespace {

using zt::temp_dir;

// Checks the folders and links that zel_data_path::build_tree makes below a home folder, and the
// path it returns. Tests call it on a temporary home with an invented system folder, then compare
// the result with the two tables below through expect_full_tree. Where a call must change nothing,
// snapshot is taken before and after and the two maps are compared. Link targets are compared as
// text and never followed, so the system folder need not exist. The last test starts the probe
// program instead, so that the tree is built before its main runs.
const char* const SYSTEM = "/opt/sys/zelu";
const char* const folders[] = {"animations", "macros", "prods", "screenshots",
                               "states", "visuals", "visuals_faders", "resources"};
// Each pair is a link's path below the data folder and the name it leads to below the system
// folder. animations and screenshots have no pair, and expect_full_tree checks that they get no
// examples link.
const char* const links[][2] = {
    {"macros/examples", "example-macros"},       {"states/examples", "example-states"},
    {"prods/examples", "example-prods"},         {"visuals/examples", "example-visuals"},
    {"resources/examples", "example-resources"}, {"visuals_faders/examples", "example-faders"},
    {"states/debug", "debug-states"},
};

// readlink writes no terminating zero, so the string is cut at the returned length. Anything that
// is not a link gives an empty string, which lets snapshot call this on every entry.
std::string link_target(const std::string& p) {
  char buf[4096];
  const ssize_t n = readlink(p.c_str(), buf, sizeof buf);
  return n < 0 ? "" : std::string(buf, static_cast<size_t>(n));
}

// The mask 07777 takes in the set-id and sticky bits too, so the mode must be exactly 0700. lstat
// does not follow a link at the end of a path, unless that path ends in a slash.
bool is_folder_0700(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 07777) == 0700;
}

bool is_link(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Everything below a folder: path -> type, mode, inode, change time and link target.
std::map<std::string, std::string> snapshot(const std::string& root) {
  // The map is ordered by path, so two snapshots compare equal whatever order readdir gives. The
  // root itself is not recorded, only what lies below it.
  std::map<std::string, std::string> out;
  std::vector<std::string> todo{root};
  while (!todo.empty()) {
    const std::string dir = todo.back();
    todo.pop_back();
    DIR* d = opendir(dir.c_str());
    if (!d) continue;
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string p = dir + "/" + name;
      struct stat st;
      lstat(p.c_str(), &st);
      // Inode and change time give away an entry that was removed and made again, or had its mode
      // set anew, even when it looks the same afterwards.
      out[p] = std::to_string(st.st_mode) + " " + std::to_string(st.st_ino) + " " +
               std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec) + " " +
               std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " + link_target(p);
      // The mode comes from lstat, so a link to a folder is recorded but not entered. The home's
      // zelu link leads back into the tree and would otherwise have it walked twice.
      if (S_ISDIR(st.st_mode)) todo.push_back(p);
    }
    closedir(d);
  }
  return out;
}

// Pass system without a trailing slash: the check adds the slash itself and compares whole
// targets, such as /opt/sys/zelu/example-macros.
void expect_full_tree(const std::string& home, const std::string& system) {
  const std::string base = home + "/.local/share/zelu/";
  const std::string data = base + "0.5.0/data/";
  EXPECT_TRUE(is_folder_0700(base));
  EXPECT_TRUE(is_folder_0700(base + "0.5.0"));
  EXPECT_TRUE(is_folder_0700(data));
  for (const char* f : folders) EXPECT_TRUE(is_folder_0700(data + f)) << f;
  for (const auto& l : links) {
    EXPECT_TRUE(is_link(data + l[0])) << l[0];
    EXPECT_EQ(system + "/" + l[1], link_target(data + l[0])) << l[0];
  }
  EXPECT_FALSE(zt::exists(data + "animations/examples"));
  EXPECT_FALSE(zt::exists(data + "screenshots/examples"));
}

void make_share(const std::string& home) {
  mkdir((home + "/.local").c_str(), 0700);
  mkdir((home + "/.local/share").c_str(), 0700);
}

TEST(DataTree, FreshHome) {
  temp_dir home;
  make_share(home.path());
  zel_string p = zel_data_path::build_tree(home.path().c_str(), SYSTEM);
  EXPECT_EQ(home.path() + "/.local/share/zelu/0.5.0/data/", std::string(p.zero_add()));
  expect_full_tree(home.path(), SYSTEM);
  EXPECT_TRUE(is_link(home / "zelu"));
  EXPECT_EQ(home.path() + "/.local/share/zelu/", link_target(home / "zelu"));

  // A second load changes nothing.
  const auto before = snapshot(home.path());
  zel_string again = zel_data_path::build_tree(home.path().c_str(), SYSTEM);
  EXPECT_EQ(std::string(p.zero_add()), std::string(again.zero_add()));
  EXPECT_EQ(before, snapshot(home.path()));
}

TEST(DataTree, BaseFolderPresentVersionMissing) {
  temp_dir home;
  make_share(home.path());
  // With the base folder already there, the version and data folders are still made, but the link
  // in the home is not.
  mkdir((home / ".local/share/zelu").c_str(), 0700);
  zel_data_path::build_tree(home.path().c_str(), SYSTEM);
  expect_full_tree(home.path(), SYSTEM);
  EXPECT_FALSE(zt::exists(home / "zelu")) << "no home link when the base folder was there";
}

TEST(DataTree, DataFolderPresentMakesNothingInside) {
  temp_dir home;
  make_share(home.path());
  zel_data_path::build_tree(home.path().c_str(), SYSTEM);
  const std::string data = home / ".local/share/zelu/0.5.0/data/";
  std::system(("rm -rf '" + data + "states' '" + data + "macros'").c_str());
  // Taken after the removal, so only what the second build_tree does could show. The data folder
  // still exists, and that alone keeps states and macros from being made again.
  const auto before = snapshot(home.path());
  zel_data_path::build_tree(home.path().c_str(), SYSTEM);
  EXPECT_EQ(before, snapshot(home.path()));
  EXPECT_FALSE(zt::exists(data + "states"));
}

TEST(DataTree, PlainFileNamedDataCountsAsPresent) {
  temp_dir home;
  make_share(home.path());
  mkdir((home / ".local/share/zelu").c_str(), 0700);
  mkdir((home / ".local/share/zelu/0.5.0").c_str(), 0700);
  zt::write_file(home / ".local/share/zelu/0.5.0/data", "not a folder");
  const auto before = snapshot(home.path());
  // The name data is taken, though by a file, so nothing is made; the returned path is the usual
  // one all the same.
  zel_string p = zel_data_path::build_tree(home.path().c_str(), SYSTEM);
  EXPECT_EQ(before, snapshot(home.path()));
  EXPECT_EQ(home.path() + "/.local/share/zelu/0.5.0/data/", std::string(p.zero_add()));
}

// A fresh account: no .local, or a .local without share. The missing parents are made (so that
// screenshots and saved states can be written), then the whole tree.
TEST(DataTree, MissingParentsOfTheBaseFolderAreMade) {
  for (bool with_local : {false, true}) {
    temp_dir home;
    if (with_local) mkdir((home / ".local").c_str(), 0700);
    zel_string p = zel_data_path::build_tree(home.path().c_str(), SYSTEM);
    EXPECT_EQ(home.path() + "/.local/share/zelu/0.5.0/data/", std::string(p.zero_add()));
    EXPECT_TRUE(is_folder_0700(home / ".local/share")) << with_local;
    expect_full_tree(home.path(), SYSTEM);
    EXPECT_TRUE(is_link(home / "zelu"));
    EXPECT_EQ(home.path() + "/.local/share/zelu/", link_target(home / "zelu"));
    zt::write_file(std::string(p.zero_add()) + "screenshots/shot.tga", "x");
    EXPECT_TRUE(zt::exists(std::string(p.zero_add()) + "screenshots/shot.tga"));
  }
}

TEST(DataTree, HomeWithTrailingSlash) {
  temp_dir home;
  make_share(home.path());
  zel_string p = zel_data_path::build_tree((home.path() + "/").c_str(), SYSTEM);
  // The home is joined as given, so its slash stays and doubles. The system reads // as /, which
  // is why the check with the plain home path finds the same folders.
  EXPECT_EQ(home.path() + "//.local/share/zelu/0.5.0/data/", std::string(p.zero_add()));
  expect_full_tree(home.path(), SYSTEM);
  EXPECT_EQ(home.path() + "//.local/share/zelu/", link_target(home / "zelu"));
}

TEST(DataTree, SystemFolderWithTrailingSlashGivesOneSlash) {
  temp_dir home;
  make_share(home.path());
  zel_data_path::build_tree(home.path().c_str(), "/opt/sys/zelu/");
  expect_full_tree(home.path(), "/opt/sys/zelu");
}

TEST(DataTree, NoUsableHomeMakesNothing) {
  temp_dir work;
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  // A relative home such as "." would resolve to this folder, where .local/share stands ready, so
  // a tree wrongly made there would show in the snapshot.
  ASSERT_EQ(0, chdir(work.path().c_str()));
  make_share(work.path());
  for (const char* home : {"", "relative", ".", "/", "//", "/tmp/..", static_cast<const char*>(nullptr)}) {
    const auto before = snapshot(work.path());
    zel_string p = zel_data_path::build_tree(home, SYSTEM);
    // Every unusable home gives the path that an empty home would: "" followed by
    // /.local/share/zelu/0.5.0/data/.
    EXPECT_EQ("/.local/share/zelu/0.5.0/data/", std::string(p.zero_add())) << (home ? home : "null");
    EXPECT_EQ(before, snapshot(work.path())) << (home ? home : "null");
  }
  EXPECT_FALSE(is_link("/zelu"));
  ASSERT_EQ(0, chdir(cwd));
}

TEST(DataTree, HomeFallsBackToThePasswordDatabase) {
  // The environment value wins if it is an absolute path other than "/"; otherwise the password
  // entry must pass the same test, and failing both gives an empty string. So "rel/dir" with
  // /home/p gives /home/p, while "rel" with "also/rel" gives "".
  struct row {
    const char* env;
    const char* passwd;
    const char* chosen;
  } rows[] = {
      {"/home/a", "/home/p", "/home/a"}, {nullptr, "/home/p", "/home/p"}, {"", "/home/p", "/home/p"},
      {"rel/dir", "/home/p", "/home/p"}, {"/", "/home/p", "/home/p"},     {nullptr, nullptr, ""},
      {"", "", ""},                      {"rel", "also/rel", ""},         {nullptr, "/", ""},
  };
  for (const row& r : rows) {
    zel_string got = zel_data_path::home_folder(r.env, r.passwd);
    EXPECT_EQ(std::string(r.chosen), std::string(got.zero_add()))
        << (r.env ? r.env : "null") << " / " << (r.passwd ? r.passwd : "null");
  }
}

// The static initialiser of a program that links the library, run twice with the same HOME.
TEST(DataTree, StaticInitialiserBuildsTheTreeAtLoad) {
  temp_dir home;
  make_share(home.path());
  // A static initialiser runs once per process, before main, so a new process is needed for it to
  // see this HOME.
  const std::string command = "HOME=" + zt::quote(home.path()) + " " + zt::quote(ZEL_DATA_PATH_PROBE);
  int status = -1;
  const std::string printed = zt::run(command, &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ(home.path() + "/.local/share/zelu/0.5.0/data/", printed);
  // The system data folder is a build setting: take it from one link, check all against it.
  const std::string first = link_target(home / ".local/share/zelu/0.5.0/data/macros/examples");
  const std::string suffix = "/example-macros";
  // Guards the subtractions below, which would wrap around on a shorter target. Cutting the 15
  // characters of /example-macros off the target leaves the system folder.
  ASSERT_GT(first.size(), suffix.size());
  EXPECT_EQ('/', first[0]);
  EXPECT_EQ(suffix, first.substr(first.size() - suffix.size()));
  expect_full_tree(home.path(), first.substr(0, first.size() - suffix.size()));
  EXPECT_EQ(home.path() + "/.local/share/zelu/", link_target(home / "zelu"));
  const auto before = snapshot(home.path());
  EXPECT_EQ(printed, zt::run(command, &status));
  EXPECT_EQ(before, snapshot(home.path()));
}

}  // namespace
