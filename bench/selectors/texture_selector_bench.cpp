// The texture selector's Linear frame at 256 x 256 beside the same two textures drawn as one
// textured quad into a render target of that size, and its Sequence frame (curves unchanged)
// beside the Linear one; all in one process on one context. The closing lines print the ratios.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "module/zel_module_param.h"
#include "module/zel_module_values.h"
#include "zel_bench_gl_main.h"
#include "zel_gl_rig_context.h"
#include "zel_gl_state/zel_gl_state.h"
#include "zel_texture/zel_texture.h"
#include "zel_texture_selector.h"

namespace {

// Two solid 2 x 2 textures.
struct inputs {
  zel_texture textures[2];
  unsigned char pixels[2][16];
  // Each bitmap's data points into this object's own pixels array, so a copied or moved inputs
  // would carry pointers to the old object.
  zel_bitmap bitmaps[2];

  inputs()
  {
    for (int k = 0; k < 2; k++) {
      // A 2 x 2 bitmap of four bytes per pixel is 16 bytes. Texture 0 gets the bytes 40 to 55 and
      // texture 1 the bytes 200 down to 185, so the two stay clearly apart.
      for (int i = 0; i < 16; i++) pixels[k][i] = (unsigned char)(k ? 200 - i : 40 + i);
      bitmaps[k].bytes_per_pixel = 4;
      bitmaps[k].format = GL_RGBA;
      bitmaps[k].width = 2;
      bitmaps[k].height = 2;
      bitmaps[k].data = pixels[k];
      bitmaps[k].valid = true;
      // The GL calls need a current context, so an inputs can be built only inside a running
      // benchmark, not as a global.
      textures[k].init_opengl_texture_2d();
      textures[k].upload_ram_bitmap_2d(&bitmaps[k], false, false);
    }
  }
};

// The destructor's body runs before the members are destroyed, so on_delete still finds the source
// textures and both parameter lists alive.
struct selector_rig {
  zel_module_param_list in, out;
  module_texture_selector module;
  inputs sources;

  explicit selector_rig(int blend_type)
  {
    module.declare_params(in, out);
    module.inputs_param->set(16, 0);  // all sixteen: no re-declaration
    for (int k = 0; k < 2; k++) {
      module.input_params[(size_t)k]->set(&sources.textures[k], 0);
      // Nothing is wired up in this rig, so the connected flag is set by hand beside the texture
      // pointer.
      module.input_params[(size_t)k]->connected = true;
    }
    module.blend_type->set(blend_type, 0);
    // One run before the timed loop takes the first frame's work out of the measurement.
    module.run();
  }
  ~selector_rig() { module.on_delete(); }
  void frame(float index)
  {
    module.index_param->set(index, 0);
    module.run();
    // GL calls may return before the drawing is done; waiting here puts the drawing itself into
    // the measured time.
    glFinish();
  }
};

void BM_texture_selector_linear_256(benchmark::State& state)
{
  selector_rig rig(1);
  float x = 0.0f;
  // The index climbs by 0.01 until it reaches 0.9 and then drops to 0, so it stays below 1 and
  // between inputs 0 and 1, the two that have textures.
  for (auto _ : state) rig.frame(x = x < 0.9f ? x + 0.01f : 0.0f);
}
BENCHMARK(BM_texture_selector_linear_256)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_texture_selector_sequence_256(benchmark::State& state)
{
  // Apart from the blend type this matches the Linear benchmark step for step, so the ratio of the
  // two shows the cost of the mode alone.
  selector_rig rig(2);
  float x = 0.0f;
  for (auto _ : state) rig.frame(x = x < 0.9f ? x + 0.01f : 0.0f);
}
BENCHMARK(BM_texture_selector_sequence_256)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The reference: the two textures as one quad into a 256 x 256 render target (the second on unit
// 1 with the fixed-function pipeline), no program and no curves.
void BM_one_textured_quad_256(benchmark::State& state)
{
  inputs sources;
  zel_texture target;
  // The target is made once before the loop and released after it, so its allocation is not in the
  // figures.
  target.reinit_color_buffer(256, 256, true, true);
  for (auto _ : state) {
    target.begin_capture_to_buffer();
    glActiveTexture(GL_TEXTURE0);
    sources.textures[0].bind();
    glActiveTexture(GL_TEXTURE1);
    sources.textures[1].bind();
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-1.0f, -1.0f, 0.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(-1.0f, 1.0f, 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(1.0f, 1.0f, 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(1.0f, -1.0f, 0.0f);
    glEnd();
    // Unit 1 is still the active one here, so its texture is unbound first. Unit 0 is then
    // selected, unbound and left active for the next iteration.
    sources.textures[1]._bind();
    glActiveTexture(GL_TEXTURE0);
    sources.textures[0]._bind();
    target.end_capture_to_buffer();
    glFinish();
  }
  target.deinit_buffer();
}
BENCHMARK(BM_one_textured_quad_256)->Unit(benchmark::kMicrosecond)->UseRealTime();

class comparing_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override
  {
    ConsoleReporter::ReportRuns(runs);
    // Aggregate rows are passed over. With repetitions a later run of the same name replaces the
    // earlier one, so the last run is what gets compared.
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  void Finalize() override
  {
    ConsoleReporter::Finalize();
    // UseRealTime adds the suffix /real_time to a benchmark's name, and the lookup needs the full
    // name. The times come in the unit set at registration, microseconds, which the printed "us"
    // relies on.
    const double linear = time("BM_texture_selector_linear_256/real_time");
    const double sequence = time("BM_texture_selector_sequence_256/real_time");
    const double quad = time("BM_one_textured_quad_256/real_time");
    // A benchmark left out by a filter has the time 0, so its line is dropped and no ratio is
    // divided by zero.
    if (linear > 0 && quad > 0)
      std::printf("texture selector, Linear frame at 256x256: %.1f us vs one textured quad %.1f us (x%.2f)\n", linear,
                  quad, linear / quad);
    if (linear > 0 && sequence > 0)
      std::printf("texture selector, Sequence frame (curves unchanged): %.1f us vs Linear %.1f us (x%.2f)\n", sequence,
                  linear, sequence / linear);
  }

 private:
  double time(const std::string& name) const
  {
    const auto it = times_.find(name);
    return it == times_.end() ? 0.0 : it->second;
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv)
{
  comparing_reporter reporter;
  return zel_bench_gl_main(argc, argv, "texture_selector_bench", 64, 64, &reporter);
}
