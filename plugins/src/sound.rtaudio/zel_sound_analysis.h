#ifndef ZEL_SOUND_ANALYSIS_H
#define ZEL_SOUND_ANALYSIS_H

#include <cstddef>
#include <cstdint>

class FFTReal;

// One analysed block of 512 frames (about 11.6 ms at 44100 Hz).
constexpr std::size_t zel_sound_block_frames = 512;
constexpr std::size_t zel_sound_ring_size = 1024;
constexpr std::size_t zel_sound_bins = 256;
constexpr std::size_t zel_sound_octave_count = 8;
// 16-bit sample to about -1 .. 1.
constexpr float zel_sound_sample_scale = 1.0f / 32767.0f;
// Bin spacing in Hz: 44100 / 512.
constexpr float zel_sound_bin_hz = 86.1328125f;

// The results of one capture block, as the render thread reads them.
struct zel_sound_analysis
{
  float wave_l[zel_sound_block_frames];
  float wave_r[zel_sound_block_frames];
  float spectrum[zel_sound_block_frames];
  float vu[2];
  float octaves[zel_sound_octave_count];
  std::uint64_t blocks;  // number of blocks analysed so far by the producer
};

// mag[k] = |bin k| * scale for k = 0 .. 255; for k = 0 the second term is the Nyquist term
// f[256]. f is a 512-point spectrum in FFTReal's layout.
void zel_sound_magnitudes(const float* f, float scale, float* mag);
// Sum of the 256 magnitudes, in rising order.
float zel_sound_level(const float* mag);
// spectrum[i] = 3 * mag[i / 2] * ln(i * 86.1328125 + 10), i = 0 .. 511.
void zel_sound_spectrum(const float* mag, float* spectrum);
// Capture bands: 0.02 * the sum of spectrum[j] over the band's j range.
void zel_sound_octaves_capture(const float* spectrum, float* octaves);
// Host-audio bands: the same j ranges, reading spectrum[round(j / 2)].
void zel_sound_octaves_halfstep(const float* spectrum, float* octaves);

// Collects interleaved 16-bit stereo frames into a 1024-entry ring of unscaled left samples and
// analyses each 512 frames as soon as they are complete, whatever size the blocks come in.
// Lives on the capture thread; never allocates.
class zel_capture_analyser
{
public:
  zel_capture_analyser() = default;

  // Consumes `frames` frames of `input` (2 samples each). Each completed block is analysed
  // into `sink.back()`, which is then handed over with `sink.publish()`. Returns the number of
  // blocks completed. Without a transform or input nothing is consumed.
  template <class Sink>
  std::size_t feed(const std::int16_t* input, std::size_t frames, float gain, const FFTReal* fft, Sink& sink)
  {
    std::size_t done = 0;
    if (input == nullptr || fft == nullptr)
    {
      return 0;
    }
    for (std::size_t i = 0; i < frames; ++i)
    {
      _ring[_pos] = static_cast<float>(input[2 * i]) * zel_sound_sample_scale;
      _right[_pos & (zel_sound_block_frames - 1)] = static_cast<float>(input[2 * i + 1]);
      _pos = (_pos + 1) & (zel_sound_ring_size - 1);
      if ((_pos & (zel_sound_block_frames - 1)) == 0)
      {
        const std::size_t start = (_pos == 0) ? zel_sound_block_frames : 0;
        analyse(_ring + start, gain, *fft, sink.back());
        sink.publish();
        ++done;
      }
    }
    return done;
  }

  // Hands over a block of zeros (a stream that ended leaves silence behind).
  template <class Sink>
  void publish_silence(Sink& sink)
  {
    zel_sound_analysis& out = sink.back();
    out = zel_sound_analysis{};
    out.blocks = ++_blocks;
    sink.publish();
  }

  // Write position in the ring; 0 or 512 whenever the last block was complete.
  std::uint64_t position() const { return _pos; }
  const float* ring() const { return _ring; }

private:
  void analyse(const float* left, float gain, const FFTReal& fft, zel_sound_analysis& out);

  float _ring[zel_sound_ring_size]{};
  float _right[zel_sound_block_frames]{};  // raw right samples of the block being filled
  std::uint64_t _pos = 0;
  std::uint64_t _blocks = 0;
};

// The analysis of host audio: its own ring and transform. Each call writes 512 samples (the
// host's, up to 512 of them, then zeros) into the next half of the ring and analyses that half.
class zel_mediaplayer_analyser
{
public:
  zel_mediaplayer_analyser();
  ~zel_mediaplayer_analyser();
  zel_mediaplayer_analyser(const zel_mediaplayer_analyser&) = delete;
  zel_mediaplayer_analyser& operator=(const zel_mediaplayer_analyser&) = delete;

  // wave and spectrum receive 512 floats; returns the level. g scales every output.
  float analyse(const float* host_wave, std::size_t count, float g, float* wave, float* spectrum);

  std::uint64_t position() const { return _pos; }
  const float* ring() const { return _ring; }

private:
  float _ring[zel_sound_ring_size]{};
  std::uint64_t _pos = 0;
  FFTReal* _fft;
};

#endif
