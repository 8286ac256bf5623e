/*
 * Turns blocks of 512 samples into magnitudes, a level, a weighted spectrum and, for captured
 * sound, octave bands. Both analysers take the same path: transform, magnitudes, then level and
 * spectrum from those magnitudes. The rings hold samples without gain, so gain enters only as the
 * outputs are computed.
 */
#include "zel_sound_analysis.h"

#include "fftreal/fftreal.h"

#include <cmath>

namespace {

// Band limits in spectrum-index units, bass first.
constexpr int band_lo[zel_sound_octave_count] = {10, 50, 100, 150, 200, 250, 300, 350};
// Upper limits are exclusive. Bass sums 40 entries and the other bands 50; the highest index used
// is 399, inside the 512 entries.
constexpr int band_hi[zel_sound_octave_count] = {50, 100, 150, 200, 250, 300, 350, 400};

}  // namespace

void zel_sound_magnitudes(const float* f, float scale, float* mag)
{
  for (std::size_t k = 0; k < zel_sound_bins; ++k)
  {
    const float re = f[k];
    const float im = f[zel_sound_bins + k];
    mag[k] = std::sqrt(re * re + im * im) * scale;
  }
}

float zel_sound_level(const float* mag)
{
  float s = 0.0f;
  for (std::size_t k = 0; k < zel_sound_bins; ++k)
  {
    s += mag[k];
  }
  return s;
}

void zel_sound_spectrum(const float* mag, float* spectrum)
{
  for (std::size_t i = 0; i < zel_sound_block_frames; ++i)
  {
    // The frequency sum in single precision; the logarithm and the product in double.
    const float freq = static_cast<float>(i) * zel_sound_bin_hz + 10.0f;
    // Neighbouring entries share a bin but not a weight: i = 10 and 11 both read mag[5]. The added
    // 10 keeps the logarithm finite at i = 0.
    spectrum[i] = static_cast<float>(3.0 * static_cast<double>(mag[i / 2]) * std::log(static_cast<double>(freq)));
  }
}

void zel_sound_octaves_capture(const float* spectrum, float* octaves)
{
  for (std::size_t b = 0; b < zel_sound_octave_count; ++b)
  {
    float s = 0.0f;
    for (int j = band_lo[b]; j < band_hi[b]; ++j)
    {
      s += spectrum[j];
    }
    octaves[b] = 0.02f * s;
  }
}

void zel_sound_octaves_halfstep(const float* spectrum, float* octaves)
{
  for (std::size_t b = 0; b < zel_sound_octave_count; ++b)
  {
    float s = 0.0f;
    for (int j = band_lo[b]; j < band_hi[b]; ++j)
    {
      // For example j = 10 reads entry 5, and j = 11 reads entry 6.
      s += spectrum[(j + 1) / 2];  // j * 0.5 rounded, halves upward
    }
    octaves[b] = 0.02f * s;
  }
}

void zel_capture_analyser::analyse(const float* left, float gain, const FFTReal& fft, zel_sound_analysis& out)
{
  // Left samples were already scaled when they entered the ring; right ones are still raw 16-bit
  // values.
  const float right_scale = zel_sound_sample_scale * gain;
  for (std::size_t i = 0; i < zel_sound_block_frames; ++i)
  {
    out.wave_l[i] = gain * left[i];
    out.wave_r[i] = right_scale * _right[i];
  }
  float f[zel_sound_block_frames];
  fft.do_fft(f, left);
  float mag[zel_sound_bins];
  zel_sound_magnitudes(f, gain * 0.00390625f, mag);
  const float level = zel_sound_level(mag);
  // Only the left channel is transformed, so both meters carry its level.
  out.vu[0] = level;
  out.vu[1] = level;
  zel_sound_spectrum(mag, out.spectrum);
  zel_sound_octaves_capture(out.spectrum, out.octaves);
  out.blocks = ++_blocks;
}

zel_mediaplayer_analyser::zel_mediaplayer_analyser() : _fft(new FFTReal(zel_sound_block_frames)) {}

zel_mediaplayer_analyser::~zel_mediaplayer_analyser()
{
  delete _fft;
}

float zel_mediaplayer_analyser::analyse(const float* host_wave, std::size_t count, float g, float* wave, float* spectrum)
{
  // A null wave counts as no samples, so the block is filled with zeros.
  if (host_wave == nullptr)
  {
    count = 0;
  }
  if (count > zel_sound_block_frames)
  {
    count = zel_sound_block_frames;
  }
  // _pos alternates between 0 and 512, so a whole block always fits behind it.
  float* const half = _ring + _pos;
  for (std::size_t c = 0; c < zel_sound_block_frames; ++c)
  {
    const float v = (c < count) ? host_wave[c] : 0.0f;
    wave[c] = g * v;
    half[c] = v;
  }
  _pos = (_pos + zel_sound_block_frames) & (zel_sound_ring_size - 1);

  float f[zel_sound_block_frames];
  _fft->do_fft(f, half);
  float mag[zel_sound_bins];
  zel_sound_magnitudes(f, g * 0.00390625f, mag);
  zel_sound_spectrum(mag, spectrum);
  return zel_sound_level(mag);
}
