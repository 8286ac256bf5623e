// What one metaballs frame costs per grid cell (the field of the twelve balls, the flood fill
// and the mesh it makes), at the bundled grid of 22 and at finer grids up to the cap of 128.
// The limit on the cells the metaballs of one state may hold is chosen from these figures: each
// row prints the frame a state filled to the limit with grids of its size would take, beside the
// player's frame limit of one second (the meshes' drawing comes on top).
#include <benchmark/benchmark.h>

#include <chrono>

#include "core/zel_module_engine_info.h"
#include "foundation/zel_limits.h"
#include "module/zel_module_param.h"
#include "zel_mesh_metaballs.h"

namespace {

void metaballs_frame(benchmark::State& state)
{
  const int grid = (int)state.range(0);
  zel_module_engine_info info;
  info.dtime = 1.0f / 30.0f;
  module_mesh_metaballs m;
  m.engine_info = &info;
  zel_module_param_list in, out;
  m.declare_params(in, out);
  m.init();
  m.grid_size->set((float)grid, 0);
  // Ten seconds of wandering first, so that the balls have left their common start.
  for (int i = 0; i < 300; i++) m.run();
  double total = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    m.run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    total += seconds;
    benchmark::DoNotOptimize(m.mesh->data->faces.elements);
  }
  const double cells = (double)grid * grid * grid;
  const double limit = (double)zel_limits::state_metaball_cells.value;
  state.counters["cells"] = cells;
  state.counters["faces"] = (double)m.mesh->data->faces.used;
  const double per_cell = total / (double)state.iterations() / cells;
  state.counters["ns_per_cell"] = per_cell * 1e9;
  // A state whose metaballs hold the whole limit in grids of this size.
  state.counters["frame_at_limit_ms"] = per_cell * limit * 1e3;
  state.counters["frame_limit_ms"] = 1000.0;
  m.on_delete();
}

}  // namespace

BENCHMARK(metaballs_frame)->Arg(8)->Arg(16)->Arg(22)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
