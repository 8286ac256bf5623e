// Frame evaluation of 100, 1,000 and 10,000 trivial components in a chain, a fan-out and a
// binary tree: time per component per frame through the graph, beside the same modules called
// directly in a loop (measured in the same run), the overhead factor, and the heap allocations
// made per steady-state frame (expected 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "graph/zel_graph_host.h"
#include "module/zel_module.h"
#include "module/zel_module_list.h"
#include "module/zel_module_param.h"

#include "bench_graph_stubs.h"

static std::atomic<long> g_allocs{0};
void* operator new(size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

typedef zel_module_param<0, float, 1, 1> fparam;

// out = a + b + 1; a sink variant has no output and is evaluated every frame.
class trivial : public zel_module {
public:
  bool sink = false;
  fparam* a = nullptr;
  fparam* b = nullptr;
  fparam* out = nullptr;
  void module_info(zel_module_info* info) override {
    info->in_param_spec = "a:float,b:float";
    info->out_param_spec = sink ? "" : "out:float";
    info->output = sink ? 1 : 0;
  }
  void declare_params(zel_module_param_list& in, zel_module_param_list& o) override {
    a = static_cast<fparam*>(in.create(6, "a", false, false));
    b = static_cast<fparam*>(in.create(6, "b", false, false));
    if (!sink) {
      out = static_cast<fparam*>(o.create(6, "out", false, false));
      out->set(0.0f, 0);
    }
    loading_done = true;
  }
  void run() override {
    float v = a->value_current[0] + b->value_current[0] + 1.0f;
    if (out) out->set(v, 0);
  }
};

class registry : public bench_registry {
public:
  zel_module* load_module_by_name(zel_string id) override {
    trivial* m = new trivial;
    m->sink = id == zel_string("sink");
    m->identifier = id;
    return m;
  }
};

class host : public bench_host<registry> {
public:
  std::vector<zel_comp*> comps, outputs;
  // The whole 10,000-long chain is pulled in one go (the main thread's stack allows it).
  int get_max_pull_depth() override { return 20000; }
  ~host() override {
    for (zel_comp* c : comps) {
      c->in_parameters->unalias_aliased();
      c->out_parameters->unalias_aliased();
    }
    for (zel_comp* c : comps) {
      c->unload_module();
      delete c;
    }
  }
  zel_comp* make(bool sink, int i) {
    zel_comp* c = new zel_comp;
    c->engine = this;
    c->name = zel_string(("c" + std::to_string(i)).c_str());
    c->load_module(zel_string(sink ? "sink" : "node"), nullptr);
    comps.push_back(c);
    if (sink) outputs.push_back(c);
    return c;
  }
  static void connect(zel_comp* dst, const char* input, zel_comp* src) {
    dst->in_parameters->get_by_name(zel_string(input))->connect(src->out_parameters->get_by_name(zel_string("out")));
  }
  void frame() {
    for (zel_comp* c : outputs) c->prepare();
    for (zel_comp* c : comps) {
      c->ran_since_reset = false;
      c->frame_state = 0;
    }
  }
};

enum shape { CHAIN, FAN_OUT, TREE };

// Builds n components; returns the modules in an order in which calling them directly
// (copying each input from its source first) does the same work as one frame.
struct direct_step {
  trivial* m;
  trivial* src_a;
  trivial* src_b;
};

void build(host& h, shape s, int n, std::vector<direct_step>* steps) {
  if (s == CHAIN) {
    // c0 -> c1 -> ... -> c(n-2) -> sink
    zel_comp* prev = h.make(false, 0);
    steps->push_back({static_cast<trivial*>(prev->module), nullptr, nullptr});
    for (int i = 1; i < n; i++) {
      zel_comp* c = h.make(i == n - 1, i);
      host::connect(c, "a", prev);
      steps->push_back({static_cast<trivial*>(c->module), static_cast<trivial*>(prev->module), nullptr});
      prev = c;
    }
  } else if (s == FAN_OUT) {
    // one source read by n - 1 sinks
    zel_comp* root = h.make(false, 0);
    steps->push_back({static_cast<trivial*>(root->module), nullptr, nullptr});
    for (int i = 1; i < n; i++) {
      zel_comp* c = h.make(true, i);
      host::connect(c, "a", root);
      steps->push_back({static_cast<trivial*>(c->module), static_cast<trivial*>(root->module), nullptr});
    }
  } else {
    // a binary tree: node i reads nodes 2i+1 and 2i+2; node 0 is read by the sink
    std::vector<zel_comp*> nodes;
    for (int i = 0; i < n - 1; i++) nodes.push_back(h.make(false, i));
    zel_comp* sink = h.make(true, n - 1);
    for (int i = 0; i < n - 1; i++) {
      if (2 * i + 1 < n - 1) host::connect(nodes[i], "a", nodes[2 * i + 1]);
      if (2 * i + 2 < n - 1) host::connect(nodes[i], "b", nodes[2 * i + 2]);
    }
    host::connect(sink, "a", nodes[0]);
    for (int i = n - 2; i >= 0; i--) {
      trivial* a = 2 * i + 1 < n - 1 ? static_cast<trivial*>(nodes[2 * i + 1]->module) : nullptr;
      trivial* b = 2 * i + 2 < n - 1 ? static_cast<trivial*>(nodes[2 * i + 2]->module) : nullptr;
      steps->push_back({static_cast<trivial*>(nodes[i]->module), a, b});
    }
    steps->push_back({static_cast<trivial*>(sink->module), static_cast<trivial*>(nodes[0]->module), nullptr});
  }
}

void direct(std::vector<direct_step>& steps) {
  for (direct_step& s : steps) {
    if (s.src_a) s.m->a->value_current[0] = s.src_a->out->value_current[0];
    if (s.src_b) s.m->b->value_current[0] = s.src_b->out->value_current[0];
    s.m->run();
  }
}

void frame_bench(benchmark::State& state, shape s) {
  int n = (int)state.range(0);
  host h;
  std::vector<direct_step> steps;
  build(h, s, n, &steps);
  for (int i = 0; i < 3; i++) h.frame();

  // The reference: the same modules called directly, timed in this run.
  int reps = 2000000 / n + 10;
  auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < reps; r++) {
    direct(steps);
    benchmark::ClobberMemory();
  }
  double direct_ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
                     ((double)reps * n);

  long allocs_before = g_allocs.load();
  long frames = 0;
  auto t1 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    h.frame();
    frames++;
    benchmark::ClobberMemory();
  }
  double graph_ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t1).count() / ((double)frames * n);
  long allocs = g_allocs.load() - allocs_before;
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["graph_ns_per_comp"] = graph_ns;
  state.counters["direct_ns_per_comp"] = direct_ns;
  state.counters["overhead"] = graph_ns / direct_ns;
  state.counters["allocs_per_frame"] = frames ? (double)allocs / (double)frames : 0;
}

void chain(benchmark::State& s) { frame_bench(s, CHAIN); }
void fan_out(benchmark::State& s) { frame_bench(s, FAN_OUT); }
void tree(benchmark::State& s) { frame_bench(s, TREE); }

}  // namespace

BENCHMARK(chain)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(fan_out)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(tree)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK_MAIN();
