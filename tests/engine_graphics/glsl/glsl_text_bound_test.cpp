// The bound on a shader text's size after macro expansion, without GL: texts just inside and just
// past the bound, macros that multiply a short text, groups left out by #ifdef, comments, and
// macros that name themselves (which must end), and macros nested hundreds of levels deep; the
// weights of the costly built-ins, of array constructors and of functions copied into their calls;
// the depth of expressions; ordinary programs within the bounds with room, and the chain of
// functions that doubles refused; each macro bound named as the limit that refused.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "zel_deep_shader_texts.h"
#include "zel_glsl/zel_glsl_text_bound.h"
#include "zel_glsl/zel_glsl_text_loops.h"
#include "zel_ordinary_shader_texts.h"

namespace {

// n tokens in statements of two ("x;"), however many.
std::string flat(size_t n) {
  std::string s;
  for (size_t i = 0; i < n / 2; i++) s += "x;";
  return n % 2 ? s + "x" : s;
}

// "f = a + a + ... a;": an expression of `operators` operators, the "=" one of them.
std::string sum(size_t operators) {
  std::string s = "f = ";
  for (size_t i = 1; i < operators; i++) s += "a + ";
  return s + "a;\n";
}

TEST(GlslTextBound, Table) {
  const size_t bound = zel_limits::shader_tokens.value;
  const size_t depth = zel_limits::shader_expression_depth.value;
  const std::string ten = "#define A(x) x x x x x x x x x x\n";
  const struct {
    const char* what;
    std::string text;
    bool within;
  } rows[] = {
      {"empty", "", true},
      {"a small program", "uniform float u;\nvoid main() { gl_FragColor = vec4(u * 2.0e-1, .5, 1.0, 1.0); }\n", true},
      {"exactly the bound", flat(bound), true},
      {"one token past it", flat(bound + 1), false},
      {"an expression at the depth bound", sum(depth), true},
      {"one operator deeper", sum(depth + 1), false},
      {"nested function macros", ten + "#define B(x) A(A(A(A(A(x)))))\nfloat f = B(1.0 +) 1.0;\n", false},
      {"three levels stay inside", ten + "#define B(x) A(A(A(x)))\nfloat f = B(1.0 +) 1.0;\n", true},
      {"object macros", "#define X 1.0+1.0+1.0+1.0+1.0+1.0+1.0+1.0+1.0+1.0\n#define Y X X X X X X X X X X\n"
                        "#define Z Y Y Y Y Y Y Y Y Y Y\n#define W Z Z Z Z Z Z Z Z Z Z\nfloat f = W W W W W W 1.0;\n",
       false},
      {"a macro that is undefined before use", ten + "#define B(x) A(A(A(A(A(x)))))\n#undef B\nfloat f = B(1.0 +) 1.0;\n",
       true},
      {"a group #ifdef leaves out",
       ten + "#ifdef NOT_SET\n#define B(x) A(A(A(A(A(x)))))\nfloat f = B(1.0 +) 1.0;\n#endif\n", true},
      {"the #else of a #ifdef that holds",
       ten + "#define SET\n#ifdef SET\nfloat f;\n#else\n#define B(x) A(A(A(A(A(x)))))\nfloat f = B(1.0 +) 1.0;\n#endif\n",
       true},
      {"a group of #if counts", ten + "#if 0\n#define B(x) A(A(A(A(A(x)))))\nfloat f = B(1.0 +) 1.0;\n#endif\n", false},
      {"comments do not count", "/* " + flat(bound) + " */\n// " + flat(bound) + "\nfloat f;\n", true},
      {"a macro naming itself", "#define f f f\n#define g(x) g(x) x\nf g(1) f;\n", true},
      {"two macros naming each other", "#define a b a\n#define b a b\na b a b;\n", true},
      {"a call left open", ten + "A(1.0 + \n", true},
      {"a function macro used without arguments", ten + "float A = 1.0;\n", true},
  };
  // A macro naming the next, 300 deep: refused however short its expansion.
  std::string deep;
  for (int i = 0; i < 300; i++) deep += "#define M" + std::to_string(i) + " M" + std::to_string(i + 1) + "\n";
  EXPECT_FALSE(zel_glsl_text_within_bound((deep + "float f = M0;\n").c_str()));
  EXPECT_TRUE(zel_glsl_text_within_bound((deep + "float f = M200;\n").c_str()));
  for (const auto& r : rows) EXPECT_EQ(zel_glsl_text_within_bound(r.text.c_str()), r.within) << r.what;
}

// n statements "f += <call>;" in a main.
std::string statements(size_t n, const std::string& call) {
  std::string s = "uniform float u;\nvoid main() {\n  float f = u;\n";
  for (size_t i = 0; i < n; i++) s += "  f += " + call + ";\n";
  return s + "  gl_FragColor = vec4(f);\n}\n";
}

// What the measure counts: every token once, a costly built-in's call (name and parenthesis)
// as zel_glsl_heaviest_call_tokens, zel_glsl_costliest_call_tokens or zel_glsl_costly_call_tokens,
// the values of an array constructor at zel_glsl_array_value_tokens each, a function's body once
// more for every call.
TEST(GlslTextBound, WeighsWhatCostsTheDriverMore) {
  const uint64_t heaviest = zel_glsl_heaviest_call_tokens;
  const uint64_t trig = zel_glsl_costliest_call_tokens;
  const uint64_t call = zel_glsl_costly_call_tokens;
  const uint64_t value = zel_glsl_array_value_tokens;
  const struct {
    const char* what;
    std::string text;
    uint64_t tokens;
  } rows[] = {
      {"ordinary tokens", "float f = u * 2.0 + v;", 9},
      {"a trigonometric call", "float f = sin(u);", 6 + trig},
      {"a hyperbolic one", "float f = atanh(u);", 6 + trig},
      {"tan", "float f = tan(u);", 6 + heaviest},
      {"atan of one argument", "float f = atan(u);", 6 + trig},
      {"atan of two", "float f = atan(y, x);", 8 + heaviest},
      {"atan whose one argument holds a comma", "float f = atan(max(y, x));", 11 + trig},
      {"exp", "float f = exp(u);", 6 + call},
      {"pow", "float f = pow(u, 2.0);", 8 + trig},
      {"log", "float f = log(u);", 6 + trig},
      {"exp2", "float f = exp2(u);", 6 + call},
      {"a texture lookup", "vec4 c = texture2D(s, p);", 8 + call},
      {"a lookup of a later version", "vec4 c = textureLod(s, p, 0.0);", 10 + call},
      {"a name only beginning like a built-in", "float f = single(u) + sinus;", 10},
      {"a built-in's name without a call", "float sin = 1.0;", 5},
      {"abs and sqrt are ordinary", "float f = abs(u) + sqrt(u);", 13},
      // "const float T [ 3 ] = float [ 3 ] (" 12, "1.0 , 2.0 , 3.0" 5 values, ") ;" 2
      {"an array constructor", "const float T[3] = float[3](1.0, 2.0, 3.0);", 14 + 5 * value},
      {"parentheses inside it", "float T[2] = float[2]((1.0), 2.0);", 13 + 5 * value},
      {"a vector constructor is ordinary", "vec3 v = vec3(1.0, 2.0, 3.0);", 12},
      // "float g ( float x ) { return x ; }" 11 tokens, its body 5, main's 19 with two calls of g.
      {"a function called twice", "float g(float x) { return x; }\nvoid main() { float a = g(1.0) + g(2.0); }",
       11 + 19 + 2 * 5},
      {"a macro counts expanded", "#define M(x) ((x) * (x))\nfloat f = M(u);", 4 + 9},
  };
  for (const auto& r : rows) {
    const zel_glsl_text_size size = zel_glsl_measure_text(r.text.c_str());
    EXPECT_EQ(size.tokens, r.tokens) << r.what;
    EXPECT_EQ(size.refused, nullptr) << r.what;
  }

  // The bound in statements of each kind: a text that fits and one a statement past it.
  // "f += sin ( f ) ;" and "f += texture2D ( s , vec2 ( f ) ) . r ;" with their calls weighed.
  const uint64_t bound = zel_limits::shader_tokens.value;
  const uint64_t base = zel_glsl_measure_text(statements(0, "").c_str()).tokens;
  const size_t sines = (bound - base) / (trig + 6), lookups = (bound - base) / (call + 13);
  const size_t tangents = (bound - base) / (heaviest + 6), angles = (bound - base) / (heaviest + 8);
  const struct {
    const char* what;
    std::string fits, beyond;
  } kinds[] = {
      {"sin", statements(sines, "sin(f)"), statements(sines + 1, "sin(f)")},
      {"tan", statements(tangents, "tan(f)"), statements(tangents + 1, "tan(f)")},
      {"atan of two arguments", statements(angles, "atan(f, u)"), statements(angles + 1, "atan(f, u)")},
      {"texture lookups", statements(lookups, "texture2D(s, vec2(f)).r"), statements(lookups + 1, "texture2D(s, vec2(f)).r")},
  };
  for (const auto& k : kinds) {
    EXPECT_TRUE(zel_glsl_text_within_bound(k.fits.c_str())) << k.what << " " << zel_glsl_measure_text(k.fits.c_str()).tokens;
    EXPECT_FALSE(zel_glsl_text_within_bound(k.beyond.c_str())) << k.what;
  }
  // Functions that call each other (which the compiler refuses) are counted and end.
  EXPECT_FALSE(zel_glsl_measure_text("float a(float x);\nfloat b(float x) { return a(x) + a(x); }\n"
                                     "float a(float x) { return b(x) * b(x); }\nvoid main() { a(1.0); }\n")
                   .refused);
}

// The depth of an expression: its operators with its deepest operand's depth added; a comma or a
// statement begins afresh, and a name given a value once stands for that value's depth.
TEST(GlslTextBound, CountsTheDepthOfExpressions) {
  const struct {
    const char* what;
    std::string text;
    uint64_t depth;
  } rows[] = {
      {"a statement", "f = a + b * c;", 3},
      {"parentheses add to the operators around them", "f = a + (b * (c - d));", 4},
      {"a parenthesis as deep as its operators", "f = (a * b * c) + d;", 4},
      {"arguments each begin afresh", "f = g(a + b + c, d + e);", 3},
      {"statements each begin afresh", "f = a + b;\ng = c + d + e;", 3},
      {"a compound assignment counts both characters", "f += a;", 2},
      {"a long sum", sum(2500), 2500},
      {"a macro counts expanded", "#define S(x) x + x + x\nf = S(S(a));", 9},
      {"a name given a value once stands for it", "float a = x + y + z;\nf = a * 2.0;", 4},
      {"a chain of such names", "float t1 = u * 2.0 + 1.0;\nfloat t2 = t1 * 2.0 + 1.0;\nfloat t3 = t2 * 2.0 + 1.0;", 7},
      {"a name assigned again stands for itself", "float a = x + y + z;\na = a * 2.0;\nf = a * b * c * d * e;", 5},
      {"a compound assignment", "float a = x + y + z;\na += 1.0;\nf = a * b * c * d * e;", 5},
      {"names end with their function", "void g() { float a = x + y + z + w; }\nvoid main() { f = a * b * c * d * e; }", 5},
  };
  for (const auto& r : rows) EXPECT_EQ(zel_glsl_measure_text(r.text.c_str()).expression_depth, r.depth) << r.what;
}

// A loop counts its body as many times as the driver may copy it: the turns its header tells
// when they are 32 or fewer, 32 when nothing tells them or a counter may break it sooner, once
// when more than 32; never more than the driver copies of one loop. A loop within a function
// is copied with it into every call.
TEST(GlslTextBound, CountsTheCopiesOfLoops) {
  const std::string body = "f += sin(f);";
  std::string big_body;  // more than the driver copies 32 times
  for (int i = 0; i < 10; i++) big_body += body;
  auto tokens = [](const std::string& text) { return zel_glsl_measure_text(text.c_str()).tokens; };
  auto program = [](const std::string& loop) {
    return "uniform float u;\nconst int N = 8;\nvoid main() {\n  float f = u;\n  " + loop + "\n  gl_FragColor = vec4(f);\n}\n";
  };
  const uint64_t base = tokens(program(""));
  const struct {
    const char* what;
    std::string head, body;  // the loop's text before its body, and its body
    uint64_t turns;          // as zel_glsl_loop_cost takes them
  } rows[] = {
      {"8 turns", "for (int i = 0; i < 8; i++)", body, 8},
      {"32 turns", "for (int i = 0; i < 32; i++)", body, 32},
      {"33 turns, never copied", "for (int i = 0; i < 33; i++)", body, 33},
      {"counting down", "for (int i = 10; i > 0; i--)", body, 10},
      {"steps of a quarter", "for (float x = 0.0; x <= 2.0; x += 0.25)", body, 9},
      {"decimals just past a whole number", "for (float x = 0.0; x < 3.2; x += 0.1)", body, 32},
      {"a bound the header does not tell", "for (int i = 0; i < N; i++)", body, 0},
      {"a while loop", "while (f < 10.0)", body, 0},
      {"many turns a counter may cut short", "for (int i = 0; i < 1000; i++)", "if (i >= 8) break; " + body, 0},
      {"many turns cut short otherwise", "for (int i = 0; i < 1000; i++)", "if (f > 2.0) break; " + body, 1000},
      {"a body too large for 32 copies", "for (int i = 0; i < 32; i++)", big_body, 32},
  };
  for (const auto& r : rows) {
    const std::string loop = r.head + " { " + r.body + " }";
    EXPECT_EQ(tokens(program(loop)), base + tokens(r.head) + zel_glsl_loop_cost(tokens("{ " + r.body + " }"), r.turns))
        << r.what;
  }
  EXPECT_EQ(zel_glsl_loop_cost(tokens("{ " + big_body + " }"), 32), zel_glsl_unrolled_tokens);

  // A body of one statement; loops within loops; a loop in a function called twice.
  const uint64_t once = tokens("{ " + body + " }");
  EXPECT_EQ(tokens(program("for (int i = 0; i < 8; i++) " + body)), base + tokens("for (int i = 0; i < 8; i++)") + 8 * tokens(body));
  const std::string inner = "for (int j = 0; j < 4; j++)";
  EXPECT_EQ(tokens(program("for (int i = 0; i < 8; i++) { " + inner + " { " + body + " } }")),
            base + tokens("for (int i = 0; i < 8; i++)") + 8 * (2 + tokens(inner) + 4 * once));
  const std::string helper = "float g(float f) { for (int i = 0; i < 8; i++) { " + body + " } return f; }\n";
  // The same function's tokens, each once (a loop of 33 turns is not copied).
  const uint64_t g_text = tokens("float g(float f) { for (int i = 0; i < 33; i++) { " + body + " } return f; }\n");
  EXPECT_EQ(tokens(helper + "void main() { float f = g(1.0) + g(2.0); }"),
            g_text + tokens("void main() { float f = g(1.0) + g(2.0); }") + 2 * (g_text - tokens("float g(float f)") + 7 * once));
}

// Programs such as authors write pass with room to spare: each within half of shader_tokens with
// its vertex program and of shader_expression_depth, and ten of them (the kinds in turn), each
// with its charge, within half of state_shader_tokens. The chain of functions each calling the
// next twice is refused from its eleventh level, before its link takes seconds (from the
// twelfth), and its count saturates instead of wrapping round to a small one; so are small loops
// that the driver copies into a long program.
TEST(GlslTextBound, OrdinaryProgramsPassAndTheDoublingChainIsRefused) {
  const uint64_t bound = zel_limits::shader_tokens.value;
  const uint64_t vertex = zel_glsl_measure_text(ordinary_shader::vertex).tokens;
  for (const auto& p : ordinary_shader::programs) {
    const zel_glsl_text_size size = zel_glsl_measure_text(p.fragment);
    EXPECT_EQ(size.refused, nullptr) << p.name;
    EXPECT_LE(2 * (vertex + size.tokens), bound) << p.name << ": " << size.tokens;
    EXPECT_LE(2 * size.expression_depth, zel_limits::shader_expression_depth.value) << p.name;
  }
  uint64_t ten = 0;
  for (size_t i = 0; i < 10; i++)
    ten += vertex + zel_glsl_measure_text(ordinary_shader::programs[i % std::size(ordinary_shader::programs)].fragment).tokens +
           zel_glsl_program_charge_tokens;
  EXPECT_LE(ten, zel_limits::state_shader_tokens.value / 2);
  const struct {
    int levels;
    bool within;
  } chains[] = {{4, true}, {10, true}, {11, false}, {12, false}, {13, false}, {50, false}};
  for (const auto& c : chains)
    EXPECT_EQ(zel_glsl_text_within_bound(deep_shader::doubling_functions(c.levels).c_str()), c.within) << c.levels;
  EXPECT_GT(zel_glsl_measure_text(deep_shader::doubling_functions(50).c_str()).tokens, uint64_t(1) << 49);
  EXPECT_TRUE(zel_glsl_text_within_bound(deep_shader::unrolled_loops(1).c_str()));
  EXPECT_FALSE(zel_glsl_text_within_bound(deep_shader::unrolled_loops(5).c_str()));
}

// Each macro bound refuses as itself, with how deep the text goes; shader_tokens past the cap on
// expansion work. Just within each, the text is measured in full.
TEST(GlslTextBound, EachMacroBoundNamesItself) {
  // Calls of M nested in M's argument n deep: M(M(M(...(1.0)...))).
  auto nested_arguments = [](int n) {
    std::string s = "#define M(x) x\nfloat f = ";
    for (int i = 0; i < n; i++) s += "M(";
    s += "1.0";
    for (int i = 0; i < n; i++) s += ")";
    return s + ";\n";
  };
  auto macro_chain = [](int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += "#define M" + std::to_string(i) + " M" + std::to_string(i + 1) + "\n";
    return s + "float f = M0;\n";
  };
  const uint64_t arguments = zel_limits::shader_macro_argument_depth.value;
  const uint64_t depth = zel_limits::shader_macro_depth.value;
  const struct {
    const char* what;
    std::string text;
    const zel_limit* refused;
    uint64_t asked;
  } rows[] = {
      {"arguments nested to the bound", nested_arguments((int)arguments), nullptr, 0},
      {"arguments nested one deeper", nested_arguments((int)arguments + 1), &zel_limits::shader_macro_argument_depth,
       arguments + 1},
      {"macros within macros to the bound", macro_chain((int)depth), nullptr, 0},
      {"macros within macros one deeper", macro_chain((int)depth + 1), &zel_limits::shader_macro_depth, depth + 1},
      {"an expansion past the cap on work",
       "#define A(x) x x x x x x x x x x\n#define B(x) A(A(A(A(A(A(x))))))\nfloat f = B(1.0 +) 1.0;\n",
       &zel_limits::shader_tokens, 16 * zel_limits::shader_tokens.value + 1},
  };
  for (const auto& r : rows) {
    const zel_glsl_text_size size = zel_glsl_measure_text(r.text.c_str());
    EXPECT_EQ(size.refused, r.refused) << r.what;
    if (r.refused) {
      EXPECT_GE(size.asked, r.asked) << r.what;
      if (r.refused != &zel_limits::shader_tokens) {
        EXPECT_EQ(size.asked, r.asked) << r.what;
      }
    }
  }
}

}  // namespace
