#ifndef ZEL_SOUND_SAMPLE_PLAYERS_H
#define ZEL_SOUND_SAMPLE_PLAYERS_H

// The sample players: trigger modules start their sample when "trigger" rises through 1.0; play
// modules keep theirs in step with the engine's timeline and publish the file as waveforms
// (engine float arrays 2 and 3). Each exists for raw PCM and for Ogg Vorbis files. Every player
// holds a reference on the playback stream and a channel of main_mixer from init to on_delete.

#include "core/zel_module_engine_info.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "zel_sound_mixer.h"

// What all four share: the sample's registration, the stream reference and the file loading.
class zel_sample_player : public zel_module
{
public:
  explicit zel_sample_player(zel_sample& s) : sample(s) {}
  // A module deleted without on_delete must not stay in the mixer nor keep the stream.
  ~zel_sample_player() override;

  void param_set_notify(const zel_string& name) override;
  bool init() override;
  void on_delete() override;

  zel_sample& sample;
  zel_module_param_resource* filename = nullptr;
  zel_module_param_int* format = nullptr;

protected:
  // "filename" with its empty first value.
  void declare_filename(zel_module_param_list& in);
  // "format" with its first value 0.
  void declare_format(zel_module_param_list& in);
  // The channel count the "format" asks for: 1 mono, 2 stereo.
  std::int32_t format_channels() const;
  // Called after every load.
  virtual void loaded() {}
  // Bytes the module keeps beside every entry of its sample's data, charged with the data.
  virtual std::uint64_t bytes_kept_per_entry() const { return 0; }

  // Leaves the mixer and drops the stream reference, once. The final classes call it in their
  // destructors, before their sample goes.
  void release();
  // Gives a refused load's message, in the frame after the load: a load from the lines of a
  // state being loaded has nobody to reply to.
  void say_refusal();

private:
  zel_string refusal_to_say;
  bool _registered = false;
  bool _holds_stream = false;
};

class zel_sample_trigger_player : public zel_sample_player
{
public:
  using zel_sample_player::zel_sample_player;

  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_float* trigger = nullptr;
  zel_module_param_float* pitch = nullptr;
  zel_module_param_float* gain = nullptr;
  float previous_trigger = 0.0f;

protected:
  void describe(zel_module_info* info, const char* identifier, const char* description);
};

class zel_sample_timeline_player : public zel_sample_player
{
public:
  using zel_sample_player::zel_sample_player;

  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;
  void on_delete() override;

  zel_engine_float_array wave_left;
  zel_engine_float_array wave_right;

protected:
  void describe(zel_module_info* info, const char* identifier, const char* description);
  void loaded() override;
  std::uint64_t bytes_kept_per_entry() const override;
};

class zel_module_raw_sample_trigger : public zel_sample_trigger_player
{
public:
  zel_module_raw_sample_trigger() : zel_sample_trigger_player(own_sample) {}
  ~zel_module_raw_sample_trigger() override { release(); }
  void module_info(zel_module_info* info) override;

private:
  zel_sample_raw own_sample;
};

class zel_module_raw_sample_play : public zel_sample_timeline_player
{
public:
  zel_module_raw_sample_play() : zel_sample_timeline_player(own_sample) {}
  ~zel_module_raw_sample_play() override { release(); }
  void module_info(zel_module_info* info) override;

private:
  zel_sample_raw own_sample;
};

class zel_module_ogg_sample_trigger : public zel_sample_trigger_player
{
public:
  zel_module_ogg_sample_trigger() : zel_sample_trigger_player(own_sample) {}
  ~zel_module_ogg_sample_trigger() override { release(); }
  void module_info(zel_module_info* info) override;

private:
  zel_sample_ogg own_sample;
};

class zel_module_ogg_sample_play : public zel_sample_timeline_player
{
public:
  zel_module_ogg_sample_play() : zel_sample_timeline_player(own_sample) {}
  ~zel_module_ogg_sample_play() override { release(); }
  void module_info(zel_module_info* info) override;

private:
  zel_sample_ogg own_sample;
};

#endif
