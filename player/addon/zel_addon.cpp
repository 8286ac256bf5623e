// The plug-in's face towards the media-centre host: the exported entry points, the binding of the
// host's helper library, and the three globals behind them (the manager, the preset list and the
// binding). Every visual operation is forwarded to the manager.
//
// Only what is declared with default visibility here leaves the shared library; everything it
// links is hidden, so none of it can clash with the host's own symbols.
#include <dlfcn.h>
#include <limits.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zel_gl_init/zel_gl_init.h"
#include "zel_gl_state/zel_gl_state.h"
#include "zel_host_api.h"
#include "zel_manager.h"
#include "zel_presets.h"

#ifndef ZEL_PLAYER_SYSTEM_DATA_PATH
#define ZEL_PLAYER_SYSTEM_DATA_PATH ZELU_SYSTEM_DATA_PATH
#endif

#define ZEL_EXPORTED extern "C" __attribute__((visibility("default")))

// The binding of the host helper library. The function pointers stand in the order of the 29
// names, except that YMRA_get_dvd_menu_language's comes before YMRA_free_string's.
struct host_helper_library {
  zel_host_register_me_fn YMRA_register_me;
  zel_host_unregister_me_fn YMRA_unregister_me;
  zel_host_unused_fn YMRA_log;
  zel_host_get_setting_fn YMRA_get_setting;
  zel_host_unused_fn YMRA_queue_notification;
  zel_host_unused_fn YMRA_wake_on_lan;
  zel_host_unused_fn YMRA_unknown_to_utf8;
  zel_host_unused_fn YMRA_get_localized_string;
  zel_host_unused_fn YMRA_get_dvd_menu_language;
  zel_host_unused_fn YMRA_free_string;
  zel_host_unused_fn YMRA_open_file;
  zel_host_unused_fn YMRA_open_file_for_write;
  zel_host_unused_fn YMRA_read_file;
  zel_host_unused_fn YMRA_read_file_string;
  zel_host_unused_fn YMRA_write_file;
  zel_host_unused_fn YMRA_flush_file;
  zel_host_unused_fn YMRA_seek_file;
  zel_host_unused_fn YMRA_truncate_file;
  zel_host_unused_fn YMRA_get_file_position;
  zel_host_unused_fn YMRA_get_file_length;
  zel_host_unused_fn YMRA_close_file;
  zel_host_unused_fn YMRA_get_file_chunk_size;
  zel_host_unused_fn YMRA_file_exists;
  zel_host_unused_fn YMRA_stat_file;
  zel_host_unused_fn YMRA_delete_file;
  zel_host_unused_fn YMRA_can_open_directory;
  zel_host_unused_fn YMRA_create_directory;
  zel_host_unused_fn YMRA_directory_exists;
  zel_host_unused_fn YMRA_remove_directory;
  void* library_handle;
  addon_callbacks_handle* host_handle;
  void* registration;
};

// Defined inside the block (a single extern "C" before a variable would only declare it).
extern "C" {
__attribute__((visibility("default"))) zel_manager* manager = nullptr;
__attribute__((visibility("default"))) std::vector<std::string> g_presets;
__attribute__((visibility("default"))) host_helper_library* YMRA = nullptr;
}

namespace {

// The binding outlives ADDON_Destroy (the helper library stays open and registered); its record
// goes with the plug-in, without calling into the helper library, which may be gone by then.
struct binding_record_release {
  ~binding_record_release()
  {
    delete YMRA;
    YMRA = nullptr;
  }
} release_at_unload;

// The full file name behind each entry of g_presets (same order), so a preset index finds its
// state by file name.
std::vector<std::string> preset_files;

// The address of each name's field, in resolution order.
struct helper_name {
  const char* name;
  void** field(host_helper_library* record) const { return reinterpret_cast<void**>(reinterpret_cast<char*>(record) + offset); }
  size_t offset;
};

#define ZEL_HELPER_FIELD(n) {#n, offsetof(host_helper_library, n)},
const helper_name helper_names[ZEL_HOST_HELPER_NAME_COUNT] = {ZEL_HOST_HELPER_NAMES(ZEL_HELPER_FIELD)};
#undef ZEL_HELPER_FIELD

// Releases a binding: unregisters a registration that succeeded, closes the library, frees the
// record.
void release_binding(host_helper_library* record)
{
  if (!record) return;
  if (record->registration && record->YMRA_unregister_me)
    record->YMRA_unregister_me(record->host_handle, record->registration);
  if (record->library_handle) dlclose(record->library_handle);
  delete record;
}

void release_manager()
{
  if (!manager) return;
  manager->stop();
  zel_manager_free(manager);
  manager = nullptr;
}

// Binds the helper library for the handle; null after printing the failure (if it has a text).
host_helper_library* bind_helper(addon_callbacks_handle* handle)
{
  host_helper_library* record = new host_helper_library();
  std::memset(static_cast<void*>(record), 0, sizeof *record);
  record->host_handle = handle;

  if (!handle || !handle->library_path) {
    std::fprintf(stderr, "Unable to load %s\n", "the helper library: the host gave no library path");
    delete record;
    return nullptr;
  }
  const std::string path = std::string(handle->library_path) + ZEL_HOST_HELPER_SUBPATH;
  record->library_handle = dlopen(path.c_str(), RTLD_LAZY);
  if (!record->library_handle) {
    const char* error = dlerror();
    std::fprintf(stderr, "Unable to load %s\n", error ? error : path.c_str());
    delete record;
    return nullptr;
  }
  for (const helper_name& entry : helper_names) {
    dlerror();
    void* address = dlsym(record->library_handle, entry.name);
    const char* error = dlerror();
    if (error || !address) {
      std::fprintf(stderr, "Unable to assign function %s\n", error ? error : entry.name);
      release_binding(record);
      return nullptr;
    }
    *entry.field(record) = address;
  }
  record->registration = record->YMRA_register_me(handle);
  if (!record->registration) {
    release_binding(record);  // nothing registered, so nothing to undo there
    return nullptr;
  }
  return record;
}

// "__addonpath__" + "/resources", read into a buffer that holds any path and the suffix,
// zero-filled and always terminated whatever the helper writes. Empty when the host gives no
// folder: "/resources" at the root of the file system is nobody's resource folder.
std::string resource_folder(host_helper_library* record)
{
  static const char suffix[] = "/resources";
  std::vector<char> buffer(PATH_MAX + sizeof suffix, 0);
  record->YMRA_get_setting(record->host_handle, record->registration, ZEL_HOST_SETTING_ADDON_PATH, buffer.data());
  buffer[PATH_MAX - 1] = '\0';
  std::string folder(buffer.data());
  if (folder.empty()) return folder;
  return folder + suffix;
}

}  // namespace

ZEL_ADDON_API int32_t ADDON_Create(addon_callbacks_handle* handle, visualisation_props* props)
{
  if (!props) return ZEL_ADDON_STATUS_NEED_SETTINGS;

  // A second creation starts from nothing: the old manager and binding go first.
  release_manager();
  release_binding(YMRA);
  YMRA = nullptr;

  YMRA = bind_helper(handle);
  if (!YMRA) return ZEL_ADDON_STATUS_PERMANENT_FAILURE;

  const std::string resources = resource_folder(YMRA);

  // The host's context is current: GLEW first, before anything asks for an extension.
  zel_gl_init();

  manager = zel_manager_create();
  manager->set_option_preload_all(false);
  manager->init(ZEL_PLAYER_SYSTEM_DATA_PATH, "media_player");
  if (!resources.empty()) manager->add_visual_path(resources.c_str());

  preset_files = manager->get_visual_filenames();
  g_presets.clear();
  for (const std::string& file : preset_files) g_presets.push_back(zel_preset_name(file));

  const int width = props->width > 0 ? props->width : 1;
  const int height = props->height > 0 ? props->height : 1;
  zel_gl_state::instance.viewport_set(0, 0, width, height);
  return ZEL_ADDON_STATUS_OK;
}

ZEL_ADDON_API void ADDON_Destroy(void)
{
  // The helper library stays bound and registered; a later creation releases it first.
  release_manager();
}

ZEL_ADDON_API void ADDON_Stop(void) {}
ZEL_ADDON_API int32_t ADDON_GetStatus(void) { return 0; }
ZEL_ADDON_API bool ADDON_HasSettings(void) { return false; }
ZEL_ADDON_API unsigned int ADDON_GetSettings(void) { return 0; }
ZEL_ADDON_API int32_t ADDON_SetSetting(void) { return 0; }
ZEL_ADDON_API void ADDON_FreeSettings(void) {}
ZEL_ADDON_API void ADDON_Announce(void) {}
ZEL_ADDON_API void Start(int32_t, int32_t, int32_t, const char*) {}

ZEL_ADDON_API void Render(void)
{
  if (!manager) return;
  zel_gl_init();
  manager->render();
}

ZEL_ADDON_API void AudioData(const float* wave, int32_t wave_count, const float* spectrum, int32_t spectrum_count)
{
  if (!manager) return;
  manager->set_sound_wave(wave, wave_count);
  manager->set_sound_freq(spectrum, spectrum_count);
}

ZEL_ADDON_API void GetInfo(visualisation_info* info)
{
  if (!info) return;
  info->wants_spectrum = 1;
  info->sync_delay = 0;
}

ZEL_ADDON_API bool OnAction(int64_t action, const void* param)
{
  switch (action) {
    case ZEL_ACTION_NEXT_PRESET:
      if (!manager) return false;
      manager->next_visual();
      return true;
    case ZEL_ACTION_PREV_PRESET:
      if (!manager) return false;
      manager->prev_visual();
      return true;
    case ZEL_ACTION_LOAD_PRESET: {
      if (!param || !manager) return false;
      const int32_t index = *static_cast<const int32_t*>(param);
      if (index >= 0 && static_cast<size_t>(index) < preset_files.size()) {
        // A preset whose state was dropped has no state to show: the request is skipped.
        manager->pick_visual_file(preset_files[static_cast<size_t>(index)].c_str());
      } else {
        manager->pick_visual(index);
      }
      return true;
    }
    case ZEL_ACTION_TOGGLE_RANDOMIZER:
      if (!manager) return false;
      manager->toggle_randomizer();
      return true;
    default:
      return false;
  }
}

ZEL_ADDON_API unsigned int GetPresets(char*** presets)
{
  const size_t n = g_presets.size();
  if (n == 0 || !presets) return 0;
  char** list = static_cast<char**>(std::malloc(n * sizeof(char*)));
  if (!list) return 0;
  for (size_t i = 0; i < n; ++i) list[i] = strdup(g_presets[i].c_str());
  *presets = list;
  return static_cast<unsigned int>(n);
}

ZEL_ADDON_API unsigned int GetPreset(void)
{
  if (!manager) return static_cast<unsigned int>(g_presets.size());
  return zel_preset_index(preset_files, g_presets, manager->get_meta_visual_filename());
}

ZEL_ADDON_API unsigned int GetSubModules(char***) { return 0; }
ZEL_ADDON_API bool IsLocked(void) { return false; }

ZEL_ADDON_API void get_addon(visualisation_function_table* table)
{
  if (!table) return;
  // Slot 40 belongs to the host.
  table->Start = Start;
  table->AudioData = AudioData;
  table->Render = Render;
  table->GetInfo = GetInfo;
  table->OnAction = OnAction;
  table->GetPresets = GetPresets;
  table->GetPreset = GetPreset;
  table->GetSubModules = GetSubModules;
  table->IsLocked = IsLocked;
}

ZEL_EXPORTED zel_manager* manager_factory() { return zel_manager_create(); }

ZEL_EXPORTED void manager_destroy(zel_manager* doomed)
{
  if (!doomed) return;
  zel_manager_free(doomed);
}
