// The wall clock and the engine's frame and real times as values.
#ifndef ZEL_PLUGIN_SYSTEM_TIME_H
#define ZEL_PLUGIN_SYSTEM_TIME_H

#include <sys/time.h>

#include "zel_system_common.h"

// Where the clock module reads the time of day; tests put a fixed moment here. Null restores
// the real clock (gettimeofday).
typedef void (*zel_system_time_of_day_fn)(timeval* now);
void zel_system_set_time_of_day(zel_system_time_of_day_fn source);

class module_system_clock : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

 private:
  zel_module_param_float* year = nullptr;
  zel_module_param_float* month = nullptr;
  zel_module_param_float* dayofweek = nullptr;
  zel_module_param_float* day = nullptr;
  zel_module_param_float* hour = nullptr;
  zel_module_param_float* hour12 = nullptr;
  zel_module_param_float* minute = nullptr;
  zel_module_param_float* second = nullptr;
  zel_module_param_float* millisecond = nullptr;
};

class module_system_time : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

 private:
  zel_module_param_float* time = nullptr;
  zel_module_param_float* dtime = nullptr;
  zel_module_param_float* r_time = nullptr;
  zel_module_param_float* r_dtime = nullptr;
};

#endif
