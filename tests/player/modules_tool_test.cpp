// The module list a state author reads (zelu_modules): the identifier-prefix filter, and with -v
// each input's type, default value and enum options with the index a state sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host_test_support.h"

namespace {

const std::string tool = std::string(ZEL_PLAYER_BUILD_DIR) + "/zelu_modules";

std::vector<std::string> listed_identifiers(const std::string& out)
{
  std::vector<std::string> ids;
  for (const std::string& line : host_test::lines_of(out))
    if (!line.empty() && line[0] != ' ') ids.push_back(line.substr(0, line.find("  [")));
  return ids;
}

TEST(zelu_modules, a_prefix_lists_only_the_identifiers_that_start_with_it)
{
  const host_test::run_result all = host_test::run({tool});
  ASSERT_EQ(all.exit_code, 0) << all.describe();
  const std::vector<std::string> every = listed_identifiers(all.out);
  for (const std::string prefix : {"mesh;generators", "mesh;importers;obj", "sound;"}) {
    SCOPED_TRACE(prefix);
    const host_test::run_result some = host_test::run({tool, prefix});
    ASSERT_EQ(some.exit_code, 0) << some.describe();
    std::vector<std::string> expected;
    for (const std::string& id : every)
      if (id.compare(0, prefix.size(), prefix) == 0) expected.push_back(id);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(listed_identifiers(some.out), expected);
  }
  const host_test::run_result none = host_test::run({tool, "no;such;library"});
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.out, "");
}

TEST(zelu_modules, verbose_lists_each_input_with_type_default_and_enum_indices)
{
  struct row {
    const char* prefix;
    std::vector<std::string> lines;  // each must be a line of the listing
  } rows[] = {
      {"mesh;importers;obj_importer",
       {"    in:  filename resource = \"\"", "    in:  preserve_uv_coords enum = 1  (0 NO, 1 YES)",
        "    in:  center_object enum = 0  (0 NO, 1 YES)", "    out: mesh:mesh"}},
      {"renderers;basic;colored_rectangle",
       {"    in:  size float3 = 1,0.3,0", "    in:  border_enable enum = 0  (0 no, 1 yes)",
        "    in:  color float4 = 1,1,1,1"}},
      {"bitmaps;generators;blob",
       {"    in:  size enum = 4  (0 8x8, 1 16x16, 2 32x32, 3 64x64, 4 128x128, 5 256x256, 6 512x512, 7 1024x1024, 8 "
        "2048x2048)"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.prefix);
    const host_test::run_result listed = host_test::run({tool, "-v", r.prefix});
    ASSERT_EQ(listed.exit_code, 0) << listed.describe();
    const std::vector<std::string> lines = host_test::lines_of(listed.out);
    for (const std::string& expected : r.lines)
      EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected << "\n" << listed.out;
  }
}

TEST(zelu_modules, a_bad_command_line_gets_the_usage)
{
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {tool, "-x"}, {tool, "a", "b"}, {tool, "-v", "-v"}}) {
    const host_test::run_result r = host_test::run(args);
    EXPECT_EQ(r.exit_code, 2) << r.describe();
    EXPECT_NE(r.err.find("usage: zelu_modules [-v] [identifier prefix]"), std::string::npos) << r.err;
  }
}

}  // namespace
