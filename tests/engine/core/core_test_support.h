/*
 * Converts between std::string and the engine's own string type, fetches reference values from
 * Python scripts, and gives tests scratch folders and whole-file access. Tests build input with
 * zs() and compare results through str(). A script that cannot be written yields no lines.
 */
#pragma once
// Small helpers shared by the core tests.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/zel_string.h"

namespace core_test {

inline std::string str(const zel_string& s)
{
  return std::string(s.chars.elements ? s.chars.elements : "", s.size());
}

inline zel_string zs(const std::string& s)
{
  zel_string r;
  // Each write lands one past the last used element, so this relies on element access growing the
  // array and advancing used.
  for (char c : s) r.chars[r.chars.used] = c;
  return r;
}

// Runs Debian's python3 on a script and returns the lines it printed.
inline std::vector<std::string> python_lines(const std::string& script)
{
  char path[] = "/tmp/core_test_py_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  if (write(fd, script.data(), script.size()) != static_cast<ssize_t>(script.size())) {
    close(fd);
    return {};
  }
  close(fd);
  const std::string command = std::string(ZEL_PYTHON) + " " + path;
  FILE* p = popen(command.c_str(), "r");
  std::vector<std::string> lines;
  if (p) {
    std::string line;
    int ch;
    while ((ch = fgetc(p)) != EOF) {
      if (ch == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line.push_back(static_cast<char>(ch));
      }
    }
    // A last line without a newline still counts, and empty lines inside the output are kept:
    // "a\n\nb" gives "a", "" and "b".
    if (!line.empty()) lines.push_back(line);
    pclose(p);
  }
  unlink(path);
  return lines;
}

// A fresh folder below the test's HOME, ending in "/".
inline std::string temp_folder(const std::string& name)
{
  const char* home = std::getenv("HOME");
  std::string base = std::string(home && *home ? home : "/tmp") + "/" + name + "_XXXXXX";
  // mkdtemp() fills in the X's in place, so it needs a writable, zero-terminated copy.
  std::vector<char> buf(base.begin(), base.end());
  buf.push_back(0);
  const char* made = mkdtemp(buf.data());
  return made ? std::string(made) + "/" : std::string("/tmp/");
}

inline std::string read_file(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const std::string& path, const std::string& content)
{
  std::ofstream out(path, std::ios::binary);
  out << content;
}

}  // namespace core_test
