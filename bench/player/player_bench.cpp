// Frame times of the player at 1280x720 on the machine's GL (llvmpipe under Xvfb), in the stand-in
// host's window with its synthesised beat as audio:
//   BM_empty_host_frame        the host's own loop, clear and swap: the floor every frame stands on
//   BM_state_frame/<state>     one frame of each bundled state (audio block, render, swap)
//   BM_switch                  a whole switch with its cross-fade; counters: the worst frame of the
//                              switch beside the median frame of the states around it
// Run under xvfb-run -a -s "-screen 0 1280x720x24".
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "zel_gl_init/zel_gl_init.h"
#include "zel_gl_state/zel_gl_state.h"
#include "zel_host_audio.h"
#include "zel_host_window.h"
#include "zel_manager.h"
#include "zel_statelist.h"

namespace {

constexpr int width = 1280;
constexpr int height = 720;

struct rig {
  zel_host_window window;
  std::unique_ptr<zel_manager> manager;
  zel_host_beat_source beat;
  std::vector<float> wave = std::vector<float>(512);
  std::vector<float> spectrum = std::vector<float>(256);
  bool ready = false;
  std::string error;

  rig()
  {
    if (!window.open(width, height, error)) return;
    if (!zel_gl_init()) {
      error = "GLEW could not be initialised";
      return;
    }
    // The benchmark's own HOME for the fx-level files.
    char home[] = "/tmp/zelu-player-bench-XXXXXX";
    if (mkdtemp(home)) setenv("HOME", home, 1);
    manager = std::make_unique<zel_manager>();
    manager->init(ZEL_BENCH_DATA_PATH, "media_player");
    manager->add_visual_path(ZEL_BENCH_RESOURCES);
    manager->set_randomizer(false);
    zel_gl_state::instance.viewport_set(0, 0, width, height);
    frame();  // the first frame loads every state
    ready = !manager->get_statelist()->states.empty();
    if (!ready) error = "no bundled state loaded";
  }

  // What the host does per frame: an audio block, the add-on's frame, the swap.
  void frame()
  {
    beat.read(wave.data(), wave.size());
    zel_host_spectrum(wave.data(), wave.size(), spectrum.data());
    manager->set_sound_wave(wave.data(), static_cast<int>(wave.size()));
    manager->set_sound_freq(spectrum.data(), static_cast<int>(spectrum.size()));
    manager->render();
    window.swap();
    window.pump_events();
  }

  zel_statelist* list() { return manager->get_statelist(); }

  // Shows state index and waits for its switch to end.
  void show(size_t index)
  {
    manager->pick_visual(static_cast<int>(index));
    for (int i = 0; i < 100000 && list()->switch_pending(); ++i) frame();
  }
};

rig& the_rig()
{
  static rig r;
  return r;
}

void BM_empty_host_frame(benchmark::State& state)
{
  rig& r = the_rig();
  if (!r.ready) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  for (auto _ : state) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    r.window.swap();
    r.window.pump_events();
  }
}
BENCHMARK(BM_empty_host_frame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_state_frame(benchmark::State& state)
{
  rig& r = the_rig();
  if (!r.ready) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  const size_t index = static_cast<size_t>(state.range(0));
  if (index >= r.list()->states.size()) {
    state.SkipWithError("no such state");
    return;
  }
  r.show(index);
  for (int i = 0; i < 10; ++i) r.frame();  // settle
  for (auto _ : state) r.frame();
  std::string name = zel_string(r.list()->states[index]->state_name).zero_add();
  name = name.substr(name.rfind('/') + 1);
  state.SetLabel(name);
}
BENCHMARK(BM_state_frame)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->MinTime(2.0);

double seconds_since(std::chrono::steady_clock::time_point t)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void BM_switch(benchmark::State& state)
{
  rig& r = the_rig();
  if (!r.ready) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  const size_t n = r.list()->states.size();
  std::vector<double> normal, switching;
  size_t next = 0;
  r.show(0);
  for (auto _ : state) {
    // Normal frames of the outgoing state, then the whole switch, frame by frame.
    for (int i = 0; i < 20; ++i) {
      const auto t = std::chrono::steady_clock::now();
      r.frame();
      normal.push_back(seconds_since(t));
    }
    next = (next + 1) % n;
    r.manager->pick_visual(static_cast<int>(next));
    while (r.list()->switch_pending()) {
      const auto t = std::chrono::steady_clock::now();
      r.frame();
      switching.push_back(seconds_since(t));
    }
  }
  if (normal.empty() || switching.empty()) return;
  std::sort(normal.begin(), normal.end());
  const double median = normal[normal.size() / 2];
  const double worst = *std::max_element(switching.begin(), switching.end());
  state.counters["median_frame_ms"] = median * 1000.0;
  state.counters["worst_switch_frame_ms"] = worst * 1000.0;
  state.counters["worst_over_median"] = worst / median;
  state.counters["switch_frames"] = static_cast<double>(switching.size()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_switch)->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace

BENCHMARK_MAIN();
