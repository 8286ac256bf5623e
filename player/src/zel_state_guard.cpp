#include "zel_state_guard.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <charconv>
#include <chrono>

#include "core/zel_engine.h"
#include "core/zel_engine_clock.h"
#include "foundation/zel_limits.h"

namespace {

uint64_t budget_bytes(zel_engine* engine)
{
  return engine->get_engine_info()->budget()->bytes_used();
}

std::string seconds_text(double seconds)
{
  // The C locale's decimal point whatever the host's locale is.
  char text[32];
  const auto r = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 2);
  return std::string(text, r.ptr);
}

}  // namespace

zel_state_guard::zel_state_guard(zel_engine_clock* clock, const char* statm)
    : clock_(clock),
      waits_(std::make_unique<zel_held_up_time>()),
      frame_limit_ms_(zel_limits::state_frame_ms.value),
      hard_limit_ms_(zel_limits::state_frame_hard_ms.value),
      window_ms_(zel_limits::state_frame_window_ms.value),
      memory_limit_(zel_limits::process_memory_growth_bytes.value)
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

void zel_state_guard::set_gl_timer(std::unique_ptr<zel_gl_work_timer> timer)
{
  // What the old timer still owed is not coming: the frames waiting for it are judged as they are.
  gl_ = std::move(timer);
  runs_waiting_.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  for (entry& e : entries_)
    for (frame_cost& f : e.frames) f.waiting = 0;
}

void zel_state_guard::set_held_up_time(std::unique_ptr<zel_held_up_time> held)
{
  waits_ = held ? std::move(held) : std::make_unique<zel_held_up_time>();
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

zel_state_guard::frame_cost& zel_state_guard::current_frame(entry& e)
{
  if (e.frames.empty() || e.frames.back().number != frame_number_) {
    e.frames.emplace_back();
    e.frames.back().number = frame_number_;
    e.frames.back().start = frame_start_;
  }
  return e.frames.back();
}

void zel_state_guard::begin_frame()
{
  ++frame_number_;
  frame_start_ = clock_->now();
  waits_->frame_begins();
}

void zel_state_guard::engine_starts(zel_engine* engine)
{
  if (!engine) return;
  if (gl_) gl_->run_starts();
  waits_->run_starts();
  // After the GL work queued before it is done: none of it is this run's.
  run_start_ = clock_->now();
  const uint64_t resident = resident_bytes();
  std::lock_guard<std::mutex> lock(mutex_);
  current_frame(entry_of(engine));
  running_ = engine;
  run_resident_ = resident;
  run_budget_ = budget_bytes(engine);
}

void zel_state_guard::engine_ran(zel_engine* engine)
{
  if (!engine || running_ != engine) return;
  const uint64_t run = next_run_++;
  const bool later = gl_ && gl_->run_ends(run);
  const double wall = clock_->now() - run_start_;
  // A run long enough to come near a limit is worth reading every thread it used.
  const bool long_run = wall * 1000.0 * 20.0 >= static_cast<double>(frame_limit_ms_);
  const double held = waits_->run_held(wall, long_run);
  const uint64_t resident = resident_bytes();

  std::lock_guard<std::mutex> lock(mutex_);
  entry& e = entry_of(engine);
  e.grown += uncharged_in_run(resident);
  running_ = nullptr;
  frame_cost& f = current_frame(e);
  f.seconds += wall - held;
  if (later) {
    ++f.waiting;
    runs_waiting_.push_back({run, engine, frame_number_});
  }
}

bool zel_state_guard::past_hard_limit(zel_engine* engine)
{
  std::lock_guard<std::mutex> lock(mutex_);
  const entry* e = find(engine);
  if (!e || e->frames.empty() || e->frames.back().number != frame_number_) return false;
  return e->frames.back().seconds * 1000.0 > static_cast<double>(hard_limit_ms_);
}

void zel_state_guard::collect_gl_work()
{
  if (!gl_ || runs_waiting_.empty()) return;
  gl_->collect([this](uint64_t run, double seconds) {
    for (size_t i = 0; i < runs_waiting_.size(); ++i) {
      if (runs_waiting_[i].id != run) continue;
      if (entry* e = find(runs_waiting_[i].engine)) {
        for (frame_cost& f : e->frames) {
          if (f.number != runs_waiting_[i].frame) continue;
          f.seconds += seconds;
          if (f.waiting > 0) --f.waiting;
        }
      }
      runs_waiting_.erase(runs_waiting_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  });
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
  // or the allocator keeps, or what no state asked for, stops none. Nor does what a state's frames
  // churn while the allocator still keeps what a stopped state held (the process then stays above
  // the limit, and the new growth is small): a sixteenth of the limit at least.
  if (!grown || most < (growth - held_) / 4 || most < memory_limit_ / 16) return nullptr;
  grown->named = true;
  grown->named_growth = growth;
  // Nothing it asks for from now on may grow it further, nor may what it is still decoding.
  grown->engine->get_engine_info()->budget()->refuse_from_now();
  grown->engine->filesystem.set_cancelled(true);
  return grown;
}

zel_state_guard::verdict zel_state_guard::judge(entry& e)
{
  verdict v;
  const double limit = static_cast<double>(frame_limit_ms_) / 1000.0;
  const double hard = static_cast<double>(hard_limit_ms_) / 1000.0;
  const double window = static_cast<double>(window_ms_) / 1000.0;
  while (!v && !e.frames.empty() && e.frames.front().closed && e.frames.front().waiting == 0) {
    const frame_cost f = e.frames.front();
    e.frames.pop_front();
    if (f.seconds > worst_frame_) worst_frame_ = f.seconds;
    if (f.seconds > hard) {
      v.reason = verdict::too_slow;
      v.engine = e.engine;
      v.seconds[1] = f.seconds;
      v.limit = hard_limit_ms_;
    } else if (f.seconds > limit) {
      if (e.slow_before && f.start - e.slow_end <= window) {
        v.reason = verdict::slow;
        v.engine = e.engine;
        v.seconds[0] = e.slow_seconds;
        v.seconds[1] = f.seconds;
        v.limit = frame_limit_ms_;
      }
      e.slow_before = true;
      e.slow_end = f.end;
      e.slow_seconds = f.seconds;
    }
  }
  return v;
}

zel_state_guard::verdict zel_state_guard::end_frame()
{
  verdict v;
  const double now = clock_->now();
  const uint64_t resident = resident_bytes();
  std::lock_guard<std::mutex> lock(mutex_);
  collect_gl_work();
  // Work between frames (a host's stop or start) counts with this one.
  for (entry& e : entries_)
    for (frame_cost& f : e.frames)
      if (!f.closed) {
        f.closed = true;
        f.end = now;
      }
  // Memory is the more urgent: a slow state's frames stay to be judged in a later frame.
  if (entry* e = check_memory(resident)) {
    v.reason = verdict::memory;
    v.engine = e->engine;
    v.growth = e->named_growth;
    v.limit = memory_limit_;
    return v;
  }
  // One state a frame: the frames of the others wait for the next.
  for (entry& e : entries_) {
    v = judge(e);
    if (v) break;
  }
  return v;
}

void zel_state_guard::add_engine(zel_engine* engine)
{
  if (!engine) return;
  std::lock_guard<std::mutex> lock(mutex_);
  entry_of(engine);
}

void zel_state_guard::released(zel_engine* engine)
{
  std::lock_guard<std::mutex> lock(mutex_);
  entry* e = find(engine);
  if (!e) return;
  e->budget_mark = budget_bytes(engine);
  e->grown = 0;
  e->drop_mark = 0;
  e->slow_before = false;
}

void zel_state_guard::forget(zel_engine* engine)
{
  for (size_t i = 0; i < runs_waiting_.size();) {
    if (runs_waiting_[i].engine != engine) {
      ++i;
      continue;
    }
    if (gl_) gl_->drop(runs_waiting_[i].id);
    runs_waiting_.erase(runs_waiting_.begin() + static_cast<std::ptrdiff_t>(i));
  }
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
