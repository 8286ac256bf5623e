// What the GL copy of an uploaded picture really takes, beside what zel_texture charges to a
// state's budget for it (zel_texture::gl_bytes): the process's resident memory before and after
// one upload into a new texture, with and without mipmaps, RGBA, RGB and float pixels. Also the
// time of the upload itself. Needs a display (Xvfb will do); Mesa's software renderer keeps its
// textures in the process's memory, so the growth is the texture's. The driver keeps the memory
// of a deleted mipmapped texture for the next one, so the mipmapped cases measure truly only in a
// process of their own: --benchmark_filter=BM_gl_copy/1/ (3, 5 likewise).
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zel_bench_gl_main.h"
#include "zel_gl_rig_context.h"
#include "zel_texture/zel_texture.h"

namespace {

long resident_kb() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
  std::fclose(f);
  return kb;
}

struct upload_case {
  const char* name;
  unsigned long width, height;
  int bytes_per_pixel;  // as the uploads take it
  int format;
  bool mipmaps;
  uint64_t texel_bytes;  // of the internal format, as charged
};

const upload_case k_cases[] = {
    {"RGBA 4096x4096", 4096, 4096, 4, GL_RGBA, false, 4},
    {"RGBA 4096x4096 mipmaps", 4096, 4096, 4, GL_RGBA, true, 4},
    {"RGB 4096x4096", 4096, 4096, 3, GL_RGB, false, 4},
    {"RGB 4096x4096 mipmaps", 4096, 4096, 3, GL_RGB, true, 4},
    {"float 2048x2048", 2048, 2048, GL_RGBA32F_ARB, GL_RGBA, false, 16},
    {"RGBA 8192x4096 mipmaps", 8192, 4096, 4, GL_RGBA, true, 4},
};

std::vector<std::string> g_lines;

void BM_gl_copy(benchmark::State& state) {
  const upload_case& c = k_cases[state.range(0)];
  const size_t source_bytes = (size_t)c.width * c.height * (c.bytes_per_pixel == GL_RGBA32F_ARB ? 16 : c.bytes_per_pixel);
  std::vector<unsigned char> pixels(source_bytes);
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = (unsigned char)(i * 131);
  long grown_kb = 0;
  for (auto _ : state) {
    zel_texture texture;
    texture.init_opengl_texture_2d();
    glFinish();
    const long before = resident_kb();
    texture.upload_ram_bitmap_2d(pixels.data(), c.width, c.height, c.mipmaps, c.bytes_per_pixel, c.format, false);
    glFinish();
    // Later runs may reuse memory the driver kept from the first: the largest growth counts.
    const long grown = resident_kb() - before;
    if (grown > grown_kb) grown_kb = grown;
    state.PauseTiming();
    texture.unload();
    glFinish();
    state.ResumeTiming();
  }
  const uint64_t charged = zel_texture::gl_bytes(c.width, c.height, c.texel_bytes, c.mipmaps);
  state.counters["resident_MB"] = grown_kb / 1024.0;
  state.counters["charged_MB"] = charged / 1048576.0;
  state.SetLabel(c.name);
  char line[200];
  std::snprintf(line, sizeof line, "GL copy of %s: resident %+.1f MB, charged %.1f MB", c.name, grown_kb / 1024.0,
                charged / 1048576.0);
  g_lines.push_back(line);
}
BENCHMARK(BM_gl_copy)->DenseRange(0, 5)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

class comparing_reporter : public benchmark::ConsoleReporter {
public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    // One line a case, the last run of each.
    for (size_t i = 0; i < g_lines.size(); i++) {
      bool last = true;
      for (size_t j = i + 1; j < g_lines.size(); j++)
        if (g_lines[j].substr(0, g_lines[j].find(':')) == g_lines[i].substr(0, g_lines[i].find(':'))) last = false;
      if (last) std::printf("%s\n", g_lines[i].c_str());
    }
  }
};

}  // namespace

int main(int argc, char** argv)
{
  comparing_reporter reporter;
  return zel_bench_gl_main(argc, argv, "zel_texture_gl_size_bench", 64, 64, &reporter);
}
