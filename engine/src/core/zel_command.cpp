#include "core/zel_command.h"

#include <cstring>

#include "foundation/zel_text.h"

std::vector<zel_command_s*> zel_command_garbage_list;

namespace {

const zel_string& empty_word()
{
  static const zel_string empty;
  return empty;
}

}  // namespace

// The rules of split_string with a single blank and no limit, in one pass that makes each word
// in one allocation (lines are split for every command, reply and state-file line).
void zel_command_split(const zel_string& line, std::vector<zel_string>& words)
{
  words.clear();
  const size_t n = line.size();
  const char* t = line.chars.elements;
  if (n == 0) {
    words.emplace_back();
    return;
  }
  if (n == 1 && t[0] == ' ') {  // a line that is the delimiter stays whole
    words.push_back(zel_string_of(t, 1));
    return;
  }
  size_t blanks = 0;
  for (size_t i = 0; i < n; ++i) blanks += t[i] == ' ';
  words.reserve(blanks + 1);
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
    if (t[i] == ' ' && !(i > 0 && t[i - 1] == '\\')) {
      words.push_back(zel_string_of(t + start, i - start));
      start = i + 1;
    } else if (i == n - 1) {
      words.push_back(zel_string_of(t + start, n - start));
    }
  }
}

bool zel_command_argument_of(const char* t, size_t n, const char* word, const char** argument,
                             size_t* argument_length)
{
  // Word 0 is word when the line starts with it and a blank follows that no backslash escapes
  // (word itself holds no blank, so that blank is the first split). A trailing blank is
  // absorbed, so a word 1 needs a byte after it.
  const size_t w = std::strlen(word);
  if (!t || n < w + 2 || std::memcmp(t, word, w) != 0 || t[w] != ' ' || (w > 0 && t[w - 1] == '\\')) return false;
  const size_t start = w + 1;
  size_t end = start;
  while (end < n && !(t[end] == ' ' && t[end - 1] != '\\')) ++end;
  *argument = t + start;
  *argument_length = end - start;
  return true;
}

void zel_command_s::parse()
{
  if (parsed) return;
  if (raw_line.size() == 0) {
    raw_line = command_word;
    raw_line += " ";
    raw_line += first_argument;
  }
  zel_command_split(raw_line, parts);
  if (!parts.empty()) command_word = parts[0];
  if (parts.size() >= 2) first_argument = parts[1];
  parsed = true;
}

zel_string zel_command_s::get_parts(int start, int end) const
{
  const int n = static_cast<int>(parts.size());
  if (end < 0 || end > n) end = n;
  if (start < 0 || start >= n || end <= start) return zel_string();
  zel_string result = parts[static_cast<size_t>(start)];
  for (int i = start + 1; i < end; ++i) {
    result += " ";
    result += parts[static_cast<size_t>(i)];
  }
  return result;
}

const zel_string& zel_command_s::word(size_t index) const
{
  return index < parts.size() ? parts[index] : empty_word();
}

bool zel_command_s::word_is(size_t index, const char* text) const
{
  if (index >= parts.size() || !text) return false;
  const zel_string& w = parts[index];
  const size_t n = std::strlen(text);
  if (w.size() != n) return false;
  return n == 0 || std::memcmp(w.chars.elements, text, n) == 0;
}

template <>
zel_command_s* zel_command_parse<zel_command_s>(const zel_string& line, bool /*collect*/)
{
  zel_command_s* command = new zel_command_s;
  command->raw_line = line;
  zel_command_split(line, command->parts);
  if (!command->parts.empty()) command->command_word = command->parts[0];
  if (command->parts.size() >= 2) command->first_argument = command->parts[1];
  command->parsed = true;
  return command;
}

void zel_command_process_garbage()
{
  if (zel_command_garbage_list.empty()) return;
  size_t kept = 0;
  for (size_t i = 0; i < zel_command_garbage_list.size(); ++i) {
    zel_command_s* record = zel_command_garbage_list[i];
    if (!record) continue;
    if (++record->age > 50) {
      delete record;
    } else {
      zel_command_garbage_list[kept++] = record;
    }
  }
  zel_command_garbage_list.resize(kept);
}

void zel_command_process_garbage_exit()
{
  for (zel_command_s* record : zel_command_garbage_list) delete record;
  zel_command_garbage_list.clear();
}
