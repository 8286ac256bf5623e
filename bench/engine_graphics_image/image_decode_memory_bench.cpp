// What decoding a picture really takes, beside what the readers ask their caller to admit once
// the header is read (the bytes a texture loader holds of its state's memory while it decodes):
// the peak of the process's resident memory over one decode (VmHWM, reset before it) above what
// was resident before, for a 4096 x 4096 PNG (RGB and RGBA) and JPEG (baseline and progressive,
// whose decoder keeps the whole picture's coefficients until the last scan). Also the decode
// time.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <string>
#include <vector>
#include <unistd.h>

#include "glpng/glpng.h"
#include "jpeg/zel_jpeg.h"

namespace {

// 4096 * 4096 is 16777216 pixels, so the decoded picture alone takes 48 MiB as RGB and 64 MiB as
// RGBA.
const int k_side = 4096;

// Returns the value of one line of the process status in kB, or -1 if the file can't be opened or
// the key isn't found. The key includes its colon, as in "VmRSS:", because the number is parsed
// right after it.
long status_kb(const char* key) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  const size_t n = std::char_traits<char>::length(key);
  while (std::fgets(line, sizeof line, f))
    if (std::string(line, n) == key && std::sscanf(line + n, " %ld kB", &kb) == 1) break;
  std::fclose(f);
  return kb;
}

// Starts a new peak: VmHWM becomes the resident size now.
bool reset_peak() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return false;
  const bool ok = std::fputs("5", f) >= 0;
  // The text is buffered and may reach the kernel as late as fclose, so its result counts too. It
  // stands first in the expression so that the file is closed even when fputs failed.
  return std::fclose(f) == 0 && ok;
}

// Alpha gets the same noisy wave as the colours here, with values between 30 and 226. The fixed
// seed gives the same picture on each run.
std::vector<unsigned char> picture(int channels) {
  std::vector<unsigned char> pixels((size_t)k_side * k_side * channels);
  uint32_t seed = 1;
  for (int y = 0; y < k_side; ++y)
    for (int x = 0; x < k_side; ++x)
      for (int c = 0; c < channels; ++c) {
        seed = seed * 1664525u + 1013904223u;
        const double v = 128 + 90 * std::sin(x * 0.013 + c) * std::cos(y * 0.017 - c) + ((seed >> 24) % 17) - 8;
        pixels[((size_t)y * k_side + x) * channels + c] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
      }
  return pixels;
}

// The folder is made on the first call, and later calls return the same path, so the writers and
// the final cleanup agree on it.
std::string folder() {
  static std::string f = [] {
    char name[] = "/tmp/zel_decode_memory_XXXXXX";
    return std::string(mkdtemp(name) ? name : "/tmp");
  }();
  return f;
}

std::string write_png(int channels) {
  const std::string path = folder() + (channels == 4 ? "/rgba.png" : "/rgb.png");
  std::vector<unsigned char> pixels = picture(channels);
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = k_side;
  image.height = k_side;
  image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr);
  return path;
}

std::string write_jpeg(bool progressive) {
  const std::string path = folder() + (progressive ? "/progressive.jpg" : "/baseline.jpg");
  std::vector<unsigned char> pixels = picture(3);
  FILE* f = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct c;
  jpeg_error_mgr error;
  c.err = jpeg_std_error(&error);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = k_side;
  c.image_height = k_side;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  // Must follow jpeg_set_defaults, which clears the scan script that this call installs.
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = &pixels[(size_t)c.next_scanline * k_side * 3];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
  return path;
}

// Admission callback: stores the requested bytes in the counter behind context and returns true
// whatever the size. A repeated call overwrites the figure and does not add to it.
bool note_admitted(void* context, unsigned, unsigned, unsigned long long bytes) {
  *static_cast<unsigned long long*>(context) = bytes;
  return true;
}

struct memory_case {
  const char* name;
  int kind;  // 0 PNG RGB, 1 PNG RGBA, 2 JPEG baseline, 3 JPEG progressive
};
// Indexed by the benchmark's range argument, so a new case also needs a wider DenseRange below.
const memory_case k_cases[] = {
    {"PNG RGB", 0}, {"PNG RGBA", 1}, {"JPEG baseline", 2}, {"JPEG progressive", 3}};

// Filled by BM_decode_memory and printed by the reporter after the console table.
std::vector<std::string> g_lines;

// Sizes the buffer by seeking to the end, then reads from the start. Returns the bytes read, or 0
// if the file can't be opened.
size_t read_file(const std::string& path, std::vector<unsigned char>* bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  std::fseek(f, 0, SEEK_END);
  bytes->resize((size_t)std::ftell(f));
  std::fseek(f, 0, SEEK_SET);
  const size_t n = std::fread(bytes->data(), 1, bytes->size(), f);
  std::fclose(f);
  return n;
}

void BM_decode_memory(benchmark::State& state) {
  const memory_case& c = k_cases[state.range(0)];
  const std::string path = c.kind == 0 ? write_png(3) : c.kind == 1 ? write_png(4) : write_jpeg(c.kind == 3);
  std::vector<unsigned char> file;
  // The compressed file is in memory before the first baseline is taken, so its bytes are not
  // counted as decode growth.
  read_file(path, &file);
  unsigned long long admitted = 0;
  const zel_image_admission admission = {note_admitted, &admitted};
  long peak_kb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Rebuilt for each round with its last field at 0, so a decode doesn't inherit what the one
    // before left there.
    zel_image_memory memory = {file.data(), file.size(), 0};
    const bool have_peak = reset_peak();
    // Taken after the peak reset and right before the decode, with timing paused, so that the
    // difference covers the decode alone.
    const long before = status_kb("VmRSS:");
    state.ResumeTiming();
    if (c.kind <= 1) {
      pngRawInfo raw = {0, 0, 0, 0, 0, nullptr, nullptr};
      if (!pngLoadRawSource(path.c_str(), &raw, zel_image_memory_source(&memory), ZEL_IMAGE_MAX_SIDE, &admission))
        state.SkipWithError("decode failed");
      state.PauseTiming();
      // With 100000 kB before and a peak of 165536 kB, growth is 65536 kB, reported as 64.0 MB. If
      // the peak couldn't be reset, -1 stands in and never exceeds the starting 0.
      const long grown = have_peak ? status_kb("VmHWM:") - before : -1;
      std::free(raw.Data);
      std::free(raw.Palette);
      // The largest of the rounds counts, because a later decode can reuse memory the process kept
      // and so show less growth.
      if (grown > peak_kb) peak_kb = grown;
    } else {
      CJPEGTest jpeg;
      zel_string error;
      if (!jpeg.LoadJPEGSource(zel_image_memory_source(&memory), error, ZEL_IMAGE_MAX_SIDE, &admission))
        state.SkipWithError("decode failed");
      // Timing stays paused until after this block, so the destruction of the decoder at its end
      // is not measured.
      state.PauseTiming();
      const long grown = have_peak ? status_kb("VmHWM:") - before : -1;
      if (grown > peak_kb) peak_kb = grown;
    }
    state.ResumeTiming();
  }
  state.counters["peak_MB"] = peak_kb / 1024.0;
  state.counters["admitted_MB"] = admitted / 1048576.0;
  state.SetLabel(c.name);
  char line[200];
  std::snprintf(line, sizeof line, "decode of a 4096x4096 %s: resident peak %+.1f MB, admitted %.1f MB", c.name,
                peak_kb / 1024.0, admitted / 1048576.0);
  g_lines.push_back(line);
  // The folder must be empty when the reporter removes it at the end.
  std::remove(path.c_str());
}
// With the iteration count fixed, the function isn't called again to find one, which would write
// the picture anew and add another closing line.
BENCHMARK(BM_decode_memory)->DenseRange(0, 3)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

class comparing_reporter : public benchmark::ConsoleReporter {
 public:
  // Runs after the last benchmark, when the lines are complete and the pictures are gone, as rmdir
  // requires.
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const std::string& line : g_lines) std::printf("%s\n", line.c_str());
    rmdir(folder().c_str());
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // An argument that Initialize did not consume ends the program with status 1 before a picture is
  // written.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  comparing_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
