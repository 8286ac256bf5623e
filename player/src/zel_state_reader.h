// Reads state files on a thread of its own, one after the other, so that reading a script,
// splitting it into lines, checking its modules and reading a package's index never hold the
// render thread, whatever the file holds. The render thread asks for a read and takes the source
// once it is read (zel_engine::load_state then runs the state's first section there).
//
// A source is read for an engine's budget: the engine must outlive the read, so whoever deletes
// it cancels the read first (cancel waits until the thread has let go of it).
#ifndef ZEL_PLAYER_ZEL_STATE_READER_H
#define ZEL_PLAYER_ZEL_STATE_READER_H

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "core/zel_state_source.h"

// One read: the source, and whether its reading has ended (read or cancelled).
struct zel_state_read {
  explicit zel_state_read(std::unique_ptr<zel_state_source> s) : source(std::move(s)) {}
  std::unique_ptr<zel_state_source> source;
  std::atomic<bool> done{false};
};

class zel_state_reader {
 public:
  zel_state_reader() = default;
  // Cancels what is queued or being read and joins the thread.
  ~zel_state_reader();
  zel_state_reader(const zel_state_reader&) = delete;
  zel_state_reader& operator=(const zel_state_reader&) = delete;

  // Queues a read; first: ahead of those queued (a state someone asked for).
  void read(const std::shared_ptr<zel_state_read>& read, bool first);
  // Waits until the read has ended, at most seconds (real time); whether it has.
  bool wait(const std::shared_ptr<zel_state_read>& read, double seconds);
  // The read ends soon (cancelled) or never starts; returns once the thread no longer touches it.
  void cancel(const std::shared_ptr<zel_state_read>& read);
  // Whether a read is queued or under way.
  bool busy() const;

 private:
  void work();

  mutable std::mutex mutex_;
  std::condition_variable wake_;      // a read was queued, or the reader stops
  std::condition_variable finished_;  // a read ended
  std::deque<std::shared_ptr<zel_state_read>> queue_;
  std::shared_ptr<zel_state_read> running_;
  bool stopping_ = false;
  std::thread thread_;  // started with the first read
};

#endif
