// The state loader on a real GL context with the built libraries: nested states drawn over the
// host's frame and read back, replaced, refused and reported; nested engines that end cleanly.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/zel_command_buffer_broker.h"
#include "core/zel_engine.h"
#include "core/zel_module_engine_info.h"
#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "module/zel_module_list.h"
#include "module/zel_module_param.h"
#include "zel_builtin_modules.h"
#include "zel_gl_rig.h"
#include "zel_system_state_loader.h"
#include "zelfst/zel_data_path.h"

ZEL_MODULE_LIBRARY_DECLARE(system);

namespace {

std::string str(const zel_string& s) { return std::string(s.zero_add(), s.size()); }

std::string data_path() { return str(zel_data_path::instance.data_path); }

// The built-in registry, noting when output modules (one per engine) come and go.
class recording_registry : public zel_module_list_abs {
 public:
  zel_module_list_abs* real;
  std::vector<std::string> events;

  recording_registry()
  {
    testing::internal::CaptureStdout();
    real = zel_module_list_factory_create();
    testing::internal::GetCapturedStdout();
  }
  ~recording_registry() override { zel_module_list_factory_destroy(real); }

  void init() override {}
  void destroy() override {}
  std::vector<zel_module_info*>* get_module_list(bool hidden) override { return real->get_module_list(hidden); }
  zel_module* load_module_by_name(zel_string identifier) override
  {
    zel_module* m = real->load_module_by_name(identifier);
    if (m && str(identifier) == "outputs;screen") events.push_back("made");
    return m;
  }
  void unload_module(zel_module* m) override
  {
    if (m && str(m->identifier) == "outputs;screen") events.push_back("gone");
    real->unload_module(m);
  }
  bool find(const zel_string& identifier) override { return real->find(identifier); }
  void print_help() override { real->print_help(); }
};

// Lines a command, replies kept.
std::vector<std::string> run_lines(zel_engine& engine, const std::vector<std::string>& lines)
{
  zel_command_queue in, out;
  for (const std::string& l : lines) in.add_raw(zel_string(l.c_str()));
  engine.process_message_queue(&in, &out, false, true, 0.0f);
  std::vector<std::string> replies;
  for (zel_command_s* c : out.command_list) replies.push_back(str(c->raw_line));
  return replies;
}

void write_text(const std::string& relative, const std::string& text)
{
  mkdir((data_path() + "states").c_str(), 0700);
  std::ofstream(data_path() + relative) << text;
}

// A state that draws a square of half size 0.5 in the colour, as script lines.
std::vector<std::string> square(const char* color)
{
  return {"component_create renderers;basic;colored_rectangle rect 0 0", "param_set rect size 0.5,0.5,0",
          std::string("param_set rect color ") + color, "param_connect screen0 screen rect render_out"};
}

class state_loader_test : public zel_gl_test {
 protected:
  std::unique_ptr<recording_registry> registry;
  std::unique_ptr<zel_engine> host;

  void SetUp() override
  {
    zel_gl_test::SetUp();
    registry.reset(new recording_registry);
    host.reset(new zel_engine(registry.get()));
    testing::internal::CaptureStdout();
    host->start();
    run_lines(*host, {"param_set screen0 clear_color 0,0,1,1", "component_create system;state_loader ld 0 0",
                      "param_connect screen0 screen ld render_out"});
    testing::internal::GetCapturedStdout();
  }
  void TearDown() override
  {
    testing::internal::CaptureStdout();
    host.reset();
    testing::internal::GetCapturedStdout();
    registry.reset();
    zel_gl_test::TearDown();
  }

  // A package made by the engine's own export from script lines.
  void make_package(const std::string& name, const std::vector<std::string>& lines)
  {
    zel_engine maker(registry.get());
    testing::internal::CaptureStdout();
    maker.start();
    // Saved silent, as a state meant for nesting is; a saved 0 would override the loader's 1.
    std::vector<std::string> all = {"param_set screen0 opengl_silent 1"};
    all.insert(all.end(), lines.begin(), lines.end());
    all.push_back("package_export " + name + " states/");
    const std::vector<std::string> replies = run_lines(maker, all);
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(replies.empty());
    ASSERT_EQ(replies.back(), "package_export_ok " + name);
  }

  module_render_state* loader(zel_engine& engine, const char* name = "ld")
  {
    return static_cast<module_render_state*>(engine.get_module_by_name(zel_string(name)));
  }
  module_render_state* loader() { return loader(*host); }

  void set_file(const std::string& name) { run_lines(*host, {"param_set ld filename " + name}); }

  // A package carrying states/junk.zel, an entry that is no package, which the data folder lacks.
  void carry_junk()
  {
    write_text("states/junk.zel", "not a package");
    make_package("carrier.zel", {"component_create system;state_loader inner 0 0",
                                 "param_set inner filename states/junk.zel",
                                 "param_connect screen0 screen inner render_out"});
    ASSERT_EQ(std::remove((data_path() + "states/junk.zel").c_str()), 0);
  }

  // The last message the nested loader "inner" had over `frames` frames. The nested engine
  // forwards a module's message once, among the replies it drops, and empties it: it is seen
  // between the frame that sets it and the next.
  void inner_message_over(int frames, std::string& said)
  {
    for (int i = 0; i < frames; ++i) {
      ASSERT_TRUE(frame());
      zel_engine* nested = loader()->nested_engine();
      module_render_state* inner = nested ? loader(*nested, "inner") : nullptr;
      if (inner && inner->message.size() != 0) said = str(inner->message);
    }
  }

  bool frame()
  {
    testing::internal::CaptureStdout();
    const bool ok = host->render();
    testing::internal::GetCapturedStdout();
    return ok;
  }

  std::vector<unsigned char> pixel(int x, int y)
  {
    std::vector<unsigned char> p = zel_gl_read_pixels(x, y, 1, 1);
    return std::vector<unsigned char>(p.begin(), p.begin() + 3);
  }

  const std::vector<unsigned char> blue{0, 0, 255}, red{255, 0, 0}, green{0, 255, 0};
};

TEST_F(state_loader_test, a_nested_state_draws_over_the_host_frame)
{
  make_package("a.zel", square("1,0,0,1"));
  EXPECT_EQ(loader()->nested_engine(), nullptr);
  ASSERT_TRUE(frame());  // nothing to draw: only the host's clear
  EXPECT_EQ(pixel(32, 32), blue);
  set_file("states/a.zel");
  // The saved state connects its chain in its third section, which the second frame runs.
  ASSERT_TRUE(frame());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(frame());
    ASSERT_NE(loader()->nested_engine(), nullptr);
    EXPECT_EQ(pixel(32, 32), red) << i;
    EXPECT_EQ(pixel(2, 2), blue) << i;  // the nested screen is silent: no clear of its own
    EXPECT_EQ(pixel(61, 61), blue) << i;
  }
  zel_comp* ld = host->get_component_by_name(zel_string("ld"));
  auto* out = static_cast<zel_module_param_render*>(ld->out_parameters->get_by_name(zel_string("render_out"))->module_param);
  EXPECT_EQ(out->value_current[0], 1);
  EXPECT_EQ(loader()->nested_engine()->get_engine_state(), 1);  // loaded and playing by itself
}

TEST_F(state_loader_test, a_new_name_replaces_the_engine_and_the_same_name_keeps_it)
{
  make_package("a.zel", square("1,0,0,1"));
  make_package("b.zel", square("0,1,0,1"));
  registry->events.clear();
  set_file("states/a.zel");
  ASSERT_TRUE(frame());
  ASSERT_TRUE(frame());
  EXPECT_EQ(pixel(32, 32), red);
  set_file("states/b.zel");
  ASSERT_TRUE(frame());
  ASSERT_TRUE(frame());
  EXPECT_EQ(pixel(32, 32), green);
  // a's output module went before b's was made: never two nested engines at once.
  EXPECT_EQ(registry->events, (std::vector<std::string>{"made", "gone", "made"}));

  zel_engine* nested = loader()->nested_engine();
  ASSERT_TRUE(frame());
  const float before = nested->get_engine_info()->vtime;
  set_file("states/b.zel");
  ASSERT_TRUE(frame());
  ASSERT_TRUE(frame());
  EXPECT_EQ(loader()->nested_engine(), nested);
  EXPECT_GT(nested->get_engine_info()->vtime, before);
  EXPECT_EQ(registry->events.size(), 3u);
}

TEST_F(state_loader_test, a_name_without_the_suffix_sets_the_message_and_keeps_drawing)
{
  make_package("a.zel", square("1,0,0,1"));
  set_file("states/a.zel");
  ASSERT_TRUE(frame());
  ASSERT_TRUE(frame());
  zel_engine* nested = loader()->nested_engine();
  set_file("notes.txt");
  for (int i = 0; i < 2; ++i) {
    loader()->message = zel_string();
    ASSERT_TRUE(frame());
    EXPECT_EQ(str(loader()->message), "module||ERROR!! File not .zel!");  // again on every run
    EXPECT_EQ(loader()->nested_engine(), nested);
    EXPECT_EQ(pixel(32, 32), red);
  }
}

// Plain scripts (upper case: they pass the suffix test and are read as scripts, not packages).
TEST_F(state_loader_test, what_a_nested_script_draws)
{
  const std::vector<std::string> rect = square("1,0,0,1");
  std::vector<std::string> clearing = {"param_set screen0 opengl_silent 0", "param_set screen0 clear_color 0,1,0,1"};
  clearing.insert(clearing.end(), rect.begin(), rect.end());
  // The selector trims its sixteen inputs in its first run and selects only once the nested
  // engine has re-declared them, which no command to the nested engine ever asks for.
  const std::vector<std::string> picked = {
      "component_create selectors;float4_selector pick 0 0", "param_set pick inputs 2",
      "param_set pick float4_0 1,0,0,1", "param_set pick float4_1 0,1,0,1", "param_set pick index 1",
      "component_create renderers;basic;colored_rectangle rect 0 0", "param_set rect size 0.5,0.5,0",
      "param_connect rect color pick result", "param_connect screen0 screen rect render_out"};
  struct row {
    const char* what;
    std::vector<std::string> lines;
    std::vector<unsigned char> centre, corner;
  } rows[] = {
      // Silent from before the first line: the host's frame stays around the square.
      {"silent", rect, red, blue},
      {"a line that makes the screen clear", clearing, red, green},
      {"a selector", picked, green, blue},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string script;
    for (const std::string& line : r.lines) script += line + "\n";
    const std::string name = "states/script" + std::to_string(n++) + ".ZEL";
    write_text(name, script);
    set_file(name);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(frame());
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(frame());
      EXPECT_EQ(pixel(2, 2), r.corner) << i;
      EXPECT_EQ(pixel(32, 32), r.centre) << i;
    }
  }
}

TEST_F(state_loader_test, names_outside_the_data_folder_are_refused)
{
  make_package("a.zel", square("1,0,0,1"));
  set_file("states/a.zel");
  ASSERT_TRUE(frame());
  ASSERT_TRUE(frame());
  zel_engine* nested = loader()->nested_engine();
  for (const char* bad : {"../a.zel", "states/../../a.zel", "/tmp/a.zel"}) {
    SCOPED_TRACE(bad);
    set_file(bad);
    ASSERT_TRUE(frame());
    EXPECT_NE(str(loader()->message).find("module||ERROR!! The state must lie inside the data folder"),
              std::string::npos);
    EXPECT_EQ(loader()->nested_engine(), nested);
    EXPECT_EQ(pixel(32, 32), red);
  }
}

TEST_F(state_loader_test, a_failed_load_is_reported_and_leaves_an_empty_engine)
{
  set_file("states/missing.zel");
  ASSERT_TRUE(frame());
  EXPECT_EQ(str(loader()->message), "module||Could not read the state file: " + data_path() + "states/missing.zel");
  ASSERT_NE(loader()->nested_engine(), nullptr);
  EXPECT_EQ(pixel(32, 32), blue);
  write_text("states/unknown.ZEL", "component_create no;such;module x 0 0\n");
  set_file("states/unknown.ZEL");
  ASSERT_TRUE(frame());
  EXPECT_EQ(str(loader()->message), "module||ZEL Engine could not find or load module: no;such;module");
}

TEST_F(state_loader_test, states_that_nest_themselves_are_refused)
{
  // The packages carry the names they nest as resources, so those files must exist first.
  write_text("states/self.zel", "");
  write_text("states/ca.zel", "");
  write_text("states/cb.zel", "");
  std::vector<std::string> self = square("1,0,0,1");
  self.insert(self.end(), {"component_create system;state_loader inner 0 0", "param_set inner filename states/self.zel",
                           "param_connect screen0 screen inner render_out"});
  make_package("self.zel", self);
  make_package("ca.zel", {"component_create system;state_loader inner 0 0", "param_set inner filename states/cb.zel",
                          "param_connect screen0 screen inner render_out"});
  make_package("cb.zel", {"component_create system;state_loader inner 0 0", "param_set inner filename states/ca.zel",
                          "param_connect screen0 screen inner render_out"});

  set_file("states/self.zel");
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(frame());
  zel_engine* level1 = loader()->nested_engine();
  ASSERT_NE(level1, nullptr);
  module_render_state* inner = loader(*level1, "inner");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->nested_engine(), nullptr);
  EXPECT_EQ(str(inner->message), "module||ERROR!! The state would draw itself: states/self.zel");
  EXPECT_EQ(pixel(32, 32), red);  // the level that was built draws

  set_file("states/ca.zel");
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(frame());
  zel_engine* b = loader(*loader()->nested_engine(), "inner")->nested_engine();
  ASSERT_NE(b, nullptr);
  module_render_state* back_to_a = loader(*b, "inner");
  EXPECT_EQ(back_to_a->nested_engine(), nullptr);
  EXPECT_EQ(str(back_to_a->message), "module||ERROR!! The state would draw itself: states/ca.zel");
}

// A package carries the packages its loaders draw (the export puts them in): a carried package
// is drawn when the data folder has no file of that name, so a packaged state that nests one
// of its own draws it wherever it is installed.
TEST_F(state_loader_test, a_packaged_state_draws_the_package_it_carries)
{
  make_package("inner.zel", square("1,0,0,1"));
  make_package("outer.zel", {"component_create system;state_loader inner 0 0",
                             "param_set inner filename states/inner.zel", "param_connect screen0 screen inner render_out"});
  ASSERT_EQ(std::remove((data_path() + "states/inner.zel").c_str()), 0);
  // The carried package is read through a temporary copy, which is gone once it is loaded.
  const std::string scratch = data_path() + "scratch";
  mkdir(scratch.c_str(), 0700);
  setenv("TMPDIR", scratch.c_str(), 1);
  set_file("states/outer.zel");
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(frame());
  unsetenv("TMPDIR");
  EXPECT_EQ(rmdir(scratch.c_str()), 0) << "a temporary copy was left behind";
  ASSERT_NE(loader()->nested_engine(), nullptr);
  module_render_state* inner = loader(*loader()->nested_engine(), "inner");
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(inner->nested_engine(), nullptr) << str(inner->message);
  EXPECT_EQ(pixel(32, 32), red);
  EXPECT_EQ(str(inner->message), "");

  // The data folder's file comes first.
  make_package("inner2.zel", square("0,1,0,1"));
  make_package("outer2.zel", {"component_create system;state_loader inner 0 0",
                              "param_set inner filename states/inner2.zel", "param_connect screen0 screen inner render_out"});
  make_package("inner2.zel", square("0,0,0,1"));
  set_file("states/outer2.zel");
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(frame());
  EXPECT_EQ(pixel(32, 32), (std::vector<unsigned char>{0, 0, 0}));
}

TEST_F(state_loader_test, a_carried_entry_that_is_no_package_is_reported)
{
  ASSERT_NO_FATAL_FAILURE(carry_junk());
  set_file("states/carrier.zel");
  std::string said;
  ASSERT_NO_FATAL_FAILURE(inner_message_over(4, said));
  ASSERT_NE(loader(*loader()->nested_engine(), "inner"), nullptr);
  EXPECT_EQ(said, "module||Could not read the state file: states/junk.zel");
  EXPECT_EQ(pixel(32, 32), blue);
}

// The carried entry is known to be no package before a temporary file is made: with none to be
// made, it is still reported as a state file that cannot be read.
TEST_F(state_loader_test, a_carried_entry_that_is_no_package_writes_nothing)
{
  ASSERT_NO_FATAL_FAILURE(carry_junk());
  write_text("states/not_a_folder", "");
  setenv("TMPDIR", (data_path() + "states/not_a_folder").c_str(), 1);
  set_file("states/carrier.zel");
  std::string said;
  ASSERT_NO_FATAL_FAILURE(inner_message_over(4, said));
  unsetenv("TMPDIR");
  EXPECT_EQ(said, "module||Could not read the state file: states/junk.zel");
}

TEST_F(state_loader_test, nesting_stops_at_a_fixed_depth)
{
  const int levels = 6;
  for (int i = 1; i <= levels; ++i) write_text("states/d" + std::to_string(i) + ".zel", "");
  for (int i = 1; i < levels; ++i)
    make_package("d" + std::to_string(i) + ".zel",
                 {"component_create system;state_loader inner 0 0",
                  "param_set inner filename states/d" + std::to_string(i + 1) + ".zel",
                  "param_connect screen0 screen inner render_out"});
  set_file("states/d1.zel");
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(frame());
  int built = 0;
  module_render_state* m = loader();
  while (m && m->nested_engine()) {
    ++built;
    module_render_state* next = loader(*m->nested_engine(), "inner");
    if (next && !next->nested_engine()) {
      EXPECT_EQ(str(next->message), "module||ERROR!! States nested too deep: states/d5.zel");
    }
    m = next;
  }
  EXPECT_EQ(built, module_render_state::max_nesting);
}

TEST_F(state_loader_test, deleting_the_component_while_the_nested_state_loads)
{
  std::string script;
  for (int i = 0; i < 50; ++i) script += "component_create system;time t" + std::to_string(i) + " 0 0\nbreak\n";
  write_text("states/slow.ZEL", script);
  set_file("states/slow.ZEL");
  ASSERT_TRUE(frame());
  ASSERT_TRUE(frame());
  ASSERT_NE(loader()->nested_engine(), nullptr);
  EXPECT_EQ(loader()->nested_engine()->get_engine_state(), -1);
  registry->events.clear();
  run_lines(*host, {"component_delete ld"});
  EXPECT_EQ(registry->events, (std::vector<std::string>{"gone"}));
  EXPECT_EQ(host->get_component_by_name(zel_string("ld")), nullptr);
  ASSERT_TRUE(frame());
  EXPECT_EQ(pixel(32, 32), blue);
}

TEST_F(state_loader_test, thousands_of_frames_of_replies_are_dropped)
{
  // Every section of the script answers: the nested engine replies in every frame.
  std::string script;
  for (int i = 0; i < 2000; ++i) script += "component_create system;time t" + std::to_string(i) + " 0 0\nbreak\n";
  write_text("states/replies.ZEL", script);
  set_file("states/replies.ZEL");
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(frame());
  ASSERT_NE(loader()->nested_engine(), nullptr);
  EXPECT_EQ(loader()->nested_engine()->get_num_modules(), 2001u);
}

TEST_F(state_loader_test, a_nested_shutdown_stops_only_the_nested_engine)
{
  write_text("states/quit.ZEL",
             "component_create system;shutdown sd 0 0\nparam_set sd shutdown 2\nparam_connect screen0 screen sd "
             "render_out\n");
  set_file("states/quit.ZEL");
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(frame());
  zel_engine* nested = loader()->nested_engine();
  ASSERT_NE(nested, nullptr);
  EXPECT_FALSE(nested->render());  // stopped by its own state
  EXPECT_TRUE(frame());            // the host goes on
}

TEST_F(state_loader_test, an_unconnected_loader_never_builds_an_engine)
{
  run_lines(*host, {"component_create system;state_loader loose 0 0", "param_set loose filename states/a.zel"});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame());
  EXPECT_EQ(loader(*host, "loose")->nested_engine(), nullptr);
}

TEST(state_loader, no_registry_builds_no_engine)
{
  zel_module_engine_info info;  // no registry
  zel_module* m = zel_module_system_cm(8, nullptr);
  zel_module_param_list in, out;
  m->engine_info = &info;
  m->declare_params(in, out);
  static_cast<zel_module_param_resource*>(in.params[0])->set(zel_string("states/a.zel"), 0);
  m->run();
  m->output(out.params[0]);
  EXPECT_EQ(static_cast<module_render_state*>(m)->nested_engine(), nullptr);
  EXPECT_EQ(str(m->message), "module||ERROR!! No module registry to build the nested state with");
  EXPECT_EQ(static_cast<zel_module_param_render*>(out.params[0])->value_current[0], 0);
  m->on_delete();
  zel_module_system_dm(m, 8);
}

TEST(state_loader, a_registry_without_the_output_module_builds_no_engine)
{
  const zel_module_library system_only[] = {
      {"system", zel_module_system_cm, zel_module_system_dm, zel_module_system_nm}};
  zel_module_list registry(system_only, 1);
  registry.init();
  zel_module_engine_info info;
  info.module_list = &registry;
  zel_module* m = zel_module_system_cm(8, nullptr);
  zel_module_param_list in, out;
  m->engine_info = &info;
  m->declare_params(in, out);
  static_cast<zel_module_param_resource*>(in.params[0])->set(zel_string("states/a.zel"), 0);
  testing::internal::CaptureStdout();
  m->run();
  m->output(out.params[0]);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(static_cast<module_render_state*>(m)->nested_engine(), nullptr);
  EXPECT_EQ(str(m->message), "module||ERROR!! The nested state has no screen0 with an opengl_silent input");
  m->on_delete();
  zel_module_system_dm(m, 8);
  registry.destroy();
}

}  // namespace
