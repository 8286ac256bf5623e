// The virtual filesystem: plain files below a base path, or the entries of one "ZELz" archive.
//
// Archive file: the tag "ZELz", then records up to the end of the file, each
//   uint32 L (little-endian) = N + 1 + P | N name bytes | 0 | P payload bytes
// where the payload is the in-memory LZMA format of zelfst/zel_lzma.h.
//
// Every handle remembers how it was opened (plain, archive read, archive write) and every handle
// operation works by that, so a handle that outlives a mode change of its zelf still works: a
// read handle that borrows an entry's decoded bytes gets its own copy when the archive closes,
// and a write handle whose archive has gone is reported and dropped at close.
//
// Threads: f_open, is_file and the reads of distinct handles may run on several threads at once
// (archive_mutex serialises the reads of compressed bytes from the archive file). The archive
// operations and set_base_path wait for the opens under way (an archive one is cancelled first,
// so the wait is short): a state's loaders may still be opening files on their workers when the
// engine moves on to the next state's package.
//
// Memory: an archive read open decodes its entry into a copy of its own. With a budget set, that
// copy (and the compressed bytes it fetches from the file for the while of the decode) is taken
// from the state's memory at the size the entry's header gives, before it is decoded, and given
// back when the handle goes; an open the state's memory cannot give is refused with a log line
// that names the entry and the limit. Without a budget only the container's own bound
// (ZEL_LZMA_MAX_DATA_SIZE) applies. A cancelled zelf refuses archive read opens and ends a decode
// under way within one chunk, as a failed read, and ends a load of an archive's index within a few
// thousand records, as a damaged archive.
// What the archive itself holds is charged to the budget set when it is loaded, and given back
// when it closes: the index as it grows (records, their storage's spare room and the names), the
// payloads that a load with data reads, and what archive_load_all_mt decodes. A load the state's
// memory cannot hold is refused, reported with the package's name and the limit. The index is
// bounded by the file as well: every record takes at least 5 bytes of it.
#ifndef ZELFST_ZELF_H
#define ZELFST_ZELF_H

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <vector>

#include "foundation/zel_avector.h"
#include "foundation/zel_state_budget.h"
#include "foundation/zel_string.h"

// One archive record. Kept small, since a package may list millions of them: the name lives in
// its zelf's name store, 0-terminated (names hold no 0 byte), for as long as the archive is open.
struct zelf_archive_info {
  char* compressed_data = nullptr;  // the payload in memory (malloc), when loaded with data
  const char* filename = "";        // the entry name, filename_length bytes
  int64_t position = 0;             // file offset of the payload's first byte, plus 1
  uint64_t compressed_size = 0;     // payload length P
  char* decompressed_data = nullptr;  // decoded bytes (malloc), filled by archive_load_all_mt
  uint64_t decompressed_size = 0;
  uint32_t filename_length = 0;
};

class zelf_handle {
 public:
  zel_string filename;     // archive handles: the entry name as passed to f_open
  uint64_t position = 0;   // read offset into data (archive read)
  uint64_t size = 0;       // bytes in data (archive read) or collected so far (archive write)
  int32_t open_mode = 0;   // 0 plain file, 1 archive read, 2 archive write
  void* data = nullptr;    // archive read: decoded bytes; archive write: a heap zel_string
  bool data_borrowed = false;  // data is the entry's decompressed_data, not ours to free
  FILE* file = nullptr;    // plain handles

  uint64_t archive_generation = 0;  // which archive of the zelf a write handle belongs to
  zel_budget_share charge;  // what data's bytes took of the state's memory, given back with it

  zelf_handle() = default;
  zelf_handle(const zelf_handle&) = delete;
  zelf_handle& operator=(const zelf_handle&) = delete;
  // Releases data (unless borrowed) and the name, giving back what data was charged; does not
  // close file.
  ~zelf_handle();
};

class zelf {
 public:
  zel_avector<zelf_archive_info> archive_files;
  int32_t mode = 0;  // 0 plain files, 1 archive
  FILE* archive_handle = nullptr;
  zel_string archive_name;
  zel_string base_path;
  pthread_mutex_t archive_mutex;

  // Thread count and the compressed total a batch must exceed in archive_load_all_mt.
  static constexpr int loader_threads = 4;
  static constexpr uint64_t batch_threshold = 5242880;

  zelf();
  zelf(const zelf&) = delete;
  zelf& operator=(const zelf&) = delete;
  // Closes an archive still open (file and entry buffers) before releasing the object.
  ~zelf();

  void set_base_path(zel_string path);
  zel_string get_base_path();

  // The budget whose memory pool archive read opens are charged to (null: none, the default).
  void set_budget(zel_state_budget* budget) { budget_.store(budget, std::memory_order_relaxed); }
  zel_state_budget* get_budget() const { return budget_.load(std::memory_order_relaxed); }
  // While set, archive read opens fail and decodes under way stop (the state that asked for
  // them is going). Any thread may set it.
  void set_cancelled(bool value) { cancel_.store(value, std::memory_order_relaxed); }
  bool cancelled() const { return cancel_.load(std::memory_order_relaxed); }

  // "r"/"rb" read, "w" write. Plain mode opens base_path + name (backslashes become slashes);
  // archive mode opens the entry of that exact name, or starts a new entry for writing.
  // A name that would leave the base folder (leaves_base) is refused, for reading and writing;
  // writing such a name is refused in archive mode too. A plain read opens only a regular file
  // and never blocks on opening (a FIFO, a device or a folder gives null).
  zelf_handle* f_open(const char* name, const char* mode);
  void f_close(zelf_handle* handle);
  int f_puts(const char* text, zelf_handle* handle);
  // Size in bytes; -1 for a plain handle that is not a regular file or whose size cannot be read.
  int64_t f_get_size(zelf_handle* handle);
  char* f_gets(char* buffer, uint64_t n, zelf_handle* handle);
  uint64_t f_read(void* destination, uint64_t length, zelf_handle* handle);
  // The whole file plus a terminating 0 in a malloc'd buffer, or null (reported) when the size
  // cannot be taken or the memory cannot be had.
  char* f_gets_entire(zelf_handle* handle);

  // Archive writing.
  void archive_create(const char* name);
  // 0 added; 1 refused (no archive open for writing, name present or unsafe, disk file missing,
  // data of 4 GiB or more); 2 failed (disk file unreadable, encoder or write failure; the archive
  // file is cut back to where it was).
  int archive_add_file(zel_string name, char* data, uint32_t size, zel_string disk_name);
  void archive_close();

  // 0 cannot be opened; 1 loaded (also a file of fewer than 4 bytes, left in plain mode);
  // 2 not an archive, damaged, or beyond the state's memory (reported; everything released,
  // plain mode).
  int archive_load(const char* name, bool load_data);
  // Takes over the archive that `from` has loaded for reading (its index, file and charge), so
  // that a package whose index was read once to check it is not read again; `from` is left in
  // plain mode. `from` has no open handle. This zelf's own archive is closed first.
  void archive_take(zelf& from);
  bool is_archive();
  bool is_archive_populated();
  // Decoded size of the first archive entry of that exact name, taken from its header without
  // decoding it; -1 when there is no such entry or its header cannot be read.
  int64_t entry_decoded_size(const char* name);
  zel_avector<zelf_archive_info>* get_archive_files();
  // What the open archive holds of the budget set when it was loaded (its index, payloads in
  // memory and entries decoded up front).
  uint64_t index_charge() const { return index_charge_.held(); }

  // archive_load with data, then every entry decoded up front on loader_threads threads. With a
  // budget, an entry whose decoded size the state's memory cannot hold stays compressed (an open
  // decodes it then, charged to its opener).
  void archive_load_all_mt(const char* name);
  // Thread body: decodes the entries of one work list (a zel_avector<zelf_archive_info*>).
  static void* worker(void* work_list);

  bool is_file(const char* name);
  bool is_file(zel_string name);

  // True when a name taken from outside input stays inside the folder it is opened under: not
  // null, not absolute, and no ".." part ("/" and "\" both separate parts). The empty name passes.
  static bool is_safe_name(const char* name);
  static bool is_safe_name(const zel_string& name);
  // True when f_open refuses the name because it would leave the folder this object reads
  // below: plain mode with a non-empty base path and a name that is not safe. A zelf without a
  // base path (trusted callers naming whole paths) and archive entries are not confined by it.
  bool leaves_base(const char* name) const;
  bool leaves_base(const zel_string& name) const;

 private:
  std::atomic<zel_state_budget*> budget_{nullptr};
  std::atomic<bool> cancel_{false};
  // Held shared by every open while it runs, and exclusively by what changes the mode, the
  // entries or the base path.
  std::shared_mutex use_mutex_;
  void archive_close_locked();
  bool archive_writable = false;     // opened by archive_create, not by archive_load
  uint64_t generation = 0;           // changes whenever an archive is opened or closed
  std::mutex borrow_mutex;           // guards borrowers
  std::set<zelf_handle*> borrowers;  // open handles whose data is an entry's decompressed_data

  // The names of the archive's records, in blocks that never move.
  std::vector<std::unique_ptr<char[]>> name_blocks_;
  uint64_t name_block_room_ = 0;    // bytes left at the end of the block names go to
  char* name_block_end_ = nullptr;  // that block's end
  uint64_t name_block_last_ = 0;    // that block's size
  uint64_t name_bytes_ = 0;         // every block's bytes together
  zel_state_budget* index_budget_ = nullptr;  // the budget set when the archive was loaded
  zel_budget_share index_charge_;   // the index, the payloads in memory and the entries decoded up front
  uint64_t up_front_bytes_ = 0;     // of it, the payloads and decoded entries

  zelf_archive_info* find_entry(const char* name);
  int64_t decoded_size_of(zelf_archive_info* entry);
  // Copies the name into the store; false (reported) when the state's memory cannot hold it.
  bool store_name(zelf_archive_info& record, const char* name, uint64_t length);
  // The record appended, its storage's growth charged first; false (reported) when refused.
  bool add_entry(const zelf_archive_info& record);
  // Charges what the index and the payloads in memory come to now.
  bool charge_index(uint64_t index_bytes);
  uint64_t index_bytes(uint64_t capacity) const;
  void release_index();
  zelf_handle* open_entry(const char* name, zelf_handle* handle);
  void release_handle(zelf_handle* handle);
  void abandon_load();
  int add_record(const zel_string& name, const char* data, uint64_t size);
};

// The dealing rule of archive_load_all_mt: entries in order join the current batch; a batch
// closes after the entry that takes its compressed total above zelf::batch_threshold, and batch b
// goes to thread b % zelf::loader_threads. Returns the thread of every entry.
std::vector<int> zelf_deal_batches(const std::vector<uint64_t>& compressed_sizes);

// Creates every level of the path with mode 0700; returns the result of the last creation
// (0 made now, -1 failed or already there). Paths of 4096 characters or more give -1 untouched.
int create_directory(const char* path);
// "/".
zel_string zel_get_directory_separator();
// The directory part of a file name: "dir/sub/file.txt" gives "dir/sub", "file.txt" gives "".
zel_string get_path_from_filename(zel_string filename);

#endif
