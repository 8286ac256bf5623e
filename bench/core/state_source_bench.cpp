// Loading a 15 MiB state script of short param_set lines: what a state source's read costs (the
// part another thread can do) beside reading and parsing every line as a load did before, and
// what is left on the render thread (the engine's take of the source) beside the whole load on
// the render thread. Resident memory is the process's growth while the records are alive; each
// read starts from a trimmed heap, so every one pays for its fresh pages.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "core/zel_state_source.h"
#include "engine_test_support.h"

using namespace core_test;

namespace {

const size_t script_size = 15u << 20;

long resident_kb()
{
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * 4;
}

// A component, then param_set lines up to 15 MiB; with a break after the first line, the first
// section is that line alone.
std::string script_file(bool early_break)
{
  const std::string path = temp_folder("state_source_bench") + (early_break ? "break.state" : "plain.state");
  std::ofstream out(path, std::ios::binary);
  std::string text = "component_create gen;float comp 0 0\n";
  if (early_break) text += "break\n";
  char line[64];
  for (unsigned i = 0; text.size() + 26 <= script_size; ++i) {
    std::snprintf(line, sizeof line, "param_set comp a 0.%06u\n", i % 1000000u);
    text += line;
  }
  out << text;
  return path;
}

const std::string& plain_script()
{
  static const std::string path = script_file(false);
  return path;
}

const std::string& break_script()
{
  static const std::string path = script_file(true);
  return path;
}

// An engine on the monotonic clock, so that a first section stops after its 10 ms.
struct bench_engine {
  test_registry registry;
  zel_engine engine{&registry};
  zel_state_source::module_names modules;
  bench_engine()
  {
    registry.add_float_module("gen;float", {"a", "b"}, {"o"});
    for (const auto& entry : registry.factories) modules.insert(entry.first);
    engine.set_no_send_client_time(true);
    engine.start();
  }
};

// How a load read a script before: every line read and parsed into words, then the modules checked.
void BM_read_and_parse_every_line(benchmark::State& state)
{
  bench_engine b;
  const zel_string file(plain_script().c_str());
  double resident = 0;
  for (auto _ : state) {
    state.PauseTiming();
    malloc_trim(0);
    const long before = resident_kb();
    state.ResumeTiming();
    zel_command_queue script;
    script.load_from_file(file, true, 0);
    benchmark::DoNotOptimize(b.engine.check_state_modules(script, nullptr, file));
    state.PauseTiming();
    resident = (resident_kb() - before) / 1024.0;
    script.clear_delete();
    state.ResumeTiming();
  }
  state.counters["resident_MB"] = resident;
  state.SetLabel("reference: load_from_file parsing every line, then check_state_modules");
}
BENCHMARK(BM_read_and_parse_every_line)->Unit(benchmark::kMillisecond)->Iterations(3);

// The source's read: what the player can do on a worker.
void BM_source_read(benchmark::State& state)
{
  bench_engine b;
  const zel_string file(plain_script().c_str());
  double resident = 0, charged = 0, lines = 0;
  for (auto _ : state) {
    state.PauseTiming();
    malloc_trim(0);
    const long before = resident_kb();
    state.ResumeTiming();
    std::unique_ptr<zel_state_source> source(
        new zel_state_source(file, b.engine.get_engine_info()->budget(), &b.modules));
    if (source->read() != 0) state.SkipWithError("the read failed");
    state.PauseTiming();
    resident = (resident_kb() - before) / 1024.0;
    charged = source->records_charge() / 1048576.0;
    lines = static_cast<double>(source->line_count());
    source.reset();
    state.ResumeTiming();
  }
  state.counters["resident_MB"] = resident;
  state.counters["charged_MB"] = charged;
  state.counters["lines"] = lines;
  state.SetLabel("zel_state_source::read: lines unparsed, charged, modules checked");
}
BENCHMARK(BM_source_read)->Unit(benchmark::kMillisecond)->Iterations(3);

// The render thread's part: the engine takes a source read beforehand. With the early break its
// first section is one line; without, the first section runs its 10 ms of param_set lines.
void BM_take_source(benchmark::State& state)
{
  const bool early_break = state.range(0) != 0;
  const zel_string file((early_break ? break_script() : plain_script()).c_str());
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<bench_engine> b(new bench_engine);
    zel_state_source source(file, b->engine.get_engine_info()->budget(), &b->modules);
    // Read on a worker, as the player reads: its records come from that thread's heap.
    std::thread reader([&source] { source.read(); });
    reader.join();
    if (source.result() != 0) state.SkipWithError("the read failed");
    state.ResumeTiming();
    zel_string error;
    if (b->engine.load_state(source, &error) != 0) state.SkipWithError(error.zero_add());
    state.PauseTiming();
    b.reset();
    state.ResumeTiming();
  }
  state.SetLabel(early_break ? "load_state(source), first section one line"
                             : "load_state(source), first section its 10 ms of lines");
}
BENCHMARK(BM_take_source)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);

// The whole load on the render thread, as every load ran before: the reference for the take.
void BM_load_state_on_the_render_thread(benchmark::State& state)
{
  const zel_string file(plain_script().c_str());
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<bench_engine> b(new bench_engine);
    malloc_trim(0);
    state.ResumeTiming();
    zel_string error;
    if (b->engine.load_state(file, &error) != 0) state.SkipWithError(error.zero_add());
    state.PauseTiming();
    b.reset();
    state.ResumeTiming();
  }
  state.SetLabel("reference: load_state(name), read and take on the render thread");
}
BENCHMARK(BM_load_state_on_the_render_thread)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
