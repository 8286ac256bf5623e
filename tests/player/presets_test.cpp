// Preset names of state files and the way back from the shown state to the preset list.
#include <gtest/gtest.h>

#include "zel_presets.h"

namespace {

TEST(preset_name, cuts_to_the_text_between_the_last_slash_and_the_last_dot)
{
  struct row {
    const char* file;
    const char* name;
  } rows[] = {
      {"/usr/share/zelu/visuals_player/tunnel.zel", "tunnel"},
      {"a/b.c/d", "d"},
      {"plain", "plain"},
      {"no_slash.zel", "no_slash"},
      {"/x/two.dots.zel", "two.dots"},
      {"/x/.zel", ""},
      {"/x/y/", ""},
      {"", ""},
      {"dir.d/", ""},
  };
  for (const row& r : rows) EXPECT_EQ(zel_preset_name(r.file), r.name) << r.file;
}

TEST(preset_index, matches_the_file_first_then_the_whole_name_never_a_part_of_it)
{
  const std::vector<std::string> files = {"/r/visuals_player/tun.zel", "/r/visuals_player/tunnel.zel",
                                          "/s/visuals_player/tunnel.zel"};
  const std::vector<std::string> names = {"tun", "tunnel", "tunnel"};
  struct row {
    const char* current;
    unsigned int index;
  } rows[] = {
      {"/r/visuals_player/tunnel.zel", 1},  // a substring test would have said 0 ("tun")
      {"/s/visuals_player/tunnel.zel", 2},  // same preset name, other file: the file decides
      {"/r/visuals_player/tun.zel", 0},
      {"/elsewhere/tunnel.zel", 1},         // no such file: the first equal name
      {"/elsewhere/tunnel2.zel", 3},        // nothing matches: the number of entries
      {"", 3},
  };
  for (const row& r : rows) EXPECT_EQ(zel_preset_index(files, names, r.current), r.index) << r.current;
  EXPECT_EQ(zel_preset_index({}, {}, "/r/visuals_player/tunnel.zel"), 0u);
}

}  // namespace
