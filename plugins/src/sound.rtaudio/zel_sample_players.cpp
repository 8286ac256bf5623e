/*
 * Plays sound files through a shared output stream and main_mixer: an audio callback reads the
 * sample while run steers it through atomics. A new filename loads the sample in param_set_notify;
 * init takes a stream reference and registers the sample, and release undoes both. The trigger
 * players restart the sample on a rising trigger, while the timeline players tie its position to
 * the engine's time and publish its waveforms as float arrays 2 and 3.
 */
#include "zel_sample_players.h"

#include "zelfst/zelf.h"

#include <cmath>
#include <new>

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

using zel_params::create;

float value(const zel_module_param_float* p, float fallback)
{
  return p != nullptr && p->value_current != nullptr ? p->value_current[0] : fallback;
}

// A preview burst starts only when none is in progress; the callback may be counting one down.
void start_preview(zel_sample& s, bool only_when_idle)
{
  // A negative countdown means that no burst is running. With only_when_idle the sample must be
  // stopped as well, so that no burst starts over normal playback.
  if (s.preview_countdown.load(relaxed) < 0.0 && (!only_when_idle || s.playing.load(relaxed) == 0))
  {
    s.preview_countdown.store(zel_sample::preview_start, relaxed);
  }
}

const char* const trigger_spec = "filename:resource,trigger:float,pitch:float,gain:float,format:enum?mono|stereo";
const char* const play_spec = "filename:resource,format:enum?mono|stereo";
const char* const raw_description = "Plays 16-bit signed int PCM\nRAW files; mono or stereo.";
const char* const ogg_description = "Plays 16-bit signed int PCM\nOGG vorbis files; mono or stereo.";

}  // namespace

// ---- shared

zel_sample_player::~zel_sample_player()
{
  // Covers a module deleted without on_delete; after on_delete both flags are false and this does
  // nothing.
  release();
}

void zel_sample_player::declare_filename(zel_module_param_list& in)
{
  filename = create<ZEL_PARAM_RESOURCE>(in, "filename");
  if (filename != nullptr)
  {
    filename->set(zel_string(""), 0);
  }
}

void zel_sample_player::declare_format(zel_module_param_list& in)
{
  format = create<ZEL_PARAM_INT>(in, "format");
  if (format != nullptr)
  {
    format->check_free();
  }
}

std::int32_t zel_sample_player::format_channels() const
{
  const int f = format != nullptr && format->value_current != nullptr ? format->value_current[0] : 0;
  return f >= 1 ? 2 : 1;
}

void zel_sample_player::param_set_notify(const zel_string& name)
{
  if (!(name == zel_string("filename")))
  {
    return;
  }
  const zel_string file = filename != nullptr && filename->value_current != nullptr ? filename->value_current[0]
                                                                                    : zel_string();
  // A name from a state file never leaves the data folder.
  if (!zelf::is_safe_name(file))
  {
    // Returns before the sample is touched, so the sound loaded earlier stays.
    message = zel_string("module||ERROR!! The sound file must lie inside the data folder: ") + file;
    return;
  }
  // These are set before load_filename so that loading works with the engine's current file system
  // and budget, and with the extra bytes that loaded() will keep for each entry.
  sample.filesystem = engine_info != nullptr ? engine_info->filesystem : nullptr;
  sample.budget = engine_info != nullptr ? engine_info->budget() : nullptr;
  sample.extra_bytes_per_entry = bytes_kept_per_entry();
  sample.load_filename(file);
  if (sample.refusal.size() != 0)
  {
    // Kept aside for say_refusal, which puts it in message on the next run and then clears it, so
    // it is said once.
    refusal_to_say = sample.refusal;
  }
  loaded();
}

void zel_sample_player::say_refusal()
{
  if (refusal_to_say.size() != 0)
  {
    message = refusal_to_say;
    refusal_to_say = zel_string();
  }
}

// Each flag guards its own step, so a second init takes neither a second reference nor a second
// place in the mixer.
bool zel_sample_player::init()
{
  if (!_holds_stream)
  {
    // A set-up that found no back end at all takes no reference; releasing one later would
    // take another player's.
    const std::uint64_t before = rt_play_refcounter;
    setup_rtaudio_play();
    _holds_stream = rt_play_refcounter > before;
  }
  if (!_registered)
  {
    main_mixer.add(&sample);
    _registered = true;
  }
  return true;
}

void zel_sample_player::on_delete()
{
  release();
}

// Undoes init in reverse order: the sample leaves the mixer before the stream reference is given
// up. The flags make a repeated call harmless.
void zel_sample_player::release()
{
  if (_registered)
  {
    _registered = false;
    main_mixer.remove(&sample);
  }
  if (_holds_stream)
  {
    _holds_stream = false;
    shutdown_rtaudio_play();
  }
}

// ---- trigger players

void zel_sample_trigger_player::describe(zel_module_info* info, const char* identifier, const char* description)
{
  info->identifier = identifier;
  info->description = description;
  info->in_param_spec = trigger_spec;
  info->out_param_spec = "";
  info->component_class = "output";
  info->output = 1;
}

void zel_sample_trigger_player::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  (void)out;
  declare_filename(in);
  trigger = create<ZEL_PARAM_FLOAT>(in, "trigger");
  if (trigger != nullptr)
  {
    trigger->check_free();
  }
  pitch = create<ZEL_PARAM_FLOAT>(in, "pitch");
  if (pitch != nullptr)
  {
    pitch->check_free();
  }
  gain = create<ZEL_PARAM_FLOAT>(in, "gain");
  if (gain != nullptr)
  {
    gain->set(1.0f, 0);
  }
  declare_format(in);
  // Starting from 0, a trigger that is already 1 on the first run counts as a rising edge and
  // plays.
  previous_trigger = 0.0f;
  loading_done = true;
}

void zel_sample_trigger_player::run()
{
  say_refusal();
  if (param_updates != 0)
  {
    param_updates = 0;
  }
  zel_play_report();
  const float x = value(trigger, 0.0f);
  // With trigger 1, pitch 0 gives the rate 1.0 and pitch 0.5 gives 2.0.
  const float rate = 2.0f * value(pitch, 0.0f) + x;
  sample.pitch.store(rate, relaxed);
  sample.gain.store(value(gain, 1.0f), relaxed);
  sample.channels.store(format_channels(), relaxed);
  // Between 0.1 and 1 a playing sample goes on, at a rate that follows the trigger: at 0.5 with
  // pitch 0 it plays at half the rate.
  if (x < 0.1f)
  {
    sample.playing.store(0, relaxed);
  }
  if (previous_trigger < 1.0f && x >= 1.0f)
  {
    // Restarts also while playing; the callback sees the new position with the flag.
    sample.position.store(0.0, relaxed);
    sample.playing.store(1, std::memory_order_release);
  }
  previous_trigger = x;
}

// ---- timeline players

void zel_sample_timeline_player::describe(zel_module_info* info, const char* identifier, const char* description)
{
  info->identifier = identifier;
  info->description = description;
  info->in_param_spec = play_spec;
  info->out_param_spec = "";
  info->component_class = "output";
  info->output = 1;
}

void zel_sample_timeline_player::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  (void)out;
  declare_filename(in);
  declare_format(in);
  loading_done = true;
}

void zel_sample_timeline_player::run()
{
  say_refusal();
  zel_play_report();
  zel_module_engine_info* info = engine_info;
  if (info == nullptr)
  {
    return;
  }
  // Checked on each run, since another timeline player may have taken the slots; the one that ran
  // last holds them.
  if (info->get_float_array(2) != &wave_left)
  {
    info->set_float_array(2, &wave_left);
  }
  if (info->get_float_array(3) != &wave_right)
  {
    info->set_float_array(3, &wave_right);
  }

  // Entries per second, as position counts single values and not stereo pairs: 44100 Hz in stereo
  // gives 88200, so the time 2.0 s is position 176400.
  const float b = static_cast<float>(sample.sample_rate * sample.channels.load(relaxed));
  const double t = info->vtime;
  const float dt = info->dtime;
  const double at_time = t * static_cast<double>(b);
  // More than 0.08 s of drift between the sample and the timeline is corrected.
  if (std::fabs(t - sample.position.load(relaxed) / static_cast<double>(b)) > 0.08)
  {
    // With 88200 entries per second, position 168000 is about 1.905 s; at time 2.0 s that is 0.095
    // s behind, so it is moved to 176400.
    sample.position.store(at_time, relaxed);
    start_preview(sample, true);
  }
  if (info->state == 1)
  {
    // Time that runs backwards is a jump and is followed even when it is smaller than the 0.08 s
    // limit.
    if (dt < 0.0f)
    {
      sample.position.store(at_time, relaxed);
      start_preview(sample, true);
    }
    sample.pitch.store(1.0, relaxed);
    sample.playing.store(1, std::memory_order_release);
  }
  else if (info->state == 0)
  {
    sample.playing.store(0, relaxed);
    // The time was moved while stopped: let the new place be heard.
    if (dt != 0.0f)
    {
      sample.position.store(at_time, relaxed);
      start_preview(sample, false);
    }
  }
  sample.channels.store(format_channels(), relaxed);
}

void zel_sample_timeline_player::on_delete()
{
  // Nobody may go on reading the waveforms of a module that is gone.
  if (engine_info != nullptr)
  {
    for (std::uint64_t i = 2; i <= 3; ++i)
    {
      zel_engine_float_array* a = engine_info->get_float_array(i);
      // Another player may hold the slot by now, and its array must stay.
      if (a == &wave_left || a == &wave_right)
      {
        engine_info->set_float_array(i, nullptr);
      }
    }
  }
  zel_sample_player::on_delete();
}

// 1000 entries make 500 pairs and so 1000 floats, 4000 bytes in all, which is one float for each
// entry.
std::uint64_t zel_sample_timeline_player::bytes_kept_per_entry() const
{
  // A float on each side for every pair of entries.
  return sizeof(float);
}

void zel_sample_timeline_player::loaded()
{
  // Pairs of entries whatever the format says; the waveforms take the file's length. They are
  // made anew at that length, the old ones gone first, so that they hold exactly what the
  // sample charged for them.
  const std::uint64_t n = sample.data.used / 2;
  const std::int16_t* d = sample.data.elements;
  wave_left.array.clear();
  wave_right.array.clear();
  try
  {
    // With n at 0, n - 1 would wrap to a huge number. allocate is given the last index here, not
    // the count. An odd last entry is dropped: 5 entries make 2 pairs.
    if (n > 0)
    {
      wave_left.array.allocate(n - 1);
      wave_right.array.allocate(n - 1);
    }
  }
  catch (const std::bad_alloc&)
  {
    // Both sides are emptied, so that they never differ in length; the sample itself is left as
    // loaded.
    wave_left.array.clear();
    wave_right.array.clear();
    return;
  }
  wave_left.array.used = n;
  wave_right.array.used = n;
  for (std::uint64_t i = 0; i < n; ++i)
  {
    // 32767 gives 1.0, while -32768 comes out slightly below -1.0.
    wave_left.array.elements[i] = static_cast<float>(d[2 * i]) / 32767.0f;
    wave_right.array.elements[i] = static_cast<float>(d[2 * i + 1]) / 32767.0f;
  }
}

// ---- the four modules

void zel_module_raw_sample_trigger::module_info(zel_module_info* info)
{
  describe(info, "sound;raw_sample_trigger", raw_description);
}

void zel_module_raw_sample_play::module_info(zel_module_info* info)
{
  describe(info, "sound;raw_sample_play", raw_description);
}

void zel_module_ogg_sample_trigger::module_info(zel_module_info* info)
{
  describe(info, "sound;ogg_sample_trigger", ogg_description);
}

void zel_module_ogg_sample_play::module_info(zel_module_info* info)
{
  describe(info, "sound;ogg_sample_play", ogg_description);
}
