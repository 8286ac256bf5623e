// The README's "Installing into a host" commands, run after a test build (whose plug-in reads the
// build tree's data): their own build folder gives the installed layout, with the system data in
// /usr/share/zelu and the plug-in reading it, and the test build is left as it was. The folder
// and the DESTDIR staging folder lie under this build tree; nothing goes to the real /usr.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string folder = std::string(ZEL_TEST_BINARY_DIR) + "/install-commands";
const std::string build = folder + "/build-install";
const std::string stage = folder + "/stage";
const std::string data_dir = "/usr/share/zelu";

void must_run(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env = {})
{
  const host_test::run_result r = host_test::run(args, env);
  ASSERT_EQ(r.exit_code, 0) << r.describe();
}

// A CMake cache entry's value ("" when absent).
std::string cache_value(const std::string& build_dir, const std::string& name)
{
  for (const std::string& line : host_test::lines_of(host_test::read_file(build_dir + "/CMakeCache.txt"))) {
    const size_t colon = line.find(':');
    const size_t equals = line.find('=');
    if (colon != std::string::npos && equals != std::string::npos && line.compare(0, colon, name) == 0 &&
        colon == name.size())
      return line.substr(equals + 1);
  }
  return "";
}

std::vector<std::string> names_in(const std::string& source_folder, const std::string& suffix, const std::string& as)
{
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(source_folder))
    if (entry.path().extension() == suffix) names.push_back(entry.path().stem().string() + as);
  return names;
}

TEST(install_commands, give_the_installed_layout_after_a_test_build)
{
  const std::string test_data_path = cache_value(ZEL_BUILD_DIR, "ZELU_SYSTEM_DATA_PATH");
  fs::remove_all(folder);
  // The README's three commands, with the source and build folders spelt out, a few jobs only
  // (other tests run meanwhile) and the staging folder for DESTDIR.
  ASSERT_NO_FATAL_FAILURE(must_run({ZEL_CMAKE_COMMAND, "-S", ZEL_SOURCE_ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
            "-DBUILD_TESTING=OFF", "-DCMAKE_INSTALL_PREFIX=/usr", "-DZELU_SYSTEM_DATA_PATH=/usr/share/zelu"}));
  ASSERT_NO_FATAL_FAILURE(must_run({ZEL_CMAKE_COMMAND, "--build", build, "-j", "3"}));
  ASSERT_NO_FATAL_FAILURE(must_run({ZEL_CMAKE_COMMAND, "--install", build}, {{"DESTDIR", stage}}));

  const std::string addon_dir = "/usr/" + cache_value(build, "ZELU_ADDON_INSTALL_DIR");
  ASSERT_EQ(cache_value(build, "ZELU_ADDON_INSTALL_DIR"), cache_value(build, "CMAKE_INSTALL_LIBDIR") + "/zelu/addon");
  std::vector<std::string> expected = {addon_dir + "/libzelu.so", data_dir + "/fonts/font-ascii.png",
                                       "/usr/bin/zelu_modules", "/usr/bin/zelu_pack_state"};
  for (const std::string& name : names_in(std::string(ZEL_SOURCE_ROOT) + "/player/resources/visuals_player", ".state", ".zel"))
    expected.push_back(addon_dir + "/resources/visuals_player/" + name);
  for (const std::string& name : names_in(std::string(ZEL_SOURCE_ROOT) + "/data/visuals_faders", ".state", ".zel"))
    expected.push_back(data_dir + "/visuals_faders/" + name);
  for (const std::string& name : names_in(std::string(ZEL_SOURCE_ROOT) + "/data/plugin-config/render.glsl", ".glsl", ".glsl"))
    expected.push_back(data_dir + "/plugin-config/render.glsl/" + name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(host_test::files_under(stage), expected);

  // The installed plug-in reads the installed data folder, not a build tree's.
  const std::string plugin = host_test::read_file(stage + addon_dir + "/libzelu.so");
  EXPECT_NE(plugin.find(data_dir + '\0'), std::string::npos);
  EXPECT_EQ(plugin.find(std::string(ZEL_BUILD_DIR) + "/data"), std::string::npos);
  // The test build keeps its own data folder.
  EXPECT_EQ(cache_value(ZEL_BUILD_DIR, "ZELU_SYSTEM_DATA_PATH"), test_data_path);
  fs::remove_all(folder);
}

// The install configuration leaves the tests out, and with them what only they need: it
// configures where GoogleTest and Google Benchmark are not installed (here: not looked for).
TEST(install_commands, configure_without_the_test_libraries)
{
  const std::string bare = folder + "-bare";
  fs::remove_all(bare);
  ASSERT_NO_FATAL_FAILURE(must_run({ZEL_CMAKE_COMMAND, "-S", ZEL_SOURCE_ROOT, "-B", bare, "-G", "Ninja",
                                    "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DBUILD_TESTING=OFF",
                                    "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"}));
  fs::remove_all(bare);
}

}  // namespace
