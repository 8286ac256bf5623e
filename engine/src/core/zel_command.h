// One command line of the engine protocol, split into words.
//
// Line form: words are separated by single blanks. Two blanks in a row give an empty word, a
// leading blank an empty word 0; one trailing blank is absorbed (it adds no empty word); a
// blank right after a backslash does not split. The empty line is one empty word, a line of
// one blank is one word that is that blank. Word 0 is the command word, word 1 the first
// argument.
//
// Ownership: a record belongs to exactly one holder at a time: the queue that holds it, or
// whoever took it out of a queue (the interpreter deletes the records it has executed). The
// global deferred-deletion list only ever holds records that nobody else refers to.
#ifndef ZEL_CORE_ZEL_COMMAND_H
#define ZEL_CORE_ZEL_COMMAND_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/zel_string.h"

class zel_command_s {
 public:
  int32_t age = 0;      // collector passes survived on zel_command_garbage_list
  bool parsed = false;  // command_word, first_argument and parts filled from raw_line
  int32_t type = 0;     // 0 ordinary, 1 internal (its replies go to the engine's internal reply queue)
  // What the record holds of its state's memory, for the one who gives it back when the record
  // goes: set only on the lines of a state script read by a state source (zel_state_source.h).
  uint64_t charge = 0;
  zel_string command_word;
  zel_string first_argument;  // keeps its previous value when the line has one word
  zel_string raw_line;        // without its line end
  std::vector<zel_string> parts;

  // Fills the words from raw_line; nothing when already parsed. An empty raw_line is first
  // made from command_word, one blank and first_argument.
  void parse();

  // Words start .. end - 1 joined by single blanks. A negative end or one past the words means
  // up to the last word; a start outside the words or an end not above start gives "".
  zel_string get_parts(int start, int end) const;

  // Word index, or the empty string when the line has no such word. Every reader of a
  // command's words goes through this, so a short line can never be read past its end.
  const zel_string& word(size_t index) const;
  size_t word_count() const { return parts.size(); }
  // Whether word index exists and equals text exactly.
  bool word_is(size_t index, const char* text) const;
};

// Splits a line into words (the line form above) without touching the record's other fields.
void zel_command_split(const zel_string& line, std::vector<zel_string>& words);

// Word 1 of a line of length bytes whose word 0 is exactly word, split as zel_command_split
// splits, without splitting the rest: its first byte and length. False when word 0 differs or
// the line has no word 1.
bool zel_command_argument_of(const char* line, size_t length, const char* word, const char** argument,
                             size_t* argument_length);

// A new record made from the line. collect is accepted for the callers that mark replies for
// deferred deletion, but a record that is about to be queued is never put on the deferred
// list: the queue that takes it owns it.
template <class T>
T* zel_command_parse(const zel_string& line, bool collect);
template <>
zel_command_s* zel_command_parse<zel_command_s>(const zel_string& line, bool collect);

// Records handed over for deferred deletion; the list owns them. Render thread only.
extern std::vector<zel_command_s*> zel_command_garbage_list;
// One collector pass: every listed record ages by one; those older than 50 passes are deleted.
void zel_command_process_garbage();
// Deletes every listed record and empties the list.
void zel_command_process_garbage_exit();

#endif
