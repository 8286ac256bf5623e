// Frames of the text module (DejaVu Sans, the default glyph size, size and leading) drawing a text
// of 10,000 characters in each font mode, at 320 x 240 and 1280 x 720, as one line and as lines of
// 40 characters (which the default leading stacks on top of one another). Each iteration ends with
// glFinish, so the drawing is in the figures. Printed: the cost of a character in each case, the
// frame of a text at the limit text_characters beside the frame target of one module (0.3 s),
// and the polygon mode beside the texture mode of the same text. Run it with
// --benchmark_repetitions=N on a busy machine: the figures printed are the least of the runs.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "core/zel_module_engine_info.h"
#include "foundation/zel_limits.h"
#include "module/zel_module_param.h"
#include "zel_bench_gl_main.h"
#include "zel_gl_rig_context.h"
#include "zel_gl_state/zel_gl_state.h"
#include "zel_text_s.h"
#include "zelfst/zelf.h"

ZEL_MODULE_LIBRARY_DECLARE(render_text);

namespace {

constexpr int characters = 10000;
constexpr double frame_target_ms = 300.0;
const char* const font_folder = "/usr/share/fonts/truetype/dejavu/";
const char* const mode_names[] = {"BITMAP", "POLYGON"};
const char* const layout_names[] = {"one line", "lines of 40"};
struct viewport {
  int width, height;
};
const viewport viewports[] = {{320, 240}, {1280, 720}};

std::string sample_text(int layout)
{
  const std::string words = "The quick brown fox jumps over the lazy dog, 0123456789! ";
  std::string text;
  while ((int)text.size() < characters) {
    text += words[text.size() % words.size()];
    if (layout == 1 && text.size() % 40 == 39) text += '\n';
  }
  text.resize(characters);
  return text;
}

// What the screen component sets up before a frame: identity matrices, alpha blending.
void screen_frame()
{
  zel_gl_state& gs = zel_gl_state::instance;
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  gs.matrix_load_identities();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  gs.blend_set(1);
  gs.blend_func(6, 7);
  gs.polygon_mode_set(0, 2);
  gs.polygon_mode_set(1, 2);
  gs.depth_test_set(0);
}

void BM_text_frame(benchmark::State& state)
{
  const int mode = (int)state.range(0), size = (int)state.range(1), layout = (int)state.range(2);
  const viewport v = viewports[size];
  glViewport(0, 0, v.width, v.height);
  zel_gl_state::instance.viewport_set(0, 0, v.width, v.height);
  zelf fs;
  fs.set_base_path(zel_string(font_folder));
  zel_module_engine_info info;
  info.filesystem = &fs;
  auto* text = static_cast<zel_module_text_s*>(zel_module_render_text_cm(0, nullptr));
  text->engine_info = &info;
  zel_module_param_list in, out;
  text->declare_params(in, out);
  text->font_in->set(zel_string("DejaVuSans.ttf"), 0);
  text->render_type->set(mode, 0);
  text->text_in->set(zel_string(sample_text(layout).c_str()), 0);
  text->text_in->updates = 1;
  text->start();
  // The first frame measures the text and makes the glyphs.
  screen_frame();
  text->run();
  text->output(text->render_out);
  glFinish();
  if (!text->text_font || text->lines.size() == 0) state.SkipWithError("the font did not load");
  for (auto _ : state) {
    screen_frame();
    text->run();
    text->output(text->render_out);
    glFinish();
  }
  state.SetItemsProcessed((int64_t)state.iterations() * characters);
  state.SetLabel(std::string(mode_names[mode]) + ", " + std::to_string(v.width) + "x" + std::to_string(v.height) +
                 ", " + layout_names[layout]);
  zel_module_render_text_dm(text, 0);
}
BENCHMARK(BM_text_frame)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);

class comparing_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override
  {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred) {
        // With --benchmark_repetitions the least: other work on the machine only adds time.
        const auto known = times_.find(r.benchmark_name());
        const double t = r.GetAdjustedRealTime();
        if (known == times_.end() || t < known->second) times_[r.benchmark_name()] = t;
      }
  }
  void Finalize() override
  {
    ConsoleReporter::Finalize();
    const double limit = (double)zel_limits::text_characters.value;
    for (int size = 0; size < 2; size++)
      for (int layout = 0; layout < 2; layout++) {
        const auto bitmap = times_.find(name(0, size, layout)), polygon = times_.find(name(1, size, layout));
        if (bitmap == times_.end() || polygon == times_.end()) continue;
        const double per_character = polygon->second / characters;
        std::printf("POLYGON, %dx%d, %s: %.2f us a character (BITMAP %.2f us); text_characters (%.0f) in %.0f ms a "
                    "frame, beside the target of %.0f ms\n",
                    viewports[size].width, viewports[size].height, layout_names[layout], 1000.0 * per_character,
                    1000.0 * bitmap->second / characters, limit, per_character * limit, frame_target_ms);
      }
  }

 private:
  static std::string name(int mode, int size, int layout)
  {
    return "BM_text_frame/" + std::to_string(mode) + "/" + std::to_string(size) + "/" + std::to_string(layout) +
           "/min_time:0.500/real_time";
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv)
{
  comparing_reporter reporter;
  return zel_bench_gl_main(argc, argv, "render_text_bench", 1280, 720, &reporter);
}
