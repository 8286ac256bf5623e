/*
 * Generates picture files and their reference pixels in a temporary folder on first use, and hands
 * tests the paths, bytes and altered copies they ask for. folder() does the generation under a
 * once flag and leaves the result in g_folder; path(), and through it expected_rows() and
 * make_archive(), starts it on demand. copy_as() builds its target from g_folder directly, because
 * folder() calls it while the once flag is still held. read_file() answers a file it cannot open
 * with no bytes, which expected_rows() turns into an exception.
 */
#include "loader_files.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "foundation/zel_string.h"
#include "zelfst/zelf.h"

namespace loader_files {

namespace {

// Empty until mkdtemp has succeeded, which remove_folder relies on; after that it ends in "/" so
// names are simply appended.
std::string g_folder;

void remove_folder()
{
  // The error_code overload does not throw on a failed removal; an exception leaving an atexit
  // handler would terminate the program.
  std::error_code ignored;
  if (!g_folder.empty()) std::filesystem::remove_all(g_folder, ignored);
}

void run(const std::string& command)
{
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// djpeg's rows of a JPEG (binary PPM: "P6 width height 255" then RGB rows).
void djpeg_rows(const std::string& jpeg, const std::string& ref)
{
  const std::string ppm = ref + ".ppm";
  run("djpeg -pnm '" + jpeg + "' > '" + ppm + "'");
  std::vector<unsigned char> bytes = read_file(ppm);
  size_t pos = 0;
  int fields = 0;
  // Each pass skips white space and then one token. For "P6\n4 2\n255\n" the fourth pass ends with
  // pos 10, on the newline after 255, so the rows start at 11.
  while (fields < 4 && pos < bytes.size()) {
    while (pos < bytes.size() && isspace(bytes[pos])) pos++;
    while (pos < bytes.size() && !isspace(bytes[pos])) pos++;
    fields++;
  }
  pos++;  // the one white-space byte after the maximum value
  FILE* out = fopen(ref.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot write " + ref);
  fwrite(bytes.data() + pos, 1, bytes.size() - pos, out);
  fclose(out);
}

}  // namespace

const std::string& folder()
{
  // An exception leaves the flag unset, so the next call runs the set-up again in a new folder.
  static std::once_flag once;
  std::call_once(once, [] {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zel-texture-loaders.XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer with a
    // terminating zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) throw std::runtime_error("cannot create the test folder");
    g_folder = std::string(name.data()) + "/";
    // Registered before the generators run, so a folder left half filled by a failing command is
    // removed as well.
    atexit(remove_folder);
    // The quote before the source root stays open; each command below adds its script path and
    // closes it.
    const std::string python = std::string("'") + ZEL_PYTHON + "' '" + ZEL_SOURCE_ROOT;
    run(python + "/tests/engine_graphics/image/make_corpus.py' '" + g_folder + "' > /dev/null");
    run(python + "/tests/engine_graphics/texture_load/make_texture_files.py' '" + g_folder + "' > /dev/null");
    // A 4:1 strip, which is no cube map.
    run(std::string("'") + ZEL_PYTHON + "' -c 'import sys; from PIL import Image; Image.new(\"RGBA\", (64, 16), "
        "(10, 20, 30, 40)).save(sys.argv[1])' '" + g_folder + "cube/rgba_64x16.png'");
    for (const char* picture : {"earth", "night"}) {
      // The source must be absolute here: a relative one would go through path() and enter
      // call_once again from inside it.
      const std::string copy = copy_as(std::string("/usr/share/xplanet/images/") + picture + ".jpg",
                                       std::string(picture) + ".jpg");
      djpeg_rows(copy, copy + ".ref");
    }
  });
  return g_folder;
}

std::string path(const std::string& relative) { return folder() + relative; }

std::vector<unsigned char> read_file(const std::string& file)
{
  std::vector<unsigned char> bytes;
  FILE* f = fopen(file.c_str(), "rb");
  if (!f) return bytes;
  unsigned char buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  fclose(f);
  return bytes;
}

std::vector<unsigned char> expected_rows(const std::string& relative)
{
  std::vector<unsigned char> rows = read_file(path(relative + ".ref"));
  if (rows.empty()) throw std::runtime_error("no reference rows for " + relative);
  return rows;
}

std::string copy_as(const std::string& source, const std::string& new_relative)
{
  const std::string from = source.size() && source[0] == '/' ? source : path(source);
  // For a relative source, path() has filled g_folder by now; with an absolute source the folder
  // must have been made beforehand.
  const std::string to = g_folder + new_relative;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  return to;
}

std::string make_archive(const std::string& archive_name, const std::vector<std::string>& relative_names)
{
  const std::string archive = path(archive_name);
  zelf writer;
  writer.archive_create(archive.c_str());
  for (const std::string& name : relative_names) {
    if (writer.archive_add_file(zel_string(name.c_str()), nullptr, 0, zel_string(path(name).c_str())) != 0)
      throw std::runtime_error("cannot add " + name + " to " + archive);
  }
  writer.archive_close();
  return archive;
}

std::vector<unsigned char> flip_rows(const std::vector<unsigned char>& rows, size_t row_bytes)
{
  std::vector<unsigned char> out(rows.size());
  if (row_bytes == 0) return out;
  // Rounds down, so a partial last row is not moved: 10 bytes with row_bytes 4 give 2 rows, and
  // the last 2 output bytes stay 0.
  const size_t height = rows.size() / row_bytes;
  for (size_t r = 0; r < height; r++)
    std::copy(rows.begin() + (height - 1 - r) * row_bytes, rows.begin() + (height - r) * row_bytes,
              out.begin() + r * row_bytes);
  return out;
}

std::vector<unsigned char> with_opaque_alpha(const std::vector<unsigned char>& rgb)
{
  std::vector<unsigned char> rgba;
  rgba.reserve(rgb.size() / 3 * 4);
  // The bound i + 2 drops an incomplete pixel at the end: 7 bytes in give 2 pixels, 8 bytes out.
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  }
  return rgba;
}

}  // namespace loader_files
