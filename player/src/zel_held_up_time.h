// What the machine kept a run's threads waiting to run, so that a busy machine does not make a
// state slow. Read from the kernel's scheduler statistics of each thread (its time on a run queue,
// /proc/<pid>/task/<tid>/schedstat): the render thread, which runs the state, and with a software
// renderer the renderer's own threads, which draw the run's pixels while the render thread waits
// for them. A run's held-up time is the render thread's wait in it plus the wait of the renderer
// thread that was busy longest (running or ready to run): the render thread waits for the pixels
// until that one is done, so what it was kept waiting held the run up; at most the run's wall time.
// Time the state itself spends waiting (a sleep, a lock, a file) is its own: no run queue holds it.
//
// Reads are a few microseconds each: the render thread's at each run's start and end, the
// renderer's at each frame's start and at the end of a run long enough to matter (what a shorter run
// left uncounted goes to the next long one, at most that run's own time).
#ifndef ZEL_PLAYER_ZEL_HELD_UP_TIME_H
#define ZEL_PLAYER_ZEL_HELD_UP_TIME_H

#include <cstdint>
#include <string>
#include <vector>

// The seam the guard reads held-up time through; this one holds nothing up (tests, a machine
// without the statistics).
class zel_held_up_time {
 public:
  virtual ~zel_held_up_time() = default;
  virtual void frame_begins() {}
  virtual void run_starts() {}
  // Seconds the run that started last was held up until now, at most wall; long: the run took long
  // enough to be worth reading every thread.
  virtual double run_held(double wall, bool long_run)
  {
    (void)wall;
    (void)long_run;
    return 0.0;
  }
};

// From the scheduler statistics, on the thread that constructs it and uses it (the render thread).
class zel_sched_held_up_time : public zel_held_up_time {
 public:
  // renderer_prefix: the name that starts every renderer thread's name ("llvmpipe-"); empty: the
  // render thread only (a GPU's work is no thread's of the process).
  explicit zel_sched_held_up_time(std::string renderer_prefix);
  ~zel_sched_held_up_time() override;
  zel_sched_held_up_time(const zel_sched_held_up_time&) = delete;
  zel_sched_held_up_time& operator=(const zel_sched_held_up_time&) = delete;

  void frame_begins() override;
  void run_starts() override;
  double run_held(double wall, bool long_run) override;

  // Whether the statistics can be read here (the kernel keeps them).
  bool available() const { return own_fd_ >= 0; }
  size_t renderer_threads() const { return renderer_fds_.size(); }

 private:
  struct times {
    uint64_t ran = 0;     // nanoseconds on a processor
    uint64_t waited = 0;  // nanoseconds on a run queue
  };
  // The times of the thread behind fd; false when they cannot be read (the thread went).
  static bool read_times(int fd, times* t);
  void find_renderer_threads();
  void close_renderer_threads();
  // The renderer threads' times now; false when one could not be read (they are looked for again).
  bool sample_renderer(std::vector<times>& into);

  std::string prefix_;
  int own_fd_ = -1;
  uint64_t own_start_ = 0;
  std::vector<int> renderer_fds_;
  std::vector<times> renderer_mark_;  // their times when last read
  std::vector<times> sample_;
  bool searched_ = false;
};

#endif
