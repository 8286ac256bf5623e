// A state's text note: a named piece of text with a position, a size and a font size. The
// engine keeps, reports and saves notes; nothing draws them.
#ifndef ZEL_CORE_ZEL_NOTE_H
#define ZEL_CORE_ZEL_NOTE_H

#include <atomic>

#include "foundation/zel_string.h"
#include "module/zel_vector3.h"

class zel_command_s;

class zel_note {
 public:
  zel_string text;  // one word as it travels (base64 by convention); never decoded here
  zel_vector3<float> position;
  zel_vector3<float> size;
  zel_string name;
  float font_size = 0.0f;

  zel_note() = default;
  zel_note(const zel_note& other) = default;
  zel_note& operator=(const zel_note& other);

  // From a command of exactly six words: word 1 name, 2 position "x,y,z", 3 size "x,y,z",
  // 4 text, 5 font size. False, and nothing changed, for any other word count.
  bool set(const zel_command_s* command);
  // "note_create_ok name x,y,z x,y,z text font_size": the note as reported to a client.
  zel_string serialize() const;
  // "note_create name x,y,z x,y,z text font_size": the state-file line that recreates it.
  zel_string serialize_state() const;

 private:
  zel_string fields() const;
};

// Names new notes "n" + counter; shared by every engine of the process, it only grows.
extern std::atomic<int> zel_note_counter;

#endif
