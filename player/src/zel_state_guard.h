// The player's last line against a state that asks for what no module charges. It names the
// engine to stop; the state list does the stopping.
//
// Time: every piece of work a state's engine does on the render thread is one run, timed the same
// way from its first frame on, whatever the run is (a frame, a loading step, an unseen draw, its
// release, a fader's frame): from its start to its end with its GL work (zel_gl_work_timer:
// finished as it ends on a software renderer, a timer query read back later on a GPU), less what
// the machine kept its threads waiting to run (zel_held_up_time). A state's cost in a frame is the
// sum of its runs in that frame. One frame past state_frame_hard_ms stops it; so do two past
// state_frame_ms, the second starting within state_frame_window_ms of the first's end. Work outside
// every run (the host, the machine, the player's copies between runs) is no state's.
//
// Memory: a watchdog thread reads the process's resident memory every few tens of milliseconds.
// Once it is more than process_memory_growth_bytes above the baseline, the state that grew it is
// named: the process's growth over each engine's own runs beyond their charges, plus what its
// budget was charged since its mark (its workers' pictures, meshes and script), the largest since
// a state was last stopped, when that is a quarter of what the process grew since then or more,
// and a sixteenth of the limit or more; growth no state made names none. What a state grows while
// it loads (ahead, again after a release, or shown) is its own. A released state's marks go: it
// starts again from what it holds.
// The named state's budget refuses every further take and its archive decodes are cancelled at
// once, from the watchdog; the frame's end stops it. The baseline never moves but by
// take_baseline: a stopped state's memory counts as given back, whether the allocator gave it back
// or not, and the states left get no more room than they had.
#ifndef ZEL_PLAYER_ZEL_STATE_GUARD_H
#define ZEL_PLAYER_ZEL_STATE_GUARD_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zel_gl_work_timer.h"
#include "zel_held_up_time.h"

class zel_engine;
class zel_engine_clock;

class zel_state_guard {
 public:
  struct verdict {
    enum kind { none, slow, too_slow, memory };
    kind reason = none;
    zel_engine* engine = nullptr;
    double seconds[2] = {0.0, 0.0};  // slow: its two slow frames, the earlier first; too_slow: [1]
    uint64_t growth = 0;             // memory: resident bytes above the baseline
    uint64_t limit = 0;              // the limit's value as it applied
    explicit operator bool() const { return reason != none; }
  };

  // How often the watchdog reads the resident memory.
  static constexpr int watch_interval_ms = 20;

  // clock: what runs are timed with (not owned). statm: the file the resident memory is read from;
  // one that cannot be opened or read turns the memory check off. Runs are timed as issued and
  // nothing is held up until set_gl_timer and set_held_up_time say otherwise.
  explicit zel_state_guard(zel_engine_clock* clock, const char* statm = "/proc/self/statm");
  ~zel_state_guard();
  zel_state_guard(const zel_state_guard&) = delete;
  zel_state_guard& operator=(const zel_state_guard&) = delete;

  // How runs' GL work is timed and how held-up time is read (the state list sets both in its first
  // frame, from the context; tests set their own). Between frames only.
  void set_gl_timer(std::unique_ptr<zel_gl_work_timer> timer);
  void set_held_up_time(std::unique_ptr<zel_held_up_time> held);
  bool has_gl_timer() const { return gl_ != nullptr; }

  // Lower limits for tests; the player keeps the header's.
  void set_frame_limit_ms(uint64_t ms) { frame_limit_ms_ = ms; }
  void set_hard_frame_limit_ms(uint64_t ms) { hard_limit_ms_ = ms; }
  void set_memory_growth_limit(uint64_t bytes);
  // Reads the resident memory from another file from now on (tests write one).
  void set_statm_file(const char* path);

  // The thread that reads the memory between frames; stop_watchdog joins it (the destructor
  // does too). Only end_frame reads it while none runs.
  void start_watchdog();
  void stop_watchdog();

  // Resident bytes the memory limit counts from; 0 while unknown.
  uint64_t baseline() const;
  // The process's resident memory in bytes; 0 when it cannot be read.
  uint64_t resident_bytes() const;
  // What the process holds now becomes the baseline; growth is counted from here. Any time.
  void take_baseline();

  // One frame: begin_frame; engine_starts and engine_ran around every run of an engine; end_frame.
  void begin_frame();
  void engine_starts(zel_engine* engine);
  void engine_ran(zel_engine* engine);
  verdict end_frame();

  // Whether the engine's frame has cost more than state_frame_hard_ms already (of what is known so
  // far): it is stopped at the frame's end, so the rest of its work in the frame can be left out.
  bool past_hard_limit(zel_engine* engine);

  // Times the GL work was waited for (for measurements).
  uint64_t finishes() const { return gl_ ? gl_->finishes() : 0; }

  // The engine is the guard's to watch from now on (made, not run yet): what its state is charged
  // while it loads counts.
  void add_engine(zel_engine* engine);
  // The engine's state was released (stopped and emptied): what it grew and its slow frames go
  // with it; what it holds from now on counts from here.
  void released(zel_engine* engine);
  // The engine is about to be deleted: what it grew goes with it.
  void forget(zel_engine* engine);
  // After a stopped state's engine went: gives the allocator's free memory back to the system.
  void after_drop();

  // "its frames took 1.84 s and 1.62 s, beyond the limit state_frame_ms (1000)" and the like.
  static std::string describe(const verdict& v);

  // Worst figures seen (for measurements): the costliest frame of one engine, and the largest
  // growth above the baseline.
  double worst_frame_seconds() const { return worst_frame_; }
  uint64_t worst_growth_bytes() const;

 private:
  // One engine's frame, judged once its GL work is known.
  struct frame_cost {
    uint64_t number = 0;            // which frame of the guard's
    double start = 0.0, end = 0.0;  // the frame's, on the clock
    double seconds = 0.0;           // its runs' cost known so far
    int waiting = 0;                // runs whose GL work is still to come
    bool closed = false;            // the frame has ended
  };
  struct entry {
    zel_engine* engine = nullptr;
    bool slow_before = false;     // a frame past the limit ...
    double slow_end = 0.0;        // ... ended then
    double slow_seconds = 0.0;    // ... and took this long
    uint64_t budget_mark = 0;     // its state's budget at its mark (0: made since the baseline)
    int64_t grown = 0;            // the process's growth over its own runs, less their charges
    uint64_t drop_mark = 0;       // what it had grown when a state was last stopped
    bool named = false;           // named for memory: refused and cancelled, to be stopped
    uint64_t named_growth = 0;
    std::deque<frame_cost> frames;  // the frame it runs in last, and earlier ones still waiting
  };
  struct run_of {
    uint64_t id;
    zel_engine* engine;
    uint64_t frame;
  };

  entry& entry_of(zel_engine* engine);  // mutex_ held
  entry* find(zel_engine* engine);      // mutex_ held
  // This frame's record of the engine (mutex_ held).
  frame_cost& current_frame(entry& e);
  // Names the state that grew the memory past the limit, refusing its budget and cancelling its
  // decodes; the one named before while it is not stopped yet. mutex_ held.
  entry* check_memory(uint64_t resident);
  // What it grew since its mark: its runs' growth beyond their charges, plus what its budget was
  // charged (on any thread). mutex_ held.
  uint64_t grown_by(const entry& e, uint64_t resident) const;
  int64_t uncharged_in_run(uint64_t resident) const;  // of the engine running; mutex_ held
  // GL work that came in for earlier runs, added to their frames. mutex_ held.
  void collect_gl_work();
  // The first frame of an engine that breaks the rule, judged as its frames become complete.
  verdict judge(entry& e);
  void watch();

  zel_engine_clock* clock_;
  std::unique_ptr<zel_gl_work_timer> gl_;
  std::unique_ptr<zel_held_up_time> waits_;
  uint64_t page_size_;
  uint64_t frame_limit_ms_;
  uint64_t hard_limit_ms_;
  uint64_t window_ms_;
  uint64_t memory_limit_;

  mutable std::mutex statm_mutex_;  // statm_fd_
  int statm_fd_ = -1;

  // Frames, on the render thread only.
  uint64_t frame_number_ = 0;
  double frame_start_ = 0.0;
  double run_start_ = 0.0;
  uint64_t next_run_ = 1;
  std::vector<run_of> runs_waiting_;  // runs whose GL work is still to come
  double worst_frame_ = 0.0;

  // Shared with the watchdog.
  mutable std::mutex mutex_;
  std::vector<entry> entries_;
  uint64_t baseline_ = 0;
  zel_engine* running_ = nullptr;  // the engine between engine_starts and engine_ran
  uint64_t run_resident_ = 0;      // the resident memory when it started
  uint64_t run_budget_ = 0;        // its budget when it started
  uint64_t held_ = 0;              // growth held when a state was last stopped
  uint64_t worst_growth_ = 0;

  std::thread watchdog_;
  std::condition_variable wake_;
  bool stopping_ = false;  // mutex_
};

#endif
