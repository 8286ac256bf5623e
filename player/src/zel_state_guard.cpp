#include "zel_state_guard.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <charconv>

#include "core/zel_engine.h"
#include "core/zel_engine_clock.h"
#include "foundation/zel_limits.h"

namespace {

// Memory blame ranks: what ran this frame while building itself is the likeliest to have taken
// what nobody charged, then the state being switched to, then the one shown.
constexpr int rank_fader = 0;
constexpr int rank_shown = 1;
constexpr int rank_incoming = 2;
constexpr int rank_loading = 3;

uint64_t budget_bytes(zel_engine* engine)
{
  return engine->get_engine_info()->budget()->bytes_used();
}

bool loaded(zel_engine* engine)
{
  return engine->get_modules_left_to_load() == 0 && engine->get_commands_internal_count();
}

std::string seconds_text(double seconds)
{
  // The C locale's decimal point whatever the host's locale is.
  char text[32];
  const auto r = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 2);
  return std::string(text, r.ptr);
}

}  // namespace

zel_state_guard::zel_state_guard(zel_engine_clock* clock, double loading_timeout, const char* statm)
    : clock_(clock),
      frame_limit_ms_(zel_limits::state_frame_ms.value),
      memory_limit_(zel_limits::process_memory_growth_bytes.value),
      loading_timeout_(loading_timeout)
{
  const long page = sysconf(_SC_PAGESIZE);
  page_size_ = page > 0 ? static_cast<uint64_t>(page) : 4096;
  set_statm_file(statm);
}

zel_state_guard::~zel_state_guard()
{
  if (statm_fd_ >= 0) close(statm_fd_);
}

void zel_state_guard::set_statm_file(const char* path)
{
  if (statm_fd_ >= 0) close(statm_fd_);
  // Kept open, so that a frame reads it with one call; not handed to a program the host starts.
  statm_fd_ = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
}

uint64_t zel_state_guard::resident_bytes() const
{
  if (statm_fd_ < 0) return 0;
  // "size resident shared text lib data dt", in pages.
  char text[128];
  const ssize_t n = pread(statm_fd_, text, sizeof text, 0);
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

void zel_state_guard::take_baseline()
{
  start_baseline_ = baseline_ = resident_bytes();
  mark_budgets();
}

void zel_state_guard::mark_budgets()
{
  for (entry& e : entries_) e.budget_mark = budget_bytes(e.engine);
}

zel_state_guard::entry& zel_state_guard::entry_of(zel_engine* engine)
{
  for (entry& e : entries_)
    if (e.engine == engine) return e;
  entries_.emplace_back();
  entries_.back().engine = engine;  // made since the baseline: its budget grew from nothing
  return entries_.back();
}

void zel_state_guard::begin_frame()
{
  mark_ = clock_->now();
  runs_ = 0;
}

void zel_state_guard::engine_ran(zel_engine* engine, role as, bool force_loading)
{
  if (!engine) return;
  const double now = clock_->now();
  const double started = mark_;
  mark_ = now;
  entry& e = entry_of(engine);
  // Asked once: it takes the lock of the engine's command queue.
  const bool is_loaded = !force_loading && loaded(engine);
  bool counts_loaded = is_loaded;
  if (!is_loaded && !force_loading) {
    if (e.loading_since < 0.0) e.loading_since = started;
    counts_loaded = started - e.loading_since >= loading_timeout_;
  }
  if (is_loaded) e.loading_since = -1.0;
  // A frame counts only between two runs that found the state loaded: the one in which it
  // finished loading did its loading work.
  const bool timed = e.loaded && counts_loaded;
  e.loaded = counts_loaded;

  int rank = rank_shown;
  if (!counts_loaded || as == background) {
    rank = rank_loading;
  } else if (as == incoming) {
    rank = rank_incoming;
  } else if (as == fader) {
    rank = rank_fader;
  }
  if (!e.ran) {
    e.ran = true;
    e.timed = true;
    e.seconds = 0.0;
    e.order = runs_++;
  }
  e.timed = e.timed && timed;
  e.seconds += now - started;
  if (rank > e.suspicion) e.suspicion = rank;
}

void zel_state_guard::loading_again(zel_engine* engine)
{
  for (entry& e : entries_) {
    if (e.engine != engine) continue;
    e.loaded = false;
    e.loading_since = -1.0;
    e.slow_in_row = 0;
  }
}

void zel_state_guard::forget(zel_engine* engine)
{
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].engine != engine) continue;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

// Memory is blamed on the engine whose own state's budget (the pictures, meshes, particles it
// holds: charged memory is the one thing known to be a state's) grew most since the baseline was
// set, when that accounts for a quarter or more of what the process grew: charged memory often
// becomes resident frames after it was charged (a picture decoding on a worker, a surface first
// drawn), so the frame that passes the limit need not be the one that charged it; and a state
// holding an ordinary amount is not blamed for memory nobody charged. Every engine seen is
// compared, drawn this frame or not (workers run on). Otherwise it goes to what ran this frame,
// by rank: a state building itself (loading, the unseen first draws), the incoming state, the
// one shown, the fader; the first of a rank to run.
zel_engine* zel_state_guard::blame_for_memory(uint64_t growth)
{
  zel_engine* grown = nullptr;
  uint64_t most = 0;
  for (entry& e : entries_) {
    const uint64_t now = budget_bytes(e.engine);
    const uint64_t charged = now > e.budget_mark ? now - e.budget_mark : 0;
    if (charged > most) {
      most = charged;
      grown = e.engine;
    }
  }
  if (grown && most >= growth / 4) return grown;
  const entry* pick = nullptr;
  for (const entry& e : entries_) {
    if (!e.ran) continue;
    if (!pick || e.suspicion > pick->suspicion || (e.suspicion == pick->suspicion && e.order < pick->order)) pick = &e;
  }
  return pick ? pick->engine : nullptr;
}

zel_state_guard::verdict zel_state_guard::end_frame()
{
  verdict v;
  for (entry& e : entries_) {
    if (!e.ran) continue;
    if (!e.timed) {
      e.slow_in_row = 0;
      continue;
    }
    if (e.seconds > worst_frame_) worst_frame_ = e.seconds;
    if (e.seconds * 1000.0 > static_cast<double>(frame_limit_ms_)) {
      e.slow[0] = e.slow[1];
      e.slow[1] = e.seconds;
      ++e.slow_in_row;
    } else {
      e.slow_in_row = 0;
    }
    if (!v && e.slow_in_row >= 2) {
      v.reason = verdict::slow;
      v.engine = e.engine;
      v.seconds[0] = e.slow[0];
      v.seconds[1] = e.slow[1];
      v.limit = frame_limit_ms_;
    }
  }

  const uint64_t resident = resident_bytes();
  if (resident && baseline_) {
    // A baseline raised after a drop comes back down as the memory is given back, never below
    // what the player held once started.
    if (resident < baseline_) baseline_ = resident > start_baseline_ ? resident : start_baseline_;
    const uint64_t growth = resident > baseline_ ? resident - baseline_ : 0;
    if (growth > worst_growth_) worst_growth_ = growth;
    if (growth > memory_limit_) {
      // Memory is the more urgent: a slow state left now is found again in its next frame.
      if (zel_engine* engine = blame_for_memory(growth)) {
        v = verdict();
        v.reason = verdict::memory;
        v.engine = engine;
        v.growth = growth;
        v.limit = memory_limit_;
      }
    }
  }

  for (entry& e : entries_) {
    e.ran = false;
    e.suspicion = -1;
  }
  return v;
}

void zel_state_guard::after_drop()
{
  malloc_trim(0);
  // What the allocator or the driver keeps of a dropped state must not have the next frame
  // blame the states that are left, one after another: when the process still holds more than
  // the limit allows, the limit counts from what it holds now.
  const uint64_t resident = resident_bytes();
  if (resident && baseline_ && resident > baseline_ && resident - baseline_ > memory_limit_) {
    baseline_ = resident;
    mark_budgets();
  }
}

std::string zel_state_guard::describe(const verdict& v)
{
  switch (v.reason) {
    case verdict::slow:
      return "its frames took " + seconds_text(v.seconds[0]) + " s and " + seconds_text(v.seconds[1]) +
             " s, beyond the limit " + zel_limits::state_frame_ms.name + " (" + std::to_string(v.limit) + ")";
    case verdict::memory:
      return "the process's memory grew by " + std::to_string(v.growth) + " bytes in its frame, beyond the limit " +
             zel_limits::process_memory_growth_bytes.name + " (" + std::to_string(v.limit) + ")";
    case verdict::none:
      break;
  }
  return std::string();
}
