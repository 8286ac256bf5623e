// The names a plain state may give for a file its module reads, and whether the module may read
// it: a state reads only regular files inside its data folder. For a file kept both inside the
// data folder (folder/file) and outside it (outside_folder + outside_name), the table holds the
// file named inside (read), the outside copy named through "../" and by its absolute name, the
// inside file named by its absolute name, through a ".." part and with backslashes (none read),
// and a FIFO made at folder/fifo.<suffix> (not read; a blocking open would wait for ever).
#ifndef ZEL_TESTS_DATA_FOLDER_NAMES_H
#define ZEL_TESTS_DATA_FOLDER_NAMES_H

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zel_test {

struct state_file_name {
  std::string name;
  bool read;
};

// data and outside_folder end in "/". Empty when the FIFO cannot be made.
inline std::vector<state_file_name> data_folder_names(const std::string& data, const std::string& folder,
                                                      const std::string& file, const std::string& outside_folder,
                                                      const std::string& outside_name, const std::string& suffix)
{
  namespace fs = std::filesystem;
  const std::string up = fs::relative(outside_folder + ".", data + ".").string() + "/";
  const std::string fifo = folder + "/fifo." + suffix;
  unlink((data + fifo).c_str());
  if (up.compare(0, 3, "../") != 0 || mkfifo((data + fifo).c_str(), 0600) != 0) return {};
  const std::string inside = folder + "/" + file;
  return {
      {inside, true},
      {up + outside_name, false},
      {outside_folder + outside_name, false},
      {data + inside, false},
      {folder + "/../" + inside, false},
      {folder + "\\..\\" + up + outside_name, false},
      {fifo, false},
  };
}

}  // namespace zel_test

#endif
