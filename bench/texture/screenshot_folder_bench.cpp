// What the screenshot's folder check costs when a capture starts: the sweep of a screenshots
// folder holding n captures' files (finished ones and temporary ones of a running capture, whose
// locks it tries) beside a plain listing of the same folder that reads each file's size.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zel_texture_screenshot.h"

namespace {

// A folder of n capture files of 1 GiB and 18 bytes each (sparse: no room taken), a tenth of them
// temporary files locked as a running capture holds them.
struct capture_folder {
  std::string path;
  std::vector<int> locks;

  explicit capture_folder(int n)
  {
    char name[] = "/tmp/zel-screenshot-bench-XXXXXX";
    path = mkdtemp(name);
    for (int i = 0; i < n; ++i) {
      const bool partial = i % 10 == 0;
      const std::string file = path + "/multi_" + std::to_string(1000 + i) + "_entire_rgba.tga" +
                               (partial ? "." + std::to_string(getpid()) + "-" + std::to_string(i) + ".part" : "");
      const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) continue;
      if (ftruncate(fd, 1073741842) != 0) std::perror("ftruncate");
      if (partial && flock(fd, LOCK_EX) == 0) {
        locks.push_back(fd);
      } else {
        close(fd);
      }
    }
  }
  ~capture_folder()
  {
    for (int fd : locks) close(fd);
    if (DIR* dir = opendir(path.c_str())) {
      while (const dirent* e = readdir(dir))
        if (e->d_name[0] != '.') unlink((path + "/" + e->d_name).c_str());
      closedir(dir);
    }
    rmdir(path.c_str());
  }
};

void sweep(benchmark::State& state)
{
  capture_folder folder((int)state.range(0));
  uint64_t held = 0;
  for (auto _ : state) {
    held = module_texture_screenshot_hires::sweep_captures(folder.path);
    benchmark::DoNotOptimize(held);
  }
  state.counters["held_bytes"] = (double)held;
}

void plain_listing(benchmark::State& state)
{
  capture_folder folder((int)state.range(0));
  uint64_t held = 0;
  for (auto _ : state) {
    held = 0;
    DIR* dir = opendir(folder.path.c_str());
    while (const dirent* e = readdir(dir)) {
      struct stat st;
      if (lstat((folder.path + "/" + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) held += (uint64_t)st.st_size;
    }
    closedir(dir);
    benchmark::DoNotOptimize(held);
  }
  state.counters["held_bytes"] = (double)held;
}

}  // namespace

BENCHMARK(sweep)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(plain_listing)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
