// One frame of the fluid, gravity and floor modifiers over as many particles as one emitter may
// have (emitter_particles), each beside the basic spray emitter's frame that feeds it the same
// particles, measured in the same run; the counters give both per frame and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>

#include "core/zel_module_engine_info.h"
#include "foundation/zel_limits.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "module/zel_particle.h"

ZEL_MODULE_LIBRARY_DECLARE(particlesystem_generators);
ZEL_MODULE_LIBRARY_DECLARE(particlesystem_modifiers);

namespace {

zel_module_param_abs* find(zel_module_param_list& list, const char* name)
{
  for (uint64_t i = 0; i < list.params.size(); ++i)
    if (list.params[i]->name == zel_string(name)) return list.params[i];
  return nullptr;
}

// A module with its own parameter lists and the shared clock.
struct driven {
  zel_module* module;
  zel_module_param_list in, out;
  zel_module_destroy_fn destroy;
  uint64_t index;
  driven(zel_module_create_fn create, zel_module_destroy_fn d, uint64_t i, zel_module_engine_info* info)
      : module(create(i, nullptr)), destroy(d), index(i)
  {
    module->declare_params(in, out);
    module->engine_info = info;
  }
  ~driven()
  {
    module->on_delete();
    destroy(module, index);
  }
};

void modifier_frame(benchmark::State& state, uint64_t modifier_index, int particle_count)
{
  zel_module_engine_info info;
  info.dtime = 1.0f / 60;
  driven emitter(zel_module_particlesystem_generators_cm, zel_module_particlesystem_generators_dm, 0, &info);
  driven modifier(zel_module_particlesystem_modifiers_cm, zel_module_particlesystem_modifiers_dm, modifier_index,
                  &info);
  static_cast<zel_module_param_float*>(find(emitter.in, "num_particles"))->set((float)particle_count, 0);
  // Floors on every axis with bounces and scatter, so that every rule is in play.
  for (const char* name : {"x_floor", "y_floor", "z_floor", "x_bounce", "y_bounce", "z_bounce", "refraction"})
    if (zel_module_param_abs* p = find(modifier.in, name)) static_cast<zel_module_param_int*>(p)->set(1, 0);
  if (zel_module_param_abs* p = find(modifier.in, "actor")) {
    for (int k = 0; k < 3; ++k) static_cast<zel_module_param_float3*>(p)->set(0.5f, k);
  }
  zel_module_param_particlesystem* source = static_cast<zel_module_param_particlesystem*>(emitter.out.params[0]);
  zel_module_param_particlesystem* input = static_cast<zel_module_param_particlesystem*>(find(modifier.in, "in_particlesystem"));
  zel_module_param_float3* actor = static_cast<zel_module_param_float3*>(find(modifier.in, "actor"));
  for (int i = 0; i < 3; ++i) emitter.module->run();

  double emitter_s = 0, modifier_s = 0;
  int frame = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    emitter.module->run();
    auto t1 = std::chrono::steady_clock::now();
    input->set(source->value_current[0], 0);
    if (actor) actor->set(0.5f + 0.2f * (float)((frame++ % 20) - 10) / 10.0f, 0);  // keep stirring
    modifier.module->run();
    auto t2 = std::chrono::steady_clock::now();
    emitter_s += std::chrono::duration<double>(t1 - t0).count();
    modifier_s += std::chrono::duration<double>(t2 - t1).count();
  }
  const double frames = (double)state.iterations();
  state.counters["modifier_us_per_frame"] = modifier_s / frames * 1e6;
  state.counters["emitter_us_per_frame"] = emitter_s / frames * 1e6;
  state.counters["ratio"] = emitter_s > 0 ? modifier_s / emitter_s : 0;
}

constexpr int at_limit = (int)zel_limits::emitter_particles.value;

void fluid_at_limit(benchmark::State& state) { modifier_frame(state, 4, at_limit); }
void gravity_at_limit(benchmark::State& state) { modifier_frame(state, 2, at_limit); }
void floor_at_limit(benchmark::State& state) { modifier_frame(state, 3, at_limit); }

BENCHMARK(fluid_at_limit)->Unit(benchmark::kMicrosecond);
BENCHMARK(gravity_at_limit)->Unit(benchmark::kMicrosecond);
BENCHMARK(floor_at_limit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
