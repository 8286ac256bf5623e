// Packs a state script into a state package (".zel" archive) with the script as its default
// state entry: zelu_pack_state <package.zel> <script>
#include <cstdio>

#include "zelfst/zelf.h"

int main(int argc, char** argv)
{
  if (argc != 3) {
    std::fprintf(stderr, "usage: zelu_pack_state <package.zel> <script>\n");
    return 2;
  }
  const char* package = argv[1];
  const char* script = argv[2];
  FILE* probe = std::fopen(script, "rb");
  if (!probe) {
    std::fprintf(stderr, "zelu_pack_state: cannot read %s\n", script);
    return 1;
  }
  std::fclose(probe);
  std::remove(package);
  zelf archive;
  archive.archive_create(package);
  const int added = archive.archive_add_file(zel_string("_states/_default"), nullptr, 0, zel_string(script));
  archive.archive_close();
  if (added != 0) {
    std::fprintf(stderr, "zelu_pack_state: could not pack %s into %s\n", script, package);
    std::remove(package);
    return 1;
  }
  return 0;
}
