// A state file read as the engine loads it, without touching the engine it is for: any thread
// may read it while that engine goes on rendering, and the engine then takes it on its own
// thread (zel_engine::load_state(zel_state_source&, zel_string*)), with work that does not grow
// with the script.
//
// Reading does what a load does before it changes the engine: a package's index is read (into
// the source's own file system, charged to the budget as the engine's load charges it), the
// script entry's decoded size is checked against zel_engine::max_package_script_size, the
// script's bytes are held in the budget's state_script_bytes pool, and its lines become records
// of type 1, not parsed (the interpreter parses each line as it runs it). Every record is
// charged to the budget's memory pool as it is made, and a script whose records the state's
// memory cannot hold is refused. A "component_create" line that names a module the snapshot
// does not hold stops the read there.
//
// Threads: read() runs on one thread at a time; cancel() and result() may be called from any
// thread. Once result() is no longer `unread`, everything read() made is visible to the caller.
// The budget and the module snapshot must outlive read(), the budget the source too; a source is
// not destroyed while its read() runs.
#ifndef ZEL_CORE_ZEL_STATE_SOURCE_H
#define ZEL_CORE_ZEL_STATE_SOURCE_H

#include <atomic>
#include <cstdint>
#include <set>
#include <string>

#include "core/zel_command_buffer_broker.h"
#include "foundation/zel_state_budget.h"
#include "foundation/zel_string.h"
#include "zelfst/zelf.h"

class zel_engine;
class zel_module_list_abs;

class zel_state_source {
 public:
  typedef std::set<std::string> module_names;
  // result() before read() has finished.
  static constexpr int unread = -1;

  // The identifiers the registry files its modules under. On the registry's thread: its keys
  // are not to be compared from another.
  static module_names module_snapshot(zel_module_list_abs* registry);

  // file: as zel_engine::load_state names it (a name ending in ".zel" is a package). budget: the
  // budget of the engine that will take it, or null (nothing charged; no engine takes it then).
  // modules: the identifiers that exist; null, none.
  zel_state_source(zel_string file, zel_state_budget* budget, const module_names* modules);
  // The same, asking the registry itself: only for a read on the registry's own thread.
  zel_state_source(zel_string file, zel_state_budget* budget, zel_module_list_abs* registry);
  zel_state_source(const zel_state_source&) = delete;
  zel_state_source& operator=(const zel_state_source&) = delete;
  // Gives back everything it still holds (records, charges, a package's index).
  ~zel_state_source();

  // The script bytes that the engine it is for holds now and gives back when it takes this one:
  // the state's scripts are then counted as if this one replaced that one, as a load does on
  // the engine's thread. Before read().
  void replaces_script(uint64_t bytes) { replaced_script_ = bytes; }

  // Reads the file, once; returns result(): 0 read, 1 a module is missing,
  // zel_engine::load_unreadable (also when cancelled), zel_engine::load_over_limit. A read that
  // fails keeps nothing but its texts.
  int read();
  // Ends a read under way soon (at its next line, or within a chunk of a package entry's decode)
  // as an unreadable one; a read not started yet then fails at once.
  void cancel();
  int result() const { return result_.load(std::memory_order_acquire); }

  const zel_string& file() const { return file_; }
  // Why the read failed, in the words of a load's error text; empty when it did not.
  const zel_string& error() const { return error_; }
  // The console notice of a missing module, as a load prints it (with puts), and the module.
  const zel_string& notice() const { return notice_; }
  const zel_string& missing_module() const { return missing_module_; }
  // Prints and logs what a load prints and logs for this failure, on the caller's thread: the
  // notice and "Module missing in engine: ..." (under the file's name), or a refusal of a limit
  // (under state, the name the engine's diagnostics give). Nothing when the read succeeded.
  void report(const zel_string& state) const;

  bool archived() const { return archived_; }
  // The records read and what they are charged of the state's memory together.
  uint64_t line_count() const { return line_count_; }
  uint64_t records_charge() const { return records_charge_; }
  // The script's size as it is counted in state_script_bytes.
  uint64_t script_bytes() const { return script_bytes_; }

 private:
  friend class zel_engine;

  int read_script();
  int unreadable();
  bool module_exists(const char* identifier, size_t length) const;

  zel_string file_;
  zel_state_budget* budget_;
  const module_names* modules_ = nullptr;
  zel_module_list_abs* registry_ = nullptr;
  uint64_t replaced_script_ = 0;

  std::atomic<int> result_{unread};
  std::atomic<bool> cancelled_{false};
  bool taken_ = false;  // by an engine, which now owns what was read
  bool archived_ = false;
  zel_string error_;
  zel_string notice_;
  zel_string missing_module_;

  zelf reader_;  // a package's index, for the engine's file system to take over
  zel_budget_share script_share_{zel_state_budget::script_bytes};
  uint64_t script_bytes_ = 0;
  zel_command_queue records_;
  zel_budget_share records_share_{zel_state_budget::memory};
  uint64_t line_count_ = 0;
  uint64_t records_charge_ = 0;
};

#endif
