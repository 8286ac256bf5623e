// Fuzzes the archive reader: any bytes are loaded as an archive (with and without data, and by
// the parallel loader), and every listed entry is opened and read in full.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zelfst/zelf.h"

namespace {

int fd = -1;
std::string path;

void read_entries(zelf& fs) {
  zel_avector<zelf_archive_info>& files = *fs.get_archive_files();
  for (uint64_t i = 0; i < files.size(); ++i) {
    zel_string name = files.elements[i].filename;
    fs.is_file(name);
    zelf_handle* h = fs.f_open(name.zero_add(), "r");
    if (!h) continue;
    char line[64];
    while (fs.f_gets(line, sizeof line, h)) {
    }
    char* all = fs.f_gets_entire(h);
    free(all);
    fs.f_close(h);
  }
}

}  // namespace

// Damaged inputs raise the error banner all the time, and its stack dump (glibc's backtrace, not
// the sanitizers' own unwinder) would dominate the run: this executable's definition stands in
// for glibc's, so the banner prints an empty backtrace. Crash reports are unaffected.
extern "C" int backtrace(void**, int) { return 0; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The error banner goes to standard output; damaged inputs raise it all the time.
  if (!freopen("/dev/null", "w", stdout)) return 0;
  // The input lives in memory and is opened by path like any archive file.
  fd = memfd_create("zelfst-fuzz", 0);
  path = "/proc/self/fd/" + std::to_string(fd);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
  if (size && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  // Starting four threads costs far more than decoding a small input, so the parallel loader
  // takes one input in eight (chosen by length, so a given input always takes the same ways).
  const int ways = size % 8 == 0 ? 3 : 2;
  for (int way = 0; way < ways; ++way) {
    zelf fs;
    if (way == 2) {
      fs.archive_load_all_mt(path.c_str());
    } else {
      fs.archive_load(path.c_str(), way == 0);
    }
    read_entries(fs);
    fs.archive_close();
  }
  return 0;
}
