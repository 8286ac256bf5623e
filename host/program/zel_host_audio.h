// Audio that the stand-in host feeds to an add-on: a synthesised beat or a sound file, always
// as mono float samples in [-1, 1], plus the magnitude spectrum of each block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class zel_host_audio_source {
 public:
  virtual ~zel_host_audio_source() = default;
  virtual int sample_rate() const = 0;
  // Fills out[0..n) with the next n mono samples; past the end of the material, with zeros.
  virtual void read(float* out, size_t n) = 0;
  // True once the material has ended (everything after is silence).
  virtual bool finished() const = 0;
  // How long the material lasts, in seconds; negative when it does not end.
  virtual double seconds() const = 0;
  virtual std::string name() const = 0;
};

// The default material: 120 BPM, a bass drum on every beat, a noise hit half-way between beats,
// and a steady tone underneath. Deterministic: sample i is the same in every run.
constexpr double zel_host_beat_bpm = 120.0;
constexpr double zel_host_beat_period = 60.0 / zel_host_beat_bpm;  // 0.5 s
constexpr double zel_host_beat_tone_hz = 440.0;
constexpr int zel_host_beat_rate = 44100;

// Sample `index` of the beat at the given rate.
float zel_host_beat_sample(int64_t index, int rate);

class zel_host_beat_source : public zel_host_audio_source {
 public:
  explicit zel_host_beat_source(int rate = zel_host_beat_rate) : rate_(rate) {}
  int sample_rate() const override { return rate_; }
  void read(float* out, size_t n) override;
  bool finished() const override { return false; }
  double seconds() const override { return -1.0; }
  std::string name() const override { return "synthesised beat (120 BPM)"; }

 private:
  int rate_;
  int64_t position_ = 0;
};

// A sound file read through libsndfile, mixed down to mono, streamed in small pieces.
// Refuses anything that is not a regular file, or whose channel count or rate is absurd.
std::unique_ptr<zel_host_audio_source> zel_host_open_sound_file(const std::string& path, std::string& error);

// Magnitude spectrum of one block: out[k] = |X_k| * 2 / n for k in [0, n/2), X the discrete
// Fourier transform of the block (no window). n must be a power of two.
void zel_host_spectrum(const float* wave, size_t n, float* out);
