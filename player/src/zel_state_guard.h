// The player's last line against a state that asks for what no module charges: it times every
// engine the state list runs in a frame and reads the process's resident memory once a frame,
// and names the engine to stop when one passes state_frame_ms on two frames in a row or when
// the memory passes process_memory_growth_bytes above what the player held once started. The
// state list does the stopping.
//
// Per frame it costs one clock read per engine run (the reads between engines are shared) and
// one pread of /proc/self/statm, which stays open.
#ifndef ZEL_PLAYER_ZEL_STATE_GUARD_H
#define ZEL_PLAYER_ZEL_STATE_GUARD_H

#include <cstdint>
#include <string>
#include <vector>

class zel_engine;
class zel_engine_clock;

class zel_state_guard {
 public:
  // What an engine ran as in a frame; decides whom a frame's memory is blamed on.
  enum role { shown, incoming, background, fader };

  struct verdict {
    enum kind { none, slow, memory };
    kind reason = none;
    zel_engine* engine = nullptr;
    double seconds[2] = {0.0, 0.0};  // slow: its last two frames, the earlier first
    uint64_t growth = 0;             // memory: resident bytes above the baseline
    uint64_t limit = 0;              // the limit's value as it applied
    explicit operator bool() const { return reason != none; }
  };

  // clock: what frames are timed with (not owned). loading_timeout: a state still loading after
  // this many seconds is timed anyway, as a switch then shows it anyway (the state list's
  // loading timeout). statm: the file the resident memory is read from; one that cannot be
  // opened or read turns the memory check off.
  zel_state_guard(zel_engine_clock* clock, double loading_timeout, const char* statm = "/proc/self/statm");
  ~zel_state_guard();
  zel_state_guard(const zel_state_guard&) = delete;
  zel_state_guard& operator=(const zel_state_guard&) = delete;

  // Lower limits for tests; the player keeps the header's.
  void set_frame_limit_ms(uint64_t ms) { frame_limit_ms_ = ms; }
  void set_memory_growth_limit(uint64_t bytes) { memory_limit_ = bytes; }
  // Reads the resident memory from another file from now on (tests write one).
  void set_statm_file(const char* path);

  // Resident bytes the memory limit counts from; 0 while unknown.
  uint64_t baseline() const { return baseline_; }
  // The process's resident memory in bytes; 0 when it cannot be read.
  uint64_t resident_bytes() const;

  // What the process holds now becomes the baseline.
  void take_baseline();

  // One frame: begin_frame, then engine_ran after every engine's commands and draw, then
  // end_frame. A frame in which the engine was loading, before or after it ran, or in which
  // loading is forced (the first frame's set-up, the unseen first draws), is not timed.
  void begin_frame();
  void engine_ran(zel_engine* engine, role as, bool force_loading = false);
  verdict end_frame();

  // The engine was loaded again: its next frames load.
  void loading_again(zel_engine* engine);
  // The engine is about to be deleted.
  void forget(zel_engine* engine);
  // After a stopped state's engine went: gives the allocator's free memory back to the system,
  // and when the process still holds more than the limit allows, counts from what it holds now.
  void after_drop();

  // "its frames took 1.84 s and 1.62 s, beyond the limit state_frame_ms (1000)" and the like.
  static std::string describe(const verdict& v);

  // Worst figures seen (for measurements): the slowest timed frame of one engine, and the
  // largest growth above the baseline at the end of a frame.
  double worst_frame_seconds() const { return worst_frame_; }
  uint64_t worst_growth_bytes() const { return worst_growth_; }

 private:
  struct entry {
    zel_engine* engine = nullptr;
    bool loaded = false;          // loaded when its last run ended
    double loading_since = -1.0;  // clock time of its first loading run; < 0 when loaded
    int slow_in_row = 0;
    double slow[2] = {0.0, 0.0};  // its last two slow frames, the earlier first
    uint64_t budget_mark = 0;     // its state's budget when the baseline was set (0: made since)
    // This frame:
    bool ran = false;
    bool timed = true;
    double seconds = 0.0;
    int suspicion = -1;  // rank for memory blame; -1 when it did not run
    int order = 0;
  };

  entry& entry_of(zel_engine* engine);
  zel_engine* blame_for_memory(uint64_t growth);
  void mark_budgets();

  zel_engine_clock* clock_;
  int statm_fd_ = -1;
  uint64_t page_size_;
  uint64_t frame_limit_ms_;
  uint64_t memory_limit_;
  double loading_timeout_;
  uint64_t start_baseline_ = 0;
  uint64_t baseline_ = 0;
  double mark_ = 0.0;
  int runs_ = 0;
  std::vector<entry> entries_;
  double worst_frame_ = 0.0;
  uint64_t worst_growth_ = 0;
};

#endif
