#include "zel_sound_mixer.h"

#include "zel_sound_rtaudio.h"
#include "zelfst/zelf.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The callback must never take a lock, not even one hidden inside an atomic.
static_assert(std::atomic<double>::is_always_lock_free, "sample fields must be lock-free");
static_assert(std::atomic<std::int32_t>::is_always_lock_free, "sample fields must be lock-free");
static_assert(std::atomic<std::int16_t>::is_always_lock_free, "sample fields must be lock-free");

zel_audio_mixer main_mixer;
RtAudio* padc_play = nullptr;
std::uint64_t rt_play_refcounter = 0;

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

// Buffers for which the stream reported an underflow; printed on the render thread, since the
// callback must not take the stdio lock.
std::atomic<std::uint64_t> underflows{0};

// An error RtAudio reports while the stream runs. Kept in fixed storage (the stream thread must
// not allocate) and printed on the render thread; the callback then ends the stream rather than
// being called again and again by a stream that cannot play.
enum : int
{
  stream_ok = 0,
  stream_error_writing = 1,
  stream_error_ready = 2,
  stream_error_reported = 3
};
std::atomic<int> stream_error{stream_ok};
char stream_error_text[256];

void stream_error_callback(RtAudioError::Type type, const std::string& text)
{
  (void)type;
  int expected = stream_ok;
  if (stream_error.compare_exchange_strong(expected, stream_error_writing, std::memory_order_acq_rel))
  {
    const std::size_t n = std::min(text.size(), sizeof stream_error_text - 1);
    std::memcpy(stream_error_text, text.data(), n);
    stream_error_text[n] = 0;
    stream_error.store(stream_error_ready, std::memory_order_release);
  }
}

const float one_over_full_scale = 1.0f / 32767.0f;

// One side of a frame: the clamped sum of the counted channels as 16 bit, halves away from zero.
std::int16_t mixed_value(float sum, int counted)
{
  if (counted == 0)
  {
    return 0;
  }
  if (sum != sum)
  {
    sum = 0.0f;
  }
  sum = std::min(1.0f, std::max(-1.0f, sum));
  return static_cast<std::int16_t>(std::lround(static_cast<double>(sum) * 32767.0));
}

int frame_channels(const std::atomic<std::int32_t>& channels)
{
  return channels.load(relaxed) >= 2 ? 2 : 1;
}

}  // namespace

// ---- the sample

bool zel_sample::is_active()
{
  return playing.load(relaxed) != 0 || preview_countdown.load(relaxed) > -1.0;
}

float zel_sample::get_gain()
{
  return static_cast<float>(gain.load(relaxed));
}

void zel_sample::set_gain(float g)
{
  gain.store(g, relaxed);
}

std::int16_t zel_sample::read_interpolated(int side, int ch, double at)
{
  // The same channel's entries of two adjacent frames, never past the last frame; the read
  // point is formed in double so that it keeps its fraction however long the sample is.
  const std::uint64_t frames = data.used / static_cast<std::uint64_t>(ch);
  if (frames == 0)
  {
    return 0;
  }
  const double f = std::max(0.0, at + static_cast<double>(lead_frames * ch));
  const double frame = f / ch;
  const double whole = std::floor(frame);
  const float frac = static_cast<float>(frame - whole);
  const std::uint64_t last = frames - 1;
  // Whole is finite and not negative here; one beyond the last frame is as far as it matters.
  const std::uint64_t frame0 = whole >= static_cast<double>(last) ? last : static_cast<std::uint64_t>(whole);
  const std::uint64_t frame1 = std::min(frame0 + 1, last);
  const int s = ch == 2 ? side : 0;
  const float s0 = static_cast<float>(data.elements[frame0 * ch + s]) / 32767.0f;
  const float s1 = static_cast<float>(data.elements[frame1 * ch + s]) / 32767.0f;
  float v = ((1.0f - frac) * s0 + s1 * frac) * 32767.0f;
  v = std::min(32767.0f, std::max(-32768.0f, v));
  return static_cast<std::int16_t>(v);
}

std::int16_t zel_sample::consume_left()
{
  if (data.used == 0)
  {
    return 0;
  }
  const int ch = frame_channels(channels);
  if (playing.load(std::memory_order_acquire) != 0)
  {
    // The render thread may move the position at any time (a restart, a correction of drift):
    // a step is stored only over the position it was computed from, so no move is lost.
    const double limit = static_cast<double>(static_cast<std::int64_t>(data.used) - lead_frames * ch - 2);
    double from = position.load(relaxed);
    double p = 0.0;
    double stored = 0.0;
    do
    {
      p = from + ch * pitch.load(relaxed);
      // Not-a-number counts as before the start.
      stored = !(p >= 0.0) ? 0.0 : (p > limit ? limit : p);
    } while (!position.compare_exchange_weak(from, stored, relaxed));
    parked = !(p >= 0.0) || p > limit;
    if (parked)
    {
      return 0;
    }
    const std::int16_t v = read_interpolated(0, ch, p);
    last_left.store(v, relaxed);
    return v;
  }

  double countdown = preview_countdown.load(relaxed);
  double t = 0.0;
  do
  {
    if (countdown <= -1.0)
    {
      return 0;
    }
    t = countdown - 1.0;
  } while (!preview_countdown.compare_exchange_weak(countdown, t, relaxed));
  const double idx = std::round(ch * (preview_start - t) + position.load(relaxed));
  // Outside the data the burst is silent.
  if (!(idx >= 0.0 && idx < static_cast<double>(data.used)))
  {
    return 0;
  }
  return data.elements[static_cast<std::uint64_t>(idx)];
}

std::int16_t zel_sample::consume_right()
{
  if (data.used == 0)
  {
    return 0;
  }
  const int ch = frame_channels(channels);
  // Before the start or past the end both sides are silent, mono ones too.
  if (parked && playing.load(relaxed) != 0)
  {
    return 0;
  }
  if (ch == 1)
  {
    return last_left.load(relaxed);
  }
  if (playing.load(relaxed) == 0)
  {
    return 0;
  }
  return read_interpolated(1, ch, position.load(relaxed));
}

bool zel_sample::charge_load(std::uint64_t block_bytes, std::uint64_t transient)
{
  refusal = zel_string();
  if (block_bytes > zel_limits::sample_bytes.value)
  {
    refusal = zel_limit_refusal("The sample's bytes", block_bytes, zel_limits::sample_bytes);
    return false;
  }
  // Both below the limit, and what is kept is at most one block more: no sum can overflow.
  const std::uint64_t kept = block_bytes_held + extra_bytes_per_entry * data.used;
  const std::uint64_t amount = kept + transient + block_bytes + extra_bytes_per_entry * (block_bytes / 2);
  if (!charge.hold(budget, amount))
  {
    refusal = charge.refusal("The state's memory with this sample", amount);
    return false;
  }
  return true;
}

void zel_sample::settle_charge()
{
  charge.hold(budget, block_bytes_held + extra_bytes_per_entry * data.used);
}

void zel_sample::replace_data(std::int16_t* block, std::uint64_t entries, std::uint64_t bytes)
{
  zel_array<std::int16_t> fresh;
  fresh.elements = block;
  fresh.allocated = entries;
  fresh.used = entries;
  {
    std::lock_guard<std::mutex> guard(main_mixer.lock);
    data.swap(fresh);
  }
  block_bytes_held = bytes;
  // `fresh` holds the old block now; the callback can no longer be reading it.
}

void zel_sample_raw::load_filename(zel_string name)
{
  refusal = zel_string();
  if (filesystem == nullptr)
  {
    return;
  }
  zelf_handle* h = filesystem->f_open(name.zero_add(), "r");
  if (h == nullptr)
  {
    return;
  }
  const std::int64_t size = filesystem->f_get_size(h);
  // The block is the file; an empty file still gets one of its own.
  const std::uint64_t bytes = size > 0 ? static_cast<std::uint64_t>(size) : 1;
  if (size < 0 || !charge_load(bytes, 0))
  {
    filesystem->f_close(h);
    return;
  }
  void* block = std::malloc(static_cast<std::size_t>(bytes));
  if (block == nullptr)
  {
    filesystem->f_close(h);
    settle_charge();
    return;
  }
  const std::uint64_t got = size > 0 ? filesystem->f_read(block, bytes, h) : 0;
  filesystem->f_close(h);
  // An odd last byte is read but not counted; a short read counts only what arrived.
  replace_data(static_cast<std::int16_t*>(block), got / 2, bytes);
  settle_charge();
}

namespace {

// A decoded value in 16 bits, rounded and clipped.
std::int16_t pcm_of(float x)
{
  const long v = std::lrint(static_cast<double>(x) * 32768.0);
  return static_cast<std::int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

void report_undecodable()
{
  std::printf("error loading ogg file, not a vorbis stream or other error...\n");
  std::fflush(stdout);
}

}  // namespace

void zel_sample_ogg::load_filename(zel_string name)
{
  refusal = zel_string();
  if (filesystem == nullptr)
  {
    return;
  }
  zelf_handle* h = filesystem->f_open(name.zero_add(), "r");
  if (h == nullptr)
  {
    return;
  }
  const std::int64_t size = filesystem->f_get_size(h);
  // Compressed, the stream is smaller than what it decodes to: a file beyond the limit would
  // be refused once decoded, so it is not even read.
  if (size > 0 && static_cast<std::uint64_t>(size) > zel_limits::sample_bytes.value)
  {
    refusal = zel_limit_refusal("The sound file's bytes", static_cast<std::uint64_t>(size), zel_limits::sample_bytes);
    filesystem->f_close(h);
    return;
  }
  if (size < 0 || !charge_load(0, static_cast<std::uint64_t>(size) + 1))
  {
    filesystem->f_close(h);
    if (size < 0)
    {
      report_undecodable();
    }
    return;
  }
  unsigned char* file = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(size) + 1));
  if (file == nullptr)
  {
    filesystem->f_close(h);
    settle_charge();
    return;
  }
  const std::uint64_t got = filesystem->f_read(file, static_cast<std::uint64_t>(size), h);
  filesystem->f_close(h);

  // Decoded a packet at a time, each only once all its bytes are in the file: a file cut short
  // keeps every packet it holds whole, and what its last page claims is not taken for its length.
  int header_bytes = 0;
  int error = 0;
  stb_vorbis* v = stb_vorbis_open_pushdata(file, static_cast<int>(got), &header_bytes, &error, nullptr);
  if (v == nullptr)
  {
    std::free(file);
    settle_charge();
    report_undecodable();
    return;
  }
  const stb_vorbis_info info = stb_vorbis_get_info(v);
  const std::uint64_t channels = info.channels > 0 ? static_cast<std::uint64_t>(info.channels) : 0;
  if (channels == 0)
  {
    stb_vorbis_close(v);
    std::free(file);
    settle_charge();
    report_undecodable();
    return;
  }
  const std::uint64_t file_bytes = static_cast<std::uint64_t>(size) + 1;
  std::int16_t* block = nullptr;
  std::uint64_t capacity = 0;  // bytes of block
  std::uint64_t filled = 0;    // entries decoded into it
  bool kept = true;
  for (std::uint64_t at = static_cast<std::uint64_t>(header_bytes); at < got;)
  {
    float** out = nullptr;
    int out_channels = 0;
    int frames = 0;
    const int took = stb_vorbis_decode_frame_pushdata(v, file + at, static_cast<int>(got - at), &out_channels, &out, &frames);
    if (took <= 0)
    {
      break;  // what is left is no whole packet
    }
    at += static_cast<std::uint64_t>(took);
    if (frames <= 0 || out == nullptr)
    {
      continue;
    }
    const std::uint64_t needed = (filled + static_cast<std::uint64_t>(frames) * channels) * sizeof(std::int16_t);
    if (needed > capacity)
    {
      // Twice as large, within sample_bytes; charged with the block it replaces before it grows.
      const std::uint64_t limit = zel_limits::sample_bytes.value;
      const std::uint64_t grown =
          needed > limit ? needed : std::min(limit, std::max({needed, 2 * capacity, std::uint64_t{65536}}));
      void* bigger = charge_load(grown, file_bytes + capacity) ? std::realloc(block, static_cast<std::size_t>(grown)) : nullptr;
      if (bigger == nullptr)
      {
        kept = false;
        break;
      }
      block = static_cast<std::int16_t*>(bigger);
      capacity = grown;
    }
    const int n = std::min(out_channels, static_cast<int>(channels));
    for (int i = 0; i < frames; ++i)
    {
      for (std::uint64_t c = 0; c < channels; ++c)
      {
        block[filled++] = c < static_cast<std::uint64_t>(n) ? pcm_of(out[c][i]) : 0;
      }
    }
  }
  stb_vorbis_close(v);
  std::free(file);
  // A stream of no audio still gets a block of its own.
  const std::uint64_t wanted = filled > 0 ? filled * sizeof(std::int16_t) : 1;
  if (kept && capacity == 0)
  {
    block = charge_load(wanted, 0) ? static_cast<std::int16_t*>(std::malloc(1)) : nullptr;
    kept = block != nullptr;
    capacity = wanted;
  }
  if (!kept)
  {
    std::free(block);
    settle_charge();
    return;
  }
  if (wanted < capacity)
  {
    if (void* smaller = std::realloc(block, static_cast<std::size_t>(wanted)))
    {
      block = static_cast<std::int16_t*>(smaller);
      capacity = wanted;
    }
  }
  // The decoded layout only counts the entries: playback follows the module's format.
  replace_data(block, filled, capacity);
  settle_charge();
}

// ---- the mixer

void zel_audio_mixer::add(zel_audio_mixer_channel* channel)
{
  std::lock_guard<std::mutex> guard(lock);
  for (std::uint64_t i = 0; i < channel_list.used; ++i)
  {
    if (channel_list.elements[i] == nullptr)
    {
      channel_list.elements[i] = channel;
      return;
    }
  }
  channel_list.push_back(channel);
}

void zel_audio_mixer::remove(zel_audio_mixer_channel* channel)
{
  std::lock_guard<std::mutex> guard(lock);
  for (std::uint64_t i = 0; i < channel_list.used; ++i)
  {
    if (channel_list.elements[i] == channel)
    {
      channel_list.elements[i] = nullptr;
    }
  }
}

int play_callback(void* output_buffer, void* input_buffer, unsigned int frames, double stream_time,
                  RtAudioStreamStatus status, void* user_data)
{
  (void)input_buffer;
  (void)stream_time;
  (void)user_data;
  if (status != 0)
  {
    underflows.fetch_add(1, relaxed);
  }
  std::int16_t* out = static_cast<std::int16_t*>(output_buffer);
  if (stream_error.load(std::memory_order_acquire) != stream_ok)
  {
    std::memset(out, 0, sizeof(std::int16_t) * 2 * frames);
    return 2;
  }
  std::unique_lock<std::mutex> guard(main_mixer.lock, std::try_to_lock);
  if (!guard.owns_lock())
  {
    // The render thread is changing the channels or a data block: this buffer is silent.
    std::memset(out, 0, sizeof(std::int16_t) * 2 * frames);
    return 0;
  }
  const std::uint64_t n = main_mixer.channel_list.used;
  zel_audio_mixer_channel* const* list = main_mixer.channel_list.elements;
  for (unsigned int frame = 0; frame < frames; ++frame)
  {
    if (n == 0)
    {
      out[2 * frame] = 0;
      out[2 * frame + 1] = 0;
      continue;
    }
    float sum = 0.0f;
    int counted = 0;
    for (std::uint64_t i = 0; i < n; ++i)
    {
      zel_audio_mixer_channel* c = list[i];
      if (c == nullptr || !c->is_active())
      {
        continue;
      }
      sum += c->get_gain() * (static_cast<float>(c->consume_left()) * one_over_full_scale);
      ++counted;
    }
    out[2 * frame] = mixed_value(sum, counted);

    sum = 0.0f;
    counted = 0;
    for (std::uint64_t i = 0; i < n; ++i)
    {
      zel_audio_mixer_channel* c = list[i];
      if (c == nullptr || !c->is_active())
      {
        continue;
      }
      sum += c->get_gain() * (static_cast<float>(c->consume_right()) * one_over_full_scale);
      ++counted;
    }
    out[2 * frame + 1] = mixed_value(sum, counted);
  }
  return 0;
}

// ---- the stream

void setup_rtaudio_play()
{
  if (padc_play != nullptr)
  {
    ++rt_play_refcounter;
    return;
  }
  try
  {
    padc_play = new RtAudio(static_cast<RtAudio::Api>(rtaudio_type));
  }
  catch (const RtAudioError& e)
  {
    // No back end at all: nothing to count, nothing to release.
    e.printMessage();
    return;
  }
  ++rt_play_refcounter;

  unsigned int devices = 0;
  try
  {
    devices = padc_play->getDeviceCount();
  }
  catch (const RtAudioError& e)
  {
    e.printMessage();
  }
  if (devices == 0)
  {
    std::printf("WARNING::::::::      No audio devices found!\n");
    std::fflush(stdout);
    return;
  }

  stream_error.store(stream_ok, relaxed);
  try
  {
    RtAudio::StreamParameters output;
    output.deviceId = padc_play->getDefaultOutputDevice();
    output.nChannels = 2;
    output.firstChannel = 0;
    RtAudio::StreamOptions options;
    options.flags = RTAUDIO_MINIMIZE_LATENCY;
    options.numberOfBuffers = 0;
    options.streamName = "zelu";
    options.priority = 0;
    unsigned int buffer_frames = 64;
    padc_play->openStream(&output, nullptr, RTAUDIO_SINT16, 44100, &buffer_frames, &play_callback, nullptr,
                          &options, &stream_error_callback);
    padc_play->startStream();
  }
  catch (const RtAudioError& e)
  {
    e.printMessage();
  }
}

void shutdown_rtaudio_play()
{
  if (padc_play == nullptr || rt_play_refcounter == 0)
  {
    return;
  }
  --rt_play_refcounter;
  if (rt_play_refcounter > 0)
  {
    return;
  }
  try
  {
    padc_play->stopStream();
  }
  catch (const RtAudioError& e)
  {
    e.printMessage();
  }
  try
  {
    if (padc_play->isStreamOpen())
    {
      padc_play->closeStream();
    }
  }
  catch (const RtAudioError& e)
  {
    e.printMessage();
  }
  delete padc_play;
  padc_play = nullptr;
  zel_play_report();
}

void zel_play_report()
{
  std::uint64_t n = underflows.exchange(0, relaxed);
  if (n > 0)
  {
    for (; n > 0; --n)
    {
      std::printf("Stream underflow detected!\n");
    }
    std::fflush(stdout);
  }
  if (stream_error.load(std::memory_order_acquire) == stream_error_ready)
  {
    std::fprintf(stderr, "\n%s\n\n", stream_error_text);
    stream_error.store(stream_error_reported, relaxed);
  }
}
