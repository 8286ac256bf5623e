#include "zel_state_guard.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <charconv>
#include <ctime>
#include <chrono>

#include "core/zel_engine.h"
#include "core/zel_engine_clock.h"
#include "foundation/zel_limits.h"

namespace {

uint64_t budget_bytes(zel_engine* engine)
{
  return engine->get_engine_info()->budget()->bytes_used();
}

bool loaded(zel_engine* engine)
{
  return engine->get_modules_left_to_load() == 0 && engine->get_commands_internal_count();
}

// What every thread of the process has run, in seconds.
double process_cpu_seconds()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string seconds_text(double seconds)
{
  // The C locale's decimal point whatever the host's locale is.
  char text[32];
  const auto r = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 2);
  return std::string(text, r.ptr);
}

}  // namespace

zel_state_guard::zel_state_guard(zel_engine_clock* clock, double loading_timeout, const char* statm,
                                 std::function<void()> finish)
    : clock_(clock),
      finish_(std::move(finish)),
      frame_limit_ms_(zel_limits::state_frame_ms.value),
      hard_limit_ms_(zel_limits::state_frame_hard_ms.value),
      window_ms_(zel_limits::state_frame_window_ms.value),
      memory_limit_(zel_limits::process_memory_growth_bytes.value),
      loading_timeout_(loading_timeout)
{
  const long page = sysconf(_SC_PAGESIZE);
  page_size_ = page > 0 ? static_cast<uint64_t>(page) : 4096;
  set_statm_file(statm);
}

zel_state_guard::~zel_state_guard()
{
  stop_watchdog();
  if (statm_fd_ >= 0) close(statm_fd_);
}

void zel_state_guard::set_memory_growth_limit(uint64_t bytes)
{
  std::lock_guard<std::mutex> lock(mutex_);
  memory_limit_ = bytes;
}

void zel_state_guard::set_statm_file(const char* path)
{
  std::lock_guard<std::mutex> lock(statm_mutex_);
  if (statm_fd_ >= 0) close(statm_fd_);
  // Kept open, so that a read is one call; not handed to a program the host starts.
  statm_fd_ = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
}

uint64_t zel_state_guard::resident_bytes() const
{
  // "size resident shared text lib data dt", in pages.
  char text[128];
  ssize_t n = 0;
  {
    std::lock_guard<std::mutex> lock(statm_mutex_);
    if (statm_fd_ < 0) return 0;
    n = pread(statm_fd_, text, sizeof text, 0);
  }
  if (n <= 0) return 0;
  const char* p = text;
  const char* end = text + n;
  uint64_t pages = 0;
  for (int field = 0; field < 2; ++field) {
    while (p < end && *p == ' ') ++p;
    const auto r = std::from_chars(p, end, pages);
    if (r.ec != std::errc()) return 0;
    p = r.ptr;
  }
  return pages * page_size_;
}

void zel_state_guard::start_watchdog()
{
  if (watchdog_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
  }
  watchdog_ = std::thread([this] { watch(); });
}

void zel_state_guard::stop_watchdog()
{
  if (!watchdog_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  watchdog_.join();
}

void zel_state_guard::watch()
{
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, std::chrono::milliseconds(watch_interval_ms));
    if (stopping_) break;
    lock.unlock();
    const uint64_t resident = resident_bytes();
    lock.lock();
    check_memory(resident);
  }
}

uint64_t zel_state_guard::baseline() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return baseline_;
}

uint64_t zel_state_guard::worst_growth_bytes() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return worst_growth_;
}

void zel_state_guard::take_baseline()
{
  const uint64_t resident = resident_bytes();
  std::lock_guard<std::mutex> lock(mutex_);
  baseline_ = resident;
  run_resident_ = resident;
  held_ = 0;
  for (entry& e : entries_) {
    e.budget_mark = budget_bytes(e.engine);
    e.grown = 0;
    e.drop_mark = 0;
  }
}

void zel_state_guard::count_as_loading(zel_engine* engine)
{
  const uint64_t resident = resident_bytes();
  std::lock_guard<std::mutex> lock(mutex_);
  entry* e = find(engine);
  if (!e || !baseline_) return;
  const uint64_t by = grown_by(*e, resident);
  baseline_ += by > e->drop_mark ? by - e->drop_mark : 0;
  e->budget_mark = budget_bytes(engine);
  e->grown = 0;
  e->drop_mark = 0;
}

zel_state_guard::entry* zel_state_guard::find(zel_engine* engine)
{
  for (entry& e : entries_)
    if (e.engine == engine) return &e;
  return nullptr;
}

zel_state_guard::entry& zel_state_guard::entry_of(zel_engine* engine)
{
  if (entry* e = find(engine)) return *e;
  entries_.emplace_back();
  entries_.back().engine = engine;  // made since the baseline: its budget grew from nothing
  return entries_.back();
}

double zel_state_guard::finish_and_read()
{
  if (measuring_ && finish_) {
    finish_();
    ++finishes_;
  }
  return clock_->now();
}

void zel_state_guard::begin_frame()
{
  const double now = clock_->now();
  // From one frame's start to the next: the host's frame with its swap, which waits for the
  // pixels the frame asked for.
  if (last_begin_ >= 0.0 && (now - last_begin_) * 1000.0 > static_cast<double>(frame_limit_ms_))
    measure_until_ = now + static_cast<double>(window_ms_) / 1000.0;
  last_begin_ = now;
  measuring_ = now < measure_until_;
  // What the host queued before is not the first engine's.
  frame_start_ = finish_and_read();
}

void zel_state_guard::engine_starts(zel_engine* engine)
{
  if (!engine) return;
  // What was queued between engines (a picture's copy, a clear) is no engine's.
  run_start_ = finish_and_read();
  if (measuring_ && cpu_bound_) run_cpu_start_ = process_cpu_seconds();
  commands_end_ = -1.0;
  const uint64_t resident = resident_bytes();
  std::lock_guard<std::mutex> lock(mutex_);
  entry_of(engine);
  running_ = engine;
  run_resident_ = resident;
  run_budget_ = budget_bytes(engine);
}

void zel_state_guard::commands_ran(zel_engine* engine)
{
  if (!engine || running_ != engine) return;
  commands_end_ = finish_and_read();
}

void zel_state_guard::engine_ran(zel_engine* engine, bool forced_loading)
{
  if (!engine) return;
  const bool timed_run = running_ == engine;
  const double now = timed_run ? finish_and_read() : clock_->now();
  const uint64_t resident = timed_run ? resident_bytes() : 0;
  // Asked once: it takes the lock of the engine's command queue.
  const bool is_loaded = !forced_loading && loaded(engine);

  std::lock_guard<std::mutex> lock(mutex_);
  entry& e = entry_of(engine);
  if (timed_run) {
    e.grown += uncharged_in_run(resident);
    running_ = nullptr;
  }
  const double started = timed_run ? run_start_ : now;
  bool counts_loaded = is_loaded;
  if (!is_loaded && !forced_loading) {
    if (e.loading_since < 0.0) e.loading_since = started;
    counts_loaded = started - e.loading_since >= loading_timeout_;
  }
  if (is_loaded) e.loading_since = -1.0;
  // Its commands count only between two runs that found the state loaded: those of the run in
  // which it finished loading were its loading. Its draw counts whatever it was doing.
  const bool commands_timed = e.loaded && counts_loaded;
  e.loaded = counts_loaded;
  if (!e.ran) {
    e.ran = true;
    e.seconds = 0.0;
  }
  if (!timed_run || forced_loading) return;
  const double draw_from = commands_end_ >= 0.0 ? commands_end_ : run_start_;
  double seconds = (now - draw_from) + (commands_timed ? draw_from - run_start_ : 0.0);
  // A software renderer draws on the process's own threads: a run that took longer than the
  // process ran was waiting for the machine, not working.
  const double wall = now - run_start_;
  if (measuring_ && cpu_bound_ && wall > 0.0) {
    const double cpu = process_cpu_seconds() - run_cpu_start_;
    if (cpu < wall) seconds *= cpu > 0.0 ? cpu / wall : 0.0;
  }
  e.seconds += seconds;
}

int64_t zel_state_guard::uncharged_in_run(uint64_t resident) const
{
  if (!running_ || !resident || !run_resident_) return 0;
  // What its budget was charged in the run is counted as charged, not twice.
  const int64_t charged = static_cast<int64_t>(budget_bytes(running_)) - static_cast<int64_t>(run_budget_);
  return static_cast<int64_t>(resident) - static_cast<int64_t>(run_resident_) - charged;
}

uint64_t zel_state_guard::grown_by(const entry& e, uint64_t resident) const
{
  int64_t grown = e.grown;
  if (running_ == e.engine) grown += uncharged_in_run(resident);
  const uint64_t budget = budget_bytes(e.engine);
  const uint64_t charged = budget > e.budget_mark ? budget - e.budget_mark : 0;
  return (grown > 0 ? static_cast<uint64_t>(grown) : 0) + charged;
}

zel_state_guard::entry* zel_state_guard::check_memory(uint64_t resident)
{
  for (entry& e : entries_)
    if (e.named) return &e;
  if (!resident || !baseline_) return nullptr;
  const uint64_t growth = resident > baseline_ ? resident - baseline_ : 0;
  if (growth > worst_growth_) worst_growth_ = growth;
  // What was held when a state was last stopped comes down as it is given back.
  if (held_ > growth) held_ = growth;
  if (growth <= memory_limit_) return nullptr;
  // Who grew it since a state was last stopped (what a stopped state held counts as given back,
  // whether or not the allocator has).
  entry* grown = nullptr;
  uint64_t most = 0;
  for (entry& e : entries_) {
    const uint64_t by = grown_by(e, resident);
    const uint64_t since = by > e.drop_mark ? by - e.drop_mark : 0;
    if (since > most) {
      most = since;
      grown = &e;
    }
  }
  // A state that made a small part of the new growth did not grow the process: what the driver
  // or the allocator keeps, or what no state asked for, stops none.
  if (!grown || most < (growth - held_) / 4) return nullptr;
  grown->named = true;
  grown->named_growth = growth;
  // Nothing it asks for from now on may grow it further, nor may what it is still decoding.
  grown->engine->get_engine_info()->budget()->refuse_from_now();
  grown->engine->filesystem.set_cancelled(true);
  return grown;
}

zel_state_guard::verdict zel_state_guard::end_frame()
{
  verdict v;
  const double now = clock_->now();
  const uint64_t resident = resident_bytes();
  std::lock_guard<std::mutex> lock(mutex_);
  const double limit = static_cast<double>(frame_limit_ms_) / 1000.0;
  const double hard = static_cast<double>(hard_limit_ms_) / 1000.0;
  const double window = static_cast<double>(window_ms_) / 1000.0;
  for (entry& e : entries_) {
    if (!e.ran) continue;
    e.ran = false;
    if (e.seconds > worst_frame_) worst_frame_ = e.seconds;
    // Only a measured frame is an engine's own cost: one issued only may have waited for the
    // pixels of whatever ran before it.
    if (!measuring_ || e.seconds <= limit) continue;
    if (!v && e.slow_before && frame_start_ - e.slow_end <= window) {
      v.reason = verdict::slow;
      v.engine = e.engine;
      v.seconds[0] = e.slow_seconds;
      v.seconds[1] = e.seconds;
      v.limit = frame_limit_ms_;
    } else if (!v && e.seconds > hard) {
      v.reason = verdict::too_slow;
      v.engine = e.engine;
      v.seconds[1] = e.seconds;
      v.limit = hard_limit_ms_;
    }
    e.slow_before = true;
    e.slow_end = now;
    e.slow_seconds = e.seconds;
  }
  // Memory is the more urgent: a slow state left now is found again in a later frame.
  if (entry* e = check_memory(resident)) {
    v = verdict();
    v.reason = verdict::memory;
    v.engine = e->engine;
    v.growth = e->named_growth;
    v.limit = memory_limit_;
  }
  return v;
}

void zel_state_guard::add_engine(zel_engine* engine)
{
  if (!engine) return;
  std::lock_guard<std::mutex> lock(mutex_);
  entry_of(engine);
}

void zel_state_guard::loading_again(zel_engine* engine)
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (entry* e = find(engine)) {
    e->loaded = false;
    e->loading_since = -1.0;
    e->slow_before = false;
  }
}

void zel_state_guard::forget(zel_engine* engine)
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_ == engine) running_ = nullptr;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].engine != engine) continue;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

void zel_state_guard::after_drop()
{
  malloc_trim(0);
  // The limit stays where it was: the states left have the room they had, and what they grew
  // before does not count again.
  const uint64_t resident = resident_bytes();
  std::lock_guard<std::mutex> lock(mutex_);
  held_ = resident > baseline_ ? resident - baseline_ : 0;
  for (entry& e : entries_) e.drop_mark = grown_by(e, resident);
}

std::string zel_state_guard::describe(const verdict& v)
{
  switch (v.reason) {
    case verdict::slow:
      return "its frames took " + seconds_text(v.seconds[0]) + " s and " + seconds_text(v.seconds[1]) +
             " s, beyond the limit " + zel_limits::state_frame_ms.name + " (" + std::to_string(v.limit) + ")";
    case verdict::too_slow:
      return "its frame took " + seconds_text(v.seconds[1]) + " s, beyond the limit " +
             zel_limits::state_frame_hard_ms.name + " (" + std::to_string(v.limit) + ")";
    case verdict::memory:
      return "the process's memory grew by " + std::to_string(v.growth) + " bytes, beyond the limit " +
             zel_limits::process_memory_growth_bytes.name + " (" + std::to_string(v.limit) + ")";
    case verdict::none:
      break;
  }
  return std::string();
}
