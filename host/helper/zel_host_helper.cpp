// Stand-in for the media-centre host's helper library, the one an add-on loads by path to
// register with the host and to read its settings. It exports every name an add-on resolves;
// it answers registration, unregistration and the "__addonpath__" setting, and aborts with a
// clear message on every other name, which an add-on must never call.
//
// Each call it receives is appended as one line to the file named by ZELU_HOST_HELPER_LOG, so a
// test can check the order in which an add-on uses it (see host/README.md for the lines).
//
// Variants built from this file (each installed in its own library folder):
//   ZEL_HOST_HELPER_OMIT_STAT_FILE        YMRA_stat_file is not exported
//   ZEL_HOST_HELPER_REFUSE_REGISTRATION   YMRA_register_me refuses (returns null)

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "zel_host_api.h"

#if defined(ZEL_HOST_HELPER_OMIT_STAT_FILE)
#define ZEL_HOST_HELPER_VARIANT "no-stat"
#elif defined(ZEL_HOST_HELPER_REFUSE_REGISTRATION)
#define ZEL_HOST_HELPER_VARIANT "refuse"
#else
#define ZEL_HOST_HELPER_VARIANT "normal"
#endif

namespace {

struct registration_record {
  char tag[16];
};

// One registration token for the whole library: its address is what register_me hands out.
registration_record g_token = {"zelu-host-reg"};

std::mutex g_mutex;
const void* g_registered_handle = nullptr;  // the handle of the last accepted registration
int g_open_registrations = 0;

// Appends one line to the call log. Opened per line with O_APPEND so lines from the helper and
// from other writers of the same file (the test plug-in) interleave whole, and nothing is lost
// when the process aborts right after.
void log_line(const std::string& text) {
  const char* path = std::getenv(ZEL_HOST_ENV_HELPER_LOG);
  if (!path || !*path) return;
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string line = "helper " + text + "\n";
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  ::close(fd);
}

const char* handle_word(const void* handle) {
  if (!handle) return "null";
  return handle == g_registered_handle ? "ok" : "other";
}

const char* registration_word(const void* registration) {
  if (!registration) return "null";
  if (registration != &g_token) return "unknown";
  return g_open_registrations > 0 ? "ok" : "stale";
}

[[noreturn]] void refuse_call(const char* name) {
  log_line(std::string(name) + " -> abort");
  std::fprintf(stderr,
               "zelu host helper: %s was called, but an add-on must never call it "
               "(only YMRA_register_me, YMRA_get_setting and YMRA_unregister_me are answered)\n",
               name);
  std::fflush(stderr);
  std::abort();
}

struct load_reporter {
  load_reporter() { log_line("load variant=" ZEL_HOST_HELPER_VARIANT); }
  ~load_reporter() {
    int open;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      open = g_open_registrations;
    }
    // snprintf, not std::to_string: the latter brings a unique symbol that would keep the
    // library from ever being unloaded, and tests check that an add-on closes it.
    char line[64];
    std::snprintf(line, sizeof line, "unload open-registrations=%d", open);
    log_line(line);
  }
};
load_reporter g_load_reporter;

}  // namespace

ZEL_HOST_HELPER_API void* YMRA_register_me(void* host_handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!host_handle) {
    log_line("YMRA_register_me handle=null -> refused");
    return nullptr;
  }
#ifdef ZEL_HOST_HELPER_REFUSE_REGISTRATION
  log_line("YMRA_register_me handle=set -> refused");
  return nullptr;
#else
  g_registered_handle = host_handle;
  g_open_registrations++;
  log_line("YMRA_register_me handle=set -> accepted");
  return &g_token;
#endif
}

ZEL_HOST_HELPER_API bool YMRA_get_setting(void* host_handle, void* registration, const char* name, void* buffer) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string line = std::string("YMRA_get_setting handle=") + handle_word(host_handle) +
                     " registration=" + registration_word(registration) + " name=" + (name ? name : "(null)");
  if (!buffer) {
    log_line(line + " buffer=null -> refused");
    return false;
  }
  char* out = static_cast<char*>(buffer);
  out[0] = '\0';
  if (!host_handle || host_handle != g_registered_handle || registration != &g_token || g_open_registrations <= 0) {
    log_line(line + " -> refused");
    return false;
  }
  if (!name || std::strcmp(name, ZEL_HOST_SETTING_ADDON_PATH) != 0) {
    log_line(line + " -> unknown");
    return false;
  }
  const char* value = std::getenv(ZEL_HOST_ENV_ADDON_PATH);
  if (!value) {
    log_line(line + " -> unset");
    return false;
  }
  size_t length = std::strlen(value);
  if (length + 1 > ZEL_HOST_SETTING_MAX) {
    log_line(line + " -> too-long");
    return false;
  }
  std::memcpy(out, value, length + 1);
  log_line(line + " -> written " + value);
  return true;
}

ZEL_HOST_HELPER_API void YMRA_unregister_me(void* host_handle, void* registration) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string line = std::string("YMRA_unregister_me handle=") + handle_word(host_handle) +
                     " registration=" + registration_word(registration);
  if (registration == &g_token && g_open_registrations > 0 && host_handle && host_handle == g_registered_handle) {
    g_open_registrations--;
    if (g_open_registrations == 0) g_registered_handle = nullptr;
    log_line(line + " -> done");
  } else {
    log_line(line + " -> ignored");
  }
}

// Every other name: resolved by an add-on, never to be called.
#define ZEL_HOST_HELPER_REFUSED(name) \
  ZEL_HOST_HELPER_API void name(void) { refuse_call(#name); }

ZEL_HOST_HELPER_REFUSED(YMRA_log)
ZEL_HOST_HELPER_REFUSED(YMRA_queue_notification)
ZEL_HOST_HELPER_REFUSED(YMRA_wake_on_lan)
ZEL_HOST_HELPER_REFUSED(YMRA_unknown_to_utf8)
ZEL_HOST_HELPER_REFUSED(YMRA_get_localized_string)
ZEL_HOST_HELPER_REFUSED(YMRA_free_string)
ZEL_HOST_HELPER_REFUSED(YMRA_get_dvd_menu_language)
ZEL_HOST_HELPER_REFUSED(YMRA_open_file)
ZEL_HOST_HELPER_REFUSED(YMRA_open_file_for_write)
ZEL_HOST_HELPER_REFUSED(YMRA_read_file)
ZEL_HOST_HELPER_REFUSED(YMRA_read_file_string)
ZEL_HOST_HELPER_REFUSED(YMRA_write_file)
ZEL_HOST_HELPER_REFUSED(YMRA_flush_file)
ZEL_HOST_HELPER_REFUSED(YMRA_seek_file)
ZEL_HOST_HELPER_REFUSED(YMRA_truncate_file)
ZEL_HOST_HELPER_REFUSED(YMRA_get_file_position)
ZEL_HOST_HELPER_REFUSED(YMRA_get_file_length)
ZEL_HOST_HELPER_REFUSED(YMRA_close_file)
ZEL_HOST_HELPER_REFUSED(YMRA_get_file_chunk_size)
ZEL_HOST_HELPER_REFUSED(YMRA_file_exists)
#ifndef ZEL_HOST_HELPER_OMIT_STAT_FILE
ZEL_HOST_HELPER_REFUSED(YMRA_stat_file)
#endif
ZEL_HOST_HELPER_REFUSED(YMRA_delete_file)
ZEL_HOST_HELPER_REFUSED(YMRA_can_open_directory)
ZEL_HOST_HELPER_REFUSED(YMRA_create_directory)
ZEL_HOST_HELPER_REFUSED(YMRA_directory_exists)
ZEL_HOST_HELPER_REFUSED(YMRA_remove_directory)
