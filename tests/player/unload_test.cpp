// A host that loads and unloads the plug-in again and again: every cycle opens the library,
// creates the add-on, renders a few frames with audio, destroys it and closes the library, which
// must really go. Nothing may be left behind: no leak (checked by the leak sanitizer at the end
// in the sanitizer build) and no growth of the resident memory.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "player_test_support.h"
#include "zel_gl_rig.h"
#include "zel_host_api.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define ZEL_TEST_LEAK_CHECK 1
#endif

using namespace player_test;

namespace {

long resident_kib()
{
  long pages_total = 0, pages_resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
  std::fclose(f);
  return pages_resident * (sysconf(_SC_PAGESIZE) / 1024);
}

class unload_test : public zel_gl_test {
 protected:
  // One host session: open, create, frames with audio, destroy, close. False when a step failed.
  bool cycle(const std::string& addon_path, int frames = 4)
  {
    void* library = dlopen(ZEL_TEST_ADDON, RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    auto get_addon = reinterpret_cast<zel_addon_get_addon_fn>(dlsym(library, "get_addon"));
    auto create = reinterpret_cast<zel_addon_create_fn>(dlsym(library, "ADDON_Create"));
    auto destroy = reinterpret_cast<zel_addon_void_fn>(dlsym(library, "ADDON_Destroy"));
    if (!get_addon || !create || !destroy) return false;
    visualisation_function_table table{};
    get_addon(&table);
    addon_callbacks_handle handle{};
    handle.library_path = ZEL_HOST_LIBRARY_PATH;
    handle.host_magic = ZEL_HOST_HANDLE_MAGIC;
    visualisation_props props{};
    props.width = window_width;
    props.height = window_height;
    setenv(ZEL_HOST_ENV_ADDON_PATH, addon_path.c_str(), 1);
    if (create(&handle, &props) != ZEL_ADDON_STATUS_OK) return false;
    std::vector<float> wave(512, 0.25f), spectrum(256, 0.5f);
    for (int frame = 0; frame < frames; ++frame) {
      table.AudioData(wave.data(), 512, spectrum.data(), 256);
      table.Render();
      if (frame == 1) table.OnAction(ZEL_ACTION_NEXT_PRESET, nullptr);
    }
    destroy();
    if (dlclose(library) != 0) return false;
    // Really gone, not kept by anything of its own.
    void* still = dlopen(ZEL_TEST_ADDON, RTLD_NOW | RTLD_NOLOAD);
    if (still) {
      dlclose(still);
      ADD_FAILURE() << "the plug-in stayed loaded after dlclose";
      return false;
    }
    return true;
  }
  // Libraries a host keeps loaded whatever the plug-in does, held for the process's life.
  static void keep_system_libraries()
  {
    // Mesa's GLX vendor library stays loaded (see the add-on test), so what it holds stays reachable.
    static void* keep_glx_vendor = dlopen("libGLX_mesa.so.0", RTLD_NOW | RTLD_NOLOAD);
    (void)keep_glx_vendor;
    // ALSA parses its configuration once per load into memory it never frees (the MIDI input asks
    // for the sequencer whenever the registry is made): a host that plays sound keeps it loaded.
    static void* keep_alsa = dlopen("libasound.so.2", RTLD_NOW);
    (void)keep_alsa;
  }

  fresh_home home;
};

TEST_F(unload_test, fifty_load_and_unload_cycles_leave_nothing_behind)
{
  keep_system_libraries();
  // Two small bundled states: their parameter sequences and the faders' textures fill the
  // process-wide records.
  const std::string root = temp_folder("unload");
  for (const char* state : {"kaleido_bloom.state", "wave_rosette.state"})
    write_file(root + "/addon/resources/visuals_player/" + state,
               read_file(std::string(ZEL_SOURCE_ROOT) + "/player/resources/visuals_player/" + state));
  setenv(ZEL_HOST_ENV_HELPER_LOG, (root + "/helper.log").c_str(), 1);

  // Resident memory after each cycle, with the allocator's free memory given back first (what
  // it keeps for reuse is no leak).
  std::vector<long> resident;
  // The cycles' output is not captured: a sanitizer's report from inside a cycle ends the process
  // and must reach the log.
  // Not counted: a fade frame hands the driver two pictures at once (the incoming one is
  // drawn while the outgoing one is issued), and the first time that happens it makes a
  // second scene of its own, kept for the GL context's life; that may be in any of the
  // first few cycles (on a loaded machine it has come as late as the fourth).
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(cycle(root + "/addon")) << "warm-up cycle " << i;
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(cycle(root + "/addon")) << "cycle " << i;
    malloc_trim(0);
    resident.push_back(resident_kib());
  }
#if defined(ZEL_TEST_LEAK_CHECK)
  // The sanitizer keeps freed memory in quarantine, so only its leak check speaks here.
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#else
  // The driver's caches make single readings jump by several MiB: the least of the first ten
  // cycles against the least of the last ten.
  const long first = *std::min_element(resident.begin(), resident.begin() + 10);
  const long last = *std::min_element(resident.end() - 10, resident.end());
  std::string all;
  for (long r : resident) all += " " + std::to_string(r);
  EXPECT_LT(last - first, 4 * 1024) << "resident memory grew from " << first << " KiB to " << last << " KiB:" << all;
#endif
}

size_t count_of(const std::string& text, const std::string& part)
{
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// A bundled state that draws another state through a state loader (gem_chamber, with the part
// its package carries) builds a nested engine on the host's render thread: nothing of that may
// keep the library mapped (a thread-local object with a destructor on that thread did, in every
// cycle).
TEST_F(unload_test, a_bundled_state_that_nests_another_lets_the_library_go)
{
  keep_system_libraries();
  const std::string root = temp_folder("unload-nested");
  const std::string package =
      read_file(std::string(ZEL_PLAYER_BUILD_DIR) + "/resources/visuals_player/gem_chamber.zel");
  ASSERT_FALSE(package.empty());
  write_file(root + "/addon/resources/visuals_player/gem_chamber.zel", package);
  setenv(ZEL_HOST_ENV_HELPER_LOG, (root + "/helper.log").c_str(), 1);
  // The plug-in then logs every engine it starts, and tells what its modules complain of.
  setenv("ZELU_VERBOSE", "1", 1);
  const int cycles = 3;
  std::string out, err;
  zel_capture_output(
      [&] {
        // Enough frames for the state to load and draw its nested state.
        for (int i = 0; i < cycles; ++i) ASSERT_TRUE(cycle(root + "/addon", 60)) << "cycle " << i;
      },
      &out, &err);
  unsetenv("ZELU_VERBOSE");
  ASSERT_EQ(count_of(out, "loading state: " + root + "/addon/resources/visuals_player/gem_chamber.zel"),
            static_cast<size_t>(cycles))
      << out;
  // Every cycle starts an engine for each fader, one for the state and one for the state it
  // nests, and the loader does not complain.
  const size_t faders = count_of(out, "initializing fader ");
  EXPECT_EQ(count_of(err, ": trying to add screen"), faders + 2 * cycles) << out << err;
  EXPECT_EQ(count_of(err, "component backdrop:"), 0u) << err;
}

}  // namespace
