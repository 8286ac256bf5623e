// The player's last line against a state that asks for what no module charges. It names the
// engine to stop; the state list does the stopping.
//
// Time: the player sees the host's whole frame, its buffer swap included, from one frame's start
// to the next. While those frames stay within state_frame_ms nothing waits: each engine's run is
// only timed as issued. Once one passes it, every frame for state_frame_window_ms after it is
// measured: the GL work is finished before and after each engine's run, so that each engine is
// timed with the pixels it made and with nothing another engine left queued (a fader waits for
// no one's picture on its own time). A measured frame's own cost past state_frame_ms twice, the
// second starting within state_frame_window_ms of the first's end, or past state_frame_hard_ms
// once, stops the engine. A stall outside every engine (the host, the machine) makes a slow host
// frame but no slow engine: it stops nothing. With a software renderer, a run counts no more than
// the CPU time the process had in it, so a machine that holds the process up does not make a
// state slow.
//
// Memory: a watchdog thread reads the process's resident memory every few tens of milliseconds.
// Once it is more than process_memory_growth_bytes above the baseline, the state that grew it is
// named: the process's growth over each engine's own runs beyond their charges, plus what its
// budget was charged since the baseline (its workers' pictures and meshes), the largest since a
// state was last stopped, when that is a quarter of what the process grew since then or more;
// growth no state made names none. The named state's budget refuses every further take and its
// archive decodes are cancelled at once, from the watchdog; the frame's end stops it. The
// baseline never moves but by take_baseline: a stopped state's memory counts as given back,
// whether the allocator gave it back or not, and the states left get no more room than they had.
#ifndef ZEL_PLAYER_ZEL_STATE_GUARD_H
#define ZEL_PLAYER_ZEL_STATE_GUARD_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

  // clock: what frames are timed with (not owned). loading_timeout: a state still loading after
  // this many seconds has its commands timed as well, as a switch then shows it anyway (the state
  // list's loading timeout). statm: the file the resident memory is read from; one that cannot
  // be opened or read turns the memory check off. finish: waits until the GL work issued so far
  // is done (glFinish); none: frames are timed as issued.
  zel_state_guard(zel_engine_clock* clock, double loading_timeout, const char* statm = "/proc/self/statm",
                  std::function<void()> finish = nullptr);
  ~zel_state_guard();
  zel_state_guard(const zel_state_guard&) = delete;
  zel_state_guard& operator=(const zel_state_guard&) = delete;

  // Lower limits for tests; the player keeps the header's.
  void set_frame_limit_ms(uint64_t ms) { frame_limit_ms_ = ms; }
  void set_hard_frame_limit_ms(uint64_t ms) { hard_limit_ms_ = ms; }
  void set_memory_growth_limit(uint64_t bytes);
  // Reads the resident memory from another file from now on (tests write one).
  void set_statm_file(const char* path);
  // The GL work runs on the process's own threads (a software renderer): a measured run counts
  // no more than the process's CPU time over it, so that a run the machine held up (the process
  // not running) is not a slow one. Not for a GPU, whose work is no CPU time of the process.
  void set_cpu_time_bound(bool on) { cpu_bound_ = on; }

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
  // What the engine grew so far was the player loading it ahead, not the state growing: the
  // baseline takes it, and its growth counts from here. The other engines keep theirs, so that a
  // state growing meanwhile gets no more room from it.
  void count_as_loading(zel_engine* engine);

  // One frame: begin_frame; for every engine run, engine_starts before its commands,
  // commands_ran between its commands and its draw (none: all of it is its draw), engine_ran
  // after its draw; end_frame. A loading engine's commands are not timed (they are its loading
  // slices), its draw is; forced_loading (the first frame's set-up, the unseen first draws)
  // times none of the run.
  void begin_frame();
  void engine_starts(zel_engine* engine);
  void commands_ran(zel_engine* engine);
  void engine_ran(zel_engine* engine, bool forced_loading = false);
  verdict end_frame();

  // This frame's engines are timed with their GL work finished.
  bool measuring() const { return measuring_; }
  // Times the GL work was waited for (for measurements: a healthy frame never waits).
  uint64_t finishes() const { return finishes_; }

  // The engine is the guard's to watch from now on (made, not run yet): what its state is charged
  // while it loads counts.
  void add_engine(zel_engine* engine);
  // The engine was loaded again: its next frames load.
  void loading_again(zel_engine* engine);
  // The engine is about to be deleted: what it grew goes with it.
  void forget(zel_engine* engine);
  // After a stopped state's engine went: gives the allocator's free memory back to the system.
  void after_drop();

  // "its frames took 1.84 s and 1.62 s, beyond the limit state_frame_ms (1000)" and the like.
  static std::string describe(const verdict& v);

  // Worst figures seen (for measurements): the slowest timed frame of one engine, and the
  // largest growth above the baseline.
  double worst_frame_seconds() const { return worst_frame_; }
  uint64_t worst_growth_bytes() const;

 private:
  struct entry {
    zel_engine* engine = nullptr;
    bool loaded = false;          // loaded when its last run ended
    double loading_since = -1.0;  // clock time of its first loading run; < 0 when loaded
    bool slow_before = false;     // a measured frame past the limit ...
    double slow_end = 0.0;        // ... ended then
    double slow_seconds = 0.0;    // ... and took this long
    uint64_t budget_mark = 0;     // its state's budget at the baseline (0: made since)
    int64_t grown = 0;            // the process's growth over its own runs, less their charges
    uint64_t drop_mark = 0;       // what it had grown when a state was last stopped
    bool named = false;           // named for memory: refused and cancelled, to be stopped
    uint64_t named_growth = 0;
    // This frame:
    bool ran = false;
    double seconds = 0.0;  // its timed part
  };

  entry& entry_of(zel_engine* engine);  // mutex_ held
  entry* find(zel_engine* engine);      // mutex_ held
  // Names the state that grew the memory past the limit, refusing its budget and cancelling its
  // decodes; the one named before while it is not stopped yet. mutex_ held.
  entry* check_memory(uint64_t resident);
  // What it grew since the baseline: its runs' growth beyond their charges, plus what its budget
  // was charged (on any thread). mutex_ held.
  uint64_t grown_by(const entry& e, uint64_t resident) const;
  int64_t uncharged_in_run(uint64_t resident) const;  // of the engine running; mutex_ held
  double finish_and_read();
  void watch();

  zel_engine_clock* clock_;
  std::function<void()> finish_;
  uint64_t page_size_;
  uint64_t frame_limit_ms_;
  uint64_t hard_limit_ms_;
  uint64_t window_ms_;
  uint64_t memory_limit_;
  double loading_timeout_;

  mutable std::mutex statm_mutex_;  // statm_fd_
  int statm_fd_ = -1;

  // Frames, on the render thread only.
  double last_begin_ = -1.0;
  double frame_start_ = 0.0;
  double measure_until_ = -1.0;
  bool measuring_ = false;
  uint64_t finishes_ = 0;
  double run_start_ = 0.0;
  bool cpu_bound_ = false;
  double run_cpu_start_ = 0.0;
  double commands_end_ = -1.0;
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
