// Packs a state script into a state package (".zel" archive) with the script as its default
// state entry, and any further files the state reads (a font, a mesh) as entries of their own:
// zelu_pack_state <package.zel> <script> [<entry name>=<file> ...]
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zelfst/zelf.h"

int main(int argc, char** argv)
{
  if (argc < 3) {
    std::fprintf(stderr, "usage: zelu_pack_state <package.zel> <script> [<entry name>=<file> ...]\n");
    return 2;
  }
  const char* package = argv[1];
  const char* script = argv[2];
  // Every input is checked before the package is touched, so a bad argument leaves no package.
  struct entry {
    std::string name, file;
  };
  std::vector<entry> extra;
  for (int i = 3; i < argc; i++) {
    const char* eq = std::strchr(argv[i], '=');
    if (!eq || eq == argv[i] || !eq[1]) {
      std::fprintf(stderr, "zelu_pack_state: \"%s\" is not <entry name>=<file>\n", argv[i]);
      return 2;
    }
    entry e{std::string(argv[i], eq - argv[i]), std::string(eq + 1)};
    // The engine opens entries by names that stay inside the package.
    if (!zelf::is_safe_name(e.name.c_str()) || e.name == "_states/_default") {
      std::fprintf(stderr, "zelu_pack_state: the entry name \"%s\" is not allowed\n", e.name.c_str());
      return 2;
    }
    extra.push_back(e);
  }
  std::vector<std::string> files{script};
  for (const entry& e : extra) files.push_back(e.file);
  for (const std::string& file : files) {
    FILE* probe = std::fopen(file.c_str(), "rb");
    if (!probe) {
      std::fprintf(stderr, "zelu_pack_state: cannot read %s\n", file.c_str());
      return 1;
    }
    std::fclose(probe);
  }
  std::remove(package);
  zelf archive;
  archive.archive_create(package);
  int failed = archive.archive_add_file(zel_string("_states/_default"), nullptr, 0, zel_string(script));
  const char* culprit = script;
  for (const entry& e : extra) {
    if (failed != 0) break;
    failed = archive.archive_add_file(zel_string(e.name.c_str()), nullptr, 0, zel_string(e.file.c_str()));
    culprit = e.file.c_str();
  }
  archive.archive_close();
  if (failed != 0) {
    std::fprintf(stderr, "zelu_pack_state: could not pack %s into %s\n", culprit, package);
    std::remove(package);
    return 1;
  }
  return 0;
}
