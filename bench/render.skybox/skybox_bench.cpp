// The sky box: six faces of a 2048 x 1024 panorama built on six workers beside the same six built
// one after another on one thread; and the render thread's run while a build is going on beside a
// run with nothing to do.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "module/zel_module_param.h"
#include "zel_render_skybox.h"
#include "zel_skybox_faces.h"

namespace {

std::vector<uint32_t> panorama(int w, int h)
{
  std::vector<uint32_t> p(static_cast<size_t>(w) * h);
  for (size_t n = 0; n < p.size(); ++n) p[n] = static_cast<uint32_t>(n * 2654435761u);
  return p;
}

void BM_six_faces_on_six_workers(benchmark::State& state)
{
  const std::vector<uint32_t> pixels = panorama(2048, 1024);
  const zel_skybox_source source{pixels.data(), 2048, 1024};
  std::vector<unsigned char> faces(6 * zel_skybox_face_bytes);
  for (auto _ : state) {
    std::thread workers[6];
    for (int f = 0; f < 6; ++f)
      workers[f] = std::thread([&, f] { zel_skybox_build_face(source, f, &faces[f * zel_skybox_face_bytes]); });
    for (std::thread& t : workers) t.join();
    benchmark::DoNotOptimize(faces.data());
  }
}
BENCHMARK(BM_six_faces_on_six_workers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_six_faces_on_one_thread(benchmark::State& state)
{
  const std::vector<uint32_t> pixels = panorama(2048, 1024);
  const zel_skybox_source source{pixels.data(), 2048, 1024};
  std::vector<unsigned char> faces(6 * zel_skybox_face_bytes);
  for (auto _ : state) {
    for (int f = 0; f < 6; ++f) zel_skybox_build_face(source, f, &faces[f * zel_skybox_face_bytes]);
    benchmark::DoNotOptimize(faces.data());
  }
}
BENCHMARK(BM_six_faces_on_one_thread)->Unit(benchmark::kMillisecond)->UseRealTime();

struct driven {
  module_render_skybox box;
  zel_module_param_list in, out;
  std::vector<unsigned char> pixels;
  zel_bitmap bitmap;
  driven(int bytes_per_pixel) : pixels(2048 * 1024 * 4, 7)
  {
    box.declare_params(in, out);
    bitmap.bytes_per_pixel = bytes_per_pixel;
    bitmap.width = 2048;
    bitmap.height = 1024;
    bitmap.data = pixels.data();
    bitmap.valid = true;
    bitmap.timestamp = 1;
    static_cast<zel_module_param_bitmap*>(in.params.elements[0])->set(bitmap, 0);
  }
};

// The workers are held at their start, so every measured run finds the build going on.
void BM_run_while_a_build_runs(benchmark::State& state)
{
  driven d(4);
  std::atomic<bool> hold{true};
  d.box.worker_hook = [&](int) {
    while (hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  d.box.run();
  for (auto _ : state) d.box.run();
  hold = false;
  d.box.on_delete();
}
BENCHMARK(BM_run_while_a_build_runs);

// A bitmap the module refuses: every later run sees its timestamp again and does nothing.
void BM_run_with_nothing_to_do(benchmark::State& state)
{
  driven d(2);
  d.box.run();
  for (auto _ : state) d.box.run();
}
BENCHMARK(BM_run_with_nothing_to_do);

}  // namespace

BENCHMARK_MAIN();
