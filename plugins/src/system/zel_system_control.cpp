/*
 * Modules that steer the engine or a rendering chain from float inputs. Two of them write requests
 * into engine_info, which the engine shares with them; the two blockers answer activate_offscreen
 * to let the chain at render_in run or not. Declaring the parameters also publishes most of their
 * defaults, and later calls read the inputs through float_input, which covers a missing value.
 */
#include "zel_system_control.h"

#include <cmath>

#include "core/zel_module_engine_info.h"

using namespace zel_system;

namespace {

constexpr int32_t state_loading = -1;
constexpr int32_t state_playing = 1;

}  // namespace

// ---- shutdown

void module_system_shutdown::module_info(zel_module_info* info)
{
  info->identifier = "system;shutdown";
  info->description =
      "If the shutdown value is above 1.0\nZELu is shut down. This is\nmainly intended to end automatic\n"
      "presentations such as demos etc.";
  info->in_param_spec = "shutdown:float";
  info->out_param_spec = "render_out:render";
  info->component_class = component_class;
}

void module_system_shutdown::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  shutdown = create<ZEL_PARAM_FLOAT>(in, "shutdown");
  publish(shutdown, 0.0f);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
}

void module_system_shutdown::run()
{
  const float v = float_input(shutdown);
  // Written as a negation so that NaN also requests the shutdown; exactly 1.0 does not. On a
  // request, render_out is not published in this run.
  if (!(v <= 1.0f)) {
    // The state asks its own engine to stop; the host process lives on.
    if (engine_info) engine_info->request_shutdown = 1;
    return;
  }
  publish(render_out, 1);
}

// ---- blocker

void module_system_blocker::module_info(zel_module_info* info)
{
  info->identifier = "system;blocker";
  info->description =
      "Blocks a rendering chain.If the control value is lessthan 0.5 the chain is blocked,if higher or equal "
      "it's run.";
  info->in_param_spec = "render_in:render,block:float";
  info->out_param_spec = "render_out:render";
  info->component_class = component_class;
  info->tunnel = true;
}

void module_system_blocker::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  // block first: its channel has pulled the control value when render_in asks for activation.
  block = create<ZEL_PARAM_FLOAT>(in, "block");
  // Above the 0.5 threshold, so the chain runs until another value arrives.
  publish(block, 1.0f);
  render_in = create<ZEL_PARAM_RENDER>(in, "render_in");
  publish(render_in, 0);
  render_in->run_activate_offscreen = true;
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  publish(render_out, 0);
}

bool module_system_blocker::activate_offscreen()
{
  // Loading overrides the control: even with block at 0 the chain is active in this state.
  if (engine_info && engine_info->state == state_loading) return true;
  // NaN compares false and therefore blocks, as does a missing value, which reads as 0.
  return float_input(block) >= 0.5f;
}

// ---- loading blocker

void module_system_blocker_loading::module_info(zel_module_info* info)
{
  info->identifier = "system;blocker_loading";
  info->description =
      "Runs a rendering chainOnly when the engine is loading and timeseconds after that. Useful for \"loading\" "
      "overlays.";
  info->in_param_spec = "render_in:render,fadeout_time:float";
  info->out_param_spec = "render_out:render,fadeout_out:float";
  info->component_class = component_class;
  info->tunnel = true;
}

void module_system_blocker_loading::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  fadeout_time = create<ZEL_PARAM_FLOAT>(in, "fadeout_time");
  publish(fadeout_time, 1.0f);
  render_in = create<ZEL_PARAM_RENDER>(in, "render_in");
  publish(render_in, 0);
  render_in->run_activate_offscreen = true;
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  publish(render_out, 0);
  fadeout_out = create<ZEL_PARAM_FLOAT>(out, "fadeout_out");
  publish(fadeout_out, 1.0f);
}

bool module_system_blocker_loading::activate_offscreen()
{
  // Without the engine's state the chain stays blocked, whereas the plain blocker falls through to
  // its control value.
  if (!engine_info) return false;
  if (engine_info->state == state_loading) return true;
  if (engine_info->state == state_playing) {
    const float t = engine_info->vtime;
    const float d = float_input(fadeout_time);
    // For times from 0 up this also keeps the division from a zero divisor, since d must be
    // positive to pass. With d = 2 and t = 0.5 the output is 0.75; from t = 2 on the chain is
    // blocked and fadeout_out keeps its last value.
    if (d > t) {
      publish(fadeout_out, 1.0f - t / d);
      return true;
    }
  }
  return false;
}

// ---- sequencer control

void module_system_trig_sequencer::module_info(zel_module_info* info)
{
  info->identifier = "system;system_sequencer_control";
  info->description = "";
  info->in_param_spec = "trig_play:float,trig_stop:float,trig_rewind:float,trig_set_time:float";
  info->out_param_spec = "";
  info->component_class = component_class;
  info->output = 1;
}

void module_system_trig_sequencer::declare_params(zel_module_param_list& in, zel_module_param_list&)
{
  loading_done = true;
  trig_play = create<ZEL_PARAM_FLOAT>(in, "trig_play");
  trig_stop = create<ZEL_PARAM_FLOAT>(in, "trig_stop");
  trig_rewind = create<ZEL_PARAM_FLOAT>(in, "trig_rewind");
  trig_set_time = create<ZEL_PARAM_FLOAT>(in, "trig_set_time");
  // The same value as the fallback in run(), so an untouched input and a missing one give the same
  // request.
  publish(trig_set_time, -0.01f);
}

void module_system_trig_sequencer::run()
{
  if (!engine_info) return;
  // Triggers, requests and previous share one index order; a change to one must be made in all
  // three.
  zel_module_param_float* triggers[3] = {trig_play, trig_stop, trig_rewind};
  int32_t* requests[3] = {&engine_info->request_play, &engine_info->request_stop, &engine_info->request_rewind};
  for (int i = 0; i < 3; ++i) {
    const float v = float_input(triggers[i]);
    const float p = previous[i];
    // Fires on leaving zero, not on every positive value: 0, 1, 1, 0, 1 requests at the second and
    // fifth run. A step from 0.5 to 1 does nothing, and a NaN before counts as zero. The request
    // is only raised here, never cleared.
    if ((p == 0.0f || std::isnan(p)) && v > 0.0f) *requests[i] = 1;
    previous[i] = v;
  }
  // Not edge-triggered like the others: each run with an engine overwrites the request with the
  // current input.
  engine_info->request_set_time = float_input(trig_set_time, -0.01f);
}
