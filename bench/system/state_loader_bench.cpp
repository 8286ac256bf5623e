// One frame of a small state (a few rectangles) drawn two ways on the machine's GL:
//   BM_direct    the state loaded into an engine of its own, which clears and draws
//   BM_nested    a host state that clears and draws the same state through a state loader
//   BM_ratio     both in turn in every iteration; counter nested_over_direct
// The program runs under a HOME of its own (it starts itself again with one), so the state file
// is written into a scratch data folder. Run under xvfb-run -a -s "-screen 0 1280x720x24".
#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "core/zel_command_buffer_broker.h"
#include "core/zel_engine.h"
#include "zel_builtin_modules.h"
#include "zel_gl_rig_context.h"
#include "zelfst/zel_data_path.h"
#include "zelfst/zelf.h"

namespace {

const char* const state_name = "states/bench_small.ZEL";

std::string data_path()
{
  const zel_string& p = zel_data_path::instance.data_path;
  return std::string(p.zero_add(), p.size());
}

void write_state()
{
  create_directory((data_path() + "states").c_str());
  std::ofstream f(data_path() + state_name);
  for (int i = 0; i < 8; ++i) {
    const std::string r = "r" + std::to_string(i);
    f << "component_create renderers;basic;colored_rectangle " << r << " 0 0\n";
    f << "param_set " << r << " position " << (i % 4) * 0.4 - 0.6 << "," << (i / 4) * 0.8 - 0.4 << ",0\n";
    f << "param_set " << r << " size 0.15,0.15,0\n";
    f << "param_set " << r << " color 1," << i / 8.0 << ",0,1\n";
    f << "param_connect screen0 screen " << r << " render_out\n";
  }
}

void run_lines(zel_engine& engine, const std::string& text)
{
  zel_command_queue in, out;
  in.add_raw(zel_string(text.c_str()));
  engine.process_message_queue(&in, &out, false, true, 0.0f);
}

struct rig {
  zel_gl_rig_context context;
  zel_module_list_abs* registry = nullptr;
  std::unique_ptr<zel_engine> direct, host;
  std::string error;

  rig()
  {
    if (!context.open(256, 256, &error)) return;
    registry = zel_module_list_factory_create();
    write_state();
    const zel_string path((data_path() + state_name).c_str());
    zel_string load_error;
    direct.reset(new zel_engine(registry));
    direct->start();
    if (direct->load_state(path, &load_error) != 0) error = std::string(load_error.zero_add(), load_error.size());
    host.reset(new zel_engine(registry));
    host->start();
    run_lines(*host, "component_create system;state_loader ld 0 0");
    run_lines(*host, std::string("param_set ld filename ") + state_name);
    run_lines(*host, "param_connect screen0 screen ld render_out");
    for (int i = 0; i < 10; ++i) {
      frame(*direct);
      frame(*host);
    }
  }
  ~rig()
  {
    host.reset();
    direct.reset();
    zel_module_list_factory_destroy(registry);
  }
  bool ready() const { return error.empty(); }

  static void frame(zel_engine& engine)
  {
    engine.render();
    glFinish();
  }
};

rig& the_rig()
{
  static rig r;
  return r;
}

void BM_direct(benchmark::State& state)
{
  rig& r = the_rig();
  if (!r.ready()) return state.SkipWithError(r.error.c_str());
  for (auto _ : state) rig::frame(*r.direct);
}
BENCHMARK(BM_direct);

void BM_nested(benchmark::State& state)
{
  rig& r = the_rig();
  if (!r.ready()) return state.SkipWithError(r.error.c_str());
  for (auto _ : state) rig::frame(*r.host);
}
BENCHMARK(BM_nested);

void BM_ratio(benchmark::State& state)
{
  rig& r = the_rig();
  if (!r.ready()) return state.SkipWithError(r.error.c_str());
  using clock = std::chrono::steady_clock;
  clock::duration direct{}, nested{};
  for (auto _ : state) {
    const auto t0 = clock::now();
    rig::frame(*r.direct);
    const auto t1 = clock::now();
    rig::frame(*r.host);
    const auto t2 = clock::now();
    direct += t1 - t0;
    nested += t2 - t1;
  }
  const double d = std::chrono::duration<double, std::micro>(direct).count();
  const double n = std::chrono::duration<double, std::micro>(nested).count();
  const double iterations = static_cast<double>(state.iterations());
  state.counters["direct_us"] = iterations > 0 ? d / iterations : 0.0;
  state.counters["nested_us"] = iterations > 0 ? n / iterations : 0.0;
  state.counters["nested_over_direct"] = d > 0 ? n / d : 0.0;
}
BENCHMARK(BM_ratio);

}  // namespace

int main(int argc, char** argv)
{
  // The data folder is made from HOME while the program loads: start again under a scratch HOME.
  if (!std::getenv("ZEL_STATE_LOADER_BENCH_HOME")) {
    char home[] = "/tmp/zelu-state-loader-bench-XXXXXX";
    if (!mkdtemp(home)) {
      std::perror("mkdtemp");
      return 1;
    }
    setenv("HOME", home, 1);
    setenv("ZEL_STATE_LOADER_BENCH_HOME", home, 1);
    execv("/proc/self/exe", argv);
    std::perror("execv");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::system((std::string("rm -rf '") + std::getenv("ZEL_STATE_LOADER_BENCH_HOME") + "'").c_str());
  return 0;
}
