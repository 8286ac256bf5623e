/*
 * Turns a continuous level into one-frame pulses by remembering in inside whether the previous
 * frame was within the range. The frame of entry raises every_beat and draws once for random_beat;
 * the next frame clears both, whether the level stays or leaves. in_range follows the level for as
 * long as it remains inside.
 */
#include "zel_inside_range.h"

#include <cstdlib>

using namespace zel_oscillators;

void module_plugin_maths_oscillators_inside_range::module_info(zel_module_info* info)
{
  info->identifier = "maths;oscillators;inside_range";
  info->description =
      "outputs 1 when Sound levels\nare inside the min / max range \nuseful for beat detection. \nrandomness must be "
      "between 0 and 100\n";
  info->in_param_spec = "sound_in:float,range_low:float,range_high:float,randomness:float";
  info->out_param_spec = "every_beat:float,random_beat:float,in_range:float";
  info->component_class = "parameters";
}

void module_plugin_maths_oscillators_inside_range::declare_params(zel_module_param_list& in,
                                                                  zel_module_param_list& out)
{
  sound_in = create<ZEL_PARAM_FLOAT>(in, "sound_in");
  sound_in->set(0.0f, 0);
  range_low = create<ZEL_PARAM_FLOAT>(in, "range_low");
  range_low->set(0.5f, 0);
  range_high = create<ZEL_PARAM_FLOAT>(in, "range_high");
  range_high->set(1.0f, 0);
  randomness = create<ZEL_PARAM_FLOAT>(in, "randomness");
  randomness->set(0.5f, 0);
  every_beat = create<ZEL_PARAM_FLOAT>(out, "every_beat");
  every_beat->set(0.0f, 0);
  random_beat = create<ZEL_PARAM_FLOAT>(out, "random_beat");
  random_beat->set(10.0f, 0);
  in_range = create<ZEL_PARAM_FLOAT>(out, "in_range");
  in_range->set(0.0f, 0);
  inside = false;
  loading_done = true;
}

void module_plugin_maths_oscillators_inside_range::run()
{
  const float level = value(sound_in, 0.0f);
  const float low = value(range_low, 0.5f);
  const float high = value(range_high, 1.0f);
  if (!inside) {
    // Entering needs the level strictly below the top...
    if (low < level && level < high) {
      inside = true;
      write(every_beat, 1.0f);
      // The draw is 0 to 99 and the comparison includes equality: a randomness of 25 passes draws
      // 0 to 25, which is 26 of the 100 values, and 99 or more passes every beat.
      const int r = std::rand() % 100;
      write(random_beat, (float)r <= value(randomness, 0.5f) ? 1.0f : 0.0f);
      write(in_range, 1.0f);
    } else {
      // every_beat needs no write here: it starts at 0 and the frame after an entry clears it.
      write(in_range, 0.0f);
    }
    return;
  }
  // ...staying inside allows the top itself.
  write(every_beat, 0.0f);
  write(random_beat, 0.0f);
  if (low < level && level <= high) {
    write(in_range, 1.0f);
  } else {
    // This frame ends without testing for entry, so the next beat comes on the following frame at
    // the earliest, two frames after the last one.
    inside = false;
    write(in_range, 0.0f);
  }
}
