// What the two emitters share: typed creation of their parameters, reading values that may not
// exist yet, and the particle count taken from a parameter (which comes from state files).
#ifndef ZEL_PARTICLESYSTEM_GENERATORS_COMMON_H
#define ZEL_PARTICLESYSTEM_GENERATORS_COMMON_H

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "core/zel_module_engine_info.h"
#include "foundation/zel_limits.h"
#include "foundation/zel_state_budget.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "module/zel_particle.h"

namespace zel_particlesystem_generators {

// Neither emitter keeps more particles than this, whatever a state asks for.
constexpr uint64_t max_particles = zel_limits::emitter_particles.value;

using zel_params::create;

template <class P>
void set_values(P* p, std::initializer_list<float> values)
{
  int i = 0;
  for (float v : values) p->set(v, i++);
}

// Element i of a parameter's current value, or fallback while it has none.
template <class P, class T>
T value(const P* p, T fallback, int i = 0)
{
  return (p && p->value_current) ? p->value_current[i] : fallback;
}

// The whole part of a count parameter, limited to 0 .. max_particles (NaN counts as 0).
inline uint64_t particle_count(float count)
{
  if (!(count > 0.0f)) return 0;
  if (count >= static_cast<float>(max_particles)) return max_particles;
  return static_cast<uint64_t>(count);
}

// What an emitter holds of its state: its particles, and their storage (which never shrinks,
// so neither does that share).
struct particle_shares {
  zel_budget_share count{zel_state_budget::particles};
  zel_budget_share memory{zel_state_budget::memory};
  float last_asked = 0.0f;  // the count last asked for, so that a cut is said once
};

// What a state gets of the n particles it asks for (asked as given): at most max_particles,
// and no more than the state's particles and memory give the emitter (bytes_each a particle).
// A cut count is said in the module's message, once for each count asked, with the input that
// asked for it.
inline uint64_t bounded_particle_count(zel_module& m, particle_shares& shares, float asked, uint64_t n,
                                       uint64_t bytes_each)
{
  static const char* const asked_by = "num_particles";
  const bool new_ask = !(asked == shares.last_asked);
  shares.last_asked = asked;
  if (new_ask && asked > static_cast<float>(max_particles))
    m.message = zel_refusal_from(zel_limit_refusal("The emitter's particles",
                                                   asked < 1e18f ? static_cast<uint64_t>(asked) : UINT64_MAX,
                                                   zel_limits::emitter_particles),
                                 asked_by);
  zel_state_budget* budget = m.engine_info ? m.engine_info->budget() : nullptr;
  // A count refused before is asked for on every run, but tried only once the state has room.
  auto waits = [](const zel_budget_share& share, uint64_t amount) {
    return share.refused() && amount >= share.refused() && !share.retry_due();
  };
  if (waits(shares.count, n) || !shares.count.hold(budget, n)) {
    if (new_ask) m.message = zel_refusal_from(shares.count.refusal("The state's particles with this emitter", n), asked_by);
    n = shares.count.held();
  }
  const uint64_t bytes = n * bytes_each;
  if (bytes > shares.memory.held() && (waits(shares.memory, bytes) || !shares.memory.hold(budget, bytes))) {
    if (new_ask)
      m.message = zel_refusal_from(shares.memory.refusal("The state's memory with these particles", bytes), asked_by);
    n = shares.memory.held() / bytes_each;
    shares.count.hold(budget, n);
  }
  return n;
}

// The frame step of the chosen clock: 0 the sequencer's, otherwise the real one.
inline float frame_delta(const zel_module_engine_info* info, int time_source)
{
  if (!info) return 0.0f;
  return time_source == 0 ? info->dtime : info->real_dtime;
}

// Raises the timestamp (wrapping, never overflowing) and publishes {timestamp, particles}.
inline void publish(zel_module_param_particlesystem* out, int32_t& timestamp, zel_particle_array* particles)
{
  timestamp = static_cast<int32_t>(static_cast<uint32_t>(timestamp) + 1u);
  zel_particlesystem<float> value;
  value.timestamp = timestamp;
  value.particles = particles;
  out->set(value, 0);
}

}  // namespace zel_particlesystem_generators

#endif
