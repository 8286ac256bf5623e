// The file chooser over a temporary tree and over a package's entries, and the resource to
// string converter.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/zel_module_engine_info.h"
#include "system_test_support.h"
#include "zel_module_test_support.h"
#include "zelfst/zel_data_path.h"
#include "zelfst/zelf.h"

namespace {

using zel_test::driven_module;
using zel_test::str;

// Creates the file with one character in it, and first the folders above it. The loop grows the
// folder name a character at a time and calls mkdir at each separator: for /tmp/a/f it makes /tmp,
// then /tmp/a. A folder that exists makes mkdir fail, which is ignored. The path must contain a
// slash, since its last slash bounds the loop.
void write_file(const std::string& path)
{
  const size_t slash = path.rfind('/');
  std::string folder;
  for (size_t i = 0; i < slash; ++i) {
    folder.push_back(path[i]);
    if (path[i + 1] == '/' || i + 1 == slash) mkdir(folder.c_str(), 0700);
  }
  std::ofstream(path) << "x";
}

class file_chooser_test : public testing::Test {
 protected:
  // Has no trailing slash. The base path and the test files add their own.
  std::string root;
  zelf fs;
  zel_module_engine_info info;
  std::unique_ptr<driven_module> chooser;

  void SetUp() override
  {
    const char* home = std::getenv("HOME");
    root = std::string(home ? home : "/tmp") + "/chooser_XXXXXX";
    // mkdtemp replaces the six X in place, so it needs the string's own buffer, and root is the
    // real folder from here on.
    ASSERT_NE(mkdtemp(&root[0]), nullptr);
    // The resources folder is what the chooser lists before a test sets a path. Its b.png is
    // written before a.png, so a sorted result can't come from creation order.
    for (const char* f : {"resources/b.png", "resources/a.png", "resources/sub/c.png", "mixed/.zel_hidden",
                          "mixed/one.png", "mixed/.svn/entries", "mixed/deep/.svn/x.png", "mixed/deep/two.png",
                          "mixed/secret/.zel_hidden", "mixed/secret/three.png"})
      write_file(root + "/" + f);
    mkdir((root + "/empty").c_str(), 0700);
    fs.set_base_path(zel_string((root + "/").c_str()));
    info.filesystem = &fs;
    // Index 6 is the file chooser in the system library. Here engine_info is set first and
    // declare_params is called by hand after it, so the module already has its file system when it
    // declares its parameters.
    chooser.reset(new driven_module(zel_module_system_cm, zel_module_system_dm, 6, false));
    chooser->module->engine_info = &info;
    chooser->module->declare_params(chooser->in, chooser->out);
  }
  void TearDown() override
  {
    // The module goes first: its engine_info points into this fixture, and the folder it lists is
    // removed next.
    chooser.reset();
    std::system(("rm -rf '" + root + "'").c_str());
  }

  // The module looks at its inputs again when param_updates has moved. With counted false the new
  // path sits in the input unread until something else moves the counter.
  void set_path(const char* path, bool counted = true)
  {
    chooser->input<ZEL_PARAM_RESOURCE>("directory_path")->set(zel_string(path), 0);
    if (counted) chooser->module->param_updates++;
  }
  // set_float moves the counter too, so the next run takes the new id and also a path that was set
  // uncounted before it.
  void set_id(float id)
  {
    chooser->set_float("file_id", {id});
  }
  std::string result() { return str(chooser->output_param<ZEL_PARAM_RESOURCE>("filename_result")->value_current[0]); }
  float count() { return chooser->output_param<ZEL_PARAM_FLOAT>("filename_count")->value_current[0]; }
  void run() { chooser->module->run(); }
};

TEST_F(file_chooser_test, file_id_picks_from_the_sorted_list)
{
  run();
  EXPECT_EQ(count(), 3.0f);
  EXPECT_EQ(result(), "resources/a.png");
  struct pick {
    float id;
    const char* file;
  };
  // Three files give the indexes 0 to 2. The fraction is dropped, so 1.7 picks index 1 and 0.99
  // picks index 0. Ids out of range, NaN and infinity pick the last file. For -0.5 that means the
  // sign counts before the fraction is cut, or it would end up at index 0.
  for (const pick& p : {pick{1.7f, "resources/b.png"}, pick{3.0f, "resources/sub/c.png"},
                        pick{500.0f, "resources/sub/c.png"}, pick{-0.5f, "resources/sub/c.png"},
                        pick{NAN, "resources/sub/c.png"}, pick{INFINITY, "resources/sub/c.png"},
                        pick{0.99f, "resources/a.png"}, pick{2.0f, "resources/sub/c.png"}}) {
    SCOPED_TRACE(p.id);
    set_id(p.id);
    run();
    EXPECT_EQ(result(), p.file);
    EXPECT_EQ(count(), 3.0f);
  }
}

TEST_F(file_chooser_test, version_folders_and_marked_subfolders_stay_out)
{
  set_path("mixed");
  std::vector<std::string> listed;
  // Ten ids run well past a list of three. Ids beyond the end repeat the last file, so a result is
  // stored just when it differs from the one before. The count checked at the end would show a
  // file listed twice.
  for (int i = 0; i < 10; ++i) {
    set_id((float)i);
    run();
    if (listed.empty() || listed.back() != result()) listed.push_back(result());
  }
  // The marker at the top of the listed folder is a file like any other.
  EXPECT_EQ(listed, (std::vector<std::string>{"mixed/.zel_hidden", "mixed/deep/two.png", "mixed/one.png"}));
  EXPECT_EQ(count(), 3.0f);
}

TEST_F(file_chooser_test, an_empty_path_or_an_empty_folder_keeps_the_outputs)
{
  run();
  // An empty path keeps the list of the last run, but the new id still applies to it: index 1 is
  // b.png.
  set_path("");
  set_id(1.0f);
  run();
  EXPECT_EQ(result(), "resources/b.png");  // the old list
  set_path("empty");
  // Id 2 would pick sub/c.png from the old list, so a result of b.png proves that the outputs were
  // not written at all.
  set_id(2.0f);
  run();
  EXPECT_EQ(result(), "resources/b.png");  // an empty list publishes nothing
  EXPECT_EQ(count(), 3.0f);
  // A folder that doesn't exist behaves like an empty one.
  set_path("no/such/folder");
  run();
  EXPECT_EQ(result(), "resources/b.png");
}

TEST_F(file_chooser_test, nothing_happens_until_the_counter_moves)
{
  run();
  set_path("mixed", false);  // a connected resource input does not move the counter
  run();
  EXPECT_EQ(count(), 3.0f);
  EXPECT_EQ(result(), "resources/a.png");
  // Index 0 was already the chosen one, so the new result comes from the path, which this run
  // reads because the counter moved.
  set_id(0.0f);
  run();
  EXPECT_EQ(result(), "mixed/.zel_hidden");
}

TEST_F(file_chooser_test, folders_outside_the_data_folder_are_refused)
{
  run();
  // A climb at the start, an absolute path, one step down followed by two up, and a climb written
  // with a backslash.
  for (const char* bad : {"../x", "/etc", "resources/../..", "..\\x"}) {
    SCOPED_TRACE(bad);
    set_path(bad);
    // Cleared each round, so that the message found below belongs to this run.
    chooser->module->message = zel_string();
    run();
    EXPECT_NE(str(chooser->module->message).find("module||"), std::string::npos);
    EXPECT_EQ(count(), 3.0f);
    set_id(1.0f);
    run();
    EXPECT_EQ(result(), "resources/b.png");  // still the list of resources
    set_id(0.0f);
  }
}

TEST_F(file_chooser_test, an_empty_base_path_without_a_package_lists_nothing)
{
  // No run came before, so there is no old list to fall back on: any file found in a folder named
  // etc would show as a count above 0.
  fs.set_base_path(zel_string(""));
  set_path("etc");
  run();
  EXPECT_EQ(count(), 0.0f);
  EXPECT_EQ(result(), "");
}

// A package made by the engine's own export: the chooser of the loaded state lists the
// package's entries below its folder.
TEST(file_chooser_package, lists_the_package_entries)
{
  const std::string data = str(zel_data_path::instance.data_path);
  // Eight files are packed and four should be listed. The .svn entry, the two in the marked hidden
  // folder and the one under elsewhere stay out, while the marker directly in resources counts as
  // a file.
  const std::vector<std::string> files = {"resources/b.png",       "resources/a.png",         "resources/sub/c.png",
                                          "resources/.zel_hidden", "resources/.svn/e.png",    "resources/hidden/.zel_hidden",
                                          "resources/hidden/d.png", "elsewhere/f.png"};
  std::vector<std::string> lines;
  int n = 0;
  for (const std::string& f : files) {
    write_file(data + f);
    const std::string c = "r" + std::to_string(n++);
    // A converter holding the file as its resource value is what gets it packed: r0 brings
    // resources/b.png, r1 resources/a.png and so on.
    lines.push_back("component_create string;converters;res_to_str " + c + " 0 0");
    lines.push_back("param_set " + c + " resource_in " + f);
  }
  lines.push_back("package_export chooser.zel states/");
  {
    // The scope ends the exporting engine before the second one loads the package. The export is
    // its last command, so its answer is the last reply.
    system_test::probe_engine maker;
    maker.commands(lines);
    ASSERT_EQ(maker.replies.back(), "package_export_ok chooser.zel");
  }
  struct stat st;
  ASSERT_EQ(stat((data + "states/chooser.zel").c_str(), &st), 0);

  system_test::probe_engine e;
  zel_string error;
  ASSERT_EQ(e.engine.load_state(zel_string((data + "states/chooser.zel").c_str()), &error), 0) << str(error);
  // Joins while the package is open. (The export takes every resource value for a file to
  // pack, the chooser's folder too, so the chooser is not part of the exported state.)
  e.commands({"component_create system;filesystem;file_chooser fc 0 0", "component_create probe;sink sink 0 0",
              "param_connect sink a fc filename_count"});
  e.commands({});  // the rest of the script's section first, then these lines
  ASSERT_TRUE(e.frame());
  EXPECT_EQ(e.out_float("fc", "filename_count"), 4.0f);
  zel_comp* fc = e.engine.get_component_by_name(zel_string("fc"));
  auto* chosen = static_cast<zel_module_param_resource*>(fc->out_parameters->get_by_name(zel_string("filename_result"))->module_param);
  // No id has been set in this engine, so this is index 0. A dot sorts before the letters.
  EXPECT_EQ(str(chosen->value_current[0]), "resources/.zel_hidden");
  // The rest of the list, in byte order.
  std::vector<std::string> listed;
  auto* id = e.in_float("fc", "file_id");
  for (int i = 1; i < 4; ++i) {
    id->set((float)i, 0);
    // Setting the parameter directly doesn't move the counter, so it is moved by hand, or the
    // module would not look at the new id.
    e.engine.get_module_by_name(zel_string("fc"))->param_updates++;
    e.frame();
    listed.push_back(str(chosen->value_current[0]));
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"resources/a.png", "resources/b.png", "resources/sub/c.png"}));
}

TEST(resource_to_string, publishes_every_run)
{
  driven_module m(zel_module_system_cm, zel_module_system_dm, 7);
  auto* out = m.output_param<ZEL_PARAM_STRING>("string_out");
  ASSERT_NE(out, nullptr);
  m.module->run();
  EXPECT_EQ(str(out->value_current[0]), "");
  EXPECT_TRUE(out->valid);
  m.input<ZEL_PARAM_RESOURCE>("resource_in")->set(zel_string("resources/a.png"), 0);
  m.module->run();
  EXPECT_EQ(str(out->value_current[0]), "resources/a.png");
  // Writes over the output behind the module's back. As no input changed, just a run that
  // publishes unconditionally can bring the path back.
  out->set(zel_string("overwritten"), 0);
  m.module->run();  // nothing changed, published again
  EXPECT_EQ(str(out->value_current[0]), "resources/a.png");
  EXPECT_EQ(str(out->value_suggestion[0]), "resources/a.png");
}

}  // namespace
