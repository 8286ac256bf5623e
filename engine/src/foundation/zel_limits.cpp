#include "foundation/zel_limits.h"

#include <string>

zel_string zel_limit_refusal(const char* what, uint64_t asked, const zel_limit& limit)
{
  const std::string text = std::string("module||ERROR!! ") + what + " asks for " + std::to_string(asked) +
                           ", beyond the limit " + limit.name + " (" + std::to_string(limit.value) + ")";
  return zel_string(text.c_str());
}

const zel_limit& zel_state_budget::limit_of(pool p)
{
  switch (p) {
    case vertices: return zel_limits::state_mesh_vertices;
    case particles: return zel_limits::state_particles;
    default: return zel_limits::state_memory_bytes;
  }
}

bool zel_state_budget::take(uint64_t amount, pool p)
{
  const uint64_t limit = limit_of(p).value;
  uint64_t used = used_[p].load(std::memory_order_relaxed);
  do {
    if (amount > limit - used) return false;
  } while (!used_[p].compare_exchange_weak(used, used + amount, std::memory_order_relaxed));
  return true;
}

void zel_state_budget::give(uint64_t amount, pool p) { used_[p].fetch_sub(amount, std::memory_order_relaxed); }

bool zel_state_budget::take_engine()
{
  uint64_t used = engines_.load(std::memory_order_relaxed);
  do {
    if (used >= zel_limits::nested_engines.value) return false;
  } while (!engines_.compare_exchange_weak(used, used + 1, std::memory_order_relaxed));
  return true;
}

void zel_state_budget::give_engine() { engines_.fetch_sub(1, std::memory_order_relaxed); }

bool zel_state_budget::take_capture()
{
  uint64_t used = captures_.load(std::memory_order_relaxed);
  do {
    if (used >= zel_limits::state_screenshot_captures.value) return false;
  } while (!captures_.compare_exchange_weak(used, used + 1, std::memory_order_relaxed));
  return true;
}

void zel_state_budget::give_capture() { captures_.fetch_sub(1, std::memory_order_relaxed); }

bool zel_budget_share::hold(zel_state_budget* budget, uint64_t amount)
{
  if (budget != budget_) release();
  if (!budget) return true;
  budget_ = budget;
  if (amount > held_) {
    if (!budget->take(amount - held_, pool_)) return false;
  } else if (amount < held_) {
    budget->give(held_ - amount, pool_);
  }
  held_ = amount;
  return true;
}

void zel_budget_share::release()
{
  if (budget_ && held_) budget_->give(held_, pool_);
  held_ = 0;
  budget_ = nullptr;
}

zel_string zel_budget_share::refusal(const char* what, uint64_t amount) const
{
  const uint64_t others = budget_ ? budget_->used(pool_) - held_ : 0;
  return zel_limit_refusal(what, others + amount, zel_state_budget::limit_of(pool_));
}
