// A first-in, first-out queue of command records guarded by its own mutex, with a switch that
// makes it refuse new entries, a read cursor, and an optional file system for command files.
//
// Ownership: a queue owns the records it holds (owns_commands, set by default). add() hands
// the record to the queue; pop() and pop_back() hand it to the caller. clear(), clear_delete()
// and the destructor of an owning queue delete what is left, so whoever drops a queue drops its
// records. A refused add() leaves the record with the caller.
//
// Threads: add, addc, add_raw, pop, pop_back, count, reset_cursor, set_type_all and every
// append of load_from_file take the mutex, take_all both queues' mutexes; cursor_next, clear,
// clear_delete, collect_all, save_to_file and the destructor do not and run only while no other
// thread uses the queue.
//
// Command files hold one command line per line. Reading accepts LF and CR LF line ends, a last
// line without a line end and lines of any length; blank lines are skipped.
#ifndef ZEL_CORE_ZEL_COMMAND_BUFFER_BROKER_H
#define ZEL_CORE_ZEL_COMMAND_BUFFER_BROKER_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>

#include "core/zel_command.h"
#include "foundation/zel_string.h"

class zelf;
class zelf_handle;

// Reads the lines of a file opened for reading through fs, by the rules of command files above,
// and hands every line that is not blank, without its line end, to take, which may move it out.
// A 0 byte stops reading at the start of a read, and elsewhere drops the rest of that read (up
// to the line end or 65534 bytes), as the reads of a C string do. Reading stops early when take
// returns false; the result is whether it went on to the end of the file.
bool zel_command_read_lines(zelf& fs, zelf_handle* handle, const std::function<bool(zel_string& line)>& take);

template <class T>
class zel_command_buffer_broker {
 public:
  std::mutex mutex;
  zelf* file_system = nullptr;  // not owned
  std::atomic<int32_t> accepting{1};  // 0: silent, every add refuses
  std::list<T*> command_list;  // front oldest
  typename std::list<T*>::iterator cursor = command_list.end();
  bool owns_commands = true;

  zel_command_buffer_broker() = default;
  zel_command_buffer_broker(const zel_command_buffer_broker&) = delete;
  zel_command_buffer_broker& operator=(const zel_command_buffer_broker&) = delete;
  ~zel_command_buffer_broker();

  // The queued record, or null (silent queue, null record): the caller then still holds it.
  T* add(T* command);
  // Queues an unparsed copy of the record's type, words and line; the original stays with the
  // caller. Null when silent.
  T* addc(T* command, bool collect);
  // Parses the line into a new record and queues it; makes nothing when silent.
  T* add_raw(const zel_string& line, bool collect = false);

  // Moves every record of from to the end of this queue in one step, in order, under both
  // mutexes. A silent queue takes none: they are deleted, and the charge they carried is
  // returned (0 when they were taken).
  uint64_t take_all(zel_command_buffer_broker& from);

  T* pop();
  T* pop_back();
  int count();

  void reset_cursor();
  T* cursor_next();

  // Removes every entry; deletes the records when the queue owns them.
  void clear();
  // Deletes every record and removes every entry.
  void clear_delete();
  // Kept for its callers: queued records are never handed to the deferred-deletion list, since
  // the queue owns them.
  void collect_all();
  // Sets the type of every queued record (under the mutex).
  void set_type_all(int32_t type);

  // Appends the lines of a command file as records of the given type (unparsed when parse is
  // false: the taker calls parse()). False when the file cannot be opened; nothing is queued.
  bool load_from_file(zel_string name, bool parse, int type);
  // Writes every record's raw line followed by "\n". False when the file cannot be opened or
  // written; the queue is not changed.
  bool save_to_file(zel_string name);
};

typedef zel_command_buffer_broker<zel_command_s> zel_command_queue;

extern template class zel_command_buffer_broker<zel_command_s>;

#endif
