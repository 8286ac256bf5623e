#include "texture_files.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "foundation/zel_string.h"
#include "zel_texture/zel_texture.h"
#include "zel_texture/zel_texture_load.h"
#include "zelfst/zelf.h"

namespace {

std::string g_folder;

void remove_folder() {
  std::error_code ignored;
  if (!g_folder.empty()) std::filesystem::remove_all(g_folder, ignored);
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

const std::string& texture_files() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zel-texture-files.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) throw std::runtime_error("cannot create the test folder");
    g_folder = std::string(name.data()) + "/";
    atexit(remove_folder);
    const std::string python = std::string("'") + ZEL_PYTHON + "' ";
    run(python + "'" + ZEL_SOURCE_ROOT + "/tests/engine_graphics/image/make_corpus.py' '" + g_folder + "'");
    run(python + "'" + ZEL_TEST_SOURCE_DIR + "/make_texture_files.py' '" + g_folder + "'");
  });
  return g_folder;
}

std::string texture_file(const std::string& relative) { return texture_files() + relative; }

std::vector<unsigned char> read_file(const std::string& path) {
  std::vector<unsigned char> bytes;
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return bytes;
  unsigned char buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  fclose(file);
  return bytes;
}

bool write_file(const std::string& path, const std::vector<unsigned char>& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return fclose(file) == 0 && ok;
}

std::vector<unsigned char> expected_rows(const std::string& relative) {
  std::vector<unsigned char> rows = read_file(texture_file(relative + ".ref"));
  if (rows.empty()) throw std::runtime_error("no reference rows for " + relative);
  return rows;
}

std::string make_archive(const std::string& archive_name, const std::vector<std::string>& relative_names) {
  const std::string path = texture_file(archive_name);
  zelf writer;
  writer.archive_create(path.c_str());
  for (const std::string& name : relative_names) {
    const std::string disk = texture_file(name);
    if (writer.archive_add_file(zel_string(name.c_str()), nullptr, 0, zel_string(disk.c_str())) != 0)
      throw std::runtime_error("cannot add " + disk + " to " + path);
  }
  writer.archive_close();
  return path;
}

std::vector<unsigned char> flip_rows(const std::vector<unsigned char>& rows, size_t row_bytes) {
  std::vector<unsigned char> out(rows.size());
  if (row_bytes == 0) return out;
  const size_t height = rows.size() / row_bytes;
  for (size_t r = 0; r < height; r++)
    std::copy(rows.begin() + (height - 1 - r) * row_bytes, rows.begin() + (height - r) * row_bytes,
              out.begin() + r * row_bytes);
  return out;
}

int thread_count() {
  int count = 0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  closedir(dir);
  return count;
}

bool wait_for_read(zel_texture& texture) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (texture.pti && texture.pti->read_state.load(std::memory_order_acquire) == ZEL_TEXTURE_LOAD_READING) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
