/*
 * Publishes local calendar time in one module and the engine's own running times in the other. The
 * clock takes its reading through a replaceable function pointer, splits it with localtime_r and
 * derives fractional seconds, minutes and hours from one another in that order. The time module
 * computes nothing and copies four values from engine_info at each run.
 */
#include "zel_system_time.h"

#include <cmath>
#include <ctime>

#include "core/zel_module_engine_info.h"

using namespace zel_system;

namespace {

void real_time_of_day(timeval* now) { gettimeofday(now, nullptr); }

// One source shared by every clock instance and held in a plain pointer without locking, so it
// should not be swapped while a clock runs on another thread.
zel_system_time_of_day_fn time_of_day = real_time_of_day;

}  // namespace

// A null source brings back the system's time of day, so the pointer is never null when a clock
// calls it.
void zel_system_set_time_of_day(zel_system_time_of_day_fn source)
{
  time_of_day = source ? source : real_time_of_day;
}

void module_system_clock::module_info(zel_module_info* info)
{
  info->identifier = "system;clock";
  info->in_param_spec = "";
  info->out_param_spec =
      "clock:complex{year:float,month:float,dayofweek:float,day:float,hour:float,hour12:float,minute:float,"
      "second:float,millisecond:float}";
  info->component_class = component_class;
}

void module_system_clock::declare_params(zel_module_param_list&, zel_module_param_list& out)
{
  loading_done = true;
  // The two arrays run in parallel: position i of outputs receives the parameter called names[i],
  // so a change to one needs the same change in the other, and in the loop's count.
  zel_module_param_float** outputs[] = {&year, &month, &dayofweek, &day, &hour, &hour12, &minute, &second, &millisecond};
  const char* names[] = {"year", "month", "dayofweek", "day", "hour", "hour12", "minute", "second", "millisecond"};
  for (int i = 0; i < 9; ++i) {
    *outputs[i] = create<ZEL_PARAM_FLOAT>(out, names[i]);
    publish(*outputs[i], 0.0f);
  }
}

void module_system_clock::run()
{
  // Whole seconds and fraction from one reading, so a run across a second boundary cannot mix
  // two seconds; localtime_r because the host may use localtime on other threads.
  timeval now{};
  time_of_day(&now);
  const time_t seconds = now.tv_sec;
  tm local{};
  localtime_r(&seconds, &local);
  const double us = static_cast<double>(now.tv_usec);
  const float k = 1.0f / 60.0f;

  // Each unit carries the fraction of the smaller one, so hands driven by these values move
  // smoothly. At 13:30:15.5, sec is 15.5, min is 30 + 15.5/60 = 30.258, hr is 13 + 30.258/60 =
  // 13.504 and hr12 is 1.504.
  const float sec = static_cast<float>(us * 0.000001 + static_cast<double>(local.tm_sec));
  const float min = static_cast<float>(local.tm_min) + sec * k;
  const float hr = static_cast<float>(local.tm_hour) + min * k;
  // Noon and midnight both start again at 0, so this output stays below 12 and does not show 12
  // itself.
  const float hr12 = static_cast<float>(std::fmod(static_cast<double>(hr), 12.0));
  // The part within the current second, from 0 to just under 1000, not a running total.
  const float ms = static_cast<float>(us * 0.001);

  // The fields go out as struct tm counts them: years since 1900, so 2024 is 124, months from 0
  // for January and weekdays from 0 for Sunday, while the day of the month starts at 1.
  publish(year, static_cast<float>(local.tm_year));
  publish(month, static_cast<float>(local.tm_mon));
  publish(dayofweek, static_cast<float>(local.tm_wday));
  publish(day, static_cast<float>(local.tm_mday));
  publish(hour, hr);
  publish(hour12, hr12);
  publish(minute, min);
  publish(second, sec);
  publish(millisecond, ms);
}

void module_system_time::module_info(zel_module_info* info)
{
  info->identifier = "system;time";
  info->description =
      "The outputs of this module need some\nexplanation. The normal time is bound\nto the timeline used when "
      "creating a\npresentation. The 'real' is pure\noperating system time, that is -\nwill be updated even if "
      "the sequenced\ntime is stopped. In most cases you\n|||\nwant to use the normal time unless you're\n"
      "creating a presentation and know that\nyou need real time. Time is total\ntime elapsed, dtime is the "
      "time that\npassed since the last frame.";
  info->in_param_spec = "";
  info->out_param_spec = "normal:complex{time:float,dtime:float},real:complex{r_time:float,r_dtime:float}";
  info->component_class = component_class;
}

void module_system_time::declare_params(zel_module_param_list&, zel_module_param_list& out)
{
  loading_done = true;
  time = create<ZEL_PARAM_FLOAT>(out, "time");
  dtime = create<ZEL_PARAM_FLOAT>(out, "dtime");
  r_time = create<ZEL_PARAM_FLOAT>(out, "r_time");
  r_dtime = create<ZEL_PARAM_FLOAT>(out, "r_dtime");
  for (zel_module_param_float* p : {time, dtime, r_time, r_dtime}) publish(p, 0.0f);
}

void module_system_time::run()
{
  // Without engine_info the outputs keep their last values, which are the zeros from
  // declare_params if no run has got further.
  if (!engine_info) return;
  publish(time, engine_info->vtime);
  publish(dtime, engine_info->dtime);
  publish(r_time, engine_info->real_vtime);
  publish(r_dtime, engine_info->real_dtime);
}
