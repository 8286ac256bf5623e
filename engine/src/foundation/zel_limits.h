// What one state can ask for through its inputs. A state file comes from anywhere, and a few
// hundred bytes of it could otherwise ask for gigabytes or for frames that take seconds, inside
// the host's process. Every limit lives here, well above what the bundled states use (the guide
// for state authors lists them); a module asked for more refuses with a message that names the
// limit, keeps what it showed before, and the state plays on.
#ifndef ZEL_FOUNDATION_ZEL_LIMITS_H
#define ZEL_FOUNDATION_ZEL_LIMITS_H

#include <atomic>
#include <cstdint>

#include "foundation/zel_string.h"

struct zel_limit {
  const char* name;
  uint64_t value;
};

namespace zel_limits {

// Pixels of one decoded or generated picture: PNG and JPEG images, render surfaces (the
// high-resolution screenshot streams its picture to the file and is not one). 8192 x 4096: a surface four times a 1920 x 1080 viewport on each
// side (7680 x 4320) still fits.
constexpr zel_limit picture_pixels{"picture_pixels", 33554432};
// Vertices of one generated mesh, and of all the generated meshes of one state: what a frame
// draws grows with them.
constexpr zel_limit mesh_vertices{"mesh_vertices", 524288};
constexpr zel_limit state_mesh_vertices{"state_mesh_vertices", 1048576};
// Particles of one emitter, and of all the emitters of one state.
constexpr zel_limit emitter_particles{"emitter_particles", 100000};
constexpr zel_limit state_particles{"state_particles", 200000};
// Engines that state loaders nest inside one top-level state, at every depth together.
constexpr zel_limit nested_engines{"nested_engines", 64};
// Bytes that the modules of one top-level state (its nested states included) hold for
// pictures, meshes, particles and screenshot captures whose size comes from their inputs.
constexpr zel_limit state_memory_bytes{"state_memory_bytes", 536870912};
// Tokens of one shader program once its macros are expanded, and the depth to which its macros
// may expand within one another: the driver's compiler recurses once per term of a chain, and
// its compile and link time grows with the square of the text. Far above any bundled shader (a
// few hundred tokens each).
constexpr zel_limit shader_tokens{"shader_tokens", 20000};
constexpr zel_limit shader_macro_depth{"shader_macro_depth", 256};

// The player's guard, for what no limit above charges. A state or fader whose frames (its
// engine's commands and draw, loading frames not counted) take longer than this on two frames
// in a row is stopped and dropped: the host's frame stalls for as long. The bundled states'
// slowest frame at 1280 x 720 on llvmpipe is 126 ms on a busy machine, 214 ms in the
// sanitizer build.
constexpr zel_limit state_frame_ms{"state_frame_ms", 1000};
// The state in whose frame the process's resident memory passes this much above what it held
// once the player had started (1.25 GiB) is stopped and dropped: a host cannot give a plug-in
// gigabytes. Room for two states at state_memory_bytes and what the driver and the allocator
// hold; the bundled states together grow it by 180 MiB (648 MiB in the sanitizer build).
constexpr zel_limit process_memory_growth_bytes{"process_memory_growth_bytes", 1342177280};

}  // namespace zel_limits

// "module||ERROR!! <what> asks for <asked>, beyond the limit <name> (<value>)": the message of
// a module that refused a request.
zel_string zel_limit_refusal(const char* what, uint64_t asked, const zel_limit& limit);

// What one top-level state draws on: its memory, the vertices of its generated meshes, the
// particles of its emitters, and its nested engines. Workers of the state's modules may take
// and give from their own threads, so the counts are atomic.
class zel_state_budget {
 public:
  enum pool { memory, vertices, particles, pool_count };
  // state_memory_bytes, state_mesh_vertices, state_particles.
  static const zel_limit& limit_of(pool p);

  zel_state_budget() = default;
  zel_state_budget(const zel_state_budget&) = delete;
  zel_state_budget& operator=(const zel_state_budget&) = delete;

  // Takes amount when the state then stays within the pool's limit; false takes nothing.
  bool take(uint64_t amount, pool p = memory);
  void give(uint64_t amount, pool p = memory);
  uint64_t used(pool p) const { return used_[p].load(std::memory_order_relaxed); }
  uint64_t bytes_used() const { return used(memory); }

  // One nested engine more when the state then stays within nested_engines; false counts none.
  bool take_engine();
  void give_engine();
  uint64_t engines_used() const { return engines_.load(std::memory_order_relaxed); }

  // Requests that hold their worst case until they know their size (a picture being decoded)
  // say so: one that finds the budget taken can then wait for them to give back the rest,
  // instead of being refused while the state's memory is in fact free.
  void provisional_begin() { provisional_.fetch_add(1, std::memory_order_relaxed); }
  void provisional_end() { provisional_.fetch_sub(1, std::memory_order_relaxed); }
  bool provisional_running() const { return provisional_.load(std::memory_order_relaxed) > 0; }

 private:
  std::atomic<uint64_t> used_[pool_count] = {{0}, {0}, {0}};
  std::atomic<uint64_t> engines_{0};
  std::atomic<uint64_t> provisional_{0};
};

// What one module holds of one pool of its state's budget. It is set to what the module keeps;
// it gives everything back when it goes. Without a budget (a module used on its own) only the
// limits of single requests apply.
class zel_budget_share {
 public:
  explicit zel_budget_share(zel_state_budget::pool p = zel_state_budget::memory) : pool_(p) {}
  zel_budget_share(const zel_budget_share&) = delete;
  zel_budget_share& operator=(const zel_budget_share&) = delete;
  ~zel_budget_share() { release(); }

  // Holds amount of the pool from now on; false when the state's budget cannot give the
  // difference, and then the share holds what it held.
  bool hold(zel_state_budget* budget, uint64_t amount);
  void release();
  uint64_t held() const { return held_; }
  // The refusal message for a hold of amount that failed.
  zel_string refusal(const char* what, uint64_t amount) const;

 private:
  zel_state_budget::pool pool_;
  zel_state_budget* budget_ = nullptr;
  uint64_t held_ = 0;
};

#endif
