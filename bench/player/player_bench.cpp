// Frame times of the player at 1280x720 on the machine's GL (llvmpipe under Xvfb), in the stand-in
// host's window with its synthesised beat as audio:
//   BM_empty_host_frame        the host's own loop, clear and swap: the floor every frame stands on
//   BM_state_frame/<state>     one frame of each bundled state (audio block, render, swap)
//   BM_switch                  a cycle of switches through every bundled state; per switch its
//                              worst frame beside the cost floor of a cross-fade frame (the
//                              outgoing, incoming and fader states' median frames); counters: the
//                              worst of these ratios and the worst frame over the outgoing median
//                              (and the player's guard: the slowest frame it timed of any state or
//                              fader and the most the process's memory grew above the start, beside
//                              their limits)
//   BM_load_ahead              a fresh player from its first frame until the bundled library has
//                              loaded ahead: its worst frame beside the steady median after it
//   BM_guard_frame             the guard's own work in a frame of one engine (the GL work finished
//                              around the run, here with nothing queued, the scheduler statistics,
//                              reads of /proc/self/statm, its watchdog running) and its bookkeeping
//                              alone, beside one clock read and the shown state's median frame,
//                              measured in the same run; one read of the watchdog, which makes one
//                              every 20 ms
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
#include "core/zel_engine_clock.h"
#include "foundation/zel_limits.h"
#include "module/zel_module_param.h"
#include "zel_manager.h"
#include "zel_gl_work_timer.h"
#include "zel_held_up_time.h"
#include "zel_state_guard.h"
#include "zel_statelist.h"

namespace {

constexpr int width = 1280;
constexpr int height = 720;

// Loading ahead has reached the end of the list and the last state it loaded is whole.
bool loading_ahead_done(const zel_statelist& list)
{
  if (!list.preload_done) return false;
  for (const auto& record : list.states)
    if (record->preloading || record->read) return false;
  return true;
}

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
    frame();  // the first frame loads the starting state
    ready = !manager->get_statelist()->states.empty();
    if (!ready) error = "no bundled state loaded";
    // The rest of every script and the unseen first draws run in the following frames, one state
    // a frame; measured frames start once they are done, so no state's median carries another's.
    for (int i = 0; ready && i < 100000 && !background_loading_done(); ++i) frame();
  }

  bool background_loading_done() { return loading_ahead_done(*list()); }

  // What the host does per frame: an audio block, the add-on's frame, the swap.
  void frame() { frame_of(*manager); }
  void frame_of(zel_manager& player)
  {
    beat.read(wave.data(), wave.size());
    zel_host_spectrum(wave.data(), wave.size(), spectrum.data());
    player.set_sound_wave(wave.data(), static_cast<int>(wave.size()));
    player.set_sound_freq(spectrum.data(), static_cast<int>(spectrum.size()));
    player.render();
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

double seconds_since(std::chrono::steady_clock::time_point t)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

double median_of(std::vector<double> v)
{
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Median frame of a fader state drawn alone over the two render targets at mid-fade: what a
// cross-fade frame spends on the fader.
double fader_median(rig& r, size_t index, int frames)
{
  zel_statelist* list = r.list();
  if (index >= list->fader_engines.size()) return 0.0;
  zel_engine* fader = list->fader_engines[index];
  const zel_string component("visual_fader");
  auto* a = dynamic_cast<zel_module_param_texture*>(fader->get_in_param_by_name(component, "texture_a_in"));
  auto* b = dynamic_cast<zel_module_param_texture*>(fader->get_in_param_by_name(component, "texture_b_in"));
  auto* pos = dynamic_cast<zel_module_param_float*>(fader->get_in_param_by_name(component, "fade_pos_in"));
  auto* from_engine =
      dynamic_cast<zel_module_param_float*>(fader->get_in_param_by_name(component, "fade_pos_from_engine"));
  if (!a || !b || !pos || !from_engine) return 0.0;
  std::vector<double> times;
  for (int i = 0; i < frames; ++i) {
    const auto t = std::chrono::steady_clock::now();
    a->set(&list->target_a, 0);
    b->set(&list->target_b, 0);
    from_engine->set(1.0f, 0);
    pos->set(0.5f, 0);
    zel_gl_state::instance.blend_func(6, 7);
    glDepthMask(GL_TRUE);
    fader->render();
    r.window.swap();
    r.window.pump_events();
    times.push_back(seconds_since(t));
  }
  return median_of(times);
}

// A cycle through every bundled state: switch i goes from state i to state i + 1 (the last back
// to the first), so every state is once outgoing and once incoming. Each switch's worst frame is
// set against the cost floor of a cross-fade frame: the outgoing state's, the incoming state's
// and the fader state's median frames, all measured in this run.
void BM_switch(benchmark::State& state)
{
  rig& r = the_rig();
  if (!r.ready) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  const size_t n = r.list()->states.size();
  const int plain_frames = 20;
  std::vector<double> all_normal;
  double worst_ratio = 0.0, worst_over_median = 0.0;
  size_t switch_frames = 0, switches = 0;
  for (auto _ : state) {
    r.show(0);
    std::vector<std::vector<double>> normal(n);
    std::vector<std::vector<double>> switching(n);
    std::vector<size_t> fader_used(n, 0);
    for (size_t from = 0; from < n; ++from) {
      // Plain frames of the outgoing state, then the whole switch, frame by frame.
      for (int i = 0; i < plain_frames; ++i) {
        const auto t = std::chrono::steady_clock::now();
        r.frame();
        normal[from].push_back(seconds_since(t));
      }
      // The request belongs to the switch's first frame, as a host's action does.
      auto t = std::chrono::steady_clock::now();
      r.manager->pick_visual(static_cast<int>((from + 1) % n));
      while (r.list()->switch_pending()) {
        r.frame();
        switching[from].push_back(seconds_since(t));
        t = std::chrono::steady_clock::now();
        if (r.list()->transition_time <= 1.0f) fader_used[from] = r.list()->fader_index;
      }
    }
    std::vector<double> fader_medians(r.list()->fader_engines.size());
    for (size_t f = 0; f < fader_medians.size(); ++f) fader_medians[f] = fader_median(r, f, plain_frames);
    r.show(0);
    for (size_t from = 0; from < n; ++from) {
      const size_t to = (from + 1) % n;
      const double out_median = median_of(normal[from]);
      const double in_median = median_of(normal[to]);
      const double fader = fader_used[from] < fader_medians.size() ? fader_medians[fader_used[from]] : 0.0;
      const double floor = out_median + in_median + fader;
      const double worst = switching[from].empty() ? 0.0 : *std::max_element(switching[from].begin(), switching[from].end());
      const double ratio = floor > 0.0 ? worst / floor : 0.0;
      worst_ratio = std::max(worst_ratio, ratio);
      worst_over_median = std::max(worst_over_median, out_median > 0.0 ? worst / out_median : 0.0);
      switch_frames += switching[from].size();
      ++switches;
      all_normal.insert(all_normal.end(), normal[from].begin(), normal[from].end());
      std::printf("switch %zu -> %zu: worst %.2f ms, floor %.2f ms (outgoing %.2f + incoming %.2f + fader %zu %.2f), "
                  "ratio %.2f, %zu frames\n",
                  from, to, worst * 1000.0, floor * 1000.0, out_median * 1000.0, in_median * 1000.0, fader_used[from],
                  fader * 1000.0, ratio, switching[from].size());
      if (getenv("ZEL_BENCH_SWITCH_FRAMES")) {
        for (double f : switching[from]) std::printf(" %.1f", f * 1000.0);
        std::printf("\n");
      }
    }
    std::fflush(stdout);
  }
  state.counters["median_frame_ms"] = median_of(all_normal) * 1000.0;
  state.counters["worst_over_median"] = worst_over_median;
  state.counters["worst_switch_ratio"] = worst_ratio;
  state.counters["switch_frames"] = switches ? static_cast<double>(switch_frames) / static_cast<double>(switches) : 0.0;
  // Every state shown and every fader used by now (the first frame's set-up is not timed).
  const zel_state_guard& guard = r.list()->guard;
  const double worst_ms = guard.worst_frame_seconds() * 1000.0;
  const double growth_mib = static_cast<double>(guard.worst_growth_bytes()) / 1048576.0;
  const double limit_mib = static_cast<double>(zel_limits::process_memory_growth_bytes.value) / 1048576.0;
  std::printf("guard: slowest frame of a state or fader %.1f ms (limit %llu ms), memory at most %.1f MiB above the "
              "start (limit %.0f MiB)\n",
              worst_ms, static_cast<unsigned long long>(zel_limits::state_frame_ms.value), growth_mib, limit_mib);
  std::fflush(stdout);
  state.counters["guard_worst_frame_ms"] = worst_ms;
  state.counters["guard_growth_MiB"] = growth_mib;
}
BENCHMARK(BM_switch)->Unit(benchmark::kMillisecond)->Iterations(1);

// A fresh player on the same window, from its first frame until the bundled library has loaded
// ahead whole, then as many steady frames: the worst frame while loading ahead (the first frame,
// the start-up, apart) beside the steady median of the state shown.
void BM_load_ahead(benchmark::State& state)
{
  rig& r = the_rig();
  if (!r.ready) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  double first = 0.0, worst = 0.0, median = 0.0;
  size_t loading_frames = 0;
  for (auto _ : state) {
    zel_manager fresh;
    fresh.init(ZEL_BENCH_DATA_PATH, "media_player");
    fresh.add_visual_path(ZEL_BENCH_RESOURCES);
    fresh.set_randomizer(false);
    zel_statelist* list = fresh.get_statelist();
    auto frame = [&] {
      const auto t = std::chrono::steady_clock::now();
      zel_gl_state::instance.viewport_set(0, 0, width, height);
      r.frame_of(fresh);
      return seconds_since(t);
    };
    first = frame();
    std::vector<double> loading;
    for (int i = 0; i < 100000 && !loading_ahead_done(*list); ++i) loading.push_back(frame());
    std::vector<double> steady;
    for (size_t i = 0; i < std::max<size_t>(loading.size(), 100); ++i) steady.push_back(frame());
    worst = loading.empty() ? 0.0 : *std::max_element(loading.begin(), loading.end());
    median = median_of(steady);
    loading_frames = loading.size();
    if (getenv("ZEL_BENCH_SWITCH_FRAMES")) {
      for (double f : loading) std::printf(" %.1f", f * 1000.0);
      std::printf("\n");
    }
  }
  zel_gl_state::instance.viewport_set(0, 0, width, height);
  state.counters["first_frame_ms"] = first * 1000.0;
  state.counters["loading_frames"] = static_cast<double>(loading_frames);
  state.counters["worst_loading_frame_ms"] = worst * 1000.0;
  state.counters["steady_median_ms"] = median * 1000.0;
  state.counters["worst_over_steady"] = median > 0.0 ? worst / median : 0.0;
}
BENCHMARK(BM_load_ahead)->Unit(benchmark::kMillisecond)->Iterations(1);

// The guard as a frame of one state uses it: the frame begins, the engine's run starts and ends
// (the GL work finished around it, the scheduler statistics and the resident memory read), the
// frame ends (the decision); its bookkeeping alone; against one clock read and the shown state's
// median frame.
void BM_guard_frame(benchmark::State& state)
{
  rig& r = the_rig();
  if (!r.ready) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  zel_engine* engine = r.list()->current_engine;
  zel_state_guard guard(&zel_engine_monotonic_clock::instance, "/proc/self/statm");
  guard.set_gl_timer(zel_gl_work_timer_for_context());
  guard.set_held_up_time(std::make_unique<zel_sched_held_up_time>(zel_gl_renderer_thread_prefix()));
  guard.take_baseline();
  guard.start_watchdog();
  auto guard_frame = [&] {
    guard.begin_frame();
    guard.engine_starts(engine);
    guard.engine_ran(engine);
    benchmark::DoNotOptimize(guard.end_frame());
  };
  for (auto _ : state) guard_frame();
  // The same figures timed here, so that the counters compare them directly.
  const int guard_frames = 20000;
  auto per_frame_ns = [&] {
    const auto g = std::chrono::steady_clock::now();
    for (int i = 0; i < guard_frames; ++i) guard_frame();
    return seconds_since(g) * 1e9 / guard_frames;
  };
  const uint64_t finishes_before = guard.finishes();
  const double guard_ns = per_frame_ns();
  const double finishes_per_frame = static_cast<double>(guard.finishes() - finishes_before) / guard_frames;
  // Its bookkeeping alone: no GL work finished, no scheduler statistics read.
  guard.set_gl_timer(nullptr);
  guard.set_held_up_time(nullptr);
  const double bookkeeping_ns = per_frame_ns();
  guard.stop_watchdog();
  const int statm_reads = 20000;
  uint64_t bytes = 0;
  const auto m = std::chrono::steady_clock::now();
  for (int i = 0; i < statm_reads; ++i) bytes += guard.resident_bytes();
  benchmark::DoNotOptimize(bytes);
  const double statm_ns = seconds_since(m) * 1e9 / statm_reads;
  const int reads = 200000;
  double sum = 0.0;
  const auto t = std::chrono::steady_clock::now();
  for (int i = 0; i < reads; ++i) sum += zel_engine_monotonic_clock::instance.now();
  benchmark::DoNotOptimize(sum);
  const double clock_ns = seconds_since(t) * 1e9 / reads;
  std::vector<double> frames;
  for (int i = 0; i < 30; ++i) {
    const auto f = std::chrono::steady_clock::now();
    r.frame();
    frames.push_back(seconds_since(f));
  }
  state.counters["guard_ns"] = guard_ns;
  state.counters["finishes_per_frame"] = finishes_per_frame;
  state.counters["bookkeeping_ns"] = bookkeeping_ns;
  state.counters["watchdog_read_ns"] = statm_ns;
  state.counters["watchdog_cpu_share"] = statm_ns / (zel_state_guard::watch_interval_ms * 1e6);
  state.counters["clock_read_ns"] = clock_ns;
  state.counters["state_frame_ms"] = median_of(frames) * 1000.0;
  state.counters["guard_share_of_frame"] = guard_ns / (median_of(frames) * 1e9);
}
BENCHMARK(BM_guard_frame)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // One frame benchmark per bundled state, however many there are; the order is the list's.
  rig& r = the_rig();
  const size_t states = r.ready ? r.list()->states.size() : 1;
  benchmark::RegisterBenchmark("BM_state_frame", BM_state_frame)
      ->DenseRange(0, static_cast<int>(states) - 1)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(2.0);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
