// The state packer: the script as the default entry, further files under the entry names given
// (a state's font), and argument forms it refuses without leaving a package behind.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "player_test_support.h"
#include "zelfst/zelf.h"

using namespace player_test;

namespace {

int pack(const std::vector<std::string>& args)
{
  std::string command = std::string(ZEL_PLAYER_BUILD_DIR) + "/zelu_pack_state";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string entry(zelf& archive, const char* name)
{
  zelf_handle* h = archive.f_open(name, "rb");
  if (!h) return "<missing>";
  const int64_t size = archive.f_get_size(h);
  std::string bytes(size > 0 ? (size_t)size : 0, '\0');
  if (size > 0) archive.f_read(&bytes[0], (uint64_t)size, h);
  archive.f_close(h);
  return bytes;
}

class pack_state : public ::testing::Test {
 protected:
  void SetUp() override
  {
    root = temp_folder("pack");
    write_file(root + "/s.state", "meta_set QXxifGM=\n");
    write_file(root + "/font.ttf", std::string("not really a font\0with a zero", 29));
  }
  std::string root;
};

TEST_F(pack_state, further_files_become_entries_beside_the_script)
{
  ASSERT_EQ(pack({root + "/s.zel", root + "/s.state", "resources/fonts/x.ttf=" + root + "/font.ttf"}), 0);
  zelf archive;
  archive.set_base_path(zel_string(""));
  ASSERT_EQ(archive.archive_load((root + "/s.zel").c_str(), true), 1);
  EXPECT_EQ(entry(archive, "_states/_default"), "meta_set QXxifGM=\n");
  EXPECT_EQ(entry(archive, "resources/fonts/x.ttf"), read_file(root + "/font.ttf"));
}

TEST_F(pack_state, refused_arguments_leave_no_package)
{
  struct bad {
    std::string argument;
    int exit_code;
  };
  const std::vector<bad> cases = {
      {"no-equals-sign", 2},
      {"=" + root + "/font.ttf", 2},
      {"resources/x.ttf=", 2},
      {"/absolute.ttf=" + root + "/font.ttf", 2},
      {"../outside.ttf=" + root + "/font.ttf", 2},
      {"_states/_default=" + root + "/font.ttf", 2},
      {"resources/x.ttf=" + root + "/missing.ttf", 1},
  };
  for (const bad& c : cases) {
    EXPECT_EQ(pack({root + "/s.zel", root + "/s.state", c.argument}), c.exit_code) << c.argument;
    EXPECT_FALSE(exists(root + "/s.zel")) << c.argument;
  }
}

}  // namespace
