// A float4 selector's frame in Sequence mode with an unchanged curve (the table is reused) and
// with a connected curve that reports an update every frame (the table is sampled again), beside
// the same selector in Linear mode.
#include <benchmark/benchmark.h>

#include "module/zel_module_param.h"
#include "zel_numeric_selectors.h"

namespace {

struct selector_rig {
  zel_module_param_list in, out;
  module_float4_selector module;

  explicit selector_rig(int interpolation)
  {
    module.declare_params(in, out);
    module.inputs_param->set(16, 0);  // all sixteen: no re-declaration
    for (int k = 0; k < 16; k++)
      for (int j = 0; j < 4; j++) module.input_params[(size_t)k]->set((float)(k * 4 + j), j);
    module.interpolation->set(interpolation, 0);
    module.run();
  }
  void frame(float index)
  {
    module.index_param->set(index, 0);
    module.run();
    benchmark::DoNotOptimize(module.result->value_current[0]);
  }
};

void BM_float4_sequence_unchanged_curve(benchmark::State& state)
{
  selector_rig rig(2);
  float x = 0.0f;
  for (auto _ : state) rig.frame(x += 0.01f);
}
BENCHMARK(BM_float4_sequence_unchanged_curve);

void BM_float4_sequence_connected_curve(benchmark::State& state)
{
  selector_rig rig(2);
  float x = 0.0f;
  for (auto _ : state) {
    rig.module.sequence->updates++;  // what a connection's pull does every frame
    rig.frame(x += 0.01f);
  }
}
BENCHMARK(BM_float4_sequence_connected_curve);

void BM_float4_linear(benchmark::State& state)
{
  selector_rig rig(1);
  float x = 0.0f;
  for (auto _ : state) rig.frame(x += 0.01f);
}
BENCHMARK(BM_float4_linear);

}  // namespace

BENCHMARK_MAIN();
