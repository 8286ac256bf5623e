/*
 * Serves named streams either from plain files under a base folder or from one package of "ZELz"
 * records, through the same handle calls. The mode field picks the side: 0 is disk, 1 is the
 * package. A package read searches the index, decodes the whole entry and serves reads from that
 * buffer; a package write collects text and appends its record in f_close. Opens hold use_mutex_
 * shared, while create, load, take and close need it exclusively; archive_mutex pairs each open's
 * seek with its read on the shared FILE. Index memory and decoded copies are charged to a budget
 * before they are allocated.
 */
#include "zelfst/zelf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "foundation/zel_log.h"
#include "foundation/zel_text.h"
#include "zelfst/zel_lzma.h"

namespace {

// Entry names are compared byte by byte without zel_string's operators: those store a
// terminator, and f_open compares entry names on several threads at once.
bool same_name(const zelf_archive_info& entry, const char* name, size_t length) {
  // The lengths are compared first, so memcmp never reads past the end of either name.
  return entry.filename_length == length && (length == 0 || memcmp(entry.filename, name, length) == 0);
}

// Names are stored in blocks that double from the first size up to the largest, so that a small
// package's index stays small; a name longer than half a block gets a block of its own.
constexpr uint64_t first_name_block = 256;
constexpr uint64_t largest_name_block = 65536;

// The smallest record on disk: a length word and the 0 that ends an empty name.
constexpr uint64_t smallest_record = 5;

// The decoded size that a payload's header gives; false when the header cannot be read.
bool header_decoded_size(const unsigned char* payload, uint64_t payload_size, uint64_t* size) {
  // Only the first 14 bytes of the payload are looked at, so a caller may pass just its head, as
  // decoded_size_of does. On failure *size is left as it was.
  return zel_lzma_get_uncompressed_size(payload, payload_size, size) == ZEL_LZMA_OK;
}

// A mode such as "r+" counts as writing because of its '+', so it goes to fopen and a refused name
// is reported.
bool is_write_mode(const char* mode) {
  return strchr(mode, 'w') || strchr(mode, 'a') || strchr(mode, '+');
}

// A read of a plain file: opened without blocking (a FIFO with no writer would hold the open
// forever), refused unless it is a regular file, then read as the caller's mode asks.
FILE* open_regular(const char* path, const char* open_as) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // The test is made on the open descriptor, not on the path, so the file that is tested is the
  // one that is read even if the path is replaced in between.
  struct stat st;
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  // On success the FILE owns the descriptor and fclose ends both, so fd is closed here only when
  // fdopen fails.
  FILE* file = fdopen(fd, open_as);
  if (!file) close(fd);
  return file;
}

void put_u32(unsigned char* p, uint32_t v) {
  // Lowest byte first: 300 (0x12C) becomes 2C 01 00 00. archive_load puts the length word together
  // in the same order.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Handles

zelf_handle::~zelf_handle() {
  // The way data was allocated depends on the mode: a write handle owns a zel_string from new, a
  // read handle owns malloc'd bytes unless they are borrowed from an entry. The file of a disk
  // handle is not closed here; f_close does that before it deletes the handle.
  if (open_mode == 2) {
    delete static_cast<zel_string*>(data);
  } else if (!data_borrowed) {
    free(data);
  }
  data = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The object

zelf::zelf() { pthread_mutex_init(&archive_mutex, nullptr); }

zelf::~zelf() {
  // Closing comes first because it waits for package opens still under way, and those may be using
  // archive_mutex.
  archive_close();
  pthread_mutex_destroy(&archive_mutex);
}

void zelf::set_base_path(zel_string path)
{
  // f_open reads base_path under the shared lock, so a change has to wait until no open is in the
  // middle of building its path.
  std::unique_lock<std::shared_mutex> changing(use_mutex_);
  base_path = path;
}

zel_string zelf::get_base_path() { return base_path; }

// Walks the name part by part, with both slashes as separators, and refuses a part that is exactly
// "..". In "a/../b" the part starting at index 2 ends at index 4, a length of 2 with two dots, so
// the name is refused; "..a/b" passes because its first part has three characters. An empty name
// passes.
bool zelf::is_safe_name(const char* name) {
  if (!name) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  const char* part = name;
  for (const char* p = name;; ++p) {
    if (*p == '/' || *p == '\\' || *p == 0) {
      if (p - part == 2 && part[0] == '.' && part[1] == '.') return false;
      if (*p == 0) return true;
      part = p + 1;
    }
  }
}

bool zelf::is_safe_name(const zel_string& name) {
  const size_t n = name.size();
  // A 0 byte inside the name would hide what follows it from the C-string test.
  for (size_t i = 0; i < n; ++i)
    if (name.chars.elements[i] == 0) return false;
  zel_string copy(name);
  return is_safe_name(copy.zero_add());
}

// The name test applies only to disk access with a base path set. Without a base path absolute
// names and ".." parts are let through, and package names have their own test where entries are
// written.
bool zelf::leaves_base(const char* name) const {
  return mode == 0 && base_path.size() != 0 && !is_safe_name(name);
}

bool zelf::leaves_base(const zel_string& name) const {
  return mode == 0 && base_path.size() != 0 && !is_safe_name(name);
}

// Returns null on any failure; a handle that is returned must be given to f_close. The shared lock
// is held until the open ends, including the decode of a package entry, so the index cannot be
// closed or replaced underneath it.
zelf_handle* zelf::f_open(const char* name, const char* open_as) {
  if (!name || !name[0]) return nullptr;
  std::shared_lock<std::shared_mutex> in_use(use_mutex_);
  zelf_handle* handle = new zelf_handle();

  if (mode == 0) {
    if (!open_as) {
      delete handle;
      return nullptr;
    }
    // Backslashes are turned into slashes before the name is tested and joined, so the path that
    // is checked is the path that is opened.
    zel_string converted = str_replace(zel_string("\\"), zel_string("/"), zel_string(name), 0, -1);
    const bool writing = is_write_mode(open_as);
    if (leaves_base(converted)) {
      // A refused read is the caller's to report, by its own failure path.
      if (writing) {
        char message[512];
        snprintf(message, sizeof message, "refusing to write \"%.400s\": the name leaves the base folder", name);
        zel_error_report(message);
      }
      delete handle;
      return nullptr;
    }
    zel_string path = base_path;
    // The two strings are joined as they are: a base of "data" and the name "a.txt" give
    // "dataa.txt", so the base path has to end with its own separator.
    path += converted;
    // Writing may have to create the file and so uses fopen; reading goes through open_regular,
    // which turns away directories and FIFOs.
    handle->file = writing ? fopen(path.zero_add(), open_as) : open_regular(path.zero_add(), open_as);
    if (!handle->file) {
      delete handle;
      return nullptr;
    }
    handle->open_mode = 0;
    return handle;
  }

  if (!archive_handle) {
    zel_error_report("archive handle not valid");
    delete handle;
    return nullptr;
  }
  if (!open_as || !open_as[0]) {
    delete handle;
    return nullptr;
  }
  // An 'r' anywhere in the mode wins, so "r+" and "rw" both give a read handle on a package.
  // Appending with "a" is not offered there and ends in the null return below.
  if (strchr(open_as, 'r')) return open_entry(name, handle);
  if (strchr(open_as, 'w')) {
    if (!is_safe_name(name)) {
      char message[512];
      snprintf(message, sizeof message, "refusing to write the entry \"%.400s\": absolute name or \"..\" part", name);
      zel_error_report(message);
      delete handle;
      return nullptr;
    }
    handle->filename = name;
    handle->open_mode = 2;
    handle->data = new zel_string();
    // The stamp ties the handle to the archive open now. f_close compares it with the current
    // generation, so that text meant for one archive never lands in the next. Whether the archive
    // accepts entries at all is also found out only then, in archive_add_file.
    handle->archive_generation = generation;
    return handle;
  }
  delete handle;
  return nullptr;
}

// Searches from the front, so when a loaded package holds a name twice the first record wins. The
// pointer leads into the index storage and goes stale once the index grows or is cleared.
zelf_archive_info* zelf::find_entry(const char* name) {
  const size_t length = strlen(name);
  for (uint64_t i = 0; i < archive_files.used; ++i)
    if (same_name(archive_files.elements[i], name, length)) return &archive_files.elements[i];
  return nullptr;
}

// Gives -1 both for an unknown name and for an unreadable header. use_mutex_ is not taken here, so
// the caller must keep the archive open during the call.
int64_t zelf::entry_decoded_size(const char* name) {
  if (!name) return -1;
  zelf_archive_info* entry = find_entry(name);
  return entry ? decoded_size_of(entry) : -1;
}

// Takes the size from the cheapest source at hand: the decoded bytes, the header of a payload in
// memory, or up to 14 bytes read from the archive file. A payload of 9 bytes makes wanted 9, which
// the header test refuses as too short, so the result is -1. Nothing is decoded.
int64_t zelf::decoded_size_of(zelf_archive_info* entry) {
  if (entry->decompressed_data) return static_cast<int64_t>(entry->decompressed_size);
  unsigned char head[ZEL_LZMA_HEADER_SIZE];
  const uint64_t wanted = entry->compressed_size < sizeof head ? entry->compressed_size : sizeof head;
  const unsigned char* payload = reinterpret_cast<const unsigned char*>(entry->compressed_data);
  if (!payload) {
    // position is the payload's offset plus one, so a value below 1 stands for no place in the
    // file and the seek takes the 1 off again.
    if (!archive_handle || entry->position < 1) return -1;
    size_t got = 0;
    // Threads that open entries share one FILE and its position, so the seek and the read have to
    // be a single step. clearerr removes the end or error mark of a short read, which would
    // otherwise stay on the stream for the next user.
    pthread_mutex_lock(&archive_mutex);
    if (fseeko(archive_handle, static_cast<off_t>(entry->position - 1), SEEK_SET) == 0)
      got = fread(head, 1, wanted, archive_handle);
    clearerr(archive_handle);
    pthread_mutex_unlock(&archive_mutex);
    if (got != wanted) return -1;
    payload = head;
  }
  uint64_t size = 0;
  if (!header_decoded_size(payload, wanted, &size)) return -1;
  return static_cast<int64_t>(size);
}

// Archive read open: the first entry of that exact name, decoded whole into memory, or the
// entry's own decoded bytes when the parallel loader has left them there.
zelf_handle* zelf::open_entry(const char* name, zelf_handle* handle) {
  if (cancelled()) {
    delete handle;
    return nullptr;
  }
  zelf_archive_info* entry = find_entry(name);
  if (!entry) {
    delete handle;
    return nullptr;
  }
  handle->filename = name;
  handle->position = 0;
  handle->open_mode = 1;

  if (entry->decompressed_data && entry->decompressed_size) {
    // The handle points straight at the entry's bytes, with no copy and no charge of its own. It
    // is entered in borrowers so that archive_close_locked can find it and give it its own copy
    // before those bytes are freed.
    handle->data = entry->decompressed_data;
    handle->size = entry->decompressed_size;
    handle->data_borrowed = true;
    std::lock_guard<std::mutex> lock(borrow_mutex);
    borrowers.insert(handle);
    return handle;
  }

  const unsigned char* payload = reinterpret_cast<const unsigned char*>(entry->compressed_data);
  const uint64_t payload_size = entry->compressed_size;
  // compressed_size was checked against the file's length when the archive was loaded.
  if (!payload && payload_size == 0) {
    delete handle;
    return nullptr;
  }
  // Read before anything is allocated, because the budget has to be asked for the full amount
  // first. The header test limits the size to 4294967295, so it fits the signed result and -1
  // stays free for failure.
  const int64_t header_size = decoded_size_of(entry);
  if (header_size < 0) {
    zel_error_report("LZMA Data Error Getting Uncompressed size");
    delete handle;
    return nullptr;
  }
  const uint64_t decoded_size = static_cast<uint64_t>(header_size);
  // The copy, and the compressed bytes fetched for the while of its decode, are the state's
  // memory from before the first byte is read; the handle gives them back when it goes,
  // whichever way the open ends.
  const uint64_t fetch_size = payload ? 0 : payload_size;
  zel_state_budget* budget = get_budget();
  if (budget && (decoded_size || fetch_size) && !handle->charge.hold(budget, decoded_size + fetch_size)) {
    char what[512];
    snprintf(what, sizeof what, "The state's memory with the package entry %.400s", name);
    log(handle->charge.refusal_text(what, decoded_size + fetch_size), 1);
    delete handle;
    return nullptr;
  }
  unsigned char* fetched = nullptr;
  if (!payload) {
    fetched = static_cast<unsigned char*>(malloc(payload_size));
    if (!fetched) {
      zel_error_report("Error allocating memory");
      delete handle;
      return nullptr;
    }
    size_t got = 0;
    pthread_mutex_lock(&archive_mutex);
    if (fseeko(archive_handle, static_cast<off_t>(entry->position - 1), SEEK_SET) == 0)
      got = fread(fetched, 1, payload_size, archive_handle);
    clearerr(archive_handle);
    pthread_mutex_unlock(&archive_mutex);
    if (got != payload_size) {
      if (got != 0) zel_error_report("Could not read compressed data");
      free(fetched);
      delete handle;
      return nullptr;
    }
    payload = fetched;
  }
  unsigned char* out = nullptr;
  uint64_t out_size = 0;
  // cancel_ is handed down so that archive_close can end a long decode between two chunks instead
  // of waiting for all of it.
  zel_lzma_result r = zel_lzma_decode(payload, payload_size, &out, &out_size, ZEL_LZMA_FIRST_WINDOW, &cancel_);
  free(fetched);
  // hold takes the new total, not a difference. An entry of 1000 compressed and 5000 decoded bytes
  // was held at 6000 during the decode; with the fetched bytes freed it goes down to 5000.
  if (budget && fetch_size) handle->charge.hold(budget, decoded_size);
  if (r == ZEL_LZMA_CANCELLED) {
    // The state that asked is going: a read error, and nothing to report.
    delete handle;
    return nullptr;
  }
  if (r != ZEL_LZMA_OK) {
    char message[512];
    if (r == ZEL_LZMA_NO_MEMORY)
      snprintf(message, sizeof message, "Error allocating memory");
    else
      snprintf(message, sizeof message, "LZMA Data Error decoding the entry \"%.400s\"", name);
    zel_error_report(message);
    delete handle;
    return nullptr;
  }
  // An empty entry gives a valid handle with null data and size 0, from which f_read returns 0 and
  // f_gets null.
  handle->data = out;
  handle->size = out_size;
  return handle;
}

// A borrowing handle has to leave the set before it is deleted, or a later archive_close_locked
// would write through a dead pointer.
void zelf::release_handle(zelf_handle* handle) {
  if (handle->data_borrowed) {
    std::lock_guard<std::mutex> lock(borrow_mutex);
    borrowers.erase(handle);
  }
  delete handle;
}

// For a package write this is where the entry is compressed and stored. The function returns
// nothing, so text that is dropped shows only in the error report; the handle is released in every
// case.
void zelf::f_close(zelf_handle* handle) {
  if (!handle) return;
  if (handle->open_mode == 0) {
    if (handle->file) fclose(handle->file);
    handle->file = nullptr;
  } else if (handle->open_mode == 2) {
    zel_string* text = static_cast<zel_string*>(handle->data);
    char message[512];
    const size_t length = handle->filename.size();
    bool present = false;
    // The index is searched only while it still belongs to the archive the handle was opened on;
    // names in a later archive say nothing about this one.
    if (mode == 1 && handle->archive_generation == generation) {
      const char* name = handle->filename.zero_add();
      for (uint64_t i = 0; i < archive_files.used && !present; ++i)
        present = same_name(archive_files.elements[i], name, length);
    }
    if (mode != 1 || handle->archive_generation != generation || !archive_handle) {
      snprintf(message, sizeof message,
               "the archive was closed before the entry \"%.400s\" was written; its text is dropped",
               handle->filename.zero_add());
      zel_error_report(message);
    } else if (present) {
      snprintf(message, sizeof message,
               "the archive already holds an entry named \"%.400s\"; the text written to it is dropped",
               handle->filename.zero_add());
      zel_error_report(message);
    } else if (text->size() >= ZEL_LZMA_MAX_DATA_SIZE) {
      snprintf(message, sizeof message, "the entry \"%.400s\" is too large for the archive; its text is dropped",
               handle->filename.zero_add());
      zel_error_report(message);
    } else {
      // The stored entry is the text followed by one 0 byte.
      const uint32_t stored = static_cast<uint32_t>(text->size() + 1);
      char* bytes = const_cast<char*>(text->zero_add());
      archive_add_file(handle->filename, bytes, stored, zel_string());
    }
  }
  release_handle(handle);
}

// A disk handle returns what fputs returns, or EOF without a file or text. A package handle
// returns 0 whether or not it took the text in, since the entry is written only by f_close.
int zelf::f_puts(const char* text, zelf_handle* handle) {
  if (!handle) return 0;
  if (handle->open_mode == 0) return handle->file && text ? fputs(text, handle->file) : EOF;
  if (handle->open_mode == 2 && text) {
    zel_string* collected = static_cast<zel_string*>(handle->data);
    const size_t n = strlen(text);
    *collected += text;
    // Keeps f_get_size right while text is being collected. The 0 byte that f_close adds is not
    // counted.
    handle->size += n;
  }
  return 0;
}

// On a disk file the size is found by seeking to the end, and the stream is then put back to its
// start, so calling this in the middle of reading loses the place. A package handle's position is
// not touched.
int64_t zelf::f_get_size(zelf_handle* handle) {
  if (!handle) return -1;
  if (handle->open_mode != 0) return static_cast<int64_t>(handle->size);
  if (!handle->file) return -1;
  // Directories and FIFOs have no size to read; a seek to their end would give a bogus figure.
  struct stat st;
  if (fstat(fileno(handle->file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  int64_t size = -1;
  if (fseeko(handle->file, 0, SEEK_END) == 0) size = ftello(handle->file);
  rewind(handle->file);
  return size;
}

// Follows fgets for package entries: at most n - 1 bytes, the newline kept, always terminated.
// With n = 4, "ab\ncd" comes out as "ab\n" and then "cd", while "hello" comes out as "hel" and
// then "lo". At the end of the entry the buffer is emptied and null returned. With n = 1 the
// result is an empty string and the position does not move.
char* zelf::f_gets(char* buffer, uint64_t n, zelf_handle* handle) {
  if (!handle || !buffer) return nullptr;
  if (handle->open_mode == 0) {
    if (!handle->file || n == 0) return nullptr;
    return fgets(buffer, n > INT_MAX ? INT_MAX : static_cast<int>(n), handle->file);
  }
  if (handle->open_mode != 1) return nullptr;
  if (handle->position >= handle->size) {
    if (n > 0) buffer[0] = 0;
    return nullptr;
  }
  if (n == 0) return nullptr;
  const char* bytes = static_cast<const char*>(handle->data);
  uint64_t count = 0;
  // n is at least 1 here because 0 has returned above, so n - 1 cannot wrap around.
  while (count < n - 1 && handle->position < handle->size) {
    const char c = bytes[handle->position++];
    buffer[count++] = c;
    if (c == '\n') break;
  }
  buffer[count] = 0;
  return buffer;
}

uint64_t zelf::f_read(void* destination, uint64_t length, zelf_handle* handle) {
  if (!handle || !destination) return 0;
  if (handle->open_mode == 0) return handle->file ? fread(destination, 1, length, handle->file) : 0;
  if (handle->open_mode != 1 || !handle->data) return 0;
  uint64_t count = length;
  if (handle->position >= handle->size) return 0;
  // position is below size at this point, so the subtraction cannot wrap, whereas position +
  // length could. With size 10, position 7 and length 8 the count becomes 3.
  if (count > handle->size - handle->position) count = handle->size - handle->position;
  memcpy(destination, static_cast<const char*>(handle->data) + handle->position, count);
  handle->position += count;
  return count;
}

// Returns a malloc'd, terminated buffer that the caller frees. A disk file is read from its start
// because f_get_size rewinds it; a package entry goes on from its position, so after 3 of 10 bytes
// the remaining 7 are returned. The 0 goes after the bytes really read, which may be fewer than
// the size.
char* zelf::f_gets_entire(zelf_handle* handle) {
  const int64_t size = f_get_size(handle);
  if (size < 0) {
    zel_error_report("Could not take the size of the file");
    return nullptr;
  }
  char* buffer = static_cast<char*>(malloc(static_cast<uint64_t>(size) + 1));
  if (!buffer) {
    zel_error_report("Error allocating memory");
    return nullptr;
  }
  const uint64_t got = f_read(buffer, static_cast<uint64_t>(size), handle);
  buffer[got] = 0;
  return buffer;
}

// ---------------------------------------------------------------------------------------------
// Archive writing

void zelf::archive_create(const char* name) {
  // An archive still open here would take part in the duplicate test of the new one.
  archive_close();
  // Taken only after archive_close has returned, since that function locks the same mutex itself
  // and the lock cannot be taken twice by one thread.
  std::unique_lock<std::shared_mutex> changing(use_mutex_);
  archive_name = name ? name : "";
  mode = 1;
  archive_writable = true;
  ++generation;
  // If the file cannot be created, mode stays 1 with a null handle: is_archive says false, f_open
  // reports an invalid handle and archive_add_file returns 1.
  archive_handle = name ? fopen(name, "wb") : nullptr;
  if (archive_handle && (fwrite("ZELz", 1, 4, archive_handle) != 4 || fflush(archive_handle) != 0)) {
    zel_error_report("Could not write the archive tag");
    fclose(archive_handle);
    archive_handle = nullptr;
  }
}

// Returns 0 when the entry was added, 1 when it was refused (no writable archive, bad or duplicate
// name, source that cannot be opened, too large) and 2 when reading, memory, encoding or writing
// failed. Non-null data is used directly and stays the caller's; with null data the bytes come
// from disk_name, or from name itself if that is empty.
int zelf::archive_add_file(zel_string name, char* data, uint32_t size, zel_string disk_name) {
  if (!archive_handle) return 1;
  if (!archive_writable) {
    zel_error_report("the archive is open for reading only");
    return 1;
  }
  if (!is_safe_name(name)) {
    zel_error_report("refusing an entry name that is absolute or has a \"..\" part");
    return 1;
  }
  const size_t name_length = name.size();
  const char* name_text = name.zero_add();
  for (uint64_t i = 0; i < archive_files.used; ++i)
    if (same_name(archive_files.elements[i], name_text, name_length)) return 1;

  if (data) return add_record(name, data, size);

  zel_string source = disk_name.size() != 0 ? disk_name : name;
  FILE* fp = fopen(source.zero_add(), "rb");
  if (!fp) {
    zel_error_report("fp is not valid");
    return 1;
  }
  struct stat st;
  if (fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode)) {
    zel_error_report("Error reading file!");
    fclose(fp);
    return 2;
  }
  if (static_cast<uint64_t>(st.st_size) > ZEL_LZMA_MAX_DATA_SIZE) {
    zel_error_report("the file is too large for an archive entry (4 GiB or more)");
    fclose(fp);
    return 1;
  }
  const uint64_t length = static_cast<uint64_t>(st.st_size);
  // An empty file still asks for one byte, so a null result means only that memory ran out. The
  // file is then stored as an entry of size 0.
  char* buffer = static_cast<char*>(malloc(length ? length : 1));
  if (!buffer) {
    zel_error_report("Error allocating memory");
    fclose(fp);
    return 2;
  }
  if (fread(buffer, 1, length, fp) != length) {
    zel_error_report("Error reading file!");
    free(buffer);
    fclose(fp);
    return 2;
  }
  const int result = add_record(name, buffer, length);
  free(buffer);
  fclose(fp);
  return result;
}

// Compresses one entry and appends its record whole; on any failure the archive file is cut back
// to its length before the call, so no partial record is left behind.
int zelf::add_record(const zel_string& name, const char* data, uint64_t size) {
  // The first test uses the least this record could take, the name, its 0 and a bare payload
  // header, to refuse a hopeless entry before any compression. The true length is tested again
  // once the payload exists.
  const uint64_t name_length = name.size();
  if (size > ZEL_LZMA_MAX_DATA_SIZE || name_length + 1 + ZEL_LZMA_HEADER_SIZE > 0xFFFFFFFFull) {
    zel_error_report("the entry is too large for the archive (4 GiB or more)");
    return 1;
  }
  if (fseeko(archive_handle, 0, SEEK_END) != 0) {
    zel_error_report("Could not seek to the end of the archive");
    return 2;
  }
  const off_t start = ftello(archive_handle);
  if (start < 0) {
    zel_error_report("Could not seek to the end of the archive");
    return 2;
  }
  // For 1000 bytes this is 1000 / 20 * 21 + 65536 = 66586, so data that does not shrink still has
  // room for its header and some growth.
  const uint64_t capacity = zel_lzma_encode_capacity(size);
  unsigned char* out = static_cast<unsigned char*>(malloc(capacity));
  if (!out) {
    zel_error_report("Error allocating memory");
    return 2;
  }
  uint64_t produced = 0;
  const zel_lzma_result r =
      zel_lzma_encode(reinterpret_cast<const unsigned char*>(data), size, out, capacity, &produced);
  if (r != ZEL_LZMA_OK) {
    zel_error_report("LZMA encoding failed; the entry is not added");
    free(out);
    return 2;
  }
  // The length word counts the name, its 0 and the payload, but not its own four bytes: the name
  // "a.txt" with a payload of 100 bytes gives 5 + 1 + 100 = 106.
  const uint64_t record_length = name_length + 1 + produced;
  if (record_length > 0xFFFFFFFFull) {
    zel_error_report("the record length does not fit in 32 bits; the entry is not added");
    free(out);
    return 1;
  }
  unsigned char word[4];
  put_u32(word, static_cast<uint32_t>(record_length));
  const char zero = 0;
  bool ok = fwrite(word, 1, 4, archive_handle) == 4;
  if (ok && name_length) ok = fwrite(name.chars.elements, 1, name_length, archive_handle) == name_length;
  ok = ok && fwrite(&zero, 1, 1, archive_handle) == 1;
  ok = ok && fwrite(out, 1, produced, archive_handle) == produced;
  // Without the flush a full disk might show only at a later write or at the close, when this
  // record could no longer be cut off.
  ok = ok && fflush(archive_handle) == 0;
  free(out);
  if (!ok) {
    // Drop whatever part of the record reached the file (or still sits in the stream's buffer).
    zel_error_report("Error writing the archive; the entry is not added");
    // The order matters: the flush pushes out what is still buffered so that the cut removes it
    // too. Cut first, and the leftover bytes would be written to the file afterwards. The seek
    // then brings the stream back to the new end.
    clearerr(archive_handle);
    fflush(archive_handle);
    if (ftruncate(fileno(archive_handle), start) != 0) {
      zel_error_report("Could not cut the archive back after a failed write");
    }
    fseeko(archive_handle, start, SEEK_SET);
    clearerr(archive_handle);
    return 2;
  }
  // Only the name is filled in, which is what the duplicate tests in archive_add_file and f_close
  // look at.
  zelf_archive_info record;
  // Only memory can fail here, with no budget on a zelf that writes; the record is in the file.
  if (store_name(record, name.chars.elements, name_length)) add_entry(record);
  return 0;
}

// The flag is raised before the lock is asked for, because open_entry keeps use_mutex_ shared
// through its whole decode. The calling thread must not hold use_mutex_ itself.
void zelf::archive_close() {
  if (mode != 1) return;
  // Decodes under way end within a chunk, so the wait for the opens under way is short; the
  // flag is the engine's again afterwards.
  const bool was_cancelled = cancel_.exchange(true);
  {
    std::unique_lock<std::shared_mutex> changing(use_mutex_);
    archive_close_locked();
  }
  cancel_.store(was_cancelled);
}

// The caller must hold use_mutex_ exclusively. Borrowing handles are dealt with before the entries
// are freed, as they point into the same bytes.
void zelf::archive_close_locked() {
  if (mode != 1) return;
  archive_name = "";
  if (archive_handle) fclose(archive_handle);
  archive_handle = nullptr;
  {
    // Open handles that borrow decoded bytes keep working on a copy of their own.
    std::lock_guard<std::mutex> lock(borrow_mutex);
    for (zelf_handle* h : borrowers) {
      // If the copy cannot be allocated, the handle stays valid but becomes empty: with size 0
      // later reads report the end instead of touching freed memory.
      void* copy = h->size ? malloc(h->size) : nullptr;
      if (copy) memcpy(copy, h->data, h->size);
      h->data = copy;
      if (!copy) h->size = 0;
      h->data_borrowed = false;
    }
    borrowers.clear();
  }
  for (uint64_t i = 0; i < archive_files.used; ++i) {
    free(archive_files.elements[i].compressed_data);
    free(archive_files.elements[i].decompressed_data);
    archive_files.elements[i].compressed_data = nullptr;
    archive_files.elements[i].decompressed_data = nullptr;
  }
  mode = 0;
  archive_writable = false;
  // Makes f_close recognise write handles that are still open and drop their text rather than add
  // it to whatever archive comes next.
  ++generation;
  archive_files.clear();
  release_index();
}

// ---------------------------------------------------------------------------------------------
// The index and its charge

uint64_t zelf::index_bytes(uint64_t capacity) const {
  // The capacity is a parameter so that add_entry can ask for the total of a storage size that
  // does not exist yet.
  return capacity * sizeof(zelf_archive_info) + name_bytes_ + up_front_bytes_;
}

bool zelf::charge_index(uint64_t bytes) {
  // The charge is set to the given total, so a call with a smaller figure gives memory back.
  if (index_charge_.hold(index_budget_, bytes)) return true;
  char what[512];
  snprintf(what, sizeof what, "The state's memory with the index of the package %.400s", archive_name.zero_add());
  log(index_charge_.refusal(what, bytes).substr(8), 1);
  return false;
}

bool zelf::add_entry(const zelf_archive_info& record) {
  if (archive_files.used == archive_files.allocated) {
    // While the storage grows, the old and the new are both held.
    const uint64_t grown = archive_files.used + archive_files.growth_step;
    // With 100 records allocated and full and a growth step of 100, the new storage has 200
    // places, so 300 are charged while both exist. The call at the end brings the charge down to
    // what is allocated after the old storage has gone.
    if (!charge_index(index_bytes(archive_files.allocated + grown))) return false;
    try {
      archive_files.push_back(record);
    } catch (const std::bad_alloc&) {
      zel_error_report("Error allocating memory");
      return false;
    }
  } else {
    archive_files.push_back(record);
  }
  return charge_index(index_bytes(archive_files.allocated));
}

// Puts a terminated copy of the name in a block owned by the index, so record.filename lives until
// release_index. A null name only reserves and terminates the room; archive_load fills in the
// bytes afterwards.
bool zelf::store_name(zelf_archive_info& record, const char* name, uint64_t length) {
  if (length > 0xFFFFFFFEull) {
    zel_error_report("an entry name is too long");
    return false;
  }
  if (length + 1 > name_block_room_) {
    const uint64_t last = name_blocks_.empty() ? 0 : name_block_last_;
    // Sizes run 256, 512, 1024 and so on, and stay at 65536 once they reach it. If the next block
    // would be 512, a name of 300 characters needs 301 bytes, more than half, and gets a block of
    // exactly 301 instead.
    const uint64_t next = last * 2 < first_name_block ? first_name_block : last * 2 > largest_name_block ? largest_name_block : last * 2;
    const bool own = length + 1 > next / 2;
    const uint64_t block = own ? length + 1 : next;
    // Raised before the charge because index_bytes reads it, and taken back on every failure so
    // that the total matches the blocks really held.
    name_bytes_ += block;
    if (!charge_index(index_bytes(archive_files.allocated))) {
      name_bytes_ -= block;
      return false;
    }
    char* fresh = new (std::nothrow) char[block];
    if (!fresh) {
      name_bytes_ -= block;
      zel_error_report("Error allocating memory");
      return false;
    }
    name_blocks_.emplace_back(fresh);
    // A block of its own keeps the current block's room for the names that follow.
    if (!own) {
      name_block_last_ = block;
      name_block_room_ = block;
      name_block_end_ = fresh + block;
    } else {
      fresh[length] = 0;
      if (name && length) memcpy(fresh, name, length);
      record.filename = fresh;
      record.filename_length = static_cast<uint32_t>(length);
      return true;
    }
  }
  // Free room is counted back from the block's end. In a fresh block of 256 the name "a.txt" goes
  // to offset 0 and uses 6 bytes, leaving 250, so the next name starts at 256 - 250 = 6.
  char* at = name_block_end_ - name_block_room_;
  if (name && length) memcpy(at, name, length);
  at[length] = 0;
  name_block_room_ -= length + 1;
  record.filename = at;
  record.filename_length = static_cast<uint32_t>(length);
  return true;
}

// Drops the blocks that hold the names, so no entry's filename may be used after this; the callers
// empty the entries or move them away first.
void zelf::release_index() {
  name_blocks_.clear();
  name_block_room_ = 0;
  name_block_last_ = 0;
  name_block_end_ = nullptr;
  name_bytes_ = 0;
  up_front_bytes_ = 0;
  index_charge_.release();
  index_budget_ = nullptr;
}

// Takes over an archive loaded in another zelf without reading it again. Entries and name blocks
// are moved together, so the filename pointers stay valid. The giver is left closed with a null
// handle, which makes this object the only one to close the file.
void zelf::archive_take(zelf& from) {
  if (mode == 1) archive_close();
  std::unique_lock<std::shared_mutex> changing(use_mutex_);
  std::unique_lock<std::shared_mutex> giving(from.use_mutex_);
  archive_files = std::move(from.archive_files);
  name_blocks_ = std::move(from.name_blocks_);
  name_block_room_ = from.name_block_room_;
  name_block_last_ = from.name_block_last_;
  name_block_end_ = from.name_block_end_;
  name_bytes_ = from.name_bytes_;
  up_front_bytes_ = from.up_front_bytes_;
  index_budget_ = from.index_budget_;
  // The charge moves with the memory it stands for, so the release_index on the giver at the end
  // gives back nothing that is still in use.
  from.index_charge_.hand_over(index_charge_, from.index_charge_.held());
  archive_handle = from.archive_handle;
  archive_name = from.archive_name;
  mode = from.mode;
  archive_writable = from.archive_writable;
  ++generation;
  from.archive_handle = nullptr;
  from.archive_name = "";
  from.mode = 0;
  from.archive_writable = false;
  ++from.generation;
  from.release_index();
}

// ---------------------------------------------------------------------------------------------
// Archive reading

void zelf::abandon_load() {
  // Undoes a load that stopped part way, with use_mutex_ held by archive_load. Only compressed
  // bytes can exist at this stage, since decoding starts after a load has succeeded.
  for (uint64_t i = 0; i < archive_files.used; ++i) free(archive_files.elements[i].compressed_data);
  archive_files.clear();
  release_index();
  if (archive_handle) fclose(archive_handle);
  archive_handle = nullptr;
  mode = 0;
  archive_writable = false;
}

// Returns 0 when the file cannot be opened as a regular file, 2 when it is damaged, cancelled or
// out of memory, and 1 on success. A file shorter than 4 bytes also gives 1 but leaves no archive
// open, so is_archive is what tells the two apart.
int zelf::archive_load(const char* name, bool load_data) {
  if (mode == 1) archive_close();
  std::unique_lock<std::shared_mutex> changing(use_mutex_);
  archive_name = name ? name : "";
  release_index();
  // Has to follow release_index, which sets the budget pointer to null.
  index_budget_ = get_budget();

  // Opened without blocking so that a FIFO under the name cannot hang the caller.
  int fd = name ? open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    fd = -1;
  }
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  archive_handle = fd >= 0 ? fdopen(fd, "rb") : nullptr;
  if (!archive_handle) {
    if (fd >= 0) close(fd);
    printf("error! \"%s\" is not a valid file handle!\n", name ? name : "");
    fflush(stdout);
    return 0;
  }

  const uint64_t file_size = static_cast<uint64_t>(st.st_size);
  if (file_size < 4) {
    abandon_load();
    return 1;
  }
  char tag[4];
  if (fread(tag, 1, 4, archive_handle) != 4) {
    zel_error_report("ZELz Reading header size with fread failed!");
    abandon_load();
    return 2;
  }
  if (memcmp(tag, "ZELz", 4) != 0) {
    zel_error_report("ZELz tag is wrong");
    abandon_load();
    return 2;
  }

  uint64_t offset = 4;
  // offset never passes file_size, because every step below is checked against the bytes left, so
  // this subtraction cannot wrap. One to three bytes left over at the end are too few for a length
  // word and are ignored.
  for (uint64_t records = 0; file_size - offset >= 4; ++records) {
    // An index of millions of records takes seconds to read: a cancelled load ends within a few
    // thousand of them.
    if (records % 4096 == 4095 && cancelled()) {
      abandon_load();
      return 2;
    }
    unsigned char word[4];
    if (fread(word, 1, 4, archive_handle) != 4) {
      zel_error_report("Could not read a record length");
      abandon_load();
      return 2;
    }
    offset += 4;
    const uint64_t record_length =
        uint64_t(word[0]) | uint64_t(word[1]) << 8 | uint64_t(word[2]) << 16 | uint64_t(word[3]) << 24;

    // The name is measured first, so that its bytes are charged before they are kept.
    const uint64_t name_start = offset;
    uint64_t name_length = 0;
    for (;;) {
      // Keeps the name and its 0 within the record, so the payload size computed after the loop
      // cannot wrap. A record length of 0 fails here at once; a length of 106 with a 5-character
      // name leaves a payload of 100.
      if (name_length + 1 > record_length) {
        zel_error_report("record length is smaller than its name");
        abandon_load();
        return 2;
      }
      const int c = offset < file_size ? getc(archive_handle) : EOF;
      if (c == EOF) {
        zel_error_report("the archive ends inside an entry name");
        abandon_load();
        return 2;
      }
      ++offset;
      if (c == 0) break;
      ++name_length;
    }
    const uint64_t payload_size = record_length - (name_length + 1);
    // Bounds each payload by the real file, so a false length can neither cause a huge allocation
    // nor push offset past the end.
    if (payload_size > file_size - offset) {
      zel_error_report("a payload runs past the end of the archive");
      abandon_load();
      return 2;
    }

    zelf_archive_info record;
    record.position = static_cast<int64_t>(offset + 1);
    record.compressed_size = payload_size;
    // The index's storage grows by no more records than the rest of the file has room for.
    const uint64_t room = (file_size - offset - payload_size) / smallest_record + 1;
    // With 12 bytes left after this payload there is room for 12 / 5 = 2 more records, plus the
    // one in hand, so the step is cut to 3.
    if (archive_files.growth_step > room) archive_files.growth_step = room;
    if (!store_name(record, nullptr, name_length) || !add_entry(record)) {
      abandon_load();
      return 2;
    }
    // Taken only after add_entry, because adding may move the storage; the reference is good until
    // the next record is added.
    zelf_archive_info& added = archive_files.elements[archive_files.used - 1];
    // Goes back to the name that was only measured before, reads it into its reserved room and
    // returns to offset, so that the payload code below finds the stream at the payload's first
    // byte.
    if (name_length && (fseeko(archive_handle, static_cast<off_t>(name_start), SEEK_SET) != 0 ||
                        fread(const_cast<char*>(added.filename), 1, name_length, archive_handle) != name_length ||
                        fseeko(archive_handle, static_cast<off_t>(offset), SEEK_SET) != 0)) {
      zel_error_report("Could not read an entry name");
      abandon_load();
      return 2;
    }
    if (load_data) {
      // The payloads in memory are the state's too; payload_size is at most what the file holds.
      up_front_bytes_ += payload_size;
      if (!charge_index(index_bytes(archive_files.allocated))) {
        abandon_load();
        return 2;
      }
      // An empty payload still gets one byte, so that a null pointer means the payload is not in
      // memory.
      added.compressed_data = static_cast<char*>(malloc(payload_size ? payload_size : 1));
      if (!added.compressed_data) {
        zel_error_report("Error allocating memory");
        abandon_load();
        return 2;
      }
      if (fread(added.compressed_data, 1, payload_size, archive_handle) != payload_size) {
        zel_error_report("Could not read compressed data");
        abandon_load();
        return 2;
      }
    } else if (fseeko(archive_handle, static_cast<off_t>(payload_size), SEEK_CUR) != 0) {
      zel_error_report("Could not skip a payload");
      abandon_load();
      return 2;
    }
    offset += payload_size;
  }

  // Set only after all records have been read. The file stays open, since entries that are not in
  // memory are fetched from it when they are opened.
  mode = 1;
  archive_writable = false;
  ++generation;
  return 1;
}

bool zelf::is_archive() { return mode == 1 && archive_handle != nullptr; }

bool zelf::is_archive_populated() { return archive_files.used != 0; }

zel_avector<zelf_archive_info>* zelf::get_archive_files() { return &archive_files; }

// ---------------------------------------------------------------------------------------------
// Parallel loading

std::vector<int> zelf_deal_batches(const std::vector<uint64_t>& compressed_sizes) {
  // Gives each entry the number of the thread that will decode it. Neighbours stay together until
  // their sizes pass the threshold, then the next thread takes over, wrapping to 0 after the last.
  // If the threshold were 100, sizes 60, 50 and 10 would go to threads 0, 0 and 1, because 110 is
  // the first sum above it.
  std::vector<int> threads(compressed_sizes.size());
  int t = 0;
  uint64_t total = 0;
  for (size_t i = 0; i < compressed_sizes.size(); ++i) {
    threads[i] = t;
    total += compressed_sizes[i];
    if (total > zelf::batch_threshold) {
      t = (t + 1) % zelf::loader_threads;
      total = 0;
    }
  }
  return threads;
}

// Runs on a loader thread over its own list. Each entry is in at most one list, so its fields are
// written without a lock. An entry that fails keeps its compressed bytes and the loop goes on with
// the next.
void* zelf::worker(void* work_list) {
  zel_avector<zelf_archive_info*>* list = static_cast<zel_avector<zelf_archive_info*>*>(work_list);
  for (uint64_t i = 0; i < list->used; ++i) {
    zelf_archive_info* entry = list->elements[i];
    if (!entry->compressed_data) {
      zel_error_report("Compressed data is NULL.");
      continue;
    }
    const unsigned char* payload = reinterpret_cast<const unsigned char*>(entry->compressed_data);
    uint64_t size = 0;
    if (zel_lzma_get_uncompressed_size(payload, entry->compressed_size, &size) != ZEL_LZMA_OK) {
      zel_error_report("LZMA Data Error Getting Uncompressed size");
      continue;
    }
    // An empty entry keeps its compressed bytes, and open_entry later decodes them into an empty
    // handle.
    if (size == 0) {
      entry->decompressed_data = nullptr;
      continue;
    }
    unsigned char* out = nullptr;
    uint64_t out_size = 0;
    const zel_lzma_result r = zel_lzma_decode(payload, entry->compressed_size, &out, &out_size);
    if (r == ZEL_LZMA_NO_MEMORY) continue;  // stays compressed; f_open decodes it on demand
    if (r != ZEL_LZMA_OK) {
      // The compressed bytes stay, so a later open reports the damage again instead of
      // serving an empty file.
      zel_error_report("LZMA Data Error decoding an entry");
      continue;
    }
    entry->decompressed_data = reinterpret_cast<char*>(out);
    entry->decompressed_size = out_size;
    // Released only once the decoded bytes are in place, so an entry with a payload never ends up
    // with neither form.
    free(entry->compressed_data);
    entry->compressed_data = nullptr;
  }
  return nullptr;
}

// A failed load leaves the index empty, so the steps below then run over nothing. The lists hold
// pointers into archive_files, so no entry may be added until the threads have been joined.
void zelf::archive_load_all_mt(const char* name) {
  archive_load(name, true);
  std::vector<uint64_t> sizes(archive_files.used);
  for (uint64_t i = 0; i < archive_files.used; ++i) sizes[i] = archive_files.elements[i].compressed_size;
  const std::vector<int> dealt = zelf_deal_batches(sizes);
  zel_avector<zelf_archive_info*> lists[loader_threads];
  for (uint64_t i = 0; i < archive_files.used; ++i) {
    // Each decode is charged before it starts; one the state's memory cannot hold is left to an
    // open, which reports it.
    zelf_archive_info& entry = archive_files.elements[i];
    uint64_t decoded = 0;
    if (index_budget_ && entry.compressed_data &&
        header_decoded_size(reinterpret_cast<const unsigned char*>(entry.compressed_data), entry.compressed_size,
                            &decoded)) {
      if (!index_charge_.hold(index_budget_, index_charge_.held() + decoded)) continue;
      up_front_bytes_ += decoded;
    }
    lists[dealt[i]].push_back(&entry);
  }

  pthread_t threads[loader_threads];
  pthread_attr_t attributes[loader_threads];
  bool started[loader_threads] = {};
  for (int t = 0; t < loader_threads; ++t) {
    pthread_attr_init(&attributes[t]);
    started[t] = pthread_create(&threads[t], &attributes[t], &zelf::worker, &lists[t]) == 0;
    if (!started[t]) zel_error_report("Could not start a loader thread; its entries stay compressed");
  }
  for (int t = 0; t < loader_threads; ++t) {
    // The lists live on this stack, so each started thread must have ended before the function
    // returns. A thread that did not start has no valid id to join.
    if (started[t]) pthread_join(threads[t], nullptr);
    pthread_attr_destroy(&attributes[t]);
  }
  // What the entries hold now: a decoded entry has let go of its compressed bytes, a failed one
  // has no decoded bytes.
  up_front_bytes_ = 0;
  for (uint64_t i = 0; i < archive_files.used; ++i) {
    const zelf_archive_info& entry = archive_files.elements[i];
    // An entry of 1000 compressed and 5000 decoded bytes was charged 6000 while both existed and
    // counts 5000 now; one whose decode failed is back to 1000.
    if (entry.compressed_data) up_front_bytes_ += entry.compressed_size;
    if (entry.decompressed_data) up_front_bytes_ += entry.decompressed_size;
  }
  if (index_budget_) index_charge_.hold(index_budget_, index_bytes(archive_files.allocated));
}

// ---------------------------------------------------------------------------------------------
// File tests and path helpers

bool zelf::is_file(const char* name) {
  // On disk a name counts as a file only if it can be opened for reading, so a directory gives
  // false. In an archive the index alone is searched and nothing is decoded. f_open takes
  // use_mutex_ itself, so the lock is taken only on the archive path below.
  if (!is_archive()) {
    zelf_handle* handle = f_open(name, "r");
    if (!handle) return false;
    f_close(handle);
    return true;
  }
  const char* text = name ? name : "";
  const size_t length = strlen(text);
  std::shared_lock<std::shared_mutex> in_use(use_mutex_);
  for (uint64_t i = 0; i < archive_files.used; ++i)
    if (same_name(archive_files.elements[i], text, length)) return true;
  return false;
}

bool zelf::is_file(zel_string name) { return is_file(name.zero_add()); }

// Makes each missing parent on the way: "a/b/c" calls mkdir for "a", "a/b" and "a/b/c". Results
// for parents are ignored because they often exist already. Only the last call decides the return
// value, so a directory that already exists gives -1, as does a path with a trailing slash, whose
// directory the loop has just made.
int create_directory(const char* path) {
  if (!path) return -1;
  const size_t length = strlen(path);
  // The prefix buffer also needs its final 0, so 4095 characters is the longest path taken.
  if (length >= 4096) return -1;
  char prefix[4096];
  for (size_t i = 0; i < length; ++i) {
    // Skips the leading slash of an absolute path, which would give an empty prefix, and a slash
    // right after a colon, so "c:/x" does not create a directory named "c:".
    if (path[i] == '/' && i > 0 && path[i - 1] != ':') {
      prefix[i] = 0;
      mkdir(prefix, 0700);
    }
    prefix[i] = path[i];
  }
  prefix[length] = 0;
  return mkdir(prefix, 0700) == 0 ? 0 : -1;
}

zel_string zel_get_directory_separator() { return zel_string("/"); }

// Splits at the slashes, drops the last part and joins the rest, so "a/b/c.txt" gives "a/b"
// without a trailing slash.
zel_string get_path_from_filename(zel_string filename) {
  std::vector<zel_string> parts;
  zel_string delimiter("/");
  explode(filename, delimiter, parts, 0);
  if (!parts.empty()) parts.pop_back();
  return implode(parts, zel_string("/"));
}
