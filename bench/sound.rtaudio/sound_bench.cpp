// The 512-point transform beside FFTW's single-precision real transform, and the whole capture
// callback per 512-frame block beside the 11.6 ms that the block lasts.

#include "fftreal/fftreal.h"
#include "zel_sound_capture.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int n = 512;
constexpr double block_seconds = 512.0 / 44100.0;

std::vector<float> random_block()
{
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
  std::vector<float> x(n);
  for (float& v : x)
  {
    v = uni(rng);
  }
  return x;
}

void BM_FFTReal_512(benchmark::State& state)
{
  FFTReal fft(n);
  std::vector<float> x = random_block();
  std::vector<float> f(n);
  for (auto _ : state)
  {
    fft.do_fft(f.data(), x.data());
    benchmark::DoNotOptimize(f.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FFTReal_512);

// Reference: FFTW's real-to-complex transform, planned with FFTW_MEASURE.
void BM_FFTW_r2c_512(benchmark::State& state)
{
  float* in = fftwf_alloc_real(n);
  fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
  const std::vector<float> x = random_block();
  std::copy(x.begin(), x.end(), in);
  for (auto _ : state)
  {
    fftwf_execute(plan);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  fftwf_destroy_plan(plan);
  fftwf_free(out);
  fftwf_free(in);
}
BENCHMARK(BM_FFTW_r2c_512);

// Reference with the same layout as FFTReal's (real parts, then the imaginary ones).
void BM_FFTW_r2hc_512(benchmark::State& state)
{
  float* in = fftwf_alloc_real(n);
  float* out = fftwf_alloc_real(n);
  fftwf_plan plan = fftwf_plan_r2r_1d(n, in, out, FFTW_R2HC, FFTW_MEASURE);
  const std::vector<float> x = random_block();
  std::copy(x.begin(), x.end(), in);
  for (auto _ : state)
  {
    fftwf_execute(plan);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  fftwf_destroy_plan(plan);
  fftwf_free(out);
  fftwf_free(in);
}
BENCHMARK(BM_FFTW_r2hc_512);

// The stream callback as RtAudio calls it, one 512-frame stereo block per call: scaling, ring,
// transform, magnitudes, level, spectrum, bands and the hand-over to the render thread.
// budget_percent is the callback's time in percent of the block's 11.6 ms.
void BM_CaptureCallback_Block(benchmark::State& state)
{
  std::mt19937 rng(2);
  std::uniform_int_distribution<int> sample(-20000, 20000);
  std::vector<std::int16_t> block(2 * n);
  for (std::int16_t& s : block)
  {
    s = static_cast<std::int16_t>(sample(rng));
  }
  fftr = new FFTReal(n);
  pa_audio_data.gain = 1.0f;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
  {
    record(nullptr, block.data(), n, 0.0, 0, nullptr);
    benchmark::ClobberMemory();
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  delete fftr;
  fftr = nullptr;
  const double per_block = elapsed / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["block_budget_us"] = block_seconds * 1e6;
  state.counters["budget_percent"] = 100.0 * per_block / block_seconds;
}
BENCHMARK(BM_CaptureCallback_Block);

}  // namespace

BENCHMARK_MAIN();
