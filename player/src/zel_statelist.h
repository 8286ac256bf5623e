// The player's list of visual states: an engine for each state loaded (a bounded set, loaded
// ahead over frames and released least recently shown first), the state shown now, switches
// between states with a cross-fade through a fader state, the randomiser, per-state speed and
// fx level (the fx levels also in small files in the home folder) and the host's audio.
//
// Everything runs on the host's render thread, one call at a time, but the reading of state files,
// which a thread of its own does (zel_state_reader); nothing here takes a lock (the command queues
// and the reader carry their own). Every piece of work an engine does here is one run of the
// guard's (run_engine), from the first frame on.
#ifndef ZEL_PLAYER_ZEL_STATELIST_H
#define ZEL_PLAYER_ZEL_STATELIST_H

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/zel_command_buffer_broker.h"
#include "core/zel_engine.h"
#include "core/zel_engine_clock.h"
#include "core/zel_module_engine_info.h"
#include "foundation/zel_string.h"
#include "zel_state_guard.h"
#include "zel_state_reader.h"
#include "zel_texture/zel_texture.h"

class zel_memory_ceiling;
class zel_module_list_abs;
class zel_module_param_abs;

// One state. Its queues carry a mutex, so a record is never copied: the list keeps records by
// pointer and moves the pointers.
struct state_info {
  float fx_level = 1.0f;
  float speed = 1.0f;
  zel_engine* engine = nullptr;  // owned by the state list; null until loaded (again)
  zel_string state_name;         // full file name
  zel_string relative_name;      // state_name without the base folder it was found under
  zel_command_queue cmd_in;      // handed to the engine each frame
  zel_command_queue cmd_out;     // receives the engine's replies, which are dropped
  bool need_reload = false;      // set by stop(): the next selection reloads the file
  bool engine_shared = false;    // kept for the record layout; engines belong to the list
  int warm_frames = 0;           // unseen draws into a render target since its state was loaded
  bool warmed = false;           // warm_frames reached zel_statelist::warm_up_frames
  uint64_t last_shown = 0;       // when it was last picked or loaded ahead: the least goes first
  bool preloading = false;       // loaded ahead and not yet whole: the next waits for it
  double preload_started = 0.0;  // clock time its state began to load ahead
  std::shared_ptr<zel_state_read> read;  // its file being read, or read and not taken yet

  state_info() = default;
  state_info(const state_info&) = delete;
  state_info& operator=(const state_info&) = delete;
};

class zel_statelist {
 public:
  // How long a switch waits for the incoming state to finish loading before it fades anyway.
  static constexpr double default_loading_timeout = 10.0;
  static constexpr int max_audio_values = 513;
  // A wave or spectrum block shorter than this is padded with zeros up to it.
  static constexpr int min_audio_values = 512;
  // Command work a frame without a switch gives to the rest of the script of one state that is
  // not shown, so that a switch to it no longer runs those sections in the frame it starts.
  static constexpr float background_load_budget = 0.002f;
  // Loading ahead: one step a frame without a switch (a state's first section once its file is
  // read, a slice of the rest of its script, or one unseen draw), the next state's file read
  // meanwhile on the reader's thread. Each state waits until the one before has loaded whole, so
  // one state's decodes run at a time. A read that failed costs the frame only its removal.
  // Real time the first frame waits for the starting state's file (states that fail are dropped
  // and others picked meanwhile), and a request for a state not loaded for its file; a read that
  // takes longer goes on behind frames, and a switch waits for it as for any loading state.
  static constexpr double start_read_wait = 0.5;
  static constexpr double pick_read_wait = 0.25;
  // Unseen draws a loaded state gets before it is first switched to: modules that publish what
  // they made a frame later (meshes, particles, bitmaps) do their first-use work in the second;
  // what a module asks of the engine in a draw (its inputs declared again) is served before the
  // next, and used first in the third.
  static constexpr int warm_up_frames = 3;

  // clock: the time source of the fade, the loading timeout and every engine the list builds
  // (null: the monotonic clock).
  explicit zel_statelist(zel_engine_clock* clock = nullptr);
  ~zel_statelist();
  zel_statelist(const zel_statelist&) = delete;
  zel_statelist& operator=(const zel_statelist&) = delete;

  // ---- set-up
  void set_module_list(zel_module_list_abs* registry) { module_list = registry; }
  // Makes init seed the C library's generator with this value instead of the time.
  void set_fixed_seed(unsigned int seed)
  {
    fixed_seed = true;
    fixed_seed_value = seed;
  }
  void init(zel_string data_path, zel_string sound_type);
  void add_visual_path(zel_string folder);
  // One frame's step of loading ahead, in list order, while fewer than loaded_states states are
  // loaded and the process-wide memory ceiling (when the engines have one) leaves room for a
  // state at state_memory_bytes; a state that fails to load is dropped.
  void load_ahead();
  void start();
  void stop();

  // ---- lists and status
  zel_string state_loading();
  std::list<zel_string>* get_state_file_list() { return &state_file_list; }
  std::list<zel_string>* get_fader_file_list() { return &fader_file_list; }
  void toggle_randomizer() { randomizer = !randomizer; }
  bool get_randomizer_status() { return randomizer; }
  void set_randomizer(bool value) { randomizer = value; }

  // ---- frames and switches
  void render();
  void select_visual(int index);
  // Selects the state whose file is name; false when no state of that file is left.
  bool select_visual_file(const zel_string& name);
  void next_state();
  void prev_state();
  void random_state();
  zel_string get_meta_visual_name();
  zel_string get_meta_visual_creator();
  zel_string get_meta_visual_company();
  zel_string get_meta_visual_filename();

  // ---- speed, fx level, audio
  float get_speed();
  void inc_speed();
  void dec_speed();
  float get_fx_level();
  void inc_amp();
  void dec_amp();
  void set_sound_wave(const float* values, int count);
  void set_sound_freq(const float* values, int count);
  void load_fx_levels_from_user();
  void save_fx_levels_from_user();
  // The fx-level file of a record (folder from the last walk).
  zel_string fx_level_file(const state_info& record) const;

  // ---- what tests and the manager look at
  bool switch_pending() const;
  state_info* selected_record() const;
  bool has_render_targets() const { return targets_ready; }
  // Whether the fader engine at index has the four inputs the cross-fade writes.
  bool fader_usable(size_t index);

  zel_string visual_path;
  std::list<zel_string> state_file_list;
  std::list<zel_string> fader_file_list;
  std::vector<std::unique_ptr<state_info>> states;
  size_t selected_state = 0;  // index into states; meaningless while states is empty
  std::vector<zel_engine*> fader_engines;  // owned; null where the guard stopped one
  zel_engine* current_engine = nullptr;
  zel_module_list_abs* module_list = nullptr;  // not owned
  zel_command_queue* current_cmd_in = nullptr;
  zel_command_queue* current_cmd_out = nullptr;
  zel_texture target_a;  // the outgoing state during a switch
  zel_texture target_b;  // the incoming state
  double fade_clock = 0.0;
  zel_string fx_level_folder;
  zel_string state_folder;
  zel_string sound_type;
  float transition_time = 2.0f;
  bool first_frame = true;
  zel_command_queue fader_cmd_in;
  zel_command_queue fader_cmd_out;
  uint64_t fader_index = 0;
  bool randomizer = true;
  float randomizer_time = 10.0f;
  zel_engine_float_array sound_freq;
  zel_engine_float_array sound_wave;
  // The host's preload-all option. Kept as the host sets it: loading ahead gives every state its
  // unseen runs until its modules have loaded, one a frame, which is what the option asked for.
  bool option_preload_all = false;

  zel_engine_clock* clock;               // not owned
  double loading_timeout = default_loading_timeout;
  double switch_started = 0.0;           // clock time of the request that began the switch
  bool targets_ready = false;            // both render targets exist
  // With ZELU_VERBOSE: the module message told last, by state name and component.
  std::map<std::string, std::string> told_module_messages;
  size_t faders_loaded = 0;              // fader states whose load did not fail
  bool preload_done = false;  // loading ahead has filled what it may, or has reached the end
  bool starting = false;      // the starting state's file is still being read: nothing shown yet
  uint64_t show_count = 0;    // the last state_info::last_shown given
  // Records whose engine holds their state (not stopped and released).
  size_t loaded_count() const;
  // Stops and drops the state or fader whose own frames take too long or that grows the
  // process's memory too far (tests lower its limits). Its watchdog runs from construction.
  zel_state_guard guard;
  // Reads the state files (declared after the guard: it goes first, while the engines whose
  // budgets its reads charge are still there).
  zel_state_reader reader;

 private:
  bool fixed_seed = false;
  unsigned int fixed_seed_value = 0;

  void first_frame_setup();
  // True (and told) when a switch is in progress, so the request is not taken.
  bool ignored_during_switch(const char* request);
  void normal_frame();
  void switch_frame();
  void complete_switch();
  void render_fader();
  void begin_switch();
  // Draws a loaded state into render target B, unseen, so that its first-use work (the driver's
  // program variants for the target's format, buffers, modules' first results) is not done in a
  // switch. Counts towards warm_up_frames.
  void warm_up(state_info& record);
  // Draws every fader once on the screen over the two targets, for the same reason.
  void warm_up_faders();
  // One piece of an engine's work, timed and charged by the guard as the engine's own.
  template <class Work>
  void run_engine(zel_engine* engine, Work&& work)
  {
    guard.engine_starts(engine);
    work();
    guard.engine_ran(engine);
  }
  // The frame's end: stops and drops what the guard names (zel_statelist_guard.cpp).
  void end_guarded_frame();
  // Takes the state out of the list, as the guard's stop or a failed load leaves it: the state
  // shown stays (an incoming state that went ends its switch). True when nothing is shown now, the
  // selection on the state after it, which the caller brings in (zel_statelist_guard.cpp).
  bool remove_state(size_t index);
  void drop_state(size_t index, const zel_state_guard::verdict& why);
  void drop_fader(size_t index, const zel_state_guard::verdict& why);
  // The first frame's: the GL work's timer and the threads' held-up time, from the context.
  void watch_context();
  // process_message_queue as every call here makes it (not exclusive, timed, 10 ms).
  void run_queue(zel_engine* engine, zel_command_queue* in, zel_command_queue* out);
  // Ends the record's read, queued or under way, and lets it go: its engine may be emptied or
  // deleted then.
  void end_read(state_info& record);
  void destroy_engine(state_info& record);
  void rebuild_records(const zel_string& base);
  // The loaded set (zel_statelist_loading.cpp).
  static bool holds_state(const state_info& record) { return record.engine && !record.need_reload; }
  // Every load of a state goes through here: the first, ahead, after a release or a shutdown
  // request of its own, with its engine made (again) when it has none, given the record's speed
  // and fx level. Its file is read on the reader's thread; waits at most wait seconds for it, and
  // takes it then. False when the state failed to load and was dropped.
  bool begin_loading(size_t index, double wait);
  // The record's finished read becomes its engine's state (its first section runs); a state that
  // fails is dropped. False then.
  bool take_read(size_t index);
  // Takes the finished read of the state selected (the starting or incoming one); one that fails
  // goes, and the state shown stays or the next is brought in.
  void take_selected_read();
  // The state's file has been read and its first section has run.
  static bool read_taken(const state_info& record) { return record.engine && !record.read; }
  // Whether its modules have loaded, drawn or not, and its script has run.
  static bool state_loaded(const state_info& record);
  // Takes the record out of states, keeping the selection where it was.
  void erase_record(size_t index);
  // Releases the least recently shown states (never the one shown, nor keep) until one more fits
  // within loaded_states and the ceiling's room.
  void make_room(const state_info* keep);
  bool room_for_another() const;
  zel_memory_ceiling* memory_ceiling() const;
  void release_state(state_info& record);
  // Loaded ahead and whole, warmed where targets exist, or given up on after the loading timeout.
  bool preload_finished(const state_info& record) const;
  // The next piece of loading a state not shown: a slice of its script or an unseen draw.
  void loading_step(state_info& record);
  // The starting state, picked over every state listed; waits for its file at most wait seconds
  // (the first frame's), or shows it once it is loaded.
  void pick_starting_state(double wait);
  // The starting state became loaded: it is shown.
  void show_starting_state();
  zel_engine* selected_engine() const;
  // The registry's module names, for reads on the reader's thread.
  const zel_state_source::module_names& module_names();
  zel_state_source::module_names module_names_;
  void write_fx_level(const state_info& record);
};

// The fx-level file name part of a state: its name below the state folder, with every "/"
// turned into "_" so that states in different folders never share a file.
zel_string zel_fx_name(const zel_string& relative_name, const zel_string& state_folder);

#endif
