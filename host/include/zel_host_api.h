/*
 * The binary interface between the media-centre host, its helper library and a visualisation
 * add-on, as our stand-in host (zelu_host) and stand-in helper library implement it.
 *
 * Both sides include this header: the host program and the helper library here, and the add-on
 * (the plug-in), so that a layout change cannot go unnoticed on one side. It is plain C so the
 * add-on may include it from C or C++. Every record is laid out for x86-64 Linux (little-endian,
 * 8-byte pointers); the static assertions below pin each offset the add-on relies on.
 *
 * For the add-on author, in short:
 *   - export the entry points declared under "Add-on entry points" with exactly these types,
 *     using ZEL_ADDON_API (C linkage, default visibility even under -fvisibility=hidden);
 *   - get_addon writes every slot of visualisation_function_table except `host_reserved`;
 *   - ADDON_Create reads `library_path` (offset 0) of the handle and `width`/`height`
 *     (offsets 16 and 20) of the properties, nothing else;
 *   - GetPresets allocates the array and every string with malloc (strdup is fine): the host
 *     releases them with free();
 *   - the helper library lives at <library_path> ZEL_HOST_HELPER_SUBPATH and exports the 29
 *     names of ZEL_HOST_HELPER_NAMES; only the three typed below may ever be called;
 *   - the setting buffer given to YMRA_get_setting must hold ZEL_HOST_SETTING_MAX bytes (the
 *     helper never writes more), plus whatever the add-on appends to it.
 */
#ifndef ZEL_HOST_API_H
#define ZEL_HOST_API_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ZEL_HOST_EXTERN_C extern "C"
#else
#define ZEL_HOST_EXTERN_C
#endif

/* Linkage of everything the add-on exports to the host. */
#define ZEL_ADDON_API ZEL_HOST_EXTERN_C __attribute__((visibility("default")))
/* Linkage of everything the helper library exports to the add-on. */
#define ZEL_HOST_HELPER_API ZEL_HOST_EXTERN_C __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------------------------ */
/* Records the host hands to the add-on                                                        */
/* ------------------------------------------------------------------------------------------ */

/* The host's handle, passed to ADDON_Create and by the add-on on to the helper library.
 * The add-on reads only `library_path`; the rest belongs to the host. The handle stays valid
 * (same address) until the host has unloaded the add-on, so the add-on may keep the pointer. */
typedef struct addon_callbacks_handle {
  const char* library_path; /* offset 0: the host's library base folder, zero-terminated */
  uint64_t host_magic;      /* offset 8: ZEL_HOST_HANDLE_MAGIC; opaque to the add-on */
  void* host_private;       /* offset 16: opaque to the add-on */
} addon_callbacks_handle;

#define ZEL_HOST_HANDLE_MAGIC UINT64_C(0x7a656c75686f7374) /* "zeluhost" */

/* The start-up properties passed to ADDON_Create. The add-on reads only width and height. */
typedef struct visualisation_props {
  void* device;        /* offset 0: always null here (the GL context is current on the caller's thread) */
  int32_t x;           /* offset 8: always 0 */
  int32_t y;           /* offset 12: always 0 */
  int32_t width;       /* offset 16: viewport width in pixels, > 0 */
  int32_t height;      /* offset 20: viewport height in pixels, > 0 */
  float pixel_ratio;   /* offset 24: 1.0 */
  int32_t reserved;    /* offset 28: 0 */
  const char* name;    /* offset 32: the host's name, zero-terminated */
} visualisation_props;

/* Filled by GetInfo. The add-on writes 1 and 0. This host reads `wants_spectrum` (non-zero:
 * pass a spectrum along with every wave block, otherwise a null spectrum and 0) and logs
 * `sync_delay` (blocks of audio the host should delay; this host does not delay). */
typedef struct visualisation_info {
  int32_t wants_spectrum; /* offset 0 */
  int32_t sync_delay;     /* offset 4 */
} visualisation_info;

/* Action codes for OnAction. Only ZEL_ACTION_LOAD_PRESET reads the parameter: a pointer to an
 * int32_t preset index (an index into the list GetPresets returned). */
enum zel_host_action {
  ZEL_ACTION_NEXT_PRESET = 1,
  ZEL_ACTION_PREV_PRESET = 2,
  ZEL_ACTION_LOAD_PRESET = 3,
  ZEL_ACTION_TOGGLE_RANDOMIZER = 5 /* any other code: the add-on answers false */
};

/* Results of ADDON_Create as this host reads them. */
enum zel_host_addon_status {
  ZEL_ADDON_STATUS_OK = 3,           /* running; the host goes on to render */
  ZEL_ADDON_STATUS_NEED_SETTINGS = 4, /* the host gave no properties */
  ZEL_ADDON_STATUS_PERMANENT_FAILURE = 6 /* the helper library could not be bound */
};

/* Audio the host passes to AudioData in one call: at most this many values of each kind.
 * The default block is 512 mono wave samples in [-1, 1] and 256 spectrum magnitudes. */
#define ZEL_HOST_AUDIO_MAX_VALUES 4096

/* Function types of the slots of visualisation_function_table. */
typedef void (*zel_addon_start_fn)(int32_t channels, int32_t sample_rate, int32_t bits_per_sample,
                                   const char* song_name);
typedef void (*zel_addon_audio_data_fn)(const float* wave, int32_t wave_count, const float* spectrum,
                                        int32_t spectrum_count);
typedef void (*zel_addon_render_fn)(void);
typedef void (*zel_addon_get_info_fn)(visualisation_info* info);
typedef bool (*zel_addon_on_action_fn)(int64_t action, const void* param);
typedef void (*zel_addon_host_reserved_fn)(void);
typedef unsigned int (*zel_addon_get_presets_fn)(char*** presets);
typedef unsigned int (*zel_addon_get_preset_fn)(void);
typedef unsigned int (*zel_addon_get_sub_modules_fn)(char*** names);
typedef bool (*zel_addon_is_locked_fn)(void);

/* Filled by get_addon: ten 8-byte function pointer slots. */
typedef struct visualisation_function_table {
  zel_addon_start_fn Start;                 /* offset 0 */
  zel_addon_audio_data_fn AudioData;        /* offset 8 */
  zel_addon_render_fn Render;               /* offset 16 */
  zel_addon_get_info_fn GetInfo;            /* offset 24 */
  zel_addon_on_action_fn OnAction;          /* offset 32 */
  zel_addon_host_reserved_fn host_reserved; /* offset 40: set by the host, never written by the add-on */
  zel_addon_get_presets_fn GetPresets;      /* offset 48 */
  zel_addon_get_preset_fn GetPreset;        /* offset 56 */
  zel_addon_get_sub_modules_fn GetSubModules; /* offset 64 */
  zel_addon_is_locked_fn IsLocked;          /* offset 72 */
} visualisation_function_table;

/* ------------------------------------------------------------------------------------------ */
/* Add-on entry points (exported by the add-on, resolved by the host with dlsym)              */
/* ------------------------------------------------------------------------------------------ */

/* The host resolves all ten ADDON_ names and get_addon; a missing one is an error. The other
 * nine are reached only through the table. The ADDON_ functions that "read nothing" are called
 * with no arguments. */
ZEL_ADDON_API void get_addon(visualisation_function_table* table);
ZEL_ADDON_API int32_t ADDON_Create(addon_callbacks_handle* handle, visualisation_props* props);
ZEL_ADDON_API void ADDON_Destroy(void);
ZEL_ADDON_API void ADDON_Stop(void);
ZEL_ADDON_API int32_t ADDON_GetStatus(void);
ZEL_ADDON_API bool ADDON_HasSettings(void);
ZEL_ADDON_API unsigned int ADDON_GetSettings(void);
ZEL_ADDON_API int32_t ADDON_SetSetting(void);
ZEL_ADDON_API void ADDON_FreeSettings(void);
ZEL_ADDON_API void ADDON_Announce(void);
ZEL_ADDON_API void Start(int32_t channels, int32_t sample_rate, int32_t bits_per_sample, const char* song_name);
ZEL_ADDON_API void AudioData(const float* wave, int32_t wave_count, const float* spectrum, int32_t spectrum_count);
ZEL_ADDON_API void Render(void);
ZEL_ADDON_API void GetInfo(visualisation_info* info);
ZEL_ADDON_API bool OnAction(int64_t action, const void* param);
ZEL_ADDON_API unsigned int GetPresets(char*** presets);
ZEL_ADDON_API unsigned int GetPreset(void);
ZEL_ADDON_API unsigned int GetSubModules(char*** names);
ZEL_ADDON_API bool IsLocked(void);

typedef void (*zel_addon_get_addon_fn)(visualisation_function_table* table);
typedef int32_t (*zel_addon_create_fn)(addon_callbacks_handle* handle, visualisation_props* props);
typedef void (*zel_addon_void_fn)(void);
typedef int32_t (*zel_addon_get_status_fn)(void);
typedef bool (*zel_addon_has_settings_fn)(void);

/* ------------------------------------------------------------------------------------------ */
/* The host helper library                                                                     */
/* ------------------------------------------------------------------------------------------ */

/* Where the add-on finds it, appended to the handle's library_path. */
#define ZEL_HOST_HELPER_SUBPATH "/library.ymra.addon/libYMRA_addon-x86_64-linux.so"
#define ZEL_HOST_HELPER_FOLDER "library.ymra.addon"
#define ZEL_HOST_HELPER_FILE "libYMRA_addon-x86_64-linux.so"

/* The setting the add-on reads: its own folder. */
#define ZEL_HOST_SETTING_ADDON_PATH "__addonpath__"
/* The helper writes at most this many bytes (terminating zero included) into a setting buffer.
 * A value that does not fit is not written: the buffer gets an empty text instead. */
#define ZEL_HOST_SETTING_MAX 1024

/* The three functions an add-on may call. */
typedef void* (*zel_host_register_me_fn)(void* host_handle);
typedef bool (*zel_host_get_setting_fn)(void* host_handle, void* registration, const char* name, void* buffer);
typedef void (*zel_host_unregister_me_fn)(void* host_handle, void* registration);
/* Every other exported name: resolved by the add-on, never called (the stand-in aborts). */
typedef void (*zel_host_unused_fn)(void);

/* The 29 exported names in the order the add-on resolves them. (The add-on's own binding record
 * keeps YMRA_get_dvd_menu_language's pointer before YMRA_free_string's; resolution order is the
 * one here.) X(name) is expanded once per name. */
#define ZEL_HOST_HELPER_NAMES(X) \
  X(YMRA_register_me)            \
  X(YMRA_unregister_me)          \
  X(YMRA_log)                    \
  X(YMRA_get_setting)            \
  X(YMRA_queue_notification)     \
  X(YMRA_wake_on_lan)            \
  X(YMRA_unknown_to_utf8)        \
  X(YMRA_get_localized_string)   \
  X(YMRA_free_string)            \
  X(YMRA_get_dvd_menu_language)  \
  X(YMRA_open_file)              \
  X(YMRA_open_file_for_write)    \
  X(YMRA_read_file)              \
  X(YMRA_read_file_string)       \
  X(YMRA_write_file)             \
  X(YMRA_flush_file)             \
  X(YMRA_seek_file)              \
  X(YMRA_truncate_file)          \
  X(YMRA_get_file_position)      \
  X(YMRA_get_file_length)        \
  X(YMRA_close_file)             \
  X(YMRA_get_file_chunk_size)    \
  X(YMRA_file_exists)            \
  X(YMRA_stat_file)              \
  X(YMRA_delete_file)            \
  X(YMRA_can_open_directory)     \
  X(YMRA_create_directory)       \
  X(YMRA_directory_exists)       \
  X(YMRA_remove_directory)

#define ZEL_HOST_HELPER_NAME_COUNT 29

/* Environment of the stand-ins (set by zelu_host, or by a test that drives an add-on itself):
 *   ZELU_HOST_ADDON_PATH  the value of the "__addonpath__" setting;
 *   ZELU_HOST_HELPER_LOG  a file to which the helper appends one line per call it receives. */
#define ZEL_HOST_ENV_ADDON_PATH "ZELU_HOST_ADDON_PATH"
#define ZEL_HOST_ENV_HELPER_LOG "ZELU_HOST_HELPER_LOG"

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The layout the add-on's binary interface fixes. */
#ifdef __cplusplus
#define ZEL_HOST_STATIC_ASSERT static_assert
#else
#define ZEL_HOST_STATIC_ASSERT _Static_assert
#endif
ZEL_HOST_STATIC_ASSERT(sizeof(void*) == 8, "the host interface is laid out for 64-bit pointers");
ZEL_HOST_STATIC_ASSERT(offsetof(addon_callbacks_handle, library_path) == 0, "library_path at 0");
ZEL_HOST_STATIC_ASSERT(offsetof(visualisation_props, width) == 16, "width at 16");
ZEL_HOST_STATIC_ASSERT(offsetof(visualisation_props, height) == 20, "height at 20");
ZEL_HOST_STATIC_ASSERT(sizeof(visualisation_info) == 8, "two 32-bit integers");
ZEL_HOST_STATIC_ASSERT(offsetof(visualisation_info, sync_delay) == 4, "second integer at 4");
ZEL_HOST_STATIC_ASSERT(sizeof(visualisation_function_table) == 80, "ten 8-byte slots");
ZEL_HOST_STATIC_ASSERT(offsetof(visualisation_function_table, AudioData) == 8, "AudioData at 8");
ZEL_HOST_STATIC_ASSERT(offsetof(visualisation_function_table, Render) == 16, "Render at 16");
ZEL_HOST_STATIC_ASSERT(offsetof(visualisation_function_table, GetInfo) == 24, "GetInfo at 24");
ZEL_HOST_STATIC_ASSERT(offsetof(visualisation_function_table, OnAction) == 32, "OnAction at 32");
ZEL_HOST_STATIC_ASSERT(offsetof(visualisation_function_table, host_reserved) == 40, "host slot at 40");
ZEL_HOST_STATIC_ASSERT(offsetof(visualisation_function_table, GetPresets) == 48, "GetPresets at 48");
ZEL_HOST_STATIC_ASSERT(offsetof(visualisation_function_table, GetPreset) == 56, "GetPreset at 56");
ZEL_HOST_STATIC_ASSERT(offsetof(visualisation_function_table, GetSubModules) == 64, "GetSubModules at 64");
ZEL_HOST_STATIC_ASSERT(offsetof(visualisation_function_table, IsLocked) == 72, "IsLocked at 72");

#endif /* ZEL_HOST_API_H */
