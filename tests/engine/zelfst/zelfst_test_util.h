// Small helpers shared by the filesystem tests: temporary folders, whole-file I/O and the
// independent Python reader/writer of archives.
#ifndef TESTS_ZELFST_TEST_UTIL_H
#define TESTS_ZELFST_TEST_UTIL_H

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zt {

// A fresh folder below $HOME (each test program gets its own HOME), removed afterwards.
class temp_dir {
 public:
  temp_dir() {
    const char* home = getenv("HOME");
    std::string base = std::string(home && home[0] ? home : "/tmp") + "/zt.XXXXXX";
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) abort();
    path_ = buf.data();
  }
  ~temp_dir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

inline bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

inline long file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Runs a shell command and gives its standard output; *status gets the exit status.
inline std::string run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

inline std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

// The independent reference: tests/engine/zelfst/archive_ref.py run by Debian's python3.
inline std::string archive_ref(const std::string& args, int* status = nullptr) {
  return run(std::string(ZEL_PYTHON) + " " + quote(std::string(ZEL_TEST_SOURCE_DIR) + "/archive_ref.py") + " " +
                 args + " 2>&1",
             status);
}

// One record as the reference parser prints it.
struct ref_entry {
  long index, offset, L, N, P, flag, props, dict;
  unsigned long long size;
  std::string name;
};

inline std::string unhex(const std::string& h) {
  if (h == "-") return "";
  std::string s;
  for (size_t i = 0; i + 1 < h.size(); i += 2) s += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return s;
}

// Parses the reference's output; ok is false when it reported the archive as malformed.
inline std::vector<ref_entry> ref_parse(const std::string& archive, bool* ok, long* trailing = nullptr,
                                        const std::string& dump_dir = "") {
  int status = 0;
  std::string out = archive_ref("parse " + quote(archive) + (dump_dir.empty() ? "" : " --dump " + quote(dump_dir)), &status);
  std::vector<ref_entry> entries;
  *ok = status == 0;
  std::istringstream in(out);
  std::string word;
  while (in >> word) {
    if (word == "entry") {
      ref_entry e;
      std::string name;
      in >> e.index >> e.offset >> e.L >> e.N >> e.P >> e.flag >> e.props >> e.dict >> e.size >> name;
      e.name = unhex(name);
      entries.push_back(e);
    } else if (word == "end") {
      long records, trail;
      in >> records >> trail;
      if (trailing) *trailing = trail;
    } else {
      std::string rest;
      std::getline(in, rest);
      if (word == "error:") *ok = false;
    }
  }
  return entries;
}

}  // namespace zt

#endif
