#include "foundation/zel_limits.h"

#include <string>

zel_string zel_limit_refusal(const char* what, uint64_t asked, const zel_limit& limit)
{
  const std::string text = std::string("module||ERROR!! ") + what + " asks for " + std::to_string(asked) +
                           ", beyond the limit " + limit.name + " (" + std::to_string(limit.value) + ")";
  return zel_string(text.c_str());
}

bool zel_state_budget::take(uint64_t bytes)
{
  uint64_t used = bytes_.load(std::memory_order_relaxed);
  do {
    if (bytes > zel_limits::state_memory_bytes.value - used) return false;
  } while (!bytes_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
  return true;
}

void zel_state_budget::give(uint64_t bytes) { bytes_.fetch_sub(bytes, std::memory_order_relaxed); }

bool zel_state_budget::take_engine()
{
  uint64_t used = engines_.load(std::memory_order_relaxed);
  do {
    if (used >= zel_limits::nested_engines.value) return false;
  } while (!engines_.compare_exchange_weak(used, used + 1, std::memory_order_relaxed));
  return true;
}

void zel_state_budget::give_engine() { engines_.fetch_sub(1, std::memory_order_relaxed); }

bool zel_budget_share::hold(zel_state_budget* budget, uint64_t bytes)
{
  if (budget != budget_) release();
  if (!budget) return true;
  budget_ = budget;
  if (bytes > held_) {
    if (!budget->take(bytes - held_)) return false;
  } else if (bytes < held_) {
    budget->give(held_ - bytes);
  }
  held_ = bytes;
  return true;
}

void zel_budget_share::release()
{
  if (budget_ && held_) budget_->give(held_);
  held_ = 0;
  budget_ = nullptr;
}

zel_string zel_budget_share::refusal(const char* what, uint64_t bytes) const
{
  const uint64_t others = budget_ ? budget_->bytes_used() - held_ : 0;
  return zel_limit_refusal(what, others + bytes, zel_limits::state_memory_bytes);
}
