/*
 * Keeps command records in a linked list that producers append to at the back and consumers take
 * from at either end, and moves such lists to and from text files. The accepting switch decides
 * whether add, addc, add_raw and take_all queue anything; loading from a file does not consult it.
 * A single cursor walks the list without removing records, so the pops, take_all and the clearing
 * methods all adjust it to keep it off erased nodes. Lines from a file pass through
 * zel_command_read_lines, which calls back once per line.
 */
#include "core/zel_command_buffer_broker.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "zelfst/zelf.h"

template <class T>
zel_command_buffer_broker<T>::~zel_command_buffer_broker()
{
  if (owns_commands)
    for (T* command : command_list) delete command;
  command_list.clear();
}

// A null result means the record was not queued and still belongs to the caller.
template <class T>
T* zel_command_buffer_broker<T>::add(T* command)
{
  if (!command || accepting.load() == 0) return nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  command_list.push_back(command);
  return command;
}

template <class T>
T* zel_command_buffer_broker<T>::addc(T* command, bool /*collect*/)
{
  if (!command || accepting.load() == 0) return nullptr;
  T* copy = new T;
  copy->type = command->type;
  copy->command_word = command->command_word;
  copy->first_argument = command->first_argument;
  // charge is not copied and stays 0, so the memory held by the original is not given back twice.
  // With parsed false, a later parse() splits raw_line again.
  copy->raw_line = command->raw_line;
  copy->parts = command->parts;
  copy->age = 0;
  copy->parsed = false;
  std::lock_guard<std::mutex> lock(mutex);
  command_list.push_back(copy);
  return copy;
}

template <class T>
T* zel_command_buffer_broker<T>::add_raw(const zel_string& line, bool collect)
{
  if (accepting.load() == 0) return nullptr;
  T* command = zel_command_parse<T>(line, collect);
  // The switch may have flipped while the line was parsed.
  if (accepting.load() == 0) {
    delete command;
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(mutex);
  command_list.push_back(command);
  return command;
}

// Appends the records of from in their order and returns 0, as they keep their charges. If this
// queue is silenced they are deleted instead and the sum of their charges is returned for the
// caller to give back: 100 and 250 give 350.
template <class T>
uint64_t zel_command_buffer_broker<T>::take_all(zel_command_buffer_broker& from)
{
  // Locking the same mutex twice below would not work.
  if (&from == this) return 0;
  std::list<T*> moving;
  {
    // scoped_lock takes both mutexes without deadlock, even when two queues take from each other
    // at once.
    std::scoped_lock lock(mutex, from.mutex);
    // The switch is read under the locks, so a queue silenced meanwhile takes nothing.
    if (accepting.load() != 0) {
      command_list.splice(command_list.end(), from.command_list);
      // Spliced nodes stay valid but now belong to this list, so the old cursor would walk the
      // wrong queue.
      from.cursor = from.command_list.end();
      return 0;
    }
    // Only the list nodes move under the locks; the deleting is done after they are released.
    moving.splice(moving.end(), from.command_list);
    from.cursor = from.command_list.end();
  }
  uint64_t charge = 0;
  for (T* command : moving) {
    charge += command->charge;
    delete command;
  }
  return charge;
}

template <class T>
T* zel_command_buffer_broker<T>::pop()
{
  std::lock_guard<std::mutex> lock(mutex);
  if (command_list.empty()) return nullptr;
  // pop_front invalidates iterators to the first node, so a cursor there steps on first.
  if (cursor == command_list.begin()) ++cursor;
  T* command = command_list.front();
  command_list.pop_front();
  return command;
}

template <class T>
T* zel_command_buffer_broker<T>::pop_back()
{
  std::lock_guard<std::mutex> lock(mutex);
  if (command_list.empty()) return nullptr;
  auto last = std::prev(command_list.end());
  if (cursor == last) cursor = command_list.end();
  T* command = *last;
  command_list.pop_back();
  return command;
}

template <class T>
int zel_command_buffer_broker<T>::count()
{
  std::lock_guard<std::mutex> lock(mutex);
  return static_cast<int>(command_list.size());
}

template <class T>
void zel_command_buffer_broker<T>::reset_cursor()
{
  std::lock_guard<std::mutex> lock(mutex);
  cursor = command_list.begin();
}

// A null result ends the walk. Records appended before that are still visited; later ones need
// reset_cursor.
template <class T>
T* zel_command_buffer_broker<T>::cursor_next()
{
  if (cursor == command_list.end()) return nullptr;
  T* command = *cursor;
  ++cursor;
  return command;
}

template <class T>
void zel_command_buffer_broker<T>::clear()
{
  if (owns_commands)
    for (T* command : command_list) delete command;
  command_list.clear();
  cursor = command_list.end();
}

// Deletes the records even when owns_commands is false, where clear would only drop the pointers.
template <class T>
void zel_command_buffer_broker<T>::clear_delete()
{
  for (T* command : command_list) delete command;
  command_list.clear();
  cursor = command_list.end();
}

template <class T>
void zel_command_buffer_broker<T>::collect_all()
{
}

template <class T>
void zel_command_buffer_broker<T>::set_type_all(int32_t type)
{
  std::lock_guard<std::mutex> lock(mutex);
  for (T* command : command_list)
    if (command) command->type = type;
}

namespace {

// Bytes per read, as the line reader has always used; longer lines take several reads.
const size_t read_chunk = 65535;

}  // namespace

// Returns false only when take asked to stop. Line ends are stripped and empty lines skipped:
// "abc\r\n" arrives as "abc", while "\r\n" never reaches take.
bool zel_command_read_lines(zelf& fs, zelf_handle* handle, const std::function<bool(zel_string& line)>& take)
{
  std::unique_ptr<char[]> buffer(new char[read_chunk]);
  // A line longer than one read gathers here; most lines fit in one and are made directly.
  std::string pending;
  bool line_open = false;
  auto finish = [&](const char* bytes, size_t n) {
    if (n && bytes[n - 1] == '\n') --n;
    if (n && bytes[n - 1] == '\r') --n;
    line_open = false;
    if (n == 0) return true;
    zel_string line = zel_string_of(bytes, n);
    return take(line);
  };
  while (fs.f_gets(buffer.get(), read_chunk, handle)) {
    // A read ends at a line feed or when the buffer is full; only the line feed ends the line.
    const size_t n = std::strlen(buffer.get());
    // Also keeps buffer[n - 1] below from reading before the buffer.
    if (n == 0) break;
    const bool ends = buffer[n - 1] == '\n';
    if (!line_open && ends) {
      if (!finish(buffer.get(), n)) return false;
      continue;
    }
    pending.append(buffer.get(), n);
    line_open = true;
    if (ends) {
      const bool go_on = finish(pending.data(), pending.size());
      pending.clear();
      if (!go_on) return false;
    }
  }
  // The last line may lack a line feed; it is still delivered.
  if (line_open) return finish(pending.data(), pending.size());
  return true;
}

template <class T>
bool zel_command_buffer_broker<T>::load_from_file(zel_string name, bool parse, int type)
{
  std::unique_ptr<zelf> own_fs;
  zelf* fs = file_system;
  if (!fs) {
    own_fs.reset(new zelf);
    fs = own_fs.get();
  }
  zelf_handle* handle = fs->f_open(name.zero_add(), "r");
  if (!handle) return false;
  zel_command_read_lines(*fs, handle, [&](zel_string& line) {
    T* command;
    if (parse) {
      command = zel_command_parse<T>(line, false);
    } else {
      command = new T;
      command->raw_line = std::move(line);
      command->parsed = false;
    }
    command->type = type;
    // Locked per line, not for the whole file, so records from other threads may land between
    // those of the file.
    std::lock_guard<std::mutex> lock(mutex);
    command_list.push_back(command);
    return true;
  });
  fs->f_close(handle);
  return true;
}

template <class T>
bool zel_command_buffer_broker<T>::save_to_file(zel_string name)
{
  std::unique_ptr<zelf> own_fs;
  zelf* fs = file_system;
  if (!fs) {
    own_fs.reset(new zelf);
    fs = own_fs.get();
  }
  zelf_handle* handle = fs->f_open(name.zero_add(), "w");
  if (!handle) return false;
  // A failed write is remembered but does not stop the loop; the remaining records are still
  // tried.
  bool ok = true;
  for (T* command : command_list) {
    if (!command) continue;
    zel_string text = command->raw_line;
    text += "\n";
    if (fs->f_puts(text.zero_add(), handle) == EOF) ok = false;
  }
  // A plain file's buffered bytes can still fail on their way out; look before closing.
  if (handle->open_mode == 0 && handle->file && (std::fflush(handle->file) != 0 || std::ferror(handle->file)))
    ok = false;
  fs->f_close(handle);
  return ok;
}

// The member bodies live in this source file, so a queue of another record type needs its own
// instantiation here to link.
template class zel_command_buffer_broker<zel_command_s>;
