// Loading an add-on: dlopen, every exported entry point by name, and the function table.
#pragma once

#include <string>
#include <vector>

#include "zel_host_api.h"

struct zel_host_addon {
  void* library = nullptr;
  zel_addon_get_addon_fn get_addon = nullptr;
  zel_addon_create_fn create = nullptr;
  zel_addon_void_fn destroy = nullptr;
  zel_addon_void_fn stop = nullptr;
  zel_addon_get_status_fn get_status = nullptr;
  zel_addon_has_settings_fn has_settings = nullptr;
  zel_addon_void_fn get_settings = nullptr;   // resolved, never called
  zel_addon_void_fn set_setting = nullptr;    // resolved, never called
  zel_addon_void_fn free_settings = nullptr;  // resolved, never called
  zel_addon_void_fn announce = nullptr;       // resolved, never called
  visualisation_function_table table = {};
};

// The value the host leaves in the table slot that get_addon must not write.
void zel_host_reserved_slot(void);

// dlopen (RTLD_NOW | RTLD_LOCAL) and resolve get_addon and the ten ADDON_ names.
bool zel_host_load_addon(const std::string& path, zel_host_addon& addon, std::string& error);

// Calls get_addon and checks that it wrote all nine slots and left the reserved one alone.
// `warning` is set (and true returned) when only the reserved slot was written.
bool zel_host_fill_table(zel_host_addon& addon, std::string& error, std::string& warning);

// Calls GetPresets, copies the names and frees what the add-on handed over (with free()).
// A count without an array, or null entries, are reported in `problem` and skipped.
std::vector<std::string> zel_host_take_presets(zel_addon_get_presets_fn get_presets, std::string& problem);

void zel_host_unload_addon(zel_host_addon& addon);
