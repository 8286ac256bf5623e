// Packs a state script into a state package (".zel" archive) with the script as its default
// state entry, and the files its modules read beside it under the names the script uses:
//   zelu_pack_state <package.zel> <script> [<entry name>=<file>]...
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zelfst/zelf.h"

namespace {

bool readable(const char* path)
{
  FILE* probe = std::fopen(path, "rb");
  if (!probe) return false;
  std::fclose(probe);
  return true;
}

struct resource {
  std::string entry, file;
};

}  // namespace

int main(int argc, char** argv)
{
  if (argc < 3) {
    std::fprintf(stderr, "usage: zelu_pack_state <package.zel> <script> [<entry name>=<file>]...\n");
    return 2;
  }
  const char* package = argv[1];
  const char* script = argv[2];
  std::vector<resource> resources;
  for (int i = 3; i < argc; ++i) {
    const char* equals = std::strchr(argv[i], '=');
    if (!equals || equals == argv[i] || !equals[1]) {
      std::fprintf(stderr, "zelu_pack_state: %s is not <entry name>=<file>\n", argv[i]);
      return 2;
    }
    resource r{std::string(argv[i], static_cast<size_t>(equals - argv[i])), std::string(equals + 1)};
    // The modules open these names inside the package; one that could leave it is refused, and
    // the script's own entry is not to be replaced.
    if (!zelf::is_safe_name(r.entry.c_str()) || r.entry == "_states/_default") {
      std::fprintf(stderr, "zelu_pack_state: unsafe entry name %s\n", r.entry.c_str());
      return 2;
    }
    for (const resource& earlier : resources)
      if (earlier.entry == r.entry) {
        std::fprintf(stderr, "zelu_pack_state: entry %s given twice\n", r.entry.c_str());
        return 2;
      }
    resources.push_back(r);
  }
  if (!readable(script)) {
    std::fprintf(stderr, "zelu_pack_state: cannot read %s\n", script);
    return 1;
  }
  for (const resource& r : resources)
    if (!readable(r.file.c_str())) {
      std::fprintf(stderr, "zelu_pack_state: cannot read %s\n", r.file.c_str());
      return 1;
    }
  // Whether the package can be written at all, and why not (a missing folder, a folder of that
  // name), before anything of an earlier package there is removed.
  FILE* target = std::fopen(package, "ab");
  if (!target) {
    std::fprintf(stderr, "zelu_pack_state: cannot write %s: %s\n", package, std::strerror(errno));
    return 1;
  }
  std::fclose(target);
  std::remove(package);
  zelf archive;
  archive.archive_create(package);
  int added = archive.archive_add_file(zel_string("_states/_default"), nullptr, 0, zel_string(script));
  const char* failed = added != 0 ? script : nullptr;
  for (size_t i = 0; i < resources.size() && !failed; ++i) {
    added = archive.archive_add_file(zel_string(resources[i].entry.c_str()), nullptr, 0,
                                     zel_string(resources[i].file.c_str()));
    if (added != 0) failed = resources[i].file.c_str();
  }
  archive.archive_close();
  if (failed) {
    std::fprintf(stderr, "zelu_pack_state: could not pack %s into %s\n", failed, package);
    std::remove(package);
    return 1;
  }
  return 0;
}
