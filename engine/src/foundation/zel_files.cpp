#include "foundation/zel_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <utility>
#include <vector>

#include "foundation/zel_text.h"
#include "zelfst/zelf.h"

namespace {

// The folders of the current path, by device and inode.
using ancestry = std::vector<std::pair<dev_t, ino_t>>;

bool on_path(const ancestry& path, const struct stat& st) {
  for (const auto& a : path)
    if (a.first == st.st_dev && a.second == st.st_ino) return true;
  return false;
}

void walk(zel_string& directory, std::list<zel_string>* list, zel_string& include,
          const std::vector<zel_string>& exclude_words, zel_string& marker, ancestry& path) {
  zelf marker_test;
  DIR* dir = opendir(zel_string(directory).zero_add());
  if (!dir) return;
  struct stat self;
  const bool known = fstat(dirfd(dir), &self) == 0;
  if (known) path.emplace_back(self.st_dev, self.st_ino);

  while (struct dirent* entry = readdir(dir)) {
    zel_string name(entry->d_name);
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    zel_string entry_path = directory + "/" + name;
    struct stat st;
    if (stat(zel_string(entry_path).zero_add(), &st) != 0) continue;

    bool excluded = false;
    for (const zel_string& word : exclude_words) {
      if (name.find(word, 0) >= 0) {
        excluded = true;
        break;
      }
    }
    if (excluded) continue;

    if (S_ISDIR(st.st_mode)) {
      if (marker_test.is_file(entry_path + "/" + marker)) continue;
      if (on_path(path, st)) continue;  // a link back up the path: walking it would never end
      walk(entry_path, list, include, exclude_words, marker, path);
    } else if (include.size() == 0 || name.find(include, 0) >= 0) {
      list->push_back(entry_path);
    }
  }
  closedir(dir);
  if (known) path.pop_back();
}

std::vector<zel_string> split_excludes(zel_string& exclude) {
  std::vector<zel_string> words;
  if (exclude.size() == 0) return words;
  zel_string blank(" ");
  explode(exclude, blank, words, 0);
  return words;
}

}  // namespace

void get_files_recursive_(zel_string directory, std::list<zel_string>* list, zel_string include,
                          zel_string exclude, zel_string marker) {
  if (!list) return;
  const std::vector<zel_string> words = split_excludes(exclude);
  ancestry path;
  walk(directory, list, include, words, marker, path);
}

void get_files_recursive(zel_string directory, std::list<zel_string>* list, zel_string include,
                         zel_string exclude, zel_string marker) {
  if (!list) return;
  get_files_recursive_(directory, list, include, exclude, marker);
  list->sort([](const zel_string& a, const zel_string& b) { return a < b; });
}
