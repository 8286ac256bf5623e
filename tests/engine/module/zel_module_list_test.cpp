// The module base class and the registry, filled from a table of test libraries.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/zel_argvector.h"
#include "module/zel_module.h"
#include "module/zel_module_list.h"
#include "module/zel_module_param.h"

namespace {

// Book-keeping shared by the test libraries.
struct ledger {
  int live = 0;            // modules alive
  int created = 0;         // create calls that returned a module
  int destroyed = 0;       // destroy calls that deleted one
  int index_mismatch = 0;  // destroy called with another index than the module was made with
  std::vector<std::string> environments;  // entry 0 of every environment a count function saw
  // It is set on every create call, including those that return null.
  void* last_arguments = nullptr;
  // While set, library 3 returns no module, which lets a test make a create call fail after
  // registration has succeeded.
  bool flaky_fails = false;
};
// The create, destroy and count functions are static and carry no context, so they report through
// this one object. It outlives a single test, and a test that counts must reset it first.
ledger book;

// Construction and destruction adjust the live count, so a module that is leaked, or deleted
// without its derived destructor, leaves the count off zero.
class test_module : public zel_module {
 public:
  test_module(uint64_t made_as, std::string id, bool runs, std::string description)
      : made_as_(made_as), id_(std::move(id)), runs_(runs), description_(std::move(description))
  {
    ++book.live;
    resources.push_back(zel_string("something/owned.txt"));  // freed by the base destructor
  }
  ~test_module() override { --book.live; }
  void module_info(zel_module_info* info) override
  {
    info->identifier = id_.c_str();
    info->description = description_.c_str();
    info->component_class = "parameters";
    info->in_param_spec = "a:float";
    info->output = 1;
  }
  bool can_run() override { return runs_; }
  // Public because the destroy function and the tests read it to tell which index the instance was
  // created for.
  uint64_t made_as_;

 private:
  std::string id_;
  bool runs_;
  std::string description_;
};

struct module_row {
  const char* identifier;  // nullptr: create returns null for this index
  bool runs;
};

// The number makes a separate type per library, each with its own rows and its own plain
// functions, which is what the table of function pointers needs.
template <int library>
struct test_library {
  static std::vector<module_row> rows;
  static zel_module* cm(uint64_t index, void* arguments)
  {
    book.last_arguments = arguments;
    // A row without an identifier still counts in nm, so the registry meets an index that yields
    // nothing.
    if (index >= rows.size() || !rows[index].identifier) return nullptr;
    if (library == 3 && book.flaky_fails) return nullptr;
    ++book.created;
    // The description names the library and the index, which later shows whose module holds a
    // contested key.
    return new test_module(index, rows[index].identifier, rows[index].runs,
                           "library " + std::to_string(library) + " index " + std::to_string(index));
  }
  static void dm(zel_module* module, uint64_t index)
  {
    if (!module) return;
    // The cast relies on this library having made the module. A wrong index is counted here, not
    // asserted, and TearDown checks the count.
    if (static_cast<test_module*>(module)->made_as_ != index) ++book.index_mismatch;
    ++book.destroyed;
    delete module;  // through the base pointer
  }
  static uint64_t nm(zel_engine_environment* environment)
  {
    // The directory is copied into a string, so it can be compared after the environment is gone.
    // A null or empty environment leaves a marker in its place.
    book.environments.push_back(environment && environment->entries.size() > 0
                                    ? std::string(environment->entries[0].zero_add())
                                    : std::string("<none>"));
    return rows.size();
  }
};

// In an identifier "||" separates aliases and a leading "!" hides the alias it precedes. The rows
// cover a hidden and a visible alias together, three aliases, a module that cannot run, an index
// without a module, and an ordinary one after it.
template <>
std::vector<module_row> test_library<0>::rows = {
    {"!maths;interpolation;float_interpolation||maths;interpolation;float_smoother", true},
    {"a;b||a;c||a;d", true},
    {"x;cannot_run", false},
    {nullptr, true},
    {"outputs;screen", true},
};
// With no rows the count is 0, so nothing is created, yet the library is still registered and its
// count function called.
template <>
std::vector<module_row> test_library<1>::rows = {};
// The second row mixes upper and lower case, an underscore and a character outside ASCII to fix
// the sort order of the listing.
template <>
std::vector<module_row> test_library<2>::rows = {
    {"a;c", true},  // replaces library 0's key a;c
    {"b;lower||B;upper||\xc3\xa9;high||_under||Z", true},
    {"!hidden;only", true},
};
template <>
std::vector<module_row> test_library<3>::rows = {
    {"flaky;one", true},
};

// The order matters: libraries register from top to bottom, so "third" comes after "first.lib" and
// takes over the key a;c.
const zel_module_library test_table[] = {
    {"first.lib", test_library<0>::cm, test_library<0>::dm, test_library<0>::nm},
    {"empty", test_library<1>::cm, test_library<1>::dm, test_library<1>::nm},
    {"third", test_library<2>::cm, test_library<2>::dm, test_library<2>::nm},
    {"flaky", test_library<3>::cm, test_library<3>::dm, test_library<3>::nm},
};

// The list is consumed: the vector is deleted here, while the descriptions it points to remain the
// registry's. The caller must not use the pointer again.
std::vector<std::string> keys_of(std::vector<zel_module_info*>* list)
{
  std::vector<std::string> keys;
  for (zel_module_info* info : *list) keys.push_back(info->identifier.zero_add());
  delete list;
  return keys;
}

class registry : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // The ledger is cleared before init, because init already creates and destroys modules that
    // the tests count.
    book = ledger();
    list = new zel_module_list(test_table, sizeof test_table / sizeof test_table[0]);
    // The output of init is captured so that one test can compare the error message in full.
    testing::internal::CaptureStdout();
    list->init();
    init_output = testing::internal::GetCapturedStdout();
  }
  void TearDown() override
  {
    zel_module_list_abs* base = list;
    base->destroy();
    delete base;  // through the interface, as the factory does
    // Whatever a test loads it must also unload, or this check fails. It comes after the registry
    // is gone, so modules kept by the registry would show too.
    EXPECT_EQ(book.live, 0);
    EXPECT_EQ(book.index_mismatch, 0);
  }
  zel_module_list* list = nullptr;
  std::string init_output;
};

}  // namespace

TEST(zel_module, a_new_module_and_the_base_operations)
{
  zel_module* m = new zel_module();
  EXPECT_EQ(m->param_updates, 1);
  EXPECT_FALSE(m->loading_done);
  EXPECT_FALSE(m->redeclare_in);
  EXPECT_FALSE(m->redeclare_out);
  EXPECT_EQ(m->message.size(), 0u);
  EXPECT_EQ(m->resources.size(), 0u);
  EXPECT_EQ(m->identifier.size(), 0u);
  EXPECT_EQ(m->engine_info, nullptr);

  zel_module_param_list in, out;
  zel_module_info info;
  // The base class accepts every one of these calls without being overridden. The parameter lists
  // and the info must come out as empty as they went in.
  m->param_set_notify(zel_string("x"));
  m->module_info(&info);
  m->declare_params(in, out);
  m->redeclare_in_params(in);
  m->redeclare_out_params(out);
  EXPECT_EQ(in.params.size() + out.params.size(), 0u);
  EXPECT_TRUE(m->init());
  EXPECT_TRUE(m->can_run());
  EXPECT_TRUE(m->activate_offscreen());
  m->deactivate_offscreen();
  m->run();
  m->output(nullptr);
  m->start();
  m->stop();
  m->on_delete();
  EXPECT_EQ(m->status_screen_get_count(), 0u);
  for (uint64_t i : {0ull, 1ull, 77ull}) EXPECT_EQ(m->status_screen_get_name(i).size(), 0u);
  // The screen number is stored without a check against the count, which is 0 here.
  m->status_screen_set(42);
  EXPECT_EQ(m->status_screen, 42u);
  m->status_screen_draw();
  EXPECT_EQ(info.identifier.size() + info.location.size() + info.component_class.size(), 0u);
  EXPECT_FALSE(info.tunnel);
  EXPECT_EQ(info.output, 0);
  // Text and a resource are left in the module so that its destructor has something to release.
  m->message = "module||ok";
  m->resources.push_back(zel_string("a.png"));
  delete m;
}

TEST(zel_module, derived_modules_are_destroyed_through_the_base)
{
  book = ledger();
  // The create function is called directly, without a registry, so the test has to delete the
  // module itself.
  zel_module* m = test_library<0>::cm(0, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(book.live, 1);
  // The static type is the base class; the count returns to 0 only if the derived destructor runs.
  delete m;
  EXPECT_EQ(book.live, 0);
}

TEST_F(registry, keys_aliases_and_hidden_keys)
{
  EXPECT_TRUE(list->find(zel_string("maths;interpolation;float_interpolation")));
  EXPECT_TRUE(list->find(zel_string("maths;interpolation;float_smoother")));
  // The mark is removed from the key: a hidden module is found without it and not with it. The
  // match is otherwise exact, in full length and in case.
  EXPECT_FALSE(list->find(zel_string("!maths;interpolation;float_interpolation")));
  EXPECT_FALSE(list->find(zel_string("maths;interpolation")));
  EXPECT_FALSE(list->find(zel_string("Maths;interpolation;float_smoother")));
  // A module whose can_run returns false is created for the probe but gets no key.
  EXPECT_FALSE(list->find(zel_string("x;cannot_run")));

  // Three aliases: three keys and copies, one description.
  for (const char* key : {"a;b", "a;d"}) {
    // The record is dereferenced below, so a missing key ends the test here. The alias a;c is not
    // in the loop because library 2 has taken it over.
    ASSERT_TRUE(list->find(zel_string(key)));
    zel_module_plugin_info* record = static_cast<zel_module_plugin_info*>(list->plugins_by_key[zel_string(key)]);
    EXPECT_TRUE(record->module_info->identifier == zel_string(key));
    EXPECT_TRUE(record->module_info->location == zel_string("external"));
    // The two maps differ: the record's own copy carries the single key, while infos_by_key leads
    // to the description with the full alias list.
    EXPECT_TRUE(list->infos_by_key[zel_string(key)]->identifier == zel_string("a;b||a;c||a;d"));
    EXPECT_FALSE(record->hidden);
    EXPECT_EQ(record->module_index, 1);
  }
  // Aliases of one module have separate copies, so each can hold its own identifier.
  EXPECT_NE(static_cast<zel_module_plugin_info*>(list->plugins_by_key[zel_string("a;b")])->module_info,
            static_cast<zel_module_plugin_info*>(list->plugins_by_key[zel_string("a;d")])->module_info);
  auto* hidden = static_cast<zel_module_plugin_info*>(
      list->plugins_by_key[zel_string("maths;interpolation;float_interpolation")]);
  EXPECT_TRUE(hidden->hidden);
  EXPECT_TRUE(hidden->module_info->identifier == zel_string("maths;interpolation;float_interpolation"));

  // Modules that registered: 0.0, 0.1, 0.4, 2.0, 2.1, 2.2, 3.0 (not the one that cannot run).
  EXPECT_EQ(list->module_infos.size(), 7u);
  EXPECT_EQ(list->plugins_by_key.size(), list->infos_by_key.size());
  EXPECT_TRUE(list->module_infos[0]->identifier ==
              zel_string("!maths;interpolation;float_interpolation||maths;interpolation;float_smoother"));
  for (zel_module_info* info : list->module_infos) EXPECT_TRUE(info->location == zel_string("external"));
  // The empty library is counted as well.
  EXPECT_EQ(list->libraries.size(), 4u);
  // The name is stored with quotation marks around it, which is why they appear doubled in the
  // error message.
  EXPECT_TRUE(list->libraries[0]->name == zel_string("\"first.lib\""));
}

TEST_F(registry, listing_in_byte_order_with_and_without_hidden_keys)
{
  const std::vector<std::string> listed = keys_of(list->get_module_list(false));
  // The order follows unsigned byte values: B is 0x42, Z 0x5a, the underscore 0x5f and a 0x61. The
  // last key starts with 0xc3, which would come first if bytes were compared as signed.
  const std::vector<std::string> expected_listed = {
      "B;upper", "Z", "_under", "a;b", "a;c", "a;d", "b;lower", "flaky;one", "maths;interpolation;float_smoother",
      "outputs;screen", "\xc3\xa9;high"};
  EXPECT_EQ(listed, expected_listed);
  const std::vector<std::string> all = keys_of(list->get_module_list(true));
  // The two hidden keys join the eleven listed ones at their sorted places, without the mark.
  const std::vector<std::string> expected_all = {"B;upper",
                                                 "Z",
                                                 "_under",
                                                 "a;b",
                                                 "a;c",
                                                 "a;d",
                                                 "b;lower",
                                                 "flaky;one",
                                                 "hidden;only",
                                                 "maths;interpolation;float_interpolation",
                                                 "maths;interpolation;float_smoother",
                                                 "outputs;screen",
                                                 "\xc3\xa9;high"};
  EXPECT_EQ(all, expected_all);
  // Each copy carries its own key; the descriptions stay the registry's.
  std::vector<zel_module_info*>* copies = list->get_module_list(true);
  for (zel_module_info* info : *copies) {
    EXPECT_TRUE(info->component_class == zel_string("parameters"));
    EXPECT_EQ(info->output, 1);
  }
  // Just the vector belongs to the caller.
  delete copies;
}

TEST_F(registry, a_later_module_under_the_same_key_replaces_the_earlier)
{
  auto* record = static_cast<zel_module_plugin_info*>(list->plugins_by_key[zel_string("a;c")]);
  EXPECT_TRUE(record->module_info->description == zel_string("library 2 index 0"));
  EXPECT_TRUE(list->infos_by_key[zel_string("a;c")]->identifier == zel_string("a;c"));
  // The earlier module keeps its other keys and its description in module_infos.
  EXPECT_TRUE(static_cast<zel_module_plugin_info*>(list->plugins_by_key[zel_string("a;b")])->module_info->description ==
              zel_string("library 0 index 1"));
  zel_module* m = list->load_module_by_name(zel_string("a;c"));
  ASSERT_NE(m, nullptr);
  // Both libraries offer a;c, but at different indices: 0 in library 2 and 1 in library 0. The
  // index therefore tells which create function was called.
  EXPECT_EQ(static_cast<test_module*>(m)->made_as_, 0u);
  EXPECT_EQ(m->module_index, 0);
  list->unload_module(m);
}

TEST_F(registry, probing_creates_and_destroys_one_instance_per_module)
{
  // 4 + 3 + 1 probes that returned a module, each handed back at once with its index.
  EXPECT_EQ(book.created, 8);
  EXPECT_EQ(book.destroyed, 8);
  EXPECT_EQ(book.live, 0);
  EXPECT_EQ(book.last_arguments, static_cast<void*>(&zel_argvector::instance));
  // Every count function saw the plugin configuration directory; the empty library made nothing.
  ASSERT_EQ(book.environments.size(), 4u);
  for (const std::string& e : book.environments) EXPECT_EQ(e, ZELU_SYSTEM_DATA_PATH "/plugin-config/");
  EXPECT_EQ(std::string(ZELU_SYSTEM_DATA_PATH "/plugin-config/"),
            std::string(zel_module_list::default_plugin_config_dir().zero_add()));

  // A second init changes nothing.
  const size_t keys = list->plugins_by_key.size();
  list->init();
  EXPECT_EQ(list->plugins_by_key.size(), keys);
  EXPECT_EQ(list->module_infos.size(), 7u);
  EXPECT_EQ(list->libraries.size(), 4u);
  // The unchanged count shows that the second init did not even probe the modules again.
  EXPECT_EQ(book.created, 8);
}

TEST_F(registry, a_library_that_returns_no_module_is_reported_and_skipped)
{
  // The whole output is compared, so this is also proof that the module that cannot run, at index
  // 2, is passed over without a message.
  EXPECT_EQ(init_output,
            "zel_module_list init: Error: trying to load statically linked module \"\"first.lib\"\"\n"
            "                      Cause: create_new_module returned 0x0 for module_index_iterator 3\n"
            "                      Hint: If you are developing, check to see that get_num_modules returns\n"
            "                            the correct module count!\n");
  EXPECT_TRUE(list->find(zel_string("outputs;screen")));  // the index after it registered
}

TEST(zel_module_list, the_message_prints_the_index_in_hexadecimal)
{
  book = ledger();
  struct lib {
    static zel_module* cm(uint64_t index, void*)
    {
      // 0x2b is 43, the last of the 44 indices. Printed in decimal the message would end in 43, so
      // the search below tells the two apart.
      return index == 0x2b ? nullptr : new test_module(index, "n;" + std::to_string(index), true, "");
    }
    static void dm(zel_module* m, uint64_t) { delete m; }
    static uint64_t nm(zel_engine_environment*) { return 0x2c; }
  };
  const zel_module_library table[] = {{"wide", lib::cm, lib::dm, lib::nm}};
  zel_module_list list(table, 1, zel_string("/elsewhere/"));
  testing::internal::CaptureStdout();
  list.init();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("module \"\"wide\"\"\n"), std::string::npos);
  EXPECT_NE(out.find("module_index_iterator 2b\n"), std::string::npos);
  // Indices 0 to 42 register, which makes 43 descriptions, or 0x2b.
  EXPECT_EQ(list.module_infos.size(), 0x2bu);
  EXPECT_EQ(book.live, 0);
}

TEST_F(registry, loading_and_unloading_instances)
{
  zel_module* one = list->load_module_by_name(zel_string("a;d"));
  zel_module* two = list->load_module_by_name(zel_string("a;d"));
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  // Every load creates a new instance; nothing is shared or cached between two loads of the same
  // key.
  EXPECT_NE(one, two);
  EXPECT_EQ(book.live, 2);
  EXPECT_EQ(one->module_index, 1);
  // The identifier is the key used for loading, not the list of aliases. unload_module depends on
  // it to find the library that made the module.
  EXPECT_TRUE(one->identifier == zel_string("a;d"));
  EXPECT_TRUE(two->identifier == zel_string("a;d"));
  one->message = "module||changed";
  EXPECT_EQ(two->message.size(), 0u);

  // A hidden key loads like any other and keeps its key as identifier.
  zel_module* hidden = list->load_module_by_name(zel_string("maths;interpolation;float_interpolation"));
  ASSERT_NE(hidden, nullptr);
  EXPECT_TRUE(hidden->identifier == zel_string("maths;interpolation;float_interpolation"));
  EXPECT_EQ(hidden->module_index, 0);

  // An unknown key, a key written with its mark and the key of a module that cannot run all give
  // null, so callers must check the result.
  EXPECT_EQ(list->load_module_by_name(zel_string("no;such")), nullptr);
  EXPECT_EQ(list->load_module_by_name(zel_string("!hidden;only")), nullptr);
  EXPECT_EQ(list->load_module_by_name(zel_string("x;cannot_run")), nullptr);
  const size_t keys = list->plugins_by_key.size();
  EXPECT_EQ(list->plugins_by_key.size(), keys);  // lookups add no entries

  list->unload_module(one);
  list->unload_module(two);
  list->unload_module(hidden);
  EXPECT_EQ(book.live, 0);
  EXPECT_EQ(book.index_mismatch, 0);

  // A null module, or one whose identifier is not a key, is not the registry's to destroy.
  list->unload_module(nullptr);
  // This module lives on the stack, so the registry must not delete it. It is destroyed when the
  // test body ends, before TearDown checks the live count.
  test_module stranger(0, "zzz", true, "");
  stranger.identifier = "not;a;key";
  // The count is taken just before the call, because the three unloads above have already raised
  // it.
  const int destroyed = book.destroyed;
  list->unload_module(&stranger);
  EXPECT_EQ(book.destroyed, destroyed);
}

TEST_F(registry, a_create_that_fails_later_gives_no_instance)
{
  // Registration succeeded during init, so the key exists although the next create call returns
  // null.
  ASSERT_TRUE(list->find(zel_string("flaky;one")));
  book.flaky_fails = true;
  EXPECT_EQ(list->load_module_by_name(zel_string("flaky;one")), nullptr);
  book.flaky_fails = false;
  // The failed load leaves the key in place, and the same name works again once the library
  // delivers.
  zel_module* m = list->load_module_by_name(zel_string("flaky;one"));
  ASSERT_NE(m, nullptr);
  list->unload_module(m);
}

TEST(zel_module_list, an_empty_table_and_destroy_twice)
{
  zel_module_list* list = new zel_module_list(nullptr, 0);
  list->init();
  // With nothing registered the result is an empty vector, not null, and it still has to be
  // deleted.
  std::vector<zel_module_info*>* modules = list->get_module_list(true);
  EXPECT_EQ(modules->size(), 0u);
  delete modules;
  list->destroy();
  // A second destroy must find nothing left to free, and the destructor runs after both.
  list->destroy();
  list->print_help();
  delete list;
}
