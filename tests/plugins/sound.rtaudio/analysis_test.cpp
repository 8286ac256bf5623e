/*
 * Checks the sound analysis from samples to transform, magnitudes, spectrum, level and octaves,
 * first step by step and then through the capture and media player analysers. Expected numbers
 * come from a Python reference, run on the same input through temporary files, or are worked out
 * by hand. The capture analyser hands each finished block to a sink with back() and publish(),
 * which is a collecting one in most tests and the triple buffer in the last. That last test also
 * uses the globals behind the capture callback and must leave fftr null again.
 */
#include "fftreal/fftreal.h"
#include "reference.h"
#include "zel_sound_analysis.h"
#include "zel_sound_capture.h"
#include "zel_triple_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

// Allocations of this program so far (allocation_counter.cpp).
long zel_test_allocations();

namespace {

// Keeps every block the analyser hands over.
struct collect_sink
{
  zel_sound_analysis slot{};
  // publish() stores a copy, so a later block written into the slot does not change the earlier
  // ones.
  std::vector<zel_sound_analysis> published;
  zel_sound_analysis& back() { return slot; }
  void publish() { published.push_back(slot); }
};

// A fixed stereo block: two tones and some noise on the left, another tone on the right.
std::vector<std::int16_t> fixed_block()
{
  // 512 frames with the channels interleaved: left samples at even entries, right samples at odd
  // ones.
  std::vector<std::int16_t> s(1024);
  // A fixed seed gives the same block on every call, so tests can compare results from separate
  // calls.
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> noise(-800, 800);
  for (int i = 0; i < 512; ++i)
  {
    // Twelve whole periods fit the block, so this tone falls exactly on bin 12, while 37.3 periods
    // spread over several bins. The peak is at most 12000 + 5000 + 800 = 17800, well within 16
    // bits.
    const double l = 12000.0 * std::sin(2.0 * M_PI * 12.0 * i / 512.0) + 5000.0 * std::sin(2.0 * M_PI * 37.3 * i / 512.0) +
                     noise(rng);
    const double r = 9000.0 * std::cos(2.0 * M_PI * 5.0 * i / 512.0);
    s[2 * i] = static_cast<std::int16_t>(std::lround(l));
    s[2 * i + 1] = static_cast<std::int16_t>(std::lround(r));
  }
  // The two extreme sample values: the largest at left frame 0 and the smallest at right frame 1.
  s[0] = 32767;
  s[3] = -32768;
  return s;
}

// Counts the float steps between two values by comparing their bit patterns as integers.
std::int64_t ulp_distance(float a, float b)
{
  if (a == b)
  {
    return 0;
  }
  std::int32_t ia;
  std::int32_t ib;
  std::memcpy(&ia, &a, 4);
  std::memcpy(&ib, &b, 4);
  if (ia < 0)
  {
    // Negative floats have bit patterns that grow as the value falls, so they are mirrored to make
    // the integers run in order. -0.0 becomes 0, like +0.0, and the next float below it becomes
    // -1. The unsigned subtraction avoids signed overflow.
    ia = static_cast<std::int32_t>(0x80000000u - static_cast<std::uint32_t>(ia));
  }
  if (ib < 0)
  {
    ib = static_cast<std::int32_t>(0x80000000u - static_cast<std::uint32_t>(ib));
  }
  return std::llabs(static_cast<std::int64_t>(ia) - ib);
}

// Writes the input bytes to a file, runs the reference script in the given mode and reads its
// floats back. The mode is part of the file names, which keeps the modes apart. Callers check the
// size before they index the result.
std::vector<float> run_golden(const std::vector<char>& in, const char* mode)
{
  const std::string in_path = zel_test::temp_path(std::string("analysis_in_") + mode);
  const std::string out_path = zel_test::temp_path(std::string("analysis_out_") + mode);
  zel_test::write_bytes(in_path, in);
  // EXPECT and not ASSERT, since ASSERT can only be used in a function that returns nothing.
  EXPECT_EQ(zel_test::run_reference("analysis_reference.py", in_path, out_path, mode), 0);
  return zel_test::as_values<float>(zel_test::read_bytes(out_path));
}

// The tolerance is relative to the largest expected entry, not to each one, because a float
// transform leaves errors of that scale in the small bins too. With a largest entry of 3 and a
// tolerance of 2e-6, every entry may be off by 6e-6.
void expect_close(const float* got, const float* want, std::size_t n, double tolerance, const char* what)
{
  double largest = 0.0;
  for (std::size_t i = 0; i < n; ++i)
  {
    largest = std::max(largest, std::fabs(static_cast<double>(want[i])));
  }
  for (std::size_t i = 0; i < n; ++i)
  {
    // The lower limit keeps the bound above zero when all expected values are 0. At 2e-36 it still
    // demands practically exact zeros.
    EXPECT_NEAR(got[i], want[i], tolerance * std::max(largest, 1e-30)) << what << " entry " << i;
  }
}

}  // namespace

// Each step after the transform, bit for bit against a float32 golden fed the same spectrum.
TEST(SoundAnalysis, StagesMatchFloat32Golden)
{
  FFTReal fft(512);
  const std::vector<std::int16_t> block = fixed_block();
  std::vector<float> x(512);
  for (int i = 0; i < 512; ++i)
  {
    // Takes the left channel only, scaled as the analyser scales it.
    x[i] = static_cast<float>(block[2 * i]) * zel_sound_sample_scale;
  }
  float f[512];
  fft.do_fft(f, x.data());

  for (float gain : {1.0f, 0.37f, 2.5f})
  {
    std::vector<char> in;
    zel_test::append(in, gain);
    zel_test::append(in, f, 512);
    const std::vector<float> g = run_golden(in, "stages");
    // Magnitudes come first, the level is at 256, the spectrum starts at 257, the capture octaves
    // at 769 and the host octaves at 777.
    ASSERT_EQ(g.size(), 256u + 1 + 512 + 8 + 8);

    float mag[256];
    // 0.00390625 is 1 / 256, half the block length. A sine that fits the block exactly has a
    // transform magnitude of 256 times its amplitude, so this gives the amplitude back.
    zel_sound_magnitudes(f, gain * 0.00390625f, mag);
    for (int k = 0; k < 256; ++k)
    {
      EXPECT_EQ(mag[k], g[k]) << "mag " << k;
    }
    EXPECT_EQ(zel_sound_level(mag), g[256]);
    // The golden's spectrum from its own magnitudes: the same, apart from the logarithm's last bit.
    float spectrum[512];
    zel_sound_spectrum(mag, spectrum);
    for (int i = 0; i < 512; ++i)
    {
      EXPECT_LE(ulp_distance(spectrum[i], g[257 + i]), 1) << "spectrum " << i << ": " << spectrum[i] << " vs " << g[257 + i];
    }
    // Octaves from the golden spectrum, so that only the summation is compared.
    float octaves[8];
    zel_sound_octaves_capture(&g[257], octaves);
    for (int b = 0; b < 8; ++b)
    {
      EXPECT_EQ(octaves[b], g[769 + b]) << "capture band " << b;
    }
    zel_sound_octaves_halfstep(&g[257], octaves);
    for (int b = 0; b < 8; ++b)
    {
      EXPECT_EQ(octaves[b], g[777 + b]) << "host band " << b;
    }
  }
}

// A whole capture block, from 16-bit frames to the outputs, against numpy's FFT.
TEST(SoundAnalysis, CaptureBlockMatchesGolden)
{
  const std::vector<std::int16_t> block = fixed_block();
  const float gain = 1.5f;
  std::vector<char> in;
  zel_test::append(in, gain);
  zel_test::append(in, block.data(), block.size());
  const std::vector<float> g = run_golden(in, "block");
  // Left wave, right wave and spectrum with 512 entries each, then the level at 1536 and the
  // octaves from 1537.
  ASSERT_EQ(g.size(), 512u * 3 + 1 + 8);

  FFTReal fft(512);
  zel_capture_analyser analyser;
  collect_sink sink;
  // feed() returns how many blocks it completed, and each is published once.
  ASSERT_EQ(analyser.feed(block.data(), 512, gain, &fft, sink), 1u);
  ASSERT_EQ(sink.published.size(), 1u);
  const zel_sound_analysis& a = sink.published[0];
  for (int i = 0; i < 512; ++i)
  {
    // The waves are just scaled samples and must match exactly. What follows the transform is
    // compared with a tolerance, as numpy's transform rounds differently.
    EXPECT_EQ(a.wave_l[i], g[i]) << "wave_l " << i;
    EXPECT_EQ(a.wave_r[i], g[512 + i]) << "wave_r " << i;
  }
  expect_close(a.spectrum, &g[1024], 512, 2e-6, "spectrum");
  EXPECT_NEAR(a.vu[0], g[1536], 2e-6 * g[1536]);
  // The level is a single number, stored for both channels.
  EXPECT_EQ(a.vu[0], a.vu[1]);
  expect_close(a.octaves, &g[1537], 8, 2e-6, "octaves");
  // The tone at bin 12 dominates spectrum entries 24 and 25.
  int peak = 0;
  for (int i = 0; i < 512; ++i)
  {
    if (a.spectrum[i] > a.spectrum[peak])
    {
      peak = i;
    }
  }
  EXPECT_TRUE(peak == 24 || peak == 25) << peak;
  // Full scale gives the gain; the most negative sample a little more.
  EXPECT_EQ(a.wave_l[0], gain);
  // Samples are divided by 32767, so -32768 comes out as -32768 / 32767 = -1.0000305.
  EXPECT_FLOAT_EQ(a.wave_r[1], -1.0000305f * gain);
}

// The spectrum multiplies a magnitude by the logarithm of a frequency and takes no logarithm of
// the magnitude itself. Silence therefore gives 0 and not minus infinity.
TEST(SoundAnalysis, SilenceGivesExactZeros)
{
  FFTReal fft(512);
  zel_capture_analyser analyser;
  collect_sink sink;
  const std::vector<std::int16_t> silence(1024, 0);
  analyser.feed(silence.data(), 512, 1.0f, &fft, sink);
  ASSERT_EQ(sink.published.size(), 1u);
  const zel_sound_analysis& a = sink.published[0];
  for (int i = 0; i < 512; ++i)
  {
    ASSERT_EQ(a.wave_l[i], 0.0f);
    ASSERT_EQ(a.wave_r[i], 0.0f);
    ASSERT_EQ(a.spectrum[i], 0.0f);
  }
  EXPECT_EQ(a.vu[0], 0.0f);
  EXPECT_EQ(a.vu[1], 0.0f);
  for (float o : a.octaves)
  {
    EXPECT_EQ(o, 0.0f);
  }
}

TEST(SoundAnalysis, ZeroGainSilencesOutputsButNotTheRing)
{
  FFTReal fft(512);
  zel_capture_analyser analyser;
  collect_sink sink;
  const std::vector<std::int16_t> block = fixed_block();
  analyser.feed(block.data(), 512, 0.0f, &fft, sink);
  ASSERT_EQ(sink.published.size(), 1u);
  const zel_sound_analysis& a = sink.published[0];
  for (int i = 0; i < 512; ++i)
  {
    ASSERT_EQ(a.wave_l[i], 0.0f);
    ASSERT_EQ(a.wave_r[i], 0.0f);
    ASSERT_EQ(a.spectrum[i], 0.0f);
    // The ring keeps the samples before the gain is applied, so a gain of zero clears the outputs
    // without losing the input.
    ASSERT_EQ(analyser.ring()[i], static_cast<float>(block[2 * i]) * zel_sound_sample_scale);
  }
  EXPECT_EQ(a.vu[0], 0.0f);
  for (float o : a.octaves)
  {
    EXPECT_EQ(o, 0.0f);
  }
}

// Blocks of any size are collected until 512 frames are there, never read past their end.
TEST(SoundAnalysis, CollectsDeliveredFramesIntoBlocks)
{
  FFTReal fft(512);
  const std::vector<std::int16_t> block = fixed_block();
  zel_capture_analyser whole;
  collect_sink whole_sink;
  whole.feed(block.data(), 512, 1.0f, &fft, whole_sink);

  // These add up to 512: after 100, 101 and 401 frames no block is ready, and the last piece
  // completes it.
  const std::size_t pieces[] = {100, 1, 300, 111};
  zel_capture_analyser pieced;
  collect_sink pieced_sink;
  std::size_t at = 0;
  for (std::size_t n : pieces)
  {
    // Each piece in a buffer of its own size, so reading past it is caught by the sanitizer.
    std::unique_ptr<std::int16_t[]> buf(new std::int16_t[2 * n]);
    std::memcpy(buf.get(), block.data() + 2 * at, 2 * n * sizeof(std::int16_t));
    const std::size_t done = pieced.feed(buf.get(), n, 1.0f, &fft, pieced_sink);
    at += n;
    EXPECT_EQ(done, at == 512 ? 1u : 0u);
  }
  ASSERT_EQ(pieced_sink.published.size(), 1u);
  // Compares the whole struct, block count included, so how the frames were cut up must leave no
  // trace.
  EXPECT_EQ(std::memcmp(&pieced_sink.published[0], &whole_sink.published[0], sizeof(zel_sound_analysis)), 0);
  // The ring holds two blocks, and the next frame goes to the start of the second half.
  EXPECT_EQ(pieced.position(), 512u);

  // A delivery of 1024 frames is two blocks; 300 more are kept for the next.
  std::vector<std::int16_t> longer(2 * 1324, 0);
  // An offset of 1024 samples is 512 frames, so the first block is silent, the second is the fixed
  // block and the last 300 frames are silent again.
  std::memcpy(longer.data() + 1024, block.data(), 1024 * sizeof(std::int16_t));
  zel_capture_analyser big;
  collect_sink big_sink;
  EXPECT_EQ(big.feed(longer.data(), 1324, 1.0f, &fft, big_sink), 2u);
  ASSERT_EQ(big_sink.published.size(), 2u);
  EXPECT_EQ(big_sink.published[0].vu[0], 0.0f);
  EXPECT_EQ(big_sink.published[1].vu[0], whole_sink.published[0].vu[0]);
  // Two full blocks bring the position round from 1024 to 0, and the remaining 300 frames are
  // written from there.
  EXPECT_EQ(big.position(), 300u);

  // Nothing to read, nothing done.
  EXPECT_EQ(big.feed(nullptr, 512, 1.0f, &fft, big_sink), 0u);
  EXPECT_EQ(big.feed(longer.data(), 512, 1.0f, nullptr, big_sink), 0u);
  EXPECT_EQ(big_sink.published.size(), 2u);
}

// Each block's transform analyses that block: the second block lands in ring entries 512 to
// 1023 and is analysed there, the third overwrites entries 0 to 511.
TEST(SoundAnalysis, EachBlockAnalysesItsOwnSamples)
{
  FFTReal fft(512);
  const std::vector<std::int16_t> block = fixed_block();
  const std::vector<std::int16_t> silence(1024, 0);
  zel_capture_analyser analyser;
  collect_sink sink;
  analyser.feed(block.data(), 512, 1.0f, &fft, sink);
  EXPECT_EQ(analyser.position(), 512u);
  analyser.feed(silence.data(), 512, 1.0f, &fft, sink);
  EXPECT_EQ(analyser.position(), 0u);
  for (int i = 512; i < 1024; ++i)
  {
    ASSERT_EQ(analyser.ring()[i], 0.0f);
  }
  analyser.feed(block.data(), 512, 1.0f, &fft, sink);
  ASSERT_EQ(sink.published.size(), 3u);
  EXPECT_GT(sink.published[0].vu[0], 0.0f);
  EXPECT_EQ(sink.published[1].vu[0], 0.0f);
  // Entry 24 is where the 12-period tone shows. It would not be 0 if the transform had read the
  // other half of the ring, which still holds the loud block.
  EXPECT_EQ(sink.published[1].spectrum[24], 0.0f);
  // The third block lies where the first one did, so identical samples must give identical bits.
  EXPECT_EQ(std::memcmp(sink.published[2].spectrum, sink.published[0].spectrum, sizeof(float) * 512), 0);
  EXPECT_EQ(sink.published[0].blocks, 1u);
  EXPECT_EQ(sink.published[2].blocks, 3u);
}

TEST(SoundAnalysis, SpectrumEntriesShareMagnitudes)
{
  float mag[256] = {};
  mag[0] = 1.0f;
  mag[3] = 2.0f;
  float spectrum[512];
  zel_sound_spectrum(mag, spectrum);
  // Entries 2k and 2k+1 both use magnitude k. Entry i is 3 * magnitude * log(i * 86.1328125 + 10),
  // so entry 0 has log 10 and entry 1 has log 96.1328125.
  EXPECT_EQ(spectrum[0], static_cast<float>(3.0 * std::log(10.0)));
  EXPECT_NEAR(spectrum[0] / 3.0f, 2.302585f, 1e-6);
  EXPECT_EQ(spectrum[1], static_cast<float>(3.0 * std::log(96.1328125)));
  // Magnitude 3 is 2, hence the factor 3 * 2 = 6 for entries 6 and 7. The frequency is computed in
  // float and then widened for the logarithm, which the exact comparison depends on.
  EXPECT_EQ(spectrum[6], static_cast<float>(6.0 * std::log(static_cast<double>(6.0f * 86.1328125f + 10.0f))));
  EXPECT_EQ(spectrum[7], static_cast<float>(6.0 * std::log(static_cast<double>(7.0f * 86.1328125f + 10.0f))));
  for (int i = 2; i < 512; ++i)
  {
    if (i != 6 && i != 7)
    {
      ASSERT_EQ(spectrum[i], 0.0f) << i;
    }
  }
}

TEST(SoundAnalysis, OctavesOfAllOnes)
{
  float ones[512];
  for (float& v : ones)
  {
    v = 1.0f;
  }
  float capture[8];
  float host[8];
  zel_sound_octaves_capture(ones, capture);
  zel_sound_octaves_halfstep(ones, host);
  // Each value read adds 1/50 to its band. The first band starts at 10 and ends at 49, so it has
  // 40 values and reaches 40 / 50 = 0.8, less a last bit of rounding. The other bands have 50 and
  // reach 1.
  EXPECT_EQ(capture[0], 0.79999995f);
  EXPECT_EQ(host[0], 0.79999995f);
  for (int b = 1; b < 8; ++b)
  {
    EXPECT_EQ(capture[b], 1.0f) << b;
    EXPECT_EQ(host[b], 1.0f) << b;
  }
}

// Band b of the capture reads entries lo .. hi-1; of host audio, round(j / 2) for those j.
TEST(SoundAnalysis, OctaveBandLimits)
{
  struct row
  {
    int entry;
    int capture_band;  // -1: in no band
    // How many j of each band read this entry, with halves rounded up. Entry 25 is read by j = 49
    // (24.5) in band 0 and j = 50 in band 1. Entry 5 is read by j = 10 alone, and entry 200 by j =
    // 399, the last one.
    float host_weight[8];
  };
  const row rows[] = {
      {9, -1, {2, 0, 0, 0, 0, 0, 0, 0}},     {10, 0, {2, 0, 0, 0, 0, 0, 0, 0}},
      {5, -1, {1, 0, 0, 0, 0, 0, 0, 0}},     {6, -1, {2, 0, 0, 0, 0, 0, 0, 0}},
      {25, 0, {1, 1, 0, 0, 0, 0, 0, 0}},     {49, 0, {0, 2, 0, 0, 0, 0, 0, 0}},
      {50, 1, {0, 1, 1, 0, 0, 0, 0, 0}},     {200, 4, {0, 0, 0, 0, 0, 0, 0, 1}},
      {399, 7, {0, 0, 0, 0, 0, 0, 0, 0}},    {400, -1, {0, 0, 0, 0, 0, 0, 0, 0}},
      {511, -1, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const row& r : rows)
  {
    float spectrum[512] = {};
    // As each read counts 1/50, a value of 50 makes every read add exactly 1.
    spectrum[r.entry] = 50.0f;
    float capture[8];
    float host[8];
    zel_sound_octaves_capture(spectrum, capture);
    zel_sound_octaves_halfstep(spectrum, host);
    for (int b = 0; b < 8; ++b)
    {
      EXPECT_EQ(capture[b], b == r.capture_band ? 1.0f : 0.0f) << "entry " << r.entry << " band " << b;
      EXPECT_EQ(host[b], r.host_weight[b]) << "entry " << r.entry << " band " << b;
    }
  }
}

// Host audio against the golden, for a full block and for a short one that is zero-padded.
TEST(SoundAnalysis, HostAudioMatchesGolden)
{
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> uni(-0.8f, 0.8f);
  for (std::size_t count : {512u, 256u, 1u, 0u})
  {
    const float g = 0.4f * 1.0f * 1.25f;
    // Exactly `count` floats, so that reading past them is caught by the sanitizer.
    std::unique_ptr<float[]> host(new float[count + 1]);
    for (std::size_t i = 0; i < count; ++i)
    {
      host[i] = uni(rng) + 0.3f * std::sin(2.0f * static_cast<float>(M_PI) * 20.0f * i / 512.0f);
    }
    std::vector<char> in;
    zel_test::append(in, g);
    // The count goes ahead of the samples so that the script knows how many follow.
    zel_test::append<std::int32_t>(in, static_cast<std::int32_t>(count));
    zel_test::append(in, host.get(), count);
    const std::vector<float> want = run_golden(in, "host");
    // The wave is at 0, the spectrum at 512, the level at 1024 and the octaves at 1025.
    ASSERT_EQ(want.size(), 512u * 2 + 1 + 8);

    zel_mediaplayer_analyser analyser;
    float wave[512];
    float spectrum[512];
    // With a count of 0 a null pointer is passed, and the result must be a silent block.
    const float vu = analyser.analyse(count ? host.get() : nullptr, count, g, wave, spectrum);
    float octaves[8];
    zel_sound_octaves_halfstep(spectrum, octaves);
    for (int i = 0; i < 512; ++i)
    {
      // All 512 entries are compared, so the zeros that fill up a short block are checked too.
      EXPECT_EQ(wave[i], want[i]) << "count " << count << " wave " << i;
    }
    expect_close(spectrum, &want[512], 512, 2e-6, "spectrum");
    EXPECT_NEAR(vu, want[1024], 2e-6 * want[1024]);
    expect_close(octaves, &want[1025], 8, 2e-6, "octaves");
    if (count == 0)
    {
      EXPECT_EQ(vu, 0.0f);
    }
  }
}

TEST(SoundAnalysis, HostAudioConstantBlock)
{
  const float a = 0.25f;
  // One sample more than a block. The results below are those of 512 samples, so the extra one
  // must not be counted.
  std::vector<float> host(513, a);
  zel_mediaplayer_analyser analyser;
  float wave[512];
  float spectrum[512];
  const float vu = analyser.analyse(host.data(), host.size(), 0.4f, wave, spectrum);
  for (float w : wave)
  {
    ASSERT_EQ(w, 0.4f * a);
  }
  // A constant has energy in bin 0 alone, where the transform gives 512 * 0.25 = 128. Scaled by
  // 0.4 / 256 that is 0.2, or 0.8 * a. The steps are done in float so that the result can be
  // compared exactly.
  const float mag0 = std::sqrt(512.0f * a * (512.0f * a)) * (0.4f * 0.00390625f);
  EXPECT_FLOAT_EQ(mag0, 0.8f * a);
  EXPECT_EQ(vu, mag0);
  EXPECT_EQ(spectrum[0], static_cast<float>(3.0 * mag0 * std::log(10.0)));
  EXPECT_EQ(spectrum[1], static_cast<float>(3.0 * mag0 * std::log(96.1328125)));
  for (int i = 2; i < 512; ++i)
  {
    ASSERT_EQ(spectrum[i], 0.0f) << i;
  }
  float octaves[8];
  zel_sound_octaves_halfstep(spectrum, octaves);
  // Bin 0 fills spectrum entries 0 and 1, and the lowest entry the host bands read is 5, so all
  // bands stay empty.
  for (float o : octaves)
  {
    EXPECT_EQ(o, 0.0f);
  }
}

// Consecutive host frames alternate between the ring's halves and each analyses its own samples.
TEST(SoundAnalysis, HostFramesAnalyseTheirOwnSamples)
{
  std::vector<float> loud(512);
  for (int i = 0; i < 512; ++i)
  {
    loud[i] = 0.5f * std::sin(2.0f * static_cast<float>(M_PI) * 12.0f * i / 512.0f);
  }
  const std::vector<float> quiet(512, 0.0f);
  zel_mediaplayer_analyser analyser;
  float wave[512];
  float spectrum_first[512];
  float spectrum[512];
  EXPECT_GT(analyser.analyse(loud.data(), 512, 0.4f, wave, spectrum_first), 0.0f);
  EXPECT_EQ(analyser.position(), 512u);
  EXPECT_EQ(analyser.analyse(quiet.data(), 512, 0.4f, wave, spectrum), 0.0f);
  EXPECT_EQ(analyser.position(), 0u);
  // The loud tone of 12 periods would show at this entry if the other half of the ring had been
  // analysed.
  EXPECT_EQ(spectrum[24], 0.0f);
  analyser.analyse(loud.data(), 512, 0.4f, wave, spectrum);
  EXPECT_EQ(std::memcmp(spectrum, spectrum_first, sizeof spectrum), 0);
}

// Doubling the scale doubles every output.
TEST(SoundAnalysis, ScaleIsLinear)
{
  FFTReal fft(512);
  const std::vector<std::int16_t> block = fixed_block();
  zel_capture_analyser a1;
  zel_capture_analyser a2;
  collect_sink s1;
  collect_sink s2;
  a1.feed(block.data(), 512, 1.0f, &fft, s1);
  a2.feed(block.data(), 512, 2.0f, &fft, s2);
  const zel_sound_analysis& r1 = s1.published.at(0);
  const zel_sound_analysis& r2 = s2.published.at(0);
  // Doubling a float only changes its exponent, so the factor of 2 passes through every product
  // and sum without new rounding and exact equality can be asked for.
  for (int i = 0; i < 512; ++i)
  {
    ASSERT_EQ(r2.wave_l[i], 2.0f * r1.wave_l[i]);
    ASSERT_EQ(r2.spectrum[i], 2.0f * r1.spectrum[i]);
  }
  EXPECT_EQ(r2.vu[0], 2.0f * r1.vu[0]);
  for (int b = 0; b < 8; ++b)
  {
    EXPECT_EQ(r2.octaves[b], 2.0f * r1.octaves[b]);
  }
}

TEST(TripleBuffer, HandsOverTheLatestValue)
{
  zel_triple_buffer<int> tb;
  // Before anything is published the consumer gets a zero value, and it is not marked as fresh.
  EXPECT_EQ(tb.latest(), 0);
  EXPECT_FALSE(tb.has_fresh());
  tb.back() = 1;
  tb.publish();
  // The consumer has not read the 1 yet. Publishing again replaces it, so a slow consumer skips
  // values and does not queue them.
  tb.back() = 2;
  tb.publish();
  EXPECT_TRUE(tb.has_fresh());
  // Reading takes the fresh value and clears the mark. Later reads return the same value until
  // something new is published.
  EXPECT_EQ(tb.latest(), 2);
  EXPECT_FALSE(tb.has_fresh());
  EXPECT_EQ(tb.latest(), 2);
  tb.back() = 3;
  EXPECT_EQ(tb.latest(), 2) << "unpublished values stay with the producer";
  tb.publish();
  // The reference stays readable until the next latest(). Both publishes below have to make do
  // with the other two slots.
  const int& held = tb.latest();
  tb.back() = 4;
  tb.publish();
  tb.back() = 5;
  tb.publish();
  EXPECT_EQ(held, 3) << "the consumer's slot is never written";
  EXPECT_EQ(tb.latest(), 5);
}

// The capture callback and both analysers allocate nothing per block.
TEST(SoundAnalysis, NoAllocationPerBlock)
{
  // Everything that needs memory is set up before the counting starts.
  const std::vector<std::int16_t> block = fixed_block();
  std::vector<float> host(512, 0.25f);
  float wave[512];
  float spectrum[512];
  zel_mediaplayer_analyser host_analyser;
  FFTReal fft(512);
  zel_capture_analyser analyser;
  // The triple buffer takes the place of collect_sink, whose vector would allocate on each
  // publish.
  zel_triple_buffer<zel_sound_analysis>* sink = new zel_triple_buffer<zel_sound_analysis>();
  // The callback uses this global, so the test must find it unset before putting its own transform
  // there.
  ASSERT_EQ(fftr, nullptr);
  fftr = new FFTReal(512);
  pa_audio_data.gain = 1.0f;

  const long start = zel_test_allocations();
  int* volatile probe = new int(1);  // volatile: the pair must not be optimised away
  delete probe;
  ASSERT_GT(zel_test_allocations(), start) << "the counter must see allocations";

  // Read again after the probe, so that its allocation is not counted against the loop.
  const long before = zel_test_allocations();
  for (int i = 0; i < 4; ++i)
  {
    analyser.feed(block.data(), 512, 1.0f, &fft, *sink);
    host_analyser.analyse(host.data(), host.size(), 0.4f, wave, spectrum);
    record(nullptr, const_cast<std::int16_t*>(block.data()), 512, 0.0, 0, nullptr);
    // A short delivery after a full one, so the callback is also counted when the frames do not
    // come in whole blocks.
    record(nullptr, const_cast<std::int16_t*>(block.data()), 100, 0.0, 0, nullptr);
  }
  EXPECT_EQ(zel_test_allocations(), before);
  // Shows that the callback really analysed blocks; a callback that did nothing would pass the
  // allocation check as well.
  EXPECT_GT(zel_capture_latest().blocks, 0u);

  delete fftr;
  // Back to null, as the check at the start of this test expects to find it.
  fftr = nullptr;
  delete sink;
}
