/*
 * Turns a note into one command line and back. set() reads words 1 to 5 in the order fields()
 * writes them, so the two must change together or saved notes load wrongly.
 */
#include "core/zel_note.h"

#include "core/zel_command.h"
#include "foundation/zel_string_helper.h"

std::atomic<int> zel_note_counter{0};

zel_note& zel_note::operator=(const zel_note& other)
{
  if (this == &other) return *this;
  text = other.text;
  position = other.position;
  size = other.size;
  name = other.name;
  font_size = other.font_size;
  return *this;
}

bool zel_note::set(const zel_command_s* command)
{
  // Word 0 is the command name, leaving five values; testing before the first assignment keeps a
  // refused note intact.
  if (!command || command->word_count() != 6) return false;
  name = command->word(1);
  position = zel_vector3_helper::from_string<float>(command->word(2));
  size = zel_vector3_helper::from_string<float>(command->word(3));
  text = command->word(4);
  font_size = static_cast<float>(zel_string_helper::s2d(command->word(5)));
  return true;
}

zel_string zel_note::fields() const
{
  zel_string line = name;
  line += " ";
  line += zel_vector3_helper::to_string<float>(position, 3);
  line += " ";
  line += zel_vector3_helper::to_string<float>(size, 3);
  line += " ";
  // Appended unescaped: a blank inside the text would add a seventh word, and set() would refuse
  // the line.
  line += text;
  line += " ";
  line += zel_string_helper::f2s(font_size);
  return line;
}

zel_string zel_note::serialize() const
{
  // Differs from serialize_state() only in word 0, which set() does not check.
  zel_string line("note_create_ok ");
  line += fields();
  return line;
}

zel_string zel_note::serialize_state() const
{
  zel_string line("note_create ");
  line += fields();
  return line;
}
