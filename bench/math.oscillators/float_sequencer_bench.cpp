// The float sequencer's frame when its curve is connected (the table is rebuilt: 8192 sequence
// evaluations) beside 8192 bare zel_sequence::execute calls, and beside its frame with an
// unchanged curve (one table lookup).
#include <benchmark/benchmark.h>

#include "core/zel_module_engine_info.h"
#include "module/zel_module_param.h"
#include "zel_float_sequencer.h"

namespace {

zel_sequence curve()
{
  zel_sequence s;
  s.items.allocate(3);
  for (uint64_t i = 0; i < 4; i++) {
    s.items.elements[i].value = (float)i * 0.25f;
    s.items.elements[i].delay = 0.3f;
    s.items.elements[i].interpolation = ZEL_SEQUENCE_COSINE;
  }
  return s;
}

struct sequencer_rig {
  zel_module_engine_info info;
  zel_module_param_list in, out;
  module_plugin_maths_oscillators_float_sequencer module;

  sequencer_rig()
  {
    module.engine_info = &info;
    module.declare_params(in, out);
    module.float_sequence->set(curve(), 0);
    info.real_dtime = 1.0f / 60.0f;
  }
  void frame()
  {
    info.real_vtime += info.real_dtime;
    module.run();
  }
};

void BM_sequencer_frame_connected_curve(benchmark::State& state)
{
  sequencer_rig rig;
  for (auto _ : state) {
    rig.module.float_sequence->updates++;  // what a connection's pull does every frame
    rig.frame();
    benchmark::DoNotOptimize(rig.module.result->value_current[0]);
  }
}
BENCHMARK(BM_sequencer_frame_connected_curve);

void BM_sequence_execute_8192(benchmark::State& state)
{
  zel_sequence s = curve();
  for (auto _ : state) {
    s.reset();
    float sum = 0.0f;
    for (int k = 0; k < 8192; k++) sum += s.execute(0.0001220703125f);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_sequence_execute_8192);

void BM_sequencer_frame_unchanged_curve(benchmark::State& state)
{
  sequencer_rig rig;
  for (auto _ : state) {
    rig.frame();
    benchmark::DoNotOptimize(rig.module.result->value_current[0]);
  }
}
BENCHMARK(BM_sequencer_frame_unchanged_curve);

}  // namespace

BENCHMARK_MAIN();
