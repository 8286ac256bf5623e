// The heavy generators. The ocean: one job (three inverse 64 x 64 transforms and the 74,880
// vertices of the sea) beside the same three transforms done by FFTW, and what run costs the
// render thread per frame beside the job. Metaballs: Render's flood fill at grids 20, 40 and 64
// beside a scan of every voxel of the same field.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "core/zel_module_engine_info.h"
#include "zel_mesh_metaballs.h"
#include "zel_mesh_ocean.h"

namespace {

class bench_ocean : public module_mesh_ocean_threaded {
 public:
  zel_module_param_list in, out;
  zel_module_engine_info info;
  bench_ocean()
  {
    engine_info = &info;
    declare_params(in, out);
  }
  void one_job() { job(); }
  int done()
  {
    pthread_mutex_lock(&job_lock);
    const int n = finished;
    pthread_mutex_unlock(&job_lock);
    return n;
  }
};

void BM_ocean_job(benchmark::State& state)
{
  std::unique_ptr<bench_ocean> m(new bench_ocean());
  float t = 0.0f;
  for (auto _ : state) {
    m->job_inputs.real_time = (t += 0.016f);
    m->job_inputs.time_speed = 1.0f;
    m->job_inputs.params_changed = false;
    m->one_job();
    benchmark::DoNotOptimize(m->back_mesh->data->vertices.elements);
  }
}
BENCHMARK(BM_ocean_job)->Unit(benchmark::kMicrosecond);

void BM_three_inverse_transforms(benchmark::State& state)
{
  std::unique_ptr<Alaska> a(new Alaska());
  a->calculate_ho();
  a->t = 1.0f;
  a->evolve_spectrum();
  for (auto _ : state) {
    FFT2D(a->spectrum, 64, 64, -1);
    FFT2D(a->dx, 64, 64, -1);
    FFT2D(a->dy, 64, 64, -1);
    benchmark::DoNotOptimize(a->spectrum[1][1].real);
  }
}
BENCHMARK(BM_three_inverse_transforms)->Unit(benchmark::kMicrosecond);

void BM_three_inverse_transforms_fftw(benchmark::State& state)
{
  fftw_complex* grids[3];
  fftw_plan plans[3];
  for (int g = 0; g < 3; g++) {
    grids[g] = fftw_alloc_complex(64 * 64);
    plans[g] = fftw_plan_dft_2d(64, 64, grids[g], grids[g], FFTW_BACKWARD, FFTW_MEASURE);
    for (int i = 0; i < 64 * 64; i++) {
      grids[g][i][0] = (double)std::rand() / RAND_MAX;
      grids[g][i][1] = (double)std::rand() / RAND_MAX;
    }
  }
  for (auto _ : state) {
    for (int g = 0; g < 3; g++) fftw_execute(plans[g]);
    benchmark::DoNotOptimize(grids[0][1][0]);
  }
  for (int g = 0; g < 3; g++) {
    fftw_destroy_plan(plans[g]);
    fftw_free(grids[g]);
  }
}
BENCHMARK(BM_three_inverse_transforms_fftw)->Unit(benchmark::kMicrosecond);

// run on the render thread: frames back to back (each run waits for the job in progress), and
// frames that come once the worker is done (the hand-over alone).
void BM_run_wait(benchmark::State& state)
{
  const bool wait_for_worker = state.range(0) != 0;
  std::unique_ptr<bench_ocean> m(new bench_ocean());
  m->run();
  while (m->done() == 0) std::this_thread::yield();
  for (auto _ : state) {
    if (wait_for_worker) {
      state.PauseTiming();
      const int target = m->done() + 1;
      m->info.real_vtime += 0.016f;
      m->run();
      while (m->done() < target) std::this_thread::yield();
      state.ResumeTiming();
    }
    m->info.real_vtime += 0.016f;
    m->run();
  }
  state.SetLabel(wait_for_worker ? "worker done before the frame" : "frames back to back");
}
BENCHMARK(BM_run_wait)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

struct field {
  zel_mesh<float> mesh;
  CMetaballs balls;
  explicit field(int grid)
  {
    std::srand(7);
    balls.m_pVertices = &mesh.data->vertices;
    balls.m_pNormals = &mesh.data->vertex_normals;
    balls.m_pTexCoords = &mesh.data->vertex_tex_coords;
    balls.m_pFaces = &mesh.data->faces;
    CMarchingCubes::BuildTables();
    balls.SetGridSize(grid);
    for (int i = 0; i < 60; i++) balls.Update(0.05f);
  }
};

void BM_metaballs_render(benchmark::State& state)
{
  field f((int)state.range(0));
  for (auto _ : state) {
    f.balls.Render();
    benchmark::DoNotOptimize(f.mesh.data->faces.used);
  }
  state.counters["triangles"] = (double)f.mesh.data->faces.used;
}
BENCHMARK(BM_metaballs_render)->Arg(20)->Arg(40)->Arg(64)->Unit(benchmark::kMicrosecond);

// Every voxel triangulated, the reference the flood fill must beat.
void BM_metaballs_scan(benchmark::State& state)
{
  const int g = (int)state.range(0);
  field f(g);
  CMetaballs& b = f.balls;
  for (auto _ : state) {
    b.m_nNumVertices = b.m_nNumIndices = b.m_nCorner = 0;
    f.mesh.data->vertices.set_used(0);
    f.mesh.data->vertex_normals.set_used(0);
    f.mesh.data->vertex_tex_coords.set_used(0);
    f.mesh.data->faces.set_used(0);
    std::memset(b.m_pnGridPointStatus, 0, (size_t)(g + 1) * (g + 1) * (g + 1));
    std::memset(b.m_pnGridVoxelStatus, 0, (size_t)g * g * g);
    for (int z = 0; z < g; z++)
      for (int y = 0; y < g; y++)
        for (int x = 0; x < g; x++) b.ComputeGridVoxel(x, y, z);
    benchmark::DoNotOptimize(f.mesh.data->faces.used);
  }
  state.counters["triangles"] = (double)f.mesh.data->faces.used;
}
BENCHMARK(BM_metaballs_scan)->Arg(20)->Arg(40)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
