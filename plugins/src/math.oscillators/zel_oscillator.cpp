/*
 * Computes one waveform sample per frame. run() first derives osc_time from a clock or the drive,
 * adds phase to get x, then shapes x by osc_type and scales it with amp and ofs. osc_time and
 * noise_timer persist between frames; noise uses the timer instead of x. Paths that return early
 * leave the result as last written.
 */
#include "zel_oscillator.h"

#include <cmath>
#include <cstdlib>

using namespace zel_oscillators;

// x counts half turns, so a full wave takes 2 units: 0.5 gives 1 and 1.5 gives -1.
float zel_oscillators::sin_pi(float x)
{
  const float a = x * 3.1415927f;
  return (float)std::sin((double)a);
}

void module_plugin_maths_oscillator::module_info(zel_module_info* info)
{
  info->identifier = "maths;oscillators;oscillator";
  info->description =
      "This oscillator can iterate over\ntime, random or by external source\n(float param). It can give noise\n"
      "(random) values, sin wave,saw or\nsquare.\nThe resulting float value ranges from\nofs-amp up to ofs+amp.";
  info->in_param_spec =
      "osc:complex{osc_type:enum?noise|sin|saw|square|triangle|quadratic,freq:float,amp:float,ofs:float,"
      "phase:float?help=`Not often useful,\nbut it shifts time back and forth.`,},options:complex{time_source:"
      "enum?operating_system|sequence,drive_type:enum?time_internal_absolute|time_internal_relative|external,"
      "drive:float}";
  info->out_param_spec = "float:float";
  info->component_class = "parameters";
}

void module_plugin_maths_oscillator::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  osc_type = create<ZEL_PARAM_INT>(in, "osc_type");
  osc_type->set(1, 0);
  amp = create<ZEL_PARAM_FLOAT>(in, "amp");
  // Together with an ofs of 0.5 this makes the default sine run from 0 to 1.
  amp->set(0.5f, 0);
  ofs = create<ZEL_PARAM_FLOAT>(in, "ofs");
  ofs->set(0.5f, 0);
  phase = create<ZEL_PARAM_FLOAT>(in, "phase");
  phase->set(0.0f, 0);
  freq = create<ZEL_PARAM_FLOAT>(in, "freq");
  freq->set(1.0f, 0);
  drive = create<ZEL_PARAM_FLOAT>(in, "drive");
  drive->set(1.0f, 0);
  time_source = create<ZEL_PARAM_INT>(in, "time_source");
  time_source->set(0, 0);
  drive_type = create<ZEL_PARAM_INT>(in, "drive_type");
  drive_type->set(1, 0);
  result = create<ZEL_PARAM_FLOAT>(out, "float");
  result->set(0.0f, 0);
  osc_time = 0.0f;
  noise_timer = 0.0f;
  loading_done = true;
}

void module_plugin_maths_oscillator::run()
{
  const time_base tb = value(time_source, 0) == 0 ? real_time(engine_info) : sequence_time(engine_info);
  const float f = value(freq, 1.0f);
  switch (value(drive_type, 1)) {
    // Scaling the total makes the wave jump when freq changes; the relative case below adds up
    // steps, so a new freq only alters the pace from there on.
    case 0: osc_time = tb.total * f; break;
    case 1:
      if (tb.total + tb.delta == 0.0f)
        osc_time = 0.0f;
      else
        osc_time = osc_time + f * tb.delta;
      break;
    // freq has no part here: the drive is the time itself.
    case 2: osc_time = value(drive, 1.0f); break;
    default: break;
  }
  const float a = value(amp, 0.5f);
  const float o = value(ofs, 0.5f);
  const float x = value(phase, 0.0f) + osc_time;
  const double xd = x;
  float v;
  switch (value(osc_type, 1)) {
    case 0: {
      noise_timer += tb.delta;
      // For noise, freq acts as the waiting time between values, so a larger one changes the
      // output less often.
      if (!(noise_timer > f)) return;  // the last value stays until the period has passed
      noise_timer = 0.0f;
      const float r = (float)((double)std::rand() * (1.0 / 2147483648.0) - 0.5);
      v = r * a + o;
      break;
    }
    case 1: v = sin_pi(x) * a + o; break;
    // For x from 0 up the saw spans amp in total, half on each side of ofs: x 1.25 with amp and
    // ofs 0.5 gives -0.25 * 0.5 + 0.5 = 0.375.
    case 2: v = ((float)std::fmod(xd, 1.0) - 0.5f) * a + o; break;
    // Rounding the fraction gives 0 below 0.5 and 1 from there on, hence two levels one amp apart.
    case 3: v = ((float)std::round(std::fmod(xd, 1.0)) - 0.5f) * a + o; break;
    // The period is 2 and the swing a full amp each way: x 0 gives -1, 0.5 gives 0, 1 gives 1,
    // before scaling.
    case 4: v = (float)(1.0 - 2.0 * std::fabs(1.0 - std::fmod(xd, 2.0))) * a + o; break;
    case 5: {
      // The period is the root of amp: none for amp 0 or below (fmod by 0, the root of a
      // negative number), where the wave has no height anyway.
      if (!(a > 0.0f)) {
        v = o;
        break;
      }
      // With amp 4 the period is 2, so x 3 leaves r 1 and the result is 4 above ofs.
      const double r = std::fmod(xd, std::sqrt((double)a));
      v = (float)(r * r) * a + o;
      break;
    }
    default: return;
  }
  write(result, v);
}
