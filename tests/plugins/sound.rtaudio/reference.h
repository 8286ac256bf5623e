#ifndef ZEL_TEST_SOUND_REFERENCE_H
#define ZEL_TEST_SOUND_REFERENCE_H

// Runs a numpy reference script of this folder over a binary input file and reads its binary
// output back.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zel_test {

inline std::string temp_path(const std::string& name)
{
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "/tmp") + "/" + name;
}

inline void write_bytes(const std::string& path, const std::vector<char>& bytes)
{
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<char> read_bytes(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <class T>
void append(std::vector<char>& bytes, const T* values, std::size_t count)
{
  const char* p = reinterpret_cast<const char*>(values);
  bytes.insert(bytes.end(), p, p + count * sizeof(T));
}

template <class T>
void append(std::vector<char>& bytes, T value)
{
  append(bytes, &value, 1);
}

template <class T>
std::vector<T> as_values(const std::vector<char>& bytes)
{
  std::vector<T> out(bytes.size() / sizeof(T));
  if (!out.empty())
  {
    std::copy(bytes.data(), bytes.data() + out.size() * sizeof(T), reinterpret_cast<char*>(out.data()));
  }
  return out;
}

// Runs `script` (a file of this folder) with the input and output paths; returns its exit code.
inline int run_reference(const std::string& script, const std::string& in_path, const std::string& out_path,
                         const std::string& mode = "")
{
  const std::string cmd = std::string(ZEL_PYTHON) + " " + ZEL_TEST_SOURCE_DIR + "/" + script + " " + in_path + " " +
                          out_path + (mode.empty() ? "" : " " + mode);
  return std::system(cmd.c_str());
}

}  // namespace zel_test

#endif
