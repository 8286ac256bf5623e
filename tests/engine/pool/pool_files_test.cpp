// Pool files under the data tree's "animations" folder (in the test's own HOME): the exact
// bytes written, what the reader accepts and skips, and names that would leave the folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "pool_test_support.h"

using namespace pool_test;

namespace {

// Exports the selected list to a file and imports files into it, comparing whole contents and the
// lists that result. Export writes one pseq_inject line per sequence in list order; import accepts
// just such lines and adds those whose component and input exist and are not sequenced yet. Both
// work on the pool's selection and fail without one, so a test selects a list before it touches a
// file. The files lie in a folder shared through the data path, which SetUp checks and TearDown
// puts back under its name.
class pool_files : public ::testing::Test {
 protected:
  engine_fixture fx;
  // Bound to the fixture's pool, so it has to be declared after fx; members are initialised in the
  // order of their declaration.
  zel_sequence_pool& pool = *fx.pool;
  std::string dir;

  void SetUp() override
  {
    dir = animations_folder();
    struct stat info;
    // A fatal failure in SetUp makes the framework skip the test body, so no test writes anything
    // when the folder is not there.
    ASSERT_EQ(stat(dir.c_str(), &info), 0) << dir;
    ASSERT_TRUE(S_ISDIR(info.st_mode));
    fx.add("cam");
    fx.add("obj");
  }
  // One test moves the folder away and could stop before moving it back. After the other tests the
  // rename finds no such folder and fails without effect, which is why its result is ignored. The
  // path is cut by one character because dir ends in a slash.
  void TearDown() override
  {
    // Leave the folder as the next test expects it.
    rename((dir.substr(0, dir.size() - 1) + ".away").c_str(), dir.substr(0, dir.size() - 1).c_str());
  }
  std::string path(const std::string& name) { return dir + name; }
  std::string line(const std::string& comp, const std::string& param, float length)
  {
    // Builds the exact record that export writes, newline included, so expected files can be put
    // together from it and compared byte for byte.
    return "pseq_inject " + comp + " " + param + " " + ramp(length) + "\n";
  }
  // A selected list with ramps on cam.f (3 s) and obj.g (5 s), in that order.
  zel_param_sequence_list* two_sequences(const std::string& name)
  {
    // Starts with a list without sequences and adds the two one by one, because the order of
    // injection is the order of the lines in the exported file.
    zel_param_sequence_list* l = fx.ramp_list(name, {}, 0.0f);
    l->inject_param(fx.param("cam", "f"), fx.engine->get_component_by_name(zs("cam")), zs(ramp(3.0f)));
    l->inject_param(fx.param("obj", "g"), fx.engine->get_component_by_name(zs("obj")), zs(ramp(5.0f)));
    pool.select(zs(name));
    return l;
  }
};

TEST_F(pool_files, the_path_is_the_data_path_and_the_animations_folder)
{
  EXPECT_EQ(str(zel_sequence_pool::file_path(zs("walk"))), str(zel_data_path::instance.data_path) + "animations/walk");
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  // rfind with position 0 tests for a prefix. The tests create and overwrite files, so the folder
  // must lie under HOME.
  EXPECT_EQ(dir.rfind(home, 0), 0u);  // inside the test's own HOME
}

TEST_F(pool_files, export_writes_one_line_per_sequence_byte_for_byte)
{
  two_sequences("a");
  ASSERT_TRUE(pool.export_to_file(zs("two")));
  EXPECT_EQ(read_file(path("two")), line("cam", "f", 3.0f) + line("obj", "g", 5.0f));
  // The pool itself is unchanged.
  EXPECT_EQ(pool.get_selected(), pool.get_sequence_list_by_name(zs("a")));
  EXPECT_EQ(pool.get_selected()->param_sequences.size(), 2u);
}

TEST_F(pool_files, export_of_an_empty_list_empties_the_file)
{
  // The old content makes the difference visible: a list without sequences still has to open and
  // empty the file, and must create it when there is none, as the second export shows.
  write_file(path("old"), "something\n");
  pool.add(zs("empty"));
  pool.select(zs("empty"));
  ASSERT_TRUE(pool.export_to_file(zs("old")));
  EXPECT_TRUE(file_exists(path("old")));
  EXPECT_EQ(read_file(path("old")), "");
  ASSERT_TRUE(pool.export_to_file(zs("new")));
  EXPECT_TRUE(file_exists(path("new")));
  EXPECT_EQ(read_file(path("new")), "");
}

TEST_F(pool_files, export_replaces_a_file)
{
  // The old file is 5001 bytes long, so if export wrote over it without cutting it first, a tail
  // of x would be left behind.
  write_file(path("f"), std::string(5000, 'x') + "\n");
  two_sequences("a");
  ASSERT_TRUE(pool.export_to_file(zs("f")));
  EXPECT_EQ(read_file(path("f")), line("cam", "f", 3.0f) + line("obj", "g", 5.0f));
}

TEST_F(pool_files, export_without_a_selection_touches_nothing)
{
  write_file(path("keep"), "pseq_inject x y z\n");
  two_sequences("a");
  // Deleting the selected list leaves the pool without a selection. Export has to notice this
  // before it opens the file, since opening for writing would already have emptied it.
  pool.del(zs("a"));
  EXPECT_FALSE(pool.export_to_file(zs("keep")));
  EXPECT_EQ(read_file(path("keep")), "pseq_inject x y z\n");
}

TEST_F(pool_files, a_file_that_cannot_be_written_is_a_failure)
{
  two_sequences("a");
  const std::string folder = dir.substr(0, dir.size() - 1);
  // Renaming the folder makes every path in it invalid, for writing and for reading alike,
  // whatever rights the user running the test has.
  ASSERT_EQ(rename(folder.c_str(), (folder + ".away").c_str()), 0);
  EXPECT_FALSE(pool.export_to_file(zs("nowhere")));
  EXPECT_FALSE(file_exists(path("nowhere")));
  EXPECT_FALSE(pool.import_from_file(zs("nowhere")));
  ASSERT_EQ(rename((folder + ".away").c_str(), folder.c_str()), 0);
}

TEST_F(pool_files, names_that_leave_the_folder_are_refused)
{
  two_sequences("a");
  // A real file one level up, with a sequence the list does not have. If "../outside" were
  // followed, export would change its content and import would add cam.h; both are checked after
  // the loop.
  write_file(str(zel_data_path::instance.data_path) + "outside", line("cam", "h", 2.0f));
  // The rule is stricter than staying inside the folder requires: two dots are refused even within
  // a name, as are a backslash, a blank and the empty name.
  for (const char* name : {"../outside", "..", "sub/file", "/tmp/pool_abs", "a\\b", "", "x..y", "with blank"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(pool.export_to_file(zs(name)));
    EXPECT_FALSE(pool.import_from_file(zs(name)));
  }
  EXPECT_EQ(read_file(str(zel_data_path::instance.data_path) + "outside"), line("cam", "h", 2.0f));
  EXPECT_FALSE(file_exists("/tmp/pool_abs"));
  EXPECT_FALSE(pool.get_selected()->has_param_sequence(fx.param("cam", "h")));
}

TEST_F(pool_files, export_and_import_round_trip_into_another_list)
{
  zel_param_sequence_list* a = two_sequences("a");
  ASSERT_TRUE(pool.export_to_file(zs("anim")));
  pool.add(zs("b"));
  pool.select(zs("b"));
  ASSERT_TRUE(pool.import_from_file(zs("anim")));
  zel_param_sequence_list* b = pool.get_sequence_list_by_name(zs("b"));
  EXPECT_EQ(str(b->get_sequence_list_dump()), str(a->get_sequence_list_dump()));
  // Importing again changes nothing: existing sequences are not replaced.
  const std::string before = str(b->get_sequence_list_dump());
  write_file(path("other"), line("cam", "f", 9.0f));
  // Import reports success although it adds nothing, because the result tells whether the file was
  // read. The 9 s ramp in the other file must not replace the 3 s one either.
  ASSERT_TRUE(pool.import_from_file(zs("anim")));
  ASSERT_TRUE(pool.import_from_file(zs("other")));
  EXPECT_EQ(str(b->get_sequence_list_dump()), before);
  // The pool's transport and selection are untouched.
  EXPECT_EQ(pool.get_selected(), b);
  EXPECT_EQ(pool.get_time(), 0.0f);
  EXPECT_FALSE(pool.edit_mode);
}

TEST_F(pool_files, import_reads_crlf_blank_lines_and_a_last_line_without_end)
{
  pool.add(zs("b"));
  pool.select(zs("b"));
  // A carriage return left on a line would end up in the last word, the sequence text, so the
  // dumps below are compared exactly. The third record has no line end at all and must still be
  // read.
  write_file(path("crlf"), "\r\n" + std::string("pseq_inject cam f ") + ramp(3.0f) + "\r\n\r\n\n" +
                               "pseq_inject obj g " + ramp(5.0f) + "\r\n" + "pseq_inject cam h " + ramp(7.0f));
  ASSERT_TRUE(pool.import_from_file(zs("crlf")));
  zel_param_sequence_list* b = pool.get_selected();
  ASSERT_EQ(b->param_sequences.size(), 3u);
  EXPECT_EQ(str(b->dump_param(fx.param("cam", "f"))), ramp(3.0f));
  EXPECT_EQ(str(b->dump_param(fx.param("obj", "g"))), ramp(5.0f));
  EXPECT_EQ(str(b->dump_param(fx.param("cam", "h"))), ramp(7.0f));
  // The total time is that of the longest sequence, here 7 of 3, 5 and 7, so it also shows that
  // the last line was taken in full.
  EXPECT_NEAR(b->calculate_total_time(true), 7.0f, 1e-6f);
}

TEST_F(pool_files, import_executes_no_other_line)
{
  pool.add(zs("b"));
  pool.select(zs("b"));
  fx.set_value("cam", "f", 1.5f);
  // The first word must be exactly pseq_inject at the very start of the line: a longer word, a
  // leading blank and capitals are all passed over. The valid record comes last to show that
  // reading goes on after the others.
  write_file(path("script"),
             "param_set cam f 5\n"
             "seq_pool add injected\n"
             "component_delete cam\n"
             "clear\n"
             "pseq_injectx cam f " + ramp(2.0f) + "\n"
             " pseq_inject cam f " + ramp(2.0f) + "\n"
             "PSEQ_INJECT cam f " + ramp(2.0f) + "\n"
             "pseq_inject obj g " + ramp(4.0f) + "\n");
  ASSERT_TRUE(pool.import_from_file(zs("script")));
  EXPECT_EQ(fx.value("cam", "f"), 1.5f);
  EXPECT_EQ(str(pool.dump_names()), "b");
  EXPECT_NE(fx.engine->get_component_by_name(zs("cam")), nullptr);
  zel_param_sequence_list* b = pool.get_selected();
  ASSERT_EQ(b->param_sequences.size(), 1u);
  EXPECT_TRUE(b->has_param_sequence(fx.param("obj", "g")));
}

TEST_F(pool_files, import_skips_records_it_cannot_place)
{
  zel_param_sequence_list* b = fx.ramp_list("b", {{"obj", "h"}}, 6.0f);
  const std::string h_before = str(b->dump_param(fx.param("obj", "h")));
  pool.select(zs("b"));
  // A record that cannot be placed is skipped by itself and does not end the import. The line for
  // cam g without data must not leave an empty sequence behind, or the later full one would be
  // turned away as a duplicate. With h already present, f and g make three.
  write_file(path("mixed"),
             "pseq_inject gone f " + ramp(1.0f) + "\n"      // no such component
             "pseq_inject cam o " + ramp(1.0f) + "\n"       // an output, not an input
             "pseq_inject cam nope " + ramp(1.0f) + "\n"    // no such input
             "pseq_inject cam\n"                            // too few words
             "pseq_inject cam g\n"
             "pseq_inject obj h " + ramp(2.0f) + "\n"       // already sequenced in b
             "pseq_inject cam f " + ramp(3.0f) + "\n"       // imported
             "pseq_inject cam f " + ramp(4.0f) + "\n"       // the first one wins
             "pseq_inject cam g " + ramp(5.0f) + " extra words\n");  // words after the fourth are not read
  ASSERT_TRUE(pool.import_from_file(zs("mixed")));
  ASSERT_EQ(b->param_sequences.size(), 3u);
  EXPECT_EQ(str(b->dump_param(fx.param("obj", "h"))), h_before);
  EXPECT_EQ(str(b->dump_param(fx.param("cam", "f"))), ramp(3.0f));
  EXPECT_EQ(str(b->dump_param(fx.param("cam", "g"))), ramp(5.0f));
}

TEST_F(pool_files, import_without_selection_missing_files_and_odd_files)
{
  write_file(path("one"), line("cam", "f", 3.0f));
  // The file exists and is valid, so the missing selection is the only reason to fail. This has to
  // run before the list is added and selected.
  EXPECT_FALSE(pool.import_from_file(zs("one")));  // nothing selected
  pool.add(zs("b"));
  pool.select(zs("b"));
  EXPECT_FALSE(pool.import_from_file(zs("missing")));
  write_file(path("empty"), "");
  // An empty file is a readable file with no records, so this succeeds, unlike the missing one
  // above.
  EXPECT_TRUE(pool.import_from_file(zs("empty")));
  EXPECT_TRUE(pool.get_selected()->param_sequences.empty());
  // A folder and a named pipe are not pool files (the pipe must not block the reader).
  ASSERT_EQ(mkdir(path("folder").c_str(), 0755), 0);
  EXPECT_FALSE(pool.import_from_file(zs("folder")));
  // Opening a pipe for reading normally waits until someone opens it for writing, which nobody
  // does here. A reader that did not guard against this would hang the test instead of failing it.
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0644), 0);
  EXPECT_FALSE(pool.import_from_file(zs("pipe")));
  EXPECT_TRUE(pool.get_selected()->param_sequences.empty());
}

TEST_F(pool_files, import_applies_the_new_sequences_at_the_engine_time)
{
  pool.add(zs("b"));
  pool.select(zs("b"));
  write_file(path("later"), line("cam", "f", 10.0f));
  // The engine time is set before the import. The new 10 s ramp must be applied at 4 s at once,
  // giving 4.0 on cam.f without a further engine step.
  fx.engine->engine_info.vtime = 4.0f;
  ASSERT_TRUE(pool.import_from_file(zs("later")));
  EXPECT_TRUE(fx.param("cam", "f")->sequenced);
  EXPECT_NEAR(fx.value("cam", "f"), 4.0f, 1e-4f);
}

TEST_F(pool_files, files_are_plain_files_whatever_the_engine_reads_from)
{
  two_sequences("a");
  // The engine's file system is pointed at a folder that does not exist. Export still succeeds
  // because pool files are found through the data path alone.
  fx.engine->filesystem.set_base_path(zs("/nonexistent/base/"));
  ASSERT_TRUE(pool.export_to_file(zs("plain")));
  EXPECT_EQ(read_file(path("plain")), line("cam", "f", 3.0f) + line("obj", "g", 5.0f));
}

}  // namespace
