// What a state script or a client line may not do: end the process, write files, export
// packages, load states, nest loads without end, or pack files from outside the data folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include "state_test_support.h"

using namespace state_test;

TEST(state_safety, a_script_only_builds_a_graph)
{
  state_fixture f;
  const std::string self = "states/evil/self.state";
  // The lines a script may not run stand in all three sections, next to the two that it may, so
  // the ban is tested during the load call and in the sections that run later. The state_load line
  // names this very file and would load it again without end.
  write_text(data_path() + self,
             "system.shutdown\n"
             "state_save evil;saved.state\n"
             "package_export evil.zel evil/\n"
             "state_load " +
                 b64s("states;evil;self.state") +
                 "\n"
                 "undo_s\n"
                 "clear\n"
                 "seq_pool export walk\n"
                 "mseq_channel add sneaky\n"
                 "component_create gen;float a 0 0\n"
                 "break\n"
                 "state_save evil;late.state\n"
                 "break\n"
                 "system.shutdown\n"
                 "param_connect screen0 f0 a o\n");
  EXPECT_EQ(f.run({"state_load " + b64s("states;evil;self.state")}), (std::vector<std::string>{"clear_ok"}));
  f.settle();
  EXPECT_TRUE(f.engine.render());  // still running
  EXPECT_EQ(f.engine.get_engine_state(), 1);
  EXPECT_NE(f.engine.get_component_by_name(zs("a")), nullptr);
  // The connection is in the last section, behind a shutdown line, so its presence shows that
  // refused lines are skipped and do not end the script.
  zel_engine_param* f0 = in_param(f.engine, "screen0", "f0");
  EXPECT_FALSE(f0->channel->connections.empty());
  EXPECT_FALSE(exists(data_path() + "states/evil/saved.state"));
  EXPECT_FALSE(exists(data_path() + "states/evil/late.state"));
  EXPECT_FALSE(exists(data_path() + "evil/evil.zel"));
  // The undo_s line in the script must not have put anything on the undo stack.
  EXPECT_EQ(f.engine.undo_stack.used, 0u);
  // The exact text also rules out the master channel "sneaky", which has no check of its own.
  EXPECT_EQ(f.state_text(),
            "component_create gen;float a 0.000000 0.000000\ncpp screen0 0.000000 0.000000\nbreak\nbreak\n"
            "param_connect screen0 f0 a o\n");
}

TEST(state_safety, shutdown_stops_the_engine_and_the_process_goes_on)
{
  state_fixture f;
  f.run({"component_create gen;float a 0 0", "play"});
  EXPECT_TRUE(f.engine.render());
  // The command only stops the engine: the call returns, and from then on render answers false.
  f.run({"system.shutdown"});
  EXPECT_FALSE(f.engine.render());
  // It can be started again by its owner.
  EXPECT_TRUE(f.engine.start());
  EXPECT_TRUE(f.engine.render());
}

TEST(state_safety, a_module_shutdown_request_stops_the_engine_at_its_next_frame)
{
  state_fixture f;
  f.run({"component_create gen;float a 0 0", "play"});
  EXPECT_TRUE(f.engine.render());
  f.engine.get_engine_info()->request_shutdown = 1;  // what a module writes during a frame
  EXPECT_FALSE(f.engine.render());
  // The frame that obeys the request also resets it; a request left standing would stop the engine
  // again after its next start.
  EXPECT_EQ(f.engine.get_engine_info()->request_shutdown, 0);
  // The request is gone but the engine remains stopped until start is called.
  EXPECT_FALSE(f.engine.render());
  EXPECT_TRUE(f.engine.start());
  EXPECT_TRUE(f.engine.render());
}

TEST(state_safety, names_that_leave_their_folder_are_not_used)
{
  state_fixture f;
  // Besides names that climb out at the front or in the middle, the list has empty name parts, a
  // word too many and a missing folder.
  const std::vector<std::string> lines = {
      "state_save ..;..;escape.state", "state_save a;..;..;b.state", "state_save ;", "state_save x y",
      "package_export ..;p.zel prods/", "package_export p.zel ../", "package_export p.zel",
      "state_load " + b64s("..;..;etc;passwd"), "state_load " + b64s(";etc;passwd"),
  };
  for (const std::string& l : lines) {
    SCOPED_TRACE(l);
    // These lines are dropped without any reply, not even an alert.
    EXPECT_EQ(f.run({l}), (std::vector<std::string>{}));
  }
  // From states/ the name ..;..;escape.state leads two folders up, to a place beside the data
  // folder; from prods/ the name ..;p.zel leads to p.zel directly in it.
  EXPECT_FALSE(exists(data_path() + "../escape.state"));
  EXPECT_FALSE(exists(data_path() + "p.zel"));
  EXPECT_EQ(f.engine.get_engine_state(), 0);
}

TEST(state_safety, a_package_packs_only_files_inside_the_data_folder)
{
  state_fixture f;
  write_text(data_path() + "tex/ok.png", "fine");
  // A link inside the data folder that points outside it.
  const std::string outside = data_path() + "../outside.txt";
  write_text(outside, "secret");
  // A link left by an earlier run would make symlink fail, because the name would already be
  // taken.
  unlink((data_path() + "tex/link.png").c_str());
  ASSERT_EQ(symlink(outside.c_str(), (data_path() + "tex/link.png").c_str()), 0);
  struct row {
    std::string resource;
    bool packed;
  };
  const row rows[] = {
      {"tex/ok.png", true},      {"../../etc/passwd", false}, {"/etc/passwd", false},
      {"tex/missing.png", false}, {"tex/link.png", false},     {"tex", false},
  };
  f.run({"component_create gen;text t 0 0"});
  for (const row& r : rows) {
    SCOPED_TRACE(r.resource);
    const std::string package = data_path() + "prods/p.zel";
    // Removes the package of the row before, so that its existence afterwards tells about this row
    // alone.
    unlink(package.c_str());
    f.run({"ps64 t file " + b64s(r.resource)});
    const std::vector<std::string> replies = f.run({"package_export p.zel prods/"});
    ASSERT_EQ(replies.size(), 1u);
    // The package is written under this name first, and no such file may remain after success or
    // failure.
    EXPECT_FALSE(exists(package + ".saving"));
    if (r.packed) {
      EXPECT_EQ(replies[0], "package_export_ok p.zel");
      EXPECT_TRUE(exists(package));
    } else {
      EXPECT_EQ(replies[0].rfind("alert_fail " + b64s("package_export p.zel prods/") + " Error ", 0), 0u);
      // The message is the last word of the alert, in base64. It has to name the resource, so the
      // user learns which file stopped the export.
      EXPECT_NE(str(base64_decode(zs(replies[0].substr(replies[0].rfind(' ') + 1)))).find(r.resource),
                std::string::npos);
      EXPECT_FALSE(exists(package));
    }
  }
}

TEST(state_safety, a_save_that_cannot_be_written_is_reported_and_keeps_the_old_file)
{
  state_fixture f;
  // The name is taken by a folder holding a file: the new state cannot take its place.
  write_text(data_path() + "states/taken/inside.state", "break\n");
  const std::vector<std::string> replies = f.run({"state_save taken"});
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], "alert_fail " + b64s("state_save taken") + " Error " +
                            b64s("Could not write the state file: " + data_path() + "states/taken"));
  // The folder and its content are as before, and the partly finished file beside it has been
  // cleaned up.
  EXPECT_EQ(read_text(data_path() + "states/taken/inside.state"), "break\n");
  EXPECT_FALSE(exists(data_path() + "states/taken.saving"));
  // A package over a folder likewise.
  write_text(data_path() + "prods/folder.zel/x", "x");
  const std::vector<std::string> package = f.run({"package_export folder.zel prods/"});
  ASSERT_EQ(package.size(), 1u);
  EXPECT_EQ(package[0].rfind("alert_fail ", 0), 0u);
  EXPECT_FALSE(exists(data_path() + "prods/folder.zel.saving"));
}

TEST(state_safety, loads_nest_only_so_deep)
{
  state_fixture f;
  int depth = 0, deepest = 0, refused = 0;
  // The screen's module loads a state into its own engine whenever it is told a value, and the
  // state tells it one again.
  module_of(f.engine, "screen0")->on_notify = [&](test_module*, const std::string& name) {
    if (name != "f1") return;
    zel_command_queue script;
    script.add_raw(zs("component_create gen;float a 0 0"));
    script.add_raw(zs("param_set screen0 f1 1"));
    // Counted before the load and taken back after it, so depth is the number of hook calls
    // currently on the stack.
    ++depth;
    deepest = std::max(deepest, depth);
    zel_string error;
    const int code = f.engine.i_load_state(script, &error, zs("loop"));
    if (code == zel_engine_abs::load_nested_too_deep) {
      ++refused;
      EXPECT_EQ(str(error), "State loads nested too deeply: loop");
    }
    --depth;
  };
  f.run({"param_set screen0 f1 1"});
  EXPECT_GE(refused, 1);
  // This is an upper bound and not the exact depth: with a limit of 4, up to 9 nested hook calls
  // would pass.
  EXPECT_LE(deepest, 2 * zel_engine_abs::max_state_load_depth + 1);
  // Each level has to take back its count on the way out, refused ones included, or later loads
  // would be turned away too early.
  EXPECT_EQ(f.engine.state_load_depth, 0);
  // The hook refers to local variables of this test and would start new loads while settling, so
  // it is removed first.
  module_of(f.engine, "screen0")->on_notify = nullptr;
  f.settle();
  EXPECT_NE(f.engine.get_component_by_name(zs("a")), nullptr);
}
