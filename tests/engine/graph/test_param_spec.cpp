// Parameter specification strings: normalisation and item lookup.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "foundation/zel_base64.h"
#include "graph/zel_param_spec.h"
#include "graph_test_support.h"

using namespace gt;

namespace {

// Returns the normalised text as a std::string, so that the tables can compare it directly and
// print it on failure.
std::string norm(const std::string& s) {
  zel_string z = zs(s);
  return str(process_module_param_spec(z));
}

std::string b64(const std::string& s) { return str(base64_encode(zs(s))); }

// Whitespace is dropped outside backticks but kept inside them, where the whole text is turned
// into base64. Commas and colons in a help text thus cannot be mistaken for separators. An empty
// quote gives an empty help, and a quote that is never closed swallows the rest, including the y
// item after it.
TEST(ParamSpec, Normalisation) {
  struct row {
    std::string in, out;
  } rows[] = {
      {"", ""},
      {"a:float, b:float", "a:float,b:float"},
      {" a :\tfloat,\n\rb:enum?no|yes ", "a:float,b:enum?no|yes"},
      {"q:enum?a|b&help=`two words, a: b\nline`&nc=1", "q:enum?a|b&help=" + b64("two words, a: b\nline") + "&nc=1"},
      {"x:float?help=``", "x:float?help="},
      {"x:float?help=`open ended, y:float", "x:float?help="},
      {"a:float?help=`1`,b:float?help=`2`", "a:float?help=" + b64("1") + ",b:float?help=" + b64("2")},
  };
  for (const row& r : rows) EXPECT_EQ(r.out, norm(r.in)) << r.in;
  EXPECT_EQ(std::string::npos, norm("a:float?help=`x`").find('`'));
}

const char* osc =
    "osc:complex{osc_type:enum?noise|sin|saw|square|triangle|quadratic,freq:float,"
    "options:complex{time_source:enum?operating_system|sequence,drive_type:enum?time_internal_absolute|"
    "time_internal_relative|external,drive:float}}";

// Wraps the plain scan of the text, which also serves as the expected answer for the index further
// down.
std::string single(const std::string& spec, const std::string& name, int start) {
  return str(zel_single_param_spec(zs(spec), zs(name), start));
}

// A name counts only as a whole item name followed by a colon, so drive does not match drive_type,
// b does not match the end of ab, and the enum choice sin is not found. The result ends at the
// next comma or brace even inside a nested block, which is why options comes back cut after its
// first member. The first match wins, except that a complex[2] entry is passed over. A negative
// start, or one past the end, gives an empty result.
TEST(ParamSpec, SingleParamSpec) {
  struct row {
    std::string spec, name;
    int start;
    std::string out;
  } rows[] = {
      {osc, "drive", 0, "float"},
      {osc, "drive_type", 0, "enum?time_internal_absolute|time_internal_relative|external"},
      {osc, "options", 0, "complex{time_source:enum?operating_system|sequence"},
      {osc, "freq", 0, "float"},
      {osc, "osc_type", 0, "enum?noise|sin|saw|square|triangle|quadratic"},
      {osc, "", 0, "complex{osc_type:enum?noise|sin|saw|square|triangle|quadratic"},
      {osc, "", 1, ""},
      {osc, "freq", -1, ""},
      {osc, "freq", 100000, ""},
      {osc, "sin", 0, ""},
      {osc, "missing", 0, ""},
      {"", "a", 0, ""},
      {"", "", 0, ""},
      {"a:float,a:enum?x", "a", 0, "float"},
      {"a:float,b:float?min=a:1", "a", 0, "float"},
      {"ab:float,b:float3", "b", 0, "float3"},
      {"g:complex[2],g:float", "g", 0, "float"},
      {"g:complex[2]", "g", 0, ""},
      {"k:enum?no|yes&nc=1", "k", 0, "enum?no|yes&nc=1"},
      {"name", "name", 0, ""},
  };
  for (const row& r : rows) EXPECT_EQ(r.out, single(r.spec, r.name, r.start)) << r.spec << " / " << r.name;
  // A name inside a help text's base64 is not found.
  std::string spec = norm("a:float?help=`b:float`");
  // Base64 uses no colon, comma or brace, so an encoded text can neither begin nor end an item.
  EXPECT_EQ("", single(spec, "b", 0));
}

// The index that engine parameter lists read their items from answers as the scan does, for every
// name cut from the text and for names that never begin an item.
TEST(ParamSpec, IndexAgreesWithTheScan) {
  // Besides ordinary specs the list has repeated names, array entries, unbalanced braces and items
  // without a name, where an index is most likely to differ from a scan.
  const std::string specs[] = {
      osc,
      "",
      "a:float,a:enum?x",
      "g:complex[2],g:float,g:float3",
      "g:complex[2]",
      "g:complex[2]{g:float},g:float4",
      "a}b:float,b:float",
      "x:y{x:z{x:w,x:float}",
      ",,:float,{a:b:c,a:b:d",
      "name,name:,name:float",
      "a:float?min=a:1,ab:float,b:enum?a|b:c",
      norm("a:float?help=`b:float, c:d`,c:float"),
  };
  const std::string extra_names[] = {"", "a", "b", "g", "x", "missing", "a:b", "a,b", "{a", "name", "b}"};
  for (const std::string& spec : specs) {
    // One index serves all lookups of a spec, so answers kept for one name are in place while
    // others are looked up.
    zel_param_spec_index index(zs(spec));
    std::vector<std::string> names(std::begin(extra_names), std::end(extra_names));
    std::string piece;
    // The loop goes one past the end and treats that position as a comma, so the last piece is
    // collected too.
    for (size_t i = 0; i <= spec.size(); i++) {
      const char c = i < spec.size() ? spec[i] : ',';
      if (c == ',' || c == '{' || c == '}') {
        names.push_back(piece);
        // Adds the part before the first colon: the piece a:b:c gives both a:b:c and a. Without a
        // colon find returns npos and the whole piece is added again, which does no harm.
        names.push_back(piece.substr(0, piece.find(':')));
        piece.clear();
      } else {
        piece.push_back(c);
      }
    }
    // Twice each: a second lookup of a name reads the answer kept from the first.
    for (int round = 0; round < 2; round++)
      for (const std::string& name : names)
        EXPECT_EQ(single(spec, name, 0), str(index.find(zs(name)))) << spec << " / " << name;
  }
}

TEST(ParamSpec, EngineParametersCarryTheirItem) {
  test_engine e;
  e.registry.factories["test;spec"] = [] {
    auto* m = new test_module;
    // The spaces, the line break and the backticks are left in the raw text, so the component's
    // stored spec shows that it is normalised on creation.
    m->in_spec = zel_string("gain : float?max=4&min=0 ,\n mode:enum?a|b&help=`pick one`");
    m->out_spec = zel_string("res:float");
    m->declare = [](test_module* m, zel_module_param_list& in, zel_module_param_list& out) {
      m->ins.push_back(in.create(6, "gain", false, false));
      m->ins.push_back(in.create(0, "mode", false, false));
      m->outs.push_back(out.create(6, "res", false, false));
    };
    return m;
  };
  zel_comp* c = e.create("test;spec", "s");
  EXPECT_EQ("gain:float?max=4&min=0,mode:enum?a|b&help=" + b64("pick one"), str(c->in_param_spec));
  // A parameter keeps only the part after its own name and colon, taken from the normalised text.
  EXPECT_EQ("float?max=4&min=0", str(e.in("s", "gain")->spec));
  EXPECT_EQ("enum?a|b&help=" + b64("pick one"), str(e.in("s", "mode")->spec));
  EXPECT_EQ("float", str(e.out("s", "res")->spec));
  EXPECT_EQ("float", str(c->out_parameters->single_param_spec(zs("res"), 0)));
  // Each list searches only its own spec, so an output name gives an empty result on the input
  // list.
  EXPECT_EQ("", str(c->in_parameters->single_param_spec(zs("res"), 0)));
}

}  // namespace
