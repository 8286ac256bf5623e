// Reading a float array input's text: a 16 MiB line of empty values and one of numbers ("0.25;"
// repeated) set on a parameter, beside the same lines cut into part strings and pushed into an
// array value by value, as they were read before, measured in the same run. The figures are the
// milliseconds for each line both ways and their ratio (old / now).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "foundation/zel_text.h"
#include "graph/zel_engine_param.h"
#include "graph/zel_graph_number.h"
#include "graph/zel_graph_types.h"
#include "module/zel_module_param.h"

namespace {

const uint64_t line_bytes = 16u << 20;

zel_string line_of(const char* value) {
  const size_t k = std::strlen(value);
  zel_string s;
  s.chars.allocate(line_bytes - 1);
  for (uint64_t i = 0; i < line_bytes; i++) s.chars.elements[i] = value[i % k];
  return s;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Seconds to set the line on a float array input.
double now_seconds(const zel_string& line) {
  zel_module_param_list modules;
  modules.create(ZEL_PARAM_FLOAT_ARRAY, "a");
  zel_engine_param_list params(-1, nullptr);
  params.init(&modules);
  const auto t0 = std::chrono::steady_clock::now();
  params.params[0]->set_string(line);
  const double s = seconds_since(t0);
  benchmark::DoNotOptimize(zel_gp_cast<12>(modules.params.elements[0])->value_current[0].array->used);
  return s;
}

// Seconds to read the line the old way: part strings first, then one value at a time.
double old_seconds(const zel_string& line) {
  const auto t0 = std::chrono::steady_clock::now();
  const zel_string text(line);  // the copy the parameter got
  zel_array<float> values;
  std::vector<zel_string> parts;
  explode(text, zel_string(";"), parts, 0);
  for (zel_string& part : parts) values.push_back((float)zel_graph_parse_double(part));
  const double s = seconds_since(t0);
  benchmark::DoNotOptimize(values.used);
  return s;
}

void read_line(benchmark::State& state, const char* value) {
  const zel_string line = line_of(value);
  double now = 0, old = 0;
  for (auto _ : state) {
    now = now_seconds(line);
    old = old_seconds(line);
  }
  state.counters["now_ms"] = now * 1e3;
  state.counters["old_ms"] = old * 1e3;
  state.counters["old_over_now"] = old / now;
}

void empty_values(benchmark::State& state) { read_line(state, ";"); }
void numbers(benchmark::State& state) { read_line(state, "0.25;"); }

}  // namespace

BENCHMARK(empty_values)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(numbers)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
