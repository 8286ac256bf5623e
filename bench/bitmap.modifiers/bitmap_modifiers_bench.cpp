// compose of a 1024 x 1024 job (normal, soft light, vivid light) beside memcpy of the same 4 MiB
// measured in the same run; the colour pass over 256 x 256 particles beside a loop that writes
// one float per particle. At the bounds: a blend into a target of picture_pixels beside memcpy of
// the same bytes, and bitmap2particlesystem's frame (charged to a state, colour pass) and relayout
// at emitter_particles beside the one-float loop over as many particles.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/zel_module_engine_info.h"
#include "foundation/zel_limits.h"
#include "module/zel_module_param.h"
#include "zel_bitmap_compose.h"
#include "zel_bitmap_conversions.h"

namespace {

constexpr uint64_t side = 1024;

std::vector<unsigned char> pattern(size_t bytes, int seed)
{
  std::vector<unsigned char> p(bytes);
  for (size_t i = 0; i < bytes; i++) p[i] = (unsigned char)(i * 7 + (size_t)seed * 13 + i / 9);
  return p;
}

// Two side x side inputs composed in mode into a target of width x height.
void compose_into(benchmark::State& state, uint64_t width, uint64_t height, int mode)
{
  const size_t input = side * side * 4, bytes = width * height * 4;
  std::vector<unsigned char> a = pattern(input, 1), b = pattern(input, 2), t(bytes);
  zel_blend_job job;
  job.in1 = {side, side, a.data()};
  job.in2 = {side, side, b.data()};
  job.mode = mode;
  job.opacity = 0.7f;
  job.width = width;
  job.height = height;
  job.target = t.data();
  for (auto _ : state) {
    compose(job);
    benchmark::DoNotOptimize(t.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes);
}

// The reference of a compose: memcpy of its target's bytes.
void memcpy_of(benchmark::State& state, size_t bytes)
{
  std::vector<unsigned char> a = pattern(bytes, 1), t(bytes);
  for (auto _ : state) {
    std::memcpy(t.data(), a.data(), bytes);
    benchmark::DoNotOptimize(t.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes);
}

// The reference of a particle pass: one float written to each of count particles.
void one_float_per_particle_of(benchmark::State& state, uint64_t count)
{
  std::vector<zel_particle<float>> particles(count);
  float v = 0.0f;
  for (auto _ : state) {
    for (zel_particle<float>& p : particles) p.size = v;
    v += 1.0f;
    benchmark::DoNotOptimize(particles.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)count);
}

// An RGBA bitmap of width x height over pixels.
zel_bitmap rgba_bitmap(std::vector<unsigned char>& pixels, uint64_t width, uint64_t height)
{
  zel_bitmap b;
  b.bytes_per_pixel = 4;
  b.format = 0x1908;
  b.width = width;
  b.height = height;
  b.data = pixels.data();
  b.valid = true;
  return b;
}

void compose_mode(benchmark::State& state) { compose_into(state, side, side, (int)state.range(0)); }
BENCHMARK(compose_mode)
    ->Arg(BLEND_NORMAL)
    ->Arg(BLEND_SOFT_LIGHT)
    ->Arg(BLEND_VIVID_LIGHT)
    ->Unit(benchmark::kMillisecond);

void memcpy_4mib(benchmark::State& state) { memcpy_of(state, side * side * 4); }
BENCHMARK(memcpy_4mib)->Unit(benchmark::kMillisecond);

constexpr uint64_t particle_side = 256;

void particle_colour_pass(benchmark::State& state)
{
  module_bitmap_to_particlesystem module;
  zel_module_param_list in, out;
  module.declare_params(in, out);
  std::vector<unsigned char> pixels = pattern(particle_side * particle_side * 4, 3);
  const zel_bitmap b = rgba_bitmap(pixels, particle_side, particle_side);
  module.layout_pass(b);
  for (auto _ : state) {
    module.colour_pass(b);
    benchmark::DoNotOptimize(module.particles().elements);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)(particle_side * particle_side));
}
BENCHMARK(particle_colour_pass)->Unit(benchmark::kMicrosecond);

void one_float_per_particle(benchmark::State& state)
{
  one_float_per_particle_of(state, particle_side * particle_side);
}
BENCHMARK(one_float_per_particle)->Unit(benchmark::kMicrosecond);

// A target of picture_pixels (8192 x 4096), two 1024 x 1024 inputs composed into it.
constexpr uint64_t limit_width = 8192, limit_height = zel_limits::picture_pixels.value / limit_width;

void compose_at_picture_pixels(benchmark::State& state)
{
  compose_into(state, limit_width, limit_height, BLEND_NORMAL);
}
BENCHMARK(compose_at_picture_pixels)->Unit(benchmark::kMillisecond);

void memcpy_at_picture_pixels(benchmark::State& state) { memcpy_of(state, limit_width * limit_height * 4); }
BENCHMARK(memcpy_at_picture_pixels)->Unit(benchmark::kMillisecond);

// A bitmap 100 pixels wide with as many rows as emitter_particles gives.
constexpr uint64_t limit_rows = zel_limits::emitter_particles.value / 100;
constexpr uint64_t limit_particles = 100 * limit_rows;

// run() of a module in a state, with its bitmap input set; relayout: a parameter change each frame.
void particles_at_the_emitter_limit(benchmark::State& state, bool relayout)
{
  zel_module_engine_info info;
  module_bitmap_to_particlesystem module;
  module.engine_info = &info;
  zel_module_param_list in, out;
  module.declare_params(in, out);
  std::vector<unsigned char> pixels = pattern(limit_particles * 4, 3);
  const zel_bitmap b = rgba_bitmap(pixels, 100, limit_rows);
  zel_module_param_bitmap* input = static_cast<zel_module_param_bitmap*>(in.params[0]);
  input->set(b, 0);
  module.run();
  for (auto _ : state) {
    if (relayout) module.param_updates++;
    module.run();
    benchmark::DoNotOptimize(module.particles().elements);
    benchmark::ClobberMemory();
  }
  state.counters["particles"] = (double)module.particles().size();
  state.counters["state_bytes"] = (double)info.budget()->bytes_used();
  state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)limit_particles);
}
BENCHMARK_CAPTURE(particles_at_the_emitter_limit, colour_pass, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(particles_at_the_emitter_limit, relayout, true)->Unit(benchmark::kMicrosecond);

void one_float_per_particle_at_the_emitter_limit(benchmark::State& state)
{
  one_float_per_particle_of(state, limit_particles);
}
BENCHMARK(one_float_per_particle_at_the_emitter_limit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
