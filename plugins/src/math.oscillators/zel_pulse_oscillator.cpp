/*
 * Steps a sine by a fixed amount per run and holds the output at its ends. While paused, run
 * repeats the held value until the trigger is non-zero; after that the trigger is not looked at
 * until the next pause. The direction field decides which end can pause it next.
 */
#include "zel_pulse_oscillator.h"

using namespace zel_oscillators;

void module_plugin_maths_oscillators_pulse_oscillator::module_info(zel_module_info* info)
{
  info->identifier = "maths;oscillators;pulse_oscillator";
  info->description = "Like a normal oscillator,/nbut it pulses to 50% and /n pauses until the next pulse /n";
  info->in_param_spec = "osc:complex{trigger:float,fade_speed:float,amp:float,}";
  info->out_param_spec = "result1:float";
  info->component_class = "parameters";
}

void module_plugin_maths_oscillators_pulse_oscillator::declare_params(zel_module_param_list& in,
                                                                      zel_module_param_list& out)
{
  trigger = create<ZEL_PARAM_FLOAT>(in, "trigger");
  amp = create<ZEL_PARAM_FLOAT>(in, "amp");
  amp->set(0.5f, 0);
  fade_speed = create<ZEL_PARAM_FLOAT>(in, "fade_speed");
  fade_speed->set(1.0f, 0);
  result1 = create<ZEL_PARAM_FLOAT>(out, "result1");
  result1->set(0.0f, 0);
  pulse_phase = 0.0f;
  paused = true;
  direction = 1.0f;
  held = 0.0f;
  loading_done = true;
}

void module_plugin_maths_oscillators_pulse_oscillator::run()
{
  const float t = value(trigger, 0.0f);
  if (paused && t == 0.0f) {
    write(result1, held);
    return;
  }
  // A step of one sixtieth a frame, whatever the frame time.
  const float s = value(fade_speed, 1.0f) * 0.016666668f;
  const float a = value(amp, 0.5f);
  pulse_phase += s;
  const float v = sin_pi(pulse_phase) * a + a;
  held = v;
  // With amp 0.5 and fade_speed 1, s is 1/60 and the sine starts at 0.5; the 26th step gives about
  // 0.989, above 1 - 1/60, and pauses. The direction test lets the next release leave the top,
  // where v is still above the threshold.
  if (v > 1.0f - s && direction == 1.0f) {
    held = 1.0f;
    direction = 2.0f;
    paused = true;
    write(result1, 0.5f);
  } else if (v < s && direction == 2.0f) {
    held = 0.0f;
    direction = 1.0f;
    paused = true;
    write(result1, 0.0f);
  } else {
    paused = false;
    write(result1, v);
  }
}
