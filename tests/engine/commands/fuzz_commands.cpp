// Random command lines against an engine holding two macro levels with aliases, connections, a
// parameter sequence and a running interpolation. Nothing may crash, hang, leak or break the
// graph's invariants (a broken invariant stops the run).
//
// Input: lines separated by "\n". A line whose first byte is 0x80 or above is made of tokens:
// every further byte picks one word of the vocabulary below, so that the fuzzer reaches the
// commands' deeper paths quickly; any other line is taken as it is.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands_test_support.h"

using namespace commands_test;

namespace {

const char* const vocabulary[] = {
    // command words
    "component_create", "component_delete", "component_assign", "component_rename", "cpp", "component_pos",
    "component_size", "get_module_status", "component_timing", "param_connect", "param_disconnect", "param_alias",
    "param_unalias", "connections_order", "pa_ren", "param_get", "pgo", "pg64", "param_clone_value",
    "param_set_interpolate", "param_set_default", "pflag", "macro_dump", "component_clone", "macro_prerun",
    "macro_create", "param_set", "ps", "ps64", "help", "pseq_p", "add", "remove", "inject", "get_state", "clear",
    // component names
    "screen0", "m", "m.sub", "m.a", "m.b", "m.sub.c", "c1", "c2", "r1", "t", "v", "n", "n.x", "m.sub.m", "", "$",
    "m.a.b", "mm", "m-x",
    // parameter names
    "a", "b", "x", "f0", "f1", "render", "in", "r", "v3", "q", "s", "level", "out", "alias_a", "alias_x", "a_1",
    // modules and descriptions
    "test;float", "test;render", "test;vec", "test;text", "test;sink", "test;slow", "no;such", "a:float",
    "x:float", "level:float:more", "external_expose",
    // numbers and lists
    "0", "1", "-1", "2", "0.5", "1,2,3", "2,0,1", "0,1", "1,0", "1e40", "-1e300", "nan", "inf", "x", "-2147483649",
    "99999999999999999999", "m.a,m.b", "c1,c2,m", "m,m.sub", "$$name", "YWJj",
};
const size_t vocabulary_size = sizeof(vocabulary) / sizeof(vocabulary[0]);

std::string token_line(const uint8_t* bytes, size_t n)
{
  std::string line;
  for (size_t i = 0; i < n; ++i) {
    if (i) line += ' ';
    line += vocabulary[bytes[i] % vocabulary_size];
  }
  return line;
}

void fail(const std::string& what)
{
  std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // Commands that print go to a closed stream.
  static bool quiet = [] { return std::freopen("/dev/null", "w", stdout) != nullptr; }();
  (void)quiet;

  engine_fixture f;
  f.run_all({"macro_create m 0 0 1", "macro_create m.sub 0 0 1", "component_create test;float m.a 0 0",
             "component_create test;float m.b 0 0", "component_create test;float m.sub.c 0 0",
             "component_create test;float c1 0 0", "component_create test;float c2 0 0",
             "component_create test;render r1 0 0", "component_create test;text t 0 0",
             "component_create test;vec v 0 0", "param_alias level:float -1 m.sub level m.sub.c a",
             "param_alias level:float -1 m level m.sub level", "param_alias out:float 1 m out m.b x",
             "param_connect m level c1 x", "param_connect m.b a m.sub.c x", "param_connect c2 a m out",
             "param_connect screen0 f0 c2 x", "param_connect screen0 render r1 r", "pseq_p add c1 b",
             "param_set_interpolate v v3 1,2,3 2"});
  if (!f.fault.empty()) fail(f.fault);

  size_t start = 0;
  int frames = 0;
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && data[i] != '\n') continue;
    const uint8_t* line = data + start;
    const size_t n = i - start;
    start = i + 1;
    if (n > 0 && line[0] >= 0x80)
      f.raw(token_line(line + 1, n - 1));
    else
      f.raw(std::string(reinterpret_cast<const char*>(line), n));
    if (!f.fault.empty()) fail(f.fault);
    // Now and then a frame, so that pulls run over the edited graph.
    if (n > 0 && (line[n - 1] & 7) == 0 && frames < 16) {
      ++frames;
      f.frame(0.02);
      if (!f.fault.empty()) fail(f.fault);
    }
  }
  f.frame(0.02);
  if (!f.fault.empty()) fail(f.fault);
  return 0;
}
