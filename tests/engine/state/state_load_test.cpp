// Loading a state file section by section, refused and failed loads, and what a clear leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/zel_log.h"
#include "zelfst/zelf.h"
#include "state_test_support.h"
#include "zel_syslog_capture.h"

using namespace state_test;

namespace {
// Whether the lines hold text as one of them.
bool logged(const std::vector<std::string>& lines, const std::string& text)
{
  // Whole lines are compared, so callers pass the text with its level in front, as in "1: Module
  // missing in engine: no;such;module".
  for (const std::string& l : lines)
    if (l == text) return true;
  return false;
}
}  // namespace

namespace {

// The two break lines cut this script into three sections: the first sets the meta text and makes
// a with its value, the second is empty, and the third holds the one connection. Tests use that
// connection as the sign that the last section has run.
const std::string three_sections =
    "meta_set " + b64s("Tide|Someone|Nobody") +
    "\n"
    "component_create gen;float a 1.000000 2.000000\n"
    "param_set a a 0.50000000000000000000\n"
    "break\n"
    "break\n"
    "param_connect screen0 f0 a o\n";

bool connected(zel_engine& e, const std::string& comp, const std::string& param)
{
  // Every step is guarded, because the parameter may not be there and its channel may be null. A
  // missing component therefore also reads as not connected, so a test expecting false should
  // check separately that the component exists.
  zel_engine_param* p = in_param(e, comp, param);
  return p && p->channel && !p->channel->connections.empty();
}

}  // namespace

// load_state returns once the lines before the first break have run. The remaining sections wait
// in the engine and are worked off one per later run, so the test looks at the graph after each
// step.
TEST(state_load, only_the_first_section_runs_inside_load_state)
{
  state_fixture f;
  const std::string file = data_path() + "states/tide.state";
  write_text(file, three_sections);
  zel_string error;
  ASSERT_EQ(f.engine.load_state(zs(file), &error), 0);
  // The state reads -1 while sections are still waiting, and the test ends by seeing it turn to 1.
  EXPECT_EQ(f.engine.get_engine_state(), -1);
  ASSERT_NE(f.engine.get_component_by_name(zs("a")), nullptr);
  EXPECT_FLOAT_EQ(current_float(in_param(f.engine, "a", "a")->module_param), 0.5f);
  // The meta text is split at the bars and counted from zero, so index 1 of "Tide|Someone|Nobody"
  // is "Someone".
  EXPECT_EQ(str(f.engine.get_meta_information(1)), "Someone");
  EXPECT_FALSE(connected(f.engine, "screen0", "f0"));

  // Second call: the (empty) output alias section; third: connections and the end of the load.
  f.run({});
  EXPECT_FALSE(connected(f.engine, "screen0", "f0"));
  f.run({});
  EXPECT_TRUE(connected(f.engine, "screen0", "f0"));
  // The report arrives one run after the connections were made. Its first line ends in a blank
  // with no name behind it, because the load came through load_state and not through a command
  // that carries a name.
  const std::vector<std::string> report = f.run({});
  // This has to be an assertion that stops the test, since report[0] is read next.
  ASSERT_GE(report.size(), 2u);
  EXPECT_EQ(report[0], "state_load_ok ");
  bool described = false;
  // Searching backwards from position 0 can only match at the very start, so this is a prefix
  // test. The rest of the line, which lists the parameters, is left open.
  for (const std::string& l : report) described |= l.rfind("component_create_ok a parameters ", 0) == 0;
  EXPECT_TRUE(described);
  f.frame(0.02);
  EXPECT_EQ(f.engine.get_engine_state(), 1);
}

TEST(state_load, a_script_ending_in_a_huge_line_of_blanks_loads_with_a_short_log_line)
{
  state_fixture f;
  const std::string file = data_path() + "states/blanks.state";
  // That is 4,194,304 blanks, written without a newline, so the script ends inside this line.
  const size_t blanks = 4u << 20;
  write_text(file, "component_create gen;float a 0 0\n" + std::string(blanks, ' '));
  // Takes out what was logged so far, so that the loop below judges only the lines of this load.
  zel_syslog_capture::take();
  ASSERT_EQ(f.engine.load_state(zs(file), nullptr), 0);
  f.settle();
  EXPECT_EQ(f.engine.get_engine_state(), 1);
  EXPECT_NE(f.engine.get_component_by_name(zs("a")), nullptr);
  // The skipped line is named by its start and its length, not written out whole.
  bool skipped = false;
  for (const std::string& l : zel_syslog_capture::take()) {
    // On a failure only the first 80 characters are printed; otherwise a line that was wrongly
    // logged whole would flood the output with megabytes.
    EXPECT_LE(l.size(), zel_log_max_message + 40) << l.substr(0, 80);
    // The byte count covers the whole message, not just the blanks: "state script line skipped: "
    // is 27 characters long, so the log has to name 4194304 + 27 = 4194331 bytes.
    skipped |= l.find("state script line skipped: ") != std::string::npos &&
               l.find(" ... (" + std::to_string(blanks + 27) + " bytes)") != std::string::npos;
  }
  EXPECT_TRUE(skipped);
}

// A small state is set running first, so that the refusal of the large package can be seen to
// leave it alone.
TEST(state_load, a_package_script_above_the_decoded_limit_is_refused_before_it_is_decoded)
{
  state_fixture f;
  write_text(data_path() + "states/old.state", "component_create gen;float old 0 0\n");
  ASSERT_EQ(f.engine.load_state(zs(data_path() + "states/old.state"), nullptr), 0);
  f.settle();
  ASSERT_EQ(f.engine.get_engine_state(), 1);
  const std::string head = "component_create gen;float fresh 0 0\n";
  struct row {
    const char* name;
    int64_t size;  // decoded size of the script entry
    int result;
  };
  // The order of the rows matters: the refused package comes first, while the old state is still
  // there to be checked, and the accepted one then replaces it.
  const row rows[] = {
      {"over.zel", zel_engine::max_package_script_size + 1, zel_engine::load_unreadable},
      {"small.zel", 4096, 0},
  };
  create_directory((data_path() + "prods").c_str());
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string package = data_path() + "prods/" + r.name;
    {
      zelf writer;
      writer.archive_create(package.c_str());
      // Loading a package runs the entry of this name as its script, as the check for fresh
      // further down shows.
      zelf_handle* h = writer.f_open("_states/_default", "w");
      ASSERT_NE(h, nullptr);
      // A written entry keeps its text's terminating zero.
      writer.f_puts((head + std::string(static_cast<size_t>(r.size) - 1 - head.size(), '\n')).c_str(), h);
      writer.f_close(h);
      writer.archive_close();
    }
    // A second reader asks for the size without opening the entry, which is what lets a limit be
    // applied before anything is decoded.
    zelf reader;
    ASSERT_EQ(reader.archive_load(package.c_str(), false), 1);
    // For small.zel the head is 37 characters and the padding 4096 - 1 - 37 = 4058 newlines. That
    // makes 4095 characters, and the terminating zero brings the entry to 4096.
    EXPECT_EQ(reader.entry_decoded_size("_states/_default"), r.size);
    // An entry that is not in the package answers -1.
    EXPECT_EQ(reader.entry_decoded_size("_states/other"), -1);
    zel_string error;
    EXPECT_EQ(f.engine.load_state(zs(package), &error), r.result);
    if (r.result != 0) {
      EXPECT_EQ(str(error), "Could not read the state file: " + package);
      // The running state plays on, untouched.
      EXPECT_EQ(f.engine.get_engine_state(), 1);
      EXPECT_NE(f.engine.get_component_by_name(zs("old")), nullptr);
      // The engine is back on its plain folder, so the old state does not read its files from the
      // refused package.
      EXPECT_FALSE(f.engine.filesystem.is_archive());
    } else {
      f.settle();
      EXPECT_NE(f.engine.get_component_by_name(zs("fresh")), nullptr);
    }
  }
}

// Loading a package reads its index once and no payload: an entry nobody opens costs the state
// nothing however large it is, and is never decoded (its stream here is not even valid).
TEST(state_load, an_unused_entry_of_a_package_is_never_read)
{
  state_fixture f;
  const std::string package = data_path() + "prods/unused.zel";
  create_directory((data_path() + "prods").c_str());
  {
    zelf writer;
    writer.archive_create(package.c_str());
    zelf_handle* h = writer.f_open("_states/_default", "w");
    ASSERT_NE(h, nullptr);
    writer.f_puts("component_create gen;float fresh 0 0\n", h);
    writer.f_close(h);
    writer.archive_close();
  }
  // A header that claims 1,500 MiB, then 4 MiB of bytes that no decoder would accept.
  const uint64_t claimed = 1500ull << 20;
  // The explicit length of 4 is needed because the literal begins with a zero byte; without it the
  // string would come out empty.
  std::string payload = std::string(1, '\0') + std::string(1, '\x5D') + std::string("\0\0\x20\0", 4);
  // The size is written low byte first over eight bytes: 1500 << 20 is 0x5DC00000, which gives 00
  // 00 C0 5D and four zero bytes.
  for (int i = 0; i < 8; ++i) payload += static_cast<char>(claimed >> (8 * i));
  payload += std::string(4u << 20, '\xA5');
  const std::string name = "unused.bin";
  // The length counts the name, its terminating zero and the payload, but not the length field
  // itself: 10 + 1 + 14 + 4194304 = 4194329.
  const uint64_t length = name.size() + 1 + payload.size();
  std::string record;
  // Four bytes, again low byte first: 4194329 is 0x00400019 and is stored as 19 00 40 00.
  for (int i = 0; i < 4; ++i) record += static_cast<char>(length >> (8 * i));
  // The record is appended by hand behind what the writer produced, since the writer would have
  // encoded a valid stream of its own.
  write_text(package, read_text(package) + record + name + std::string(1, '\0') + payload);

  zel_state_budget* budget = f.engine.get_engine_info()->budget();
  // Nothing is settled yet, so the load is still under way and the package is still the engine's
  // file system for the checks that follow.
  ASSERT_EQ(f.engine.load_state(zs(package), nullptr), 0);
  // While the state loads its modules read the package.
  ASSERT_TRUE(f.engine.filesystem.is_archive());
  EXPECT_EQ(f.engine.filesystem.entry_decoded_size("unused.bin"), static_cast<int64_t>(claimed));
  // The bound of 1 MiB lies well under the 4 MiB payload, so holding even the undecoded bytes of
  // the unused entry would fail here.
  EXPECT_LT(budget->bytes_used(), 1u << 20) << "only the index is held";
  EXPECT_GT(budget->bytes_used(), 0u) << "the index is charged";
  // Settling ends the load, and with it the engine lets go of the package and its index.
  f.settle();
  EXPECT_NE(f.engine.get_component_by_name(zs("fresh")), nullptr);
  EXPECT_FALSE(f.engine.filesystem.is_archive());
  EXPECT_EQ(budget->bytes_used(), 0u) << "given back with the package";
}

// The script a state has loaded holds its bytes of the top-level state's budget (nested states
// draw on the same one) until the state is unloaded. A load that would pass state_script_bytes is
// refused before the script is read, naming the limit; a failed load keeps the old share.
TEST(state_load, scripts_are_counted_in_the_state_budget_up_to_state_script_bytes)
{
  state_fixture f;
  zel_state_budget* budget = f.engine.get_engine_info()->budget();
  const uint64_t limit = zel_limits::state_script_bytes.value;
  const uint64_t others = limit - 100;  // what the states nested in it hold
  // Taking all but 100 bytes up front stands in for nested states. The 35 bytes of small and the
  // 38 of missing fit into the rest, but the 237 of large do not: limit - 100 + 237 is 137 over.
  ASSERT_TRUE(budget->take(others, zel_state_budget::script_bytes));
  const std::string small = "component_create gen;float old 0 0\n";
  const std::string large = "component_create gen;float fresh 0 0\n" + std::string(200, '\n');
  const std::string missing = "component_create no;such;module c 0 0\n";
  write_text(data_path() + "states/small.state", small);
  write_text(data_path() + "states/large.state", large);
  write_text(data_path() + "states/missing.state", missing);
  ASSERT_EQ(f.engine.load_state(zs(data_path() + "states/small.state"), nullptr), 0);
  f.settle();
  EXPECT_EQ(budget->used(zel_state_budget::script_bytes), others + small.size());

  zel_syslog_capture::take();
  zel_string error;
  const std::string path = data_path() + "states/large.state";
  EXPECT_EQ(f.engine.load_state(zs(path), &error), zel_engine::load_over_limit);
  // The amount asked for is the others plus the new script only. The share of the running small
  // state is left out, because the new script would take its place.
  const std::string refusal = "ERROR!! The state's scripts with this one asks for " +
                              std::to_string(others + large.size()) + ", beyond the limit state_script_bytes (" +
                              std::to_string(limit) + "): " + path;
  EXPECT_EQ(str(error), refusal);
  // The log line is the same text as the error, with the level "1: " in front.
  EXPECT_TRUE(logged(zel_syslog_capture::take(), "1: " + refusal));
  EXPECT_NE(f.engine.get_component_by_name(zs("old")), nullptr);
  EXPECT_EQ(f.engine.get_component_by_name(zs("fresh")), nullptr);
  EXPECT_EQ(f.engine.get_engine_state(), 1);
  EXPECT_EQ(budget->used(zel_state_budget::script_bytes), others + small.size());

  // A missing module makes the engine print a long notice, which is captured here and dropped to
  // keep it out of the test output.
  testing::internal::CaptureStdout();
  // This script passes the budget check and fails later, on its module, so it shows that a share
  // taken for a failed load is given back.
  EXPECT_EQ(f.engine.load_state(zs(data_path() + "states/missing.state"), nullptr), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(budget->used(zel_state_budget::script_bytes), others + small.size());

  // Once the others hold less, the large one replaces the small one.
  budget->give(300, zel_state_budget::script_bytes);
  ASSERT_EQ(f.engine.load_state(zs(path), nullptr), 0);
  f.settle();
  EXPECT_NE(f.engine.get_component_by_name(zs("fresh")), nullptr);
  EXPECT_EQ(budget->used(zel_state_budget::script_bytes), others - 300 + large.size());
  f.engine.unload_state();
  EXPECT_EQ(budget->used(zel_state_budget::script_bytes), others - 300);
  // Returns the rest of what the test took itself; with the 300 given back earlier this makes up
  // the whole of others.
  budget->give(others - 300, zel_state_budget::script_bytes);
}

TEST(state_load, the_command_reports_the_name_and_the_description)
{
  state_fixture f;
  write_text(data_path() + "states/sub/tide.state", three_sections);
  // The path travels as one base64 word, with semicolons between its parts, and is looked up below
  // the data folder.
  const std::string word = b64s("states;sub;tide.state");
  const std::vector<std::string> first = f.run({"state_load " + word});
  // The command's own run answers only with "clear_ok", without the trailing blank that the clear
  // command's reply has. The success line follows in a later run, once all sections are through.
  EXPECT_EQ(first, (std::vector<std::string>{"clear_ok"}));
  const std::vector<std::string> rest = f.settle();
  ASSERT_FALSE(rest.empty());
  // The name is repeated in the encoded form in which the client sent it, so the client can match
  // the reply to its request.
  EXPECT_EQ(rest[0], "state_load_ok " + word);
  EXPECT_TRUE(connected(f.engine, "screen0", "f0"));
  EXPECT_EQ(f.engine.get_engine_state(), 1);
}

TEST(state_load, a_missing_module_refuses_the_load_and_the_old_graph_plays_on)
{
  state_fixture f;
  // The old graph is connected and playing, so the checks after the failed load can cover its
  // component, its connection and its play state.
  f.run({"component_create gen;float old 0 0", "param_connect screen0 f0 old o", "play"});
  f.frame(0.02);
  ASSERT_EQ(f.engine.get_engine_state(), 1);
  const std::string file = data_path() + "states/missing.state";
  // Two good components stand before the missing one, so a load that built the graph line by line
  // and stopped at the fault would leave a and b behind.
  write_text(file,
             "component_create gen;float a 0 0\ncomponent_create gen;float b 0 0\n"
             "component_create no;such;module c 0 0\nbreak\nbreak\n");
  zel_syslog_capture::take();
  zel_string error;
  testing::internal::CaptureStdout();
  const int code = f.engine.load_state(zs(file), &error);
  const std::string printed = testing::internal::GetCapturedStdout();
  // Code 1 is the answer for a missing module, distinct from load_unreadable, which stands for a
  // file that could not be read.
  EXPECT_EQ(code, 1);
  EXPECT_EQ(str(error), "ZEL Engine could not find or load module: no;such;module");
  EXPECT_EQ(printed,
            "**************************************************\nNotice: \n\tZEL Engine could not load module: "
            "'no;such;module'\n\tThis prevented the project: \n\t\t'" +
                file +
                "'\n\tfrom loading.\n\tThis is most likely from your GPU/drivers do not support some feature "
                "needed.\n\tPlease consider upgrading your hardware or drivers.\n\tIf you are a developer, this "
                "might mean some modules didn't compile properly.\n"
                "**************************************************\n\n\n");
  EXPECT_TRUE(logged(zel_syslog_capture::take(), "1: Module missing in engine: no;such;module"));
  EXPECT_EQ(f.engine.get_engine_state(), 1);
  EXPECT_EQ(f.engine.get_component_by_name(zs("a")), nullptr);
  EXPECT_NE(f.engine.get_component_by_name(zs("old")), nullptr);
  EXPECT_TRUE(connected(f.engine, "screen0", "f0"));
  EXPECT_TRUE(f.engine.render());

  // Through the command: an alert, "clear_ok", and the name of the running state is kept.
  const std::vector<std::string> replies = f.run({"state_load " + b64s("states;missing.state")});
  // A failed load through the command gives two replies, in this order: the alert, which carries
  // the command and the message each in base64, and then "clear_ok" although nothing was cleared.
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0], "alert_fail " + b64s("state_load " + b64s("states;missing.state")) + " Error " +
                            b64s("Could not load state. Error message was:|ZEL Engine could not find or load "
                                 "module: no;such;module"));
  EXPECT_EQ(replies[1], "clear_ok");
  // The running graph was built by client lines and has no name, so a name taken over from the
  // failed load would show here.
  EXPECT_EQ(str(f.engine.state_name), "");
}

TEST(state_load, unreadable_files_and_empty_archives_are_failures_that_change_nothing)
{
  state_fixture f;
  f.run({"component_create gen;float old 0 0"});
  // The four characters alone make an archive without entries, and so one without a script to run.
  write_text(data_path() + "prods/empty.zel", "ZELz");
  write_text(data_path() + "prods/junk.zel", "not an archive at all");
  struct row {
    std::string name;
  };
  // The rows cover a missing plain file, a missing package, a package without entries, a file that
  // is no archive, and a folder in place of a file.
  const row rows[] = {{data_path() + "states/none.state"}, {data_path() + "prods/none.zel"},
                      {data_path() + "prods/empty.zel"}, {data_path() + "prods/junk.zel"},
                      {data_path() + "states"}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    zel_string error;
    EXPECT_EQ(f.engine.load_state(zs(r.name), &error), zel_engine::load_unreadable);
    EXPECT_NE(str(error).find(r.name), std::string::npos);
    EXPECT_NE(f.engine.get_component_by_name(zs("old")), nullptr);
    // A failed package must not stay behind as the engine's file system, nor change the base path,
    // or later relative names would be looked up in the wrong place.
    EXPECT_FALSE(f.engine.filesystem.is_archive());
    EXPECT_EQ(str(f.engine.filesystem.get_base_path()), data_path());
  }
  // A suffix in upper case is a plain file.
  write_text(data_path() + "states/plain.ZEL", "component_create gen;float p 0 0\n");
  // The suffix is compared with its case, so this file is read as script text. Opened as an
  // archive it would have been refused like junk.zel.
  EXPECT_EQ(f.engine.load_state(zs(data_path() + "states/plain.ZEL"), nullptr), 0);
  EXPECT_NE(f.engine.get_component_by_name(zs("p")), nullptr);
  EXPECT_EQ(f.engine.get_component_by_name(zs("old")), nullptr);
}

TEST(state_load, lines_of_an_earlier_load_do_not_run_into_the_next_state)
{
  state_fixture f;
  write_text(data_path() + "states/one.state", three_sections);
  write_text(data_path() + "states/two.state", "component_create gen;float a 0 0\nbreak\nbreak\n");
  // The second and third sections of one.state are still waiting when the next load begins.
  ASSERT_EQ(f.engine.load_state(zs(data_path() + "states/one.state"), nullptr), 0);
  // A client line waits behind the first state's sections.
  add_lines(f.engine.internal_input_queue, {"meta_get"});
  ASSERT_EQ(f.engine.load_state(zs(data_path() + "states/two.state"), nullptr), 0);
  std::vector<std::string> replies = f.settle();
  // Both states call their component a, so a leftover param_connect line of the first would find
  // its target and connect it in the second.
  EXPECT_FALSE(connected(f.engine, "screen0", "f0"));
  EXPECT_EQ(str(f.engine.get_meta_information()), "Tide|Someone|Nobody");  // meta text is kept by a clear
  int load_ok = 0;
  for (const std::string& l : replies) load_ok += l.rfind("state_load_ok", 0) == 0;
  // A count of exactly one shows that the first load, which was cut short, does not report success
  // afterwards.
  EXPECT_EQ(load_ok, 1);
  EXPECT_EQ(f.engine.get_engine_state(), 1);
}

TEST(state_load, a_state_after_another_starts_from_a_clean_screen)
{
  state_fixture f;
  // The busy state changes the screen in each way that a clear has to undo: position, a sequence,
  // a value, a flag and a connection. The calm state sets only the position, so anything else
  // still there was left over.
  write_text(data_path() + "states/busy.state",
             "cpp screen0 3.000000 4.000000\ncomponent_create gen;float a 0 0\n"
             "pseq_p inject screen0 f2 2.000000;1;" +
                 b64s("0") + "|1.000000;1;" + b64s("4") +
                 "\nparam_set screen0 f1 0.50000000000000000000\npflag screen0 f1 external_expose 1\n"
                 "break\nbreak\nparam_connect screen0 f0 a o\n");
  write_text(data_path() + "states/calm.state", "cpp screen0 0.000000 0.000000\nbreak\nbreak\n");
  ASSERT_EQ(f.engine.load_state(zs(data_path() + "states/busy.state"), nullptr), 0);
  f.settle();
  ASSERT_TRUE(connected(f.engine, "screen0", "f0"));
  ASSERT_TRUE(in_param(f.engine, "screen0", "f2")->sequence);
  const std::string busy = f.state_text();
  // Proves that a sequence on the screen does appear in the saved text; without this the final
  // comparison would say nothing about sequences.
  EXPECT_NE(busy.find("pseq_p inject screen0 f2 "), std::string::npos);

  ASSERT_EQ(f.engine.load_state(zs(data_path() + "states/calm.state"), nullptr), 0);
  f.settle();
  zel_engine_param* f0 = in_param(f.engine, "screen0", "f0");
  EXPECT_TRUE(f0->connections.empty());
  // The channel may be gone or may be kept empty; both count as disconnected.
  EXPECT_TRUE(f0->channel == nullptr || f0->channel->connections.empty());
  EXPECT_FALSE(in_param(f.engine, "screen0", "f2")->sequence);
  EXPECT_EQ(str(f.engine.sequence_list->dump_param(in_param(f.engine, "screen0", "f2"))), "");
  // The value is compared with the parameter's own default and not with a fixed number, so the
  // test does not depend on what that default is.
  EXPECT_EQ(str(in_param(f.engine, "screen0", "f1")->get_string()),
            str(in_param(f.engine, "screen0", "f1")->get_default_string()));
  EXPECT_EQ(in_param(f.engine, "screen0", "f1")->external_expose, 0);
  EXPECT_EQ(f.state_text(), "cpp screen0 0.000000 0.000000\nbreak\nbreak\n");
}

TEST(state_load, clear_keeps_screen0_at_the_origin_and_the_meta_text)
{
  state_fixture f;
  f.run({"meta_set " + b64s("kept"), "component_create gen;float a 0 0", "cpp screen0 5 6",
         "param_connect screen0 f0 a o", "time_set_loop_point 3", "note_create x 1,2,3 4,5,6 dGV4dA== 12"});
  // The reply to the clear command ends in a blank, unlike the "clear_ok" that a state load sends.
  EXPECT_EQ(f.run({"clear"}), (std::vector<std::string>{"clear_ok "}));
  // The component, the note, the connection and the position 5 6 are all gone from the saved text,
  // and only the meta line and the screen at the origin remain.
  EXPECT_EQ(f.state_text(), "meta_set " + b64s("kept") + "\ncpp screen0 0.000000 0.000000\nbreak\nbreak\n");
  // A loop point of -1 means that none is set.
  EXPECT_EQ(f.engine.loop_point, -1.0f);
  EXPECT_EQ(f.engine.get_engine_state(), 0);
  EXPECT_TRUE(in_param(f.engine, "screen0", "f0")->connections.empty());
}

TEST(state_load, before_the_first_start_nothing_is_loaded)
{
  // No fixture is used here because the engine must not have been started. The registry is
  // declared first, so it is destroyed after the engine that was given its address.
  test_registry registry;
  zel_engine engine(&registry);
  write_text(data_path() + "states/x.state", "break\n");
  zel_command_queue list;
  list.add_raw(zs("break"));
  EXPECT_EQ(engine.i_load_state(list, nullptr, zs("x")), 2);
  // The list still holds its line, so the refusal comes before any command is taken from it.
  EXPECT_EQ(list.count(), 1);
  EXPECT_EQ(engine.load_state(zs(data_path() + "states/x.state"), nullptr), 2);
}

TEST(state_load, through_another_file_system_a_refused_load_keeps_the_old_one)
{
  state_fixture f;
  write_text(data_path() + "other/bad.state", "component_create no;such;module c 0 0\n");
  write_text(data_path() + "other/good.state", "component_create gen;float g 0 0\n");
  zelf other;
  other.set_base_path(zs(data_path() + "other/"));
  zelf* before = f.engine.get_engine_info()->filesystem;
  testing::internal::CaptureStdout();
  // The name is resolved by the other file system, below its own base path. The file is found
  // there, and the load fails only on its module.
  EXPECT_EQ(f.engine.load_state_filesystem(zs("bad.state"), nullptr, &other), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(f.engine.get_engine_info()->filesystem, before);
  EXPECT_EQ(f.engine.load_state_filesystem(zs("missing.state"), nullptr, &other), zel_engine::load_unreadable);
  EXPECT_EQ(f.engine.get_engine_info()->filesystem, before);
  EXPECT_EQ(f.engine.load_state_filesystem(zs("good.state"), nullptr, &other), 0);
  EXPECT_EQ(f.engine.get_engine_info()->filesystem, &other);
  EXPECT_NE(f.engine.get_component_by_name(zs("g")), nullptr);
  // The other file system is declared after the fixture and destroyed before it, so the engine
  // must be handed its own one back or it would be left with a dangling pointer.
  f.engine.get_engine_info()->filesystem = before;
}
