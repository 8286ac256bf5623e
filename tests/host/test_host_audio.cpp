// Audio the stand-in host feeds: the synthesised beat, sound files, the block spectrum.
// numpy (Debian's python3) is the independent reference for levels, period and spectra.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "zel_host_audio.h"

namespace {

// The tests compare the host's audio code with references made outside it: numpy scripts run as
// child processes, and sound files written by Python or libsndfile. write_floats passes samples to
// numpy as raw 32-bit floats without a header, so a script has to know the type and takes the
// length from the file size. Scripts answer through their exit code, and their printed lines
// appear when a test fails. An ASSERT inside write_floats ends only the helper, and the calling
// test goes on.
void write_floats(const std::string& path, const std::vector<float>& values) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(values.data(), sizeof(float), values.size(), f), values.size());
  std::fclose(f);
}

// Shows that the source keeps its position between reads: sample i of block b must be sample b *
// 512 + i of the stateless function. Equality is exact, so both have to compute a sample in the
// same way.
TEST(HostBeat, BlockReadsEqualTheSampleFunction) {
  zel_host_beat_source source;
  EXPECT_EQ(source.sample_rate(), 44100);
  std::vector<float> block(512);
  // 200 blocks are 102400 samples, about 2.3 seconds, so several beats of half a second and their
  // boundaries are crossed.
  for (int b = 0; b < 200; b++) {
    source.read(block.data(), block.size());
    for (size_t i = 0; i < block.size(); i++)
      ASSERT_EQ(block[i], zel_host_beat_sample(static_cast<int64_t>(b) * 512 + static_cast<int64_t>(i), 44100));
  }
  // The beat has no end, so reading does not bring it closer to being finished.
  EXPECT_FALSE(source.finished());
}

TEST(HostBeat, LevelsPeriodAndPartsMatchTheDesign) {
  const int rate = 44100;
  zel_host_beat_source source(rate);
  // Eight seconds hold 16 whole beats of 22050 samples, which the script averages over.
  std::vector<float> samples(static_cast<size_t>(rate) * 8);
  source.read(samples.data(), samples.size());
  std::string folder = host_test::make_temp_folder("beat");
  write_floats(folder + "/beat.f32", samples);
  // The envelope has one value per 441 samples, so lag 50 is 500 ms. The search starts at lag 30
  // to avoid the peak at lag 0. Lag 100 also lines up with the beat, but its sum has 700 products
  // against 750 at lag 50, so the shorter period wins. The off-beat windows start at 0.25 s, half
  // a beat in. Over eight seconds the spectrum has bins of 0.125 Hz, fine enough for the 0.5 Hz
  // tolerance on the tone.
  const char* script = R"PY(
import sys, numpy as np
x = np.fromfile(sys.argv[1], dtype=np.float32).astype(np.float64)
rate = 44100
fail = []
def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok: fail.append(what)
peak = np.max(np.abs(x))
check(0.7 <= peak <= 1.0, "peak %.3f within [0.7, 1.0] (loud, never clipped)" % peak)
# Envelope: RMS over 10 ms windows.
w = rate // 100
env = np.sqrt(np.mean(x[:len(x)//w*w].reshape(-1, w)**2, axis=1))
e = env - env.mean()
ac = np.correlate(e, e, 'full')[len(e)-1:]
lo, hi = 30, 120   # 0.3 s .. 1.2 s
lag = lo + int(np.argmax(ac[lo:hi]))
check(abs(lag - 50) <= 1, "envelope period %d ms (500 ms expected: 120 BPM)" % (lag*10))
beat = rate // 2
beats = x[:len(x)//beat*beat].reshape(-1, beat)
def band_rms(seg, f0, f1):
    spec = np.fft.rfft(seg * np.hanning(len(seg)))
    f = np.fft.rfftfreq(len(seg), 1.0/rate)
    sel = (f >= f0) & (f < f1)
    return np.sqrt(np.sum(np.abs(spec[sel])**2) / len(seg))
n = int(0.05 * rate)
onset = np.sqrt(np.mean(beats[:, :n]**2))
quiet = np.sqrt(np.mean(beats[:, int(0.42*rate):int(0.5*rate)]**2))
check(onset > 0.3, "RMS in the first 50 ms of a beat %.3f > 0.3" % onset)
check(0.05 < quiet < 0.1, "RMS at the end of a beat %.3f: the tone alone (0.1/sqrt 2)" % quiet)
check(onset > 4 * quiet, "beat onsets stand out: %.3f vs %.3f" % (onset, quiet))
bass_on = np.mean([band_rms(b[:n], 20, 150) for b in beats])
bass_off = np.mean([band_rms(b[int(0.25*rate):int(0.25*rate)+n], 20, 150) for b in beats])
check(bass_on > 5 * bass_off, "bass at the beat %.3f vs at the off-beat %.3f" % (bass_on, bass_off))
hiss_hit = np.mean([band_rms(b[int(0.25*rate):int(0.25*rate)+n], 4000, 20000) for b in beats])
hiss_on = np.mean([band_rms(b[:n], 4000, 20000) for b in beats])
check(hiss_hit > 10 * hiss_on, "noise at the off-beat %.3f vs at the beat %.3f" % (hiss_hit, hiss_on))
spec = np.abs(np.fft.rfft(x * np.hanning(len(x))))
f = np.fft.rfftfreq(len(x), 1.0/rate)
band = (f > 300) & (f < 2000)
top = f[band][np.argmax(spec[band])]
check(abs(top - 440.0) < 0.5, "the steady tone at %.2f Hz (440 expected)" % top)
sys.exit(1 if fail else 0)
)PY";
  auto r = host_test::run_python(script, {folder + "/beat.f32"});
  // A Python error such as a missing module also gives a nonzero code, so it fails the test just
  // as a failed check does.
  EXPECT_EQ(r.exit_code, 0) << r.describe();
}

// Checks the magnitudes of the first n / 2 bins, scaled by 2 / n, so a full-scale sine centred on
// a bin comes out as 1. For n = 512 that is 256 values, and bin 0 gets the same scale.
TEST(HostSpectrum, MatchesNumpy) {
  // The fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::string folder = host_test::make_temp_folder("spectrum");
  for (size_t n : {size_t(64), size_t(512), size_t(1024), size_t(4096)}) {
    SCOPED_TRACE(n);
    std::vector<float> wave(n), spectrum(n / 2);
    for (auto& v : wave) v = u(random);
    // This can lift one sample to as much as 1.5, so the input is not confined to -1..1.
    wave[3] += 0.5f;
    zel_host_spectrum(wave.data(), n, spectrum.data());
    // Both files are overwritten for each size, so the script has to run before the next pass.
    write_floats(folder + "/wave.f32", wave);
    write_floats(folder + "/spectrum.f32", spectrum);
    const char* script = R"PY(
import sys, numpy as np
w = np.fromfile(sys.argv[1], dtype=np.float32).astype(np.float64)
s = np.fromfile(sys.argv[2], dtype=np.float32).astype(np.float64)
ref = np.abs(np.fft.fft(w))[:len(w)//2] * 2.0 / len(w)
err = np.max(np.abs(s - ref))
print("max error", err, "largest", ref.max())
sys.exit(0 if len(s) == len(w)//2 and err < 1e-6 else 1)
)PY";
    auto r = host_test::run_python(script, {folder + "/wave.f32", folder + "/spectrum.f32"});
    EXPECT_EQ(r.exit_code, 0) << r.describe();
  }
}

TEST(HostSoundFile, WavIsMixedToMonoAndEndsInSilence) {
  std::string folder = host_test::make_temp_folder("wav");
  std::string path = folder + "/two.wav";
  // Python's wave module writes the file: stereo, 16 bits, 22050 Hz, 1000 frames.
  const char* script = R"PY(
import sys, wave, struct
with wave.open(sys.argv[1], 'wb') as f:
    f.setnchannels(2); f.setsampwidth(2); f.setframerate(22050)
    data = b''.join(struct.pack('<hh', (i * 32) - 16000, 8192) for i in range(1000))
    f.writeframes(data)
)PY";
  auto w = host_test::run_python(script, {path});
  ASSERT_EQ(w.exit_code, 0) << w.describe();
  std::string error;
  auto source = zel_host_open_sound_file(path, error);
  ASSERT_NE(source, nullptr) << error;
  EXPECT_EQ(source->sample_rate(), 22050);
  EXPECT_EQ(source->name(), "two.wav");
  EXPECT_DOUBLE_EQ(source->seconds(), 1000.0 / 22050.0);
  // 700 does not divide 1000, so the second read straddles the end: 300 frames of sound, then 400
  // of silence. The third read is silent throughout.
  std::vector<float> block(700);
  size_t frame = 0;
  for (int pass = 0; pass < 3; pass++) {
    source->read(block.data(), block.size());
    for (size_t i = 0; i < block.size(); i++, frame++) {
      // The right channel is constant at 8192 / 32768 = 0.25, and mono is the mean of both. Frame
      // 500 has left 0 and gives 0.125; frame 0 gives (-0.48828 + 0.25) / 2, about -0.119.
      float want = frame < 1000 ? ((static_cast<float>(frame) * 32.0f - 16000.0f) / 32768.0f + 0.25f) / 2.0f : 0.0f;
      ASSERT_NEAR(block[i], want, 1e-6f) << "frame " << frame;
    }
  }
  EXPECT_TRUE(source->finished());
}

TEST(HostSoundFile, OggVorbisIsRead) {
  std::string folder = host_test::make_temp_folder("ogg");
  std::string path = folder + "/tone.ogg";
  SF_INFO info = {};
  info.samplerate = 44100;
  info.channels = 1;
  info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
  std::vector<float> tone(44100);
  for (size_t i = 0; i < tone.size(); i++) tone[i] = 0.5f * std::sin(2.0 * M_PI * 330.0 * static_cast<double>(i) / 44100.0);
  sf_writef_float(out, tone.data(), static_cast<sf_count_t>(tone.size()));
  // Closing completes the file on disk, so it must happen before the file is opened for reading.
  sf_close(out);

  std::string error;
  auto source = zel_host_open_sound_file(path, error);
  ASSERT_NE(source, nullptr) << error;
  EXPECT_EQ(source->sample_rate(), 44100);
  EXPECT_DOUBLE_EQ(source->seconds(), 1.0);
  std::vector<float> got(44100);
  source->read(got.data(), got.size());
  double sum = 0.0;
  // Vorbis is lossy, so the level is compared instead of single samples. The first and last 0.1 s
  // are left out, and the remaining 0.8 s holds 264 whole cycles of 330 Hz.
  for (size_t i = 4410; i < 39690; i++) sum += static_cast<double>(got[i]) * got[i];
  double rms = std::sqrt(sum / (39690 - 4410));
  EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.03);
}

TEST(HostSoundFile, UnreadableInputIsRefusedClearly) {
  std::string folder = host_test::make_temp_folder("bad");
  host_test::write_file(folder + "/text.wav", "this is not a sound file at all, just words\n");
  host_test::write_file(folder + "/empty.wav", "");
  // A RIFF header that claims a WAV with 0 channels.
  std::string header("RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x00\x00\x44\xac\x00\x00\x00\x00\x00\x00\x00\x00\x10\x00"
                     "data\x00\x00\x00\x00", 44);
  // The explicit length of 44 keeps the zero bytes, which would otherwise end the string early.
  host_test::write_file(folder + "/nochannels.wav", header);
  // Opening a FIFO for reading normally blocks until a writer appears, so the file type has to be
  // checked before such an open.
  ASSERT_EQ(mkfifo((folder + "/fifo.wav").c_str(), 0644), 0);
  struct row {
    std::string path;
    const char* reason;
  } rows[] = {
      {folder + "/text.wav", "cannot read the sound file"},
      {folder + "/empty.wav", "cannot read the sound file"},
      {folder + "/nochannels.wav", "cannot read the sound file"},
      {folder + "/missing.wav", "cannot open the sound file"},
      {folder, "is not a regular file"},
      {folder + "/fifo.wav", "is not a regular file"},  // and no hang waiting for a writer
  };
  for (const auto& r : rows) {
    // A fresh string for each row keeps the previous row's message from satisfying the search
    // below.
    std::string error;
    EXPECT_EQ(zel_host_open_sound_file(r.path, error), nullptr) << r.path;
    EXPECT_NE(error.find(r.reason), std::string::npos) << r.path << ": " << error;
  }
}

}  // namespace
