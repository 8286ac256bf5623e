// Shader texts that nest deeper than a driver's compiler can follow on an ordinary thread stack:
// one long chain of terms (the longest the program bound lets through among them), and macros
// that expand a short text into 100,000 terms.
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
// shader_tokens.
inline int longest_chain(const char* vertex, const char* term = "1.0+")
{
  const uint64_t room = zel_limits::shader_tokens.value - zel_glsl_measure_text(vertex).tokens;
  int n = 0;
  while (zel_glsl_measure_text(chain_fragment(n + 100, term).c_str()).tokens <= room) n += 100;
  while (zel_glsl_measure_text(chain_fragment(n + 1, term).c_str()).tokens <= room) n++;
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

}  // namespace deep_shader

#endif
