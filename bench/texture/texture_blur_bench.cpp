// One frame of the blur (two passes with ONE, four with TWO) at 256 x 256 and 1024 x 1024, beside
// one plain textured quad drawn into the same buffer in the same run: the blur's cost in quads.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "module/zel_module_param.h"
#include "zel_builtin_modules.h"
#include "zel_bench_gl_main.h"
#include "zel_gl_rig_context.h"
#include "zel_texture/zel_texture.h"
#include "zel_texture_blur.h"

namespace {

// A blur module fed by a source texture of side x side; it needs a current GL context. The module
// is given the address of the member source, so the destructor deletes the module before the
// members go.
struct blur_setup {
  zel_module_param_list in, out;
  module_texture_effect_blur* blur = nullptr;
  zel_texture source;
  std::vector<float> pixels;

  blur_setup(int option, int passes, int side)
  {
    blur = static_cast<module_texture_effect_blur*>(zel_module_texture_cm(13, nullptr));
    blur->declare_params(in, out);
    for (uint64_t i = 0; i < in.params.size(); ++i) {
      zel_module_param_abs* p = in.params[i];
      const std::string name = p->name.zero_add();
      if (name == "texture_size") static_cast<zel_module_param_int*>(p)->set(option, 0);
      if (name == "passes") static_cast<zel_module_param_int*>(p)->set(passes, 0);
      if (name == "glow_source") {
        static_cast<zel_module_param_texture*>(p)->set(&source, 0);
        // Marked connected by hand, as the texture is set directly and no link between modules is
        // made.
        p->connected = true;
      }
    }
    pixels.assign((size_t)side * side * 4, 0.5f);
    // Steps of 7 don't line up with the 4 channels, so the bright values reach all of them: floats
    // 0, 7, 14 and 21 fall on channels 0, 3, 2 and 1.
    for (size_t i = 0; i < pixels.size(); i += 7) pixels[i] = 1.0f;
    source.init_opengl_texture_2d();
    source.upload_ram_bitmap_2d(pixels.data(), side, side, false, GL_RGBA32F_ARB, GL_RGBA, false);
  }
  ~blur_setup()
  {
    blur->on_delete();
    zel_module_texture_dm(blur, 13);
  }
};

int option_of(int side) { return side == 1024 ? 1 : 3; }

void BM_blur_frame(benchmark::State& state)
{
  const int side = (int)state.range(0);
  const int passes = (int)state.range(1);
  blur_setup s(option_of(side), passes, side);
  // An unmeasured first frame makes the buffers, and glFinish drains that work before the clock
  // starts.
  s.blur->run();
  glFinish();
  for (auto _ : state) {
    s.blur->run();
    glFinish();
  }
  state.SetLabel(passes ? "TWO" : "ONE");
}
// Real time, because CPU time can miss the wait for the GPU in glFinish. UseRealTime also appends
// /real_time to the name, which comparing_reporter relies on in its lookups.
BENCHMARK(BM_blur_frame)->Args({256, 0})->Args({256, 1})->Args({1024, 0})->Args({1024, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the source drawn once as a plain textured quad into the blur's buffer A.
void BM_plain_quad(benchmark::State& state)
{
  const int side = (int)state.range(0);
  blur_setup s(option_of(side), 0, side);
  s.blur->run();  // buffers at the size
  // Fetched after run, since the buffer gets its size there.
  zel_texture* target = s.blur->buffer_a();
  auto draw = [&] {
    target->begin_capture_to_buffer();
    s.source.bind();
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(-1, -1, 0);
    glTexCoord2f(0, 1);
    glVertex3f(-1, 1, 0);
    glTexCoord2f(1, 1);
    glVertex3f(1, 1, 0);
    glTexCoord2f(1, 0);
    glVertex3f(1, -1, 0);
    glEnd();
    s.source._bind();
    target->end_capture_to_buffer();
  };
  draw();
  glFinish();
  for (auto _ : state) {
    draw();
    glFinish();
  }
}
BENCHMARK(BM_plain_quad)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

class comparing_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override
  {
    ConsoleReporter::ReportRuns(runs);
    // Aggregates and runs without iterations are left out; with repetitions the last one stays.
    // The time is in the benchmark's own unit, milliseconds for both benchmarks here.
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  // Compares once all runs are in, so their order doesn't matter. A pair that a filter left
  // incomplete is skipped, as is a quad time of zero, which would be the divisor. A blur of 0.9 ms
  // against a quad of 0.3 ms prints 3.0 quads.
  void Finalize() override
  {
    ConsoleReporter::Finalize();
    for (int side : {256, 1024}) {
      const auto quad = times_.find("BM_plain_quad/" + std::to_string(side) + "/real_time");
      if (quad == times_.end() || quad->second <= 0) continue;
      for (int passes : {0, 1}) {
        const auto blur =
            times_.find("BM_blur_frame/" + std::to_string(side) + "/" + std::to_string(passes) + "/real_time");
        if (blur == times_.end()) continue;
        std::printf("blur %dx%d %s: %.3f ms vs one plain quad %.3f ms (%.1f quads)\n", side, side,
                    passes ? "TWO" : "ONE", blur->second, quad->second, blur->second / quad->second);
      }
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv)
{
  comparing_reporter reporter;
  // The 64 x 64 window doesn't set the measured size; that comes from each benchmark's side
  // argument.
  return zel_bench_gl_main(argc, argv, "texture_blur_bench", 64, 64, &reporter);
}
