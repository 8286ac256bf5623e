/*
 * Counts what a state holds against fixed limits, in atomic counters raised only when the result
 * stays within the limit. A share turns the total its module wants into a take or give of the
 * difference, and for memory the state's budget also draws on a ceiling, when it has one. Amounts
 * that a named holder keeps for a while are counted a second time, beside the pool, for the
 * refusal texts. Shader compiles have plain counters of their own, reset when loading begins or a
 * frame ends.
 */
#include "foundation/zel_state_budget.h"

#include <algorithm>
#include <string>
#include <type_traits>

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

const char* zel_state_budget::holder_name(holder h)
{
  switch (h) {
    case pictures_decoding: return "pictures decoding";
    default: return "work in progress";
  }
}

uint64_t zel_state_budget::held_for_a_while() const
{
  uint64_t total = 0;
  for (int h = 0; h < holder_count; ++h) total += held_for_a_while(static_cast<holder>(h));
  return total;
}

namespace {

// Adds amount to counter when it then stays within limit, whichever threads take at once.
bool take_within(std::atomic<uint64_t>& counter, uint64_t amount, uint64_t limit)
{
  uint64_t used = counter.load(std::memory_order_relaxed);
  do {
    // The room is found by subtraction, since used + amount could wrap for a huge amount: with a
    // limit of 100 and 90 used, 10 passes and 11 fails. The first test keeps the subtraction
    // itself from wrapping when a limit was lowered below the use. A failed exchange reloads used,
    // so both tests run again.
    if (used > limit || amount > limit - used) return false;
  } while (!counter.compare_exchange_weak(used, used + amount, std::memory_order_relaxed));
  return true;
}

}  // namespace

zel_memory_ceiling& zel_memory_ceiling::process()
{
  // Nothing to destroy, so states given back during exit still find it; held in the library's
  // own storage rather than the heap, so that unloading the plug-in leaves nothing behind.
  static_assert(std::is_trivially_destructible<zel_memory_ceiling>::value, "no destructor runs at exit");
  static zel_memory_ceiling ceiling(zel_limits::all_states_memory_bytes);
  return ceiling;
}

bool zel_memory_ceiling::take(uint64_t amount) { return take_within(used_, amount, limit()); }

void zel_memory_ceiling::give(uint64_t amount) { used_.fetch_sub(amount, std::memory_order_relaxed); }

bool zel_state_budget::take(uint64_t amount, pool p)
{
  if (refusing()) return false;
  const bool shared = p == memory && ceiling_;
  // The ceiling is asked first; when the pool then has no room, the amount goes back below, so a
  // refusal leaves nothing taken. In between, other states can briefly see the ceiling fuller than
  // it ends up.
  if (shared && !ceiling_->take(amount)) return false;
  if (take_within(used_[p], amount, limit_of(p).value)) return true;
  if (shared) ceiling_->give(amount);
  return false;
}

void zel_state_budget::give(uint64_t amount, pool p)
{
  used_[p].fetch_sub(amount, std::memory_order_relaxed);
  if (p == memory && ceiling_) ceiling_->give(amount);
}

bool zel_state_budget::take_engine() { return !refusing() && take_within(engines_, 1, zel_limits::nested_engines.value); }

void zel_state_budget::give_engine() { engines_.fetch_sub(1, std::memory_order_relaxed); }

zel_state_budget::compile_answer zel_state_budget::take_compile(uint64_t tokens)
{
  if (loading_) {
    // The subtraction cannot wrap: load_compiled_ starts at 0 and grows only by amounts that
    // passed this test.
    if (tokens > zel_limits::state_shader_tokens.value - load_compiled_) return compile_refused;
    load_compiled_ += tokens;
  } else if (frame_compiled_ > 0) {
    // The first compile of a frame skips this test and may alone exceed the frame's limit, so min
    // brings the room down to 0 instead of letting it wrap.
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

bool zel_state_budget::take_capture() { return !refusing() && take_within(captures_, 1, zel_limits::state_screenshot_captures.value); }

void zel_state_budget::give_capture() { captures_.fetch_sub(1, std::memory_order_relaxed); }

void zel_budget_share::count_for_a_while(uint64_t more, uint64_t less)
{
  if (holder_ == no_holder || !budget_) return;
  std::atomic<uint64_t>& counter = budget_->held_for_a_while_[holder_];
  if (more) counter.fetch_add(more, std::memory_order_relaxed);
  if (less) counter.fetch_sub(less, std::memory_order_relaxed);
}

bool zel_budget_share::hold(zel_state_budget* budget, uint64_t amount)
{
  if (budget != budget_) release();
  if (!budget) {
    refused_ = 0;
    return true;
  }
  budget_ = budget;
  if (amount > held_) {
    if (!budget->take(amount - held_, pool_)) {
      // The whole amount is remembered, not the difference, because held_ may change before
      // retry_due works out the growth again.
      refused_ = amount;
      return false;
    }
    count_for_a_while(amount - held_, 0);
  } else if (amount < held_) {
    count_for_a_while(0, held_ - amount);
    budget->give(held_ - amount, pool_);
  }
  held_ = amount;
  refused_ = 0;
  return true;
}

void zel_budget_share::release()
{
  if (budget_ && held_) {
    count_for_a_while(0, held_);
    budget_->give(held_, pool_);
  }
  held_ = 0;
  // A refusal is remembered with its budget, which retry_due asks.
  if (!refused_) budget_ = nullptr;
}

bool zel_budget_share::retry_due() const
{
  if (!refused_ || !budget_) return false;
  const uint64_t limit = zel_state_budget::limit_of(pool_).value;
  const uint64_t used = budget_->used(pool_);
  // Only the growth needs room: refused at 100 with 40 held, it takes 60. Nothing is reserved
  // here, so the hold that follows can still be refused.
  const uint64_t more = refused_ > held_ ? refused_ - held_ : 0;
  if (used > limit || more > limit - used) return false;
  const zel_memory_ceiling* ceiling = pool_ == zel_state_budget::memory ? budget_->ceiling() : nullptr;
  return !ceiling || (ceiling->used() <= ceiling->limit() && more <= ceiling->limit() - ceiling->used());
}

void zel_budget_share::hand_over(zel_budget_share& keeper, uint64_t amount)
{
  if (!budget_) return;
  if (amount > held_) amount = held_;
  // A keeper drawing on another budget gives that back first, as its held_ must all belong to one
  // budget.
  if (keeper.budget_ != budget_) {
    keeper.release();
    keeper.budget_ = budget_;
  }
  // The pool's counter stays untouched; only the count for a while moves, and the amount drops out
  // of it when keeper has no holder.
  count_for_a_while(0, amount);
  held_ -= amount;
  keeper.held_ += amount;
  keeper.count_for_a_while(amount, 0);
}

zel_string zel_budget_share::refusal(const char* what, uint64_t amount) const
{
  return zel_string("module||ERROR!! ") + refusal_text(what, amount);
}

zel_string zel_budget_share::refusal_text(const char* what, uint64_t amount) const
{
  // The amount asked for is the share's new total, so what it already holds is left out: 70 used
  // with 20 held here gives 50, and a request for 60 is reported as 110.
  const uint64_t others = budget_ ? budget_->used(pool_) - held_ : 0;
  const zel_limit& own = zel_state_budget::limit_of(pool_);
  const zel_memory_ceiling* ceiling = budget_ && pool_ == zel_state_budget::memory ? budget_->ceiling() : nullptr;
  zel_string text;
  if (ceiling && others <= own.value && amount <= own.value - others) {
    // The state had room: the states together had not.
    const uint64_t more = amount > held_ ? amount - held_ : 0;
    // The ceiling's use still includes this share's held_, so only the growth is added.
    text = zel_limit_refusal_text(what, ceiling->used() + more, ceiling->named_limit());
  } else {
    text = zel_limit_refusal_text(what, others + amount, own);
  }
  if (!budget_ || pool_ != zel_state_budget::memory) return text;
  for (int h = 0; h < zel_state_budget::holder_count; ++h) {
    const zel_state_budget::holder which = static_cast<zel_state_budget::holder>(h);
    const uint64_t bytes = budget_->held_for_a_while(which);
    if (bytes)
      text += (" (" + std::to_string(bytes) + " bytes of it held by " + zel_state_budget::holder_name(which) + ")").c_str();
  }
  return text;
}

zel_string zel_budget_share::hold_pictures(zel_state_budget* budget, uint64_t pixels, uint64_t bytes,
                                           const char* pixels_what, const char* memory_what)
{
  // Checked before anything is taken, so too large a picture leaves the share and its remembered
  // refusal unchanged.
  if (pixels > zel_limits::picture_pixels.value)
    return zel_limit_refusal(pixels_what, pixels, zel_limits::picture_pixels);
  if (!hold(budget, bytes)) return refusal(memory_what, bytes);
  return zel_string();
}
