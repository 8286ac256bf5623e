// The plug-in as `cmake --install` lays it out, staged into a DESTDIR: the file list (plug-in, the
// tools of a state's author, resources with every bundled state, system data with every fader
// state, test tools only on request), the dynamic symbols the plug-in exports, and a host run on
// the staged add-on whose switch cross-fades through the staged fader states.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host_run_support.h"
#include "player_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace player_host;

const std::string stage = ZEL_PLAYER_STAGE_DIR;
const std::string prefix = "/usr";
const std::string addon_dir = prefix + "/" + ZEL_ADDON_INSTALL_DIR;
const std::string data_dir = ZELU_SYSTEM_DATA_PATH;

// Installs the build into `destdir` (emptied first), the whole default set or one component.
void install(const std::string& destdir, const std::string& component = "")
{
  fs::remove_all(destdir);
  std::vector<std::string> args = {ZEL_CMAKE_COMMAND, "--install", ZEL_BUILD_DIR, "--prefix", prefix};
  if (!component.empty()) {
    args.push_back("--component");
    args.push_back(component);
  }
  run_result r = run(args, {{"DESTDIR", destdir}});
  ASSERT_EQ(r.exit_code, 0) << r.describe();
}

// The package name of every state script in a source folder.
std::vector<std::string> packages_of(const std::string& folder)
{
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".state") names.push_back(entry.path().stem().string() + ".zel");
  std::sort(names.begin(), names.end());
  return names;
}

// The defined symbols of an ELF file's dynamic symbol table: name to ELF symbol type.
std::map<std::string, int> dynamic_symbols(const std::string& path)
{
  std::map<std::string, int> symbols;
  const std::string image = player_test::read_file(path);
  EXPECT_GE(image.size(), sizeof(Elf64_Ehdr)) << path;
  if (image.size() < sizeof(Elf64_Ehdr)) return symbols;
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  EXPECT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
  EXPECT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);
  auto section = [&](size_t i) {
    Elf64_Shdr s;
    std::memcpy(&s, image.data() + header.e_shoff + i * sizeof(Elf64_Shdr), sizeof s);
    return s;
  };
  EXPECT_LE(header.e_shoff + header.e_shnum * sizeof(Elf64_Shdr), image.size());
  for (size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr table = section(i);
    if (table.sh_type != SHT_DYNSYM) continue;
    const Elf64_Shdr names = section(table.sh_link);
    for (size_t k = 0; k < table.sh_size / sizeof(Elf64_Sym); ++k) {
      Elf64_Sym sym;
      std::memcpy(&sym, image.data() + table.sh_offset + k * sizeof(Elf64_Sym), sizeof sym);
      const int bind = ELF64_ST_BIND(sym.st_info);
      if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
      symbols[std::string(image.data() + names.sh_offset + sym.st_name)] = ELF64_ST_TYPE(sym.st_info);
    }
  }
  return symbols;
}

TEST(install, lays_out_the_add_on_folder_and_the_system_data)
{
  install(stage);
  // The plug-in, and the tools of a state's author beside the host's own programs.
  std::vector<std::string> expected = {addon_dir + "/libzelu.so", prefix + "/" + ZEL_INSTALL_BINDIR + "/zelu_modules",
                                       prefix + "/" + ZEL_INSTALL_BINDIR + "/zelu_pack_state"};
  for (const std::string& name : packages_of(std::string(ZEL_SOURCE_ROOT) + "/player/resources/visuals_player"))
    expected.push_back(addon_dir + "/resources/visuals_player/" + name);
  for (const std::string& name : packages_of(std::string(ZEL_SOURCE_ROOT) + "/data/visuals_faders"))
    expected.push_back(data_dir + "/visuals_faders/" + name);
  expected.push_back(data_dir + "/fonts/font-ascii.png");  // the face-id renderer's font image
  // The shader files, where the shader library of a registry on this data folder finds them.
  for (const auto& shader : fs::directory_iterator(std::string(ZEL_SOURCE_ROOT) + "/data/plugin-config/render.glsl"))
    expected.push_back(data_dir + "/plugin-config/render.glsl/" + shader.path().filename().string());
  std::sort(expected.begin(), expected.end());
  ASSERT_GE(expected.size(), 1u + 7u + 2u);
  EXPECT_EQ(host_test::files_under(stage), expected);
}

TEST(install, test_tools_only_on_request)
{
  const std::string tools = stage + "-tools";
  install(tools, "zelu_test_tools");
  const std::string lib = prefix + "/" + ZEL_INSTALL_LIBDIR;
  const std::vector<std::string> expected = {lib + "/zelu/host/library.ymra.addon/libYMRA_addon-x86_64-linux.so",
                                             prefix + "/" + ZEL_INSTALL_BINDIR + "/zelu_host"};
  std::vector<std::string> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(host_test::files_under(tools), sorted);
  fs::remove_all(tools);
}

TEST(install, the_plug_in_exports_the_entry_points_factories_and_globals_only)
{
  struct row {
    const char* name;
    int type;
  };
  const row rows[] = {
      {"get_addon", STT_FUNC},         {"ADDON_Create", STT_FUNC},
      {"ADDON_Destroy", STT_FUNC},     {"ADDON_Stop", STT_FUNC},
      {"ADDON_GetStatus", STT_FUNC},   {"ADDON_HasSettings", STT_FUNC},
      {"ADDON_GetSettings", STT_FUNC}, {"ADDON_SetSetting", STT_FUNC},
      {"ADDON_FreeSettings", STT_FUNC}, {"ADDON_Announce", STT_FUNC},
      {"Start", STT_FUNC},             {"Render", STT_FUNC},
      {"AudioData", STT_FUNC},         {"GetInfo", STT_FUNC},
      {"OnAction", STT_FUNC},          {"GetPresets", STT_FUNC},
      {"GetPreset", STT_FUNC},         {"GetSubModules", STT_FUNC},
      {"IsLocked", STT_FUNC},          {"manager_factory", STT_FUNC},
      {"manager_destroy", STT_FUNC},   {"zel_module_list_factory_create", STT_FUNC},
      {"zel_module_list_factory_destroy", STT_FUNC},
      {"manager", STT_OBJECT},         {"g_presets", STT_OBJECT},
      {"YMRA", STT_OBJECT},
  };
  std::map<std::string, int> expected;
  for (const row& r : rows) expected[r.name] = r.type;
  install(stage);
  for (const std::string& plugin : {stage + addon_dir + "/libzelu.so", std::string(ZEL_TEST_ADDON)}) {
    SCOPED_TRACE(plugin);
    EXPECT_EQ(dynamic_symbols(plugin), expected);
  }
}

TEST(install, the_staged_add_on_cross_fades_through_the_staged_fader_states)
{
  install(stage);
  // Two plain colours in place of the bundled states, so a mixed frame is easy to tell; the
  // fader states are the staged ones.
  const std::string states = stage + addon_dir + "/resources/visuals_player";
  fs::remove_all(states);
  player_test::write_file(states + "/blue.state", player_test::solid_state(0, 0, 1));
  player_test::write_file(states + "/red.state", player_test::solid_state(1, 0, 0));
  const std::string out = player_test::temp_folder("staged");
  run_result result = run_host(ZEL_STAGED_ADDON, {"--addon-path", stage + addon_dir, "--realtime", "--seconds", "3",
                                                  "--size", "64x36", "--every", "1", "--actions", "1:next", "--out", out});
  ASSERT_EQ(result.exit_code, 0) << result.describe();
  EXPECT_NE(result.out.find("presets (2): 0 blue, 1 red"), std::string::npos) << result.out;
  const std::vector<preset_change> changes = preset_changes(result.out);
  ASSERT_GE(changes.size(), 2u) << result.out;
  std::vector<std::string> files;
  for (long f = changes[1].frame; f < changes[1].frame + 45; ++f)
    if (player_test::exists(frame_name(out, f))) files.push_back(frame_name(out, f));
  ASSERT_FALSE(files.empty());
  int mixed = 0;
  for (const std::string& line : python("centre", files)) {
    int r = 0, g = 0, b = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %d", &r, &g, &b), 3);
    if (r > 30 && r < 225 && b > 30 && b < 225) ++mixed;
  }
  EXPECT_GE(mixed, 3) << "the switch cut: no frame mixed the two states\n" << result.out;
  fs::remove_all(stage);
}

}  // namespace
