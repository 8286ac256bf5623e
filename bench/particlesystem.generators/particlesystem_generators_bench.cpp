// One frame of each emitter over as many particles as one emitter may have (emitter_particles),
// beside a plain loop doing only
// pos += speed * dt over the same array in the same run; the counters give both per particle
// and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "core/zel_module_engine_info.h"
#include "foundation/zel_limits.h"
#include "module/zel_mesh.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "module/zel_particle.h"

// Declares the library's create and destroy functions, the _cm and _dm calls in emitter_frame.
ZEL_MODULE_LIBRARY_DECLARE(particlesystem_generators);

namespace {

constexpr int particle_count = (int)zel_limits::emitter_particles.value;

// Returns the first parameter with this name, or nullptr. emitter_frame does not check the result,
// so the names it passes must match declared inputs.
zel_module_param_abs* find(zel_module_param_list& list, const char* name)
{
  for (uint64_t i = 0; i < list.params.size(); ++i)
    if (list.params[i]->name == zel_string(name)) return list.params[i];
  return nullptr;
}

// The moving part of every emitter's frame, alone.
void plain_step(zel_particle_array* a, float dt)
{
  zel_particle<float>* p = a->elements;
  for (uint64_t i = 0; i < a->used; ++i) {
    p[i].pos.x += p[i].speed.x * dt;
    p[i].pos.y += p[i].speed.y * dt;
    p[i].pos.z += p[i].speed.z * dt;
  }
}

// Times the module and plain_step separately within each iteration, because the benchmark's own
// time covers both.
void emitter_frame(benchmark::State& state, uint64_t index)
{
  zel_module* m = zel_module_particlesystem_generators_cm(index, nullptr);
  zel_module_param_list in, out;
  m->declare_params(in, out);
  zel_module_engine_info info;
  info.dtime = 1.0f / 60;
  m->engine_info = &info;
  static_cast<zel_module_param_float*>(find(in, "num_particles"))->set((float)particle_count, 0);
  std::unique_ptr<zel_mesh<float>> mesh(new zel_mesh<float>);
  // Assigning by index grows the array. Only the mesh emitter (index 1) is given this mesh, which
  // has vertices and no faces.
  for (int i = 0; i < 1000; ++i) mesh->data->vertices[i] = zel_vector3<float>((float)i, 0.0f, (float)(i % 7));
  if (index == 1) static_cast<zel_module_param_mesh*>(find(in, "mesh_in"))->set(mesh.get(), 0);
  for (int i = 0; i < 3; ++i) m->run();  // laid out and spawning
  zel_module_param_particlesystem* published = static_cast<zel_module_param_particlesystem*>(out.params[0]);
  // Fetched once, after the warm-up frames, so the loop relies on the module publishing the same
  // array every frame.
  zel_particle_array* array = published->value_current[0].particles;

  double emitter_s = 0, plain_s = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    m->run();
    auto t1 = std::chrono::steady_clock::now();
    // Moves the emitter's own particles in place, so the next run() starts from the shifted
    // positions.
    plain_step(array, info.dtime);
    auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(array->elements);
    emitter_s += std::chrono::duration<double>(t1 - t0).count();
    plain_s += std::chrono::duration<double>(t2 - t1).count();
  }
  const double frames = (double)state.iterations();
  // Seconds over all frames become nanoseconds a particle: 0.002 s over 10 frames of 1000
  // particles gives 200 ns. The divisor is the requested count, while plain_step walks used, so
  // the figures assume a full array.
  state.counters["emitter_ns_per_particle"] = emitter_s / frames / particle_count * 1e9;
  state.counters["plain_move_ns_per_particle"] = plain_s / frames / particle_count * 1e9;
  state.counters["ratio"] = plain_s > 0 ? emitter_s / plain_s : 0;
  // on_delete() comes before the destroy function, which needs the index the module was created
  // with.
  m->on_delete();
  zel_module_particlesystem_generators_dm(m, index);
}

void basic_spray_frame(benchmark::State& state) { emitter_frame(state, 0); }
void mesh_spray_frame(benchmark::State& state) { emitter_frame(state, 1); }

BENCHMARK(basic_spray_frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(mesh_spray_frame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
