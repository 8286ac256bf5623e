// Runs one of the Python reference models of these tests: writes the input to a file in the
// test's HOME, runs the model with Debian's python3 (numpy), returns the output lines.
#ifndef ZEL_TESTS_PYTHON_MODEL_H
#define ZEL_TESTS_PYTHON_MODEL_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zel_test {

inline std::string float_hex(float f)
{
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  char text[16];
  std::snprintf(text, sizeof text, "%08x", bits);
  return text;
}

inline float hex_float(const std::string& h)
{
  const uint32_t bits = static_cast<uint32_t>(std::strtoul(h.c_str(), nullptr, 16));
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Output lines of `script` (a path) fed with `input`; empty on failure.
inline std::vector<std::string> run_python_model(const std::string& script, const std::string& input)
{
  const char* home = std::getenv("HOME");
  std::string dir = home ? home : "/tmp";
  const std::string in_path = dir + "/model_input.txt";
  const std::string out_path = dir + "/model_output.txt";
  {
    std::ofstream in(in_path);
    in << input;
  }
  const char* python = std::getenv("ZEL_PYTHON");
  std::string command = std::string(python ? python : ZEL_PYTHON) + " " + script + " < " + in_path +
                        " > " + out_path;
  std::vector<std::string> lines;
  if (std::system(command.c_str()) != 0) return lines;
  std::ifstream out(out_path);
  std::string line;
  while (std::getline(out, line))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

inline std::vector<std::string> words(const std::string& line)
{
  std::istringstream in(line);
  std::vector<std::string> result;
  std::string w;
  while (in >> w) result.push_back(w);
  return result;
}

}  // namespace zel_test

#endif
