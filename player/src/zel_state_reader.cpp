/*
 * Callers share read records with one worker thread, which takes them from the front of a deque.
 * The mutex guards the deque, the running record and the stop flag. A record's done flag is set
 * for finished and cancelled reads alike, so it doesn't tell them apart.
 */
#include "zel_state_reader.h"

#include <algorithm>
#include <chrono>

zel_state_reader::~zel_state_reader()
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (auto& queued : queue_) queued->done = true;
    queue_.clear();
    if (running_) running_->source->cancel();
  }
  wake_.notify_all();
  // Joined with the mutex released, since work() must lock it again to see stopping_ and return.
  if (thread_.joinable()) thread_.join();
}

void zel_state_reader::read(const std::shared_ptr<zel_state_read>& read, bool first)
{
  if (!read) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      read->done = true;
      return;
    }
    if (first)
      queue_.push_front(read);
    else
      queue_.push_back(read);
    // Started under the mutex, so two early callers can't both create the thread.
    if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
  }
  wake_.notify_one();
}

void zel_state_reader::work()
{
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    running_ = queue_.front();
    queue_.pop_front();
    // Unlocked so callers can queue, poll or cancel during a long read; only this thread changes
    // running_.
    lock.unlock();
    running_->source->read();
    lock.lock();
    running_->done = true;
    running_.reset();
    finished_.notify_all();
  }
}

bool zel_state_reader::wait(const std::shared_ptr<zel_state_read>& read, double seconds)
{
  if (!read) return true;
  std::unique_lock<std::mutex> lock(mutex_);
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  return finished_.wait_until(lock, until, [&] { return read->done.load(); });
}

void zel_state_reader::cancel(const std::shared_ptr<zel_state_read>& read)
{
  if (!read) return;
  std::unique_lock<std::mutex> lock(mutex_);
  const auto queued = std::find(queue_.begin(), queue_.end(), read);
  if (queued != queue_.end()) {
    queue_.erase(queued);
    read->done = true;
    return;
  }
  // Neither queued nor running: nothing here will touch it.
  if (running_ != read) return;
  read->source->cancel();
  finished_.wait(lock, [&] { return running_ != read; });
}

bool zel_state_reader::busy() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return running_ || !queue_.empty();
}
