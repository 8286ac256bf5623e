// A tiny add-on for testing the stand-in host and helper library before the real plug-in exists.
//
// It binds the helper library the way the real plug-in does (same path, same 29 names in the same
// order, the same messages and status codes), offers three presets, and draws a frame whose clear
// colour tells what it received: red = the level (RMS) of the latest wave block, green = the
// current preset, blue = the randomiser; spectrum bars fill the bottom quarter.
//
// Unlike the real plug-in it also unregisters from the helper and closes it in ADDON_Destroy,
// so a test sees a complete registration cycle.
//
// Every call is appended as one line starting with "plugin " to the file named by
// ZELU_TEST_PLUGIN_LOG (point ZELU_HOST_HELPER_LOG at the same file for one time line).
//
// ZELU_TEST_PLUGIN_FAULT makes it misbehave on purpose, to test how the host copes:
//   empty-slot   get_addon leaves the IsLocked slot empty
//   host-slot    get_addon also writes the host's own slot (offset 40)
//   no-array     GetPresets returns 3 without writing an array
//   gl-error     every Render leaves a GL error behind
//   slow         every Render takes a tenth of a second (a machine slower than the frame rate)

#include <GL/gl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zel_host_api.h"

namespace {

const char* const preset_names[] = {"alpha", "beta", "gamma"};
constexpr int preset_count = 3;
constexpr int bar_count = 32;

struct helper_binding {
  void* library = nullptr;
#define ZEL_TEST_FIELD(name) void* name = nullptr;
  ZEL_HOST_HELPER_NAMES(ZEL_TEST_FIELD)
#undef ZEL_TEST_FIELD
  addon_callbacks_handle* handle = nullptr;
  void* registration = nullptr;
};

helper_binding* g_helper = nullptr;
bool g_created = false;
int g_width = 0, g_height = 0;
int g_current = 0;
bool g_randomizer = false;
long g_frames = 0;
float g_level = 0.0f;
float g_bars[bar_count] = {};

void log_line(const char* format, ...) {
  const char* path = std::getenv("ZELU_TEST_PLUGIN_LOG");
  if (!path || !*path) return;
  char text[1024];
  std::memcpy(text, "plugin ", 7);
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text + 7, sizeof text - 8, format, args);
  va_end(args);
  if (n < 0) return;
  size_t length = 7 + std::min<size_t>(static_cast<size_t>(n), sizeof text - 9);
  text[length++] = '\n';
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t ignored = ::write(fd, text, length);
  (void)ignored;
  ::close(fd);
}

void release_helper() {
  if (!g_helper) return;
  if (g_helper->library) {
    if (g_helper->YMRA_unregister_me)
      reinterpret_cast<zel_host_unregister_me_fn>(g_helper->YMRA_unregister_me)(g_helper->handle,
                                                                                g_helper->registration);
    dlclose(g_helper->library);
  }
  delete g_helper;
  g_helper = nullptr;
}

// Binds the helper library; 3 when bound and registered, 6 otherwise (with the messages the
// real plug-in prints).
int bind_helper(addon_callbacks_handle* handle, char* addon_path, size_t addon_path_size) {
  if (!g_helper) g_helper = new helper_binding();
  g_helper->handle = handle;
  char path[4096];
  std::snprintf(path, sizeof path, "%s%s", handle->library_path ? handle->library_path : "", ZEL_HOST_HELPER_SUBPATH);
  g_helper->library = dlopen(path, RTLD_LAZY);
  if (!g_helper->library) {
    std::fprintf(stderr, "Unable to load %s\n", dlerror());
    release_helper();
    return 6;
  }
#define ZEL_TEST_RESOLVE(name)                                    \
  g_helper->name = dlsym(g_helper->library, #name);               \
  if (!g_helper->name) {                                          \
    std::fprintf(stderr, "Unable to assign function %s\n", dlerror()); \
    release_helper();                                             \
    return 6;                                                     \
  }
  ZEL_HOST_HELPER_NAMES(ZEL_TEST_RESOLVE)
#undef ZEL_TEST_RESOLVE
  g_helper->registration = reinterpret_cast<zel_host_register_me_fn>(g_helper->YMRA_register_me)(handle);
  if (!g_helper->registration) {
    release_helper();
    return 6;
  }
  char buffer[ZEL_HOST_SETTING_MAX + 16];
  std::memset(buffer, 0, sizeof buffer);
  reinterpret_cast<zel_host_get_setting_fn>(g_helper->YMRA_get_setting)(handle, g_helper->registration,
                                                                         ZEL_HOST_SETTING_ADDON_PATH, buffer);
  buffer[ZEL_HOST_SETTING_MAX - 1] = '\0';
  std::snprintf(addon_path, addon_path_size, "%s", buffer);
  return 3;
}

bool fault(const char* name) {
  const char* f = std::getenv("ZELU_TEST_PLUGIN_FAULT");
  return f && std::strcmp(f, name) == 0;
}

void other_slot(void) {}

void select_preset(int index) {
  g_current = ((index % preset_count) + preset_count) % preset_count;
}

}  // namespace

ZEL_ADDON_API void get_addon(visualisation_function_table* table) {
  log_line("get_addon");
  if (!table) return;
  table->Start = Start;
  table->AudioData = AudioData;
  table->Render = Render;
  table->GetInfo = GetInfo;
  table->OnAction = OnAction;
  table->GetPresets = GetPresets;
  table->GetPreset = GetPreset;
  table->GetSubModules = GetSubModules;
  table->IsLocked = fault("empty-slot") ? nullptr : IsLocked;
  if (fault("host-slot")) table->host_reserved = other_slot;
}

ZEL_ADDON_API int32_t ADDON_Create(addon_callbacks_handle* handle, visualisation_props* props) {
  if (!props) {
    log_line("ADDON_Create props=null -> 4");
    return 4;
  }
  if (!handle) {
    log_line("ADDON_Create handle=null -> 6");
    return 6;
  }
  char addon_path[ZEL_HOST_SETTING_MAX + 16];
  addon_path[0] = '\0';
  int status = bind_helper(handle, addon_path, sizeof addon_path);
  if (status != 3) {
    log_line("ADDON_Create library_path=%s -> %d", handle->library_path ? handle->library_path : "(null)", status);
    return status;
  }
  g_width = props->width;
  g_height = props->height;
  g_current = 0;
  g_randomizer = false;
  g_frames = 0;
  g_created = true;
  glViewport(0, 0, g_width, g_height);
  log_line("ADDON_Create library_path=%s width=%d height=%d addon_path=%s -> 3", handle->library_path, g_width,
           g_height, addon_path);
  return 3;
}

ZEL_ADDON_API void ADDON_Destroy(void) {
  log_line("ADDON_Destroy");
  g_created = false;
  release_helper();
}

ZEL_ADDON_API void ADDON_Stop(void) { log_line("ADDON_Stop"); }
ZEL_ADDON_API int32_t ADDON_GetStatus(void) { return 0; }
ZEL_ADDON_API bool ADDON_HasSettings(void) { return false; }
ZEL_ADDON_API unsigned int ADDON_GetSettings(void) { return 0; }
ZEL_ADDON_API int32_t ADDON_SetSetting(void) { return 0; }
ZEL_ADDON_API void ADDON_FreeSettings(void) {}
ZEL_ADDON_API void ADDON_Announce(void) {}

ZEL_ADDON_API void Start(int32_t channels, int32_t sample_rate, int32_t bits_per_sample, const char* song_name) {
  log_line("Start channels=%d rate=%d bits=%d name=%s", channels, sample_rate, bits_per_sample,
           song_name ? song_name : "(null)");
}

ZEL_ADDON_API void AudioData(const float* wave, int32_t wave_count, const float* spectrum, int32_t spectrum_count) {
  double sum = 0.0;
  int n = wave && wave_count > 0 ? wave_count : 0;
  for (int i = 0; i < n; i++) sum += static_cast<double>(wave[i]) * wave[i];
  g_level = n ? static_cast<float>(std::sqrt(sum / n)) : 0.0f;
  int m = spectrum && spectrum_count > 0 ? spectrum_count : 0;
  for (int b = 0; b < bar_count; b++) {
    int from = b * m / bar_count, to = (b + 1) * m / bar_count;
    float peak = 0.0f;
    for (int k = from; k < to; k++) peak = std::max(peak, spectrum[k]);
    g_bars[b] = peak;
  }
  log_line("AudioData wave=%d spectrum=%d level=%d frame=%ld", wave_count, spectrum_count,
           static_cast<int>(std::lround(g_level * 1000.0f)), g_frames);
}

ZEL_ADDON_API void Render(void) {
  log_line("Render frame=%ld preset=%d", g_frames, g_current);
  g_frames++;
  if (fault("slow")) usleep(100000);
  if (!g_created) return;
  glViewport(0, 0, g_width, g_height);
  glClearColor(std::min(1.0f, g_level * 2.0f), 0.2f + 0.3f * static_cast<float>(g_current),
               g_randomizer ? 0.8f : 0.3f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glColor3f(1.0f, 1.0f, 1.0f);
  glBegin(GL_QUADS);
  for (int b = 0; b < bar_count; b++) {
    float x0 = static_cast<float>(b) / bar_count, x1 = x0 + 0.8f / bar_count;
    float h = std::min(1.0f, g_bars[b] * 2.0f) * 0.25f;
    glVertex2f(x0, 0.0f);
    glVertex2f(x1, 0.0f);
    glVertex2f(x1, h);
    glVertex2f(x0, h);
  }
  glEnd();
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  if (fault("gl-error")) glEnable(0x1234);  // not a capability: GL_INVALID_ENUM
}

ZEL_ADDON_API void GetInfo(visualisation_info* info) {
  log_line("GetInfo");
  if (!info) return;
  info->wants_spectrum = 1;
  info->sync_delay = 0;
}

ZEL_ADDON_API bool OnAction(int64_t action, const void* param) {
  bool result = true;
  switch (action) {
    case ZEL_ACTION_NEXT_PRESET:
      select_preset(g_current + 1);
      break;
    case ZEL_ACTION_PREV_PRESET:
      select_preset(g_current - 1);
      break;
    case ZEL_ACTION_LOAD_PRESET:
      if (!param) {
        result = false;
      } else {
        int32_t index = *static_cast<const int32_t*>(param);
        if (index >= 0 && index < preset_count) g_current = index;
      }
      break;
    case ZEL_ACTION_TOGGLE_RANDOMIZER:
      g_randomizer = !g_randomizer;
      break;
    default:
      result = false;
  }
  if (action == ZEL_ACTION_LOAD_PRESET && param)
    log_line("OnAction code=%lld param=%d frame=%ld -> %d", static_cast<long long>(action),
             *static_cast<const int32_t*>(param), g_frames, result ? 1 : 0);
  else
    log_line("OnAction code=%lld param=%s frame=%ld -> %d", static_cast<long long>(action), param ? "set" : "null",
             g_frames, result ? 1 : 0);
  return result;
}

ZEL_ADDON_API unsigned int GetPresets(char*** presets) {
  log_line("GetPresets");
  if (!presets) return 0;
  if (fault("no-array")) return preset_count;
  char** list = static_cast<char**>(std::malloc(sizeof(char*) * preset_count));
  if (!list) return 0;
  for (int i = 0; i < preset_count; i++) list[i] = strdup(preset_names[i]);
  *presets = list;
  return preset_count;
}

ZEL_ADDON_API unsigned int GetPreset(void) { return static_cast<unsigned int>(g_current); }

ZEL_ADDON_API unsigned int GetSubModules(char***) { return 0; }

ZEL_ADDON_API bool IsLocked(void) { return false; }
