// Runs reference_cases.py with Debian's python3 and returns its output lines.
#ifndef ZEL_TESTS_FOUNDATION_REFERENCE_H
#define ZEL_TESTS_FOUNDATION_REFERENCE_H

#include <cstdio>
#include <string>
#include <vector>

inline std::vector<std::string> reference_lines(const std::string& mode, int seed, int count)
{
  const std::string command = std::string(ZEL_PYTHON) + " " + ZEL_TEST_SOURCE_DIR + "/reference_cases.py " + mode +
                              " " + std::to_string(seed) + " " + std::to_string(count);
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return lines;
  std::string line;
  // c is an int so that EOF stays distinct from a byte of value 255.
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    // A line counts only once its newline arrives; an unterminated last line is dropped.
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  // A failing script yields no lines at all, just like a failed popen, so callers detect both by
  // checking the count.
  if (pclose(pipe) != 0) lines.clear();
  return lines;
}

#endif
