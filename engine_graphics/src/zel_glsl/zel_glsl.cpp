/*
 * Compiles a vertex and a fragment text into one GLSL program, finds the variables it uses and
 * feeds them from module parameters. link() measures the texts, asks the budget for room, compiles
 * and links, and then lists the active variables that the texts declare. declare_params() creates
 * a parameter for the entries of a supported type; set_uniforms() sends their values and
 * unset_uniforms() undoes the texture and array bindings. The lists and the GL object names are
 * the shared state, replaced as a whole by each new link. GL's uniform calls act on the program in
 * use, so use(true) comes before set_uniforms().
 */
#include "zel_glsl/zel_glsl.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "foundation/zel_text.h"
#include "module/zel_module_param.h"
#include "module/zel_vector3.h"
#include "zel_glsl/zel_glsl_deep_stack.h"
#include "zel_glsl/zel_glsl_text_bound.h"
#include "zel_texture/zel_texture.h"

// Returned by link() when the budget answers compile_later. Success is the empty text, so this
// wording is what tells a wait from a failure.
const char* const zel_glsl_waiting_text = "module||The program waits for a frame with room to compile it";

namespace {

// Messages have the form field||text, and several fields are joined with &&, as the link failure
// in link() does.
const char* const no_support = "module||Error! No GLSL hardware support!";
constexpr GLsizei log_buffer_size = 10000;
constexpr GLsizei name_buffer_size = 1000;

const char* const vertex_failed = "module||Vertex program compilation failed.\n\nThe message from OpenGL was:";
const char* const fragment_failed = "module||Fragment program compilation failed.\n\nThe message from OpenGL was:";

// The refused member points at the limit that stopped the measuring, so comparing addresses tells
// macro arguments from macros.
const char* nesting(const zel_glsl_text_size& size, bool vertex) {
  if (size.refused == &zel_limits::shader_macro_argument_depth)
    return vertex ? "The vertex program's nesting of macro arguments" : "The fragment program's nesting of macro arguments";
  return vertex ? "The vertex program's nesting of macros" : "The fragment program's nesting of macros";
}

// The refusal of the program's texts, or the empty text when they are within the bounds. It is
// ours, naming the limit: never worded as a message from OpenGL.
zel_string text_refusal(const zel_glsl_text_size& vertex, const zel_glsl_text_size& fragment) {
  // The first test that hits gives the message. The token bound covers both texts together: with a
  // bound of 100, texts of 60 and 50 tokens pass one by one and are refused as 110.
  const uint64_t bound = zel_limits::shader_tokens.value;
  if (vertex.refused == &zel_limits::shader_tokens)
    return zel_limit_refusal("The program", vertex.asked, zel_limits::shader_tokens);
  if (vertex.refused) return zel_limit_refusal(nesting(vertex, true), vertex.asked, *vertex.refused);
  if (vertex.tokens > bound) return zel_limit_refusal("The program", vertex.tokens, zel_limits::shader_tokens);
  if (fragment.refused == &zel_limits::shader_tokens)
    return zel_limit_refusal("The program", vertex.tokens + fragment.asked, zel_limits::shader_tokens);
  if (fragment.refused) return zel_limit_refusal(nesting(fragment, false), fragment.asked, *fragment.refused);
  if (vertex.tokens + fragment.tokens > bound)
    return zel_limit_refusal("The program", vertex.tokens + fragment.tokens, zel_limits::shader_tokens);
  const zel_limit& depth = zel_limits::shader_expression_depth;
  if (vertex.expression_depth > depth.value)
    return zel_limit_refusal("The vertex program's nesting of expressions", vertex.expression_depth, depth);
  if (fragment.expression_depth > depth.value)
    return zel_limit_refusal("The fragment program's nesting of expressions", fragment.expression_depth, depth);
  return zel_string();
}

// The leading number of the GL_VERSION text, read in the C locale whatever the process's is.
double gl_version() {
  const char* text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  // GL gives null when no context is current; 0.0 then leads link() to the ARB calls.
  if (!text) return 0.0;
  double version = 0.0;
  // Parsing stops at the first character that does not fit, so "2.1.0 name" gives 2.1. Text
  // without a leading number leaves 0.0.
  std::from_chars(text, text + std::strlen(text), version);
  return version;
}

// One family of shader calls: the OpenGL 2.0 calls, or the ARB shader-object calls.
struct shader_calls {
  bool arb;

  // Whether every entry point the helper uses in this family is there.
  bool available() const {
    // link() tests the whole family before it makes an object, so the wrappers below call their
    // functions without null tests. The function that selects a program is not in these lists;
    // use() tests it itself.
    if (arb)
      return glCreateShaderObjectARB && glShaderSourceARB && glCompileShaderARB && glCreateProgramObjectARB &&
             glAttachObjectARB && glLinkProgramARB && glGetObjectParameterivARB && glGetInfoLogARB &&
             glDeleteObjectARB && glGetActiveUniformARB && glGetUniformLocationARB && glGetActiveAttribARB &&
             glGetAttribLocationARB && glUniform1fARB && glUniform1iARB && glUniform3fARB && glUniform4fARB &&
             glVertexAttribPointerARB && glEnableVertexAttribArrayARB && glDisableVertexAttribArrayARB;
    return glCreateShader && glShaderSource && glCompileShader && glCreateProgram && glAttachShader &&
           glLinkProgram && glGetShaderiv && glGetProgramiv && glGetShaderInfoLog && glGetProgramInfoLog &&
           glDeleteShader && glDeleteProgram && glGetActiveUniform && glGetUniformLocation && glGetActiveAttrib &&
           glGetAttribLocation && glUniform1f && glUniform1i && glUniform3f && glUniform4f && glVertexAttribPointer &&
           glEnableVertexAttribArray && glDisableVertexAttribArray;
  }

  GLuint create_shader(GLenum type) const { return arb ? glCreateShaderObjectARB(type) : glCreateShader(type); }
  // With no length array GL reads up to the zero byte, so the text must end in one. GL copies it
  // during the call.
  void source(GLuint shader, const char* text) const {
    if (arb)
      glShaderSourceARB(shader, 1, &text, nullptr);
    else
      glShaderSource(shader, 1, &text, nullptr);
  }
  // Compiles and links run on the deep stack: the driver recurses along the program's expressions.
  void compile(GLuint shader) const {
    auto call = [&] {
      if (arb)
        glCompileShaderARB(shader);
      else
        glCompileShader(shader);
    };
    zel_glsl_on_deep_stack(call);
  }
  GLuint create_program() const { return arb ? glCreateProgramObjectARB() : glCreateProgram(); }
  void attach(GLuint program, GLuint shader) const {
    if (arb)
      glAttachObjectARB(program, shader);
    else
      glAttachShader(program, shader);
  }
  void link(GLuint program) const {
    auto call = [&] {
      if (arb)
        glLinkProgramARB(program);
      else
        glLinkProgram(program);
    };
    zel_glsl_on_deep_stack(call);
  }
  // The ARB status names have the same values as the OpenGL 2.0 ones, so one constant serves both
  // families. A query that GL rejects leaves 0, which link() takes as a failed compilation.
  GLint shader_value(GLuint shader, GLenum pname) const {
    GLint value = 0;
    if (arb)
      glGetObjectParameterivARB(shader, pname, &value);
    else
      glGetShaderiv(shader, pname, &value);
    return value;
  }
  GLint program_value(GLuint program, GLenum pname) const {
    GLint value = 0;
    if (arb)
      glGetObjectParameterivARB(program, pname, &value);
    else
      glGetProgramiv(program, pname, &value);
    return value;
  }
  zel_string info_log(GLuint object, bool is_program) const {
    // Object 0 means that creation failed, so there is no log to ask for.
    if (object == 0) return zel_string();
    std::vector<char> buffer(log_buffer_size, 0);
    GLsizei length = 0;
    if (arb)
      glGetInfoLogARB(object, log_buffer_size, &length, buffer.data());
    else if (is_program)
      glGetProgramInfoLog(object, log_buffer_size, &length, buffer.data());
    else
      glGetShaderInfoLog(object, log_buffer_size, &length, buffer.data());
    // Keeps the string inside the buffer whatever the driver wrote; a log of more than 9999
    // characters is cut.
    buffer[log_buffer_size - 1] = 0;
    return zel_string(buffer.data());
  }
  void delete_shader(GLuint shader) const {
    if (shader == 0) return;
    if (arb)
      glDeleteObjectARB(shader);
    else
      glDeleteShader(shader);
  }
  void delete_program(GLuint program) const {
    if (program == 0) return;
    if (arb)
      glDeleteObjectARB(program);
    else
      glDeleteProgram(program);
  }
  // Name of an active uniform or attribute, with its type; the buffer is 1000 bytes as GL is told.
  zel_string active(GLuint program, GLuint index, bool uniform, GLenum* type) const {
    char name[name_buffer_size];
    // GL writes nothing when the query fails, so the presets then yield an empty name and type 0.
    name[0] = 0;
    GLsizei length = 0;
    GLint size = 0;
    *type = 0;
    if (uniform) {
      if (arb)
        glGetActiveUniformARB(program, index, name_buffer_size, &length, &size, type, name);
      else
        glGetActiveUniform(program, index, name_buffer_size, &length, &size, type, name);
    } else {
      if (arb)
        glGetActiveAttribARB(program, index, name_buffer_size, &length, &size, type, name);
      else
        glGetActiveAttrib(program, index, name_buffer_size, &length, &size, type, name);
    }
    name[name_buffer_size - 1] = 0;
    return zel_string(name);
  }
  // GL answers -1 for a name without a location, such as a built-in. It ignores uniform calls at
  // -1, but an attribute index is unsigned, so set_uniforms() has to skip those.
  GLint location(GLuint program, const char* name, bool uniform) const {
    if (uniform) return arb ? glGetUniformLocationARB(program, name) : glGetUniformLocation(program, name);
    return arb ? glGetAttribLocationARB(program, name) : glGetAttribLocation(program, name);
  }
  void uniform1f(GLint location, float v) const {
    if (arb)
      glUniform1fARB(location, v);
    else
      glUniform1f(location, v);
  }
  void uniform1i(GLint location, GLint v) const {
    if (arb)
      glUniform1iARB(location, v);
    else
      glUniform1i(location, v);
  }
  void uniform3f(GLint location, const float* v) const {
    if (arb)
      glUniform3fARB(location, v[0], v[1], v[2]);
    else
      glUniform3f(location, v[0], v[1], v[2]);
  }
  void uniform4f(GLint location, const float* v) const {
    if (arb)
      glUniform4fARB(location, v[0], v[1], v[2], v[3]);
    else
      glUniform4f(location, v[0], v[1], v[2], v[3]);
  }
  // Stride 0 means tightly packed elements. With no buffer object bound, GL keeps the pointer and
  // reads the memory at the draw call, so the array must stay alive and in place until then.
  void attribute_array(GLuint location, GLint components, const void* data) const {
    if (arb) {
      glVertexAttribPointerARB(location, components, GL_FLOAT, GL_FALSE, 0, data);
      glEnableVertexAttribArrayARB(location);
    } else {
      glVertexAttribPointer(location, components, GL_FLOAT, GL_FALSE, 0, data);
      glEnableVertexAttribArray(location);
    }
  }
  void no_attribute_array(GLuint location) const {
    if (arb)
      glDisableVertexAttribArrayARB(location);
    else
      glDisableVertexAttribArray(location);
  }
};

// Without multitexture support nothing is selected and GL stays on the unit it had.
void active_texture(GLenum unit) {
  if (glActiveTexture) glActiveTexture(unit);
}

// Loads the identity and then the transform into the active unit's texture matrix, leaving GL's
// matrix mode as it found it (the state cache and the module's drawing rely on it).
void load_texture_matrix(zel_transform_obj* transform) {
  // GL itself is asked, not the cache, so a mode set directly is restored as well. The caller must
  // have selected the texture unit, because each unit has its own texture matrix.
  GLint mode = GL_MODELVIEW;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  if (transform) transform->transform();
  glMatrixMode((GLenum)mode);
}

// The rounded value of a float parameter for an int uniform; out of range and NaN are clamped.
GLint int_uniform_value(float v) {
  // Only NaN differs from itself.
  if (!(v == v)) return 0;
  // 2147483520 is the largest float below 2 to the power 31; the next one no longer fits a GLint.
  // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3.
  if (v >= 2147483520.0f) return 2147483647;
  if (v <= -2147483648.0f) return -2147483647 - 1;
  return (GLint)std::lround(v);
}

bool is_code_blank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// The array an attribute parameter refers to: first element and count; null when there is none.
const void* attribute_data(const zel_glsl_type_info& entry) {
  // An invalid parameter, a missing array and an array with no used elements all give null, and
  // set_uniforms() then switches the attribute array off. Otherwise the result points into the
  // parameter's own storage, not to a copy. The casts rely on declare_params() having created the
  // parameter with this same type id.
  zel_module_param_abs* p = entry.module_param;
  if (!p->valid) return nullptr;
  switch (entry.param_type_id) {
    case ZEL_PARAM_FLOAT_ARRAY: {
      auto* param = static_cast<zel_module_param_float_array*>(p);
      if (!param->value_current || !param->value_current[0].array) return nullptr;
      const zel_array<float>* a = param->value_current[0].array;
      return a->used > 0 ? a->elements : nullptr;
    }
    case ZEL_PARAM_FLOAT3_ARRAY: {
      auto* param = static_cast<zel_module_param_float3_array*>(p);
      if (!param->value_current || !param->value_current[0].array) return nullptr;
      const auto* a = param->value_current[0].array;
      return a->used > 0 ? a->elements : nullptr;
    }
    case ZEL_PARAM_QUATERNION_ARRAY: {
      auto* param = static_cast<zel_module_param_quaternion_array*>(p);
      if (!param->value_current || !param->value_current[0].array) return nullptr;
      const auto* a = param->value_current[0].array;
      return a->used > 0 ? a->elements : nullptr;
    }
  }
  return nullptr;
}

// The number of floats per vertex. 0 marks a type that cannot feed a vertex array, and callers
// skip it.
GLint attribute_components(int32_t type_id) {
  switch (type_id) {
    case ZEL_PARAM_FLOAT_ARRAY: return 1;
    case ZEL_PARAM_FLOAT3_ARRAY: return 3;
    case ZEL_PARAM_QUATERNION_ARRAY: return 4;
  }
  return 0;
}

// The texture a texture uniform's parameter holds, when it is valid and has one.
zel_texture* uniform_texture(const zel_glsl_type_info& entry) {
  // The type test must come before the cast, since the list mixes parameters of different classes.
  if (entry.param_type_id != ZEL_PARAM_TEXTURE) return nullptr;
  auto* param = static_cast<zel_module_param_texture*>(entry.module_param);
  if (!param->valid || !param->value_current) return nullptr;
  return param->value_current[0];
}

}  // namespace

// attribute_array() passes stride 0, so padding in these types would shift each element after the
// first.
static_assert(sizeof(zel_vector3<float>) == 3 * sizeof(float), "float3 arrays are handed to GL as packed floats");
static_assert(sizeof(zel_quaternion<float>) == 4 * sizeof(float), "quaternion arrays are handed to GL as packed floats");

// ---- declaration scan ----

void zel_glsl_tokenize(const zel_string& text, std::vector<zel_string>* tokens) {
  // Splits at blanks and comments only, so punctuation stays attached: "uniform vec3 a, b;" gives
  // "uniform", "vec3", "a," and "b;". Tokens are appended, which lets the caller gather several
  // texts in one list.
  enum { code, line_comment, block_comment } state = code;
  zel_string current;
  auto end_token = [&] {
    // Runs of blanks produce no empty tokens.
    if (current.size() > 0) tokens->push_back(current);
    current = zel_string();
  };
  // A character read as code; false at the "{" that ends the scan.
  auto code_character = [&](char c) {
    if (is_code_blank(c)) {
      end_token();
      return true;
    }
    // Global declarations are looked for before the first brace, normally that of a function body,
    // so the rest of the text is not read.
    if (c == '{') {
      end_token();
      return false;
    }
    current.push_back(c);
    return true;
  };
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const char c = text[i];
    // Zero at the last character, so a lone slash there opens no comment.
    const char next = i + 1 < n ? text[i + 1] : 0;
    // Tested at every position in every state: a comment opener switches whatever state holds.
    if (c == '/' && next == '/')
      state = line_comment;
    else if (c == '/' && next == '*')
      state = block_comment;
    if (state == line_comment) {
      // The line break closes the comment and the pending token alike: "a//x" followed by "b" on
      // the next line gives two tokens.
      if (c == '\n' || c == '\r') {
        end_token();
        state = code;
      }
      i++;
    } else if (state == block_comment) {
      if (c == '*' && next == '/') {
        // The character after the closer is code, without a comment test of its own.
        i += 2;
        state = code;
        if (i < n) {
          if (!code_character(text[i])) return;
          i++;
        }
      } else {
        i++;
      }
    } else {
      if (!code_character(c)) return;
      i++;
    }
  }
  // Hands over a token that runs up to the end of the text.
  end_token();
}

void zel_glsl_scan_declarations(const zel_string& fragment_text, const zel_string& vertex_text,
                                zel_glsl_declarations* declarations) {
  // The fragment text is read first, so a name that both texts declare ends up with the type given
  // in the vertex text.
  std::vector<zel_string> tokens;
  zel_glsl_tokenize(fragment_text, &tokens);
  zel_glsl_tokenize(vertex_text, &tokens);
  const zel_string uniform_word("uniform");
  const zel_string attribute_word("attribute");
  const zel_string semicolon(";");
  const zel_string comma(",");
  size_t i = 0;
  while (i < tokens.size()) {
    const bool uniform = tokens[i] == uniform_word;
    if (!uniform && !(tokens[i] == attribute_word)) {
      i++;
      continue;
    }
    // A keyword as the very last token has no type after it, so there is nothing to record.
    if (i + 1 >= tokens.size()) break;
    const zel_string& type = tokens[i + 1];
    // The tokens after the type are joined up to the one holding the semicolon. For "uniform vec3
    // a, b;" this gives "a,b;", then "a,b" without the semicolon, and the table receives a and b,
    // both as vec3.
    zel_string names;
    size_t last = i + 2;
    bool closed = false;
    for (; last < tokens.size(); last++) {
      names += tokens[last];
      if (tokens[last].find(semicolon) >= 0) {
        closed = true;
        break;
      }
    }
    // Not closed before the tokens end (a uniform block, whose "{" ended the scan): dropped.
    if (!closed) break;
    names = str_replace(semicolon, zel_string(), names);
    zel_avector<zel_string> parts;
    explode(names, comma, parts);
    std::map<zel_string, zel_string>& table = uniform ? declarations->uniforms : declarations->attributes;
    for (uint64_t p = 0; p < parts.size(); p++) table[parts[p]] = type;
    // Continues behind the token that held the semicolon.
    i = last + 1;
  }
}

// The word goes into the parameter specification and the id decides how the parameter is created
// and uploaded. A GL type that is not listed gets an empty word and no parameter type, so
// declare_params() creates nothing for it.
void zel_glsl_uniform_param_type(GLenum gl_type, const zel_string& declared_type, zel_string* word, int32_t* id) {
  switch (gl_type) {
    case GL_FLOAT:
    case GL_BOOL:
      *word = "float";
      *id = ZEL_PARAM_FLOAT;
      return;
    case GL_INT:
      // GL's type alone does not settle this case, so the word in the source does: a declared
      // "sampler2D" contains "sampler" and becomes a texture, a plain "int" becomes a float.
      if (declared_type.find(zel_string("sampler")) >= 0) {
        *word = "texture";
        *id = ZEL_PARAM_TEXTURE;
      } else {
        *word = "float";
        *id = ZEL_PARAM_FLOAT;
      }
      return;
    case GL_FLOAT_VEC2:
    case GL_FLOAT_VEC3:
    case GL_INT_VEC2:
    case GL_INT_VEC3:
    case GL_BOOL_VEC2:
    case GL_BOOL_VEC3:
      *word = "float3";
      *id = ZEL_PARAM_FLOAT3;
      return;
    case GL_FLOAT_VEC4:
    case GL_INT_VEC4:
    case GL_BOOL_VEC4:
      *word = "float4";
      *id = ZEL_PARAM_FLOAT4;
      return;
    case GL_FLOAT_MAT2:
    case GL_FLOAT_MAT3:
    case GL_FLOAT_MAT4:
      *word = "matrix";
      *id = ZEL_PARAM_MATRIX;
      return;
    case GL_SAMPLER_1D:
    case GL_SAMPLER_2D:
    case GL_SAMPLER_CUBE:
      *word = "texture";
      *id = ZEL_PARAM_TEXTURE;
      return;
  }
  *word = zel_string();
  *id = ZEL_GLSL_NO_PARAM_TYPE;
}

// Attributes hold one value per vertex, so the ids here are array types. A type outside the
// switch, such as a vec2, gets no parameter.
void zel_glsl_attribute_param_type(GLenum gl_type, zel_string* word, int32_t* id) {
  switch (gl_type) {
    case GL_FLOAT:
    case GL_BOOL:
      // Written as "float" although the parameter is a float array.
      *word = "float";
      *id = ZEL_PARAM_FLOAT_ARRAY;
      return;
    case GL_FLOAT_VEC3:
    case GL_INT_VEC3:
    case GL_BOOL_VEC3:
      *word = "float3_array";
      *id = ZEL_PARAM_FLOAT3_ARRAY;
      return;
    case GL_FLOAT_VEC4:
    case GL_INT_VEC4:
    case GL_BOOL_VEC4:
      *word = "quaternion_array";
      *id = ZEL_PARAM_QUATERNION_ARRAY;
      return;
  }
  *word = zel_string();
  *id = ZEL_GLSL_NO_PARAM_TYPE;
}

// ---- the helper ----

zel_glsl::~zel_glsl() {
  // A failed link has already deleted its objects, so only a linked program still owns any. The
  // context must be current here.
  if (linked) delete_objects();
}

// The maps hold addresses of list entries, so lists and maps are emptied together. A second call
// does nothing.
void zel_glsl::release() {
  if (!linked) return;
  uniform_list.clear();
  attribute_list.clear();
  uniform_map.clear();
  attribute_map.clear();
  delete_objects();
  linked = false;
}

void zel_glsl::delete_objects() {
  // Objects must be deleted by the family of calls that made them, which arb_objects remembers.
  // The names are then set to 0, and the wrappers skip 0, so a repeated call has no effect.
  const shader_calls gl{arb_objects};
  // GL only marks a shader that is still attached; it goes when the program is deleted below.
  gl.delete_shader(vertex_shader);
  gl.delete_shader(fragment_shader);
  gl.delete_program(program);
  vertex_shader = 0;
  fragment_shader = 0;
  program = 0;
}

// A null budget means that the program is compiled at once.
zel_string zel_glsl::link() { return link(nullptr); }

zel_string zel_glsl::link(zel_state_budget* budget) {
  if (!GLEW_ARB_vertex_shader || !GLEW_ARB_fragment_shader) return zel_string(no_support);
  // A version text of "1.5.0" selects the ARB calls, "2.1" the OpenGL 2.0 ones. Returning for lack
  // of support leaves an earlier program untouched.
  const shader_calls gl{gl_version() < 2.0};
  if (!gl.available()) return zel_string(no_support);

  // A link tried again while it waits measures its texts again only when they have changed.
  const bool measured = waiting_ && vertex_program == waiting_vertex_ && fragment_program == waiting_fragment_;

  // The sources go to GL without lengths.
  const char* vertex_text = vertex_program.zero_add();
  const char* fragment_text = fragment_program.zero_add();

  // Texts too large for the compiler to take safely fail as their compilation would; so does a
  // program past what its state may compile while it loads. One that has no room in this frame
  // is not made yet, and the program stays as it is.
  zel_string failure;
  uint64_t charge = waiting_charge_;
  // Texts that are waiting passed text_refusal() before the wait began, so the failure text may
  // stay empty and the stored charge is used again.
  if (!measured) {
    const zel_glsl_text_size vertex_size = zel_glsl_measure_text(vertex_text);
    const zel_glsl_text_size fragment_size = zel_glsl_measure_text(fragment_text);
    failure = text_refusal(vertex_size, fragment_size);
    charge = vertex_size.tokens + fragment_size.tokens + zel_glsl_program_charge_tokens;
  }
  // Texts over the bounds never reach the budget, so they use up none of it.
  if (failure.size() == 0 && budget) {
    const zel_state_budget::compile_answer answer = budget->take_compile(charge);
    if (answer == zel_state_budget::compile_later) {
      // Only the first attempt notes the frame; retries keep it, even when the texts change during
      // the wait.
      if (!waiting_) wait_began_ = budget->frames();
      waiting_ = true;
      if (!measured) {
        waiting_vertex_ = vertex_program;
        waiting_fragment_ = fragment_program;
        waiting_charge_ = charge;
      }
      // Leaving before the cleanup below keeps an already linked program usable during the wait.
      return zel_string(zel_glsl_waiting_text);
    }
    if (answer == zel_state_budget::compile_refused) failure = budget->compile_refusal(charge);
  }
  // Both other outcomes end the wait, so the copies are dropped and the next link measures again.
  if (waiting_) {
    waiting_ = false;
    waiting_vertex_ = zel_string();
    waiting_fragment_ = zel_string();
  }

  // From here on the old program is given up, also when the new one has been refused.
  if (linked) {
    uniform_list.clear();
    attribute_list.clear();
    uniform_map.clear();
    attribute_map.clear();
    delete_objects();
    linked = false;
  }
  // Changed only after delete_objects(), which still needed the family of the old objects.
  arb_objects = gl.arb;
  if (failure.size() != 0) return failure;

  vertex_shader = gl.create_shader(GL_VERTEX_SHADER);
  fragment_shader = gl.create_shader(GL_FRAGMENT_SHADER);
  if (vertex_shader) gl.source(vertex_shader, vertex_text);
  if (fragment_shader) gl.source(fragment_shader, fragment_text);

  if (vertex_shader) gl.compile(vertex_shader);
  // When creation failed, the status is not queried and info_log() gives an empty text, so the
  // message ends after its heading.
  if (!vertex_shader || gl.shader_value(vertex_shader, GL_OBJECT_COMPILE_STATUS_ARB) == 0) {
    // The log has to be fetched first, because delete_objects() destroys the shader that holds it.
    zel_string log = gl.info_log(vertex_shader, false);
    delete_objects();
    return zel_string(vertex_failed) + log;
  }
  // Reached only when the vertex shader compiled, so one attempt reports the errors of one shader.
  if (fragment_shader) gl.compile(fragment_shader);
  if (!fragment_shader || gl.shader_value(fragment_shader, GL_OBJECT_COMPILE_STATUS_ARB) == 0) {
    zel_string log = gl.info_log(fragment_shader, false);
    delete_objects();
    return zel_string(fragment_failed) + log;
  }

  program = gl.create_program();
  if (program) {
    gl.attach(program, fragment_shader);
    gl.attach(program, vertex_shader);
    gl.link(program);
  }
  if (program && gl.program_value(program, GL_OBJECT_LINK_STATUS_ARB) != 0) {
    // The flag is set and the lists are filled before post_link(), so code run from there already
    // finds a complete linked program.
    linked = true;
    process_vars();
    post_link();
    return zel_string();
  }
  zel_string log = gl.info_log(program, true);
  delete_objects();
  // A link error can concern either text, so the same log is given to the module and to both
  // program fields.
  return zel_string("module||Linking failed.\nThe message from OpenGL was:\n") + log + "&&vertex_program||" + log +
         "&&fragment_program||" + log;
}

void zel_glsl::process_vars() {
  zel_glsl_declarations declarations;
  zel_glsl_scan_declarations(fragment_program, vertex_program, &declarations);
  const shader_calls gl{arb_objects};

  // GL lists only active variables. One that is declared but has no effect on the result may be
  // dropped by the linker, and then gets no entry.
  const GLint uniforms = gl.program_value(program, GL_OBJECT_ACTIVE_UNIFORMS_ARB);
  for (GLint i = 0; i < uniforms; i++) {
    GLenum type = 0;
    zel_string name = gl.active(program, (GLuint)i, true, &type);
    auto declared = declarations.uniforms.find(name);
    // A built-in such as gl_ModelViewMatrix can be active without a declaration in the texts, and
    // is left out here.
    if (declared == declarations.uniforms.end()) continue;
    zel_glsl_type_info entry;
    entry.name = name;
    entry.index = i;
    entry.gl_type = type;
    // The index counts GL's list of active variables, while the uniform calls take the location;
    // the two can differ.
    entry.location = gl.location(program, name.zero_add(), true);
    zel_glsl_uniform_param_type(type, declared->second, &entry.param_type, &entry.param_type_id);
    uniform_list.push_back(entry);
  }

  const GLint attributes = gl.program_value(program, GL_OBJECT_ACTIVE_ATTRIBUTES_ARB);
  for (GLint i = 0; i < attributes; i++) {
    GLenum type = 0;
    zel_string name = gl.active(program, (GLuint)i, false, &type);
    // Only the presence of the name matters here, since GL's type alone selects the parameter
    // type.
    if (declarations.attributes.find(name) == declarations.attributes.end()) continue;
    zel_glsl_type_info entry;
    entry.name = name;
    entry.index = i;
    entry.gl_type = type;
    entry.location = gl.location(program, name.zero_add(), false);
    zel_glsl_attribute_param_type(type, &entry.param_type, &entry.param_type_id);
    attribute_list.push_back(entry);
  }
}

// The items of one list, last entry first. Values the module computes itself (names beginning
// with "_", uniforms and attributes alike) are not offered to the engine.
static void append_param_items(zel_string& spec, zel_avector<zel_glsl_type_info>& list) {
  // A flag is used because skipped names must not leave a comma behind: float entries a, _t, b
  // give "b:float,a:float".
  bool first = true;
  // The test comes before the decrement, so the unsigned index runs down to 0 and an empty list
  // ends at once.
  for (uint64_t i = list.size(); i-- > 0;) {
    const zel_glsl_type_info& entry = list[i];
    if (entry.name.size() > 0 && entry.name[0] == '_') continue;
    if (!first) spec += ",";
    first = false;
    spec += entry.name;
    spec += ":";
    spec += entry.param_type;
  }
}

zel_string zel_glsl::get_param_spec() {
  if (!linked) return zel_string();
  // The leading comma lets this follow other parameters. With a single float uniform a, the result
  // is ",uniforms:complex{a:float},attributes:complex{}".
  zel_string spec(",uniforms:complex{");
  append_param_items(spec, uniform_list);
  spec += "},attributes:complex{";
  append_param_items(spec, attribute_list);
  spec += "}";
  return spec;
}

void zel_glsl::declare_params(zel_module_param_list& in_parameters) {
  if (!linked) return;
  for (uint64_t i = 0; i < uniform_list.size(); i++) {
    zel_glsl_type_info& entry = uniform_list[i];
    // The map stores the address of the list entry, so the list must not grow afterwards.
    uniform_map[entry.name] = &entry;
    // Types outside the switch keep null, which makes set_uniforms() pass over them.
    entry.module_param = nullptr;
    switch (entry.param_type_id) {
      case ZEL_PARAM_FLOAT3:
      case ZEL_PARAM_TEXTURE:
      case ZEL_PARAM_FLOAT:
      case ZEL_PARAM_FLOAT4:
      case ZEL_PARAM_MATRIX:
        // Names beginning with "_" get a parameter too, although get_param_spec() leaves them out.
        // The pointer is kept, so the parameter has to live as long as this program is drawn with.
        entry.module_param = in_parameters.create(entry.param_type_id, entry.name.zero_add(), false, false);
        break;
    }
  }
  for (uint64_t i = 0; i < attribute_list.size(); i++) {
    zel_glsl_type_info& entry = attribute_list[i];
    entry.module_param = nullptr;
    attribute_map[entry.name] = &entry;
    switch (entry.param_type_id) {
      case ZEL_PARAM_FLOAT_ARRAY:
      case ZEL_PARAM_FLOAT3_ARRAY:
      case ZEL_PARAM_QUATERNION_ARRAY:
        entry.module_param = in_parameters.create(entry.param_type_id, entry.name.zero_add(), false, false);
        break;
    }
  }
}

void zel_glsl::set_uniforms() {
  const shader_calls gl{arb_objects};
  // Units go in list order to the textures that are present. With three texture uniforms and the
  // second one empty, the first gets unit 0 and the third unit 1.
  GLint unit = 0;
  for (uint64_t i = 0; i < uniform_list.size(); i++) {
    const zel_glsl_type_info& entry = uniform_list[i];
    zel_module_param_abs* p = entry.module_param;
    if (!p) continue;
    switch (entry.param_type_id) {
      case ZEL_PARAM_FLOAT: {
        // Read without the valid flag: the engine gives these zeroed storage and marks them valid.
        const float* v = static_cast<zel_module_param_float*>(p)->value_current;
        if (!v) break;
        // GL takes only the integer call for an int uniform; a bool accepts either, so it goes as
        // a float.
        if (entry.gl_type == GL_INT)
          gl.uniform1i(entry.location, int_uniform_value(v[0]));
        else
          gl.uniform1f(entry.location, v[0]);
        break;
      }
      case ZEL_PARAM_FLOAT3: {
        const float* v = static_cast<zel_module_param_float3*>(p)->value_current;
        // GL rejects this call for other types, such as ivec3, that share the float3 parameter.
        if (v && entry.gl_type == GL_FLOAT_VEC3) gl.uniform3f(entry.location, v);
        break;
      }
      case ZEL_PARAM_FLOAT4: {
        const float* v = static_cast<zel_module_param_float4*>(p)->value_current;
        if (v && entry.gl_type == GL_FLOAT_VEC4) gl.uniform4f(entry.location, v);
        break;
      }
      case ZEL_PARAM_TEXTURE: {
        zel_texture* texture = uniform_texture(entry);
        if (!texture) break;
        // The unit is selected first because the binding and the texture matrix both belong to the
        // active unit. The sampler uniform then receives the unit number, not the name of the
        // texture.
        active_texture(GL_TEXTURE0 + unit);
        texture->bind();
        if (texture->transform_obj) load_texture_matrix(texture->transform_obj);
        gl.uniform1i(entry.location, unit);
        unit++;
        break;
      }
      default:
        // Matrix uniforms get a parameter but are not uploaded.
        break;
    }
  }
  for (uint64_t i = 0; i < attribute_list.size(); i++) {
    const zel_glsl_type_info& entry = attribute_list[i];
    const GLint components = attribute_components(entry.param_type_id);
    // A negative location would turn into a huge index in the cast to GLuint below.
    if (!entry.module_param || components == 0 || entry.location < 0) continue;
    const void* data = attribute_data(entry);
    // Switching the array off makes GL use the attribute's constant value instead of reading
    // through a pointer from an earlier draw.
    if (data)
      gl.attribute_array((GLuint)entry.location, components, data);
    else
      gl.no_attribute_array((GLuint)entry.location);
  }
}

void zel_glsl::unset_uniforms() {
  const shader_calls gl{arb_objects};
  // Repeats the count of set_uniforms() with the same order and the same test, so each texture is
  // released on the unit it was bound to. This holds only while the texture parameters keep their
  // values between the two calls.
  GLint unit = 0;
  for (uint64_t i = 0; i < uniform_list.size(); i++) {
    const zel_glsl_type_info& entry = uniform_list[i];
    if (!entry.module_param) continue;
    zel_texture* texture = uniform_texture(entry);
    if (!texture) continue;
    active_texture(GL_TEXTURE0 + unit);
    texture->_bind();
    // Without a transform the unit's texture matrix simply becomes the identity.
    load_texture_matrix(nullptr);
    unit++;
  }
  for (uint64_t i = 0; i < attribute_list.size(); i++) {
    const zel_glsl_type_info& entry = attribute_list[i];
    if (!entry.module_param || attribute_components(entry.param_type_id) == 0 || entry.location < 0) continue;
    // Later draws must not read these arrays, whose memory belongs to the parameters and may
    // change.
    gl.no_attribute_array((GLuint)entry.location);
  }
  // set_uniforms() leaves the last unit it used active; going back to unit 0 lets later texture
  // calls act on the default one.
  active_texture(GL_TEXTURE0);
}

void zel_glsl::use(bool on) {
  // Name 0 takes the program out of use. After release() the program is 0 as well, so use(true)
  // then has the same effect.
  const GLuint name = on ? program : 0;
  if (arb_objects) {
    if (glUseProgramObjectARB) glUseProgramObjectARB(name);
  } else if (glUseProgram) {
    glUseProgram(name);
  }
}
