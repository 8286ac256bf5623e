/*
 * Checks the conversions between numbers, vectors and text, and the lookup of command line
 * arguments. Random floats and ints are compared with lines printed by the Python reference
 * script, while tables of fixed rows cover the edge cases: malformed text, clamped counts and
 * out-of-range values. One test switches the whole process to a locale with a decimal comma to
 * show that the conversions keep using a point; it must put the locale back, because later tests
 * run in the same process.
 */
#include <gtest/gtest.h>

#include <locale.h>
#include <stdlib.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "foundation/zel_argvector.h"
#include "foundation/zel_string_helper.h"
#include "module/zel_vector3.h"
#include "reference.h"

namespace {

// A string without storage has a null elements pointer, which is replaced by "" before std::string
// sees it.
std::string text(const zel_string& s) { return std::string(s.chars.elements ? s.chars.elements : "", s.size()); }

// The reference script passes floats as their bits in hex, so both sides format exactly the same
// value with no rounding on the way. memcpy is the well-defined way to reinterpret them.
float float_from_bits(uint32_t bits)
{
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

}  // namespace

// "%f" and "%.<d>f" of random floats against Python's formatting of the same values.
TEST(NumberText, FloatsMatchPython)
{
  const int seed = 7741;
  const std::vector<std::string> lines = reference_lines("float", seed, 4000);
  // The script prints more lines than the 4000 asked for, so exactly 4000 would also be a failure.
  ASSERT_GT(lines.size(), 4000u) << "reference script failed";
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string hex, expected;
    int decimals = 0;
    in >> hex >> decimals >> expected;
    const float value = float_from_bits(static_cast<uint32_t>(std::stoul(hex, nullptr, 16)));
    ASSERT_EQ(text(zel_string_helper::f2s(value, decimals)), expected) << "seed " << seed << " bits " << hex;
    // Six is the default number of decimals, so the one-argument call must give the same text.
    if (decimals == 6) {
      ASSERT_EQ(text(zel_string_helper::f2s(value)), expected) << "bits " << hex;
    }
  }
}

TEST(NumberText, IntsMatchPython)
{
  const std::vector<std::string> lines = reference_lines("int", 99, 2000);
  // 2000 lines were asked for and five more are expected on top.
  ASSERT_EQ(lines.size(), 2005u) << "reference script failed";
  for (const std::string& line : lines) {
    std::istringstream in(line);
    long long value = 0;
    std::string expected;
    in >> value >> expected;
    ASSERT_EQ(text(zel_string_helper::i2s(static_cast<int>(value))), expected);
  }
}

TEST(NumberText, DecimalsOutsideTheUsualRange)
{
  EXPECT_EQ(text(zel_string_helper::f2s(3.14159f, 2)), "3.14");
  EXPECT_EQ(text(zel_string_helper::f2s(1.75f, 0)), "2");
  // A negative count falls back to the default of six decimals.
  EXPECT_EQ(text(zel_string_helper::f2s(1.5f, -3)), "1.500000");
  // The largest results fit; larger counts are cut instead of overrunning a buffer.
  const zel_string widest = zel_string_helper::f2s(-3.4028234663852886e38f, 214);
  // The lowest float has 39 digits before the point: 1 for the sign, 39 digits, 1 for the point
  // and 214 decimals make 255 characters.
  EXPECT_EQ(widest.size(), 255u);
  EXPECT_EQ(text(zel_string_helper::f2s(-3.4028234663852886e38f, 100000)), text(widest));
  // The count is cut to 214 decimals whatever the value: "25" and 212 zeros.
  EXPECT_EQ(text(zel_string_helper::f2s(0.25f, INT_MAX)), "0.25" + std::string(212, '0'));
  EXPECT_EQ(zel_string_helper::f2s(1.0f, INT_MIN).size(), 8u);
}

TEST(NumberText, StringToInt)
{
  struct row {
    const char* input;
    int expected;
  };
  // Parsing skips leading blanks, takes an optional sign and then decimal digits up to the first
  // other character, so "0x1A" stops after the 0. Text without a number gives 0, and values beyond
  // the int range stop at INT_MAX or INT_MIN.
  const row rows[] = {
      {"12abc", 12}, {"abc", 0},       {"-7", -7},    {"", 0},          {"  \t42", 42},
      {"+5", 5},     {"0x1A", 0},      {"007", 7},    {"- 3", 0},       {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN}, {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
  };
  for (const row& r : rows) {
    const zel_string s(r.input);
    EXPECT_EQ(zel_string_helper::s2i(s), r.expected) << r.input;
  }
}

TEST(VectorText, ToStringAndFromString)
{
  const zel_vector3<float> v(1, 2, 3);
  EXPECT_EQ(text(zel_vector3_helper::to_string(v, 3)), "1.000000,2.000000,3.000000");
  // Counts above 3 act as 3, and counts below 1 act as 1, so at least x is written.
  EXPECT_EQ(text(zel_vector3_helper::to_string(v, 7)), "1.000000,2.000000,3.000000");
  EXPECT_EQ(text(zel_vector3_helper::to_string(v, 2)), "1.000000,2.000000");
  for (int count : {1, 0, -4}) EXPECT_EQ(text(zel_vector3_helper::to_string(v, count)), "1.000000");

  struct row {
    const char* input;
    float x, y, z;
  };
  // Missing or unreadable parts become 0, and trailing text after a number is ignored. A fourth
  // part makes z 0 instead of 3. A comma after a backslash does not separate, so the first part of
  // the last row reads as 1 and y is 2.
  const row rows[] = {
      {"1,2,3", 1, 2, 3},   {"1,2", 1, 2, 0},         {"1", 1, 0, 0},         {"", 0, 0, 0},
      {"1,2,3,4", 1, 2, 0}, {"1,,3", 1, 0, 3},        {"1.5, 2e1 ,x", 1.5f, 20, 0},
      {"-0.25,abc,7q", -0.25f, 0, 7}, {"1\\,5,2", 1, 2, 0},
  };
  for (const row& r : rows) {
    zel_string s(r.input);
    const zel_vector3<float> got = zel_vector3_helper::from_string<float>(s);
    EXPECT_EQ(got.x, r.x) << r.input;
    EXPECT_EQ(got.y, r.y) << r.input;
    EXPECT_EQ(got.z, r.z) << r.input;
  }

  const zel_vector3<float> w(-12.345678f, 0.000001f, 98765.4321f);
  zel_string written = zel_vector3_helper::to_string(w, 3);
  const zel_vector3<float> back = zel_vector3_helper::from_string<float>(written);
  // Six decimals limit the precision of x and y. For z the float itself is the limit: near 98765
  // neighbouring floats lie about 0.008 apart, hence the wider tolerance.
  EXPECT_NEAR(back.x, w.x, 1e-6 * 10);
  EXPECT_NEAR(back.y, w.y, 1e-6);
  EXPECT_NEAR(back.z, w.z, 1e-2);
}

TEST(Vector3, PlainValueType)
{
  zel_vector3<float> v;
  EXPECT_EQ(v.x, 0.0f);
  EXPECT_EQ(v.z, 0.0f);
  zel_vector3<float> n(3, 4, 0);
  // The length is 5, so the parts become 3/5 and 4/5.
  n.normalize();
  EXPECT_NEAR(n.x, 0.6f, 1e-6);
  EXPECT_NEAR(n.y, 0.8f, 1e-6);
  EXPECT_EQ(n.z, 0.0f);
  zel_vector3<float> zero(0, 0, 0);
  zero.normalize();
  // A zero vector has length 0, and 0/0 is NaN; normalize does not guard against it, so callers
  // have to.
  EXPECT_TRUE(std::isnan(zero.x));
  const zel_vector3<float> s = zel_vector3<float>(0, 0, 0) + zel_vector3<float>(3, 0, 0) + zel_vector3<float>(0, 3, 0);
  EXPECT_EQ(s.x, 3.0f);
  EXPECT_EQ(s.y, 3.0f);
  EXPECT_EQ(s.z, 0.0f);
  static_assert(sizeof(zel_vector3<float>) == 3 * sizeof(float), "three floats, nothing else");
  static_assert(std::is_trivially_copyable<zel_vector3<float>>::value, "copied by bytes in zel_array");
}

// glibc keeps the LOCPATH search list of setlocale for good; that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace {

// A locale with a decimal comma: an installed one, or one generated from the system's locale
// sources into a private temporary folder (removed by the caller). Empty when neither works.
std::string comma_locale(std::string& generated_dir)
{
  // newlocale only tests whether the name can be loaded; the locale of the process is not touched.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"})
    if (locale_t l = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(0))) {
      freelocale(l);
      return name;
    }
  // A writable array, because mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/zel-locale-XXXXXX";
  if (!mkdtemp(dir)) return "";
  // Handed to the caller as soon as the folder exists, so it gets removed even when a later step
  // fails.
  generated_dir = dir;
  const std::string command = "localedef -i de_DE -f UTF-8 '" + generated_dir + "/de_DE.UTF-8' >/dev/null 2>&1";
  // Only a failure to run the command at all ends here. The exit status of localedef is not
  // judged; whether the locale loads below decides.
  if (std::system(command.c_str()) == -1) return "";
  // Must be set before newlocale, which searches this folder for the generated locale.
  setenv("LOCPATH", dir, 1);
  if (locale_t l = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(0))) {
    freelocale(l);
    return "de_DE.UTF-8";
  }
  return "";
}

}  // namespace

TEST(NumberText, DecimalCommaLocaleDoesNotLeakIn)
{
  std::string generated_dir;
  const std::string name = comma_locale(generated_dir);
  // Its destructor also runs when the skip or the assertion below leaves the test early, so the
  // locale is reset and the folder removed on every way out.
  struct cleanup {
    std::string dir;
    ~cleanup()
    {
      setlocale(LC_ALL, "C");
      if (!dir.empty()) {
        const std::string command = "rm -rf '" + dir + "'";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
      }
    }
  } cleanup_{generated_dir};
  if (name.empty()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
  ASSERT_NE(setlocale(LC_ALL, name.c_str()), nullptr);
  char probe[32];
  // Without this proof the checks below could pass simply because the locale never took effect.
  std::snprintf(probe, sizeof probe, "%f", 1.5);
  EXPECT_STREQ(probe, "1,500000");  // the locale is really in effect for the C library

  EXPECT_EQ(text(zel_string_helper::f2s(1.5f)), "1.500000");
  EXPECT_EQ(text(zel_string_helper::f2s(2.25f, 2)), "2.25");
  EXPECT_EQ(text(zel_vector3_helper::to_string(zel_vector3<float>(1.5f, -2, 0.25f), 3)), "1.500000,-2.000000,0.250000");
  zel_string s("1.5,2.25,3");
  // If the comma were taken as the decimal sign, "1.5,2.25,3" would not split into these three
  // values.
  const zel_vector3<float> v = zel_vector3_helper::from_string<float>(s);
  EXPECT_EQ(v.x, 1.5f);
  EXPECT_EQ(v.y, 2.25f);
  EXPECT_EQ(v.z, 3.0f);
  EXPECT_EQ(zel_string_helper::s2d(zel_string("0.5")), 0.5);
  EXPECT_EQ(zel_string_helper::s2i(zel_string(" -12")), -12);
}

TEST(ArgVector, HasParam)
{
  zel_argvector args;
  EXPECT_FALSE(args.has_param("sound_type_alsa"));
  EXPECT_FALSE(args.has_param(""));
  for (const char* a : {"-sound_type_alsa2", "sound_type_alsa", "-Sound_type_alsa", "-sound_type_media_player",
                        "-sound_type_media_player"})
    args.arguments.push_back(a);
  struct row {
    const char* name;
    bool expected;
  };
  // A name matches only a whole argument made of "-" and that name, with case respected.
  // "sound_type_alsa" is therefore false: the list has it without the dash, with a capital S and
  // with a 2 at the end, but never as "-sound_type_alsa".
  const row rows[] = {
      {"sound_type_alsa", false},  {"sound_type_alsa2", true}, {"sound_type_media_player", true},
      {"sound_type", false},       {"", false},                {"-sound_type_alsa2", false},
      {"Sound_type_alsa", true},
  };
  for (const row& r : rows) EXPECT_EQ(args.has_param(r.name), r.expected) << r.name;
  // Lookups leave the list as it was, duplicates included.
  EXPECT_EQ(args.arguments.size(), 5u);
  args.arguments.push_back("-");
  // A lone "-" is the dash followed by an empty name, so it is the one argument that "" matches.
  EXPECT_TRUE(args.has_param(""));
}

TEST(ArgVector, SingleInstanceStartsEmpty)
{
  // The instance is shared by the whole process, so this holds only while no earlier test leaves
  // arguments in it.
  EXPECT_EQ(zel_argvector::instance.arguments.size(), 0u);
  EXPECT_FALSE(zel_argvector::instance.has_param("sound_type_media_player"));
  zel_argvector::instance.arguments.push_back("-sound_type_media_player");
  void* untyped = &zel_argvector::instance;  // as the module libraries receive it
  EXPECT_TRUE(static_cast<zel_argvector*>(untyped)->has_param("sound_type_media_player"));
  // Emptied again so that the shared instance does not carry this argument into other tests.
  zel_argvector::instance.arguments.clear();
}
