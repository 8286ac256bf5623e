// Helpers shared by the stand-in host tests: temporary folders, files, child processes, Python.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace host_test {

// A new folder under HOME (which the test runner makes fresh for every test program).
inline std::string make_temp_folder(const std::string& tag) {
  const char* home = getenv("HOME");
  std::string pattern = std::string(home && *home ? home : "/tmp") + "/" + tag + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  char* made = mkdtemp(buffer.data());
  return made ? std::string(made) : std::string();
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) lines.push_back(line);
  return lines;
}

struct run_result {
  int exit_code = -1;  // 128 + signal number when killed by a signal
  std::string out;
  std::string err;
  std::string describe() const { return "exit " + std::to_string(exit_code) + "\n--- stdout:\n" + out + "\n--- stderr:\n" + err; }
};

// Runs a program with extra environment settings (an empty value unsets the variable).
inline run_result run(const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env = {}) {
  run_result result;
  std::string folder = make_temp_folder("run");
  std::string out_path = folder + "/stdout", err_path = folder + "/stderr";
  pid_t pid = fork();
  if (pid == 0) {
    for (const auto& e : env) {
      if (e.second.empty())
        unsetenv(e.first.c_str());
      else
        setenv(e.first.c_str(), e.second.c_str(), 1);
    }
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  if (pid > 0 && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  else if (pid > 0 && WIFSIGNALED(status)) result.exit_code = 128 + WTERMSIG(status);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

// Runs a Python script (Debian's python3 with numpy) with arguments.
inline run_result run_python(const std::string& script, const std::vector<std::string>& args = {}) {
  std::string folder = make_temp_folder("py");
  std::string path = folder + "/check.py";
  write_file(path, script);
  std::vector<std::string> all = {ZEL_PYTHON, path};
  all.insert(all.end(), args.begin(), args.end());
  return run(all);
}

// Every regular file under root, as absolute paths below it ("/usr/..."), sorted: what an
// install into a staging folder laid out.
inline std::vector<std::string> files_under(const std::string& root) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files.push_back(entry.path().string().substr(root.size()));
  std::sort(files.begin(), files.end());
  return files;
}

// Position of the first line at or after `from` that starts with `prefix`; -1 when none.
inline long find_line(const std::vector<std::string>& lines, const std::string& prefix, long from = 0) {
  for (long i = from < 0 ? 0 : from; i < static_cast<long>(lines.size()); i++)
    if (lines[static_cast<size_t>(i)].compare(0, prefix.size(), prefix) == 0) return i;
  return -1;
}

inline long count_lines(const std::vector<std::string>& lines, const std::string& prefix) {
  long n = 0;
  for (const auto& l : lines)
    if (l.compare(0, prefix.size(), prefix) == 0) n++;
  return n;
}

}  // namespace host_test
