// What a state's components cost, on the machine's GL, each figure beside its reference from the
// same run (run under xvfb-run -a -s "-screen 0 1280x720x24"):
//   BM_load/N     a state of N drawn rectangles loaded until it plays; BM_unload/N its removal
//                 (what stopping the state waits for). N: 153 components (the largest bundled
//                 state, the reference) and state_components (8192).
//                 Counters: us_per_component, kb_per_component (resident memory added).
//   BM_two_loaders_of_60000   a state whose two state loaders nest 60,000 rectangles each, loaded
//                 until both nested states play, then deleted; counters load_s, delete_s,
//                 resident_mb and components (what state_components lets them make).
#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/zel_command_buffer_broker.h"
#include "core/zel_engine.h"
#include "foundation/zel_limits.h"
#include "foundation/zel_state_budget.h"
#include "zel_builtin_modules.h"
#include "zel_gl_rig_context.h"
#include "zelfst/zelf.h"

namespace {

// Each rectangle takes two lines, one that creates it and one that links it to screen0, so all n
// are drawn. The index keeps the names apart, r0 for the first and r152 for the last of 153.
std::string rectangles(int n)
{
  std::string s;
  for (int i = 0; i < n; ++i) {
    const std::string r = "r" + std::to_string(i);
    s += "component_create renderers;basic;colored_rectangle " + r + " 0 0\n";
    s += "param_connect screen0 screen " + r + " render_out\n";
  }
  return s;
}

// A package of the script, carrying the given files.
void pack(const std::string& path, const std::string& script, const std::vector<std::pair<std::string, std::string>>& carried)
{
  // The script is stored as _states/_default with its terminating zero counted in (size + 1).
  // Carried files go in at their exact length, so a package carried inside another stays the same
  // byte for byte.
  zelf package;
  package.archive_create(path.c_str());
  package.archive_add_file(zel_string("_states/_default"), const_cast<char*>(script.c_str()),
                           static_cast<uint32_t>(script.size() + 1), zel_string());
  for (const auto& c : carried) {
    const std::string bytes = c.second;
    package.archive_add_file(zel_string(c.first.c_str()), const_cast<char*>(bytes.data()),
                             static_cast<uint32_t>(bytes.size()), zel_string());
  }
  package.archive_close();
}

std::string read_file(const std::string& path)
{
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The second field of statm is the resident size in pages, so 2560 pages of 4096 bytes give 10240
// KB. The result is 0 if the file can't be opened or parsed.
long resident_kb()
{
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double seconds_since(std::chrono::steady_clock::time_point t)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// One GL context, module registry and scratch folder, shared by the benchmarks through the_rig. A
// failed step leaves its message in error, and a benchmark checks ready() before it uses the
// registry or the folder.
struct rig {
  zel_gl_rig_context context;
  zel_module_list_abs* registry = nullptr;
  std::string error, folder;

  rig()
  {
    if (!context.open(256, 256, &error)) return;
    registry = zel_module_list_factory_create();
    char name[] = "/tmp/zelu-components-bench-XXXXXX";
    if (!mkdtemp(name)) error = "no scratch folder";
    folder = name;
  }
  ~rig()
  {
    zel_module_list_factory_destroy(registry);
    std::system(("rm -rf '" + folder + "'").c_str());
  }
  bool ready() const { return error.empty(); }

  // Frames until the engine plays and its nested states (if any) too.
  static void play(zel_engine& engine, int frames)
  {
    zel_command_queue in, out;
    for (int i = 0; i < frames; ++i) {
      engine.process_frame_commands(&in, &out, 0.05f);
      out.clear();
      engine.render();
      // Waits until GL has finished the frame; without it the clock would miss drawing that is
      // still queued.
      glFinish();
    }
  }
};

rig& the_rig()
{
  static rig r;
  return r;
}

const std::string& package_of(int n)
{
  static std::map<int, std::string> made;
  // operator[] adds an empty path for a new n, and empty means not packed yet. Google Benchmark
  // may call a benchmark function several times while it settles the iteration count, and those
  // calls then reuse the file. The returned reference stays valid because map entries don't move.
  std::string& path = made[n];
  if (path.empty()) {
    path = the_rig().folder + "/rects" + std::to_string(n) + ".zel";
    pack(path, rectangles(n), {});
  }
  return path;
}

void load_and_play(zel_engine& engine, const std::string& package)
{
  engine.start();
  engine.load_state(zel_string(package.c_str()), nullptr);
  // Frames are run one at a time until the engine reports that it plays, so the time ends close to
  // that moment. The bound of 1000 ends the wait for a state that never gets there.
  for (int i = 0; i < 1000 && engine.get_engine_state() != zel_engine::state_playing; ++i) rig::play(engine, 1);
}

void BM_load(benchmark::State& state)
{
  rig& r = the_rig();
  if (!r.ready()) return state.SkipWithError(r.error.c_str());
  const int n = static_cast<int>(state.range(0));
  const std::string& package = package_of(n);
  long added = 0;
  for (auto _ : state) {
    // Read before the engine is made, so the engine's own memory counts along with that of the
    // components.
    const long before = resident_kb();
    std::unique_ptr<zel_engine> engine(new zel_engine(r.registry));
    load_and_play(*engine, package);
    added += resident_kb() - before;
    // Removal is kept out of the time here; BM_unload measures it.
    state.PauseTiming();
    engine.reset();
    state.ResumeTiming();
  }
  const double iterations = static_cast<double>(state.iterations());
  // kIsRate divides the component count by the measured time and kInvert turns that into seconds
  // per component: 10 iterations of 153 in 0.0153 s give 1e-5, which the console prints with the
  // prefix u.
  state.counters["us_per_component"] =
      benchmark::Counter(iterations * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["kb_per_component"] = iterations > 0 ? added / iterations / n : 0;
}
BENCHMARK(BM_load)->Arg(153)->Arg(static_cast<int>(zel_limits::state_components.value))->Unit(benchmark::kMillisecond);

void BM_unload(benchmark::State& state)
{
  rig& r = the_rig();
  if (!r.ready()) return state.SkipWithError(r.error.c_str());
  const int n = static_cast<int>(state.range(0));
  const std::string& package = package_of(n);
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<zel_engine> engine(new zel_engine(r.registry));
    load_and_play(*engine, package);
    state.ResumeTiming();
    // stop and the destructor are timed together, so removal work counts whichever of them does
    // it.
    engine->stop();
    engine.reset();
  }
  state.counters["us_per_component"] = benchmark::Counter(static_cast<double>(state.iterations()) * n,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_unload)->Arg(153)->Arg(static_cast<int>(zel_limits::state_components.value))->Unit(benchmark::kMillisecond);

void BM_two_loaders_of_60000(benchmark::State& state)
{
  rig& r = the_rig();
  if (!r.ready()) return state.SkipWithError(r.error.c_str());
  const std::string nested = r.folder + "/sixty.zel";
  const std::string top = r.folder + "/two_loaders.zel";
  pack(nested, rectangles(60000), {});
  std::string script;
  for (int i = 0; i < 2; ++i) {
    const std::string l = "nest" + std::to_string(i);
    script += "component_create renderers;state_loader " + l + " 0 0\n";
    script += "param_set " + l + " filename n/sixty.zel\n";
    script += "param_connect screen0 screen " + l + " render_out\n";
  }
  // The nested package has to be on disk by now, since its bytes are carried here. The entry's
  // name must match the filename parameter that both loaders were given.
  pack(top, script, {{"n/sixty.zel", read_file(nested)}});
  double load = 0, remove = 0, resident = 0, components = 0;
  for (auto _ : state) {
    const long before = resident_kb();
    const auto started = std::chrono::steady_clock::now();
    std::unique_ptr<zel_engine> engine(new zel_engine(r.registry));
    load_and_play(*engine, top);
    rig::play(*engine, 3);  // the nested states load within the frames that draw them
    // Separate clock readings split loading from deletion; the library's own time for the
    // iteration covers both.
    load += seconds_since(started);
    resident += (resident_kb() - before) / 1024.0;
    // Read before stop, while the components still exist. The script asks for 120,000 rectangles
    // and two loaders, so a lower figure shows where the budget held them back.
    components += static_cast<double>(engine->get_engine_info()->budget()->used(zel_state_budget::components));
    const auto deleting = std::chrono::steady_clock::now();
    engine->stop();
    engine.reset();
    remove += seconds_since(deleting);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["load_s"] = load / n;
  state.counters["delete_s"] = remove / n;
  state.counters["resident_mb"] = resident / n;
  state.counters["components"] = components / n;
}
BENCHMARK(BM_two_loaders_of_60000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

// No context is opened here: the first benchmark to run creates the_rig, and without a display
// each benchmark reports the error and skips.
BENCHMARK_MAIN();
