// A state file read by a state source, on another thread or the engine's own, and taken by the
// engine: the same state as a load, the same refusals, the charges of its package index, script
// and records handed over and given back, and a take that does not walk the script.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/zel_state_source.h"
#include "zelfst/zelf.h"
#include "state_test_support.h"
#include "zel_syslog_capture.h"

using namespace state_test;

namespace {

// The modules of the test registry, as a caller copies them on the render thread.
zel_state_source::module_names modules_of(test_registry& registry)
{
  zel_state_source::module_names names;
  for (const auto& entry : registry.factories) names.insert(entry.first);
  return names;
}

std::string package_of(const std::string& name, const std::string& script)
{
  const std::string package = data_path() + "prods/" + name;
  create_directory((data_path() + "prods").c_str());
  zelf writer;
  writer.archive_create(package.c_str());
  zelf_handle* h = writer.f_open("_states/_default", "w");
  writer.f_puts(script.c_str(), h);
  writer.f_close(h);
  writer.archive_close();
  return package;
}

std::string state_file(const std::string& name, const std::string& script)
{
  const std::string file = data_path() + "states/" + name;
  write_text(file, script);
  return file;
}

// Lines a, b, ... of param_set on component c: count of them.
std::string param_lines(size_t count)
{
  std::string text;
  for (size_t i = 0; i < count; ++i) text += "param_set c a 0." + std::to_string(i % 10) + "\n";
  return text;
}

bool logged(const std::vector<std::string>& lines, const std::string& text)
{
  for (const std::string& l : lines)
    if (l == text) return true;
  return false;
}

uint64_t queued_charge(zel_engine& engine)
{
  uint64_t charge = 0;
  for (zel_command_s* c : engine.internal_input_queue.command_list) charge += c->charge;
  return charge;
}

const std::string sections =
    "meta_set " + b64s("Tide|Someone|Nobody") +
    "\n"
    "component_create gen;float c 1.000000 2.000000\n"
    "param_set c a 0.50000000000000000000\n"
    "break\n"
    "component_create gen;text t 3.000000 4.000000\n"
    "break\n"
    "param_connect screen0 f0 c o\n";

}  // namespace

// Read on a worker while the engine it is for plays its old state, then taken: the state and what
// the budget holds are those of a load of the same file on the engine's thread.
TEST(state_source, a_source_read_on_another_thread_gives_the_state_of_a_load)
{
  struct file_case {
    const char* name;
    std::string file;
  };
  const file_case cases[] = {
      {"plain", state_file("tide.state", sections + param_lines(2000))},
      {"package", package_of("tide.zel", sections + param_lines(2000))},
  };
  for (const file_case& k : cases) {
    SCOPED_TRACE(k.name);
    state_fixture reference;
    ASSERT_EQ(reference.engine.load_state(zs(k.file), nullptr), 0);
    reference.settle();

    state_fixture f;
    f.run({"component_create gen;float old 0 0", "param_connect screen0 f0 old o", "play"});
    const zel_state_source::module_names modules = modules_of(f.registry);
    zel_state_source source(zs(k.file), f.engine.get_engine_info()->budget(), &modules);
    std::thread reader([&source] { source.read(); });
    // The old state goes on meanwhile.
    int frames = 0;
    while (source.result() == zel_state_source::unread || frames < 3) {
      f.run({"param_set old a 0.25"});
      f.frame(0.02);
      ++frames;
    }
    reader.join();
    ASSERT_EQ(source.result(), 0);
    EXPECT_NE(f.engine.get_component_by_name(zs("old")), nullptr);
    zel_string error;
    ASSERT_EQ(f.engine.load_state(source, &error), 0) << str(error);
    f.settle();
    EXPECT_EQ(f.engine.get_engine_state(), 1);
    EXPECT_EQ(f.state_text(), reference.state_text());
    EXPECT_EQ(str(f.engine.get_engine_info()->state_file), k.file);
    zel_state_budget* mine = f.engine.get_engine_info()->budget();
    zel_state_budget* theirs = reference.engine.get_engine_info()->budget();
    EXPECT_EQ(mine->bytes_used(), theirs->bytes_used());
    EXPECT_EQ(mine->used(zel_state_budget::script_bytes), theirs->used(zel_state_budget::script_bytes));
    EXPECT_EQ(f.engine.filesystem.is_archive(), reference.engine.filesystem.is_archive());
  }
}

// The read stops at the line that names a missing module; its texts, printed and logged on the
// taker's thread, are those of a load.
TEST(state_source, a_missing_module_found_mid_file_stops_the_read_with_the_texts_of_a_load)
{
  state_fixture f;
  const std::string file = state_file("missing.state", "component_create gen;float a 0 0\n" + param_lines(10) +
                                                           "component_create no;such;module c 0 0\n" +
                                                           param_lines(5000));
  zel_state_budget* budget = f.engine.get_engine_info()->budget();
  const uint64_t memory = budget->bytes_used(), scripts = budget->used(zel_state_budget::script_bytes);
  const zel_state_source::module_names modules = modules_of(f.registry);
  zel_state_source source(zs(file), budget, &modules);
  std::thread reader([&source] { source.read(); });
  reader.join();
  EXPECT_EQ(source.result(), 1);
  EXPECT_EQ(str(source.missing_module()), "no;such;module");
  EXPECT_EQ(source.line_count(), 0u) << "a failed read keeps nothing";
  EXPECT_EQ(budget->bytes_used(), memory);
  EXPECT_EQ(budget->used(zel_state_budget::script_bytes), scripts);

  const std::string printed =
      "**************************************************\nNotice: \n\tZEL Engine could not load module: "
      "'no;such;module'\n\tThis prevented the project: \n\t\t'" +
      file +
      "'\n\tfrom loading.\n\tThis is most likely from your GPU/drivers do not support some feature "
      "needed.\n\tPlease consider upgrading your hardware or drivers.\n\tIf you are a developer, this "
      "might mean some modules didn't compile properly.\n"
      "**************************************************\n\n\n";
  EXPECT_EQ(str(source.notice()) + "\n", printed);
  zel_syslog_capture::take();
  zel_string error;
  testing::internal::CaptureStdout();
  EXPECT_EQ(f.engine.load_state(source, &error), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), printed);
  EXPECT_EQ(str(error), "ZEL Engine could not find or load module: no;such;module");
  EXPECT_TRUE(logged(zel_syslog_capture::take(), "1: Module missing in engine: no;such;module"));

  // A load on the engine's thread says the same.
  zel_string direct;
  testing::internal::CaptureStdout();
  EXPECT_EQ(f.engine.load_state(zs(file), &direct), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), printed);
  EXPECT_EQ(str(direct), str(error));
  EXPECT_EQ(str(f.engine.get_engine_info()->state_file), "");
}

// What a package's index takes of the state's memory, the script's bytes and the records' memory
// are held by the source until the engine takes them, then by the engine: never both.
TEST(state_source, a_packages_index_script_and_records_are_charged_once_and_handed_over)
{
  state_fixture f;
  const std::string script = sections + param_lines(300);
  const std::string package = package_of("charged.zel", script);
  zel_state_budget* budget = f.engine.get_engine_info()->budget();
  ASSERT_EQ(budget->bytes_used(), 0u);
  ASSERT_EQ(budget->used(zel_state_budget::script_bytes), 0u);
  const zel_state_source::module_names modules = modules_of(f.registry);
  zel_state_source source(zs(package), budget, &modules);
  ASSERT_EQ(source.read(), 0);
  const uint64_t index = budget->bytes_used() - source.records_charge();
  EXPECT_GT(index, 0u) << "the index is charged";
  EXPECT_LT(index, 4096u);
  EXPECT_EQ(source.line_count(), 307u);
  // Each record at least its own size, its line and its queue node.
  EXPECT_GE(source.records_charge(), source.line_count() * (sizeof(zel_command_s) + 3 * sizeof(void*)) + script.size());
  EXPECT_EQ(budget->used(zel_state_budget::script_bytes), script.size() + 1) << "with the entry's terminating 0";

  ASSERT_EQ(f.engine.load_state(source, nullptr), 0);
  EXPECT_EQ(f.engine.filesystem.index_charge(), index);
  EXPECT_EQ(f.engine.queued_script_charge.held(), queued_charge(f.engine));
  EXPECT_LT(queued_charge(f.engine), source.records_charge()) << "the first section has run";
  EXPECT_EQ(budget->bytes_used(), index + queued_charge(f.engine));
  EXPECT_EQ(budget->used(zel_state_budget::script_bytes), script.size() + 1);
  f.settle();
  EXPECT_EQ(f.engine.queued_script_charge.held(), 0u);
  EXPECT_EQ(budget->bytes_used(), 0u) << "the package closes once the state has loaded";
  f.engine.unload_state();
  EXPECT_EQ(budget->used(zel_state_budget::script_bytes), 0u);
}

// Records that the state's memory cannot hold refuse the read as they are made, naming the limit;
// a load on the engine's thread refuses the same way, logs it, and the running state stays.
TEST(state_source, a_script_the_states_memory_cannot_hold_is_refused_naming_the_limit)
{
  state_fixture f;
  f.run({"component_create gen;float old 0 0"});
  const std::string file = state_file("big.state", "component_create gen;float c 0 0\n" + param_lines(1000));
  zel_state_budget* budget = f.engine.get_engine_info()->budget();
  const uint64_t limit = zel_limits::state_memory_bytes.value;
  const uint64_t others = limit - 100 * 1024;  // room for about 150 records
  ASSERT_TRUE(budget->take(others));
  const zel_state_source::module_names modules = modules_of(f.registry);
  zel_state_source source(zs(file), budget, &modules);
  EXPECT_EQ(source.read(), zel_engine::load_over_limit);
  const std::string head = "ERROR!! Reading the state's script asks for ";
  const std::string tail = ", beyond the limit state_memory_bytes (" + std::to_string(limit) + "): " + file;
  const std::string error = str(source.error());
  EXPECT_EQ(error.rfind(head, 0), 0u) << error;
  ASSERT_GT(error.size(), tail.size());
  EXPECT_EQ(error.substr(error.size() - tail.size()), tail);
  EXPECT_EQ(budget->bytes_used(), others);
  EXPECT_EQ(budget->used(zel_state_budget::script_bytes), 0u);

  zel_syslog_capture::take();
  zel_string taken, direct;
  EXPECT_EQ(f.engine.load_state(source, &taken), zel_engine::load_over_limit);
  EXPECT_EQ(str(taken), error);
  EXPECT_TRUE(logged(zel_syslog_capture::take(), "1: " + error));
  EXPECT_EQ(f.engine.load_state(zs(file), &direct), zel_engine::load_over_limit);
  EXPECT_EQ(str(direct).rfind(head, 0), 0u);
  EXPECT_TRUE(logged(zel_syslog_capture::take(), "1: " + str(direct)));
  EXPECT_NE(f.engine.get_component_by_name(zs("old")), nullptr);
  EXPECT_EQ(budget->bytes_used(), others);
  budget->give(others);
}

// The engine holds what its queued script records carry: given back as they run, when a later
// load drops them, and when the state is unloaded (which drops them too, a client's lines stay).
TEST(state_source, the_records_charge_is_given_back_as_they_run_and_when_they_are_dropped)
{
  state_fixture f;
  zel_state_budget* budget = f.engine.get_engine_info()->budget();
  const std::string file = state_file("three.state", sections + param_lines(50));
  ASSERT_EQ(f.engine.load_state(zs(file), nullptr), 0);
  const uint64_t first = f.engine.queued_script_charge.held();
  EXPECT_GT(first, 0u);
  EXPECT_EQ(first, queued_charge(f.engine));
  EXPECT_EQ(budget->bytes_used(), first);
  f.run({});  // the second section
  EXPECT_LT(f.engine.queued_script_charge.held(), first);
  EXPECT_EQ(f.engine.queued_script_charge.held(), queued_charge(f.engine));
  EXPECT_EQ(budget->bytes_used(), queued_charge(f.engine));

  // A load before the first has ended drops its records and their charge.
  ASSERT_EQ(f.engine.load_state(zs(file), nullptr), 0);
  EXPECT_EQ(f.engine.queued_script_charge.held(), first);
  EXPECT_EQ(budget->bytes_used(), first);

  add_lines(f.engine.internal_input_queue, {"meta_get"});
  f.engine.unload_state();
  EXPECT_EQ(f.engine.queued_script_charge.held(), 0u);
  EXPECT_EQ(budget->bytes_used(), 0u);
  EXPECT_EQ(budget->used(zel_state_budget::script_bytes), 0u);
  EXPECT_EQ(lines_of(f.engine.internal_input_queue), (std::vector<std::string>{"meta_get"}));
  // Records made any other way carry nothing.
  for (zel_command_s* c : f.engine.internal_input_queue.command_list) EXPECT_EQ(c->charge, 0u);
}

// cancel() from another thread ends a read under way as an unreadable one that keeps nothing;
// a read cancelled before it starts fails at once.
TEST(state_source, cancel_ends_a_read_of_a_large_file)
{
  state_fixture f;
  const std::string file = state_file("large.state", param_lines(200000));
  zel_state_budget* budget = f.engine.get_engine_info()->budget();
  const zel_state_source::module_names modules = modules_of(f.registry);
  zel_state_source source(zs(file), budget, &modules);
  std::thread reader([&source] { source.read(); });
  // Under way once its first records are charged.
  while (budget->bytes_used() == 0 && source.result() == zel_state_source::unread) std::this_thread::yield();
  source.cancel();
  reader.join();
  EXPECT_EQ(source.result(), zel_engine::load_unreadable);
  EXPECT_EQ(str(source.error()), "Could not read the state file: " + file);
  EXPECT_EQ(budget->bytes_used(), 0u);
  EXPECT_EQ(budget->used(zel_state_budget::script_bytes), 0u);
  zel_string error;
  EXPECT_EQ(f.engine.load_state(source, &error), zel_engine::load_unreadable);
  EXPECT_EQ(str(error), "Could not read the state file: " + file);

  zel_state_source early(zs(file), budget, &modules);
  early.cancel();
  EXPECT_EQ(early.read(), zel_engine::load_unreadable);
  EXPECT_EQ(early.line_count(), 0u);
}

// What the engine's thread does with a source does not walk the script: no line is parsed before
// it runs, the records are queued as they were read, and the modules are not looked up again (a
// snapshot that names a module is believed; the line then makes no component).
TEST(state_source, the_take_does_not_walk_the_script)
{
  for (const size_t rest : {10u, 20000u}) {
    SCOPED_TRACE(rest);
    state_fixture f;
    const std::string file =
        state_file("walk.state", "component_create gen;float c 0 0\ncomponent_create only;in;snapshot s 0 0\n"
                                 "break\n" +
                                     param_lines(rest));
    zel_state_source::module_names modules = modules_of(f.registry);
    modules.insert("only;in;snapshot");
    zel_state_source source(zs(file), f.engine.get_engine_info()->budget(), &modules);
    ASSERT_EQ(source.read(), 0);
    ASSERT_EQ(f.engine.load_state(source, nullptr), 0);
    EXPECT_NE(f.engine.get_component_by_name(zs("c")), nullptr);
    EXPECT_EQ(f.engine.get_component_by_name(zs("s")), nullptr);
    size_t parsed = 0;
    for (zel_command_s* c : f.engine.internal_input_queue.command_list) {
      parsed += c->parsed;
      EXPECT_EQ(c->type, 1);
    }
    EXPECT_EQ(f.engine.internal_input_queue.count(), static_cast<int>(rest + 1)) << "and state_load_done";
    EXPECT_EQ(parsed, 1u) << "only state_load_done, made parsed";
  }
}

// A source is taken once, by an engine of the budget it was read for, after its read.
TEST(state_source, a_source_taken_twice_unread_or_for_another_state_is_refused)
{
  state_fixture f;
  const std::string file = state_file("once.state", "component_create gen;float c 0 0\n");
  zel_state_budget other;
  const zel_state_source::module_names modules = modules_of(f.registry);
  zel_state_source taken(zs(file), f.engine.get_engine_info()->budget(), &modules);
  ASSERT_EQ(taken.read(), 0);
  ASSERT_EQ(f.engine.load_state(taken, nullptr), 0);
  zel_state_source unread(zs(file), f.engine.get_engine_info()->budget(), &modules);
  zel_state_source elsewhere(zs(file), &other, &modules);
  ASSERT_EQ(elsewhere.read(), 0);
  zel_state_source nowhere(zs(file), nullptr, &modules);
  ASSERT_EQ(nowhere.read(), 0);
  struct refusal_case {
    zel_state_source* source;
    std::string text;
  };
  const refusal_case cases[] = {
      {&taken, "The state file was taken already: "},
      {&unread, "The state file was not read yet: "},
      {&elsewhere, "The state file was read for another state: "},
      {&nowhere, "The state file was read for another state: "},
  };
  for (const refusal_case& k : cases) {
    SCOPED_TRACE(k.text);
    zel_string error;
    EXPECT_EQ(f.engine.load_state(*k.source, &error), zel_engine::load_unreadable);
    EXPECT_EQ(str(error), k.text + file);
  }
  EXPECT_NE(f.engine.get_component_by_name(zs("c")), nullptr);
  EXPECT_GT(other.bytes_used(), 0u) << "held by the source until it goes";
}
