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
bool same_name(const zel_string& entry, const char* name, size_t length) {
  const size_t n = entry.size();
  return n == length && (n == 0 || memcmp(entry.chars.elements, name, n) == 0);
}

bool is_write_mode(const char* mode) {
  return strchr(mode, 'w') || strchr(mode, 'a') || strchr(mode, '+');
}

// A read of a plain file: opened without blocking (a FIFO with no writer would hold the open
// forever), refused unless it is a regular file, then read as the caller's mode asks.
FILE* open_regular(const char* path, const char* open_as) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  FILE* file = fdopen(fd, open_as);
  if (!file) close(fd);
  return file;
}

void put_u32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Handles

zelf_handle::~zelf_handle() {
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
  archive_close();
  pthread_mutex_destroy(&archive_mutex);
}

void zelf::set_base_path(zel_string path)
{
  std::unique_lock<std::shared_mutex> changing(use_mutex_);
  base_path = path;
}

zel_string zelf::get_base_path() { return base_path; }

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

bool zelf::leaves_base(const char* name) const {
  return mode == 0 && base_path.size() != 0 && !is_safe_name(name);
}

bool zelf::leaves_base(const zel_string& name) const {
  return mode == 0 && base_path.size() != 0 && !is_safe_name(name);
}

zelf_handle* zelf::f_open(const char* name, const char* open_as) {
  if (!name || !name[0]) return nullptr;
  std::shared_lock<std::shared_mutex> in_use(use_mutex_);
  zelf_handle* handle = new zelf_handle();

  if (mode == 0) {
    if (!open_as) {
      delete handle;
      return nullptr;
    }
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
    path += converted;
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
    handle->archive_generation = generation;
    return handle;
  }
  delete handle;
  return nullptr;
}

int64_t zelf::entry_decoded_size(const char* name) {
  if (!name) return -1;
  const size_t length = strlen(name);
  zelf_archive_info* entry = nullptr;
  for (uint64_t i = 0; i < archive_files.used && !entry; ++i)
    if (same_name(archive_files.elements[i].filename, name, length)) entry = &archive_files.elements[i];
  if (!entry) return -1;
  if (entry->decompressed_data) return static_cast<int64_t>(entry->decompressed_size);
  unsigned char head[ZEL_LZMA_HEADER_SIZE];
  const uint64_t wanted = entry->compressed_size < sizeof head ? entry->compressed_size : sizeof head;
  const unsigned char* payload = reinterpret_cast<const unsigned char*>(entry->compressed_data);
  if (!payload) {
    if (!archive_handle || entry->position < 1) return -1;
    size_t got = 0;
    pthread_mutex_lock(&archive_mutex);
    if (fseeko(archive_handle, static_cast<off_t>(entry->position - 1), SEEK_SET) == 0)
      got = fread(head, 1, wanted, archive_handle);
    clearerr(archive_handle);
    pthread_mutex_unlock(&archive_mutex);
    if (got != wanted) return -1;
    payload = head;
  }
  uint64_t size = 0;
  if (zel_lzma_get_uncompressed_size(payload, wanted, &size) != ZEL_LZMA_OK) return -1;
  return static_cast<int64_t>(size);
}

// Archive read open: the first entry of that exact name, decoded whole into memory, or the
// entry's own decoded bytes when the parallel loader has left them there.
zelf_handle* zelf::open_entry(const char* name, zelf_handle* handle) {
  if (cancelled()) {
    delete handle;
    return nullptr;
  }
  const size_t length = strlen(name);
  zelf_archive_info* entry = nullptr;
  for (uint64_t i = 0; i < archive_files.used; ++i) {
    if (same_name(archive_files.elements[i].filename, name, length)) {
      entry = &archive_files.elements[i];
      break;
    }
  }
  if (!entry) {
    delete handle;
    return nullptr;
  }
  handle->filename = name;
  handle->position = 0;
  handle->open_mode = 1;

  if (entry->decompressed_data && entry->decompressed_size) {
    handle->data = entry->decompressed_data;
    handle->size = entry->decompressed_size;
    handle->data_borrowed = true;
    std::lock_guard<std::mutex> lock(borrow_mutex);
    borrowers.insert(handle);
    return handle;
  }

  const unsigned char* payload = reinterpret_cast<const unsigned char*>(entry->compressed_data);
  unsigned char* fetched = nullptr;
  uint64_t payload_size = entry->compressed_size;
  if (!payload) {
    // compressed_size was checked against the file's length when the archive was loaded.
    if (payload_size == 0) {
      delete handle;
      return nullptr;
    }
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

  uint64_t decoded_size = 0;
  if (zel_lzma_get_uncompressed_size(payload, payload_size, &decoded_size) != ZEL_LZMA_OK) {
    zel_error_report("LZMA Data Error Getting Uncompressed size");
    free(fetched);
    delete handle;
    return nullptr;
  }
  // The copy is the state's memory from before the first byte is decoded; the handle gives it
  // back when it goes, whichever way the open ends.
  zel_state_budget* budget = get_budget();
  if (budget && decoded_size && !handle->charge.hold(budget, decoded_size)) {
    char what[512];
    snprintf(what, sizeof what, "The state's memory with the package entry %.400s", name);
    log(zel_limit_refusal_text(what, budget->bytes_used() + decoded_size, zel_limits::state_memory_bytes), 1);
    free(fetched);
    delete handle;
    return nullptr;
  }
  unsigned char* out = nullptr;
  uint64_t out_size = 0;
  zel_lzma_result r = zel_lzma_decode(payload, payload_size, &out, &out_size, ZEL_LZMA_FIRST_WINDOW, &cancel_);
  free(fetched);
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
  handle->data = out;
  handle->size = out_size;
  return handle;
}

void zelf::release_handle(zelf_handle* handle) {
  if (handle->data_borrowed) {
    std::lock_guard<std::mutex> lock(borrow_mutex);
    borrowers.erase(handle);
  }
  delete handle;
}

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
    if (mode == 1 && handle->archive_generation == generation) {
      const char* name = handle->filename.zero_add();
      for (uint64_t i = 0; i < archive_files.used && !present; ++i)
        present = same_name(archive_files.elements[i].filename, name, length);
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

int zelf::f_puts(const char* text, zelf_handle* handle) {
  if (!handle) return 0;
  if (handle->open_mode == 0) return handle->file && text ? fputs(text, handle->file) : EOF;
  if (handle->open_mode == 2 && text) {
    zel_string* collected = static_cast<zel_string*>(handle->data);
    const size_t n = strlen(text);
    *collected += text;
    handle->size += n;
  }
  return 0;
}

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
  if (count > handle->size - handle->position) count = handle->size - handle->position;
  memcpy(destination, static_cast<const char*>(handle->data) + handle->position, count);
  handle->position += count;
  return count;
}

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
  std::unique_lock<std::shared_mutex> changing(use_mutex_);
  archive_name = name ? name : "";
  mode = 1;
  archive_writable = true;
  ++generation;
  archive_handle = name ? fopen(name, "wb") : nullptr;
  if (archive_handle && (fwrite("ZELz", 1, 4, archive_handle) != 4 || fflush(archive_handle) != 0)) {
    zel_error_report("Could not write the archive tag");
    fclose(archive_handle);
    archive_handle = nullptr;
  }
}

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
    if (same_name(archive_files.elements[i].filename, name_text, name_length)) return 1;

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
  ok = ok && fflush(archive_handle) == 0;
  free(out);
  if (!ok) {
    // Drop whatever part of the record reached the file (or still sits in the stream's buffer).
    zel_error_report("Error writing the archive; the entry is not added");
    clearerr(archive_handle);
    fflush(archive_handle);
    if (ftruncate(fileno(archive_handle), start) != 0) {
      zel_error_report("Could not cut the archive back after a failed write");
    }
    fseeko(archive_handle, start, SEEK_SET);
    clearerr(archive_handle);
    return 2;
  }
  zelf_archive_info record;
  record.filename = name;
  archive_files.push_back(record);
  return 0;
}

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

void zelf::archive_close_locked() {
  if (mode != 1) return;
  archive_name = "";
  if (archive_handle) fclose(archive_handle);
  archive_handle = nullptr;
  {
    // Open handles that borrow decoded bytes keep working on a copy of their own.
    std::lock_guard<std::mutex> lock(borrow_mutex);
    for (zelf_handle* h : borrowers) {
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
  ++generation;
  archive_files.clear();
}

// ---------------------------------------------------------------------------------------------
// Archive reading

void zelf::abandon_load() {
  for (uint64_t i = 0; i < archive_files.used; ++i) free(archive_files.elements[i].compressed_data);
  archive_files.clear();
  if (archive_handle) fclose(archive_handle);
  archive_handle = nullptr;
  mode = 0;
  archive_writable = false;
}

int zelf::archive_load(const char* name, bool load_data) {
  if (mode == 1) archive_close();
  std::unique_lock<std::shared_mutex> changing(use_mutex_);
  archive_name = name ? name : "";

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
  while (file_size - offset >= 4) {
    unsigned char word[4];
    if (fread(word, 1, 4, archive_handle) != 4) {
      zel_error_report("Could not read a record length");
      abandon_load();
      return 2;
    }
    offset += 4;
    const uint64_t record_length =
        uint64_t(word[0]) | uint64_t(word[1]) << 8 | uint64_t(word[2]) << 16 | uint64_t(word[3]) << 24;

    zel_string entry_name;
    uint64_t name_length = 0;
    for (;;) {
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
      entry_name.push_back(static_cast<char>(c));
      ++name_length;
    }
    const uint64_t payload_size = record_length - (name_length + 1);
    if (payload_size > file_size - offset) {
      zel_error_report("a payload runs past the end of the archive");
      abandon_load();
      return 2;
    }

    zelf_archive_info record;
    record.position = static_cast<int64_t>(offset + 1);
    record.compressed_size = payload_size;
    if (load_data) {
      // payload_size is at most what the file still holds.
      record.compressed_data = static_cast<char*>(malloc(payload_size ? payload_size : 1));
      if (!record.compressed_data) {
        zel_error_report("Error allocating memory");
        abandon_load();
        return 2;
      }
      if (fread(record.compressed_data, 1, payload_size, archive_handle) != payload_size) {
        free(record.compressed_data);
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
    record.filename = entry_name;
    archive_files.push_back(record);
  }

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
    free(entry->compressed_data);
    entry->compressed_data = nullptr;
  }
  return nullptr;
}

void zelf::archive_load_all_mt(const char* name) {
  archive_load(name, true);
  std::vector<uint64_t> sizes(archive_files.used);
  for (uint64_t i = 0; i < archive_files.used; ++i) sizes[i] = archive_files.elements[i].compressed_size;
  const std::vector<int> dealt = zelf_deal_batches(sizes);
  zel_avector<zelf_archive_info*> lists[loader_threads];
  for (uint64_t i = 0; i < archive_files.used; ++i) lists[dealt[i]].push_back(&archive_files.elements[i]);

  pthread_t threads[loader_threads];
  pthread_attr_t attributes[loader_threads];
  bool started[loader_threads] = {};
  for (int t = 0; t < loader_threads; ++t) {
    pthread_attr_init(&attributes[t]);
    started[t] = pthread_create(&threads[t], &attributes[t], &zelf::worker, &lists[t]) == 0;
    if (!started[t]) zel_error_report("Could not start a loader thread; its entries stay compressed");
  }
  for (int t = 0; t < loader_threads; ++t) {
    if (started[t]) pthread_join(threads[t], nullptr);
    pthread_attr_destroy(&attributes[t]);
  }
}

// ---------------------------------------------------------------------------------------------
// File tests and path helpers

bool zelf::is_file(const char* name) {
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
    if (same_name(archive_files.elements[i].filename, text, length)) return true;
  return false;
}

bool zelf::is_file(zel_string name) { return is_file(name.zero_add()); }

int create_directory(const char* path) {
  if (!path) return -1;
  const size_t length = strlen(path);
  if (length >= 4096) return -1;
  char prefix[4096];
  for (size_t i = 0; i < length; ++i) {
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

zel_string get_path_from_filename(zel_string filename) {
  std::vector<zel_string> parts;
  zel_string delimiter("/");
  explode(filename, delimiter, parts, 0);
  if (!parts.empty()) parts.pop_back();
  return implode(parts, zel_string("/"));
}
