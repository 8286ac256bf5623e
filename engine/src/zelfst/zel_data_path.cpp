/*
 * Chooses a home folder and builds the per-user data tree below it while static objects are
 * constructed. The constructor gathers the candidates, home_folder() picks one, and build_tree()
 * makes the folders and returns the path kept in data_path. Folders are made from the top down,
 * because mkdir adds a single level.
 */
#include "zelfst/zel_data_path.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/zel_log.h"
#include "zelfst/zelf.h"

#ifndef ZELU_SYSTEM_DATA_PATH
#define ZELU_SYSTEM_DATA_PATH "/usr/share/zelu"
#endif

namespace {

const char* const version = "0.5.0";

const char* const folders[] = {"animations", "macros", "prods", "screenshots",
                               "states", "visuals", "visuals_faders", "resources"};

const char* const links[][2] = {
    {"macros/examples", "example-macros"},       {"states/examples", "example-states"},
    {"prods/examples", "example-prods"},         {"visuals/examples", "example-visuals"},
    {"resources/examples", "example-resources"}, {"visuals_faders/examples", "example-faders"},
    {"states/debug", "debug-states"},
};

// Anything at all under the name counts, a dangling link or a plain file included.
bool exists(const zel_string& path) {
  // A trailing slash would make lstat follow a link, so slashes are stripped from a copy first; a
  // lone "/" is kept.
  zel_string copy(path);
  while (copy.size() > 1 && copy.chars.elements[copy.size() - 1] == '/') copy.pop_back();
  struct stat st;
  return lstat(copy.zero_add(), &st) == 0;
}

bool is_root(const char* path) {
  // Resolving catches spellings such as "/home/.."; a path that cannot be resolved counts as the
  // root only if it has nothing but slashes.
  char resolved[PATH_MAX];
  if (realpath(path, resolved)) return strcmp(resolved, "/") == 0;
  for (const char* p = path; *p; ++p)
    if (*p != '/') return false;
  return true;
}

bool usable_home(const char* home) { return home && home[0] == '/' && !is_root(home); }

}  // namespace

zel_string zel_data_path::home_folder(const char* env_home, const char* passwd_home) {
  if (usable_home(env_home)) return zel_string(env_home);
  if (usable_home(passwd_home)) return zel_string(passwd_home);
  return zel_string();
}

zel_string zel_data_path::build_tree(const char* home, const char* system_data) {
  if (!usable_home(home)) {
    log(zel_string("zel_data_path: no absolute home folder; the per-user data tree is not made"), 0);
    return zel_string("/.local/share/zelu/") + version + "/" + "data/";
  }
  const zel_string home_text(home);
  zel_string path = home_text + "/.local/share/zelu/";
  if (!exists(path)) {
    // A home without .local/share (a fresh account) gets those too.
    create_directory(zel_string(path).zero_add());
    // The shortcut is made only along with the base folder, so one removed later does not come
    // back on the next load.
    symlink(zel_string(path).zero_add(), (home_text + "/zelu").zero_add());
  }
  path = path + version + "/";
  if (!exists(path)) mkdir(zel_string(path).zero_add(), 0700);
  path = path + "data/";
  // An existing data folder ends the work here: the working folders and example links are made
  // only together with it.
  if (exists(path)) return path;

  mkdir(zel_string(path).zero_add(), 0700);
  for (const char* folder : folders) mkdir((path + folder).zero_add(), 0700);
  zel_string system(system_data ? system_data : "");
  if (system.size() == 0 || system.chars.elements[system.size() - 1] != '/') system = system + "/";
  // The links sit inside the working folders, so those must exist first; "macros/examples" points
  // to "/usr/share/zelu/example-macros" by default.
  for (const auto& link : links) symlink((system + link[1]).zero_add(), (path + link[0]).zero_add());
  return path;
}

zel_data_path::zel_data_path() {
  const char* passwd_home = nullptr;
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  const char* env_home = getenv("HOME");
  // The user database is asked only when HOME is unusable. A zero return with found still null
  // means no entry; pw_dir points into buffer, which must outlive its use below.
  if (!usable_home(env_home) && getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    passwd_home = found->pw_dir;
  const zel_string home = home_folder(env_home, passwd_home);
  data_path = build_tree(home.size() ? zel_string(home).zero_add() : "", ZELU_SYSTEM_DATA_PATH);
}

zel_data_path::~zel_data_path() = default;

zel_string zel_data_path::system_folder() { return zel_string(ZELU_SYSTEM_DATA_PATH); }

zel_data_path zel_data_path::instance;
