// Decode throughput of the PNG and JPEG readers (through zelf, as the texture loaders call them),
// beside libpng's simplified reader and libjpeg's plain stdio decode of the same files in the
// same run. At the end each reader's speed is printed as a share of its library's own.

#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "glpng/glpng.h"
#include "jpeg/zel_jpeg.h"
#include "zelfst/zelf.h"

namespace {

// Throughput counts rest on these sizes: an RGB picture is 1024 * 768 * 3 = 2359296 bytes once
// decoded, an RGBA one 3145728.
const int k_width = 1024;
const int k_height = 768;

// An empty folder string marks the set as not yet written; files() tests it to decide whether to
// build.
struct bench_files
{
  std::string folder;
  std::string png_rgb, png_rgba, jpeg, archive;
};

// Smooth shapes with a little noise: compresses like a photograph, not like a flat test card.
std::vector<unsigned char> picture(int channels)
{
  std::vector<unsigned char> pixels((size_t)k_width * k_height * channels);
  // The fixed seed makes the pixels the same in each run, so timings of separate runs compare the
  // same work.
  uint32_t seed = 12345;
  for (int y = 0; y < k_height; ++y)
  {
    for (int x = 0; x < k_width; ++x)
    {
      for (int c = 0; c < channels; ++c)
      {
        // The unsigned product wraps modulo 2^32 by definition. The seed steps once a channel,
        // alpha included, so the RGBA picture's colours carry different noise from the RGB one's.
        seed = seed * 1664525u + 1013904223u;
        // The waves stay within 128 +/- 90 and the noise within -8 to 8, so colour values lie
        // between 30 and 226 and the clamp below is just a guard.
        double v = 128 + 90 * std::sin(x * 0.013 + c) * std::cos(y * 0.017 - c) + ((seed >> 24) % 17) - 8;
        // Alpha replaces the wave with a diagonal ramp: x + y = 0 gives 255, 255 gives 0, and 256
        // starts again at 255.
        if (c == 3)
          v = 255 - (x + y) % 256;
        pixels[((size_t)y * k_width + x) * channels + c] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  return pixels;
}

void write_png(const std::string& path, int channels)
{
  std::vector<unsigned char> pixels = picture(channels);
  // libpng wants the structure zeroed, with the version set, before its first call.
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = k_width;
  image.height = k_height;
  image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  // The zero row stride tells libpng that rows are packed without padding, as picture() lays them
  // out. The call returns zero on failure, and the throw keeps benchmarks from running on a
  // missing file.
  if (!png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr))
    throw std::runtime_error("cannot write " + path);
}

void write_jpeg(const std::string& path)
{
  std::vector<unsigned char> pixels = picture(3);
  FILE* file = fopen(path.c_str(), "wb");
  if (!file)
    throw std::runtime_error("cannot write " + path);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  // The standard error manager ends the process on a fatal libjpeg error, so the calls below need
  // no result checks.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = k_width;
  cinfo.image_height = k_height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults are derived from in_color_space, so it has to be set first. Quality comes after,
  // because the defaults would overwrite its tables.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline itself; it serves as both loop counter and row
  // index.
  while (cinfo.next_scanline < cinfo.image_height)
  {
    JSAMPROW row = &pixels[(size_t)cinfo.next_scanline * k_width * 3];
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  fclose(file);
}

// Builds the pictures and the archive on the first call and returns the same set afterwards. main
// calls it before any benchmark is registered, so the building is never timed.
const bench_files& files()
{
  static bench_files f;
  if (f.folder.empty())
  {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/zel-image-bench.XXXXXX";
    if (!mkdtemp(pattern))
      throw std::runtime_error("no temporary folder");
    f.folder = pattern;
    f.png_rgb = f.folder + "/rgb.png";
    f.png_rgba = f.folder + "/rgba.png";
    f.jpeg = f.folder + "/photo.jpg";
    f.archive = f.folder + "/images.zel";
    write_png(f.png_rgb, 3);
    write_png(f.png_rgba, 4);
    write_jpeg(f.jpeg);
    zelf writer;
    writer.archive_create(f.archive.c_str());
    // The entries are stored under bare names, which the archive benchmarks pass to the readers.
    // The loose files must be written before this point, as they are the source of the entries.
    for (const char* name : { "rgb.png", "rgba.png", "photo.jpg" })
      writer.archive_add_file(zel_string(name), nullptr, 0, zel_string((f.folder + "/" + name).c_str()));
    writer.archive_close();
  }
  return f;
}

// Unlinks the files first, since rmdir removes just an empty folder.
void remove_files()
{
  const bench_files& f = files();
  for (const std::string& path : { f.png_rgb, f.png_rgba, f.jpeg, f.archive })
    unlink(path.c_str());
  rmdir(f.folder.c_str());
}

// ---------------------------------------------------------------------------------------------

void png_reader(benchmark::State& state, const std::string& path, size_t pixel_bytes)
{
  // No archive is loaded into this object, so the reader goes to the loose file at the given path.
  // It is built once, outside the timing.
  zelf plain;
  for (auto _ : state)
  {
    pngRawInfo info = {};
    if (pngLoadRaw(path.c_str(), &info, &plain) != 1)
    {
      state.SkipWithError("decode failed");
      // Google Benchmark requires leaving the loop after SkipWithError.
      break;
    }
    benchmark::DoNotOptimize(info.Data);
    // The caller owns both buffers and releases them with free, inside the timed loop as the
    // libpng reference does. A null pointer is fine for free.
    free(info.Data);
    free(info.Palette);
  }
  // pixel_bytes has no influence on the decode; it just scales the reported bytes and must match
  // the picture's channel count.
  state.SetBytesProcessed(state.iterations() * k_width * k_height * pixel_bytes);
}

void png_reader_archive(benchmark::State& state, const char* entry, size_t pixel_bytes)
{
  zelf archive;
  // The archive is opened once before the loop, so its opening is not part of the time for an
  // entry.
  archive.archive_load(files().archive.c_str(), true);
  for (auto _ : state)
  {
    pngRawInfo info = {};
    if (pngLoadRaw(entry, &info, &archive) != 1)
    {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(info.Data);
    free(info.Data);
    free(info.Palette);
  }
  state.SetBytesProcessed(state.iterations() * k_width * k_height * pixel_bytes);
}

// Both references allocate a fresh pixel buffer per image, as the readers do: a decode yields
// a new image.
void png_libpng(benchmark::State& state, const std::string& path, size_t pixel_bytes)
{
  for (auto _ : state)
  {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
    {
      state.SkipWithError("libpng cannot open the file");
      break;
    }
    // The format is chosen between the two read calls: PNG_IMAGE_SIZE depends on it, and the
    // second call converts to it.
    image.format = pixel_bytes == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    unsigned char* buffer = static_cast<unsigned char*>(malloc(PNG_IMAGE_SIZE(image)));
    if (!buffer || !png_image_finish_read(&image, nullptr, buffer, 0, nullptr))
    {
      free(buffer);
      state.SkipWithError("libpng decode failed");
      break;
    }
    benchmark::DoNotOptimize(buffer);
    free(buffer);
  }
  state.SetBytesProcessed(state.iterations() * k_width * k_height * pixel_bytes);
}

void jpeg_reader(benchmark::State& state)
{
  zelf plain;
  const zel_string name(files().jpeg.c_str());
  for (auto _ : state)
  {
    // A new decoder for each round keeps its construction and destruction in the timing, like the
    // buffer handling in the libjpeg reference.
    CJPEGTest jpeg;
    zel_string error;
    if (jpeg.LoadJPEG(name, error, &plain) != 1)
    {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(jpeg.Pixels);
  }
  state.SetBytesProcessed(state.iterations() * k_width * k_height * 3);
}

void jpeg_reader_archive(benchmark::State& state)
{
  zelf archive;
  archive.archive_load(files().archive.c_str(), true);
  // Must equal the entry name given when files() filled the archive.
  const zel_string name("photo.jpg");
  for (auto _ : state)
  {
    CJPEGTest jpeg;
    zel_string error;
    if (jpeg.LoadJPEG(name, error, &archive) != 1)
    {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(jpeg.Pixels);
  }
  state.SetBytesProcessed(state.iterations() * k_width * k_height * 3);
}

void jpeg_libjpeg(benchmark::State& state)
{
  for (auto _ : state)
  {
    // Opening and closing stay inside the loop because the reader is also handed a path and not an
    // open file.
    FILE* file = fopen(files().jpeg.c_str(), "rb");
    if (!file)
    {
      state.SkipWithError("cannot open the file");
      break;
    }
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // output_width and output_height are valid after jpeg_start_decompress. Three bytes a pixel
    // fits because libjpeg decodes a colour JPEG to RGB by default.
    unsigned char* buffer = new unsigned char[(size_t)cinfo.output_width * cinfo.output_height * 3];
    while (cinfo.output_scanline < cinfo.output_height)
    {
      JSAMPROW row = &buffer[(size_t)cinfo.output_scanline * cinfo.output_width * 3];
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    // Finishing is allowed once all scanlines have been read, which the loop above ensures.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    fclose(file);
    benchmark::DoNotOptimize(buffer);
    delete[] buffer;
  }
  state.SetBytesProcessed(state.iterations() * k_width * k_height * 3);
}

// ---------------------------------------------------------------------------------------------

// The console output, plus the time of every run kept for the closing comparison.
class comparing_reporter : public benchmark::ConsoleReporter
{
public:
  // Wall-clock seconds per iteration, keyed by full benchmark name. ReportRuns fills it during the
  // run and compare reads it afterwards.
  std::map<std::string, double> seconds;

  void ReportRuns(const std::vector<Run>& runs) override
  {
    for (const Run& run : runs)
    {
      // Aggregates such as means and failed runs are left out, and the iteration test guards the
      // division. With repetitions, the last one replaces those before it.
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
        seconds[run.benchmark_name()] = run.real_accumulated_time / (double)run.iterations;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints nothing if either time is absent, as when a filter left that benchmark out. The
  // megabytes cancel in the percentage: 10 ms for the reader against 5 ms for the library gives 50
  // %.
  void compare(const char* what, const std::string& ours, const std::string& reference, double megabytes)
  {
    if (!seconds.count(ours) || !seconds.count(reference))
      return;
    double a = megabytes / seconds[ours], b = megabytes / seconds[reference];
    printf("%-10s reader %8.1f MB/s   library %8.1f MB/s   reader at %5.1f %% of the library\n", what, a, b,
           100.0 * a / b);
  }
};

}  // namespace

int main(int argc, char** argv)
{
  const bench_files& f = files();
  // These names are the keys the compare calls below look up. Options that extend the name, such
  // as UseRealTime with its "/real_time" suffix, would break the match unless both places change.
  benchmark::RegisterBenchmark("png_rgb/reader_zelf", png_reader, f.png_rgb, (size_t)3);
  benchmark::RegisterBenchmark("png_rgb/libpng_simplified", png_libpng, f.png_rgb, (size_t)3);
  benchmark::RegisterBenchmark("png_rgba/reader_zelf", png_reader, f.png_rgba, (size_t)4);
  benchmark::RegisterBenchmark("png_rgba/libpng_simplified", png_libpng, f.png_rgba, (size_t)4);
  benchmark::RegisterBenchmark("png_rgb/reader_zelf_archive", png_reader_archive, "rgb.png", (size_t)3);
  benchmark::RegisterBenchmark("jpeg/reader_zelf", jpeg_reader);
  benchmark::RegisterBenchmark("jpeg/libjpeg_stdio", jpeg_libjpeg);
  benchmark::RegisterBenchmark("jpeg/reader_zelf_archive", jpeg_reader_archive);

  benchmark::Initialize(&argc, argv);
  comparing_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  // Decimal megabytes: 2.359296 for RGB and 3.145728 for RGBA.
  const double mb3 = (double)k_width * k_height * 3 / 1e6, mb4 = (double)k_width * k_height * 4 / 1e6;
  printf("\nDecoded pixel bytes per second, same files, same run (archive reads add the LZMA decode "
         "of each entry and are shown above only):\n");
  reporter.compare("PNG RGB", "png_rgb/reader_zelf", "png_rgb/libpng_simplified", mb3);
  reporter.compare("PNG RGBA", "png_rgba/reader_zelf", "png_rgba/libpng_simplified", mb4);
  reporter.compare("JPEG", "jpeg/reader_zelf", "jpeg/libjpeg_stdio", mb3);
  benchmark::Shutdown();
  // Has to come after the last benchmark, since they open the files by path while running.
  remove_files();
  return 0;
}
