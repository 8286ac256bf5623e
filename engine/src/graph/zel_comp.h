#pragma once
// One module instance inside an engine's graph, with its parameter lists, its input channels
// and the per-frame state that makes the graph a pull graph.
#include <cstdint>
#include <list>
#include <vector>

#include "foundation/zel_string.h"

class zel_module;
class zel_module_info;
class zel_module_param_abs;
class zel_module_param_list;
class zel_engine_param;
class zel_engine_param_list;
class zel_channel;
class zel_graph_host;
class zel_module_engine_info;
class zel_state_budget;
struct zel_param_owner;

class zel_comp_abs {
public:
  zel_comp_abs();
  virtual ~zel_comp_abs();
  zel_comp_abs(const zel_comp_abs&) = delete;
  zel_comp_abs& operator=(const zel_comp_abs&) = delete;

  zel_string name;
  zel_engine_param_list* in_parameters = nullptr;
  zel_engine_param_list* out_parameters = nullptr;
  // The input parameter of that name, or null (also before the lists exist).
  zel_engine_param* find_in_param(const zel_string& param_name);
  zel_graph_host* engine = nullptr;
  zel_comp_abs* parent = nullptr;
  zel_module_engine_info* engine_info = nullptr;
  double time_run = 0;
  double time_output = 0;
  zel_module* module = nullptr;
  zel_module_info* module_info = nullptr;
  zel_string module_identifier;
  zel_string component_class;
  zel_string in_param_spec;
  zel_string out_param_spec;
};

// Per-frame evaluation states.
enum {
  ZEL_COMP_IDLE = 0,
  ZEL_COMP_PREPARING = 1,
  ZEL_COMP_PREPARED = 2,
  ZEL_COMP_RAN = 3,
  ZEL_COMP_FAILED = 4,
};

class zel_comp : public zel_comp_abs {
public:
  zel_comp();
  ~zel_comp() override;

  int32_t frame_state = ZEL_COMP_IDLE;
  bool ran_since_reset = false;
  bool outputs_valid = true;
  double timer_start;
  double timer_last;
  double timer_duration = 0;
  bool permanent = false;
  zel_module_param_list* in_module_parameters = nullptr;
  zel_module_param_list* out_module_parameters = nullptr;
  std::vector<zel_channel*> channels;
  struct {
    float x = 0, y = 0, z = 0;
  } position;
  float size = 0.05f;
  // The engine's state and client code know the editor data by these names.
  float& position_x = position.x;
  float& position_y = position.y;
  float& macro_size = size;
  std::list<zel_comp*> children;
  // The budget this component is counted in (its components pool), given back when it goes.
  zel_state_budget* counted_in = nullptr;

  bool load_module(const zel_string& identifier, zel_module_engine_info* engine_info);
  bool init_module();
  void init_channels();
  bool prepare();
  bool run(zel_module_param_abs* param);
  bool start();
  bool stop();
  void unload_module();

  unsigned char disconnect(zel_string input_name, zel_comp_abs* source, zel_string source_name);
  void disconnect(zel_string input_name);
  void re_init_out_params();
  void re_init_in_params();

private:
  // Where this component's parameters charge their values.
  zel_param_owner param_owner() const;
  bool loading_frame_over();
  void run_module_timed();
  // Set while a tunnel component re-pulls its own inputs, so that a cycle through tunnel
  // components cannot recurse without end.
  bool tunnel_repull = false;
};
