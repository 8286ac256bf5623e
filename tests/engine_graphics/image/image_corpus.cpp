/*
 * Writes the test corpus once per process and gives tests paths and bytes from it. The first call
 * that needs the folder creates it, registers its removal for exit and runs the Python generator;
 * later calls return the stored name. Archives are built inside the same folder, so they vanish
 * with it.
 */
#include "image_corpus.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "foundation/zel_string.h"
#include "zelfst/zelf.h"

namespace {

std::string g_folder;

void remove_corpus()
{
  // With an error_code, remove_all reports failure without throwing, which matters in an exit
  // handler.
  std::error_code ignored;
  if (!g_folder.empty())
    std::filesystem::remove_all(g_folder, ignored);
}

}  // namespace

const std::string& image_corpus()
{
  static std::once_flag once;
  std::call_once(once, [] {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zel-image-corpus.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkdtemp replaces the six X characters in place, so it needs a writable, zero-terminated
    // buffer.
    name.push_back(0);
    if (!mkdtemp(name.data()))
      throw std::runtime_error("cannot create the corpus folder");
    // Stored and registered before the generator runs, so a folder left half-filled by a failing
    // script is still removed at exit.
    g_folder = name.data();
    atexit(remove_corpus);
    std::string command = std::string("'") + ZEL_PYTHON + "' '" + ZEL_TEST_SOURCE_DIR + "/make_corpus.py' '" +
                          g_folder + "'";
    if (std::system(command.c_str()) != 0)
      throw std::runtime_error("make_corpus.py failed: " + command);
  });
  return g_folder;
}

std::string corpus_path(const std::string& relative)
{
  return image_corpus() + "/" + relative;
}

std::vector<unsigned char> read_bytes(const std::string& path)
{
  std::vector<unsigned char> bytes;
  FILE* file = fopen(path.c_str(), "rb");
  if (!file)
    return bytes;
  unsigned char buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + got);
  fclose(file);
  return bytes;
}

bool file_exists(const std::string& path)
{
  return access(path.c_str(), F_OK) == 0;
}

int open_descriptors()
{
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir)
    return -1;
  while (dirent* entry = readdir(dir))
  {
    // Skips "." and "..", which are not descriptors.
    if (entry->d_name[0] != '.')
      ++count;
  }
  closedir(dir);
  return count - 1;  // the listing's own descriptor
}

std::string make_corpus_archive(const std::string& archive_name, const std::vector<std::string>& relative_names)
{
  std::string path = image_corpus() + "/" + archive_name;
  zelf writer;
  writer.archive_create(path.c_str());
  for (const std::string& name : relative_names)
  {
    std::string disk = corpus_path(name);
    // The entry keeps the relative name while the data comes from the full disk path, so one name
    // serves both ways of loading.
    if (writer.archive_add_file(zel_string(name.c_str()), nullptr, 0, zel_string(disk.c_str())) != 0)
      throw std::runtime_error("cannot add " + disk + " to " + path);
  }
  writer.archive_close();
  return path;
}

bool record_admission(void* context, unsigned width, unsigned height, unsigned long long bytes)
{
  admission_record* r = static_cast<admission_record*>(context);
  r->width = width;
  r->height = height;
  r->bytes = bytes;
  ++r->asked;
  return r->grant;
}
