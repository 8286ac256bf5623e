// Shader texts that nest deeper than a driver's compiler can follow on a small thread stack:
// one long chain of terms (the longest the program bounds let through among them, or longer),
// and macros that expand a short text into 100,000 terms; and short texts that the compiler
// copies many times over: functions doubling at every level, small loops it unrolls.
#ifndef ZEL_DEEP_SHADER_TEXTS_H
#define ZEL_DEEP_SHADER_TEXTS_H

#include <string>

#include "zel_glsl/zel_glsl_text_bound.h"

namespace deep_shader {

// A fragment program whose one expression is `terms` copies of `term` and a last "1.0".
inline std::string chain_fragment(int terms, const char* term = "1.0+")
{
  std::string s = "uniform float u;\nvoid main(void)\n{\n  float f = ";
  for (int i = 0; i < terms; i++) s += term;
  return s + "1.0;\n  gl_FragColor = vec4(0.0, f * u, 0.0, 1.0);\n}\n";
}

// The most terms of `term` a chain_fragment may have to stay, with the vertex program, within
// shader_tokens and shader_expression_depth.
inline int longest_chain(const char* vertex, const char* term = "1.0+")
{
  const uint64_t room = zel_limits::shader_tokens.value - zel_glsl_measure_text(vertex).tokens;
  auto fits = [&](int terms) {
    const zel_glsl_text_size size = zel_glsl_measure_text(chain_fragment(terms, term).c_str());
    return !size.refused && size.tokens <= room && size.expression_depth <= zel_limits::shader_expression_depth.value;
  };
  int n = 0;
  while (fits(n + 100)) n += 100;
  while (fits(n + 1)) n++;
  return n;
}

// "float f = B(1.0 +) 1.0;", B giving 10^5 copies of its argument, in a main that writes f to
// `output` (gl_FragColor or gl_Position).
inline std::string nested_macros(const char* output = "gl_FragColor")
{
  return "#define A(x) x x x x x x x x x x\n#define B(x) A(A(A(A(A(x)))))\n"
         "void main(void)\n{\n  float f = B(1.0 +) 1.0;\n  " +
         std::string(output) + " = vec4(f);\n}\n";
}

// Functions h0 .. h<levels>, each calling the one below twice: a fragment program of a few hundred
// tokens that the compiler copies into 2^levels calls (its link takes four times as long at each
// level: on llvmpipe here 0.5 s at the eleventh, 1.8 s at the twelfth, 7.6 s at the thirteenth).
inline std::string doubling_functions(int levels)
{
  std::string s = "uniform float u;\nfloat h0(float x) { return x * x + 0.5; }\n";
  for (int i = 1; i <= levels; i++)
    s += "float h" + std::to_string(i) + "(float x) { return h" + std::to_string(i - 1) + "(x) + h" +
         std::to_string(i - 1) + "(x + 1.0); }\n";
  return s + "void main() { gl_FragColor = vec4(h" + std::to_string(levels) + "(u)); }\n";
}

// `loops` loops of 32 turns, each of four sines: a fragment program of a few hundred tokens a loop
// that the driver copies into 128 sines a loop (twenty of them took 70 s to make on llvmpipe).
inline std::string unrolled_loops(int loops)
{
  std::string s = "uniform float u;\nvoid main() {\n  float f = u;\n";
  for (int k = 0; k < loops; k++) {
    s += "  for (int i = 0; i < 32; i++) {\n";
    for (int j = 1; j <= 4; j++) s += "    f += sin(f * " + std::to_string(4 * k + j) + ".0 + float(i));\n";
    s += "  }\n";
  }
  return s + "  gl_FragColor = vec4(f);\n}\n";
}

}  // namespace deep_shader

#endif
