#include "zel_sound_capture.h"

#include "fftreal/fftreal.h"
#include "zel_sound_rtaudio.h"

#include <sys/prctl.h>

#include <cstdio>
#include <exception>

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
    padc_record->openStream(nullptr, &input, RTAUDIO_SINT16, 44100, &buffer_frames, &record, nullptr, &options);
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
  zel_capture_report_overflows();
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
  const float gain = pa_audio_data.gain.load(std::memory_order_relaxed);
  capture_ring.feed(static_cast<const std::int16_t*>(input_buffer), frames, gain, fftr, pa_audio_data.results);
  return 0;
}

void zel_capture_report_overflows()
{
  std::uint64_t n = pa_audio_data.overflows.exchange(0, std::memory_order_relaxed);
  if (n == 0)
  {
    return;
  }
  for (; n > 0; --n)
  {
    std::printf("Stream overflow detected!\n");
  }
  std::fflush(stdout);
}

const zel_sound_analysis& zel_capture_latest()
{
  zel_capture_report_overflows();
  return pa_audio_data.results.latest();
}
