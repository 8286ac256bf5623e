// The stand-in helper library, loaded the way an add-on loads it: by path, names by dlsym.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "zel_host_api.h"

namespace {

// The names keep the order of the header's list macro, and
// NoStatVariantExportsTheTwentyThreeNamesBeforeTheMissingOne depends on that order because it
// checks an index into this array.
const char* const all_names[] = {
#define NAME(n) #n,
    ZEL_HOST_HELPER_NAMES(NAME)
#undef NAME
};

// No separator is added here, so the subpath constant has to begin with its own slash.
std::string helper_in(const std::string& library_path) { return library_path + ZEL_HOST_HELPER_SUBPATH; }

// The helper, opened for one test and closed after it (so each test starts from a fresh load).
struct opened_helper {
  void* library = nullptr;
  zel_host_register_me_fn register_me = nullptr;
  zel_host_get_setting_fn get_setting = nullptr;
  zel_host_unregister_me_fn unregister_me = nullptr;

  // A failed dlopen leaves all four pointers null, so a test must assert that library is set
  // before it calls through any of them. The dlsym results are not checked here either.
  explicit opened_helper(const std::string& library_path) {
    // RTLD_LOCAL keeps the helper's symbols out of the global scope, so a name is found only by
    // asking this handle for it.
    library = dlopen(helper_in(library_path).c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!library) return;
    register_me = reinterpret_cast<zel_host_register_me_fn>(dlsym(library, "YMRA_register_me"));
    get_setting = reinterpret_cast<zel_host_get_setting_fn>(dlsym(library, "YMRA_get_setting"));
    unregister_me = reinterpret_cast<zel_host_unregister_me_fn>(dlsym(library, "YMRA_unregister_me"));
  }
  ~opened_helper() { close(); }
  // Clearing the pointer makes a second call do nothing, which matters because the destructor
  // calls this too. The three function pointers keep their old values and must not be used after
  // closing.
  void close() {
    if (library) dlclose(library);
    library = nullptr;
  }
};

class HelperTest : public ::testing::Test {
 protected:
  // The variables are set before a test opens the helper, because loading it already writes the
  // first log line.
  void SetUp() override {
    folder_ = host_test::make_temp_folder("helper");
    log_ = folder_ + "/calls.log";
    setenv(ZEL_HOST_ENV_HELPER_LOG, log_.c_str(), 1);
    // This is the value the helper should hand back when asked for the setting __addonpath__.
    setenv(ZEL_HOST_ENV_ADDON_PATH, "/opt/addons/visualiser", 1);
  }
  // The environment belongs to the whole process, so values left behind would reach later tests. A
  // helper declared in a test body is already closed when this runs.
  void TearDown() override {
    unsetenv(ZEL_HOST_ENV_HELPER_LOG);
    unsetenv(ZEL_HOST_ENV_ADDON_PATH);
  }
  // The file is read again on each call, so a test can look at the newest line after each request
  // it makes.
  std::vector<std::string> log_lines() const { return host_test::lines_of(host_test::read_file(log_)); }

  std::string folder_;
  std::string log_;
  // Tests copy this struct to get a second handle with equal fields. The helper must still report
  // the copy as "other", so the address identifies a handle and not its contents.
  addon_callbacks_handle handle_ = {"/host/lib", ZEL_HOST_HANDLE_MAGIC, nullptr};
};

TEST_F(HelperTest, EachVariantExportsTheNamesItShould) {
  struct row {
    const char* library_path;
    const char* absent;  // the one name not exported, or null
  } rows[] = {
      {ZEL_HOST_LIBRARY_PATH, nullptr},
      {ZEL_HOST_LIBRARY_PATH_NO_STAT, "YMRA_stat_file"},
      {ZEL_HOST_LIBRARY_PATH_REFUSE, nullptr},
  };
  // This catches a name added to the list macro without a change to the separate count constant,
  // which other loops here use as their bound.
  ASSERT_EQ(sizeof all_names / sizeof all_names[0], static_cast<size_t>(ZEL_HOST_HELPER_NAME_COUNT));
  for (const auto& r : rows) {
    SCOPED_TRACE(r.library_path);
    opened_helper helper(r.library_path);
    ASSERT_NE(helper.library, nullptr) << dlerror();
    for (const char* name : all_names) {
      // With a null absent entry this is false for each name, so the whole list has to be
      // exported.
      bool expect_absent = r.absent && std::strcmp(r.absent, name) == 0;
      EXPECT_EQ(dlsym(helper.library, name) == nullptr, expect_absent) << name;
    }
  }
}

// An add-on that looks the names up in list order gets 23 successes, indexes 0 to 22, and then its
// first failure at index 23.
TEST_F(HelperTest, NoStatVariantExportsTheTwentyThreeNamesBeforeTheMissingOne) {
  opened_helper helper(ZEL_HOST_LIBRARY_PATH_NO_STAT);
  ASSERT_NE(helper.library, nullptr);
  // The value stays -1 if the name is not in the list, and the assertion after the loop then stops
  // the test.
  int index = -1;
  for (int i = 0; i < ZEL_HOST_HELPER_NAME_COUNT; i++)
    if (std::strcmp(all_names[i], "YMRA_stat_file") == 0) index = i;
  ASSERT_EQ(index, 23);
  for (int i = 0; i < index; i++) EXPECT_NE(dlsym(helper.library, all_names[i]), nullptr) << all_names[i];
  // Reading dlerror clears any older message, so the text fetched after the next lookup can only
  // come from that lookup.
  dlerror();
  EXPECT_EQ(dlsym(helper.library, "YMRA_stat_file"), nullptr);
  // The pointer is kept because a second dlerror call would return null instead of the same
  // message.
  const char* why = dlerror();
  ASSERT_NE(why, nullptr);
  EXPECT_NE(std::string(why).find("YMRA_stat_file"), std::string::npos) << why;
}

TEST_F(HelperTest, MissingVariantHasTheFolderButNoLibrary) {
  // The folder has to exist so that the failure below is about the library file alone and not
  // about a wrong path to it.
  EXPECT_TRUE(host_test::file_exists(std::string(ZEL_HOST_LIBRARY_PATH_MISSING) + "/" ZEL_HOST_HELPER_FOLDER));
  EXPECT_FALSE(host_test::file_exists(helper_in(ZEL_HOST_LIBRARY_PATH_MISSING)));
  EXPECT_EQ(dlopen(helper_in(ZEL_HOST_LIBRARY_PATH_MISSING).c_str(), RTLD_LAZY), nullptr);
  EXPECT_NE(std::string(dlerror()).find("No such file"), std::string::npos);
}

TEST_F(HelperTest, RegistrationSettingAndUnregistrationAreAnsweredAndLogged) {
  {
    // The inner scope closes the helper before the log is read. Without it the final "helper
    // unload" line would not be there yet.
    opened_helper helper(ZEL_HOST_LIBRARY_PATH);
    ASSERT_NE(helper.library, nullptr);
    void* registration = helper.register_me(&handle_);
    ASSERT_NE(registration, nullptr);

    // The 16 extra bytes, like the 'x' fill, are there to make a write past the text visible.
    char buffer[ZEL_HOST_SETTING_MAX + 16];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_TRUE(helper.get_setting(&handle_, registration, "__addonpath__", buffer));
    EXPECT_STREQ(buffer, "/opt/addons/visualiser");
    // The text has 22 characters, so its zero is at index 22 and index 23 must still hold the
    // fill.
    EXPECT_EQ(buffer[std::strlen("/opt/addons/visualiser") + 1], 'x') << "writes only the text and its zero";

    helper.unregister_me(&handle_, registration);
    // After unregistering, settings are no longer answered.
    std::strcpy(buffer, "old");
    // A refusal also overwrites the buffer with an empty string, so the "old" text put there just
    // before must be gone.
    EXPECT_FALSE(helper.get_setting(&handle_, registration, "__addonpath__", buffer));
    EXPECT_STREQ(buffer, "");
  }
  // Once the registration is closed, the same handle is logged as "other" and the same pointer as
  // "stale": there is no open registration left for them to match.
  std::vector<std::string> expected = {
      "helper load variant=normal",
      "helper YMRA_register_me handle=set -> accepted",
      "helper YMRA_get_setting handle=ok registration=ok name=__addonpath__ -> written /opt/addons/visualiser",
      "helper YMRA_unregister_me handle=ok registration=ok -> done",
      "helper YMRA_get_setting handle=other registration=stale name=__addonpath__ -> refused",
      "helper unload open-registrations=0",
  };
  EXPECT_EQ(log_lines(), expected);
}

TEST_F(HelperTest, SettingRequestsThatCannotBeAnswered) {
  opened_helper helper(ZEL_HOST_LIBRARY_PATH);
  ASSERT_NE(helper.library, nullptr);
  void* registration = helper.register_me(&handle_);
  ASSERT_NE(registration, nullptr);
  addon_callbacks_handle other = handle_;
  // Its address serves as a registration pointer that is not null but was not handed out by the
  // helper.
  int dummy = 0;
  // With its ending zero this text fills exactly ZEL_HOST_SETTING_MAX bytes, while the next one is
  // a single byte too long.
  const std::string fits(ZEL_HOST_SETTING_MAX - 1, 'a');
  const std::string too_long(ZEL_HOST_SETTING_MAX, 'a');

  struct row {
    const char* what;
    void* handle;
    void* registration;
    const char* name;
    const char* env;  // value of the add-on path; null: unset
    bool result;
    std::string value;
    // This is searched for anywhere in the last log line, so a row needs to give only the part
    // that sets it apart.
    const char* log_end;
  } rows[] = {
      {"other setting", &handle_, registration, "__other__", "/a", false, "", "name=__other__ -> unknown"},
      {"other handle", &other, registration, "__addonpath__", "/a", false, "", "handle=other registration=ok name=__addonpath__ -> refused"},
      {"null handle", nullptr, registration, "__addonpath__", "/a", false, "", "handle=null registration=ok name=__addonpath__ -> refused"},
      {"unknown registration", &handle_, &dummy, "__addonpath__", "/a", false, "", "registration=unknown name=__addonpath__ -> refused"},
      {"null registration", &handle_, nullptr, "__addonpath__", "/a", false, "", "registration=null name=__addonpath__ -> refused"},
      {"path unset", &handle_, registration, "__addonpath__", nullptr, false, "", "-> unset"},
      {"longest path", &handle_, registration, "__addonpath__", fits.c_str(), true, fits, "-> written aaa"},
      {"path too long", &handle_, registration, "__addonpath__", too_long.c_str(), false, "", "-> too-long"},
      {"empty path", &handle_, registration, "__addonpath__", "", true, "", "-> written "},
  };
  // One registration serves all rows. The accepted rows near the end therefore also show that the
  // refusals before them did not disturb it.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    if (r.env)
      setenv(ZEL_HOST_ENV_ADDON_PATH, r.env, 1);
    else
      unsetenv(ZEL_HOST_ENV_ADDON_PATH);
    std::vector<char> buffer(ZEL_HOST_SETTING_MAX + 16, 'x');
    EXPECT_EQ(helper.get_setting(r.handle, r.registration, r.name, buffer.data()), r.result);
    // Building the string needs an ending zero in the buffer, so failing requests must write an
    // empty text too.
    EXPECT_EQ(std::string(buffer.data()), r.value);
    // The longest path uses indexes 0 to ZEL_HOST_SETTING_MAX - 1, which makes this the first byte
    // out of bounds.
    EXPECT_EQ(buffer[ZEL_HOST_SETTING_MAX], 'x') << "never more than the documented maximum";
    std::string last = log_lines().back();
    EXPECT_NE(last.find(r.log_end), std::string::npos) << last;
  }
  // A null buffer is refused without writing anywhere.
  EXPECT_FALSE(helper.get_setting(&handle_, registration, "__addonpath__", nullptr));
  EXPECT_NE(log_lines().back().find("buffer=null -> refused"), std::string::npos);
  helper.unregister_me(&handle_, registration);
}

TEST_F(HelperTest, UnregistrationThatDoesNotMatchIsIgnored) {
  {
    opened_helper helper(ZEL_HOST_LIBRARY_PATH);
    ASSERT_NE(helper.library, nullptr);
    EXPECT_EQ(helper.register_me(nullptr), nullptr);
    void* registration = helper.register_me(&handle_);
    ASSERT_NE(registration, nullptr);
    helper.unregister_me(&handle_, nullptr);
    addon_callbacks_handle other = handle_;
    // The registration pointer is right but the handle is a copy at another address, and both have
    // to match before anything is closed.
    helper.unregister_me(&other, registration);
    // Still registered: the setting is answered.
    char buffer[ZEL_HOST_SETTING_MAX];
    EXPECT_TRUE(helper.get_setting(&handle_, registration, "__addonpath__", buffer));
    // Registered twice (an add-on created again), unregistered once: one stays open.
    EXPECT_EQ(helper.register_me(&handle_), registration);
    // The second registration returned the same pointer and raised the open count to two, so this
    // call brings it down to one, the number logged at unload.
    helper.unregister_me(&handle_, registration);
  }
  std::vector<std::string> lines = log_lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[1], "helper YMRA_register_me handle=null -> refused");
  EXPECT_EQ(lines[3], "helper YMRA_unregister_me handle=ok registration=null -> ignored");
  EXPECT_EQ(lines[4], "helper YMRA_unregister_me handle=other registration=ok -> ignored");
  EXPECT_EQ(lines.back(), "helper unload open-registrations=1");
}

TEST_F(HelperTest, RefusingVariantRefusesEveryRegistration) {
  {
    opened_helper helper(ZEL_HOST_LIBRARY_PATH_REFUSE);
    ASSERT_NE(helper.library, nullptr);
    EXPECT_EQ(helper.register_me(&handle_), nullptr);
    // What an add-on's failure steps do next: unregister with the null result.
    helper.unregister_me(&handle_, nullptr);
    char buffer[ZEL_HOST_SETTING_MAX];
    EXPECT_FALSE(helper.get_setting(&handle_, nullptr, "__addonpath__", buffer));
  }
  // The handle is logged as "other" although it is the one passed to register_me, because a
  // refused registration leaves nothing for it to match.
  std::vector<std::string> expected = {
      "helper load variant=refuse",
      "helper YMRA_register_me handle=set -> refused",
      "helper YMRA_unregister_me handle=other registration=null -> ignored",
      "helper YMRA_get_setting handle=other registration=null name=__addonpath__ -> refused",
      "helper unload open-registrations=0",
  };
  EXPECT_EQ(log_lines(), expected);
}

TEST_F(HelperTest, WithoutALogFileNothingIsWritten) {
  // SetUp has set the variable, so it must be removed before the helper is opened and could log
  // its load.
  unsetenv(ZEL_HOST_ENV_HELPER_LOG);
  {
    opened_helper helper(ZEL_HOST_LIBRARY_PATH);
    ASSERT_NE(helper.library, nullptr);
    void* registration = helper.register_me(&handle_);
    helper.unregister_me(&handle_, registration);
  }
  EXPECT_FALSE(host_test::file_exists(log_));
}

// Every name an add-on must never call ends the process with a message naming it.
class HelperRefusedNameTest : public HelperTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HelperRefusedNameTest, AbortsWithAClearMessage) {
  opened_helper helper(ZEL_HOST_LIBRARY_PATH);
  ASSERT_NE(helper.library, nullptr);
  // The real signatures do not matter, because the call is expected to abort before it would use
  // an argument.
  auto fn = reinterpret_cast<zel_host_unused_fn>(dlsym(helper.library, GetParam()));
  ASSERT_NE(fn, nullptr);
  // The call runs in a child process, so the abort does not end the test program. The child's log
  // line goes to the file, where the parent can read it afterwards.
  EXPECT_DEATH(fn(), std::string(GetParam()) + " was called, but an add-on must never call it");
  std::vector<std::string> lines = log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), std::string("helper ") + GetParam() + " -> abort");
}

// strcmp gives non-zero for different texts, so a name is kept only when it differs from all three
// functions an add-on may call.
std::vector<const char*> refused_names() {
  std::vector<const char*> names;
  for (const char* n : all_names)
    if (std::strcmp(n, "YMRA_register_me") && std::strcmp(n, "YMRA_get_setting") && std::strcmp(n, "YMRA_unregister_me"))
      names.push_back(n);
  return names;
}

// The exported name doubles as the test's name suffix. This works because C identifiers hold only
// letters, digits and underscores, which is what gtest accepts there.
INSTANTIATE_TEST_SUITE_P(AllUncalledNames, HelperRefusedNameTest, ::testing::ValuesIn(refused_names()),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
