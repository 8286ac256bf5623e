/*
 * Produces the mono samples fed to an add-on and the spectrum of a block of them. A source is
 * pulled through read(), which keeps its own position and fills the whole request: the beat
 * computes each sample from its index, while a sound file is decoded, mixed down and clamped.
 * zel_host_open_sound_file checks the file, channel count and rate before it builds a source, so
 * that class divides by both without tests of its own. zel_host_spectrum keeps nothing between
 * blocks.
 */
#include "zel_host_audio.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstring>

namespace {

constexpr double pi = 3.14159265358979323846;

// A white-noise value in [-1, 1) that depends only on the sample index (splitmix64).
double noise_at(int64_t index) {
  // Unsigned arithmetic wraps by definition, so a negative or huge index hashes without overflow
  // trouble.
  uint64_t z = static_cast<uint64_t>(index) + 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z ^= z >> 31;
  // The top 53 bits fit a double exactly, and 9007199254740992 is 2^53: a top part of 0 gives
  // -1.0, one of 2^52 gives 0.0.
  return static_cast<double>(z >> 11) * (2.0 / 9007199254740992.0) - 1.0;
}

}  // namespace

float zel_host_beat_sample(int64_t index, int rate) {
  // Any positive rate gives at least one sample per beat (rate 1: llround(0.5) = 1), so the modulo
  // below cannot divide by zero.
  if (rate <= 0) return 0.0f;
  // Position inside the beat, from the integer sample index so long runs do not drift.
  const int64_t beat_samples = static_cast<int64_t>(std::llround(zel_host_beat_period * rate));
  int64_t in_beat = index % beat_samples;
  // % keeps the sign of the index: at 44100 Hz, index -1 becomes 22049, the last sample of a beat.
  if (in_beat < 0) in_beat += beat_samples;
  const double tb = static_cast<double>(in_beat) / rate;
  const double t = static_cast<double>(index) / rate;
  double v = 0.0;
  // Bass drum: a falling sine sweep (135 Hz down to 45 Hz) with a fast decay.
  if (tb < 0.4) {
    // The phase is the integral of the frequency 45 + 90 * exp(-35 * tb), hence the 90 / 35. It is
    // 0 at tb = 0, so the drum enters without a click.
    double phase = 2.0 * pi * (45.0 * tb + (90.0 / 35.0) * (1.0 - std::exp(-35.0 * tb)));
    v += 0.75 * std::exp(-9.0 * tb) * std::sin(phase);
  }
  // Noise hit on the off-beat.
  const double th = tb - zel_host_beat_period * 0.5;
  if (th >= 0.0 && th < 0.2) v += 0.3 * std::exp(-30.0 * th) * noise_at(index);
  // Steady tone.
  v += 0.1 * std::sin(2.0 * pi * zel_host_beat_tone_hz * t);
  if (v > 1.0) v = 1.0;
  if (v < -1.0) v = -1.0;
  return static_cast<float>(v);
}

void zel_host_beat_source::read(float* out, size_t n) {
  // The position carries over between calls, so the block size does not change the signal.
  for (size_t i = 0; i < n; i++) out[i] = zel_host_beat_sample(position_++, rate_);
}

namespace {

class sound_file_source : public zel_host_audio_source {
 public:
  // Takes over both the SNDFILE and its descriptor; the destructor closes them, the SNDFILE first
  // because it works on the descriptor.
  sound_file_source(SNDFILE* file, int fd, const SF_INFO& info, std::string name)
      : file_(file), fd_(fd), channels_(info.channels), rate_(info.samplerate), frames_(info.frames),
        name_(std::move(name)) {}
  ~sound_file_source() override {
    if (file_) sf_close(file_);
    if (fd_ >= 0) ::close(fd_);
  }
  int sample_rate() const override { return rate_; }
  bool finished() const override { return finished_; }
  double seconds() const override { return frames_ > 0 ? static_cast<double>(frames_) / rate_ : 0.0; }
  std::string name() const override { return name_; }

  void read(float* out, size_t n) override {
    size_t done = 0;
    while (done < n && !finished_) {
      // At most 1024 frames at a time: the buffer stays small whatever the channel count.
      size_t want = std::min<size_t>(n - done, 1024);
      buffer_.resize(want * static_cast<size_t>(channels_));
      sf_count_t got = sf_readf_float(file_, buffer_.data(), static_cast<sf_count_t>(want));
      // A short read only loops again; a read that yields nothing marks the end. A file that
      // exactly fills a block is therefore reported finished only after the next read().
      if (got <= 0) {
        finished_ = true;
        break;
      }
      for (sf_count_t f = 0; f < got; f++) {
        float sum = 0.0f;
        for (int c = 0; c < channels_; c++) sum += buffer_[static_cast<size_t>(f) * channels_ + c];
        // The average keeps in-range channels in range: 0.5 and -0.1 give 0.2.
        float v = sum / static_cast<float>(channels_);
        // This must come before the clamp, which would turn a NaN into 1.0, full scale.
        if (!std::isfinite(v)) v = 0.0f;
        out[done++] = std::max(-1.0f, std::min(1.0f, v));
      }
    }
    for (; done < n; done++) out[done] = 0.0f;
  }

 private:
  SNDFILE* file_;
  int fd_;
  int channels_;
  int rate_;
  sf_count_t frames_;
  std::string name_;
  bool finished_ = false;
  std::vector<float> buffer_;
};

}  // namespace

std::unique_ptr<zel_host_audio_source> zel_host_open_sound_file(const std::string& path, std::string& error) {
  // Non-blocking open: a FIFO or device given by mistake must not hang the host.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open the sound file \"" + path + "\": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st;
  // fstat looks at the open descriptor, not the path, so the file checked is the file read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = "the sound file \"" + path + "\" is not a regular file";
    return nullptr;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  // The descriptor stays ours (closed after sf_close), whatever libsndfile does on failure.
  SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
  if (!file) {
    error = "cannot read the sound file \"" + path + "\": " + sf_strerror(nullptr);
    ::close(fd);
    return nullptr;
  }
  // With at most 64 channels, the read buffer stays within 1024 * 64 floats.
  if (info.channels < 1 || info.channels > 64 || info.samplerate < 1000 || info.samplerate > 768000) {
    sf_close(file);
    ::close(fd);
    error = "the sound file \"" + path + "\" has " + std::to_string(info.channels) + " channels at " +
            std::to_string(info.samplerate) + " Hz: not a usable sound";
    return nullptr;
  }
  sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  std::string name = path;
  size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  return std::make_unique<sound_file_source>(file, fd, info, name);
}

void zel_host_spectrum(const float* wave, size_t n, float* out) {
  // For an unsupported length, out is left untouched.
  if (n < 2 || (n & (n - 1)) != 0) return;
  std::vector<std::complex<double>> x(n);
  // Bit-reversed copy, then iterative radix-2 butterflies.
  size_t bits = 0;
  while ((size_t(1) << bits) < n) bits++;
  for (size_t i = 0; i < n; i++) {
    // r is i with its low `bits` bits mirrored: for n = 8, index 1 (001) goes to 4 (100).
    size_t r = 0;
    for (size_t b = 0; b < bits; b++)
      if (i & (size_t(1) << b)) r |= size_t(1) << (bits - 1 - b);
    x[r] = wave[i];
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    double angle = -2.0 * pi / static_cast<double>(len);
    for (size_t start = 0; start < n; start += len) {
      for (size_t k = 0; k < len / 2; k++) {
        std::complex<double> w(std::cos(angle * k), std::sin(angle * k));
        std::complex<double> a = x[start + k];
        std::complex<double> b = x[start + k + len / 2] * w;
        x[start + k] = a + b;
        x[start + k + len / 2] = a - b;
      }
    }
  }
  // Real input makes the upper half a mirror of the lower, so n / 2 values suffice. A sine of
  // amplitude 0.5 exactly on bin k (k > 0) gives 0.5; bin 0 holds twice the mean's magnitude.
  for (size_t k = 0; k < n / 2; k++) out[k] = static_cast<float>(std::abs(x[k]) * 2.0 / static_cast<double>(n));
}
