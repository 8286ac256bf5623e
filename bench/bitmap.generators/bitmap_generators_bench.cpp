// The cost of one generation (worker start to publish) of each generator at a given size, beside
// the plain per-pixel write of a buffer of that size measured in the same run; and run() in a
// frame without a publish beside an empty virtual call. The float Perlin noise of 2048 x 2048
// pixels is the largest buffer a generator holds (64 MiB): its bytes are counted.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "module/zel_module_param.h"
#include "zel_bitmap_generator.h"
#include "zel_builtin_modules.h"

ZEL_MODULE_LIBRARY_DECLARE(bitmap_generators);

namespace {

struct driven {
  zel_module_param_list in, out;
  zel_bitmap_generator* gen;
  uint64_t slot;

  driven(uint64_t s, int size) : slot(s)
  {
    gen = static_cast<zel_bitmap_generator*>(zel_module_bitmap_generators_cm(slot, nullptr));
    gen->declare_params(in, out);
    set_int("size", size);
  }
  ~driven()
  {
    gen->on_delete();
    zel_module_bitmap_generators_dm(gen, slot);
  }
  zel_module_param_abs* find(const char* name)
  {
    for (uint64_t i = 0; i < in.params.size(); ++i)
      if (in.params[i]->name.zero_add() == std::string(name)) return in.params[i];
    return nullptr;
  }
  void set_int(const char* name, int v)
  {
    if (zel_module_param_abs* p = find(name)) static_cast<zel_module_param_int*>(p)->set(v, 0);
    gen->param_updates++;
  }
  // One generation: a change, then frames until the picture is consumed.
  void generate()
  {
    gen->param_updates++;
    do {
      gen->run();
      if (gen->running()) std::this_thread::yield();
    } while (gen->running() || gen->state() != ZEL_GENERATOR_CONSUMED);
  }
};

// The circles worker prints a line per generation; keep it out of the report.
struct quiet_stdout {
  int saved;
  quiet_stdout()
  {
    std::fflush(stdout);
    saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~quiet_stdout()
  {
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
  }
};

void generation(benchmark::State& state, uint64_t slot)
{
  const int size = (int)state.range(0);
  driven d(slot, size);
  {
    quiet_stdout q;
    d.generate();
    for (auto _ : state) d.generate();
  }
  const int side = 8 << size;
  state.counters["pixels"] = (double)side * side;
}

// The same with one enum input set first (subplasma amplitude, Perlin octaves).
void generation_with(benchmark::State& state, uint64_t slot, const char* name, int value)
{
  const int size = (int)state.range(0);
  driven d(slot, size);
  d.set_int(name, value);
  d.generate();
  for (auto _ : state) d.generate();
  const int side = 8 << size;
  state.counters["pixels"] = (double)side * side;
}

// Perlin noise with float pixels (16 bytes each).
void perlin_float(benchmark::State& state)
{
  const int size = (int)state.range(0);
  driven d(6, size);
  d.set_int("bitmap_type", 1);
  d.generate();
  for (auto _ : state) d.generate();
  const int side = 8 << size;
  state.counters["pixels"] = (double)side * side;
  state.counters["buffer_bytes"] = (double)side * side * 16;
}

void plain_write(benchmark::State& state)
{
  const size_t side = (size_t)8 << state.range(0);
  std::vector<uint32_t> buffer(side * side);
  uint32_t v = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < buffer.size(); i++) buffer[i] = v++;
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
}

void run_without_publish(benchmark::State& state)
{
  driven d(0, 0);
  d.generate();
  for (auto _ : state) d.gen->run();
}

class empty_module : public zel_module {};

void empty_virtual_call(benchmark::State& state)
{
  zel_module* m = new empty_module;
  benchmark::DoNotOptimize(m);
  for (auto _ : state) {
    m->output(nullptr);
    benchmark::ClobberMemory();
  }
  delete m;
}

}  // namespace

// Sizes are option indices: 6 is 512 x 512, 8 is 2048 x 2048.
BENCHMARK(plain_write)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(generation, blob, 0)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(generation, concentric_circles, 2)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(generation, plasma, 4)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(generation_with, subplasma_amplitude_16, 5, "amplitude", 3)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(generation_with, perlin_1_octave, 6, "octave", 0)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(generation_with, perlin_8_octaves, 6, "octave", 7)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(perlin_float)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(run_without_publish);
BENCHMARK(empty_virtual_call);

BENCHMARK_MAIN();
