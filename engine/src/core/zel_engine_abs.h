// The engine's base record: the data of one running state (graph, clocks, queues, notes,
// sequences) and the operations that load, clear, report and re-declare it. zel_engine adds
// construction, the frame render and the command interpreter.
//
// Everything here runs on the thread that renders the engine; the command queues are the only
// members other threads may touch (each through its own mutex).
#ifndef ZEL_CORE_ZEL_ENGINE_ABS_H
#define ZEL_CORE_ZEL_ENGINE_ABS_H

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/zel_command_buffer_broker.h"
#include "core/zel_engine_clock.h"
#include "core/zel_engine_sequences.h"
#include "core/zel_module_engine_info.h"
#include "core/zel_note.h"
#include "foundation/zel_avector.h"
#include "foundation/zel_string.h"
#include "graph/zel_graph_host.h"
#include "graph/zel_module_param_interpolation.h"
#include "zelfst/zelf.h"

class zel_comp;
class zel_module;
class zel_module_param_abs;
class zel_module_list_abs;

// Start, last reading and last delta of one clock, in seconds.
struct zel_engine_timer {
  double start = 0.0;
  double last = 0.0;
  double delta = 0.0;

  void restart(double now) { start = last = now; }
  // delta = now - last, then last = now; returns delta.
  double step(double now)
  {
    delta = now - last;
    last = now;
    return delta;
  }
};

class zel_engine_abs : public zel_graph_host {
 public:
  // Engine states.
  enum { state_loading = -1, state_stopped = 0, state_playing = 1, state_rewinding = 2 };

  virtual uint64_t get_num_modules() = 0;
  virtual zel_comp* get_component_by_name(zel_string name) = 0;
  virtual zel_comp* get_by_id(uint64_t index) = 0;
  virtual zel_module_param_abs* get_in_param_by_name(zel_string component, zel_string param) = 0;
  virtual zel_module* get_module_by_name(zel_string component) = 0;
  virtual zel_string get_modules_not_loaded() = 0;
  virtual void get_external_exposed_parameters(zel_avector<zel_module_param_abs*>* out) = 0;
  virtual bool start() = 0;
  virtual bool stop() = 0;
  virtual void process_message_queue(zel_command_queue* in, zel_command_queue* out, bool exclusive,
                                     bool ignore_timing, float max_time) = 0;

  zel_engine_abs(zel_module_list_abs* registry, zel_engine_clock* clock_source);
  zel_engine_abs(const zel_engine_abs&) = delete;
  zel_engine_abs& operator=(const zel_engine_abs&) = delete;
  // Releases the members; the engine has removed every component before.
  ~zel_engine_abs() override;

  zelf filesystem;                 // plain files under the data path, or an opened archive
  zel_string state_name;           // argument of the last "state_load", as received
  zel_string meta_information;     // "meta_set" text
  zel_avector<zel_string> meta_fields;  // meta_information split on "|"
  std::vector<zel_comp*> components;    // creation order; owned
  std::map<zel_string, zel_comp*> components_by_name;
  zel_module_engine_info engine_info;
  zel_avector<zel_comp*> outputs;       // sink components, prepared each frame; screen0 first
  zel_module_param_interpolation_list interpolation_list;
  std::unique_ptr<zel_engine_sequence_list_abs> sequence_list;
  std::unique_ptr<zel_engine_sequence_pool_abs> sequence_pool;
  std::map<zel_string, zel_note> notes;
  int32_t engine_state = state_stopped;
  bool started_once = false;
  bool first_start_pending = true;
  bool halted = true;
  int32_t modules_left_to_load = 0;
  int32_t modules_loaded = 0;
  bool module_output_only = false;
  bool module_run_only = false;
  bool post_render_reset_component_status = true;
  zel_module_list_abs* module_list = nullptr;  // not owned
  float loop_point = -1.0f;          // state time at which the time line wraps; off when not above 0
  zel_engine_timer frame_timer;
  zel_engine_timer interpolation_timer;
  zel_engine_timer render_timer;
  float last_frame_time = 0.0f;
  float frame_delta = 0.0f;
  double frame_start = 0.0;          // clock at the start of a loading frame
  bool no_send_client_time = false;
  float client_time_elapsed = 0.0f;  // state time since the last time report
  int32_t client_time_last_state = 0;
  int32_t time_source_synced = 0;    // an output's "_st" clock has been taken over
  float constant_frame_progression = 0.0f;
  float speed = 1.0f;
  double fps_frames = 0.0;
  double fps_time = 0.0;
  double fps_last_time = -1.0;
  double fps = 0.0;
  int32_t fps_window = 50;
  zel_command_queue internal_reply_queue;
  zel_command_queue internal_output_queue;
  zel_command_queue internal_input_queue;
  // What the script records queued in internal_input_queue carry of the state's memory (their
  // charge fields together), given back as they run and go, in one step per interpreter run.
  zel_budget_share queued_script_charge{zel_state_budget::memory};
  // Gives back amount of queued_script_charge (what records that went carried).
  void give_back_queued_charge(uint64_t amount);
  // Deletes the internal records (a script's lines) of internal_input_queue, giving back what
  // they carried; a client's lines stay queued, in order.
  void drop_queued_script();
  zel_avector<zel_command_queue*> undo_stack;  // owned snapshots
  bool component_refusal_logged = false;       // since the state was last cleared
  zel_engine_clock* clock = nullptr;           // not owned

  double now() { return clock->now(); }

  void constructor_set_default_values();
  // Drops the frame's input events (once the engine has started).
  void reset_input_events();

  // Replaces the running state by a command list: 0 loading, 1 a module of the list is not
  // registered (nothing changed; error_text says which), 2 never started, load_nested_too_deep
  // (nothing changed). Runs the list's first section at once; the rest follows one section per
  // interpreter run. Lines an earlier load left queued are dropped; a client's queued lines run
  // after the first section. The list's records join the input queue in one step. With
  // records_charge, the list comes from a state source: its modules are checked and its
  // records are internal (type 1) already, and what they carry of the state's memory passes
  // from records_charge to queued_script_charge as they are queued.
  int i_load_state(zel_command_queue& commands, zel_string* error_text, zel_string state_name,
                   zel_budget_share* records_charge = nullptr);
  // Removes the graph, notes, pool lists and master channels; keeps permanent components
  // unless remove_all. With a reply queue, an open archive is closed and the client report of
  // the emptied engine sent there.
  void i_clear(zel_command_queue* reply_queue, bool remove_all);

  // The full description of the graph, for a client.
  void send_state_to_client(zel_command_queue* out);
  // The "time_upd" lines, when a report is due.
  void tell_client_time(zel_command_queue* out);

  // Rebuilds the parameter lists of every module that asked for it and forwards module messages.
  void process_message_queue_redeclare(zel_command_queue* out);
  void redeclare_in_params(zel_comp* component, zel_command_queue* out);
  void redeclare_out_params(zel_comp* component, zel_command_queue* out);

  // ---- Component records by full dotted name (zel_engine_cmd_component.cpp).
  // A new empty component under name, the member of the component named by the name's parent
  // path when there is one; null before the first start, when the name is taken, or when the
  // state's budget has no component left (state_components; *refusal then says so, naming the
  // limit). No module is loaded and no class or position set.
  zel_comp* add(zel_string name, zel_string* refusal = nullptr);
  // Renames the component name to new_macro + "." + new_leaf (new_leaf alone when new_macro is
  // empty; "$" keeps the current macro path or leaf), with everything inside it when it is a
  // macro. 1 when done; 0 and nothing changed when the name is unknown, a component is named
  // new_leaf as given, any new name is taken, or the component would move into itself or into
  // one of its members.
  int rename_component(zel_string name, zel_string new_macro, zel_string new_leaf);
  // ---- end of component records

  // ---- State files (zel_engine_state_writer.cpp).
  // Appends the lines of the running state (the state file form) to out; returns 0.
  long get_state_as_commandlist(zel_command_queue& out);
  // Result of i_load_state for a load started while loads are already nested this deep.
  static constexpr int load_nested_too_deep = 4;
  static constexpr int max_state_load_depth = 4;
  int state_load_depth = 0;
  // True when the registry knows every module the list's "component_create" lines name;
  // otherwise the error text, the console notice and the log line name the first one missing.
  bool check_state_modules(zel_command_queue& commands, zel_string* error_text, const zel_string& name);
  // The console notice of a state that names a module the registry does not know.
  static zel_string missing_module_notice(const zel_string& identifier, const zel_string& state);
  // ---- end of state files

  // Installs the sequence classes in place of the empty defaults (the engine takes ownership).
  void set_sequence_list(zel_engine_sequence_list_abs* list);
  void set_sequence_pool(zel_engine_sequence_pool_abs* pool);

  // What the graph asks of its engine.
  zel_module_list_abs* get_module_list() override { return module_list; }
  int get_engine_info_state() override { return engine_info.state; }
  float get_frame_elapsed_time() override;
  bool get_render_hint_module_output_only() override { return module_output_only; }
  void engine_param_destroying(zel_engine_param* parameter) override;

 protected:
  // Takes a component out of every list and destroys it with its module.
  void destroy_component(zel_comp* component);
};

#endif
