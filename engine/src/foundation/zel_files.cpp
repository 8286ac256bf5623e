#include "foundation/zel_files.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/zel_limits.h"
#include "foundation/zel_log.h"
#include "foundation/zel_text.h"
#include "zelfst/zel_data_path.h"
#include "zelfst/zelf.h"

namespace {

using file_id = std::pair<dev_t, ino_t>;

// The real path of a name, links resolved; empty when it cannot be resolved.
std::string real_path(const char* name)
{
  char resolved[PATH_MAX];
  return realpath(name, resolved) ? std::string(resolved) : std::string();
}

bool inside(const std::string& real, const std::string& root)
{
  if (root.empty() || real.compare(0, root.size(), root) != 0) return false;
  return real.size() == root.size() || root.back() == '/' || real[root.size()] == '/';
}

// One walk: its filters, the folders a link may lead into, and every folder and file it has
// met, so that a diamond or a cycle of links lists each real file once and ends.
struct walk {
  std::string start;
  zel_string include;
  std::vector<zel_string> exclude_words;
  zel_string marker;
  std::vector<std::string> roots;  // real paths
  std::list<zel_string>* list = nullptr;
  std::set<file_id> folders;
  std::set<file_id> files;
  uint64_t entries = 0;
  bool stopped = false;      // listing_entries reached: nothing more is read
  bool depth_told = false;

  void tell(const std::string& what) const { log(zel_string(("listing " + start + ": " + what).c_str()), 0); }

  bool excluded(const zel_string& name) const
  {
    for (const zel_string& word : exclude_words)
      if (name.find(word, 0) >= 0) return true;
    return false;
  }

  bool may_follow(const std::string& path) const
  {
    const std::string real = real_path(path.c_str());
    if (real.empty()) return false;
    for (const std::string& root : roots)
      if (inside(real, root)) return true;
    return false;
  }

  // A link met, followed once the real folders are walked, so that a file or folder is listed
  // under its own name rather than a link's.
  struct pending_link {
    std::string path;
    zel_string name;
    uint64_t depth;  // of the folder that holds it
  };
  std::deque<pending_link> links;

  void folder(const std::string& directory, uint64_t depth);
  void entry(const std::string& path, const zel_string& name, const struct stat& st, uint64_t depth, bool link);
  void follow_links();
};

// The entries of one folder in byte order, so that which of two names of one file is listed
// does not depend on the order the file system returns them in; its links wait.
void walk::folder(const std::string& directory, uint64_t depth)
{
  DIR* dir = opendir(directory.c_str());
  if (!dir) return;
  struct stat self;
  if (fstat(dirfd(dir), &self) != 0 || !folders.insert(file_id(self.st_dev, self.st_ino)).second) {
    closedir(dir);
    return;
  }
  std::vector<std::string> names;
  while (struct dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    if (++entries > zel_limits::listing_entries.value) {
      stopped = true;
      tell(std::string("stops in ") + directory + ": more entries than the limit " + zel_limits::listing_entries.name +
           " (" + std::to_string(zel_limits::listing_entries.value) + ")");
      break;
    }
    names.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());

  for (const std::string& entry_name : names) {
    const zel_string name(entry_name.c_str());
    if (excluded(name)) continue;
    const std::string path = directory + "/" + entry_name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      links.push_back({path, name, depth});
      continue;
    }
    entry(path, name, st, depth, false);
    if (stopped) return;
  }
}

void walk::entry(const std::string& path, const zel_string& name, const struct stat& st, uint64_t depth, bool link)
{
  if (S_ISDIR(st.st_mode)) {
    zelf marker_test;
    if (marker_test.is_file(zel_string(path.c_str()) + "/" + marker)) return;
    if (folders.count(file_id(st.st_dev, st.st_ino))) {
      if (link) tell("the link " + path + " leads to a folder already listed; not walked again");
      return;
    }
    if (depth + 1 > zel_limits::listing_depth.value) {
      if (!depth_told)
        tell("does not walk " + path + ": deeper than the limit " + zel_limits::listing_depth.name + " (" +
             std::to_string(zel_limits::listing_depth.value) + ")");
      depth_told = true;
      return;
    }
    folder(path, depth + 1);
  } else if (include.size() == 0 || name.find(include, 0) >= 0) {
    if (!files.insert(file_id(st.st_dev, st.st_ino)).second) return;  // listed under another name
    list->push_back(zel_string(path.c_str()));
  }
}

void walk::follow_links()
{
  while (!links.empty() && !stopped) {
    const pending_link next = links.front();
    links.pop_front();
    struct stat st;
    // A dangling link is passed over in silence, as an entry whose status cannot be read.
    if (stat(next.path.c_str(), &st) != 0) continue;
    if (!may_follow(next.path)) {
      tell("the link " + next.path + " leads outside the listed folder and the data folders; not followed");
      continue;
    }
    entry(next.path, next.name, st, next.depth, true);
  }
}

std::vector<zel_string> split_excludes(zel_string& exclude)
{
  std::vector<zel_string> words;
  if (exclude.size() == 0) return words;
  zel_string blank(" ");
  explode(exclude, blank, words, 0);
  return words;
}

}  // namespace

std::vector<zel_string> zel_listing_link_roots()
{
  return {zel_data_path::instance.data_path, zel_data_path::system_folder()};
}

void get_files_recursive_within(zel_string directory, std::list<zel_string>* list, zel_string include,
                                zel_string exclude, zel_string marker, const std::vector<zel_string>& link_roots)
{
  if (!list) return;
  walk w;
  w.start = std::string(directory.zero_add(), directory.size());
  w.include = include;
  w.exclude_words = split_excludes(exclude);
  w.marker = marker;
  w.list = list;
  w.roots.push_back(real_path(w.start.c_str()));
  for (const zel_string& root : link_roots) w.roots.push_back(real_path(root.zero_add()));
  w.folder(w.start, 0);
  w.follow_links();
}

void get_files_recursive_(zel_string directory, std::list<zel_string>* list, zel_string include,
                          zel_string exclude, zel_string marker)
{
  get_files_recursive_within(directory, list, include, exclude, marker, zel_listing_link_roots());
}

void get_files_recursive(zel_string directory, std::list<zel_string>* list, zel_string include,
                         zel_string exclude, zel_string marker)
{
  if (!list) return;
  get_files_recursive_(directory, list, include, exclude, marker);
  list->sort([](const zel_string& a, const zel_string& b) { return a < b; });
}
