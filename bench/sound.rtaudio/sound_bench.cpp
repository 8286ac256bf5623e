// The 512-point transform beside FFTW's single-precision real transform, the whole capture
// callback per 512-frame block beside the 11.6 ms that the block lasts, and each listener's
// run per frame beside the bare analysis it wraps and a 60 Hz frame.

#include "core/zel_module_engine_info.h"
#include "fftreal/fftreal.h"
#include "module/zel_module_param.h"
#include "zel_listener_mediaplayer.h"
#include "zel_listener_pulse.h"
#include "zel_sound_analysis.h"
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

constexpr double frame_seconds = 1.0 / 60.0;

void frame_counters(benchmark::State& state, double elapsed)
{
  const double per_run = elapsed / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["frame_budget_percent"] = 100.0 * per_run / frame_seconds;
}

// Reference for the listener of host audio: the analysis alone (ring, transform, magnitudes,
// level, spectrum and bands), without parameters.
void BM_HostAnalysis_Frame(benchmark::State& state)
{
  std::vector<float> host = random_block();
  host.push_back(0.0f);
  zel_mediaplayer_analyser analyser;
  float wave[n];
  float spectrum[n];
  float octaves[zel_sound_octave_count];
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(analyser.analyse(host.data(), host.size(), 0.4f, wave, spectrum));
    zel_sound_octaves_halfstep(spectrum, octaves);
    benchmark::DoNotOptimize(octaves);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_HostAnalysis_Frame);

// The listener of host audio as the engine runs it once a frame: the analysis of the host's
// 513 floats and the publication of every output.
void BM_MediaPlayerListener_Run(benchmark::State& state)
{
  std::vector<float> samples = random_block();
  zel_engine_float_array host;
  for (std::size_t i = 0; i < samples.size(); ++i)
  {
    host.array[i] = samples[i];
  }
  host.array[n] = 0.0f;
  zel_module_engine_info info;
  info.set_float_array(0, &host);
  zel_module_param_list in;
  zel_module_param_list out;
  zel_listener_mediaplayer listener;
  listener.engine_info = &info;
  listener.declare_params(in, out);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
  {
    listener.run();
    benchmark::ClobberMemory();
  }
  frame_counters(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  listener.on_delete();
}
BENCHMARK(BM_MediaPlayerListener_Run);

// The capture listener once a frame: taking the latest block and copying it into its own
// arrays (no stream runs; the block is the initial one).
void BM_CaptureListener_Run(benchmark::State& state)
{
  zel_module_engine_info info;
  zel_module_param_list in;
  zel_module_param_list out;
  zel_listener_pulse listener;
  listener.engine_info = &info;
  listener.declare_params(in, out);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
  {
    listener.run();
    benchmark::ClobberMemory();
  }
  frame_counters(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  listener.on_delete();
}
BENCHMARK(BM_CaptureListener_Run);

}  // namespace

BENCHMARK_MAIN();
