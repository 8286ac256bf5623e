// Parameter values as text for every type; number texts against Python's own formatting of
// the same float32 / float64 values.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "float_array_text_reference.h"
#include "foundation/zel_state_budget.h"
#include "graph/zel_graph_number.h"
#include "graph_test_support.h"

using namespace gt;

namespace {

// One input of every type id, named "p<id>".
test_module* make_every_type() {
  auto* m = new test_module;
  std::string in;
  for (int t = 0; t < 20; t++) in += (t ? "," : "") + ("p" + std::to_string(t)) + ":x";
  m->in_spec = zs(in);
  m->declare = [](test_module* m, zel_module_param_list& in, zel_module_param_list&) {
    for (int t = 0; t < 20; t++) m->ins.push_back(in.create(t, ("p" + std::to_string(t)).c_str(), false, false));
  };
  return m;
}

class Text : public ::testing::Test {
protected:
  test_engine e;
  void SetUp() override {
    e.registry.factories["test;every"] = make_every_type;
    e.create("test;every", "c");
  }
  zel_engine_param* p(int t) { return e.in("c", "p" + std::to_string(t)); }
  test_module* m() { return e.mod("c"); }
};

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> r;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) r.push_back(l);
  return r;
}

const char* float_texts[] = {"0.5",   "0.1",    "-3.75",          "1e-8",     "123456.789", "3.4028235e38",
                             "-0",    "1e-45",  "16777217",       "2.5e-3",   "  7.25",     "0x1p-3",
                             "1e39",  "-1e39",  "0.333333333333", "99999999", "4abc",       "abc"};

TEST_F(Text, FloatTextsMatchPython) {
  std::string script = "import numpy as np\n";
  for (const char* t : float_texts) {
    // Python reads the text as C's strtod does for these forms (hex float included).
    script += "s='" + std::string(t) + "'.strip()\n";
    script +=
        "import re\n"
        "m=re.match(r'^[-+]?(0x[0-9a-fA-F.]+p[-+]?\\d+|\\d*\\.?\\d*(e[-+]?\\d+)?)', s)\n"
        "v=m.group(0) if m else ''\n"
        "x=float.fromhex(v) if 'x' in v else (float(v) if v not in ('','-','+','.') else 0.0)\n"
        "with np.errstate(over='ignore'):\n"
        "  f=np.float32(x)\n"
        "print('%.20f' % float(f))\n";
  }
  std::vector<std::string> golden = lines(python(script));
  ASSERT_EQ(sizeof float_texts / sizeof *float_texts, golden.size());
  for (size_t i = 0; i < golden.size(); i++) {
    p(6)->set_string(zs(float_texts[i]));
    EXPECT_EQ(golden[i], str(p(6)->get_string())) << float_texts[i];
  }
  // A float of 0.5 reads as 0.5 with nineteen zeros.
  p(6)->set_string(zs("0.5"));
  EXPECT_EQ("0.50000000000000000000", str(p(6)->get_string()));
}

TEST_F(Text, VectorTextsMatchPython) {
  std::vector<std::string> golden = lines(python(
      "import numpy as np\n"
      "for v in [(1,2,3),(0.1,-0.2,1e-7)]:\n"
      "  print(','.join('%.20f' % float(np.float32(x)) for x in v))\n"
      "for v in [(0.1,0.2,0.3,0.4),(-1,0,1,2.5)]:\n"
      "  print(','.join('%.20f' % float(np.float32(x)) for x in v))\n"));
  ASSERT_EQ(4u, golden.size());
  p(2)->set_string(zs("1,2,3"));
  EXPECT_EQ(golden[0], str(p(2)->get_string()));
  p(2)->set_string(zs("0.1,-0.2,1e-7"));
  EXPECT_EQ(golden[1], str(p(2)->get_string()));
  p(7)->set_string(zs("0.1,0.2,0.3,0.4"));
  EXPECT_EQ(golden[2], str(p(7)->get_string()));
  p(16)->set_string(zs("-1,0,1,2.5"));
  EXPECT_EQ(golden[3], str(p(16)->get_string()));
}

TEST_F(Text, DoubleTextsMatchPythonWithoutALengthLimit) {
  std::vector<std::string> golden = lines(python(
      "for x in [0.1, 1e300, -1.7976931348623157e308, 5e-324]:\n"
      "  print('%.20f' % x)\n"));
  ASSERT_EQ(4u, golden.size());
  const char* in[] = {"0.1", "1e300", "-1.7976931348623157e308", "5e-324"};
  for (int i = 0; i < 4; i++) {
    p(3)->set_string(zs(in[i]));
    EXPECT_EQ(golden[i], str(p(3)->get_string())) << in[i];
  }
  EXPECT_GT(golden[1].size(), 256u);
}

TEST_F(Text, IntTexts) {
  struct row {
    const char* in;
    const char* out;
  } rows[] = {{"42", "42"}, {"-7", "-7"}, {"12abc", "12"}, {"abc", "0"}, {" 5", "5"}, {"4294967297", "1"},
              {"2147483648", "-2147483648"}, {"3.9", "3"}};
  for (const row& r : rows) {
    p(0)->set_string(zs(r.in));
    EXPECT_EQ(r.out, str(p(0)->get_string())) << r.in;
  }
}

TEST_F(Text, CountersHoldAndPartialTexts) {
  zel_module_param_abs* mp = p(2)->module_param;
  int pu = m()->param_updates;
  uint64_t u = mp->updates;
  p(2)->set_string(zs("1,2,3"));
  EXPECT_EQ(pu + 3, m()->param_updates);
  EXPECT_EQ(u + 3, mp->updates);
  auto* f3 = zel_gp_cast<2>(mp);
  EXPECT_EQ(3.0f, f3->value_current[2]);
  p(2)->set_string(zs("0.5,0.25"));
  EXPECT_EQ(0.5f, f3->value_current[0]);
  EXPECT_EQ(0.25f, f3->value_current[1]);
  EXPECT_EQ(3.0f, f3->value_current[2]);
  // Parts beyond the value's elements are ignored: nothing is written past the arrays.
  pu = m()->param_updates;
  p(2)->set_string(zs("7,8,9,10,11"));
  EXPECT_EQ(9.0f, f3->value_current[2]);
  EXPECT_EQ(pu + 3, m()->param_updates);
  p(7)->set_string(zs("1,2,3,4,5,6,7,8"));
  p(16)->set_string(zs("1,2,3,4,5"));
  EXPECT_EQ(4.0f, zel_gp_cast<16>(p(16)->module_param)->value_current[3]);
  p(2)->set_string_index(zs("5"), 3);
  p(2)->set_string_index(zs("5"), -1);
  EXPECT_EQ(9.0f, f3->value_current[2]);
  // Hold: only the suggestion changes; the text shows the suggestion.
  mp->hold = 1;
  p(2)->set_string(zs("4,5,6"));
  EXPECT_EQ(7.0f, f3->value_current[0]);
  EXPECT_EQ(4.0f, f3->value_suggestion[0]);
  EXPECT_EQ(0u, str(p(2)->get_string()).find("4.000"));
  mp->hold = 0;
  // Types without a text form still count the call, once per part.
  pu = m()->param_updates;
  p(5)->set_string(zs("a,b"));
  EXPECT_EQ(pu + 2, m()->param_updates);
  for (int t : {1, 5, 8, 9, 10, 11, 14, 15, 18, 19}) {
    p(t)->set_string(zs("1"));
    EXPECT_EQ("", str(p(t)->get_string())) << t;
    EXPECT_EQ("", str(p(t)->get_default_string())) << t;
  }
  // An empty text changes nothing.
  pu = m()->param_updates;
  p(6)->set_string(zs(""));
  EXPECT_EQ(pu, m()->param_updates);
}

TEST_F(Text, StringsResourcesArraysAndSequences) {
  p(4)->set_string(zs("two words, and more"));
  EXPECT_EQ("two words, and more", str(p(4)->get_string()));
  EXPECT_EQ("", str(p(4)->get_default_string()));
  auto* s = zel_gp_cast<4>(p(4)->module_param);
  p(4)->module_param->hold = 1;
  p(4)->set_string(zs("held"));
  EXPECT_EQ("held", str(s->value_current[0]));
  p(17)->set_string(zs("data//images//a.png"));
  EXPECT_EQ("data/images/a.png", str(p(17)->get_string()));

  zel_engine_param* fa = p(12);
  fa->set_string(zs("1;2;3"));
  auto* a = zel_gp_cast<12>(fa->module_param);
  ASSERT_NE(nullptr, a->value_current[0].array);
  EXPECT_EQ(3u, a->value_current[0].array->size());
  EXPECT_EQ(2.0f, (*a->value_current[0].array)[1]);
  EXPECT_TRUE(a->valid);
  fa->set_string(zs("4"));
  ASSERT_NE(nullptr, a->value_current[0].array);
  EXPECT_EQ(1u, a->value_current[0].array->size());
  EXPECT_EQ(4.0f, (*a->value_current[0].array)[0]);
  EXPECT_EQ("", str(fa->get_string()));

  // A sequence input gets its arrays before its first text.
  zel_engine_param* sq = p(13);
  EXPECT_EQ(nullptr, zel_gp_cast<13>(sq->module_param)->value_current);
  zel_sequence ref;
  ref.set_string(zs("0.5"));
  sq->set_string(zs("0.5"));
  ASSERT_NE(nullptr, zel_gp_cast<13>(sq->module_param)->value_current);
  EXPECT_EQ(str(ref.get_string()), str(sq->get_string()));
  EXPECT_EQ("float", str(p(6)->get_type_name()));
  EXPECT_EQ("quaternion", str(p(16)->get_type_name()));
  EXPECT_EQ("", str(p(2)->get_type_name()));
}

TEST_F(Text, DefaultTexts) {
  EXPECT_EQ("0", str(p(0)->get_default_string()));
  EXPECT_EQ("0.00000000000000000000", str(p(6)->get_default_string()));
  p(6)->set_string(zs("2"));
  EXPECT_EQ("0.00000000000000000000", str(p(6)->get_default_string()));
}

TEST_F(Text, AliasesForwardToTheRealParameter) {
  zel_comp* macro = e.macro("m");
  zel_engine_param_list* l = macro->in_parameters;
  ASSERT_GE(l->alias(p(6), zs("al"), -1), 0);
  zel_engine_param* al = l->get_by_name(zs("al"));
  al->set_string(zs("1.25"));
  EXPECT_EQ(1.25f, zel_gp_cast<6>(p(6)->module_param)->value_current[0]);
  EXPECT_EQ(str(p(6)->get_string()), str(al->get_string()));
  EXPECT_EQ("float", str(al->get_type_name()));
}

// A text with its bytes as given, 0 bytes included.
zel_string raw(const std::string& s) {
  zel_string z;
  for (char c : s) z.chars.push_back(c);
  return z;
}

// Sets a locale with a decimal comma for numbers, if the machine has one; false when not.
bool set_comma_locale() {
  for (const char* n : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"})
    if (setlocale(LC_NUMERIC, n)) return true;
  return false;
}

// Float array texts give the values that cutting them into part strings gave, to the bit, in
// any process locale; some rows also say what those values are.
TEST_F(Text, FloatArrayTextsGiveTheValuesOfTheirParts) {
  using namespace std::string_literals;
  struct row {
    std::string text;
    std::vector<float> values;  // empty: only compared with the parts
  } rows[] = {
      {"", {0}},
      {";", {0}},
      {";;", {0, 0}},
      {";;;", {0, 0, 0}},
      {"1;", {1}},
      {";1", {0, 1}},
      {"1;;2", {1, 0, 2}},
      {"1;2;3", {1, 2, 3}},
      {" 1.5 ;\t-2; \n3e2 ", {1.5f, -2, 300}},
      {"abc;4abc;-;+;.;e5", {0, 4, 0, 0, 0, 0}},
      {"1\\;2;3", {1, 3}},
      {"\\;", {0}},
      {"\\;;", {0}},
      {"1\\\\;2", {1}},
      {"a\\", {0}},
      {"1,5;2,5", {1, 2}},
      {"0x1p-3;0X10;inf;-INFINITY", {0.125f, 16, INFINITY, -INFINITY}},
      {"nan;-nan;nan(123);nan(", {}},
      {"1e39;-1e39;1e-46;-0;3.4028235e38;16777217", {INFINITY, -INFINITY, 0, -0.0f, 3.4028235e38f, 16777216}},
      {"1e;1e+;1e-2x;.5;-.5e1;+7", {1, 1, 0.01f, 0.5f, -5, 7}},
      {"1\0"s "5;2", {15, 2}},
      {"\0;1"s, {0, 1}},
      {"1;2\0"s, {1, 2}},
      {"1;\0"s, {1}},
      {";\0"s, {0}},
      {"\0"s, {0}},
      {"\0\0\0"s, {0}},
      {"\\\0;"s, {0}},
      {"3;\xff\x80;4", {3, 0, 4}},
  };
  zel_engine_param* fa = p(12);
  auto* v = zel_gp_cast<12>(fa->module_param);
  for (bool comma : {false, true}) {
    if (comma && !set_comma_locale()) break;
    for (const row& r : rows) {
      SCOPED_TRACE(testing::PrintToString(r.text) + (comma ? " (decimal comma locale)" : ""));
      const std::vector<float> parts = float_array_by_parts(raw(r.text));
      if (!r.values.empty()) {
        EXPECT_TRUE(same_floats(r.values.data(), r.values.size(), parts));
      }
      fa->set_string_index(raw(r.text), 0);
      zel_array<float>* a = v->value_current[0].array;
      ASSERT_NE(nullptr, a);
      EXPECT_TRUE(same_floats(a->elements, a->size(), parts)) << a->size() << " values";
      EXPECT_EQ(a->size(), a->allocated);  // sized exactly
    }
  }
  setlocale(LC_NUMERIC, "C");
}

// A float array input with a state's budget, and a component whose output can feed it.
class FloatArrayCharge : public ::testing::Test {
protected:
  zel_state_budget budget;    // outlives the components
  zel_array<float> produced;  // what the source's output holds
  test_engine e;
  const uint64_t limit = zel_limits::state_memory_bytes.value;

  void SetUp() override {
    e.registry.factories["test;arrays"] = [] {
      auto* m = new test_module;
      m->in_spec = zs("a:x");
      m->out_spec = zs("o:x");
      m->declare = [](test_module* m, zel_module_param_list& in, zel_module_param_list& out) {
        m->ins.push_back(in.create(12, "a", false, false));
        m->outs.push_back(out.create(12, "o", false, false));
      };
      return m;
    };
    for (const char* name : {"src", "c"}) {
      e.create("test;arrays", name);
      e.get(name)->in_module_parameters->owner.budget = &budget;
      e.get(name)->out_module_parameters->owner.budget = &budget;
    }
    produced.push_back(9);
    zel_float_array value;
    value.array = &produced;
    zel_gp_cast<12>(e.mod("src")->outs[0])->set(value, 0);
  }
  zel_engine_param* a() { return e.in("c", "a"); }
  zel_array<float>* array() { return zel_gp_cast<12>(a()->module_param)->value_current[0].array; }
  std::string message() { return str(e.mod("c")->message); }
};

// n separators: a line of n empty values.
zel_string separators(uint64_t n) {
  zel_string s;
  s.chars.allocate(n - 1);
  std::memset(s.chars.elements, ';', n);
  return s;
}

// "VmRSS" or "VmHWM" of this process in bytes; 0 when it cannot be read.
uint64_t status_bytes(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string l; std::getline(in, l);)
    if (l.compare(0, std::strlen(field), field) == 0) return std::stoull(l.substr(l.find(':') + 1)) * 1024;
  return 0;
}

TEST_F(FloatArrayCharge, HeldWhileTheTextArrayIsAndGivenBackWhenItGoes) {
  a()->set_string(zs("1;2;3"));
  EXPECT_EQ(12u, budget.bytes_used());
  EXPECT_EQ(12u, a()->module_param->value_bytes());
  a()->set_string(zs("4"));
  EXPECT_EQ(4u, budget.bytes_used());
  ASSERT_EQ(1u, array()->size());
  // A connection delivers its source's array instead: the text's goes, and its charge with it;
  // the delivered one is its producer's.
  ASSERT_GE(e.connect("c", "a", "src", "o"), 0);
  EXPECT_EQ(nullptr, a()->text_float_array);
  EXPECT_EQ(0u, budget.bytes_used());
  EXPECT_TRUE(a()->channel->execute());
  EXPECT_EQ(&produced, array());
  EXPECT_EQ(0u, budget.bytes_used());
  a()->disconnect();
  // The parameter going gives its array's charge back.
  a()->set_string(zs("5;6"));
  EXPECT_EQ(8u, budget.bytes_used());
  e.remove(zs("c"));
  EXPECT_EQ(0u, budget.bytes_used());
}

// A 16 MiB line of empty values makes its array of 64 MiB, charged at that size, and not much
// besides while it is read.
TEST_F(FloatArrayCharge, ALongLineIsChargedAtItsSizeAndReadWithoutMuchMore) {
  const uint64_t n = 16u << 20;
  const uint64_t array_bytes = n * sizeof(float);
  zel_string line = separators(n);
  // The peak resident size starts again from the current one.
  std::ofstream("/proc/self/clear_refs") << "5";
  const uint64_t before = status_bytes("VmRSS:");
  if (before == 0 || status_bytes("VmHWM:") > before + (1u << 20)) GTEST_SKIP() << "no peak resident size to start again";
  a()->set_string(line);  // as a command hands it over: a copy
  const uint64_t peak = status_bytes("VmHWM:");
  ASSERT_NE(nullptr, array());
  EXPECT_EQ(n, array()->size());
  EXPECT_EQ(array_bytes, budget.bytes_used());
  const uint64_t growth = peak > before ? peak - before : 0;
  std::cout << "peak resident growth while a 16 MiB line is read: " << growth / 1048576.0 << " MiB (array "
            << array_bytes / 1048576 << " MiB)\n";
  EXPECT_LT(growth, 3 * array_bytes);
}

TEST_F(FloatArrayCharge, ALineBeyondTheStatesMemoryIsRefusedAndTheOldValueKept) {
  a()->set_string(zs("1;2;3"));
  zel_array<float>* old = array();
  // Room for 100 bytes more; a line of 2^20 values asks for 4 MiB.
  const uint64_t others = limit - 12 - 100;
  ASSERT_TRUE(budget.take(others));
  const zel_string line = separators(1u << 20);
  a()->set_string(line);
  ASSERT_EQ(old, array());
  ASSERT_EQ(3u, old->size());
  EXPECT_EQ(3.0f, old->elements[2]);
  EXPECT_EQ(others + 12, budget.bytes_used());
  EXPECT_EQ("module||ERROR!! The value of parameter 'a' asks for " + std::to_string(others + (4u << 20)) +
                ", beyond the limit state_memory_bytes (536870912)",
            message());
  // The same refusal again is not told again.
  e.mod("c")->message = zel_string();
  a()->set_string(line);
  EXPECT_EQ("", message());
  EXPECT_EQ(old, array());
  // With the room back, it fits.
  budget.give(others);
  a()->set_string(line);
  ASSERT_EQ(1u << 20, array()->size());
  EXPECT_EQ(4u << 20, budget.bytes_used());
}

TEST(TextNumbers, IndependentOfTheProcessLocale) {
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"};
  const char* found = nullptr;
  for (const char* n : names)
    if (setlocale(LC_NUMERIC, n)) {
      found = n;
      break;
    }
  EXPECT_EQ("0.50000000000000000000", str(zel_graph_format_double(0.5)));
  EXPECT_EQ(0.25, zel_graph_parse_double(zs("0.25")));
  setlocale(LC_NUMERIC, "C");
  if (!found) GTEST_SKIP() << "no locale with a decimal comma on this machine";
}

}  // namespace
