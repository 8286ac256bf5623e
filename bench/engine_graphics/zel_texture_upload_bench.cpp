// Upload of a 1920 x 1080 RGBA image into a 2-D texture, as the loaders do it every time they have
// new pixels: straight from the caller's buffer, and upside down (rows reversed into a temporary
// buffer first). Both run in the same process on the same context; the flip's cost is printed
// beside the plain upload it is compared with.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "zel_bench_gl_main.h"
#include "zel_gl_rig_context.h"
#include "zel_texture/zel_texture.h"

namespace {

const unsigned long k_width = 1920;
const unsigned long k_height = 1080;

void BM_upload_rgba_1920x1080(benchmark::State& state) {
  const bool flip = state.range(0) != 0;
  std::vector<unsigned char> image(k_width * k_height * 4);
  for (size_t i = 0; i < image.size(); i++) image[i] = (unsigned char)(i * 31);
  zel_texture texture;
  texture.init_opengl_texture_2d();
  texture.upload_ram_bitmap_2d(image.data(), k_width, k_height, false, 4, GL_RGBA, flip);  // storage exists
  glFinish();
  for (auto _ : state) {
    texture.upload_ram_bitmap_2d(image.data(), k_width, k_height, false, 4, GL_RGBA, flip);
    glFinish();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)image.size());
  state.SetLabel(flip ? "upside down" : "as stored");
}
BENCHMARK(BM_upload_rgba_1920x1080)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Console output plus one closing line comparing the flipped upload with the plain one.
class comparing_reporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto plain = times_.find("BM_upload_rgba_1920x1080/0/real_time");
    const auto flipped = times_.find("BM_upload_rgba_1920x1080/1/real_time");
    if (plain != times_.end() && flipped != times_.end() && plain->second > 0)
      std::printf("upload 1920x1080 RGBA: flipped %.3f ms vs as stored %.3f ms (flip costs %+.1f%%)\n",
                  flipped->second, plain->second, 100.0 * (flipped->second / plain->second - 1.0));
  }

private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv)
{
  comparing_reporter reporter;
  return zel_bench_gl_main(argc, argv, "zel_texture_upload_bench", 64, 64, &reporter);
}
