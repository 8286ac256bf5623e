// The bound on a shader text's size after macro expansion, without GL: texts just inside and just
// past the bound, macros that multiply a short text, groups left out by #ifdef, comments, and
// macros that name themselves (which must end), and macros nested hundreds of levels deep.
#include <gtest/gtest.h>

#include <string>

#include "zel_glsl/zel_glsl_text_bound.h"

namespace {

// "f = " + terms x "1.0 +" + "1.0;": 4 + 2 x terms tokens.
std::string chain(size_t terms) {
  std::string s = "f = ";
  for (size_t i = 0; i < terms; i++) s += "1.0 +";
  return s + "1.0;";
}

TEST(GlslTextBound, Table) {
  const size_t bound = zel_glsl_max_expanded_tokens;
  const std::string ten = "#define A(x) x x x x x x x x x x\n";
  const struct {
    const char* what;
    std::string text;
    bool within;
  } rows[] = {
      {"empty", "", true},
      {"a small program", "uniform float u;\nvoid main() { gl_FragColor = vec4(u * 2.0e-1, .5, 1.0, 1.0); }\n", true},
      {"exactly the bound", chain((bound - 4) / 2), true},
      {"one token past it", chain((bound - 4) / 2) + " x", false},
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
      {"comments do not count", "/* " + chain(bound) + " */\n// " + chain(bound) + "\nfloat f;\n", true},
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

}  // namespace
