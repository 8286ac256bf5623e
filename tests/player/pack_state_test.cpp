// The state packer as the build runs it: the script as the default state entry, resource files
// under the names given, and refusals (usage, unsafe or doubled names, unreadable files) that
// leave no package behind. Also the bundled packages: each holds the files its state names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "zelfst/zelf.h"

namespace {

using host_test::run;
using host_test::run_result;

// Runs the built zelu_pack_state program as a child process and judges it by its exit code, its
// error output and the package it writes, which entries_of reads back through the archive library
// into a map from name to bytes. The fixture gives each of its tests a folder with a script and
// two resource files; it only names the package path, so a package there is the packer's work. The
// last test starts no packer: it opens packages from the build's resource folder, which must have
// been built before it runs.
const std::string packer = std::string(ZEL_PLAYER_BUILD_DIR) + "/zelu_pack_state";

// Every entry of a package with its bytes; empty when it does not load.
std::map<std::string, std::string> entries_of(const std::string& package)
{
  std::map<std::string, std::string> entries;
  zelf archive;
  // A package that fails to load gives an empty map, so callers see a failed comparison or size
  // check.
  if (archive.archive_load(package.c_str(), true) != 1 || !archive.is_archive()) return entries;
  zel_avector<zelf_archive_info>* files = archive.get_archive_files();
  for (uint64_t i = 0; i < files->size(); ++i) {
    const zel_string name = (*files)[i].filename;
    zelf_handle* handle = archive.f_open(zel_string(name).zero_add(), "r");
    std::string bytes;
    if (handle) {
      char* text = archive.f_gets_entire(handle);
      // Assigning from a char pointer copies up to the first zero byte, so exact comparisons suit
      // entries without one, such as the fixture's files; its sky.png is plain text.
      if (text) bytes = text;
      // The buffer is the caller's to free; free accepts null, so a failed read needs no branch.
      std::free(text);
      archive.f_close(handle);
    }
    // An entry that could not be opened still gets its name here, with empty bytes, so it shows up
    // as wrong content and not as a missing name.
    entries[std::string(name.zero_add(), name.size())] = bytes;
  }
  return entries;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

class pack_state : public testing::Test {
 protected:
  // Must stay the first member: script and package are built from root, and members are
  // initialised in the order they are declared.
  std::string root = host_test::make_temp_folder("pack");
  std::string script = root + "/s.state";
  std::string package = root + "/s.zel";
  void SetUp() override
  {
    host_test::write_file(script, "meta_set eHx5fHo=\n");
    host_test::write_file(root + "/mesh.obj", "v 0 0 0\n");
    host_test::write_file(root + "/sky.png", "png bytes");
  }
};

TEST_F(pack_state, the_script_alone_as_before)
{
  run_result r = run({packer, package, script});
  ASSERT_EQ(r.exit_code, 0) << r.describe();
  // Comparing whole maps also catches an extra entry, not just a missing or changed one.
  EXPECT_EQ(entries_of(package), (std::map<std::string, std::string>{{"_states/_default", "meta_set eHx5fHo=\n"}}));
}

TEST_F(pack_state, resources_under_the_names_given)
{
  // The name left of the equals sign decides the entry: mesh.obj is stored as models/gem.obj.
  run_result r = run({packer, package, script, "models/gem.obj=" + root + "/mesh.obj", "sky.png=" + root + "/sky.png"});
  ASSERT_EQ(r.exit_code, 0) << r.describe();
  EXPECT_EQ(entries_of(package), (std::map<std::string, std::string>{{"_states/_default", "meta_set eHx5fHo=\n"},
                                                                     {"models/gem.obj", "v 0 0 0\n"},
                                                                     {"sky.png", "png bytes"}}));
}

TEST_F(pack_state, refusals_name_the_fault_and_leave_no_package)
{
  const std::string obj = root + "/mesh.obj";
  // Code 2 marks a fault in the command line itself, code 1 a file that cannot be read or written.
  const struct {
    std::vector<std::string> args;
    int code;
    std::string message;
  } rows[] = {
      {{}, 2, "usage: zelu_pack_state <package.zel> <script> [<entry name>=<file>]...\n"},
      {{package}, 2, "usage: zelu_pack_state <package.zel> <script> [<entry name>=<file>]...\n"},
      {{package, root + "/absent.state"}, 1, "zelu_pack_state: cannot read " + root + "/absent.state\n"},
      {{package, script, "../up.obj=" + obj}, 2, "zelu_pack_state: unsafe entry name ../up.obj\n"},
      {{package, script, "a/../../up.obj=" + obj}, 2, "zelu_pack_state: unsafe entry name a/../../up.obj\n"},
      {{package, script, "/abs.obj=" + obj}, 2, "zelu_pack_state: unsafe entry name /abs.obj\n"},
      {{package, script, "_states/_default=" + obj}, 2, "zelu_pack_state: unsafe entry name _states/_default\n"},
      {{package, script, "a.obj=" + obj, "a.obj=" + obj}, 2, "zelu_pack_state: entry a.obj given twice\n"},
      {{package, script, "no_file"}, 2, "zelu_pack_state: no_file is not <entry name>=<file>\n"},
      {{package, script, "=" + obj}, 2, "zelu_pack_state: =" + obj + " is not <entry name>=<file>\n"},
      {{package, script, "a.obj="}, 2, "zelu_pack_state: a.obj= is not <entry name>=<file>\n"},
      {{package, script, "a.obj=" + root + "/gone.obj"}, 1, "zelu_pack_state: cannot read " + root + "/gone.obj\n"},
      // Into a folder that does not exist, or onto a folder: why it cannot be written.
      {{root + "/missing/s.zel", script}, 1,
       "zelu_pack_state: cannot write " + root + "/missing/s.zel: No such file or directory\n"},
      {{root, script}, 1, "zelu_pack_state: cannot write " + root + ": Is a directory\n"},
  };
  // The rows share one folder, so a package left behind by one row would fail the later rows too.
  for (const auto& row : rows) {
    std::vector<std::string> args = {packer};
    args.insert(args.end(), row.args.begin(), row.args.end());
    SCOPED_TRACE(testing::PrintToString(args));
    run_result r = run(args);
    EXPECT_EQ(r.exit_code, row.code);
    EXPECT_EQ(r.err, row.message);
    EXPECT_FALSE(exists(package));
  }
}

// The bundled states that read files carry every file they name, under that name.
TEST(bundled_packages, carry_the_files_their_states_name)
{
  const std::string dir = std::string(ZEL_PLAYER_BUILD_DIR) + "/resources/visuals_player/";
  const struct {
    const char* state;
    std::vector<std::string> names;
  } rows[] = {
      {"aurora_stalks", {"models/stalk.cal", "models/stalk.xsf", "models/stalk.xmf", "images/aurora.png"}},
      {"ember_spire", {"models/stalk.cal", "models/stalk.xsf", "models/stalk.xmf", "models/gem.obj"}},
      {"gem_chamber", {"models/gem.obj", "parts/ring_pulse.zel"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.state);
    const std::map<std::string, std::string> entries = entries_of(dir + row.state + ".zel");
    // The one extra entry is the script: gem_chamber names two files, so its package holds three
    // entries. A package that did not load has none and ends the test here, before at() could
    // throw on the empty map.
    ASSERT_EQ(entries.size(), row.names.size() + 1);
    const std::string script = entries.at("_states/_default");
    for (const std::string& name : row.names) {
      ASSERT_EQ(entries.count(name), 1u) << name;
      // The script, or the model description beside it, names the entry.
      const std::string base = name.substr(name.rfind('/') + 1);
      // A full entry name in the script is enough; otherwise the model description may give the
      // bare file name, as stalk.xsf for models/stalk.xsf. The count comes first because at()
      // throws in a package without that description.
      const bool named = script.find(name) != std::string::npos ||
                         (entries.count("models/stalk.cal") && entries.at("models/stalk.cal").find(base) != std::string::npos);
      EXPECT_TRUE(named) << name;
    }
  }
}

}  // namespace
