// Modules through which a state acts on its own engine: a shutdown request, two gates for
// render chains and play, stop, rewind and time requests from trigger values.
#ifndef ZEL_PLUGIN_SYSTEM_CONTROL_H
#define ZEL_PLUGIN_SYSTEM_CONTROL_H

#include "zel_system_common.h"

class module_system_shutdown : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

 private:
  zel_module_param_float* shutdown = nullptr;
  zel_module_param_render* render_out = nullptr;
};

class module_system_blocker : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool activate_offscreen() override;

 private:
  zel_module_param_float* block = nullptr;
  zel_module_param_render* render_in = nullptr;
  zel_module_param_render* render_out = nullptr;
};

class module_system_blocker_loading : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool activate_offscreen() override;

 private:
  zel_module_param_float* fadeout_time = nullptr;
  zel_module_param_render* render_in = nullptr;
  zel_module_param_render* render_out = nullptr;
  zel_module_param_float* fadeout_out = nullptr;
};

class module_system_trig_sequencer : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

 private:
  zel_module_param_float* trig_play = nullptr;
  zel_module_param_float* trig_stop = nullptr;
  zel_module_param_float* trig_rewind = nullptr;
  zel_module_param_float* trig_set_time = nullptr;
  // Each trigger's value at the previous run; 0 at first, so a trigger already above 0 at the
  // first run fires once.
  float previous[3] = {0.0f, 0.0f, 0.0f};
};

#endif
