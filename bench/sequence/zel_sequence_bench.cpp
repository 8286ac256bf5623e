// zel_sequence::execute over a 1,000-row sequence in small steps: the cost of one step should
// not grow with the row count (execute goes on from the current row). Printed beside it, in the
// same run, the cost of finding the same positions by re-evaluating from row 0 each time.
#include <benchmark/benchmark.h>

#include "sequence/zel_sequence.h"

namespace {

const int rows = 1000;
const float delay = 0.1f;
const float step = 0.001f;  // 100 steps per row

zel_sequence long_sequence(int count)
{
  zel_sequence s;
  s.items.clear();
  for (int i = 0; i < count; ++i) {
    zel_sequence_item row;
    row.value = static_cast<float>(i % 17);
    row.delay = delay;
    row.interpolation = i % 5 == 4 ? 4 : i % 3;
    row.handle1 = zel_vector3<float>(0.3f, 0.1f, 0);
    row.handle2 = zel_vector3<float>(0.7f, -0.1f, 0);
    s.items.push_back(row);
  }
  s.reset();
  return s;
}

// Incremental playback: small forward steps through the whole sequence, over and again.
void incremental_steps(benchmark::State& state)
{
  zel_sequence s = long_sequence(static_cast<int>(state.range(0)));
  const float length = delay * static_cast<float>(state.range(0));
  float sink = 0.0f;
  for (auto _ : state) {
    sink += s.execute(step);
    if (s.time > length) s.reset();
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(state.iterations());
}

// The same positions found from row 0 every time: reset, then one step to the position.
void from_row_zero(benchmark::State& state)
{
  zel_sequence s = long_sequence(static_cast<int>(state.range(0)));
  const float length = delay * static_cast<float>(state.range(0));
  float position = 0.0f;
  float sink = 0.0f;
  for (auto _ : state) {
    position += step;
    if (position > length) position = 0.0f;
    s.reset();
    sink += s.execute(position);
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(incremental_steps)->Arg(10)->Arg(100)->Arg(rows);
BENCHMARK(from_row_zero)->Arg(10)->Arg(100)->Arg(rows);

BENCHMARK_MAIN();
