// A master sequence channel: one named track of the engine's master sequencer. Its rows lie
// end to end on a time line; each row plays one list of the engine's sequence pool during
// the first active_length seconds of its slot, mapping its progress onto the list's time
// through its own time sequence.
//
// The channel owns its rows; a row only points to its pool list (the pool owns the lists and
// has every row that plays a list dropped before it destroys that list). The channel keeps a
// cursor (current row, time in that row, total time) that run() moves; every edit of rows or
// lengths, and every inject, resets the cursor and replays the channel to its total time, so
// the cursor always names an existing row.
//
// The engine's parameter sequence list creates the channels through the installed factory
// (zel_master_sequence_channel_install) and stores its engine in `engine`, through which rows
// find the sequence pool. Render thread only; no locks but the reply queues' own.
#ifndef ZEL_POOL_ZEL_MASTER_SEQUENCE_CHANNEL_H
#define ZEL_POOL_ZEL_MASTER_SEQUENCE_CHANNEL_H

#include <cstdint>
#include <memory>
#include <vector>

#include "core/zel_command_buffer_broker.h"
#include "foundation/zel_string.h"
#include "sequence/zel_master_sequence_channel_abs.h"
#include "sequence/zel_sequence.h"

class zel_param_sequence_list;
class zel_sequence_pool;

// One row of a channel.
class zel_sequence_master_channel_item {
 public:
  // The default time map: 0.0 linearly to 1.0 over one second, so the row plays its list once
  // from start to end over its active part.
  static const char* default_time_sequence_text();

  zel_sequence time_sequence;                    // row progress 0..1 -> fraction of the list's time
  zel_param_sequence_list* pool_list = nullptr;  // not owned; null plays nothing
  float active_length = 0.0f;                    // seconds from the row's start that play the list
  float slot_length = 0.0f;                      // seconds from the row's start to the next row's
  zel_string list_name;                          // the pool name pool_list was looked up under

  // Default time map, no list, empty name; both lengths 0 (every creator sets them).
  zel_sequence_master_channel_item();

  // Plays the list for a time measured from the row's start.
  void run(float time);
};

class zel_master_sequence_channel : public zel_master_sequence_channel_abs {
 public:
  // Rows a channel may hold: an inject or insert beyond it is refused, so a text cannot make
  // the channel allocate without bound.
  static constexpr size_t max_rows = 65536;

  float line_time = 0.0f;    // seconds since the start of the current row
  int32_t line_index = 0;    // the current row; always names a row of `lines`
  float channel_time = 0.0f; // the sum of the steps given to run() since the last reset
  std::vector<std::unique_ptr<zel_sequence_master_channel_item>> lines;  // time line order; never empty

  // Cursor at 0 and one row: slot 1.0, active 0.0, no list.
  zel_master_sequence_channel();
  ~zel_master_sequence_channel() override;

  // Advances by step seconds (negative goes back: walks back over as many rows as needed,
  // forward at most one row per call) and plays the current row.
  void run(float step) override;

  // Removes row index (row 0 stays; an index outside the rows changes nothing); otherwise
  // resets and replays the channel, also for row 0.
  void i_remove_line(int index);
  // Drops every row that plays list: rows after the first are removed (their slots go to the
  // row before, so later rows keep their start times); a first row that plays it keeps its
  // place and plays nothing. Then resets and replays when anything changed. Null does nothing.
  void remove_all_lines_referring_to_sequence_list(zel_param_sequence_list* list) override;

  // Row commands: words 0 "mseq_channel", 1 "row", 2 the verb, 3 the channel, then
  //   insert: 4 row index, 5 split time, 6 (not read), 7 pool list name
  //   update: 4 row index, 5 slot length or -1, 6 active length or -1
  //   remove: 4 row index
  //   time_sequence: 4 row index, 5 "set" (6 the time sequence text) or "get"
  // A line with too few words, a row index outside the rows (insert: past the last row), a
  // list name the pool does not hold, or a length that is not a finite number is refused:
  // nothing changes and nothing is replied.
  void insert_line(zel_command_queue* queue, zel_command_s* command, zel_string prefix) override;
  void update_line(zel_command_queue* queue, zel_command_s* command, zel_string prefix) override;
  void remove_line(zel_command_queue* queue, zel_command_s* command, zel_string prefix) override;
  void time_sequence(zel_command_queue* queue, zel_command_s* command, zel_string prefix) override;

  // Text form: row texts joined by "|"; a row text is "%f" slot, "%f" active, base64 of the
  // list name and base64 of the time map text, joined by ";".
  zel_string dump() override;
  // Replaces every row by the rows of a text of dump's form (missing fields read as empty,
  // numbers as their leading decimal number or 0.0, names looked up in the pool), then resets
  // and replays the channel. A text with a length that is not finite, a time map whose numbers
  // are not all finite, or more than max_rows rows is refused as a whole (logged; the rows
  // stay as they were).
  void inject(zel_string text) override;

  // Cursor to row 0 at 0.0, then run() with the former channel time.
  void reset_and_replay();

  // The sequence pool of the channel's engine, or null.
  zel_sequence_pool* pool() const;
  // The pool's list of that name, or null.
  zel_param_sequence_list* find_list(const zel_string& name) const;
};

// A time map text (zel_sequence form) whose rows, once read, all hold finite numbers.
bool zel_time_sequence_text_is_finite(const zel_string& text);

// Makes the engine's parameter sequence lists create zel_master_sequence_channel channels.
// Installs the maker the first time it is called (every sequence pool calls it when it is
// made); later calls change nothing, so a maker installed afterwards stays in place.
void zel_master_sequence_channel_install();
// The maker that zel_master_sequence_channel_install installs.
zel_master_sequence_channel_abs* zel_master_sequence_channel_make();

#endif
