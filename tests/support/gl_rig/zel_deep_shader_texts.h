// Shader texts that nest deeper than a driver's compiler can follow on an ordinary thread stack:
// one long chain of terms, and macros that expand a short text into 100,000 terms.
#ifndef ZEL_DEEP_SHADER_TEXTS_H
#define ZEL_DEEP_SHADER_TEXTS_H

#include <string>

namespace deep_shader {

// A fragment program whose one expression is `terms` copies of `term` and a last "1.0".
inline std::string chain_fragment(int terms, const char* term = "1.0+")
{
  std::string s = "uniform float u;\nvoid main(void)\n{\n  float f = ";
  for (int i = 0; i < terms; i++) s += term;
  return s + "1.0;\n  gl_FragColor = vec4(0.0, f * u, 0.0, 1.0);\n}\n";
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
