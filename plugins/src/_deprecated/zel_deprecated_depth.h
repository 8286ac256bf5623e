// Two hidden render-chain modules of older states: each switches one depth setting (the depth
// test, depth-buffer writes) right before the chain connected to render_in draws. They call GL
// directly: the state cache keeps what it last set, and nothing is put back afterwards (the
// output screen switches both off at the start of every frame).
#ifndef ZEL_DEPRECATED_DEPTH_H
#define ZEL_DEPRECATED_DEPTH_H

#include "module/zel_module.h"
#include "module/zel_module_param.h"

// The parameters both declare, in declaration order.
struct zel_depth_switch_params {
  zel_module_param_int* status = nullptr;  // enumeration DISABLED = 0, ENABLED = 1
  zel_module_param_render* render_in = nullptr;
  zel_module_param_render* render_out = nullptr;

  void declare(zel_module_param_list& in, zel_module_param_list& out);
  int status_value() const;
  // render_out takes render_in's value.
  void pass_render();
};

class zel_depth_test : public zel_module {
 public:
  ~zel_depth_test() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  // Any status but 0 enables the test.
  bool activate_offscreen() override;
  void output(zel_module_param_abs* param) override;

  zel_depth_switch_params params;
};

class zel_depth_mask : public zel_module {
 public:
  ~zel_depth_mask() override = default;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  // Only status 1 enables depth writes.
  bool activate_offscreen() override;
  void output(zel_module_param_abs* param) override;

  zel_depth_switch_params params;
};

#endif
