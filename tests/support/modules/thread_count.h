// Threads of this process, for tests of modules that run workers.
#ifndef ZEL_TESTS_SUPPORT_MODULES_THREAD_COUNT_H
#define ZEL_TESTS_SUPPORT_MODULES_THREAD_COUNT_H

#include <dirent.h>

#include <chrono>
#include <thread>

namespace module_test {

// Entries of /proc/self/task; -1 when it cannot be read.
inline int thread_count()
{
  DIR* d = opendir("/proc/self/task");
  if (!d) return -1;
  int n = 0;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

// The count once joined threads have left: the kernel drops an exited thread from the task list a
// moment after its join has returned, so the count is read again until it is down to `expected`
// (or five seconds have passed, and then it is what it is).
inline int thread_count_after_join(int expected)
{
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int n = thread_count();
  while (n > expected && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    n = thread_count();
  }
  return n;
}

}  // namespace module_test

#endif
