// The playback callback per 64-frame buffer with 1, 8 and 32 playing stereo channels, beside a
// plain loop that sums the same samples with the same gains, and as a share of the 1.45 ms
// that a buffer lasts.

#include "zel_sound_mixer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int frames = 64;
// 64 / 44100 s is about 1.451 ms, the time in which a buffer must be ready.
constexpr double buffer_seconds = frames / 44100.0;
// Ten seconds of interleaved stereo, 882,000 values of 16 bits, counting left and right
// separately.
constexpr std::uint64_t entries = 2 * 44100 * 10;

// The same seed gives the same values, and both benchmarks use c + 1 for channel c, so they mix
// identical data.
std::vector<std::int16_t> noise(unsigned seed)
{
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-3000, 3000);
  std::vector<std::int16_t> v(entries);
  for (std::int16_t& x : v)
  {
    x = static_cast<std::int16_t>(d(rng));
  }
  return v;
}

void budget(benchmark::State& state, double elapsed)
{
  // The lower bound of 1 keeps the division defined when no iteration has run.
  const double per_buffer = elapsed / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["buffer_budget_us"] = buffer_seconds * 1e6;
  state.counters["budget_percent"] = 100.0 * per_buffer / buffer_seconds;
}

void BM_PlayCallback(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<zel_sample_raw>> samples;
  // The mixer is a global shared by every run, so each run starts from an empty channel list.
  main_mixer.channel_list.set_used(0);
  for (int c = 0; c < n; ++c)
  {
    std::unique_ptr<zel_sample_raw> s(new zel_sample_raw);
    for (std::int16_t v : noise(c + 1))
    {
      s->data.push_back(v);
    }
    s->channels = 2;
    s->pitch = 1.0;
    s->gain = 0.5 + 0.01 * c;
    s->playing = 1;
    // The mixer gets a bare pointer; the samples vector stays the owner and must outlive the
    // channel list's use of it.
    main_mixer.add(s.get());
    samples.push_back(std::move(s));
  }
  std::int16_t out[2 * frames];
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
  {
    play_callback(out, nullptr, frames, 0.0, 0, nullptr);
    benchmark::DoNotOptimize(out);
    // The channels start together at the same pitch, so the first one's position stands for all.
    // Past 441,000 they are all set back to 0 and keep playing.
    if (samples[0]->position.load() > entries / 2)
    {
      for (auto& s : samples)
      {
        s->position = 0.0;
      }
    }
  }
  budget(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  // The samples are freed on return, so their pointers are taken out of the global mixer first.
  main_mixer.channel_list.set_used(0);
}
BENCHMARK(BM_PlayCallback)->Arg(1)->Arg(8)->Arg(32);

// Reference: the same samples and gains summed by a plain loop over whole frames, clamped and
// rounded the same way.
void BM_PlainMixLoop(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  std::vector<std::vector<std::int16_t>> data;
  std::vector<float> gains;
  for (int c = 0; c < n; ++c)
  {
    data.push_back(noise(c + 1));
    gains.push_back(static_cast<float>(0.5 + 0.01 * c));
  }
  const float k = 1.0f / 32767.0f;
  std::int16_t out[2 * frames];
  std::uint64_t frame = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
  {
    for (int f = 0; f < frames; ++f, ++frame)
    {
      // The read starts 64 frames in. As the frame counter is set back once it passes 220,500, the
      // highest index stays near 441,200, well inside the 882,000 values.
      const std::uint64_t i = 2 * (frame + 64);
      for (int side = 0; side < 2; ++side)
      {
        float sum = 0.0f;
        for (int c = 0; c < n; ++c)
        {
          sum += gains[c] * (static_cast<float>(data[c][i + side]) * k);
        }
        // Clamping comes before the conversion, because a sum of many channels can leave the
        // 16-bit range. A sum of 1.2 becomes 1.0 and is written as 32767.
        sum = std::min(1.0f, std::max(-1.0f, sum));
        out[2 * f + side] = static_cast<std::int16_t>(std::lround(static_cast<double>(sum) * 32767.0));
      }
    }
    benchmark::DoNotOptimize(out);
    if (frame > entries / 4)
    {
      frame = 0;
    }
  }
  budget(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}
BENCHMARK(BM_PlainMixLoop)->Arg(1)->Arg(8)->Arg(32);

}  // namespace

BENCHMARK_MAIN();
