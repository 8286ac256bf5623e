// Declaring a component's parameters: a module with 1,000 and one with 10,000 float inputs and as
// many outputs (each item carrying settings and a help text, as modules' parameter strings do) is
// loaded and then redeclares both lists. The figure is the time per parameter at 10,000 beside the
// same at 1,000, measured in the same run; their ratio should stay at most 2 (linear cost).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "graph/zel_graph_host.h"
#include "module/zel_module.h"
#include "module/zel_module_list.h"
#include "module/zel_module_param.h"

#include "bench_graph_stubs.h"

namespace {

class many_params : public zel_module {
public:
  int count = 0;
  std::string in_spec, out_spec;
  explicit many_params(int n) : count(n) {
    for (int i = 0; i < n; i++) {
      const std::string name = "p" + std::to_string(i);
      in_spec += (i ? "," : "") + name + ":float?min=0&max=1&help=`the " + name + " input`";
      out_spec += (i ? "," : "") + std::string("o") + std::to_string(i) + ":float";
    }
  }
  void module_info(zel_module_info* info) override {
    info->in_param_spec = in_spec.c_str();
    info->out_param_spec = out_spec.c_str();
  }
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override {
    redeclare_in_params(in);
    redeclare_out_params(out);
    loading_done = true;
  }
  void redeclare_in_params(zel_module_param_list& in) override {
    for (int i = 0; i < count; i++) in.create(6, ("p" + std::to_string(i)).c_str(), false, false);
  }
  void redeclare_out_params(zel_module_param_list& out) override {
    for (int i = 0; i < count; i++) out.create(6, ("o" + std::to_string(i)).c_str(), false, false);
  }
};

class registry : public bench_registry {
public:
  int count = 0;
  zel_module* load_module_by_name(zel_string) override { return new many_params(count); }
};

using host = bench_host<registry>;

// Seconds per parameter for loading a component of n inputs and n outputs and redeclaring both.
double seconds_per_param(int n) {
  host h;
  h.reg.count = n;
  auto t0 = std::chrono::steady_clock::now();
  zel_comp* c = new zel_comp;
  c->engine = &h;
  c->name = "c";
  c->load_module(zel_string("many"), nullptr);
  c->re_init_in_params();
  c->re_init_out_params();
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  benchmark::DoNotOptimize(c->in_parameters->params.size());
  c->unload_module();
  delete c;
  return s / (2.0 * n);
}

void declare(benchmark::State& state) {
  double small = 0, large = 0;
  for (auto _ : state) {
    small = seconds_per_param(1000);
    large = seconds_per_param(10000);
  }
  state.counters["ns_per_param_1000"] = small * 1e9;
  state.counters["ns_per_param_10000"] = large * 1e9;
  state.counters["ratio"] = large / small;
}

}  // namespace

BENCHMARK(declare)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
