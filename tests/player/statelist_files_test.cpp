// The state list without frames: finding state files, the records built from them, the per-state
// speed and fx level, and the fx-level files in the home folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <cmath>
#include <string>

#include "player_test_support.h"
#include "zel_statelist.h"

using namespace player_test;

namespace {

// Each test writes its files first and calls make() afterwards, because init() walks the folders
// and builds the records there and then. The checks then read the list's public fields, or the
// fx-level files on disk. GoogleTest builds a new fixture for every test, so root and home are set
// up again each time.
class statelist_files : public ::testing::Test {
 protected:
  void SetUp() override { root = temp_folder("files"); }
  // The module list and the seed are set before init(), so they are in place when the records are
  // built. The fixed seed makes random choices repeat from run to run.
  std::unique_ptr<zel_statelist> make(const std::string& data_path)
  {
    auto list = std::make_unique<zel_statelist>();
    list->set_module_list(registry());
    list->set_fixed_seed(7);
    list->init(zel_string(data_path.c_str()), zel_string("media_player"));
    return list;
  }
  // Builds the expected path independently of fx_level_file(), so the tests can plant a file
  // before the list exists and can check the list's own answer against it.
  std::string fx_file(const std::string& name) { return home.home + "/.zelu_player/" + name + "_fx_level"; }

  // Constructed before SetUp() and the test body run, so it is in place before any list looks for
  // fx-level files.
  fresh_home home;
  std::string root;
};

TEST_F(statelist_files, lists_visuals_player_under_the_data_path_with_or_without_slash)
{
  write_file(root + "/visuals_player/b.zel", "x");
  write_file(root + "/visuals_player/a.zel", "x");
  write_file(root + "/visuals_player/set1/c.zel", "x");
  // An empty marker file is enough to hide a folder and everything below it: neither d.zel nor
  // deeper/e.zel may appear among the three states.
  write_file(root + "/visuals_player/secret/.zel_hidden", "");
  write_file(root + "/visuals_player/secret/d.zel", "x");
  write_file(root + "/visuals_player/secret/deeper/e.zel", "x");
  write_file(root + "/elsewhere/f.zel", "x");
  // A missing slash is added and an existing one is not doubled, so both spellings must give
  // identical paths.
  for (const std::string& path : {root, root + "/"}) {
    auto list = make(path);
    EXPECT_EQ(str(list->visual_path), root + "/");
    EXPECT_EQ(str(list->state_folder), "visuals_player");
    ASSERT_EQ(list->states.size(), 3u);
    EXPECT_EQ(str(list->states[0]->state_name), root + "/visuals_player/a.zel");
    EXPECT_EQ(str(list->states[1]->state_name), root + "/visuals_player/b.zel");
    EXPECT_EQ(str(list->states[2]->state_name), root + "/visuals_player/set1/c.zel");
    EXPECT_EQ(str(list->states[2]->relative_name), "visuals_player/set1/c.zel");
    EXPECT_EQ(list->selected_state, 0u);
    // Listing only builds the record; no engine exists for a state yet.
    EXPECT_EQ(list->states[0]->engine, nullptr);
    EXPECT_TRUE(list->randomizer);
    EXPECT_GE(list->randomizer_time, 10.0f);
    EXPECT_LE(list->randomizer_time, 24.985f);
    EXPECT_EQ(list->transition_time, 2.0f);
    EXPECT_TRUE(list->first_frame);
  }
}

TEST_F(statelist_files, an_empty_data_path_looks_in_the_working_folder)
{
  write_file(root + "/visuals_player/a.zel", "x");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The relative lookup depends on the process-wide working folder, so it is changed only around
  // make() and put back at once, before any check that could end the test early.
  ASSERT_EQ(chdir(root.c_str()), 0);
  auto list = make("");
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(str(list->visual_path), "");
  ASSERT_EQ(list->states.size(), 1u);
  EXPECT_EQ(str(list->states[0]->state_name), "visuals_player/a.zel");
}

TEST_F(statelist_files, a_missing_folder_gives_an_empty_list)
{
  auto list = make(root + "/nothing");
  EXPECT_TRUE(list->states.empty());
  EXPECT_EQ(list->selected_record(), nullptr);
  EXPECT_FALSE(list->switch_pending());
  EXPECT_EQ(str(list->get_meta_visual_filename()), "");
  EXPECT_EQ(str(list->get_meta_visual_name()), "");
  EXPECT_EQ(str(list->state_loading()), "");
  // With no record selected, the steps and selections, including an index past the end, must do
  // nothing, and both getters fall back to 1.0.
  list->inc_speed();
  list->inc_amp();
  list->next_state();
  list->select_visual(3);
  list->random_state();
  EXPECT_EQ(list->get_speed(), 1.0f);
  EXPECT_EQ(list->get_fx_level(), 1.0f);
}

TEST_F(statelist_files, added_folders_join_the_sorted_list_and_reset_every_level)
{
  write_file(root + "/data/visuals_player/m.zel", "x");
  write_file(fx_file("m.zel"), "2.5\n");
  auto list = make(root + "/data");
  ASSERT_EQ(list->states.size(), 1u);
  EXPECT_FLOAT_EQ(list->states[0]->fx_level, 2.5f);

  write_file(root + "/res/visuals_player/a.zel", "x");
  write_file(root + "/res/visuals_player/z.zel", "x");
  list->add_visual_path(zel_string((root + "/res").c_str()));
  ASSERT_EQ(list->states.size(), 3u);
  // Sorting is by full path, not by file name: "/data/..." comes before "/res/...", so m.zel stays
  // ahead of a.zel.
  EXPECT_EQ(str(list->states[0]->state_name), root + "/data/visuals_player/m.zel");
  EXPECT_EQ(str(list->states[1]->state_name), root + "/res/visuals_player/a.zel");
  // The added path is used without a slash appended, so the relative name keeps the separator in
  // front.
  EXPECT_EQ(str(list->states[1]->relative_name), "/visuals_player/a.zel");
  // This includes m.zel, which had read 2.5 from its file: after a folder is added its record is
  // back at 1.0.
  for (auto& record : list->states) {
    EXPECT_EQ(record->fx_level, 1.0f);
    EXPECT_EQ(record->speed, 1.0f);
  }
  const std::list<zel_string>* files = list->get_state_file_list();
  EXPECT_EQ(files->size(), 3u);
}

TEST_F(statelist_files, fx_level_files_are_made_with_the_folder_and_read_back)
{
  write_file(root + "/visuals_player/tunnel.zel", "x");
  write_file(root + "/visuals_player/letters.zel", "x");
  write_file(root + "/visuals_player/big.zel", "x");
  write_file(root + "/visuals_player/blank.zel", "x");
  write_file(fx_file("letters.zel"), "abc");
  write_file(fx_file("big.zel"), "20");
  write_file(fx_file("blank.zel"), "");
  auto list = make(root);
  ASSERT_EQ(list->states.size(), 4u);  // big, blank, letters, tunnel
  EXPECT_EQ(read_file(fx_file("tunnel.zel")), "1.0");
  EXPECT_EQ(list->states[3]->fx_level, 1.0f);
  EXPECT_EQ(list->states[2]->fx_level, 0.0f);   // no number
  EXPECT_EQ(list->states[0]->fx_level, 20.0f);  // taken as read
  EXPECT_EQ(list->states[1]->fx_level, 1.0f);   // no line: keeps its level
  EXPECT_EQ(str(list->fx_level_file(*list->states[3])), fx_file("tunnel.zel"));

  // Selects big.zel, whose level of 20 is above the upper bound. Reading does not clamp but
  // stepping does, so one step up brings 20 down to 16 and writes that to the file.
  list->selected_state = 0;
  list->inc_amp();
  EXPECT_EQ(list->get_fx_level(), 16.0f);
  EXPECT_EQ(read_file(fx_file("big.zel")), "16.000000");
}

TEST_F(statelist_files, fx_names_keep_the_folder_so_states_never_share_a_file)
{
  write_file(root + "/data/visuals_player/tunnel.zel", "x");
  write_file(root + "/data/visuals_player/set1/tunnel.zel", "x");
  write_file(root + "/data/visuals_player/set2/tunnel.zel", "x");
  auto list = make(root + "/data");
  ASSERT_EQ(list->states.size(), 3u);
  struct stat st;
  // No fx-level file is planted in this test, so the folder's mode comes from the list and not
  // from a test helper.
  ASSERT_EQ(stat((home.home + "/.zelu_player").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);  // the walk made it, for the owner only
  EXPECT_EQ(str(list->fx_level_file(*list->states[0])), fx_file("set1_tunnel.zel"));
  EXPECT_EQ(str(list->fx_level_file(*list->states[1])), fx_file("set2_tunnel.zel"));
  EXPECT_EQ(str(list->fx_level_file(*list->states[2])), fx_file("tunnel.zel"));
  EXPECT_TRUE(exists(fx_file("set1_tunnel.zel")));
  EXPECT_TRUE(exists(fx_file("set2_tunnel.zel")));

  // A folder added by the host: its separator in front does not change the name.
  write_file(root + "/res/visuals_player/extra/glow.zel", "x");
  list->add_visual_path(zel_string((root + "/res").c_str()));
  state_info* added = nullptr;
  // Searches by full path, since adding a folder sorts the list again and shifts the indexes.
  for (auto& r : list->states)
    if (str(r->state_name) == root + "/res/visuals_player/extra/glow.zel") added = r.get();
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(str(list->fx_level_file(*added)), fx_file("extra_glow.zel"));

  // The name rule on its own.
  struct row {
    const char* relative;
    const char* fx;
  } rows[] = {{"visuals_player/a.zel", "a.zel"}, {"/visuals_player/a.zel", "a.zel"},
              {"visuals_player/x/y/a.zel", "x_y_a.zel"}, {"/other/a.zel", "other_a.zel"},
              {"a.zel", "a.zel"}, {"", ""}};
  // The state folder is dropped from the front, then the leading separator, and the remaining
  // slashes become underscores: "visuals_player/x/y/a.zel" gives "x_y_a.zel". Another folder's
  // name is kept, as in "other_a.zel".
  for (const row& r : rows) EXPECT_EQ(str(zel_fx_name(zel_string(r.relative), zel_string("visuals_player"))), r.fx);
}

TEST_F(statelist_files, fx_level_steps_stay_in_bounds_and_write_six_decimals)
{
  write_file(root + "/visuals_player/t.zel", "x");
  auto list = make(root);
  list->inc_amp();
  EXPECT_FLOAT_EQ(list->get_fx_level(), 1.05f);
  EXPECT_EQ(read_file(fx_file("t.zel")), "1.050000");

  auto fresh = make(root);
  // The new list has read back the 1.05 saved above, so the level is set to 1.0 to give the step
  // count a known start.
  fresh->states[0]->fx_level = 1.0f;
  int steps = 0;
  float level = 1.0f;
  // The step limit ends the loop even if the level never reaches 16. Steps of 0.05 need (16 - 1) /
  // 0.05 = 300.
  while (level < 16.0f && steps < 1000) {
    fresh->inc_amp();
    level = fresh->get_fx_level();
    ++steps;
  }
  EXPECT_EQ(steps, 300);  // the single-precision sum after 299 steps is just below 16
  EXPECT_EQ(read_file(fx_file("t.zel")), "16.000000");

  fresh->states[0]->fx_level = 1.0f;
  // Seventeen steps down give 1 - 17 * 0.05 = 0.15, still above the lower bound. The eighteenth
  // must give exactly 0.1f, and a further one must leave the file unchanged.
  for (int i = 0; i < 17; ++i) fresh->dec_amp();
  EXPECT_GT(fresh->get_fx_level(), 0.1f);
  fresh->dec_amp();
  EXPECT_EQ(fresh->get_fx_level(), 0.1f);
  EXPECT_EQ(read_file(fx_file("t.zel")), "0.100000");
  fresh->dec_amp();
  EXPECT_EQ(read_file(fx_file("t.zel")), "0.100000");
}

TEST_F(statelist_files, fx_levels_are_written_and_read_in_the_c_locale)
{
  write_file(root + "/visuals_player/t.zel", "x");
  write_file(fx_file("t.zel"), "2.5");
  // A decimal comma would make "2.5" read as 2 and the new level be written as "2,550000". If
  // setlocale() returns null the locale is unchanged, so the checks still run, in the C locale.
  const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
  if (!german) german = std::setlocale(LC_ALL, "fr_FR.UTF-8");
  auto list = make(root);
  EXPECT_FLOAT_EQ(list->states[0]->fx_level, 2.5f);
  list->inc_amp();
  EXPECT_EQ(read_file(fx_file("t.zel")), "2.550000");
  // The locale belongs to the whole process, so it is restored before the skip, which returns from
  // the test.
  std::setlocale(LC_ALL, "C");
  if (!german) GTEST_SKIP() << "no locale with a decimal comma is installed; checked in the C locale only";
}

TEST_F(statelist_files, speed_steps_multiply_and_clamp)
{
  write_file(root + "/visuals_player/t.zel", "x");
  auto list = make(root);
  list->inc_speed();
  EXPECT_FLOAT_EQ(list->get_speed(), 1.04f);
  list->states[0]->speed = 1.0f;
  // 1.04 to the power 70 is about 15.57. One more step would give about 16.19, so it is clamped to
  // 16.
  for (int i = 0; i < 70; ++i) list->inc_speed();
  EXPECT_NEAR(list->get_speed(), 15.57f, 0.01f);
  list->inc_speed();
  EXPECT_EQ(list->get_speed(), 16.0f);
  list->inc_speed();
  EXPECT_EQ(list->get_speed(), 16.0f);
  // Repeated steps down shrink the speed towards zero, but it must never turn negative.
  for (int i = 0; i < 2000; ++i) list->dec_speed();
  EXPECT_GE(list->get_speed(), 0.0f);
  EXPECT_LT(list->get_speed(), 1e-6f);
  // Speeds are never written to a file.
  EXPECT_EQ(read_file(fx_file("t.zel")), "1.0");
}

}  // namespace
