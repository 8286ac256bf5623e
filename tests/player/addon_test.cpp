// The plug-in loaded into the test process as a host loads it (dlopen of the shared library),
// with the stand-in helper library and its variants: the creation results 3, 4 and 6 with their
// exact texts, the helper's calls in order, the entry points' answers, presets and actions, the
// audio hand-over, and every entry point without a manager.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "player_test_support.h"
#include "zel_gl_rig.h"
#include "zel_host_api.h"
#include "zel_manager.h"
#include "zel_statelist.h"

using namespace player_test;

namespace {

// The plug-in's entry points, resolved once.
struct addon {
  // Left open for the rest of the process. The function pointers and variable addresses below
  // point into this library and are valid only while it stays loaded.
  void* library = nullptr;
  zel_addon_get_addon_fn get_addon = nullptr;
  zel_addon_create_fn create = nullptr;
  zel_addon_void_fn destroy = nullptr;
  visualisation_function_table table{};
  // Address of the plug-in's own exported variable, not a copy of its value, so `*manager` shows
  // at any moment whether a manager exists. The same holds for `presets` and `binding`.
  zel_manager** manager = nullptr;
  std::vector<std::string>* presets = nullptr;
  void** binding = nullptr;

  bool load()
  {
    // RTLD_NOW resolves the plug-in's functions here, so an unresolved one fails the load instead
    // of a later call. RTLD_LOCAL keeps its exports out of the global scope, which is why each
    // symbol is looked up through this handle.
    library = dlopen(ZEL_TEST_ADDON, RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    get_addon = reinterpret_cast<zel_addon_get_addon_fn>(dlsym(library, "get_addon"));
    create = reinterpret_cast<zel_addon_create_fn>(dlsym(library, "ADDON_Create"));
    destroy = reinterpret_cast<zel_addon_void_fn>(dlsym(library, "ADDON_Destroy"));
    manager = static_cast<zel_manager**>(dlsym(library, "manager"));
    presets = static_cast<std::vector<std::string>*>(dlsym(library, "g_presets"));
    binding = static_cast<void**>(dlsym(library, "YMRA"));
    // The table is filled only when all six symbols were found; one missing symbol makes the whole
    // load fail, so no test runs into a null entry point unnoticed.
    if (!get_addon || !create || !destroy || !manager || !presets || !binding) return false;
    get_addon(&table);
    return true;
  }
};

// Gives each test the same loaded plug-in. Its globals (manager, presets, binding) therefore carry
// over from one test to the next, and TearDown has to bring them back to a known state.
addon& plugin()
{
  // Mesa's GLX vendor library is unloaded when the test context's display closes at exit, and what
  // it allocated for GLEW's extension query would then be reported as leaked from an unknown
  // module. A reference of our own keeps it, so those allocations stay reachable.
  static void* keep_glx_vendor = dlopen("libGLX_mesa.so.0", RTLD_NOW | RTLD_NOLOAD);
  (void)keep_glx_vendor;
  static addon a;
  // Must come after `a`, which its initialiser uses. The load is tried once and its result kept,
  // so after a failure each later call reports it again.
  static bool loaded = a.load();
  EXPECT_TRUE(loaded) << dlerror();
  return a;
}

class addon_test : public zel_gl_test {
 protected:
  void SetUp() override
  {
    zel_gl_test::SetUp();
    a = &plugin();
    root = temp_folder("addon");
    log_path = root + "/helper.log";
    // Both variables have to be in place before a creation: the helper's load line is already
    // expected in this log, and the folder is what it answers for __addonpath__.
    setenv(ZEL_HOST_ENV_HELPER_LOG, log_path.c_str(), 1);
    setenv(ZEL_HOST_ENV_ADDON_PATH, (root + "/addon").c_str(), 1);
    // The prefixes fix the order of the presets, which are listed by file name: 0 is a_red, 1 is
    // b_green and 2 is c_blue. The tests count on these indices.
    write_file(root + "/addon/resources/visuals_player/a_red.state", solid_state(1, 0, 0));
    write_file(root + "/addon/resources/visuals_player/b_green.state", solid_state(0, 1, 0));
    write_file(root + "/addon/resources/visuals_player/c_blue.state", solid_state(0, 0, 1));
    // Clears the properties the tests do not set, so each test starts from zeros and a 64 by 64
    // picture.
    std::memset(&props, 0, sizeof props);
    props.width = 64;
    props.height = 64;
  }
  void TearDown() override
  {
    // Runs before the base class's TearDown, so the manager goes in the reverse order of the
    // set-up. A test that created nothing or has already destroyed its manager gets here too, so
    // this call has to bear having nothing to do.
    a->destroy();
    // The binding outlives ADDON_Destroy; a failing creation releases it, so the next test
    // starts without one (and its log only holds its own calls).
    setenv(ZEL_HOST_ENV_HELPER_LOG, (root + "/teardown.log").c_str(), 1);
    // Takes up the loader's complaint that this deliberate failure prints, which would otherwise
    // show up in the output of each test.
    std::string ignored;
    create_capturing(ZEL_HOST_LIBRARY_PATH_MISSING, &ignored);
    zel_gl_test::TearDown();
  }

  // The handle and the properties are members of the fixture, so the pointers given to the plug-in
  // hold until the test is over, not just for this call. Only the pointer to the path is stored,
  // so the caller's string has to last as well.
  int32_t create(const char* library_path)
  {
    handle.library_path = library_path;
    handle.host_magic = ZEL_HOST_HANDLE_MAGIC;
    return a->create(&handle, &props);
  }

  // Creation with stderr captured.
  int32_t create_capturing(const char* library_path, std::string* err)
  {
    int32_t result = 0;
    zel_capture_output([&] { result = create(library_path); }, nullptr, err);
    return result;
  }

  // Reads the file anew at each call, so a test can compare the log before and after a step. Only
  // lines ended by a newline count: "a\nb\n" gives two lines, "a\nb" only the first. An empty text
  // gives an empty list.
  std::vector<std::string> log() { return [&] {
    std::vector<std::string> lines;
    std::string text = read_file(log_path), line;
    for (char c : text) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line.push_back(c);
      }
    }
    return lines;
  }(); }

  void frames(int n)
  {
    for (int i = 0; i < n; ++i) a->table.Render();
  }

  // Runs frames until the shown preset is `index` (the fade lasts a second of real time).
  bool wait_for_preset(unsigned int index)
  {
    // 2000 rounds with a 2 ms sleep give at least 4 seconds, well beyond the one-second fade,
    // before the wait is given up.
    for (int i = 0; i < 2000; ++i) {
      frames(1);
      // GetPreset names the incoming state as soon as a switch starts, so the index alone would
      // match at once. Waiting for the pending switch to end as well lets the next request act.
      // Needs a manager, so call it only after a successful creation.
      if (a->table.GetPreset() == index && !(*a->manager)->get_statelist()->switch_pending()) return true;
      usleep(2000);
    }
    return false;
  }

  // Path of the helper file inside a library folder, for tests that open the same file themselves
  // to get the loader's exact words.
  static std::string helper(const char* folder) { return std::string(folder) + ZEL_HOST_HELPER_SUBPATH; }

  addon* a = nullptr;
  std::string root, log_path;
  addon_callbacks_handle handle{};
  visualisation_props props{};
  fresh_home home;
};

TEST_F(addon_test, fills_nine_slots_and_leaves_the_hosts_own)
{
  visualisation_function_table table;
  std::memset(&table, 0, sizeof table);
  // A made-up address that is only compared, not called. It shows that the plug-in leaves this
  // slot as the host set it, while the zeroed slots around it must become non-null.
  table.host_reserved = reinterpret_cast<zel_addon_host_reserved_fn>(0x1234);
  a->get_addon(&table);
  EXPECT_NE(table.Start, nullptr);
  EXPECT_NE(table.AudioData, nullptr);
  EXPECT_NE(table.Render, nullptr);
  EXPECT_NE(table.GetInfo, nullptr);
  EXPECT_NE(table.OnAction, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(table.host_reserved), 0x1234u);
  EXPECT_NE(table.GetPresets, nullptr);
  EXPECT_NE(table.GetPreset, nullptr);
  EXPECT_NE(table.GetSubModules, nullptr);
  EXPECT_NE(table.IsLocked, nullptr);
  // The factories leave the library; what it links (GLEW here) does not. The whole list of
  // exports is checked on the installed plug-in.
  EXPECT_NE(dlsym(a->library, "zel_module_list_factory_create"), nullptr);
  EXPECT_EQ(dlsym(a->library, "glewInit"), nullptr);
  EXPECT_NE(dlsym(a->library, "manager_factory"), nullptr);
  EXPECT_NE(dlsym(a->library, "manager_destroy"), nullptr);
}

TEST_F(addon_test, without_properties_returns_4_and_opens_nothing)
{
  // Calls the entry point directly because `create` passes the properties along. The empty log
  // shows that the refusal comes before the helper library is even loaded.
  EXPECT_EQ(a->create(&handle, nullptr), ZEL_ADDON_STATUS_NEED_SETTINGS);
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(*a->manager, nullptr);
}

TEST_F(addon_test, a_missing_helper_library_returns_6_with_the_loaders_text)
{
  std::string err;
  EXPECT_EQ(create_capturing(ZEL_HOST_LIBRARY_PATH_MISSING, &err), ZEL_ADDON_STATUS_PERMANENT_FAILURE);
  // The loader's own text for the same file.
  EXPECT_EQ(dlopen(helper(ZEL_HOST_LIBRARY_PATH_MISSING).c_str(), RTLD_LAZY), nullptr);
  // Has to be read straight after the failed dlopen, since dlerror reports only the latest error
  // and clears it.
  const std::string loader_text = dlerror();
  EXPECT_EQ(err, "Unable to load " + loader_text + "\n");
  EXPECT_EQ(*a->manager, nullptr);
  EXPECT_EQ(*a->binding, nullptr);
  EXPECT_TRUE(log().empty());
}

TEST_F(addon_test, a_helper_without_a_name_returns_6_and_is_never_registered_with)
{
  std::string err;
  EXPECT_EQ(create_capturing(ZEL_HOST_LIBRARY_PATH_NO_STAT, &err), ZEL_ADDON_STATUS_PERMANENT_FAILURE);
  EXPECT_EQ(*a->binding, nullptr);
  EXPECT_EQ(*a->manager, nullptr);
  // Taken before the test opens the helper library itself further down, as that load would add
  // lines of its own to the file.
  const std::vector<std::string> lines = log();
  // Loaded, closed again (nothing open), never registered with.
  ASSERT_EQ(lines.size(), 2u) << read_file(log_path);
  EXPECT_EQ(lines[0], "helper load variant=no-stat");
  EXPECT_EQ(lines[1], "helper unload open-registrations=0");
  void* h = dlopen(helper(ZEL_HOST_LIBRARY_PATH_NO_STAT).c_str(), RTLD_LAZY);
  ASSERT_NE(h, nullptr);
  // Clears any older error, so that the text read after the dlsym call belongs to that call.
  dlerror();
  EXPECT_EQ(dlsym(h, "YMRA_stat_file"), nullptr);
  // Read before dlclose, which is itself a loader call and could replace the message.
  const std::string loader_text = dlerror();
  dlclose(h);
  EXPECT_EQ(err, "Unable to assign function " + loader_text + "\n");
  EXPECT_NE(err.find("YMRA_stat_file"), std::string::npos);
}

TEST_F(addon_test, a_refused_registration_returns_6_silently_and_is_not_undone)
{
  std::string err;
  EXPECT_EQ(create_capturing(ZEL_HOST_LIBRARY_PATH_REFUSE, &err), ZEL_ADDON_STATUS_PERMANENT_FAILURE);
  EXPECT_EQ(err, "");
  const std::vector<std::string> lines = log();
  // Exactly three lines: there is no unregister call between the refusal and the unload.
  ASSERT_EQ(lines.size(), 3u) << read_file(log_path);
  EXPECT_EQ(lines[0], "helper load variant=refuse");
  EXPECT_EQ(lines[1], "helper YMRA_register_me handle=set -> refused");
  EXPECT_EQ(lines[2], "helper unload open-registrations=0");
  EXPECT_EQ(*a->binding, nullptr);
}

TEST_F(addon_test, a_null_handle_returns_6)
{
  std::string err;
  int32_t result = 0;
  zel_capture_output([&] { result = a->create(nullptr, &props); }, nullptr, &err);
  EXPECT_EQ(result, ZEL_ADDON_STATUS_PERMANENT_FAILURE);
  EXPECT_EQ(err.rfind("Unable to load ", 0), 0u) << err;
  // Second case: a handle that exists but has no path. It must end with the same result as a
  // missing handle, and again without a manager.
  handle.library_path = nullptr;
  zel_capture_output([&] { result = a->create(&handle, &props); }, nullptr, &err);
  EXPECT_EQ(result, ZEL_ADDON_STATUS_PERMANENT_FAILURE);
  EXPECT_EQ(*a->manager, nullptr);
}

TEST_F(addon_test, creation_registers_reads_the_folder_and_lists_presets)
{
  // Differs from the fixture's 64 by 64, so the viewport read below can only match if creation
  // used these properties.
  props.width = 1280;
  props.height = 720;
  ASSERT_EQ(create(ZEL_HOST_LIBRARY_PATH), ZEL_ADDON_STATUS_OK);
  const std::vector<std::string> lines = log();
  ASSERT_EQ(lines.size(), 3u) << read_file(log_path);
  EXPECT_EQ(lines[0], "helper load variant=normal");
  EXPECT_EQ(lines[1], "helper YMRA_register_me handle=set -> accepted");
  EXPECT_EQ(lines[2], "helper YMRA_get_setting handle=ok registration=ok name=__addonpath__ -> written " + root + "/addon");
  ASSERT_NE(*a->manager, nullptr);
  EXPECT_NE(*a->binding, nullptr);

  // The presets: one per state file (the tree's system data holds no visuals_player).
  const std::vector<std::string> expected = {"a_red", "b_green", "c_blue"};
  EXPECT_EQ(*a->presets, expected);
  char** list = nullptr;
  ASSERT_EQ(a->table.GetPresets(&list), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(std::string(list[i]), expected[i]);
    EXPECT_NE(list[i], (*a->presets)[i].c_str());  // a copy of its own
    // The caller owns what GetPresets hands out: each string is freed first, then the array that
    // holds them.
    free(list[i]);
  }
  free(list);

  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[0], 0);
  EXPECT_EQ(viewport[1], 0);
  EXPECT_EQ(viewport[2], 1280);
  EXPECT_EQ(viewport[3], 720);

  // Starts both fields at -1, a value the plug-in is not expected to give, so a `sync_delay` of 0
  // proves that it was written.
  visualisation_info info{-1, -1};
  a->table.GetInfo(&info);
  EXPECT_EQ(info.wants_spectrum, 1);
  EXPECT_EQ(info.sync_delay, 0);
  char** names = nullptr;
  EXPECT_EQ(a->table.GetSubModules(&names), 0u);
  EXPECT_FALSE(a->table.IsLocked());
  // A null pointer must be accepted; the check is simply that the call returns.
  a->table.GetInfo(nullptr);
  // No state is loaded before the first frame.
  EXPECT_EQ((*a->manager)->get_engine_num_modules(), 0);
}

TEST_F(addon_test, sizes_of_zero_or_less_count_as_one)
{
  props.width = 0;
  // A negative height beside a zero width covers both kinds of unusable size in one creation.
  props.height = -20;
  ASSERT_EQ(create(ZEL_HOST_LIBRARY_PATH), ZEL_ADDON_STATUS_OK);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 1);
  EXPECT_EQ(viewport[3], 1);
}

TEST_F(addon_test, an_empty_preset_list_is_not_written_out)
{
  setenv(ZEL_HOST_ENV_ADDON_PATH, (root + "/nothing").c_str(), 1);
  ASSERT_EQ(create(ZEL_HOST_LIBRARY_PATH), ZEL_ADDON_STATUS_OK);
  // A marker address that is not dereferenced. With no presets the call must return 0 and leave
  // the host's pointer alone, so a host may not free the list without looking at the count.
  char** untouched = reinterpret_cast<char**>(0x42);
  EXPECT_EQ(a->table.GetPresets(&untouched), 0u);
  EXPECT_EQ(untouched, reinterpret_cast<char**>(0x42));
  // With no state shown the answer is the number of presets, here 0, and not the index of a first
  // preset. With three presets kept and none shown it is 3, as the test of ADDON_Destroy expects.
  EXPECT_EQ(a->table.GetPreset(), 0u);
  frames(3);  // no states: frames do nothing
}

TEST_F(addon_test, a_host_that_gives_no_folder_gets_no_resource_states)
{
  // The helper then answers "unset". Creation still succeeds, only without presets.
  unsetenv(ZEL_HOST_ENV_ADDON_PATH);
  ASSERT_EQ(create(ZEL_HOST_LIBRARY_PATH), ZEL_ADDON_STATUS_OK);
  const std::vector<std::string> lines = log();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "helper YMRA_get_setting handle=ok registration=ok name=__addonpath__ -> unset");
  EXPECT_TRUE(a->presets->empty());
}

TEST_F(addon_test, actions_follow_the_table)
{
  ASSERT_EQ(create(ZEL_HOST_LIBRARY_PATH), ZEL_ADDON_STATUS_OK);
  // The states are loaded and the first one picked in the first frame, so there is nothing to
  // switch between before it.
  frames(1);
  const unsigned int first = a->table.GetPreset();
  // 3 would mean that none of the three presets is shown. Which of them comes first is left open,
  // so the indices below are worked out from `first`.
  ASSERT_LT(first, 3u);
  zel_statelist* list = (*a->manager)->get_statelist();

  // Loading a preset needs an index to read; without one the action is refused and no switch
  // starts.
  EXPECT_FALSE(a->table.OnAction(ZEL_ACTION_LOAD_PRESET, nullptr));
  EXPECT_FALSE(list->switch_pending());
  // Codes outside the four actions handled here. The index they carry is valid, so it is the code
  // that gets them refused.
  for (int64_t code : {0, 4, 6, 7, 100, -1}) {
    int32_t index = 1;
    EXPECT_FALSE(a->table.OnAction(code, &index)) << code;
  }
  EXPECT_FALSE(list->switch_pending());

  EXPECT_TRUE(a->table.OnAction(ZEL_ACTION_NEXT_PRESET, nullptr));
  // Next wraps round at the end of the list: from preset 2 it goes to (2 + 1) % 3 = 0.
  EXPECT_EQ(a->table.GetPreset(), (first + 1) % 3);  // the incoming state during the switch
  ASSERT_TRUE(wait_for_preset((first + 1) % 3));
  EXPECT_TRUE(a->table.OnAction(ZEL_ACTION_PREV_PRESET, nullptr));
  ASSERT_TRUE(wait_for_preset(first));

  // The fade back to `first` is over by now, and adding 2 gives a preset other than the shown one.
  // With `first` at 1 the target is (1 + 2) % 3 = 0.
  const int32_t target = static_cast<int32_t>((first + 2) % 3);
  EXPECT_TRUE(a->table.OnAction(ZEL_ACTION_LOAD_PRESET, &target));
  ASSERT_TRUE(wait_for_preset(static_cast<unsigned int>(target)));

  const bool before = (*a->manager)->get_randomizer_status();
  EXPECT_TRUE(a->table.OnAction(ZEL_ACTION_TOGGLE_RANDOMIZER, nullptr));
  EXPECT_NE((*a->manager)->get_randomizer_status(), before);
}

TEST_F(addon_test, a_preset_whose_state_failed_is_skipped_and_indices_stay_by_file)
{
  // Sorts between a_red and b_green, so the broken file takes index 1 and moves b_green to 2 and
  // c_blue to 3.
  write_file(root + "/addon/resources/visuals_player/b_broken.state", broken_state());
  ASSERT_EQ(create(ZEL_HOST_LIBRARY_PATH), ZEL_ADDON_STATUS_OK);
  const std::vector<std::string> expected = {"a_red", "b_broken", "b_green", "c_blue"};
  EXPECT_EQ(*a->presets, expected);
  std::string out;
  zel_statelist* list = (*a->manager)->get_statelist();
  // The broken state is left out once loading ahead (or the start) has tried it.
  zel_capture_output(
      [&] {
        frames(1);
        // Loading ahead goes on over several frames. At most 200 more are run, so a state list
        // that does not finish fails the check below instead of hanging the test.
        for (int i = 0; i < 200 && !list->preload_done; ++i) frames(1);
      },
      &out, nullptr);
  ASSERT_EQ(list->states.size(), 3u);
  // Preset 3 is c_blue, though only three states are left.
  int32_t blue = 3;
  // The first state picked may already be c_blue, in which case there is no switch to ask for.
  if (a->table.GetPreset() != 3u) {
    EXPECT_TRUE(a->table.OnAction(ZEL_ACTION_LOAD_PRESET, &blue));
    ASSERT_TRUE(wait_for_preset(3));
  }
  // Checks the file the state list really shows, so a wrong mapping from preset to state cannot
  // hide behind a matching index.
  EXPECT_NE(std::string(zel_string(list->get_meta_visual_filename()).zero_add()).find("c_blue"), std::string::npos);
  int32_t broken = 1;
  // The action counts as handled and returns true, yet no switch starts and c_blue stays the shown
  // preset.
  EXPECT_TRUE(a->table.OnAction(ZEL_ACTION_LOAD_PRESET, &broken));
  EXPECT_FALSE(list->switch_pending());
  EXPECT_EQ(a->table.GetPreset(), 3u);
}

TEST_F(addon_test, audio_blocks_keep_the_arrays_at_their_longest)
{
  ASSERT_EQ(create(ZEL_HOST_LIBRARY_PATH), ZEL_ADDON_STATUS_OK);
  frames(1);
  zel_statelist* list = (*a->manager)->get_statelist();
  // Puts the arguments in AudioData's order and gives the wave and the spectrum the same length.
  // The state list's own two arrays are passed as well, so that what arrives there can be
  // compared.
  run_audio_block_table([&](const float* wave, const float* spectrum,
                            int count) { a->table.AudioData(wave, count, spectrum, count); },
                        list->sound_wave, list->sound_freq);
  // Draws with the arrays as the last block left them.
  frames(2);
}

TEST_F(addon_test, a_second_creation_releases_the_first)
{
  ASSERT_EQ(create(ZEL_HOST_LIBRARY_PATH), ZEL_ADDON_STATUS_OK);
  frames(2);
  zel_manager* first = *a->manager;
  ASSERT_EQ(create(ZEL_HOST_LIBRARY_PATH), ZEL_ADDON_STATUS_OK);
  EXPECT_NE(*a->manager, nullptr);
  (void)first;
  const std::vector<std::string> lines = log();
  // Three lines from the first creation, two for releasing it and three from the second. The old
  // binding is unregistered and unloaded before the helper is loaded again.
  ASSERT_EQ(lines.size(), 8u) << read_file(log_path);
  EXPECT_EQ(lines[3], "helper YMRA_unregister_me handle=ok registration=ok -> done");
  EXPECT_EQ(lines[4], "helper unload open-registrations=0");
  EXPECT_EQ(lines[5], "helper load variant=normal");
  EXPECT_EQ(lines[6], "helper YMRA_register_me handle=set -> accepted");
  frames(2);
}

TEST_F(addon_test, destroy_keeps_the_binding_and_every_entry_point_is_harmless_afterwards)
{
  ASSERT_EQ(create(ZEL_HOST_LIBRARY_PATH), ZEL_ADDON_STATUS_OK);
  frames(2);
  a->destroy();
  EXPECT_EQ(*a->manager, nullptr);
  EXPECT_NE(*a->binding, nullptr);  // left open and registered
  a->destroy();                     // twice: nothing
  const size_t logged = log().size();
  // Still only the three lines of the creation: neither ADDON_Destroy call reached the helper.
  EXPECT_EQ(logged, 3u);

  frames(2);
  const float wave[4] = {1, 2, 3, 4};
  a->table.AudioData(wave, 4, wave, 4);
  EXPECT_FALSE(a->table.OnAction(ZEL_ACTION_NEXT_PRESET, nullptr));
  int32_t index = 0;
  // Index 0 is a valid preset, so the refusal comes from the missing manager and not from the
  // parameter.
  EXPECT_FALSE(a->table.OnAction(ZEL_ACTION_LOAD_PRESET, &index));
  EXPECT_EQ(a->table.GetPreset(), 3u);  // the presets are kept; none is shown
  char** list = nullptr;
  EXPECT_EQ(a->table.GetPresets(&list), 3u);
  for (int i = 0; i < 3; ++i) free(list[i]);
  free(list);
  a->table.Start(1, 44100, 32, "song");
  // None of the calls made without a manager went to the helper, although its registration is
  // still open.
  EXPECT_EQ(log().size(), logged);
}

}  // namespace
