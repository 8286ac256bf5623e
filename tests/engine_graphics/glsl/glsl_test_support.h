// Small helpers of the GLSL helper tests: setting the parameters the helper declared, making a
// texture, and reading GL's side back.
#ifndef ZEL_TEST_GLSL_SUPPORT_H
#define ZEL_TEST_GLSL_SUPPORT_H

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "module/zel_module_param.h"
#include "zel_glsl/zel_glsl.h"
#include "zel_texture/zel_texture.h"

// Parameter setters go through one lookup: a uniform's name leads to its entry in the helper's
// uniform_map, and the value goes to the module parameter held there. The readers ask GL itself
// instead, so a test can compare what was set with what arrived. They need a current GL context.
inline std::string as_text(const zel_string& s) { return std::string(s.zero_add()); }

inline void set_texts(zel_glsl& glsl, const char* vertex, const char* fragment) {
  glsl.vertex_program = vertex;
  glsl.fragment_program = fragment;
}

// A missing name or an entry without a parameter fails the test but doesn't stop it; the setters
// then skip the null result.
inline zel_module_param_abs* param_of(zel_glsl& glsl, const char* name) {
  auto it = glsl.uniform_map.find(zel_string(name));
  if (it == glsl.uniform_map.end() || !it->second->module_param) {
    ADD_FAILURE() << "no parameter for the uniform " << name;
    return nullptr;
  }
  return it->second->module_param;
}

inline void set_float(zel_glsl& glsl, const char* name, float v) {
  if (auto* p = param_of(glsl, name)) static_cast<zel_module_param_float*>(p)->set(v, 0);
}

// ID picks the parameter class, and the cast is unchecked, so it must match the uniform's real
// type. Values fill indices from 0 in list order.
template <int ID>
void set_floats(zel_glsl& glsl, const char* name, std::initializer_list<float> values) {
  auto* p = static_cast<typename zel_module_param_class<ID>::type*>(param_of(glsl, name));
  if (!p) return;
  int i = 0;
  for (float v : values) p->set(v, i++);
}

inline void set_texture(zel_glsl& glsl, const char* name, zel_texture* texture) {
  if (auto* p = param_of(glsl, name)) static_cast<zel_module_param_texture*>(p)->set(texture, 0);
}

// A 2 x 2 RGBA texture of one grey value.
inline void make_small_texture(zel_texture& t, unsigned char value) {
  // 2 x 2 pixels of 4 bytes each; alpha gets the grey value too.
  unsigned char pixels[16];
  for (unsigned char& b : pixels) b = value;
  t.init_opengl_texture_2d();
  t.upload_ram_bitmap_2d(pixels, 2, 2, false, 4, GL_RGBA, false);
  glDisable(GL_TEXTURE_2D);
}

inline std::vector<float> uniform_floats(GLuint program, const char* name, int count) {
  // GL writes all components of the uniform whatever count says, so there is room for a mat4's 16
  // before the cut to count.
  std::vector<float> v(16, 0.0f);
  glGetUniformfv(program, glGetUniformLocation(program, name), v.data());
  v.resize(count);
  return v;
}

inline std::vector<int> uniform_ints(GLuint program, const char* name, int count) {
  std::vector<int> v(16, 0);
  glGetUniformiv(program, glGetUniformLocation(program, name), v.data());
  v.resize(count);
  return v;
}

inline GLint attribute_int(GLint location, GLenum pname) {
  // Stays -1 if GL rejects the query.
  GLint v = -1;
  glGetVertexAttribiv((GLuint)location, pname, &v);
  return v;
}

// Shader and program objects that exist among the first names.
inline int gl_object_count() {
  int count = 0;
  for (GLuint n = 1; n < 4096; n++)
    if (glIsShader(n) || glIsProgram(n)) count++;
  return count;
}

#endif
