// What the driver takes to compile, link and first draw a shader program, against the size the
// program bounds count, for the kinds of text a state can hold: chains of single-use temporaries
// (which the compiler grafts into one deep expression) and expressions, both as deep as
// shader_expression_depth lets them be, calls of the costly built-ins, texture lookups, a constant
// table, many uses of a small macro, functions calling one another, small loops that the driver
// copies turn by turn, and an empty program (the driver's own work on any program); and programs
// such as authors write (ray marchers, domain-warped noises, a 3D noise, plasmas of many sines) at
// their own size. Each kind is measured at the largest size within shader_tokens and
// shader_expression_depth, a state's worth of programs at state_shader_tokens, a frame's at
// frame_shader_tokens, and ten of the authors' programs in turn, as one state might hold. Every
// figure is the minimum of its repetitions, printed beside the temporaries at the bound measured
// in the same run. The shader caches are turned off, and every repetition's text differs, so that
// each compile is a real one.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "zel_bench_gl_main.h"
#include "zel_gl_rig_context.h"
#include "zel_glsl/zel_glsl.h"
#include "zel_glsl/zel_glsl_text_bound.h"
#include "zel_ordinary_shader_texts.h"

namespace {

const char* const vertex_text = "void main(void) { gl_Position = ftransform(); }\n";

std::string num(long v) { return std::to_string(v); }

// A fragment program of n units of one kind; salt makes each text differ.
using generator = std::function<std::string(int n, int salt)>;

std::string main_around(const std::string& head, const std::string& body, int salt) {
  return "uniform float u;\nuniform sampler2D s;\n" + head + "void main(void)\n{\n  float f = u + 0.0" + num(salt + 1) +
         ";\n" + body + "  gl_FragColor = vec4(f);\n}\n";
}

// n calls of one built-in, each on its own value.
generator builtin_calls(const std::string& name) {
  return [name](int n, int salt) {
    std::string b;
    for (int i = 1; i <= n; i++) b += "  f += " + name + "(u * " + num(i) + ".0 + 0.5);\n";
    return main_around("", b, salt);
  };
}

// A program as an author wrote it, at its own size.
generator ordinary(const char* text) {
  return [text](int, int salt) { return "// " + num(salt) + "\n" + text; };
}

const std::map<std::string, generator>& kinds() {
  static const std::map<std::string, generator> k = {
      {"temporaries",
       [](int n, int salt) {
         // Chains of single-use temporaries as long as shader_expression_depth lets them be (two
         // operators a temporary), each added to f.
         const int chain = (int)zel_limits::shader_expression_depth.value / 2 - 2;
         std::string b;
         for (int i = 1; i <= n; i++) {
           const std::string previous = (i - 1) % chain == 0 ? "f" : "t" + num(i - 1);
           b += "  float t" + num(i) + " = " + previous + " * 1.0001 + 0." + num(i % 97 + 1) + ";\n";
           if (i % chain == 0 || i == n) b += "  f += t" + num(i) + ";\n";
         }
         return main_around("", b, salt);
       }},
      {"independent_terms",
       [](int n, int salt) {
         std::string b;
         for (int i = 1; i <= n; i++) b += "  float t" + num(i) + " = u * " + num(i) + ".0 + 0.5;\n  f += t" + num(i) + ";\n";
         return main_around("", b, salt);
       }},
      {"expressions_at_the_depth_bound",
       [](int n, int salt) {
         // Two operators a term: statements as deep as the bound lets them be.
         const int terms = (int)zel_limits::shader_expression_depth.value / 2 - 1;
         std::string b;
         for (int i = 0; i < n; i++)
           b += (i % terms == 0 ? "  f = f" : "") + std::string(" * u + 0.") + num(i % 97 + 1) + (i % terms == terms - 1 ? ";\n" : "");
         return main_around("", b + (n % terms ? ";\n" : ""), salt);
       }},
      {"sin", builtin_calls("sin")},
      {"tan", builtin_calls("tan")},
      {"atan_two_arguments",
       [](int n, int salt) {
         std::string b;
         for (int i = 1; i <= n; i++) b += "  f += atan(u * " + num(i) + ".0, f);\n";
         return main_around("", b, salt);
       }},
      {"log", builtin_calls("log")},
      {"exp", builtin_calls("exp")},
      {"texture_lookups",
       [](int n, int salt) {
         std::string b;
         for (int i = 1; i <= n; i++) b += "  f += texture2D(s, vec2(u * " + num(i) + ".0, 0.5)).r;\n";
         return main_around("", b, salt);
       }},
      {"const_table",
       [](int n, int salt) {
         std::string t = "const float T[" + num(n) + "] = float[" + num(n) + "](";
         for (int i = 0; i < n; i++) t += (i ? ", " : "") + num(i % 1000) + ".5" + (i % 8 == 7 ? "\n" : "");
         return "#version 120\n" + main_around(t + ");\n", "  f += T[int(f)];\n", salt);
       }},
      {"macro_uses",
       [](int n, int salt) {
         std::string b;
         for (int i = 0; i < n; i++) b += "  f += M(u);\n";
         return main_around("#define M(x) ((x) * (x) + 1.0)\n", b, salt);
       }},
      {"macro_uses_written_out",
       [](int n, int salt) {
         std::string b;
         for (int i = 0; i < n; i++) b += "  f += ((u) * (u) + 1.0);\n";
         return main_around("", b, salt);
       }},
      {"macro_uses_chained",
       [](int n, int salt) {
         std::string b;
         for (int i = 0; i < n; i++) b += "  f += M(f);\n";
         return main_around("#define M(x) ((x) * (x) + 1.0)\n", b, salt);
       }},
      {"doubling_functions",
       [](int n, int salt) {
         std::string h = "float h0(float x) { return x * x + 0.5; }\n";
         for (int i = 1; i <= n; i++)
           h += "float h" + num(i) + "(float x) { return h" + num(i - 1) + "(x) + h" + num(i - 1) + "(x + 1.0); }\n";
         return main_around(h, "  f += h" + num(n) + "(f);\n", salt);
       }},
      {"functions_calling_the_next",
       [](int n, int salt) {
         std::string h = "float h0(float x) { return x * 1.01 + 0.5; }\n";
         for (int i = 1; i <= n; i++) h += "float h" + num(i) + "(float x) { return h" + num(i - 1) + "(x) * 1.01 + 0.5; }\n";
         return main_around(h, "  f += h" + num(n) + "(f);\n", salt);
       }},
      {"loops_of_32_turns",
       [](int n, int salt) {
         // Four sines a turn: the driver copies each loop into 128 sines.
         std::string b;
         for (int k = 0; k < n; k++) {
           b += "  for (int i = 0; i < 32; i++) {\n";
           for (int j = 1; j <= 4; j++) b += "    f += sin(f * " + num(4 * k + j) + ".0 + float(i));\n";
           b += "  }\n";
         }
         return main_around("", b, salt);
       }},
      {"empty", [](int, int salt) { return main_around("", "", salt); }},
      {"ordinary_sdf_ray_marcher", ordinary(ordinary_shader::sdf_ray_marcher)},
      {"ordinary_domain_warped_noise", ordinary(ordinary_shader::domain_warped_noise)},
      {"ordinary_sine_plasma", ordinary(ordinary_shader::sine_plasma)},
      {"ordinary_warped_fbm", ordinary(ordinary_shader::warped_fbm)},
      {"ordinary_shadowed_marcher", ordinary(ordinary_shader::shadowed_marcher)},
      {"ordinary_noise_3d", ordinary(ordinary_shader::noise_3d)},
      {"ordinary_trig_plasma_100", ordinary(ordinary_shader::trig_plasma_100)},
  };
  return k;
}

// The largest n whose text is within the bound with the vertex program's, and within the other
// bounds of a text (0 for a kind that has no size, as the empty program).
int largest_within(const generator& g, uint64_t bound) {
  bound -= zel_glsl_measure_text(vertex_text).tokens;
  auto fits = [&](int n) {
    const std::string text = g(n, 0);
    return zel_glsl_text_within_bound(text.c_str()) && zel_glsl_measure_text(text.c_str()).tokens <= bound;
  };
  if (g(1, 0) == g(2, 0) || !fits(1)) return 0;
  int lo = 1, hi = 2;
  while (fits(hi) && hi < (1 << 20)) {
    lo = hi;
    hi *= 2;
  }
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    (fits(mid) ? lo : hi) = mid;
  }
  return lo;
}

double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Compiles, links and draws once with the program, as a module's first frame does (the driver
// generates the program's code at its first draw). The same path as the modules: zel_glsl.
double compile_link_draw(const std::string& fragment, bool* linked) {
  const double start = seconds_now();
  zel_glsl glsl;
  glsl.vertex_program = vertex_text;
  glsl.fragment_program = fragment.c_str();
  const zel_string result = glsl.link();
  *linked = glsl.linked;
  if (glsl.linked) {
    glsl.use(true);
    glBegin(GL_TRIANGLES);
    glVertex3f(-1, -1, 0);
    glVertex3f(1, -1, 0);
    glVertex3f(0, 1, 0);
    glEnd();
    glsl.use(false);
  } else {
    std::fprintf(stderr, "not linked: %.600s\n", result.zero_add());
  }
  glFinish();
  glsl.release();
  return seconds_now() - start;
}

int salt_counter = 0;

struct figure {
  int n = 0;
  uint64_t tokens = 0;
  int programs = 1;
};
std::map<std::string, figure> figures;

// One kind at the bound: one program a repetition.
void BM_program_at_bound(benchmark::State& state, const std::string& kind) {
  const generator& g = kinds().at(kind);
  const int n = largest_within(g, zel_limits::shader_tokens.value);
  figure& f = figures[kind];
  f.n = n;
  f.tokens = zel_glsl_measure_text(g(n, 0).c_str()).tokens + zel_glsl_measure_text(vertex_text).tokens;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string text = g(n, ++salt_counter);
    state.ResumeTiming();
    bool linked = false;
    const double t = compile_link_draw(text, &linked);
    state.SetIterationTime(t);
    if (!linked) state.SkipWithError("the program did not link");
  }
}

// A state's worth: as many programs of one kind, each at size n, as state_shader_tokens takes
// with the charge of every program; or a frame's at frame_shader_tokens.
void BM_programs_within(benchmark::State& state, const std::string& kind, int n, uint64_t limit, const std::string& key) {
  const generator& g = kinds().at(kind);
  const uint64_t each = zel_glsl_measure_text(g(n, 0).c_str()).tokens + zel_glsl_measure_text(vertex_text).tokens +
                        zel_glsl_program_charge_tokens;
  const int programs = (int)(limit / each);
  figure& f = figures[key];
  f.n = n;
  f.tokens = each * programs;
  f.programs = programs;
  for (auto _ : state) {
    double total = 0;
    for (int p = 0; p < programs; p++) {
      state.PauseTiming();
      const std::string text = g(n, ++salt_counter);
      state.ResumeTiming();
      bool linked = false;
      total += compile_link_draw(text, &linked);
      if (!linked) state.SkipWithError("a program did not link");
    }
    state.SetIterationTime(total);
  }
}

// Ten of the authors' programs, the kinds in turn, one after another as a state's load makes them.
void BM_ten_ordinary_programs(benchmark::State& state) {
  const size_t kinds_count = std::size(ordinary_shader::programs);
  figure& f = figures["ten_ordinary_programs"];
  f.programs = 10;
  f.tokens = 0;
  for (size_t p = 0; p < 10; p++)
    f.tokens += zel_glsl_measure_text(ordinary_shader::programs[p % kinds_count].fragment).tokens +
                zel_glsl_measure_text(vertex_text).tokens + zel_glsl_program_charge_tokens;
  for (auto _ : state) {
    double total = 0;
    for (size_t p = 0; p < 10; p++) {
      state.PauseTiming();
      const std::string text = ordinary(ordinary_shader::programs[p % kinds_count].fragment)(0, ++salt_counter);
      state.ResumeTiming();
      bool linked = false;
      total += compile_link_draw(text, &linked);
      if (!linked) state.SkipWithError("a program did not link");
    }
    state.SetIterationTime(total);
  }
}

class min_reporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "min") continue;
      std::string name = r.run_name.function_name;
      name = name.substr(name.find('/') + 1);
      min_ms_[name] = r.GetAdjustedRealTime();
      order_.push_back(name);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double reference = min_ms_.count("temporaries") ? min_ms_["temporaries"] : 0;
    std::printf("\nminimum compile + link + first draw, shader_tokens %llu, shader_expression_depth %llu, "
                "state_shader_tokens %llu, frame_shader_tokens %llu, charge %llu a program:\n",
                (unsigned long long)zel_limits::shader_tokens.value,
                (unsigned long long)zel_limits::shader_expression_depth.value,
                (unsigned long long)zel_limits::state_shader_tokens.value,
                (unsigned long long)zel_limits::frame_shader_tokens.value,
                (unsigned long long)zel_glsl_program_charge_tokens);
    for (const std::string& name : order_) {
      const figure& f = figures[name];
      std::printf("  %-34s %3d x n=%-6d tokens %7llu  %9.1f ms  (%.2f x temporaries at the bound, %.1f ms)\n",
                  name.c_str(), f.programs, f.n, (unsigned long long)f.tokens, min_ms_[name],
                  reference > 0 ? min_ms_[name] / reference : 0.0, reference);
    }
  }

private:
  std::map<std::string, double> min_ms_;
  std::vector<std::string> order_;
};

void register_all() {
  for (const auto& k : kinds())
    benchmark::RegisterBenchmark(("BM_program_at_bound/" + k.first).c_str(), BM_program_at_bound, k.first)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(3)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->DisplayAggregatesOnly()
        ->Unit(benchmark::kMillisecond);
  struct group {
    const char* key;
    const char* kind;
    bool at_bound;  // programs at the bound, else empty ones
    uint64_t limit;
  };
  const group groups[] = {
      {"state_of_temporaries", "temporaries", true, zel_limits::state_shader_tokens.value},
      {"state_of_sin", "sin", true, zel_limits::state_shader_tokens.value},
      {"state_of_empty_programs", "empty", false, zel_limits::state_shader_tokens.value},
      {"frame_of_temporaries", "temporaries", true, zel_limits::frame_shader_tokens.value},
      {"frame_of_empty_programs", "empty", false, zel_limits::frame_shader_tokens.value},
  };
  benchmark::RegisterBenchmark("BM_programs_within/ten_ordinary_programs", BM_ten_ordinary_programs)
      ->UseManualTime()
      ->Iterations(1)
      ->Repetitions(2)
      ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->DisplayAggregatesOnly()
      ->Unit(benchmark::kMillisecond);
  for (const group& gr : groups) {
    const int n = gr.at_bound ? largest_within(kinds().at(gr.kind), zel_limits::shader_tokens.value) : 0;
    benchmark::RegisterBenchmark((std::string("BM_programs_within/") + gr.key).c_str(), BM_programs_within,
                                 std::string(gr.kind), n, gr.limit, std::string(gr.key))
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(2)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->DisplayAggregatesOnly()
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv)
{
  // Before the context exists: the driver reads them once.
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  setenv("MESA_GLSL_CACHE_DISABLE", "true", 1);
  min_reporter reporter;
  return zel_bench_gl_main(argc, argv, "zel_glsl_compile_bench", 64, 64, &reporter, register_all);
}
