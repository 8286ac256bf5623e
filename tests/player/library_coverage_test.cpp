// The bundled states show what the system can do: every module library the registry offers is used
// by at least one bundled state script. A library counts as used when a state creates any of its
// modules (a component_create line naming one of the module's identifiers; the output screen0,
// which every engine makes itself, counts for every script). The scripts are every ".state" file
// under the player's resource source folder and its sub-folders: the bundled states of
// visuals_player/ and the nested states their packages carry (state_parts/, say) alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/zel_argvector.h"
#include "module/zel_module_list.h"
#include "zel_builtin_modules.h"
#include "zel_gl_rig_context.h"

namespace {

namespace fs = std::filesystem;

// Libraries a bundled visual state need not use, each with the reason. Sound output, MIDI, the
// joystick and the screenshot module need devices or write large files, but they are modules of
// libraries that offer others a state uses (sound.rtaudio also holds the listener, system the
// clock and the state loader, texture the render surfaces and the blur), so no library is
// excepted as a whole. A library made only of such modules would be named here.
const std::map<std::string, std::string> excepted_libraries = {};

std::string text(const zel_string& s) { return std::string(s.zero_add(), s.size()); }

struct script_use {
  std::string module;  // identifier as written
  std::string file;    // relative to the resource source folder
};

// The module identifiers of every component_create line of every state script under folder.
std::vector<script_use> bundled_module_uses(const fs::path& folder, std::vector<std::string>* scripts)
{
  std::vector<script_use> uses;
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().extension() == ".state") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const std::string relative = file.lexically_relative(folder).string();
    scripts->push_back(relative);
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string command, module;
      if (words >> command >> module && command == "component_create") uses.push_back({module, relative});
    }
  }
  return uses;
}

TEST(library_coverage, every_module_library_is_used_by_a_bundled_state)
{
  // A GL context, so that the modules that can run only with one are registered as well.
  zel_gl_rig_context gl;
  std::string error;
  ASSERT_TRUE(gl.open(64, 64, &error)) << error;
  // The modules a player state sees: the listener takes the host's audio.
  zel_argvector& arguments = zel_argvector::instance;
  arguments.arguments[arguments.arguments.used] = zel_string("-sound_type_media_player");
  // The libraries read their configuration (the shader library its shader files, each a module)
  // from the tree's plug-in configuration folder, as the player reads the installed one.
  size_t count = 0;
  const zel_module_library* table = zel_builtin_module_libraries(&count);
  ASSERT_GT(count, 0u);
  zel_module_list list(table, count, zel_string(ZEL_SOURCE_ROOT "/data/plugin-config/"));
  list.init();
  zel_module_list_abs* registry = &list;

  // Which library each registry key belongs to: the key's create function is its library's.
  std::map<std::string, std::string> library_of;  // key -> library
  std::set<std::string> offered;
  for (const auto& entry : registry->plugins_by_key) {
    const auto* plugin = static_cast<const zel_module_plugin_info*>(entry.second);
    for (size_t i = 0; i < count; ++i)
      if (plugin->create == table[i].create) {
        library_of[text(entry.first)] = table[i].name;
        offered.insert(table[i].name);
      }
  }
  for (size_t i = 0; i < count; ++i)
    if (!offered.count(table[i].name))
      std::printf("note: library %s offers no module here, so no state can use it\n", table[i].name);

  const fs::path folder = fs::path(ZEL_SOURCE_ROOT) / "player/resources";
  std::vector<std::string> scripts;
  const std::vector<script_use> uses = bundled_module_uses(folder, &scripts);
  ASSERT_FALSE(scripts.empty()) << "no state scripts in " << folder;

  std::map<std::string, std::set<std::string>> used_by;  // library -> "state (module)"
  std::set<std::string> unknown;
  // Every engine makes its own output, screen0, from this module; no script creates it.
  const std::string screen = "outputs;screen";
  ASSERT_TRUE(library_of.count(screen));
  for (const std::string& script : scripts) used_by[library_of[screen]].insert(script + " (screen0)");
  for (const script_use& use : uses) {
    const auto found = library_of.find(use.module);
    if (found == library_of.end())
      unknown.insert(use.file + ": " + use.module);
    else
      used_by[found->second].insert(use.file + " (" + use.module + ")");
  }
  // A state naming a module the registry does not have fails to load: never a bundled one.
  for (const std::string& u : unknown) ADD_FAILURE() << "unknown module in a bundled state: " << u;

  std::string missing;
  for (const std::string& library : offered) {
    const auto used = used_by.find(library);
    if (used != used_by.end()) {
      std::printf("%-26s used: %s%s\n", library.c_str(), used->second.begin()->c_str(),
                  used->second.size() > 1 ? " and more" : "");
    } else if (excepted_libraries.count(library)) {
      std::printf("%-26s excepted: %s\n", library.c_str(), excepted_libraries.at(library).c_str());
    } else {
      missing += (missing.empty() ? "" : ", ") + library;
    }
  }
  EXPECT_TRUE(missing.empty()) << "module libraries no bundled state uses: " << missing << "\n(read "
                               << scripts.size() << " state script(s) under " << folder.string() << ")";
  list.destroy();
}

}  // namespace
