// Loading a sample: an Ogg stream of 60 s of stereo tones at 48 kHz (encoded by oggenc at start)
// through the Ogg loader, beside stb_vorbis_decode_memory of the same bytes; and a raw file of
// sample_bytes through the raw loader, beside reading the same file with fread. Printed: each
// beside its reference, and the load of a stream of tones that decodes to sample_bytes
// (5.8 minutes), extrapolated from the 60 s. With --benchmark_repetitions=N the least of the
// runs is printed: other work on the machine only adds time.

#include "foundation/zel_limits.h"
#include "zel_sound_mixer.h"
#include "zelfst/zelf.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int rate = 48000;
constexpr int seconds = 60;
// The trailing slash is needed, since path() only joins the folder and the name.
const std::string folder = "/tmp/zelu-sample-load-bench/";

std::string path(const char* name)
{
  return folder + name;
}

// Chords that move and a little noise, so that the encoder has something to code.
bool encode_tones()
{
  std::system(("mkdir -p " + folder).c_str());
  // The input is headerless PCM, so the options must state what the loop below writes: 16 bits,
  // two channels, and the rate. The last "-" makes the encoder read from the pipe.
  const std::string command = std::string(ZEL_BENCH_OGGENC) + " -Q -r -B 16 -C 2 -R " + std::to_string(rate) +
                              " -o " + path("tones.ogg") + " -";
  FILE* encoder = popen(command.c_str(), "w");
  if (encoder == nullptr)
  {
    return false;
  }
  // A fixed start value makes the noise, and so the encoded stream, the same on every run. The
  // generator relies on unsigned arithmetic wrapping at 32 bits.
  std::uint32_t noise = 1;
  std::vector<std::int16_t> block(2 * rate);
  for (int s = 0; s < seconds; ++s)
  {
    for (int i = 0; i < rate; ++i)
    {
      // Time runs on across the one-second blocks rather than starting again at 0.
      const double t = s + static_cast<double>(i) / rate;
      // The pitch rises by a semitone each second and returns after twelve: 220 Hz at s = 0, about
      // 233 Hz at s = 1, and 220 Hz again at s = 12.
      const double f = 220.0 * std::pow(2.0, (s % 12) / 12.0);
      noise = noise * 1664525u + 1013904223u;
      // The upper 16 bits are mapped to the range from -0.5 to just under 0.5.
      const double n = static_cast<double>(noise >> 16) / 65536.0 - 0.5;
      // The amplitudes add up to at most 0.3 + 0.2 + 0.025 = 0.525, about 17,200 after scaling, so
      // the conversion to 16 bits cannot overflow.
      const double left = 0.3 * std::sin(2 * M_PI * f * t) + 0.2 * std::sin(2 * M_PI * 1.5 * f * t) + 0.05 * n;
      const double right = 0.3 * std::sin(2 * M_PI * 1.25 * f * t) + 0.2 * std::sin(2 * M_PI * 2 * f * t) + 0.05 * n;
      block[2 * i] = static_cast<std::int16_t>(left * 32767);
      block[2 * i + 1] = static_cast<std::int16_t>(right * 32767);
    }
    std::fwrite(block.data(), sizeof(std::int16_t), block.size(), encoder);
  }
  // pclose waits for the encoder to end, so the file is complete on return, and a nonzero exit
  // status counts as failure.
  return pclose(encoder) == 0;
}

bool write_raw()
{
  FILE* f = std::fopen(path("limit.raw").c_str(), "wb");
  if (f == nullptr)
  {
    return false;
  }
  std::vector<char> zeros(1 << 20, 0);
  // Blocks of 1 MiB are written until the limit is reached, so the size is sample_bytes rounded up
  // to a whole block.
  for (std::uint64_t done = 0; done < zel_limits::sample_bytes.value; done += zeros.size())
  {
    std::fwrite(zeros.data(), 1, zeros.size(), f);
  }
  return std::fclose(f) == 0;
}

// A file that can't be opened and one that is read short both give an empty vector, so callers
// test for that alone.
std::vector<unsigned char> read_file(const std::string& name)
{
  std::vector<unsigned char> bytes;
  FILE* f = std::fopen(name.c_str(), "rb");
  if (f == nullptr)
  {
    return bytes;
  }
  std::fseek(f, 0, SEEK_END);
  bytes.resize(static_cast<std::size_t>(std::ftell(f)));
  std::fseek(f, 0, SEEK_SET);
  if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
  {
    bytes.clear();
  }
  std::fclose(f);
  return bytes;
}

// S needs a filesystem pointer, load_filename and a data array with elements and used. One object
// is loaded again in each iteration, so replacing the previous data is part of the time.
template <class S>
void load(benchmark::State& state, const char* name)
{
  zelf fs;
  fs.set_base_path(zel_string(folder.c_str()));
  S sample;
  sample.filesystem = &fs;
  for (auto _ : state)
  {
    sample.load_filename(zel_string(name));
    benchmark::DoNotOptimize(sample.data.elements);
  }
  // A load that left no data would otherwise look very fast; marked as an error, it is kept out of
  // the closing comparison.
  if (sample.data.used == 0)
  {
    state.SkipWithError("nothing loaded");
  }
  // An entry of data is a 16-bit value, hence two bytes each.
  state.counters["bytes"] = static_cast<double>(sample.data.used * 2);
}

void BM_ogg_loader(benchmark::State& state)
{
  load<zel_sample_ogg>(state, "tones.ogg");
}
BENCHMARK(BM_ogg_loader)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_decode_memory(benchmark::State& state)
{
  // The file is read before the loop, so this reference measures decoding from memory without any
  // file access.
  const std::vector<unsigned char> bytes = read_file(path("tones.ogg"));
  int samples = 0;
  for (auto _ : state)
  {
    int channels = 0, file_rate = 0;
    short* out = nullptr;
    samples = stb_vorbis_decode_memory(bytes.data(), static_cast<int>(bytes.size()), &channels, &file_rate, &out);
    // The decoder allocates a new output buffer on every call and leaves it to the caller, so it
    // is freed in each iteration.
    std::free(out);
  }
  if (samples <= 0)
  {
    state.SkipWithError("stb_vorbis_decode_memory failed");
  }
}
BENCHMARK(BM_decode_memory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_raw_loader(benchmark::State& state)
{
  load<zel_sample_raw>(state, "limit.raw");
}
BENCHMARK(BM_raw_loader)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_fread(benchmark::State& state)
{
  for (auto _ : state)
  {
    // Opening, sizing, allocating and closing are repeated each time and count as part of the
    // reference.
    std::vector<unsigned char> bytes = read_file(path("limit.raw"));
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_fread)->Unit(benchmark::kMillisecond)->UseRealTime();

class comparing_reporter : public benchmark::ConsoleReporter
{
public:
  void ReportRuns(const std::vector<Run>& runs) override
  {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
    {
      if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred)
      {
        const auto known = times_.find(r.benchmark_name());
        const double t = r.GetAdjustedRealTime();
        if (known == times_.end() || t < known->second)
        {
          times_[r.benchmark_name()] = t;
        }
      }
    }
  }
  void Finalize() override
  {
    ConsoleReporter::Finalize();
    const double ogg = time("BM_ogg_loader"), memory = time("BM_decode_memory");
    if (ogg > 0 && memory > 0)
    {
      // Stereo at 16 bits takes 4 bytes a frame, so the 60 s decode to 4 x 48,000 x 60 =
      // 11,520,000 bytes. The time is scaled in proportion: a limit of twice that size would give
      // twice the measured time.
      const double at_limit = ogg * static_cast<double>(zel_limits::sample_bytes.value) / (4.0 * rate * seconds);
      std::printf("%d s of stereo at %d Hz: Ogg loader %.1f ms, stb_vorbis_decode_memory %.1f ms; a stream of "
                  "sample_bytes (%.1f minutes) loads in about %.0f ms\n",
                  seconds, rate, ogg, memory, zel_limits::sample_bytes.value / (4.0 * rate * 60), at_limit);
    }
    const double raw = time("BM_raw_loader"), read = time("BM_fread");
    if (raw > 0 && read > 0)
    {
      std::printf("raw file of sample_bytes: raw loader %.1f ms, fread %.1f ms\n", raw, read);
    }
  }

private:
  double time(const std::string& name) const
  {
    // UseRealTime adds this suffix to the reported names. A benchmark that was filtered out or
    // failed has no entry and gives 0, which makes Finalize skip its line.
    const auto t = times_.find(name + "/real_time");
    return t == times_.end() ? 0.0 : t->second;
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv)
{
  // Both files must exist before a benchmark runs. If the encoding fails, the raw file is not
  // attempted.
  if (!encode_tones() || !write_raw())
  {
    std::printf("sound_rtaudio_sample_load_bench: could not write its files under %s\n", folder.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  // Initialize takes its own options out of argv, so whatever is left over is unknown and ends the
  // program.
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
  {
    return 1;
  }
  comparing_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The folder is removed only after the last benchmark, since the loaders and BM_fread open their
  // files anew in each iteration.
  std::system(("rm -rf " + folder).c_str());
  return 0;
}
