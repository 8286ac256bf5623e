// Another whole state drawn inside this state's render chain: a nested engine of its own on the
// host engine's registry, drawing into whatever target the chain has current.
#ifndef ZEL_PLUGIN_SYSTEM_STATE_LOADER_H
#define ZEL_PLUGIN_SYSTEM_STATE_LOADER_H

#include "core/zel_command_buffer_broker.h"
#include "core/zel_engine_abs.h"
#include "foundation/zel_state_budget.h"
#include "foundation/zel_string.h"
#include "zel_system_common.h"

class zel_engine;

// The nested engine and its two queues (the input stays empty; replies are dropped each frame).
struct nested_state {
  zel_command_queue cmd_in;
  zel_command_queue cmd_out;
  zel_engine* engine = nullptr;
  zel_enclosing_state drawing;  // the nested engine's place in the chain of loaders
};

class module_render_state : public zel_module {
 public:
  // How many state loaders may enclose one another (as deep as state loads may nest); a deeper
  // one, or one drawing a file that an enclosing loader draws, is refused.
  static constexpr int max_nesting = zel_engine_abs::max_state_load_depth;

  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;
  void output(zel_module_param_abs* param) override;
  void on_delete() override;
  // A module destroyed without on_delete leaves no engine behind either.
  ~module_render_state() override;

  zel_engine* nested_engine() const { return nested ? nested->engine : nullptr; }

 private:
  zel_module_param_resource* filename = nullptr;
  zel_module_param_render* render_out = nullptr;
  zel_string loaded_filename;
  nested_state* nested = nullptr;
  zel_state_budget* engine_slot = nullptr;  // the budget this loader's nested engine is counted in

  void dispose();
  bool take_engine_slot(const zel_string& name);
  void release_engine_slot();
};

#endif
