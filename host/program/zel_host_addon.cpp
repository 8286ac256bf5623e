/*
 * Loads an add-on library, checks the function table it fills in and takes over its preset names.
 * zel_host_load_addon must succeed before zel_host_fill_table, which calls the get_addon pointer
 * it resolved. zel_host_unload_addon comes last, because the resolved pointers and the add-on's
 * table slots point into the library. Load and table failures return false with a text in error,
 * and a failed load leaves the record empty.
 */
#include "zel_host_addon.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Does nothing, but its address marks the host's slot, so zel_host_fill_table can tell whether
// get_addon overwrote it.
void zel_host_reserved_slot(void) {}

namespace {

template <typename F>
bool resolve(void* library, const char* name, F& out, std::string& error) {
  // Clears any older loader error, so the text read after a failed dlsym belongs to this lookup.
  dlerror();
  void* symbol = dlsym(library, name);
  if (!symbol) {
    const char* why = dlerror();
    error = std::string("the add-on does not export the entry point ") + name + (why ? std::string(" (") + why + ")" : "");
    return false;
  }
  out = reinterpret_cast<F>(symbol);
  return true;
}

}  // namespace

bool zel_host_load_addon(const std::string& path, zel_host_addon& addon, std::string& error) {
  addon = zel_host_addon();
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    error = "cannot load the add-on \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "cannot load the add-on \"" + path + "\": not a regular file";
    return false;
  }
  // A name without a slash would make dlopen search the library path instead of this file.
  std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  dlerror();
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps
  // generic exports such as Start and Render out of other libraries' symbol lookup.
  addon.library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!addon.library) {
    const char* why = dlerror();
    error = "cannot load the add-on \"" + path + "\": " + (why ? why : "unknown loader error");
    return false;
  }
  // The chain stops at the first missing name, so error names that one.
  bool ok = resolve(addon.library, "get_addon", addon.get_addon, error) &&
            resolve(addon.library, "ADDON_Create", addon.create, error) &&
            resolve(addon.library, "ADDON_Destroy", addon.destroy, error) &&
            resolve(addon.library, "ADDON_Stop", addon.stop, error) &&
            resolve(addon.library, "ADDON_GetStatus", addon.get_status, error) &&
            resolve(addon.library, "ADDON_HasSettings", addon.has_settings, error) &&
            resolve(addon.library, "ADDON_GetSettings", addon.get_settings, error) &&
            resolve(addon.library, "ADDON_SetSetting", addon.set_setting, error) &&
            resolve(addon.library, "ADDON_FreeSettings", addon.free_settings, error) &&
            resolve(addon.library, "ADDON_Announce", addon.announce, error);
  if (!ok) {
    dlclose(addon.library);
    addon = zel_host_addon();
    return false;
  }
  return true;
}

bool zel_host_fill_table(zel_host_addon& addon, std::string& error, std::string& warning) {
  // Zeroed first, so a slot get_addon skips shows up as null in the check below.
  std::memset(&addon.table, 0, sizeof addon.table);
  addon.table.host_reserved = zel_host_reserved_slot;
  addon.get_addon(&addon.table);
  const struct {
    const char* name;
    const void* slot;
  } slots[] = {
      {"Start", reinterpret_cast<const void*>(addon.table.Start)},
      {"AudioData", reinterpret_cast<const void*>(addon.table.AudioData)},
      {"Render", reinterpret_cast<const void*>(addon.table.Render)},
      {"GetInfo", reinterpret_cast<const void*>(addon.table.GetInfo)},
      {"OnAction", reinterpret_cast<const void*>(addon.table.OnAction)},
      {"GetPresets", reinterpret_cast<const void*>(addon.table.GetPresets)},
      {"GetPreset", reinterpret_cast<const void*>(addon.table.GetPreset)},
      {"GetSubModules", reinterpret_cast<const void*>(addon.table.GetSubModules)},
      {"IsLocked", reinterpret_cast<const void*>(addon.table.IsLocked)},
  };
  for (const auto& s : slots) {
    if (!s.slot) {
      error = std::string("get_addon left the ") + s.name + " slot of the function table empty";
      return false;
    }
  }
  warning.clear();
  // An overwritten host slot only warns; the table is still accepted.
  if (addon.table.host_reserved != zel_host_reserved_slot)
    warning = "get_addon wrote the host's own slot (offset 40) of the function table";
  return true;
}

std::vector<std::string> zel_host_take_presets(zel_addon_get_presets_fn get_presets, std::string& problem) {
  std::vector<std::string> names;
  problem.clear();
  char** list = nullptr;
  unsigned int n = get_presets(&list);
  if (n == 0) {
    if (list) problem = "GetPresets returned 0 but wrote an array";
    return names;
  }
  if (!list) {
    problem = "GetPresets returned " + std::to_string(n) + " but wrote no array";
    return names;
  }
  for (unsigned int i = 0; i < n; i++) {
    if (!list[i]) {
      problem = "GetPresets returned a null name at index " + std::to_string(i);
      // An empty name holds the place: "a", null, "b" becomes "a", "", "b", so "b" keeps index 2,
      // the number ZEL_ACTION_LOAD_PRESET expects. With several nulls, problem reports the last.
      names.emplace_back();
      continue;
    }
    names.emplace_back(list[i]);
    // The add-on allocated each string and the array with malloc; the names are copied before
    // their release.
    std::free(list[i]);
  }
  std::free(list);
  return names;
}

void zel_host_unload_addon(zel_host_addon& addon) {
  if (addon.library) dlclose(addon.library);
  // Resetting the record drops the dangling pointers and makes a second unload do nothing.
  addon = zel_host_addon();
}
