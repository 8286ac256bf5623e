// The manager without frames: initialisation, the sound-type argument, the forwarded lists.
#include <gtest/gtest.h>

#include "core/zel_engine.h"
#include "foundation/zel_argvector.h"
#include "player_test_support.h"
#include "zel_manager.h"
#include "zel_statelist.h"

using namespace player_test;

namespace {

// Counts exact, whole-string matches in the process-wide argument vector. That vector is a
// singleton which outlives each manager, so an argument added by one test is still there for later
// tests in the same process.
int count_argument(const char* text)
{
  int n = 0;
  const zel_string argument(text);
  zel_argvector& a = zel_argvector::instance;
  for (uint64_t i = 0; i < a.arguments.used; ++i) n += a.arguments.elements[i] == argument ? 1 : 0;
  return n;
}

TEST(manager, data_path_defaults_to_the_install_prefix_with_a_slash)
{
  fresh_home home;
  zel_manager m;
  m.init(nullptr, nullptr);
  EXPECT_EQ(str(m.get_statelist()->visual_path), "/usr/share/zelu/");
  EXPECT_NE(m.get_module_list(), nullptr);

  // A path given without a trailing slash must come back with one, so that names can be appended
  // to visual_path directly. The sound type is kept as given, even when it is not a recognised
  // one.
  zel_manager given;
  given.init("/usr/share/zelu", "x");
  EXPECT_EQ(str(given.get_statelist()->visual_path), "/usr/share/zelu/");
  EXPECT_EQ(str(given.get_statelist()->sound_type), "x");
}

// The shader library reads the plug-in configuration folder of the data folder the manager was
// given: its shader files are modules of the manager's registry, with or without the slash.
TEST(manager, offers_the_shader_files_of_its_data_folder)
{
  fresh_home home;
  const std::string root = temp_folder("shaders");
  const std::string shader = "void main(void) { gl_Position = ftransform(); }\n*****\nvoid main(void) { gl_FragColor = vec4(1.0); }\n";
  write_file(root + "/plugin-config/render.glsl/flat.glsl", shader);
  write_file(root + "/plugin-config/render.glsl/deep/white.glsl", shader);
  // Both spellings of the folder must give the same modules; a missing or doubled separator would
  // show up as a shader not found.
  for (const std::string& path : {root, root + "/"}) {
    SCOPED_TRACE(path);
    zel_manager m;
    m.init(path.c_str(), nullptr);
    ASSERT_NE(m.get_module_list(), nullptr);
    EXPECT_TRUE(m.get_module_list()->find(zel_string("renderers;shaders;flat")));
    // A sub-folder becomes one more part of the identifier: deep/white.glsl is listed as
    // deep;white.
    EXPECT_TRUE(m.get_module_list()->find(zel_string("renderers;shaders;deep;white")));
    EXPECT_TRUE(m.get_module_list()->find(zel_string("renderers;shaders;glsl_loader")));
  }
  // A folder without shader files offers the generic loader only.
  zel_manager bare;
  bare.init(temp_folder("bare").c_str(), nullptr);
  EXPECT_FALSE(bare.get_module_list()->find(zel_string("renderers;shaders;flat")));
  EXPECT_TRUE(bare.get_module_list()->find(zel_string("renderers;shaders;glsl_loader")));
}

// The match is exact: a capital letter, a trailing space, a shortened word, an empty string and
// null all leave the argument vector as it was.
TEST(manager, only_media_player_adds_the_sound_argument_and_only_once)
{
  fresh_home home;
  // Taken as a baseline rather than assumed to be 0, because an earlier test in this process may
  // already have added the argument.
  const int before = count_argument("-sound_type_media_player");
  for (const char* type : {"Media_player", "media_player ", "media", ""}) {
    zel_manager m;
    m.init(home.home.c_str(), type);
    EXPECT_EQ(count_argument("-sound_type_media_player"), before) << "'" << type << "'";
  }
  {
    zel_manager m;
    m.init(home.home.c_str(), nullptr);
    EXPECT_EQ(count_argument("-sound_type_media_player"), before);
  }
  zel_manager first;
  first.init(home.home.c_str(), "media_player");
  // Holds for either baseline: from 0 the argument is added, from 1 it is not added again.
  EXPECT_EQ(count_argument("-sound_type_media_player"), 1);
  zel_manager second;
  second.init(home.home.c_str(), "media_player");
  EXPECT_EQ(count_argument("-sound_type_media_player"), 1);
}

TEST(manager, lists_and_answers_before_the_first_frame)
{
  fresh_home home;
  const std::string root = temp_folder("mgr");
  // The one-byte files are not real packages; they are enough because the test only lists states
  // and expects none to be loaded.
  write_file(root + "/data/visuals_player/b.zel", "x");
  write_file(root + "/res/visuals_player/a.zel", "x");
  zel_manager m;
  m.set_option_preload_all(true);  // allowed before init: only a flag
  m.init((root + "/data").c_str(), "media_player");
  EXPECT_TRUE(m.get_statelist()->option_preload_all);
  // A null path is accepted and adds nothing, so the count stays at the one file from the data
  // folder.
  m.add_visual_path(nullptr);
  EXPECT_EQ(m.get_visual_filenames().size(), 1u);
  m.add_visual_path((root + "/res").c_str());
  const std::vector<std::string> names = m.get_visual_filenames();
  ASSERT_EQ(names.size(), 2u);
  // The data folder's b.zel comes before the added folder's a.zel, so the list is not ordered by
  // bare file name.
  EXPECT_EQ(names[0], root + "/data/visuals_player/b.zel");
  EXPECT_EQ(names[1], root + "/res/visuals_player/a.zel");
  EXPECT_EQ(m.get_engine_num_modules(), 0);
  EXPECT_EQ(m.get_meta_visual_name(), "");
  // Entry 0 is already the selected one, so its file name is known while the visual's name is
  // still empty.
  EXPECT_EQ(m.get_meta_visual_filename(), root + "/data/visuals_player/b.zel");
  EXPECT_EQ(m.visual_loading(), "");
  EXPECT_TRUE(m.get_randomizer_status());
  m.toggle_randomizer();
  EXPECT_FALSE(m.get_randomizer_status());
  m.set_randomizer(true);
  EXPECT_TRUE(m.get_randomizer_status());
  // Requests before the first frame change nothing: the first frame picks the state.
  m.next_visual();
  // Index 1 is valid here, so a request that took effect would move selected_state off 0.
  m.pick_visual(1);
  m.pick_random_visual();
  EXPECT_EQ(m.get_statelist()->selected_state, 0u);
  EXPECT_EQ(m.get_statelist()->states[0]->engine, nullptr);
  // Audio before the first frame is dropped.
  const float wave[4] = {1, 2, 3, 4};
  m.set_sound_wave(wave, 4);
  m.set_sound_freq(wave, 4);
  EXPECT_EQ(m.get_statelist()->sound_wave.array.used, 0u);
}

TEST(manager, empty_lists_and_destruction_without_init)
{
  fresh_home home;
  zel_manager m;
  m.init(temp_folder("empty").c_str(), "media_player");
  EXPECT_TRUE(m.get_visual_filenames().empty());
  EXPECT_EQ(m.get_fx_level(), 1.0f);
  EXPECT_EQ(m.get_speed(), 1.0f);
  // With no state to act on, these calls only have to return; the resulting values are not
  // checked.
  m.inc_fx_level();
  m.inc_speed();
  // Freeing null must be harmless.
  zel_manager_free(nullptr);
  zel_manager_free(zel_manager_create());  // never initialised: only its state list goes
}

}  // namespace
