// The per-user data folder, made when the plug-in is loaded:
//   HOME/.local/share/zelu/            base folder, with any missing parents (HOME/zelu links to it)
//   HOME/.local/share/zelu/0.5.0/data/ the data folder, held in data_path (always ends in "/")
// with its eight working folders and seven links to the examples of the system data folder.
#ifndef ZELFST_ZEL_DATA_PATH_H
#define ZELFST_ZEL_DATA_PATH_H

#include "foundation/zel_string.h"

class zel_data_path {
 public:
  zel_string data_path;

  // The one object; its constructor runs while the plug-in is loaded.
  static zel_data_path instance;

  // Works out the home folder (home_folder) and makes the tree below it (build_tree).
  zel_data_path();
  ~zel_data_path();

  // The home folder to build under: env_home when it is absolute, else passwd_home when that is
  // absolute, else the empty string. A home that is the file-system root counts as none.
  static zel_string home_folder(const char* env_home, const char* passwd_home);

  // Makes whatever is missing of the tree below home, with the example links pointing into
  // system_data, and returns the data folder's path. A home that is empty, relative or the root
  // makes nothing (it logs why, once) and gives the path that a load without home names,
  // "/.local/share/zelu/0.5.0/data/".
  static zel_string build_tree(const char* home, const char* system_data);

  // The system data folder the example links point into (a build setting, "/usr/share/zelu" by
  // default), without a final "/".
  static zel_string system_folder();
};

#endif
