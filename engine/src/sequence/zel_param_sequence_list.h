// The parameter sequences that animate the parameters of one engine (or of one entry of its
// sequence pool) and the engine's named master channels, moved along one time line: by a
// relative step each frame, or to an absolute time.
//
// The list owns its sequences and channels. It never learns by itself that a parameter it
// drives is destroyed: whoever destroys an engine parameter first removes its sequence from
// every list (the engine does so through the graph's parameter-destroying hook, for its own
// list and every pool list).
//
// Whether a parameter is sequenced is a lookup: a list answers for itself
// (has_param_sequence), and is_sequenced_anywhere answers for every list there is. The
// parameter's `sequenced` flag mirrors the latter: it is set while at least one list holds a
// sequence for the parameter, so removing one list's sequence never hides another's.
//
// The keys of the list's sequences are charged to the memory of the engine's state: a sequence
// or a row edit that the state has no room for is refused, and what the list holds is given
// back as its sequences go.
//
// Render thread only; the reply queues' mutexes are the only locks taken.
#ifndef ZEL_SEQUENCE_ZEL_PARAM_SEQUENCE_LIST_H
#define ZEL_SEQUENCE_ZEL_PARAM_SEQUENCE_LIST_H

#include <map>
#include <vector>

#include "core/zel_command_buffer_broker.h"
#include "core/zel_engine_sequences.h"
#include "foundation/zel_state_budget.h"
#include "foundation/zel_string.h"
#include "sequence/zel_master_sequence_channel_abs.h"
#include "sequence/zel_param_sequence.h"

class zel_comp;
class zel_comp_abs;
class zel_engine_param;

class zel_param_sequence_list : public zel_engine_sequence_list_abs {
 public:
  void* engine = nullptr;     // the owning zel_engine, or null (the own list before the first start)
  float time = 0.0f;          // sum of the steps run since construction, copy or channel clear
  bool run_after_edit = true; // with an engine: execute a sequence at once after add and row edits
  float total_time = 0.0f;    // cached length; 0 means not computed
  std::vector<zel_param_sequence*> param_sequences;  // run order: the order of adding
  std::map<zel_engine_param*, zel_param_sequence*> param_sequence_map;
  std::vector<zel_master_sequence_channel_abs*> master_channels;  // run order: creation
  std::map<zel_string, zel_master_sequence_channel_abs*> master_channel_map;

  explicit zel_param_sequence_list(void* engine_ = nullptr);
  // Deep copy of the parameter sequences (in the source's map order), without master
  // channels; time and total time 0. A copy that its state has no room for holds no sequence.
  zel_param_sequence_list(const zel_param_sequence_list& source);
  zel_param_sequence_list& operator=(const zel_param_sequence_list&) = delete;
  ~zel_param_sequence_list() override;

  void set_engine(void* engine_) override { engine = engine_; }

  // Playback.
  void run(float step, float blend) override;
  void run_absolute(float t, float blend);
  float calculate_total_time(bool force);
  void rescale_time(float start, float factor);

  // Sequences.
  bool has_param_sequence(const zel_engine_param* parameter) const;
  zel_param_sequence* get_param_sequence(zel_engine_param* parameter) const;
  void add_param_sequence(zel_engine_param* parameter, zel_comp_abs* component);
  // Empty, or the refusal when the state has no room for the keys of the text.
  zel_string inject_param(zel_engine_param* parameter, zel_comp_abs* component, zel_string text);
  zel_string inject_param(zel_engine_param* parameter, zel_comp* component, zel_string text) override;
  void remove_param_sequence(zel_engine_param* parameter) override;
  zel_string dump_param(zel_engine_param* parameter) override;
  void insert_line(zel_engine_param* parameter, zel_command_queue* queue, zel_command_s* command, zel_string prefix);
  void remove_line(zel_engine_param* parameter, zel_command_queue* queue, zel_command_s* command, zel_string prefix);
  void update_line(zel_engine_param* parameter, zel_command_queue* queue, zel_command_s* command, zel_string prefix);

  // Master channels (1 done, 0 refused).
  int add_master_channel(zel_string name);
  int remove_master_channel(zel_string name);
  zel_string dump_master_channel(zel_string name);
  void inject_master_channel(zel_string name, zel_string text);
  void update_master_channel_line(zel_string name, zel_command_queue* queue, zel_command_s* command, zel_string prefix);
  void insert_master_channel_line(zel_string name, zel_command_queue* queue, zel_command_s* command, zel_string prefix);
  void remove_master_channel_line(zel_string name, zel_command_queue* queue, zel_command_s* command, zel_string prefix);
  void time_sequence_master_channel_line(zel_string name, zel_command_queue* queue, zel_command_s* command,
                                         zel_string prefix);
  void remove_master_channel_lines_referring_to_sequence_list(zel_param_sequence_list* list);
  // Destroys every channel; time and total time back to 0; the sequences stay.
  void clear_master_sequences() override;
  void get_contents(zel_engine_param*, zel_command_queue*, zel_string) {}
  // What the sequences' keys hold of the state's memory.
  uint64_t key_bytes() const { return keys.held(); }

  // Texts: "comp:param&...&channel:[master]&..." and "comp#param#text&...".
  zel_string get_channel_names();
  zel_string get_sequence_list_dump();

  // Protocol lines, appended without deferred-deletion registration.
  void get_init(zel_engine_param* parameter, zel_command_queue* queue, zel_string component, zel_string prefix);
  void get_sequences(zel_command_queue* queue) override;
  void dump_master_channels_to_command_list(zel_command_queue& queue);

  // True while any list holds a sequence for the parameter.
  static bool is_sequenced_anywhere(const zel_engine_param* parameter);

 private:
  // The engine's current time, the step that brings a new sequence to where the engine is.
  float engine_time() const;
  // Enters a new sequence (constructed and filled) and marks its parameter.
  void enter(zel_param_sequence* sequence);
  // One more list holds a sequence for the parameter: counted, and the flag set.
  static void hold(zel_engine_param* parameter);
  // One list less; with update_flag the parameter (which must be alive) learns whether any
  // list still holds one.
  static void release(zel_engine_param* parameter, bool update_flag);
  // The budget of the engine's state; null without an engine.
  zel_state_budget* keys_budget() const;
  // Holds bytes for the keys from now on; false, with the refusal for the parameter's sequence
  // in refusal (when given), when the state has no room.
  bool hold_keys(uint64_t bytes, const zel_engine_param* parameter, zel_string* refusal);
  // A row edit of the parameter's sequence (one that may add a row when adds_row), within the
  // state's memory; a refused one is answered with an alert and changes nothing.
  template <class Edit>
  void edit_within_budget(zel_engine_param* parameter, zel_command_queue* queue, zel_command_s* command, bool adds_row,
                          Edit edit);

  zel_budget_share keys;
};

#endif
