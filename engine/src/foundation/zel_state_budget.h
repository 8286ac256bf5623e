// What one top-level state may hold and a module's share of it: the counts that the limits of
// zel_limits.h bound for a whole state, taken before the work and given back when it goes.
#ifndef ZEL_FOUNDATION_ZEL_STATE_BUDGET_H
#define ZEL_FOUNDATION_ZEL_STATE_BUDGET_H

#include <atomic>
#include <cstdint>

#include "foundation/zel_limits.h"
#include "foundation/zel_string.h"

// What the states of the whole process hold together: every state's budget that is given one
// takes its memory from it as well, so that many states, each within its own budget, cannot hold
// many times one. Taken and given from any thread.
class zel_memory_ceiling {
 public:
  explicit zel_memory_ceiling(const zel_limit& limit) : name_(limit.name), limit_(limit.value) {}
  zel_memory_ceiling(const zel_memory_ceiling&) = delete;
  zel_memory_ceiling& operator=(const zel_memory_ceiling&) = delete;

  // The one the player's states draw on, at all_states_memory_bytes.
  static zel_memory_ceiling& process();

  // Takes amount when the total then stays within the limit; false takes nothing.
  bool take(uint64_t amount);
  void give(uint64_t amount);
  uint64_t used() const { return used_.load(std::memory_order_relaxed); }
  uint64_t limit() const { return limit_.load(std::memory_order_relaxed); }
  // The limit with its name, as refusals give it.
  zel_limit named_limit() const { return zel_limit{name_, limit()}; }
  // A lower limit for tests.
  void set_limit(uint64_t limit) { limit_.store(limit, std::memory_order_relaxed); }

 private:
  const char* name_;
  std::atomic<uint64_t> used_{0};
  std::atomic<uint64_t> limit_;
};

// What one top-level state draws on: its memory, the vertices of its generated meshes, the
// particles of its emitters, the grid cells of its metaballs, its components, the bytes of its
// state scripts, and its nested engines. Workers of the state's modules may take and give from
// their own threads, so the counts are atomic.
class zel_state_budget {
 public:
  enum pool { memory, vertices, particles, metaball_cells, components, script_bytes, pool_count };
  // state_memory_bytes, state_mesh_vertices, state_particles, state_metaball_cells,
  // state_components, state_script_bytes.
  static const zel_limit& limit_of(pool p);

  zel_state_budget() = default;
  zel_state_budget(const zel_state_budget&) = delete;
  zel_state_budget& operator=(const zel_state_budget&) = delete;

  // Takes amount when the state then stays within the pool's limit; false takes nothing.
  bool take(uint64_t amount, pool p = memory);
  void give(uint64_t amount, pool p = memory);
  uint64_t used(pool p) const { return used_[p].load(std::memory_order_relaxed); }
  uint64_t bytes_used() const { return used(memory); }

  // The process-wide amount the memory pool also draws on; none by default (a state used on its
  // own). Set before anything is taken.
  void set_ceiling(zel_memory_ceiling* ceiling) { ceiling_ = ceiling; }
  zel_memory_ceiling* ceiling() const { return ceiling_; }

  // From now on every take of every pool, engine and capture is refused at once: the state is
  // being stopped for what it holds, and nothing it asks for meanwhile may grow it further.
  void refuse_from_now() { refusing_.store(true, std::memory_order_relaxed); }
  bool refusing() const { return refusing_.load(std::memory_order_relaxed); }

  // One nested engine more when the state then stays within nested_engines; false counts none.
  bool take_engine();
  void give_engine();
  uint64_t engines_used() const { return engines_.load(std::memory_order_relaxed); }

  // One screenshot capture more when the state then stays within state_screenshot_captures;
  // false counts none.
  bool take_capture();
  void give_capture();
  uint64_t captures_used() const { return captures_.load(std::memory_order_relaxed); }

  // What holds memory only while some work runs. A request refused meanwhile may fit once that
  // work is done, so refusals say how much of the state's memory such work holds.
  enum holder { pictures_decoding, holder_count };
  static const char* holder_name(holder h);
  uint64_t held_for_a_while(holder h) const { return held_for_a_while_[h].load(std::memory_order_relaxed); }
  uint64_t held_for_a_while() const;  // by every holder together

  // Shader compiles, made on the render thread only. While the state loads, what its compiles
  // cost adds up within state_shader_tokens; once it plays, each frame's compiles stay within
  // frame_shader_tokens, and one with no room left waits for a later frame (a frame that has
  // compiled nothing takes any program within shader_tokens).
  enum compile_answer { compile_now, compile_later, compile_refused };
  compile_answer take_compile(uint64_t tokens);
  // The refusal message for a compile of tokens that take_compile refused.
  zel_string compile_refusal(uint64_t tokens) const;
  // Told by the top-level engine: its state begins to load (the count starts again), and one of
  // its frames ends (loading: whether the state is still loading then).
  void compile_load_begins();
  void compile_frame_ends(bool loading);
  uint64_t compiled_while_loading() const { return load_compiled_; }
  uint64_t compiled_this_frame() const { return frame_compiled_; }
  uint64_t frames() const { return frames_; }

 private:
  friend class zel_budget_share;
  std::atomic<uint64_t> used_[pool_count] = {{0}, {0}, {0}, {0}, {0}, {0}};
  std::atomic<uint64_t> engines_{0};
  std::atomic<uint64_t> captures_{0};
  std::atomic<bool> refusing_{false};
  zel_memory_ceiling* ceiling_ = nullptr;
  std::atomic<uint64_t> held_for_a_while_[holder_count] = {{0}};
  bool loading_ = false;
  uint64_t load_compiled_ = 0;
  uint64_t frame_compiled_ = 0;
  uint64_t frames_ = 0;
};

// What one module holds of one pool of its state's budget. It is set to what the module keeps;
// it gives everything back when it goes. Without a budget (a module used on its own) only the
// limits of single requests apply.
class zel_budget_share {
 public:
  explicit zel_budget_share(zel_state_budget::pool p = zel_state_budget::memory) : pool_(p) {}
  // Memory that holder holds only while its work runs (a picture decoding).
  explicit zel_budget_share(zel_state_budget::holder holder) : pool_(zel_state_budget::memory), holder_(holder) {}
  zel_budget_share(const zel_budget_share&) = delete;
  zel_budget_share& operator=(const zel_budget_share&) = delete;
  ~zel_budget_share() { release(); }

  // Holds amount of the pool from now on; false when the state's budget cannot give the
  // difference, and then the share holds what it held.
  bool hold(zel_state_budget* budget, uint64_t amount);
  void release();
  uint64_t held() const { return held_; }
  // The refusal message for a hold of amount that failed: it names the state's limit, or the
  // ceiling's when the state had room and the states together had not. While work holds
  // memory for a while, it says how much of the state's memory that is.
  zel_string refusal(const char* what, uint64_t amount) const;
  // The same without its head ("<what> asks for ..."), for a refusal inside another message.
  zel_string refusal_text(const char* what, uint64_t amount) const;
  // Holds bytes for pictures of `pixels` each: each picture within picture_pixels, the bytes
  // within the state's memory. Empty when held; otherwise the refusal message (naming pixels_what
  // or memory_what), and the share holds what it held.
  zel_string hold_pictures(zel_state_budget* budget, uint64_t pixels, uint64_t bytes, const char* pixels_what,
                           const char* memory_what);

  // A refused hold is remembered until one is granted: refused() is the amount it asked for (0
  // when the last hold was granted), and retry_due() tells once memory given back since leaves
  // room for it. A module whose request was refused asks again then, whether or not its inputs
  // change: a request refused while other work held memory for a while is not lost.
  uint64_t refused() const { return refused_; }
  bool retry_due() const;

  // Passes amount of what this share holds to keeper (same pool) while the state's use stays as
  // it is: what a piece of work held becomes what its module keeps, with no moment in between at
  // which another request could take it.
  void hand_over(zel_budget_share& keeper, uint64_t amount);

 private:
  static constexpr int no_holder = -1;
  void count_for_a_while(uint64_t more, uint64_t less);

  zel_state_budget::pool pool_;
  int holder_ = no_holder;
  zel_state_budget* budget_ = nullptr;
  uint64_t held_ = 0;
  uint64_t refused_ = 0;
};

#endif
