#ifndef ZEL_SOUND_MIXER_H
#define ZEL_SOUND_MIXER_H

// The mixer of the sample players and its playback stream: stereo, 16 bit, 44100 Hz, 64-frame
// buffers, on the back end in rtaudio_type.
//
// Threads: play_callback runs on RtAudio's stream thread and never allocates or waits. The
// fields the render thread changes every frame (and the ones the callback advances) are
// atomics. What the callback must never see freed (the channel list, a sample's data block) is
// changed only while the render thread holds the mixer's lock; the callback only tries the lock
// and gives a buffer of silence when it is taken, so a replaced block or a removed channel is
// released once the callback cannot hold it any more.

#include "foundation/zel_avector.h"
#include "foundation/zel_state_budget.h"
#include "foundation/zel_string.h"

#include <RtAudio.h>

#include <atomic>
#include <cstdint>
#include <mutex>

class zelf;

// What the mixer sees of a channel.
class zel_audio_mixer_channel
{
public:
  virtual bool is_active() = 0;
  virtual float get_gain() = 0;
  virtual void set_gain(float gain) = 0;
  // The next left value; advances the channel by one frame.
  virtual std::int16_t consume_left() = 0;
  // The right value of the frame just consumed on the left.
  virtual std::int16_t consume_right() = 0;

protected:
  // Channels are never deleted through this interface.
  ~zel_audio_mixer_channel() = default;
};

// A sample played from memory: raw or decoded 16-bit data, mono or interleaved stereo.
class zel_sample : public zel_audio_mixer_channel
{
public:
  // Frames the continuous read point runs ahead of `position`.
  static constexpr int lead_frames = 64;
  // The countdown a preview burst starts from; the burst lasts one frame more.
  static constexpr double preview_start = 16384.0;

  zel_sample() = default;
  zel_sample(const zel_sample&) = delete;
  zel_sample& operator=(const zel_sample&) = delete;

  bool is_active() override;
  float get_gain() override;
  void set_gain(float gain) override;
  std::int16_t consume_left() override;
  std::int16_t consume_right() override;
  // Replaces `data` with the named file read through `filesystem`; keeps the old data when the
  // file cannot be read, or when its data would pass sample_bytes or the state's memory (then
  // `refusal` says so).
  virtual void load_filename(zel_string name) = 0;

  // Read position in entries of the interleaved data.
  std::atomic<double> position{0.0};
  // The data; replaced only under the mixer's lock (see replace_data), read freely by the
  // render thread, which is its only writer.
  zel_array<std::int16_t> data;
  // Entries advance by channels x pitch each frame.
  std::atomic<double> pitch{0.0};
  std::atomic<double> gain{1.0};
  std::atomic<std::int16_t> last_left{0};
  std::atomic<std::int32_t> playing{0};
  // 1 mono, 2 stereo.
  std::atomic<std::int32_t> channels{1};
  // Frames per second of the data; the play modules turn engine time into a position with it.
  std::int32_t sample_rate = 44100;
  // Above -1 while a preview burst is in progress.
  std::atomic<double> preview_countdown{-1.0};
  // The engine's file system, set by the owning module before each load.
  zelf* filesystem = nullptr;
  // The state's memory the data is charged to, set by the owning module before each load (null:
  // only sample_bytes applies).
  zel_state_budget* budget = nullptr;
  // Bytes the owning module keeps beside every entry of the data (the play modules' waveforms),
  // charged with the data, so that one check before the work covers the whole load.
  std::uint64_t extra_bytes_per_entry = 0;
  // Why the last load was refused, as a module message; empty when it was not.
  zel_string refusal;

protected:
  // Whether a load that makes a block of `block_bytes` may go on, holding `transient` bytes more
  // while it works: the block within sample_bytes, and everything, beside what the sample keeps
  // until the load replaces it, within the state's memory. Otherwise `refusal` says why.
  bool charge_load(std::uint64_t block_bytes, std::uint64_t transient);
  // Holds of the state's memory only what the sample and its owner keep for the current data.
  void settle_charge();
  // Takes `block` (malloc'd, `bytes` long, `entries` values) as the new data and frees the old
  // block once the callback cannot be reading it.
  void replace_data(std::int16_t* block, std::uint64_t entries, std::uint64_t bytes);

private:
  zel_budget_share charge;
  std::uint64_t block_bytes_held = 0;  // the size of the current data block
  // Whether the last continuous read found the position before the start or past the end, so
  // that the right side of the frame is silent as well. Used by the mixing thread only.
  bool parked = false;
  // The continuous read at position `at`, for the left (0) or right (1) entry of a frame.
  std::int16_t read_interpolated(int side, int frame_channels, double at);
};

// Headerless signed 16-bit little-endian PCM.
class zel_sample_raw : public zel_sample
{
public:
  void load_filename(zel_string name) override;
};

// Ogg Vorbis, decoded whole into memory.
class zel_sample_ogg : public zel_sample
{
public:
  void load_filename(zel_string name) override;
};

class zel_audio_mixer
{
public:
  // Registered channels; a null slot is a removed channel. Never shrinks.
  zel_array<zel_audio_mixer_channel*> channel_list;
  // Held by the render thread while it changes what the callback may be holding.
  std::mutex lock;

  // Puts the channel into the first null slot, or appends it.
  void add(zel_audio_mixer_channel* channel);
  // Clears the slot that holds the channel; returns once the callback cannot hold it.
  void remove(zel_audio_mixer_channel* channel);
};

extern zel_audio_mixer main_mixer;

// The playback object; null while there is none.
extern RtAudio* padc_play;
// Set-up calls not yet balanced by a release. Render thread only.
extern std::uint64_t rt_play_refcounter;

// Takes one reference on the playback stream; the first creates, opens and starts it.
void setup_rtaudio_play();
// Drops one reference; the last stops, closes and deletes the stream.
void shutdown_rtaudio_play();
// The stream callback: mixes every active channel into interleaved 16-bit stereo.
int play_callback(void* output_buffer, void* input_buffer, unsigned int frames, double stream_time,
                  RtAudioStreamStatus status, void* user_data);
// Render thread: prints "Stream underflow detected!" once for every buffer the stream reported
// an underflow for since the last call.
void zel_play_report();

#endif
