#include "zel_sound_capture.h"

#include "fftreal/fftreal.h"
#include "zel_sound_rtaudio.h"

#include <sys/prctl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// The callback must never take a lock, not even one hidden inside an atomic.
static_assert(std::atomic<float>::is_always_lock_free, "gain must be lock-free");
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "counters must be lock-free");
static_assert(std::atomic<std::uint8_t>::is_always_lock_free, "the hand-over must be lock-free");
static_assert(std::atomic<int>::is_always_lock_free, "the error state must be lock-free");

zel_pa_audio_data pa_audio_data;
RtAudio* padc_record = nullptr;
std::uint64_t rt_record_refcounter = 0;
FFTReal* fftr = nullptr;
zel_capture_analyser capture_ring;

namespace {

void print_error(const RtAudioError& e)
{
  e.printMessage();
}

// An error that RtAudio reports while the stream runs (the server went away, a read failed).
// RtAudio then keeps calling back as fast as it can with stale input, so the callback aborts
// the stream at its next call. The text is kept in fixed storage (the stream thread must not
// allocate) and printed on the render thread.
enum : int
{
  stream_ok = 0,
  stream_error_writing = 1,
  stream_error_ready = 2,
  stream_error_reported = 3
};
std::atomic<int> stream_error{stream_ok};
char stream_error_text[256];

// Whether the stream of the current capture object was opened, so that its callback may have
// published blocks. Render thread only.
bool stream_opened = false;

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

}  // namespace

void setup_rtaudio_record()
{
  if (padc_record != nullptr)
  {
    ++rt_record_refcounter;
    return;
  }

  try
  {
    padc_record = new RtAudio(static_cast<RtAudio::Api>(rtaudio_type));
  }
  catch (const RtAudioError& e)
  {
    // No back end at all: nothing to count, nothing to release.
    print_error(e);
    return;
  }
  fftr = new FFTReal(zel_sound_block_frames);
  ++rt_record_refcounter;

  unsigned int devices = 0;
  try
  {
    devices = padc_record->getDeviceCount();
  }
  catch (const RtAudioError& e)
  {
    print_error(e);
  }
  if (devices == 0)
  {
    std::printf("WARNING::::::::      No audio devices found!\n");
    std::fflush(stdout);
    return;
  }

  stream_error.store(stream_ok, std::memory_order_relaxed);
  try
  {
    RtAudio::StreamParameters input;
    input.deviceId = padc_record->getDefaultInputDevice();
    input.nChannels = 2;
    input.firstChannel = 0;
    RtAudio::StreamOptions options;
    options.flags = 0;
    options.numberOfBuffers = 0;
    options.streamName = "zelu";
    options.priority = 0;
    unsigned int buffer_frames = zel_sound_block_frames;
    padc_record->openStream(nullptr, &input, RTAUDIO_SINT16, 44100, &buffer_frames, &record, nullptr, &options,
                            &stream_error_callback);
    stream_opened = true;
    padc_record->startStream();
  }
  catch (const RtAudioError& e)
  {
    print_error(e);
  }
}

void shutdown_rtaudio_record()
{
  if (padc_record == nullptr || rt_record_refcounter == 0)
  {
    return;
  }
  --rt_record_refcounter;
  if (rt_record_refcounter > 0)
  {
    return;
  }

  try
  {
    padc_record->stopStream();
  }
  catch (const RtAudioError& e)
  {
    print_error(e);
  }
  try
  {
    if (padc_record->isStreamOpen())
    {
      padc_record->closeStream();
    }
  }
  catch (const RtAudioError& e)
  {
    print_error(e);
  }
  // The stream thread has ended: the transform is no longer in use.
  delete padc_record;
  padc_record = nullptr;
  delete fftr;
  fftr = nullptr;
  // The stream thread has been joined, so this thread may hand over a block now. The last
  // block of a stream that has ended is no sound any more: a later user, even one that finds
  // no device, must see silence rather than a block from a stream that is gone.
  if (stream_opened)
  {
    stream_opened = false;
    capture_ring.publish_silence(pa_audio_data.results);
  }
  zel_capture_report();
}

int record(void* output_buffer, void* input_buffer, unsigned int frames, double stream_time,
           RtAudioStreamStatus status, void* user_data)
{
  (void)output_buffer;
  (void)stream_time;
  (void)user_data;
  if (status != 0)
  {
    pa_audio_data.overflows.fetch_add(1, std::memory_order_relaxed);
  }
  prctl(PR_SET_NAME, "sound.rtaudio", 0, 0, 0);
  if (stream_error.load(std::memory_order_acquire) != stream_ok)
  {
    // The stream is dead: leave silence behind, not the last block, and stop being called.
    capture_ring.publish_silence(pa_audio_data.results);
    return 2;
  }
  const float gain = pa_audio_data.gain.load(std::memory_order_relaxed);
  capture_ring.feed(static_cast<const std::int16_t*>(input_buffer), frames, gain, fftr, pa_audio_data.results);
  return 0;
}

void zel_capture_report()
{
  std::uint64_t n = pa_audio_data.overflows.exchange(0, std::memory_order_relaxed);
  if (n > 0)
  {
    for (; n > 0; --n)
    {
      std::printf("Stream overflow detected!\n");
    }
    std::fflush(stdout);
  }
  if (stream_error.load(std::memory_order_acquire) == stream_error_ready)
  {
    std::fprintf(stderr, "\n%s\n\n", stream_error_text);
    stream_error.store(stream_error_reported, std::memory_order_relaxed);
  }
}

const zel_sound_analysis& zel_capture_latest()
{
  zel_capture_report();
  return pa_audio_data.results.latest();
}
