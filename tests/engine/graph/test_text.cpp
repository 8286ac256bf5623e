// Parameter values as text for every type; number texts against Python's own formatting of
// the same float32 / float64 values.
#include <gtest/gtest.h>

#include <clocale>
#include <sstream>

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
