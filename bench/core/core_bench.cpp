// The command interpreter's throughput beside the cost of parsing alone, and the engine's own
// share of one frame of a 1,000-component graph beside the bare pull of the same graph.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine_test_support.h"

using namespace core_test;

namespace {

const char* const set_line = "param_set c1 a 0.5";

// screen0 and three small components.
struct small_graph {
  engine_fixture f;
  small_graph()
  {
    f.registry.add_float_module("test;float", {"a", "b"}, {"x"});
    f.engine.set_no_send_client_time(true);
    f.start();
    add_component(f.engine, "test;float", "c1");
    add_component(f.engine, "test;float", "c2");
    add_component(f.engine, "test;float", "c3");
    connect(f.engine, "c2", "a", "c1", "x");
    connect(f.engine, "c3", "a", "c2", "x");
    connect(f.engine, "screen0", "f0", "c3", "x");
  }
};

void BM_parse_only(benchmark::State& state)
{
  const zel_string line(set_line);
  for (auto _ : state) {
    zel_command_s* c = zel_command_parse<zel_command_s>(line, false);
    benchmark::DoNotOptimize(c);
    delete c;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("parse and delete one line");
}
BENCHMARK(BM_parse_only);

// Lines per second through the whole interpreter: queued, moved, parsed, dispatched,
// applied to the parameter, the module notified, the re-declaration pass, deleted.
void BM_interpreter_param_set(benchmark::State& state)
{
  small_graph g;
  const int batch = 1000;
  const zel_string line(set_line);
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) g.f.in.add_raw(line, false);
    g.f.engine.process_message_queue(&g.f.in, &g.f.out, false, true, 0.0f);
    g.f.out.clear();
  }
  state.SetItemsProcessed(state.iterations() * batch);
  state.SetLabel("param_set lines, parse included");
}
BENCHMARK(BM_interpreter_param_set);

// 1,002 components: ten chains of 100 feeding a hub that feeds screen0. The modules do nothing.
struct big_graph {
  engine_fixture f;
  big_graph()
  {
    f.registry.add_float_module("test;link", {"a"}, {"x"});
    std::vector<std::string> hub_inputs;
    for (int i = 0; i < 10; ++i) hub_inputs.push_back("i" + std::to_string(i));
    f.registry.add_float_module("test;hub", hub_inputs, {"x"});
    f.engine.set_no_send_client_time(true);
    f.start();
    add_component(f.engine, "test;hub", "hub");
    connect(f.engine, "screen0", "f0", "hub", "x");
    for (int chain = 0; chain < 10; ++chain) {
      std::string previous;
      for (int k = 0; k < 100; ++k) {
        const std::string name = "c" + std::to_string(chain) + "_" + std::to_string(k);
        add_component(f.engine, "test;link", name);
        if (!previous.empty()) connect(f.engine, previous, "a", name, "x");
        else connect(f.engine, "hub", "i" + std::to_string(chain), name, "x");
        previous = name;
      }
    }
    f.run({"play"});
  }
};

void BM_render_frame_1000(benchmark::State& state)
{
  big_graph g;
  for (auto _ : state) {
    g.f.clock.advance(0.02);
    benchmark::DoNotOptimize(g.f.engine.render());
  }
  state.counters["components"] = static_cast<double>(g.f.engine.get_num_modules());
  state.SetLabel("engine render: time base, sequences, interpolation, pull, status reset");
}
BENCHMARK(BM_render_frame_1000)->Unit(benchmark::kMicrosecond);

// The same pull without the engine around it: the reference for the engine's own share.
void BM_bare_pull_1000(benchmark::State& state)
{
  big_graph g;
  zel_engine& e = g.f.engine;
  for (auto _ : state) {
    for (uint64_t i = 0; i < e.outputs.used; ++i) e.outputs.elements[i]->prepare();
    for (zel_comp* c : e.components) {
      c->ran_since_reset = false;
      c->frame_state = 0;
    }
  }
  state.SetLabel("prepare from the outputs and reset, nothing else");
}
BENCHMARK(BM_bare_pull_1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
