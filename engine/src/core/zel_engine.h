// The engine: one running visual state. Constructed on the module registry, started (the first
// start creates the output component "screen0" of module "outputs;screen"), fed command lines
// through process_message_queue and rendered once a frame, all on the render thread.
#ifndef ZEL_CORE_ZEL_ENGINE_H
#define ZEL_CORE_ZEL_ENGINE_H

#include <cstdint>

#include "core/zel_engine_abs.h"

class zel_engine;
class zel_state_source;

// The state of one run of the command interpreter. Each run has its own, so a command that
// runs the interpreter again (loading a state) leaves the outer run's reply target and timing
// as they were.
struct zel_command_run {
  zel_command_queue* out = nullptr;    // the caller's output queue
  zel_command_queue* reply = nullptr;  // where replies go: out, or the internal reply queue
                                       // once an internal command has been taken
};

// A branch of the interpreter. Returns true when it has run the re-declaration pass itself.
typedef bool (zel_engine::*zel_command_handler)(zel_command_s* command, zel_command_run& run);

class zel_engine : public zel_engine_abs {
 public:
  // How long one interpreter run may work when its caller gives no limit.
  static constexpr double default_command_time_limit = 120.0;
  // How deep interpreter runs may nest (commands that load a state run it inside itself).
  static constexpr int max_command_run_depth = 8;

  // clock_source: where "now" comes from; null means the monotonic clock.
  explicit zel_engine(zel_module_list_abs* registry, zel_engine_clock* clock_source = nullptr);
  ~zel_engine() override;

  uint64_t get_num_modules() override;
  zel_comp* get_component_by_name(zel_string name) override;
  zel_comp* get_by_id(uint64_t index) override;
  zel_module_param_abs* get_in_param_by_name(zel_string component, zel_string param) override;
  zel_module* get_module_by_name(zel_string component) override;
  zel_string get_modules_not_loaded() override;
  void get_external_exposed_parameters(zel_avector<zel_module_param_abs*>* out) override;
  bool start() override;
  bool stop() override;
  // Takes the records of in into the engine's input queue and executes queued records until
  // the queue is empty, a "break" line has run, or max_time seconds of work have passed (the
  // default limit when max_time is not above 0; none with ignore_timing). Executed records are
  // deleted. Replies go to out, or to the internal reply queue from the first internal record on.
  void process_message_queue(zel_command_queue* in, zel_command_queue* out, bool exclusive, bool ignore_timing,
                             float max_time) override;
  // A frame's commands as the player's engines and nested engines run them before render():
  // process_message_queue (not exclusive, timed), then the re-declaration pass. Nothing sends a
  // running state commands between frames, and the interpreter re-declares only after a command
  // it dispatched: a module that asks from its run (a selector trimming its sixteen inputs, a
  // shader renderer after linking, the MIDI module's port list) would otherwise wait for ever.
  void process_frame_commands(zel_command_queue* in, zel_command_queue* out, float max_time);

  // One frame: time base, sequences, interpolation, the graph, the loading check. False when
  // the engine was never started or is halted.
  bool render();

  void set_module_list(zel_module_list_abs* registry);
  int get_engine_state() { return engine_state; }
  int get_modules_left_to_load() { return modules_left_to_load; }
  int get_modules_loaded() { return modules_loaded; }
  zel_engine_sequence_pool_abs* get_sequence_pool() { return sequence_pool.get(); }
  void set_no_send_client_time(bool value) { no_send_client_time = value; }
  // True when the internal input queue is empty.
  bool get_commands_internal_count();
  zel_module_engine_info* get_engine_info() { return &engine_info; }
  bool get_render_hint_module_run_only() { return module_run_only; }
  bool get_render_hint_post_render_reset_component_status() { return post_render_reset_component_status; }
  void set_render_hint_module_output_only(bool value) { module_output_only = value; }
  void set_render_hint_module_run_only(bool value) { module_run_only = value; }
  void set_render_hint_post_render_reset_component_status(bool value) { post_render_reset_component_status = value; }
  // The next frame step starts from 0.
  void reset_time();
  void input_event(const zel_engine_input_event& event);
  void set_speed(float value);
  void set_amp(float value);
  void set_float_array_param(int index, zel_engine_float_array* array);
  void set_constant_frame_progression(float value) { constant_frame_progression = value; }
  void time_play();
  void time_stop();
  void time_rewind();
  void set_ignore_per_frame_time_limit(bool) {}
  float get_last_frame_time() { return last_frame_time; }
  double get_fps() { return fps; }
  // Result of loading a state file that cannot be read (missing, unreadable, an archive
  // without entries): nothing is changed and the error text says which file.
  static constexpr int load_unreadable = 3;
  // Largest state script a package may carry, decoded (8 MiB; the biggest bundled script is a
  // small fraction of it). A larger one is refused as unreadable before it is decoded, so a
  // small package cannot keep a frame busy decoding and splitting gigabytes of lines.
  static constexpr int64_t max_package_script_size = 8 << 20;
  // Result of loading a state whose script would take the scripts that its top-level state and
  // the states nested in it have loaded beyond state_script_bytes: nothing is changed and the
  // error text names the limit.
  static constexpr int load_over_limit = 5;

  // Loads a state file, or the entry "_states/_default" of a name ending in ".zel", and runs
  // its first section: 0 loading, 1 a module of the state is missing, 2 never started,
  // load_unreadable, load_over_limit. An archive stays open while the state loads; its entries
  // are charged to the state's memory as they are opened. The same as reading a
  // zel_state_source of the name on this thread and taking it.
  int load_state(zel_string name, zel_string* error);
  // Takes a state that a source has read (on any thread) for this engine's budget, and runs its
  // first section, with the results, texts, console notice and log lines of load_state: a read
  // that failed is reported here and changes nothing. The package's index, the script's bytes
  // and the records' charge pass from the source to the engine without being counted twice;
  // the records join the input queue at once, unparsed, and the modules are not checked again,
  // so nothing here grows with the script. A source is taken once; one not read yet, taken
  // already, or read for another budget gives load_unreadable and a text that says so.
  int load_state(zel_state_source& source, zel_string* error);
  // The same through a given file system, which the modules then read through too.
  int load_state_filesystem(zel_string name, zel_string* error, zelf* file_system);
  // Removes every component but screen0, with notes, sequences and master channels, drops what
  // is left queued of the script, gives back the script's share of the budget (its bytes and
  // its records' memory) and closes the package it was read from.
  void unload_state();
  zel_string get_meta_information() { return meta_information; }
  // Field index of the meta text (0 name, 1 creator, 2 company), "" past the last.
  zel_string get_meta_information(uint64_t index);

  // Interpreter branches (one per command word or group of words).
  bool cmd_state_load_done(zel_command_s* command, zel_command_run& run);
  bool cmd_clear(zel_command_s* command, zel_command_run& run);
  bool cmd_meta_set(zel_command_s* command, zel_command_run& run);
  bool cmd_meta_get(zel_command_s* command, zel_command_run& run);
  bool cmd_set_silent(zel_command_s* command, zel_command_run& run);
  bool cmd_get_state(zel_command_s* command, zel_command_run& run);
  bool cmd_param_set(zel_command_s* command, zel_command_run& run);
  bool cmd_ps(zel_command_s* command, zel_command_run& run);
  bool cmd_time_set_loop_point(zel_command_s* command, zel_command_run& run);
  bool cmd_time_set_speed(zel_command_s* command, zel_command_run& run);
  bool cmd_play(zel_command_s* command, zel_command_run& run);
  bool cmd_stop(zel_command_s* command, zel_command_run& run);
  bool cmd_rewind(zel_command_s* command, zel_command_run& run);
  bool cmd_fps(zel_command_s* command, zel_command_run& run);
  bool cmd_time_set(zel_command_s* command, zel_command_run& run);
  bool cmd_note_create(zel_command_s* command, zel_command_run& run);
  bool cmd_note_update(zel_command_s* command, zel_command_run& run);
  bool cmd_note_delete(zel_command_s* command, zel_command_run& run);
  // "seq_list", "pseq_l_dump", "pseq_l_rescale_time", "pseq_p", "pseq_r", "mseq_channel"
  // (defined with the sequence list, engine/src/sequence/zel_sequence_commands.cpp).
  bool cmd_sequence(zel_command_s* command, zel_command_run& run);

  // ---- Graph editing: components, connections and aliases, macros and clones, parameter
  // values (defined in zel_engine_cmd_component.cpp, zel_engine_cmd_connection.cpp,
  // zel_engine_cmd_macro.cpp and zel_engine_cmd_value.cpp).
  bool cmd_component_create(zel_command_s* command, zel_command_run& run);
  bool cmd_component_delete(zel_command_s* command, zel_command_run& run);
  bool cmd_component_assign(zel_command_s* command, zel_command_run& run);
  bool cmd_component_rename(zel_command_s* command, zel_command_run& run);
  bool cmd_component_pos(zel_command_s* command, zel_command_run& run);  // "cpp", "component_pos"
  bool cmd_component_size(zel_command_s* command, zel_command_run& run);
  bool cmd_get_module_status(zel_command_s* command, zel_command_run& run);
  bool cmd_component_timing(zel_command_s* command, zel_command_run& run);
  bool cmd_param_connect(zel_command_s* command, zel_command_run& run);
  bool cmd_param_disconnect(zel_command_s* command, zel_command_run& run);
  bool cmd_param_alias(zel_command_s* command, zel_command_run& run);
  bool cmd_param_unalias(zel_command_s* command, zel_command_run& run);
  bool cmd_connections_order(zel_command_s* command, zel_command_run& run);
  bool cmd_pa_ren(zel_command_s* command, zel_command_run& run);
  bool cmd_macro_create(zel_command_s* command, zel_command_run& run);
  bool cmd_macro_prerun(zel_command_s* command, zel_command_run& run);
  bool cmd_macro_dump(zel_command_s* command, zel_command_run& run);  // also "component_clone"
  bool cmd_param_get(zel_command_s* command, zel_command_run& run);   // also "pgo", "pg64"
  bool cmd_param_clone_value(zel_command_s* command, zel_command_run& run);
  bool cmd_param_set_interpolate(zel_command_s* command, zel_command_run& run);
  bool cmd_param_set_default(zel_command_s* command, zel_command_run& run);
  bool cmd_pflag(zel_command_s* command, zel_command_run& run);
  // "invalid_command wrong_number_of_arguments " + base64 of the command's line: the answer to
  // a line with fewer words than its command reads.
  static void send_wrong_number_of_arguments(zel_command_queue* queue, const zel_command_s* command);
  // ---- end of graph editing

  // ---- Sequence pool: "seq_pool" and its sub-words (defined in
  // engine/src/pool/zel_engine_cmd_seq_pool.cpp).
  bool cmd_seq_pool(zel_command_s* command, zel_command_run& run);
  // ---- end of sequence pool

  // ---- State as a whole: load, save, package, lists, undo, shutdown (defined in
  // zel_engine_cmd_state.cpp).
  bool cmd_state_load(zel_command_s* command, zel_command_run& run);
  bool cmd_state_save(zel_command_s* command, zel_command_run& run);
  bool cmd_package_export(zel_command_s* command, zel_command_run& run);
  bool cmd_get_module_list(zel_command_s* command, zel_command_run& run);
  bool cmd_get_list(zel_command_s* command, zel_command_run& run);
  bool cmd_undo_s(zel_command_s* command, zel_command_run& run);
  bool cmd_undo(zel_command_s* command, zel_command_run& run);
  bool cmd_system_shutdown(zel_command_s* command, zel_command_run& run);
  // Whether a line taken from a state script is of a kind the state writer produces ("break"
  // and "state_load_done" included); a script can thus never save, export, load or shut down.
  static bool state_script_line_allowed(const zel_command_s* command);
  // Undo snapshots kept at most; the oldest goes first.
  static constexpr uint64_t max_undo_snapshots = 64;
  // ---- end of state as a whole

  // The branch of a command word, or null for a word the interpreter does not know.
  static zel_command_handler find_handler(const zel_string& word);

  // "alert_fail " + base64 of the command's line + " Error " + base64 of the message.
  static void send_alert(zel_command_queue* queue, const zel_command_s* command, const zel_string& message);
  // The log line of a component refused by state_components, once per state: a script beyond the
  // limit is refused line by line, and a nested state's replies reach nobody.
  void log_component_refusal(const zel_string& refusal);

 private:
  int command_run_depth = 0;
  // The bytes of the loaded state's script, held in the budget's script pool while it is loaded.
  zel_budget_share script_share{zel_state_budget::script_bytes};
  // load_state of a source but for putting the script's share and the state's name back when
  // the load fails.
  int take_state(zel_state_source& source, zel_string* error);

  // The "system.shutdown" command and a module's shutdown request: log and stop.
  void shut_down();

  // Executes one record; returns whether it ran the re-declaration pass itself.
  bool execute(zel_command_s* command, zel_command_run& run);
  void send_help(zel_command_s* command, zel_command_run& run);
  // Sets an input from text, tells the module, and re-declares its inputs when it asks.
  void apply_value_text(zel_comp* component, zel_engine_param* parameter, const zel_string& text,
                        const zel_string& notify_name, zel_command_run& run);
};

#endif
