#include "foundation/zel_limits.h"

#include <algorithm>
#include <string>

zel_string zel_limit_refusal_text(const char* what, uint64_t asked, const zel_limit& limit)
{
  const std::string text = std::string(what) + " asks for " + std::to_string(asked) + ", beyond the limit " +
                           limit.name + " (" + std::to_string(limit.value) + ")";
  return zel_string(text.c_str());
}

zel_string zel_limit_refusal(const char* what, uint64_t asked, const zel_limit& limit)
{
  return zel_string("module||ERROR!! ") + zel_limit_refusal_text(what, asked, limit);
}

const zel_limit& zel_state_budget::limit_of(pool p)
{
  switch (p) {
    case vertices: return zel_limits::state_mesh_vertices;
    case particles: return zel_limits::state_particles;
    case metaball_cells: return zel_limits::state_metaball_cells;
    case components: return zel_limits::state_components;
    case script_bytes: return zel_limits::state_script_bytes;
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

zel_state_budget::compile_answer zel_state_budget::take_compile(uint64_t tokens)
{
  if (loading_) {
    if (tokens > zel_limits::state_shader_tokens.value - load_compiled_) return compile_refused;
    load_compiled_ += tokens;
  } else if (frame_compiled_ > 0) {
    const uint64_t room = zel_limits::frame_shader_tokens.value - std::min(frame_compiled_, zel_limits::frame_shader_tokens.value);
    if (tokens > room) return compile_later;
  }
  frame_compiled_ += tokens;
  return compile_now;
}

zel_string zel_state_budget::compile_refusal(uint64_t tokens) const
{
  return zel_limit_refusal("The state's shader programs with this one", load_compiled_ + tokens,
                           zel_limits::state_shader_tokens);
}

void zel_state_budget::compile_load_begins()
{
  loading_ = true;
  load_compiled_ = 0;
}

void zel_state_budget::compile_frame_ends(bool loading)
{
  loading_ = loading;
  frame_compiled_ = 0;
  frames_++;
}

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
