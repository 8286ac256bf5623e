// Reading, copying, smoothly moving, resetting and flagging parameter values through command
// lines, and the help texts; replies exact, base64 words decoded by the test.
#include <gtest/gtest.h>

#include "commands_test_support.h"
#include "graph/zel_module_param_interpolation.h"

using namespace commands_test;

namespace {

// Compares the complete reply list of each line, so an empty list stands for a command that must
// stay silent. A mismatch does not stop the transcript.
void play(engine_fixture& f, const std::vector<step>& steps)
{
  for (const step& s : steps) EXPECT_EQ(f.run(s.line), s.replies) << s.line;
  EXPECT_EQ(f.fault, "");
}

// Two float components to copy between, one with vector inputs and one with the text inputs s and
// r.
void value_graph(engine_fixture& f)
{
  f.run_all({"component_create test;float c1 0 0", "component_create test;float c2 0 0",
             "component_create test;vec v 0 0", "component_create test;text t 0 0"});
  ASSERT_EQ(f.fault, "");
}

}  // namespace

TEST(param_get, inputs_outputs_tags_and_long_texts)
{
  engine_fixture f;
  value_graph(f);
  // Longer than the 100 characters that param_get shows before it cuts the text and adds three
  // dots; pg64 returns all 150.
  const std::string s150(150, 'q');
  f.run_all({"ps c1 b 0.5", "param_set v v3 1,2.5,-3", "ps64 t s " + b64(s150)});
  // One extra word is handed back as a tag, but with two of them neither appears in the reply. The
  // commands also keep the directions apart: pgo finds no output a, and param_get finds no input
  // x.
  play(f, {
              {"param_get c1 a", {"param_get_ok c1 a {0.25000000000000000000}"}},
              {"param_get c1 b tag", {"param_get_ok c1 b {0.50000000000000000000} tag"}},
              {"param_get c1 b tag more", {"param_get_ok c1 b {0.50000000000000000000}"}},
              {"param_get v v3", {"param_get_ok v v3 {1.00000000000000000000,2.50000000000000000000,-3."
                                  "00000000000000000000}"}},
              {"param_get v n", {"param_get_ok v n {0}"}},
              // An output that holds no value yet has no text: no answer.
              {"pgo c1 x", {}},
              {"pgo c1 a", {}},
              {"param_get c1 x", {}},
              {"param_get t s", {"param_get_ok t s {" + std::string(100, 'q') + "...}"}},
              {"pg64 t s t1", {"pg64_ok t s {" + s150 + "} t1"}},
              // An empty value: no answer to "param_get", an empty word from "pg64".
              {"param_get t r", {}},
              {"pg64 t r", {"pg64_ok t r {}"}},
              {"param_get nobody a", {}},
              {"param_get c1", {"invalid_command wrong_number_of_arguments {param_get c1}"}},
              {"pg64 c1", {"invalid_command wrong_number_of_arguments {pg64 c1}"}},
          });
  // The raw form of the empty "pg64" answer ends in the blank before its empty word.
  EXPECT_EQ(f.raw("pg64 t r"), (std::vector<std::string>{"pg64_ok t r "}));
  // The output x gets its value when a frame runs with c1 linked to the screen: 0.25 from the
  // default of a plus 0.5 set on b gives 0.75.
  f.run("param_connect screen0 f0 c1 x");
  f.frame(0.02);
  // An output by "pgo", answered as "param_get_ok".
  EXPECT_EQ(f.run("pgo c1 x"), (std::vector<std::string>{"param_get_ok c1 x {0.75000000000000000000}"}));
}

TEST(param_clone_value, checks_in_order)
{
  engine_fixture f;
  value_graph(f);
  f.run("ps c1 b 1.25");
  // Each line gets one step further through the checks: word count, source module, source
  // parameter, destination module, destination parameter, type. In the second line both modules
  // are unknown, and the alert names the source. A wrong word count gives an alert here instead of
  // the invalid_command reply.
  play(f, {
              {"param_clone_value c1 b c2", {"alert_fail {param_clone_value c1 b c2} Error {Wrong number of arguments "
                                             "for param_clone_value}"}},
              {"param_clone_value nobody b nobody a",
               {"alert_fail {param_clone_value nobody b nobody a} Error {Source module does not exist}"}},
              {"param_clone_value c1 zz c2 a",
               {"alert_fail {param_clone_value c1 zz c2 a} Error {Source parameter does not exist}"}},
              {"param_clone_value c1 b nobody a",
               {"alert_fail {param_clone_value c1 b nobody a} Error {Destination module does not exist}"}},
              {"param_clone_value c1 b c2 zz",
               {"alert_fail {param_clone_value c1 b c2 zz} Error {Destination parameter does not exist}"}},
              {"param_clone_value c1 b v v3",
               {"alert_fail {param_clone_value c1 b v v3} Error {Parameter type mismatch}"}},
              {"param_clone_value c1 b c2 a", {}},
          });
  EXPECT_EQ(get_float(f.in_param("c2", "a")->module_param), 1.25f);
  // One entry means that the successful copy told the module of c2 about the change, and that the
  // refused lines did not.
  EXPECT_EQ(f.module("c2")->notified, (std::vector<std::string>{"a"}));
}

TEST(param_set_interpolate, targets_speeds_and_refusals)
{
  engine_fixture f;
  value_graph(f);
  // Puts c2.a under a sequence, so that the interpolation below has an input to refuse.
  f.run("pseq_p add c2 a");
  play(f, {
              {"param_set_interpolate v v3 1,2,3 4", {}},
              {"param_set_interpolate v v4 5,6 7 extra", {}},
              {"param_set_interpolate c1 b 1,2,9 3", {}},
              {"param_set_interpolate v nothing 1 1",
               {"alert_fail {param_set_interpolate v nothing 1 1} Error {Param does not exist!}"}},
              {"param_set_interpolate nobody a 1 1", {}},
              {"param_set_interpolate c2 a 1 1",
               {"alert_fail {param_set_interpolate c2 a 1 1} Error {Param is controlled by sequencer!}"}},
              {"param_set_interpolate c1 b 1", {"invalid_command wrong_number_of_arguments {param_set_interpolate c1 b 1}"}},
          });
  auto& map = f.engine.interpolation_list.interpolator_map;
  // The three accepted lines leave one entry apiece, for v.v3, v.v4 and c1.b; the refused ones add
  // nothing.
  ASSERT_EQ(map.size(), 3u);
  // The kind of interpolator follows the type of the parameter. The cast gives null for any other
  // kind, hence the check before its fields are read.
  auto* v3 = dynamic_cast<zel_module_param_interpolation_float3*>(map.at(f.in_param("v", "v3")));
  ASSERT_NE(v3, nullptr);
  EXPECT_EQ(v3->target[0], 1.0f);
  EXPECT_EQ(v3->target[1], 2.0f);
  EXPECT_EQ(v3->target[2], 3.0f);
  EXPECT_EQ(v3->speed, 4.0f);
  auto* v4 = dynamic_cast<zel_module_param_interpolation_float4*>(map.at(f.in_param("v", "v4")));
  ASSERT_NE(v4, nullptr);
  EXPECT_EQ(v4->target[0], 5.0f);
  EXPECT_EQ(v4->target[1], 6.0f);
  // The line for v4 asked for 7 but had a further word after it; the speed is then 16 and the 7 is
  // not used.
  EXPECT_EQ(v4->speed, 16.0f);
  // A float takes every element as its one target: the last wins.
  auto* b = dynamic_cast<zel_module_param_interpolation_float*>(map.at(f.in_param("c1", "b")));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->target, 9.0f);
  EXPECT_EQ(b->speed, 3.0f);
  // Frames move the values towards their targets.
  for (int i = 0; i < 200; ++i) f.frame(0.05);
  // A frame covers speed times frame time of the remaining way, here 3 * 0.05 = 0.15. After 200
  // frames 9 * 0.85^200 is left, far below the tolerance.
  EXPECT_NEAR(get_float(f.in_param("c1", "b")->module_param), 9.0f, 1e-3);
  EXPECT_EQ(f.fault, "");
}

TEST(param_set_default, and_pflag)
{
  engine_fixture f;
  value_graph(f);
  f.run("ps c1 a 7");
  // The value of the flag is read as a number: none becomes 0, which takes back the 1 set on c1.b
  // just before, and 99999999999 is held at the largest int. An unknown flag name or parameter
  // changes nothing and gives no reply.
  play(f, {
              {"param_set_default c1 a", {}},
              {"param_set_default c1 nothing", {}},
              {"param_set_default c1", {"invalid_command wrong_number_of_arguments {param_set_default c1}"}},
              {"pflag c1 a external_expose 1", {}},
              {"pflag c1 b external_expose 1", {}},
              {"pflag c1 b external_expose none", {}},
              {"pflag c2 a other_flag 1", {}},
              {"pflag c2 a external_expose 99999999999", {}},
              {"pflag c2 nothing external_expose 1", {}},
              {"pflag c2 a external_expose", {"invalid_command wrong_number_of_arguments {pflag c2 a external_expose}"}},
          });
  EXPECT_EQ(get_float(f.in_param("c1", "a")->module_param), 0.25f);
  // Going back to the default does not notify the module, unlike setting a value with ps.
  EXPECT_TRUE(f.module("c1")->notified.size() == 1);  // only the "ps" notified
  EXPECT_EQ(f.in_param("c1", "a")->external_expose, 1);
  EXPECT_EQ(f.in_param("c1", "b")->external_expose, 0);
  EXPECT_EQ(f.in_param("c2", "a")->external_expose, 2147483647);
  zel_avector<zel_module_param_abs*> exposed;
  f.engine.get_external_exposed_parameters(&exposed);
  // The two are c1.a with 1 and c2.a with the capped number; any value other than 0 counts here,
  // and c1.b is back at 0.
  ASSERT_EQ(exposed.used, 2u);
}

TEST(help, synopses_and_layout)
{
  engine_fixture f;
  // Both synopses are expected twice, in the plain listing and again as the second line of the
  // detailed help. A command without a help text, such as component_create, gets no reply.
  const std::string set_synopsis = "help> param_set [module] [parameter] [value]";
  const std::string clone_synopsis =
      "help> param_clone_value [source_module] [source_parameter] [destination_module] [destination_parameter]";
  play(f, {
              {"help", {set_synopsis, clone_synopsis}},
              {"help param_set",
               {"help> ", set_synopsis, "help>   Sets the module's parameter value.", "help>   The value can look like this:",
                "help>     0.5862                               (float)",
                "help>     0.5862,0.981,2.0                     (float3)",
                "help>     0.5862,0.981,2.0,1.0                 (float4)",
                "help>   For the (string) and (resource) data type, the string", "help>   data must be base64 encoded.",
                "help> "}},
              {"help param_clone_value",
               {"help> ", clone_synopsis, "help>   Copies a parameter value from one module to the other.", "help> "}},
              {"help component_create", {}},
          });
  // The type labels of the three examples begin at the 48th character.
  for (const std::string& line : f.raw("help param_set"))
    if (line.find("0.5862") != std::string::npos) {
      // find counts from 0, so 47 is the 48th character.
      EXPECT_EQ(line.find('('), 47u) << line;
    }
}

// The other tests build and decode their base64 words with b64 and unb64, so an error common to
// both could hide there. An independent encoder settles what the right text is.
TEST(decoder, agrees_with_python)
{
  // The test's own base64 against Debian's python3, on texts with every byte class.
  const std::vector<std::string> texts = {"", "a", "ab", "abc", "abcd", "- Can not connect -| x::y!", "\x01\x7f\xff\xfe"};
  std::string script = "import base64,sys\n";
  // The texts go into the script as lists of byte numbers, so quotes, control characters and bytes
  // above 127 need no escaping. For "ab" the list is [97,98,], whose trailing comma Python
  // accepts.
  for (const std::string& t : texts) {
    script += "sys.stdout.write(base64.b64encode(bytes([";
    // As a signed char, \xff would be written as -1, which bytes() rejects; unsigned it is 255.
    for (unsigned char c : t) script += std::to_string(c) + ",";
    script += "])).decode()+'\\n')\n";
  }
  // mkstemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char path[] = "/tmp/commands_b64_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, script.data(), script.size()), (ssize_t)script.size());
  // The script is complete and closed before the interpreter is started on it.
  close(fd);
  FILE* p = popen((std::string(ZEL_PYTHON) + " " + path).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string all;
  // An int keeps EOF distinct from every byte value.
  for (int c; (c = fgetc(p)) != EOF;) all.push_back((char)c);
  pclose(p);
  unlink(path);
  std::vector<std::string> lines;
  std::istringstream in(all);
  // The empty text comes out as an empty line, which getline keeps, so lines and texts stay
  // aligned by index.
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(b64(texts[i]), lines[i]);
    std::string back;
    EXPECT_TRUE(unb64(lines[i], back));
    EXPECT_EQ(back, texts[i]);
  }
  std::string junk;
  // Three kinds of malformed input: padding before the end, a length that is no multiple of four,
  // and a blank inside a word of the right length.
  EXPECT_FALSE(unb64("ab=c", junk));
  EXPECT_FALSE(unb64("abc", junk));
  EXPECT_FALSE(unb64("ab c", junk));
}
