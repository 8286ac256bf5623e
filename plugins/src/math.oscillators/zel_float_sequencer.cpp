/*
 * Turns a playback position into a value read from a sampled curve. Each run() moves position by a
 * clock step or takes it from the drive, lets the chosen behaviour derive a read point f from it,
 * and looks f up in the table. position, previous_trigger and pingpong carry over between frames,
 * so the result depends on earlier frames as well as on the inputs. A changed curve is resampled
 * just before the lookup and so shows on the same frame.
 */
#include "zel_float_sequencer.h"

#include <cmath>

#include "sequence/zel_sequence_table.h"

using namespace zel_oscillators;

// lookup_index() returns up to 8191 and resample() fills the vector in place, so it needs its full
// size before declare_params() runs.
module_plugin_maths_oscillators_float_sequencer::module_plugin_maths_oscillators_float_sequencer()
    : table(zel_sequence_table_size, 0.0f)
{
}

void module_plugin_maths_oscillators_float_sequencer::module_info(zel_module_info* info)
{
  info->identifier = "maths;oscillators;float_sequencer";
  info->description = "";
  info->in_param_spec =
      "float_sequence:sequence,length:float,options:complex{behaviour:enum?oscillating|trigger|trigger_pingpong|"
      "trigger_sync,time_source:enum?operating_system|sequence,trigger:float,trigger_reverse:float,drive_type:enum?"
      "time_internal_relative|external,drive:float}";
  info->out_param_spec = "float:float";
  info->component_class = "parameters";
}

void module_plugin_maths_oscillators_float_sequencer::declare_params(zel_module_param_list& in,
                                                                     zel_module_param_list& out)
{
  float_sequence = create<ZEL_PARAM_SEQUENCE>(in, "float_sequence");
  float_sequence->set(sequence, 0);
  behaviour = create<ZEL_PARAM_INT>(in, "behaviour");
  trigger = create<ZEL_PARAM_FLOAT>(in, "trigger");
  trigger_reverse = create<ZEL_PARAM_FLOAT>(in, "trigger_reverse");
  length = create<ZEL_PARAM_FLOAT>(in, "length");
  length->set(1.0f, 0);
  drive = create<ZEL_PARAM_FLOAT>(in, "drive");
  time_source = create<ZEL_PARAM_INT>(in, "time_source");
  drive_type = create<ZEL_PARAM_INT>(in, "drive_type");
  result = create<ZEL_PARAM_FLOAT>(out, "float");
  result->set(0.0f, 0);
  position = 0.0f;
  total_time = 0.0f;
  delta = 0.0f;
  previous_trigger = 0.0f;
  pingpong = 0;
  previous_drive = 0.0f;
  // The output has a curve to read from the first frame on, before any update arrives.
  resample();
  loading_done = true;
}

void module_plugin_maths_oscillators_float_sequencer::resample()
{
  // Without a current value the working copy held so far is sampled again.
  if (float_sequence && float_sequence->value_current) sequence = float_sequence->value_current[0];
  zel_sequence_fill_table(sequence, 0.0001220703125f, table.data(), table.size());
}

uint64_t module_plugin_maths_oscillators_float_sequencer::lookup_index(float f, float len)
{
  // 8191 is the last index, so f equal to len reads the end: f 0.5 with len 1 gives 4095.5,
  // rounded to 4096. The bounds are tested before the cast because converting NaN or an
  // out-of-range float to an integer is undefined.
  const float n = std::round(f / len * 8191.0f);
  if (!(n > 0.0f)) return 0;  // NaN too
  if (n >= 8191.0f) return 8191;
  return (uint64_t)n;
}

float module_plugin_maths_oscillators_float_sequencer::pingpong_position(float t)
{
  const float len = value(length, 1.0f);
  const bool rising = previous_trigger <= 0.0f && t > 0.0f;
  if (position > len) {
    // Clamping here also stops position from growing frame after frame while the end is held.
    position = len;
    if (pingpong == 1) {
      pingpong = 2;
    } else if (pingpong == 3) {
      // Back at the start: rest there, or go forward at once on a trigger.
      pingpong = 0;
      if (rising) {
        position = 0.0f;
        pingpong = 1;
      }
      return 0.0f;
    }
  }
  // A rise starts the forward run from rest or restarts it midway, starts the way back from the
  // held end, and during the way back drops to rest at the start.
  if (rising) {
    position = 0.0f;
    switch (pingpong) {
      case 0: pingpong = 1; return 0.0f;
      case 1: return 0.0f;
      case 2: pingpong = 3; return len;
      default: pingpong = 0; return 0.0f;
    }
  }
  switch (pingpong) {
    case 1:
    case 2: return position;
    // position counts up on the way back too, so it is mirrored: with len 2, position 0.5 reads
    // the curve at 1.5.
    case 3: return len - position;
    default: return 0.0f;
  }
}

void module_plugin_maths_oscillators_float_sequencer::run()
{
  switch (value(time_source, 0)) {
    case 0: {
      const time_base tb = real_time(engine_info);
      total_time = tb.total;
      delta = tb.delta;
      break;
    }
    case 1: {
      const time_base tb = sequence_time(engine_info);
      total_time = tb.total;
      delta = tb.delta;
      break;
    }
    default: break;  // last frame's pair
  }

  switch (value(drive_type, 0)) {
    case 0:
      if (total_time + delta == 0.0f)
        position = 0.0f;
      else
        position += delta;
      break;
    case 1: {
      const float d = value(drive, 0.0f);
      position = d;
      if (previous_drive > 0.0f) delta = d - previous_drive;
      previous_drive = d;
      break;
    }
    default: break;
  }
  // Not a number (a drive or length from a state file) starts over too, rather than sticking.
  if (!(position >= 0.0f)) position = 0.0f;

  const float len = value(length, 1.0f);
  const float t = value(trigger, 0.0f);
  float f = 0.0f;
  switch (value(behaviour, 0)) {
    case 0:
      // Wraps rather than resets, keeping the overshoot: position 2.5 with len 2 goes on from 0.5.
      // A len of 0 makes this NaN, which reads entry 0 now and restarts position on the next
      // frame.
      position = (float)std::fmod((double)position, (double)len);
      f = position;
      break;
    case 1:
      // Only f is held at len; position runs on, so the end value stays until the trigger rises
      // again. A trigger kept high does not restart it.
      f = position < len ? position : len;
      if (previous_trigger <= 0.00001f && t > 0.0f) position = f = 0.0f;
      previous_trigger = t;
      break;
    case 2:
      // previous_trigger is stored after the call because pingpong_position() compares the new
      // level with the old one.
      f = pingpong_position(t);
      previous_trigger = t;
      break;
    // With an internal clock, position has already gained delta above, so taking off twice delta
    // nets one delta backward: 0.50 with delta 0.01 becomes 0.51, then 0.49.
    case 3:
      // Below the threshold the playback runs back at twice the drive's speed; a trigger of
      // exactly the threshold holds it.
      if (t < 0.000001f) position = position - 2.0f * delta;
      f = position;
      if (f > len) f = len;
      if (f < 0.0f) f = 0.0f;
      // position is clamped as well as f, so a change of direction shows at once instead of first
      // working off an overshoot.
      if (position > len) position = len;
      if (position < 0.0f) position = 0.0f;
      break;
    default: break;
  }

  if (float_sequence && float_sequence->updates != 0) {
    // Clearing the count makes one change cost one resampling, not one per frame.
    float_sequence->updates = 0;
    resample();
  }
  write(result, table[lookup_index(f, len)]);
}
