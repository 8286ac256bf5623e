/*
 * Turns the kernel's running totals into waits per run by subtracting marks. A frame's start marks
 * the renderer threads, a run's start marks the calling thread, and a run's end takes the
 * differences. Descriptors stay open between reads; when a renderer thread can no longer be read,
 * the whole set is searched anew.
 */
#include "zel_held_up_time.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstring>

namespace {

int open_read(const std::string& path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }

}  // namespace

zel_sched_held_up_time::zel_sched_held_up_time(std::string renderer_prefix) : prefix_(std::move(renderer_prefix))
{
  // /proc/thread-self names the opening thread's own directory: the fd stays this thread's.
  own_fd_ = open_read("/proc/thread-self/schedstat");
  times t;
  // Opening is not enough: a trial read must yield both numbers, or the object stays unavailable
  // and run_held gives 0.
  if (own_fd_ >= 0 && !read_times(own_fd_, &t)) {
    close(own_fd_);
    own_fd_ = -1;
  }
}

zel_sched_held_up_time::~zel_sched_held_up_time()
{
  close_renderer_threads();
  if (own_fd_ >= 0) close(own_fd_);
}

bool zel_sched_held_up_time::read_times(int fd, times* t)
{
  // "<ns on a cpu> <ns waiting on a run queue> <time slices>"
  char text[96];
  // Offset 0 every time makes one descriptor give fresh figures; a plain read would continue at
  // the end.
  const ssize_t n = pread(fd, text, sizeof text, 0);
  if (n <= 0) return false;
  const char* p = text;
  const char* end = text + n;
  uint64_t value[2] = {0, 0};
  for (uint64_t& v : value) {
    while (p < end && *p == ' ') ++p;
    // Takes explicit bounds, as text has no terminator. "5000 1200 7" gives ran 5000 and waited
    // 1200.
    const auto r = std::from_chars(p, end, v);
    if (r.ec != std::errc()) return false;
    p = r.ptr;
  }
  t->ran = value[0];
  t->waited = value[1];
  return true;
}

void zel_sched_held_up_time::close_renderer_threads()
{
  for (int fd : renderer_fds_) close(fd);
  renderer_fds_.clear();
  renderer_mark_.clear();
}

void zel_sched_held_up_time::find_renderer_threads()
{
  close_renderer_threads();
  // Set before the early returns, so an empty prefix does not cause a search every frame.
  searched_ = true;
  if (prefix_.empty() || own_fd_ < 0) return;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string folder = std::string("/proc/self/task/") + entry->d_name;
    const int comm = open_read(folder + "/comm");
    if (comm < 0) continue;
    // The last byte stays zero, so the name is terminated for the prefix comparison.
    char name[32] = {0};
    const ssize_t n = read(comm, name, sizeof name - 1);
    close(comm);
    if (n <= 0 || std::strncmp(name, prefix_.c_str(), prefix_.size()) != 0) continue;
    const int fd = open_read(folder + "/schedstat");
    if (fd >= 0) renderer_fds_.push_back(fd);
  }
  closedir(tasks);
  renderer_mark_.assign(renderer_fds_.size(), times());
  // Marks start at the present totals, so earlier waits are charged to no run. One unreadable
  // thread empties the set.
  if (!sample_renderer(renderer_mark_)) close_renderer_threads();
}

bool zel_sched_held_up_time::sample_renderer(std::vector<times>& into)
{
  into.resize(renderer_fds_.size());
  for (size_t i = 0; i < renderer_fds_.size(); ++i)
    if (!read_times(renderer_fds_[i], &into[i])) return false;
  return true;
}

void zel_sched_held_up_time::frame_begins()
{
  // The renderer starts its threads with its context, before the first frame.
  if (!searched_) find_renderer_threads();
  // Marking again each frame keeps waits between frames out of the next run.
  if (!renderer_fds_.empty() && !sample_renderer(renderer_mark_)) find_renderer_threads();
}

void zel_sched_held_up_time::run_starts()
{
  times t;
  own_start_ = own_fd_ >= 0 && read_times(own_fd_, &t) ? t.waited : 0;
}

double zel_sched_held_up_time::run_held(double wall, bool long_run)
{
  if (own_fd_ < 0 || wall <= 0.0) return 0.0;
  times own;
  // The comparison guards the unsigned subtraction from wrapping.
  uint64_t held_ns = read_times(own_fd_, &own) && own.waited > own_start_ ? own.waited - own_start_ : 0;
  if (long_run && !renderer_fds_.empty()) {
    if (sample_renderer(sample_)) {
      // The render thread waited for the pixels until the renderer thread that was busy longest
      // (running or ready to) was done: what that one was kept waiting held the run up.
      uint64_t busiest = 0, its_wait = 0;
      // With ran and wait of 6 and 1 ms against 4 and 5 ms, the sums are 7 and 9, so the second
      // thread is chosen and 5 ms added.
      for (size_t i = 0; i < sample_.size(); ++i) {
        const uint64_t ran = sample_[i].ran - renderer_mark_[i].ran;
        const uint64_t wait = sample_[i].waited - renderer_mark_[i].waited;
        if (ran + wait <= busiest) continue;
        busiest = ran + wait;
        its_wait = wait;
      }
      held_ns += its_wait;
      // This sample becomes the mark, so a second long run in the frame does not count the same
      // wait twice.
      renderer_mark_.swap(sample_);
    } else {
      find_renderer_threads();
    }
  }
  const double held = static_cast<double>(held_ns) * 1e-9;
  // Capped, so wall minus the result never goes negative: 12 ms held in a 10 ms run gives 10 ms.
  return held < wall ? held : wall;
}
