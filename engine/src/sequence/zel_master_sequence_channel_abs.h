// What a parameter sequence list needs of a master sequence channel: a named track of rows
// that each play one list of the engine's sequence pool over a time slot. The list creates
// its channels through zel_master_sequence_channel_create(), runs them after its parameter
// sequences every frame, forwards the "mseq_channel" row commands to them, writes and reads
// their texts and asks them to drop rows that play a pool list about to be destroyed.
//
// The channel class itself belongs to the sequence pool. Until it installs its maker with
// zel_master_sequence_channel_set_factory, channels are plain holders of their text: they play
// nothing, answer no row command and give back the text they were last given.
#ifndef ZEL_SEQUENCE_ZEL_MASTER_SEQUENCE_CHANNEL_ABS_H
#define ZEL_SEQUENCE_ZEL_MASTER_SEQUENCE_CHANNEL_ABS_H

#include "core/zel_command_buffer_broker.h"
#include "foundation/zel_string.h"

class zel_param_sequence_list;

class zel_master_sequence_channel_abs {
 public:
  // The owning engine (a zel_engine*, may be null); the list stores its own engine here
  // right after creating the channel.
  void* engine = nullptr;

  virtual ~zel_master_sequence_channel_abs() = default;

  // Advances the channel by step seconds (negative steps walk back); the row at the new
  // position moves the pool list it plays with run_absolute(position, 1.0).
  virtual void run(float step) = 0;

  // Row commands of "mseq_channel" "row" ... (words: 0 "mseq_channel", 1 "row", 2 the verb,
  // 3 the channel name, then the row words). Each appends its reply, where it has one, to the
  // queue with prefix in front. None may read past the command's words or the channel's rows.
  virtual void update_line(zel_command_queue* queue, zel_command_s* command, zel_string prefix) = 0;
  virtual void insert_line(zel_command_queue* queue, zel_command_s* command, zel_string prefix) = 0;
  virtual void remove_line(zel_command_queue* queue, zel_command_s* command, zel_string prefix) = 0;
  virtual void time_sequence(zel_command_queue* queue, zel_command_s* command, zel_string prefix) = 0;

  // The channel's text (no blanks), which inject reads back; changes nothing.
  virtual zel_string dump() = 0;
  // Replaces the rows from a text of dump's form; never fails.
  virtual void inject(zel_string text) = 0;

  // Removes the rows that play list; the channel keeps a first row, which then plays nothing.
  virtual void remove_all_lines_referring_to_sequence_list(zel_param_sequence_list* list) = 0;
};

// Makes a new channel as the channel's default constructor does (time 0, one row that plays
// no list).
typedef zel_master_sequence_channel_abs* (*zel_master_sequence_channel_factory)();

// A new channel from the installed maker.
zel_master_sequence_channel_abs* zel_master_sequence_channel_create();

// Installs the maker of channels (null puts the text holder back); returns the previous one.
// Render thread, before the engines that use it make channels.
zel_master_sequence_channel_factory zel_master_sequence_channel_set_factory(zel_master_sequence_channel_factory factory);

#endif
