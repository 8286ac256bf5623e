#ifndef ZEL_SOUND_CAPTURE_H
#define ZEL_SOUND_CAPTURE_H

#include "zel_sound_analysis.h"
#include "zel_triple_buffer.h"

#include <RtAudio.h>

#include <atomic>
#include <cstdint>

// The shared, reference-counted capture stream: stereo, 16 bit, 44100 Hz, 512-frame blocks, on
// the back end in rtaudio_type. Its callback runs on RtAudio's stream thread and hands each
// analysed block to the render thread through a triple buffer, so neither side ever waits for
// the other and the render thread never sees a block half written.

struct zel_pa_audio_data
{
  // Scale of everything the callback computes; set by the capture listener every frame.
  std::atomic<float> gain{0.0f};
  // The analysed blocks. Statically allocated, so restarting the stream neither allocates nor
  // leaves anybody pointing at freed memory.
  zel_triple_buffer<zel_sound_analysis> results;
  // Overflows the stream reported; printed on the render thread, since the callback must not
  // take the stdio lock.
  std::atomic<std::uint64_t> overflows{0};
};

extern zel_pa_audio_data pa_audio_data;

// The capture object; null while there is none.
extern RtAudio* padc_record;
// Set-up calls not yet balanced by a release. Render thread only.
extern std::uint64_t rt_record_refcounter;
// The 512-point transform of the callback; used only while the stream runs.
extern FFTReal* fftr;
// The ring of left samples and its write position; capture thread only while a stream runs.
extern zel_capture_analyser capture_ring;

// Takes one reference on the shared stream; the first opens and starts it.
void setup_rtaudio_record();
// Drops one reference; the last stops and closes the stream, and a stream that was opened
// leaves a block of silence behind as the latest block.
void shutdown_rtaudio_record();
// The stream callback: consumes the frames delivered, analyses every complete 512 frames.
// After RtAudio reported an error on the running stream it publishes silence and aborts the
// stream (returns 2) instead of analysing stale input over and over.
int record(void* output_buffer, void* input_buffer, unsigned int frames, double stream_time,
           RtAudioStreamStatus status, void* user_data);

// Render thread: the latest analysed block (zeros before the first), unchanged until the next
// call. Reports what the stream reported since the previous call (see zel_capture_report).
const zel_sound_analysis& zel_capture_latest();
// Render thread: prints "Stream overflow detected!" once for every overflow the stream reported
// since the last time, and the error that ended a running stream, once.
void zel_capture_report();

#endif
