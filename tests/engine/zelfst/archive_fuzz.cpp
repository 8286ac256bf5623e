// Fuzzes the archive reader: any bytes are loaded as an archive (with and without data, and by
// the parallel loader), and every listed entry is opened and read in full.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zelfst/zelf.h"

namespace {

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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The error banner goes to standard output; damaged inputs raise it all the time.
  if (!freopen("/dev/null", "w", stdout)) return 0;
  const char* tmp = getenv("TMPDIR");
  std::string templ = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/zelfst-fuzz.XXXXXX";
  int fd = mkstemp(&templ[0]);
  if (fd >= 0) close(fd);
  path = templ;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  for (int way = 0; way < 3; ++way) {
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
