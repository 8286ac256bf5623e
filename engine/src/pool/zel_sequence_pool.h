// The sequence pool of an engine: named parameter sequence lists (animations) that master
// channel rows play on the time line, and that a client edits and previews through the pool's
// own transport while the pool is in edit mode: once a frame the selected list is moved to the
// pool's time, which plays, stops, rewinds and wraps at a loop point.
//
// The pool owns its lists. Before it destroys one (del, clear) it has every master channel of
// its engine drop the rows that play it, so no row is ever left pointing at a destroyed list.
// Names are checked (is_safe_name): a list or file name is one command word that stays inside
// its folder.
//
// The engine holds the pool through zel_engine_sequence_pool_abs and calls set_engine with
// itself before anything else. Render thread only; no lock of its own.
#ifndef ZEL_POOL_ZEL_SEQUENCE_POOL_H
#define ZEL_POOL_ZEL_SEQUENCE_POOL_H

#include <cstdint>
#include <map>

#include "core/zel_command_buffer_broker.h"
#include "core/zel_engine_sequences.h"
#include "foundation/zel_string.h"

class zel_engine_param;
class zel_param_sequence_list;

class zel_sequence_pool : public zel_engine_sequence_pool_abs {
 public:
  void* owner_engine = nullptr;                       // the zel_engine that owns the pool
  bool edit_mode = false;
  zel_param_sequence_list* selected_list = nullptr;   // one of lists_by_name, or null
  zel_string selected_name;                           // name of the last successful select
  std::map<zel_string, zel_param_sequence_list*> lists_by_name;  // owned; strcmp order
  float pool_time = 0.0f;
  int32_t play_state = 0;                             // 0 stopped, 1 playing
  float loop_point_time = -1.0f;                      // wraps only while above 0.0

  zel_sequence_pool();
  // Destroys what clear() has left (the engine clears before it goes).
  ~zel_sequence_pool() override;
  zel_sequence_pool(const zel_sequence_pool&) = delete;
  zel_sequence_pool& operator=(const zel_sequence_pool&) = delete;

  // Not empty, no "..", no "/" or "\" (which the file system reads as "/"), no blank, no
  // control character: one command word that names a file inside its folder.
  static bool is_safe_name(const zel_string& name);

  void set_engine(void* engine) override { owner_engine = engine; }

  // 1 done, 0 refused (nothing changed).
  // A new empty list of the engine, not run on edit; refused for a present or unsafe name.
  int add(zel_string name);
  // Destroys the list (after its rows are dropped) and clears the selection, whichever list
  // was selected; refused for an absent name.
  int del(zel_string name);
  // A deep copy of source under name (it keeps the source's run-on-edit flag); refused for an
  // absent source or a present or unsafe name.
  int clone(zel_string source, zel_string name);
  // Refused for an absent name (selection unchanged).
  int select(zel_string name);
  zel_param_sequence_list* get_selected() { return selected_list; }
  zel_param_sequence_list* get_sequence_list_by_name(zel_string name);

  // Flips edit mode and gives every list the new value as its run-on-edit flag.
  bool toggle_edit();
  bool get_edit_enabled() { return edit_mode; }
  // The names in map order joined by ";".
  zel_string dump_names();

  // Once a frame: in edit mode with a list selected, advances the time while playing, wraps it
  // at the loop point and moves the selected list there (also while stopped).
  void run(float step, bool unused) override;
  // Stores the time; in edit mode moves the selected list there at once. A time that is not
  // finite is refused.
  void set_time(float time);
  float get_time() override { return pool_time; }
  int get_state() override { return play_state; }
  void play() { play_state = 1; }
  void stop() { play_state = 0; }
  // Stopped at 0.0; the next run() moves the selected list.
  void rewind();
  // Stored as given, except a value that is not finite, which is refused.
  void set_loop_point(float time);

  // Drops the parameter's sequence from every list.
  void remove_param_sequence(zel_engine_param* parameter) override;
  // Destroys every list (rows dropped first) and the selection; edit mode, transport, time,
  // loop point and selected_name stay.
  void clear() override;

  // The pool's lines of the state script: "seq_pool add N" per list in name order, each followed
  // by one "seq_pool pseq_inject N component parameter text" per sequence in the list's order.
  // Edit mode is switched off for the dump and on again afterwards.
  void dump_to_command_list(zel_command_queue& queue) override;

  // Pool files: data path + "animations/" + name, one "pseq_inject component parameter text"
  // line per sequence of the selected list. False when nothing is selected, the name is not
  // safe, or the file cannot be written (export) or opened (import).
  bool export_to_file(zel_string name);
  bool import_from_file(zel_string name);
  // The path of a pool file.
  static zel_string file_path(const zel_string& name);

 private:
  // Has every master channel of the engine drop the rows that play list.
  void drop_rows_playing(zel_param_sequence_list* list);
};

#endif
