// The declaration scan of the GLSL helper (no GL needed): how shader texts become tokens, how the
// tokens become the uniform and attribute declaration tables, and the GL type mapping tables.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "module/zel_module_param.h"
#include "zel_glsl/zel_glsl.h"

namespace {

std::string str(const zel_string& s) { return std::string(s.zero_add()); }

std::vector<std::string> tokens_of(const std::string& text) {
  std::vector<zel_string> tokens;
  zel_glsl_tokenize(zel_string(text.c_str()), &tokens);
  std::vector<std::string> out;
  for (const zel_string& t : tokens) out.push_back(str(t));
  return out;
}

typedef std::map<std::string, std::string> table;

table as_table(const std::map<zel_string, zel_string>& m) {
  table out;
  for (const auto& kv : m) out[str(kv.first)] = str(kv.second);
  return out;
}

TEST(GlslTokenize, Table) {
  struct row {
    const char* text;
    std::vector<std::string> tokens;
  } rows[] = {
      {"", {}},
      {"uniform vec3 a;", {"uniform", "vec3", "a;"}},
      {"  uniform\tvec3\r\na , b ;\n", {"uniform", "vec3", "a", ",", "b", ";"}},
      {"uniform vec3 a,b;", {"uniform", "vec3", "a,b;"}},
      // "{" ends the scan of the text, also inside a token.
      {"uniform float x; void main(){ uniform float y; }", {"uniform", "float", "x;", "void", "main()"}},
      {"struct S{float a;}; uniform float after;", {"struct", "S"}},
      // Line comments end at CR or LF, which ends the token before the comment.
      {"uniform float a;// uniform float b;\nuniform float c;", {"uniform", "float", "a;", "uniform", "float", "c;"}},
      {"abc// comment\rdef", {"abc", "def"}},
      {"// only a comment", {}},
      // A block comment does not separate: the texts touching it join.
      {"ab/* x */cd", {"abcd"}},
      {"uniform/**/float a;", {"uniformfloat", "a;"}},
      {"/* uniform float a; */ uniform float b;", {"uniform", "float", "b;"}},
      {"x/* c */ uniform float b;", {"x", "uniform", "float", "b;"}},
      {"x/* c */uniform float b;", {"xuniform", "float", "b;"}},
      // The character after "*/" is code without a comment test, even a "/".
      {"a/* c *//b", {"a/b"}},
      {"a/* c */{b", {"a"}},
      // Two slashes inside a block comment turn the rest of the line into a line comment.
      {"a /* x // y */ b\nc", {"a", "c"}},
      // A block comment opened inside a line comment is not closed by the end of the line.
      {"a // x /* y\nb */ c", {"a", "c"}},
      // A "{" inside a comment does not end the scan.
      {"a /* { */ b // {\nc", {"a", "b", "c"}},
      {"a /* never closed", {"a"}},
      {"tail", {"tail"}},
  };
  for (const row& r : rows) EXPECT_EQ(tokens_of(r.text), r.tokens) << r.text;
}

TEST(GlslScanDeclarations, Table) {
  struct row {
    const char* fragment;
    const char* vertex;
    table uniforms;
    table attributes;
  } rows[] = {
      {"uniform vec3 a,b;", "", {{"a", "vec3"}, {"b", "vec3"}}, {}},
      {"uniform vec3 a , b ;", "", {{"a", "vec3"}, {"b", "vec3"}}, {}},
      {"uniform vec3 a ,b;", "", {{"a", "vec3"}, {"b", "vec3"}}, {}},
      {"uniform vec3 a, b\n;", "", {{"a", "vec3"}, {"b", "vec3"}}, {}},
      {"uniform sampler2D t; uniform float f;", "attribute vec3 p;",
       {{"t", "sampler2D"}, {"f", "float"}}, {{"p", "vec3"}}},
      // An initialiser joins the name.
      {"uniform float k = 2.0;", "", {{"k=2.0", "float"}}, {}},
      // A qualifier between keyword and type takes the place of the type.
      {"uniform lowp vec4 c;", "", {{"vec4c", "lowp"}}, {}},
      // Declarations in comments declare nothing.
      {"// uniform float a;\n/* uniform float b; */ uniform float c;", "", {{"c", "float"}}, {}},
      // Text touching a comment on its left joins the keyword.
      {"x/* c */uniform float b;", "", {}, {}},
      // The fragment text is read first: a later declaration of the same name replaces the type.
      {"uniform float a;", "uniform vec4 a;", {{"a", "vec4"}}, {}},
      // Only the part before the first "{" is read.
      {"struct S { float a; }; uniform float after;", "", {}, {}},
      {"void main() {} uniform float late;", "", {}, {}},
      // A declaration not closed before the tokens end is dropped.
      {"uniform Block { float a; };", "", {}, {}},
      {"uniform float", "", {}, {}},
      {"uniform", "", {}, {}},
      {"attribute vec4 q; attribute float w;", "attribute vec3 n;",
       {}, {{"q", "vec4"}, {"w", "float"}, {"n", "vec3"}}},
      // Arrays keep their brackets, so GL's "w[0]" matches nothing.
      {"uniform float w[4];", "", {{"w[4]", "float"}}, {}},
      {"uniform float _vx;", "", {{"_vx", "float"}}, {}},
  };
  for (const row& r : rows) {
    zel_glsl_declarations d;
    zel_glsl_scan_declarations(zel_string(r.fragment), zel_string(r.vertex), &d);
    EXPECT_EQ(as_table(d.uniforms), r.uniforms) << r.fragment << " | " << r.vertex;
    EXPECT_EQ(as_table(d.attributes), r.attributes) << r.fragment << " | " << r.vertex;
  }
}

TEST(GlslParamTypes, Uniforms) {
  struct row {
    GLenum gl_type;
    const char* declared;
    const char* word;
    int id;
  } rows[] = {
      {GL_FLOAT, "float", "float", 6},          {GL_BOOL, "bool", "float", 6},
      {GL_INT, "int", "float", 6},              {GL_INT, "sampler2D", "texture", 5},
      {GL_FLOAT_VEC2, "vec2", "float3", 2},     {GL_FLOAT_VEC3, "vec3", "float3", 2},
      {GL_INT_VEC2, "ivec2", "float3", 2},      {GL_INT_VEC3, "ivec3", "float3", 2},
      {GL_BOOL_VEC2, "bvec2", "float3", 2},     {GL_BOOL_VEC3, "bvec3", "float3", 2},
      {GL_FLOAT_VEC4, "vec4", "float4", 7},     {GL_INT_VEC4, "ivec4", "float4", 7},
      {GL_BOOL_VEC4, "bvec4", "float4", 7},     {GL_FLOAT_MAT2, "mat2", "matrix", 8},
      {GL_FLOAT_MAT3, "mat3", "matrix", 8},     {GL_FLOAT_MAT4, "mat4", "matrix", 8},
      {GL_SAMPLER_1D, "sampler1D", "texture", 5}, {GL_SAMPLER_2D, "sampler2D", "texture", 5},
      {GL_SAMPLER_CUBE, "samplerCube", "texture", 5}, {GL_SAMPLER_3D, "sampler3D", "", -1},
      {GL_SAMPLER_2D_SHADOW, "sampler2DShadow", "", -1}, {GL_UNSIGNED_INT, "uint", "", -1},
  };
  for (const row& r : rows) {
    zel_string word("unchanged");
    int32_t id = 99;
    zel_glsl_uniform_param_type(r.gl_type, zel_string(r.declared), &word, &id);
    EXPECT_EQ(str(word), r.word) << r.declared;
    EXPECT_EQ(id, r.id) << r.declared;
    EXPECT_TRUE(id == -1 || (id >= 0 && id < ZEL_PARAM_TYPE_COUNT));
  }
}

TEST(GlslParamTypes, Attributes) {
  struct row {
    GLenum gl_type;
    const char* word;
    int id;
  } rows[] = {
      {GL_FLOAT, "float", 12},          {GL_BOOL, "float", 12},
      {GL_FLOAT_VEC3, "float3_array", 18}, {GL_INT_VEC3, "float3_array", 18},
      {GL_BOOL_VEC3, "float3_array", 18},  {GL_FLOAT_VEC4, "quaternion_array", 19},
      {GL_INT_VEC4, "quaternion_array", 19}, {GL_BOOL_VEC4, "quaternion_array", 19},
      {GL_FLOAT_VEC2, "", -1},          {GL_FLOAT_MAT4, "", -1},
  };
  for (const row& r : rows) {
    zel_string word("unchanged");
    int32_t id = 99;
    zel_glsl_attribute_param_type(r.gl_type, &word, &id);
    EXPECT_EQ(str(word), r.word) << std::hex << r.gl_type;
    EXPECT_EQ(id, r.id) << std::hex << r.gl_type;
  }
}

// Without a context the helper is unlinked: nothing to offer, nothing to declare.
TEST(GlslUnlinked, OffersNothing) {
  zel_glsl glsl;
  EXPECT_FALSE(glsl.linked);
  EXPECT_EQ(glsl.get_param_spec().size(), 0u);
  zel_module_param_list in;
  glsl.declare_params(in);
  EXPECT_EQ(in.params.size(), 0u);
  EXPECT_TRUE(glsl.uniform_map.empty());
}

}  // namespace
