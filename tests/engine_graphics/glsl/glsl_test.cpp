// The GLSL helper on llvmpipe with the OpenGL 2.0 calls: real compiles and links, the entries and
// the parameter-specification text they give, the values that set_uniforms hands to GL (read back with
// glGetUniform*), textures on their units, attribute arrays, a real draw, the failure texts, and
// that failed links leave no GL object behind.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "glsl_test_support.h"
#include "module/zel_module_param.h"
#include "zel_deep_shader_texts.h"
#include "zel_gl_rig.h"
#include "zel_glsl/zel_glsl.h"
#include "zel_glsl/zel_glsl_text_bound.h"
#include "zel_ordinary_shader_texts.h"
#include "zel_texture/zel_texture.h"

namespace {

// Each test gets its GL context and window from the base class, so the base SetUp has to run
// before anything here asks GL or GLEW a question.
class Glsl : public zel_gl_test {
protected:
  void SetUp() override {
    zel_gl_test::SetUp();
    // GLEW's version flags are filled when GLEW is initialised on a context. A fatal failure in
    // SetUp makes GoogleTest skip the test body, so no test calls a 2.0 entry point that the
    // driver does not offer; TearDown still runs.
    ASSERT_TRUE(GLEW_VERSION_2_0);
  }
  void TearDown() override {
    // Several tests leave their program in use, and a failed ASSERT returns from the middle of a
    // body. GL keeps a deleted program alive for as long as it is current, so releasing it here
    // lets the deletion done by the helper's destructor finish before the base class ends the
    // fixture.
    glUseProgram(0);
    zel_gl_test::TearDown();
  }
};

// Every uniform and attribute here feeds into c or gl_Position, because GL reports only variables
// that are active: one that is declared but not used could be dropped by the driver, and the
// counts in the tests below would no longer match. shared_u is declared in both texts to show that
// it gives one entry.
const char* const types_vertex = R"(#version 120
attribute vec3 position_in;
attribute float weight;
attribute vec4 colour_in;
attribute vec2 uv_in;
uniform mat4 m;
uniform vec2 v2;
uniform float shared_u;
varying vec4 c;
void main() {
  c = colour_in * weight + vec4(v2, uv_in) + vec4(shared_u);
  gl_Position = m * vec4(position_in, 1.0);
}
)";

// As in the vertex text, each uniform adds to the colour so that it stays active. Two of them are
// active and still get no entry: the scan stores the names as "k=2.0" and "w[4]", while GL reports
// "k" and "w[0]", so neither is found. Version 120 is needed for the initialiser on k. t0 and t1
// share one declaration to cover lists of names.
const char* const types_fragment = R"(#version 120
uniform float f;
uniform int i;
uniform bool b;
uniform vec3 v3;
uniform vec4 v4;
uniform sampler2D t0, t1;
uniform sampler3D volume;
uniform float _vx;
uniform float k = 2.0;
uniform float w[4];
uniform float shared_u;
varying vec4 c;
void main() {
  vec4 s = texture2D(t0, c.xy) + texture2D(t1, c.zw) + texture3D(volume, c.xyz);
  float x = f + float(i) + (b ? 1.0 : 0.0) + _vx + k + w[2] + shared_u;
  gl_FragColor = c + s + vec4(v3, x) + v4;
}
)";

// What each declared name of the two texts above must give: type word and id.
const std::map<std::string, std::pair<std::string, int>> types_uniforms = {
    {"f", {"float", 6}},     {"i", {"float", 6}},    {"b", {"float", 6}},        {"v3", {"float3", 2}},
    {"v4", {"float4", 7}},   {"t0", {"texture", 5}}, {"t1", {"texture", 5}},     {"volume", {"", -1}},
    {"_vx", {"float", 6}},   {"m", {"matrix", 8}},   {"v2", {"float3", 2}},      {"shared_u", {"float", 6}},
};
// The same GL type gives another parameter here than for a uniform, since an attribute has a value
// per vertex: a vec3 is float3_array with id 18 instead of float3 with id 2. The word alone does
// not settle the id, as "float" is 12 here and 6 for a uniform. A vec2 attribute has no parameter
// type, hence the empty word and -1.
const std::map<std::string, std::pair<std::string, int>> types_attributes = {
    {"position_in", {"float3_array", 18}},
    {"weight", {"float", 12}},
    {"colour_in", {"quaternion_array", 19}},
    {"uv_in", {"", -1}},
};

// The names GL reports, in index order.
std::vector<std::string> active_names(GLuint program, bool uniforms) {
  GLint count = 0;
  // If GL rejects the query it leaves count at 0, and the function returns an empty list, which
  // the size checks of the caller then catch.
  glGetProgramiv(program, uniforms ? GL_ACTIVE_UNIFORMS : GL_ACTIVE_ATTRIBUTES, &count);
  std::vector<std::string> names;
  for (GLint i = 0; i < count; i++) {
    // GL writes at most the given buffer size, ending zero included, so a longer name would arrive
    // cut short. Arrays come back with their first index, as in "w[0]".
    char name[256] = {0};
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    if (uniforms)
      glGetActiveUniform(program, i, sizeof name, &length, &size, &type, name);
    else
      glGetActiveAttrib(program, i, sizeof name, &length, &size, &type, name);
    names.push_back(name);
  }
  return names;
}

// Follows one program through the helper's three stages: link fills the lists, get_param_spec
// turns them into text, and declare_params creates the parameters and fills the maps. The expected
// order is taken from GL itself, because the driver is free to choose the index order.
TEST_F(Glsl, EntriesOfEveryTypeAndTheirSpecification) {
  zel_glsl glsl;
  set_texts(glsl, types_vertex, types_fragment);
  ASSERT_EQ(as_text(glsl.link()), "");
  ASSERT_TRUE(glsl.linked);
  EXPECT_TRUE(glIsProgram(glsl.program));
  EXPECT_TRUE(glIsShader(glsl.vertex_shader));
  EXPECT_TRUE(glIsShader(glsl.fragment_shader));

  // Entries in GL's index order, one per declared name that GL reports; the initialised k and
  // the array w (reported as w[0]) get none, shared_u (in both texts) one.
  std::vector<std::string> want_uniforms, want_attributes;
  // Filtering GL's list through the table keeps the driver's order and drops the names that must
  // get no entry, here k and w[0].
  for (const std::string& n : active_names(glsl.program, true))
    if (types_uniforms.count(n)) want_uniforms.push_back(n);
  for (const std::string& n : active_names(glsl.program, false))
    if (types_attributes.count(n)) want_attributes.push_back(n);
  // These sizes show that all 12 uniforms and 4 attributes of the tables are active. They are
  // fatal checks because the loops below use an index of the helper's list to read want_uniforms
  // and want_attributes.
  ASSERT_EQ(want_uniforms.size(), types_uniforms.size());
  ASSERT_EQ(want_attributes.size(), types_attributes.size());
  ASSERT_EQ(glsl.uniform_list.size(), want_uniforms.size());
  ASSERT_EQ(glsl.attribute_list.size(), want_attributes.size());
  for (uint64_t e = 0; e < glsl.uniform_list.size(); e++) {
    const zel_glsl_type_info& entry = glsl.uniform_list[e];
    const std::string name = as_text(entry.name);
    SCOPED_TRACE(name);
    EXPECT_EQ(name, want_uniforms[e]);
    EXPECT_EQ(as_text(entry.param_type), types_uniforms.at(name).first);
    EXPECT_EQ(entry.param_type_id, types_uniforms.at(name).second);
    // A location is a different number from the index in GL's list, so it is compared with what GL
    // gives for the name and not with e.
    EXPECT_EQ(entry.location, glGetUniformLocation(glsl.program, name.c_str()));
    EXPECT_EQ(entry.module_param, nullptr);
  }
  for (uint64_t e = 0; e < glsl.attribute_list.size(); e++) {
    const zel_glsl_type_info& entry = glsl.attribute_list[e];
    const std::string name = as_text(entry.name);
    SCOPED_TRACE(name);
    EXPECT_EQ(name, want_attributes[e]);
    EXPECT_EQ(as_text(entry.param_type), types_attributes.at(name).first);
    EXPECT_EQ(entry.param_type_id, types_attributes.at(name).second);
    EXPECT_EQ(entry.location, glGetAttribLocation(glsl.program, name.c_str()));
  }
  EXPECT_TRUE(glsl.uniform_map.empty());  // filled by declare_params

  // The parameter string lists both groups last entry first; names beginning with "_" are left
  // out of both.
  std::string want = ",uniforms:complex{";
  // A flag decides about the comma, not the index, because names with "_" are skipped: if the
  // first one visited were _vx, a test on the index would put a comma right after the brace.
  bool first = true;
  // The test compares before it decrements, so with 12 entries the body sees 11 down to 0, and an
  // empty list is not entered. A plain e >= 0 would hold forever for an unsigned index.
  for (size_t e = want_uniforms.size(); e-- > 0;) {
    if (want_uniforms[e][0] == '_') continue;
    want += (first ? "" : ",") + want_uniforms[e] + ":" + types_uniforms.at(want_uniforms[e]).first;
    first = false;
  }
  want += "},attributes:complex{";
  first = true;
  for (size_t e = want_attributes.size(); e-- > 0;) {
    if (want_attributes[e][0] == '_') continue;
    want += (first ? "" : ",") + want_attributes[e] + ":" + types_attributes.at(want_attributes[e]).first;
    first = false;
  }
  want += "}";
  EXPECT_EQ(as_text(glsl.get_param_spec()), want);
  EXPECT_NE(want.find("volume:,"), std::string::npos);  // an entry without a type word
  EXPECT_EQ(want.find("_vx"), std::string::npos);

  // declare_params: one parameter per entry with a type, named after it; maps filled.
  zel_module_param_list in;
  glsl.declare_params(in);
  // With 12 uniforms and 4 attributes this is 11 + 3 = 14: volume and uv_in have no parameter
  // type. _vx does count, since a leading "_" hides a name from the specification text but not
  // from declare_params.
  EXPECT_EQ(in.params.size(), (uint64_t)(types_uniforms.size() - 1 + types_attributes.size() - 1));
  for (uint64_t e = 0; e < glsl.uniform_list.size(); e++) {
    zel_glsl_type_info& entry = glsl.uniform_list[e];
    SCOPED_TRACE(as_text(entry.name));
    // The map holds the address of the list's own element, not a copy. A parameter reached through
    // the map is therefore the one set_uniforms finds in the list, and the addresses last only as
    // long as the list is left unchanged.
    EXPECT_EQ(glsl.uniform_map.at(entry.name), &entry);
    // An entry without a type is still in the map, but it has no parameter, so code that looks a
    // name up must test module_param before using it.
    if (entry.param_type_id < 0) {
      EXPECT_EQ(entry.module_param, nullptr);
      continue;
    }
    ASSERT_NE(entry.module_param, nullptr);
    EXPECT_EQ(entry.module_param->type, entry.param_type_id);
    EXPECT_EQ(entry.module_param->name, entry.name);
    EXPECT_FALSE(entry.module_param->required);
    EXPECT_FALSE(entry.module_param->critical);
  }
  for (uint64_t e = 0; e < glsl.attribute_list.size(); e++) {
    zel_glsl_type_info& entry = glsl.attribute_list[e];
    EXPECT_EQ(glsl.attribute_map.at(entry.name), &entry);
    // Compares two truth values: the parameter is missing exactly when the id is negative. Of the
    // four attributes that is uv_in.
    EXPECT_EQ(entry.module_param == nullptr, entry.param_type_id < 0) << as_text(entry.name);
  }
}

// A linked program gives both groups even when they are empty, which differs from an unlinked
// helper, whose specification has size 0. Whole strings are compared, so a stray comma or a wrong
// order fails too.
TEST_F(Glsl, SpecificationStringsOfSmallPrograms) {
  struct row {
    const char* vertex;
    const char* fragment;
    const char* spec;
  } rows[] = {
      {"void main() { gl_Position = vec4(0.0); }", "void main() { gl_FragColor = vec4(1.0); }",
       ",uniforms:complex{},attributes:complex{}"},
      {"attribute vec3 p; void main() { gl_Position = vec4(p, 1.0); }",
       "uniform float a; void main() { gl_FragColor = vec4(a); }",
       ",uniforms:complex{a:float},attributes:complex{p:float3_array}"},
      {"attribute float _c; attribute float w; void main() { gl_Position = vec4(_c + w); }",
       "uniform float _vx; void main() { gl_FragColor = vec4(_vx); }",
       ",uniforms:complex{},attributes:complex{w:float}"},
      {"void main() { gl_Position = vec4(0.0); }",
       "#version 120\nuniform sampler3D volume; void main() { gl_FragColor = texture3D(volume, vec3(0.5)); }",
       ",uniforms:complex{volume:},attributes:complex{}"},
      // A uniform after a struct definition is not seen.
      {"void main() { gl_Position = vec4(0.0); }",
       "struct S { float a; }; uniform float after; void main() { S s; s.a = after; gl_FragColor = vec4(s.a); }",
       ",uniforms:complex{},attributes:complex{}"},
      // Declared in a comment only: GL reports it, the scan does not find it.
      {"void main() { gl_Position = vec4(0.0); }",
       "/* uniform float hidden; */ uniform\nfloat hidden ; void main() { gl_FragColor = vec4(hidden); }",
       ",uniforms:complex{hidden:float},attributes:complex{}"},
      {"void main() { gl_Position = vec4(0.0); }",
       "//uniform float x;\nuniform float x/*c*/; void main() { gl_FragColor = vec4(x); }",
       ",uniforms:complex{x:float},attributes:complex{}"},
  };
  for (const row& r : rows) {
    // A new helper for each row, so no entry of an earlier program can show up in the next string.
    zel_glsl glsl;
    set_texts(glsl, r.vertex, r.fragment);
    ASSERT_EQ(as_text(glsl.link()), "") << r.fragment;
    EXPECT_EQ(as_text(glsl.get_param_spec()), r.spec) << r.fragment;
  }

  // The example of two uniforms a (float) and t (texture) and one attribute p: listed last first.
  zel_glsl glsl;
  set_texts(glsl, "attribute vec3 p; void main() { gl_Position = vec4(p, 1.0); }",
            "uniform float a; uniform sampler2D t; void main() { gl_FragColor = texture2D(t, vec2(a)); }");
  ASSERT_EQ(as_text(glsl.link()), "");
  ASSERT_EQ(glsl.uniform_list.size(), 2u);
  // The driver may put either uniform first, so the expected text follows the order found. With a
  // at index 0 it is written last, giving "t:texture,a:float".
  const bool a_first = as_text(glsl.uniform_list[0].name) == "a";
  EXPECT_EQ(as_text(glsl.get_param_spec()), a_first ? ",uniforms:complex{t:texture,a:float},attributes:complex{p:float3_array}"
                                                 : ",uniforms:complex{a:float,t:texture},attributes:complex{p:float3_array}");
}

TEST_F(Glsl, SetUniformsHandsTheValuesToGl) {
  zel_glsl glsl;
  set_texts(glsl, types_vertex, types_fragment);
  ASSERT_EQ(as_text(glsl.link()), "");
  zel_module_param_list in;
  // Until this call the entries have no parameter, so there would be nothing to give a value to.
  glsl.declare_params(in);

  set_float(glsl, "f", 0.625f);
  set_float(glsl, "i", 3.0f);
  set_float(glsl, "b", 1.0f);
  set_float(glsl, "_vx", -2.5f);
  set_float(glsl, "shared_u", 4.0f);
  set_floats<ZEL_PARAM_FLOAT3>(glsl, "v3", {0.5f, -1.0f, 2.0f});
  set_floats<ZEL_PARAM_FLOAT4>(glsl, "v4", {0.1f, 0.2f, 0.3f, 0.4f});
  // A vec2 uniform has a float3 parameter, so three numbers are stored. The values differ from
  // zero so that the check further down can tell an upload from none.
  set_floats<ZEL_PARAM_FLOAT3>(glsl, "v2", {7.0f, 8.0f, 9.0f});

  // The glUniform calls write to the program in use, so it has to be current before set_uniforms.
  // The glGetUniform calls take the program as an argument and do not depend on this.
  glUseProgram(glsl.program);
  glsl.set_uniforms();
  const GLuint p = glsl.program;
  EXPECT_EQ(uniform_floats(p, "f", 1), std::vector<float>({0.625f}));
  EXPECT_EQ(uniform_ints(p, "i", 1), std::vector<int>({3}));  // an int uniform takes an int
  EXPECT_EQ(uniform_ints(p, "b", 1), std::vector<int>({1}));
  EXPECT_EQ(uniform_floats(p, "_vx", 1), std::vector<float>({-2.5f}));
  EXPECT_EQ(uniform_floats(p, "shared_u", 1), std::vector<float>({4.0f}));
  EXPECT_EQ(uniform_floats(p, "v3", 3), std::vector<float>({0.5f, -1.0f, 2.0f}));
  EXPECT_EQ(uniform_floats(p, "v4", 4), std::vector<float>({0.1f, 0.2f, 0.3f, 0.4f}));
  // vec2 and matrix uniforms get parameters but are never uploaded.
  EXPECT_EQ(uniform_floats(p, "v2", 2), std::vector<float>({0.0f, 0.0f}));
  // Linking starts a uniform without an initialiser at zero, so sixteen zeros mean that nothing
  // was written to it.
  EXPECT_EQ(uniform_floats(p, "m", 16), std::vector<float>(16, 0.0f));
  glsl.unset_uniforms();

  // Int uniforms take the nearest integer.
  set_float(glsl, "i", -1.75f);
  glsl.set_uniforms();
  // Tells rounding from cutting off: -1.75 becomes -2, while a plain cast to int would give -1.
  // The second set_uniforms also shows that a changed value is picked up without declaring the
  // parameters again.
  EXPECT_EQ(uniform_ints(p, "i", 1), std::vector<int>({-2}));
  glsl.unset_uniforms();
}

// This is the state between declare_params and the first value when no component graph has given
// the parameters storage. set_uniforms has to pass over them without reading through missing
// storage, and f keeps the zero it got at linking.
TEST_F(Glsl, ParametersWithoutStorageAreSkipped) {
  zel_glsl glsl;
  set_texts(glsl, types_vertex, types_fragment);
  ASSERT_EQ(as_text(glsl.link()), "");
  zel_module_param_list in;
  glsl.declare_params(in);  // no value storage yet: nothing is read, nothing breaks
  glUseProgram(glsl.program);
  glsl.set_uniforms();
  glsl.unset_uniforms();
  EXPECT_EQ(uniform_floats(glsl.program, "f", 1), std::vector<float>({0.0f}));
}

// A transform that moves the texture matrix.
struct shift_transform : zel_transform_obj {
  float by;
  explicit shift_transform(float amount) : by(amount) { transform_flag = 1; }
  void transform() override {
    // glTranslatef multiplies whichever matrix is current, so the shift lands on the right texture
    // only if the caller has selected the texture matrix and made that texture's unit active. The
    // test below reads the matrix of each unit to check this.
    zel_transform_obj::transform();
    glTranslatef(by, 0.0f, 0.0f);
  }
};

// Covers the whole life of the texture state: set_uniforms gives each valid texture a unit and
// applies its transform there, and unset_uniforms has to undo this on every unit used. Two
// textures are needed, as a mistake in switching units would not show with one.
TEST_F(Glsl, TexturesGoToTheirOwnUnitsInListOrder) {
  zel_glsl glsl;
  set_texts(glsl, types_vertex, types_fragment);
  ASSERT_EQ(as_text(glsl.link()), "");
  zel_module_param_list in;
  glsl.declare_params(in);

  zel_texture a, b;
  make_small_texture(a, 10);
  make_small_texture(b, 200);
  // The old object is deleted before its pointer is overwritten, since nothing would point to it
  // afterwards. Only b moves its texture matrix, so a shift that ended up on the unit of a would
  // be noticed.
  delete b.transform_obj;
  b.transform_obj = new shift_transform(0.25f);

  // t0 before t1 or after: the order of the list decides the units.
  const bool t0_first = glsl.uniform_map.at(zel_string("t0")) < glsl.uniform_map.at(zel_string("t1"));
  // The map gives addresses of entries in the list, so the lower address is the earlier entry.
  // Texture a goes to the earlier sampler and b to the later one, which makes the checks below
  // hold whichever order the driver chose.
  set_texture(glsl, t0_first ? "t0" : "t1", &a);
  set_texture(glsl, t0_first ? "t1" : "t0", &b);
  const char* first_name = t0_first ? "t0" : "t1";
  const char* second_name = t0_first ? "t1" : "t0";

  // Applying a transform means switching to the texture matrix. The mode is remembered because
  // both set_uniforms and unset_uniforms must hand it back as it was, or the caller's next matrix
  // call would change the wrong matrix.
  GLint mode_before = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode_before);
  glUseProgram(glsl.program);
  glsl.set_uniforms();
  // A sampler uniform holds the number of a texture unit, not the GL name of the texture. volume
  // has no parameter, so it takes no unit even if it stands between t0 and t1 in the list.
  EXPECT_EQ(uniform_ints(glsl.program, first_name, 1), std::vector<int>({0}));
  EXPECT_EQ(uniform_ints(glsl.program, second_name, 1), std::vector<int>({1}));
  EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), mode_before);
  // The 2D binding, the enable flag and the texture matrix are kept per unit, so the unit is made
  // active before they are read.
  glActiveTexture(GL_TEXTURE0);
  EXPECT_EQ((GLuint)zel_gl_get_int(GL_TEXTURE_BINDING_2D), a.texture_info->gl_name);
  EXPECT_EQ(zel_gl_get_floats(GL_TEXTURE_MATRIX, 16)[12], 0.0f);
  glActiveTexture(GL_TEXTURE1);
  EXPECT_EQ((GLuint)zel_gl_get_int(GL_TEXTURE_BINDING_2D), b.texture_info->gl_name);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  // GL stores matrices by column, so element 12 is the shift along x: 0.25 from the transform of
  // b, against 0 on unit 0.
  EXPECT_EQ(zel_gl_get_floats(GL_TEXTURE_MATRIX, 16)[12], 0.25f);

  glsl.unset_uniforms();
  EXPECT_EQ(zel_gl_get_int(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
  EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), mode_before);
  glActiveTexture(GL_TEXTURE1);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_EQ(zel_gl_get_floats(GL_TEXTURE_MATRIX, 16)[12], 0.0f);
  // The next checks read the binding and the enable flag without choosing a unit, so they rely on
  // unit 0 being active again.
  glActiveTexture(GL_TEXTURE0);

  // Only the second texture valid: it takes unit 0, and unset releases unit 0 only.
  static_cast<zel_module_param_texture*>(glsl.uniform_map.at(zel_string(first_name))->module_param)->valid = false;
  glsl.set_uniforms();
  EXPECT_EQ(uniform_ints(glsl.program, second_name, 1), std::vector<int>({0}));
  EXPECT_EQ((GLuint)zel_gl_get_int(GL_TEXTURE_BINDING_2D), b.texture_info->gl_name);
  EXPECT_EQ(zel_gl_get_int(GL_ACTIVE_TEXTURE), GL_TEXTURE0);  // the last unit used
  glsl.unset_uniforms();
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

// Covers the three states of an array parameter: filled, valid but empty, and without a value.
// Only the first may leave an enabled array, because a draw reads from every enabled array the
// program uses.
TEST_F(Glsl, AttributeArraysPointAtTheirData) {
  zel_glsl glsl;
  set_texts(glsl, types_vertex, types_fragment);
  ASSERT_EQ(as_text(glsl.link()), "");
  zel_module_param_list in;
  glsl.declare_params(in);

  // GL keeps the address and reads the data when it draws, so the array has to live, unchanged in
  // size, from set_uniforms until the draw is done.
  zel_array<zel_vector3<float>> positions;
  for (int v = 0; v < 4; v++) positions.push_back(zel_vector3<float>(v, 2.0f * v, 3.0f * v));
  auto* pos = static_cast<zel_module_param_float3_array*>(glsl.attribute_map.at(zel_string("position_in"))->module_param);
  // A newly declared parameter has no value storage, so check_free is called before
  // value_current[0] is touched. valid is set last, once the value is in place, as set_uniforms
  // goes by it.
  pos->check_free();
  pos->value_current[0].array = &positions;
  pos->valid = true;
  zel_array<zel_quaternion<float>> empty_colours;
  auto* colour =
      static_cast<zel_module_param_quaternion_array*>(glsl.attribute_map.at(zel_string("colour_in"))->module_param);
  colour->check_free();
  colour->value_current[0].array = &empty_colours;  // valid but empty: no array for GL
  colour->valid = true;
  // weight: no value at all.

  const GLint pos_loc = glsl.attribute_map.at(zel_string("position_in"))->location;
  const GLint colour_loc = glsl.attribute_map.at(zel_string("colour_in"))->location;
  const GLint weight_loc = glsl.attribute_map.at(zel_string("weight"))->location;
  glEnableVertexAttribArray(weight_loc);  // left on by someone: set_uniforms turns it off
  glUseProgram(glsl.program);
  glsl.set_uniforms();
  EXPECT_EQ(attribute_int(pos_loc, GL_VERTEX_ATTRIB_ARRAY_ENABLED), 1);
  EXPECT_EQ(attribute_int(pos_loc, GL_VERTEX_ATTRIB_ARRAY_SIZE), 3);
  EXPECT_EQ(attribute_int(pos_loc, GL_VERTEX_ATTRIB_ARRAY_TYPE), GL_FLOAT);
  void* pointer = nullptr;
  glGetVertexAttribPointerv(pos_loc, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
  // The pointer is that of the array's own elements: the vertices are not copied on the way to GL.
  EXPECT_EQ(pointer, (void*)positions.elements);
  EXPECT_EQ(attribute_int(colour_loc, GL_VERTEX_ATTRIB_ARRAY_ENABLED), 0);
  EXPECT_EQ(attribute_int(weight_loc, GL_VERTEX_ATTRIB_ARRAY_ENABLED), 0);
  glsl.unset_uniforms();
  // Left enabled, the array would still point at positions after this test has ended, and a later
  // draw could read freed memory.
  EXPECT_EQ(attribute_int(pos_loc, GL_VERTEX_ATTRIB_ARRAY_ENABLED), 0);
}

// The whole path in the order a renderer needs: link, declare, give values, use the program,
// set_uniforms, draw, unset_uniforms. The other tests ask GL for its state; this one shows that
// the state produces the right pixels.
TEST_F(Glsl, ADrawWithTheProgramShowsTheUniformColour) {
  zel_glsl glsl;
  set_texts(glsl, "attribute vec3 corner; void main() { gl_Position = vec4(corner, 1.0); }",
            "uniform vec4 colour; void main() { gl_FragColor = colour; }");
  ASSERT_EQ(as_text(glsl.link()), "");
  zel_module_param_list in;
  glsl.declare_params(in);
  set_floats<ZEL_PARAM_FLOAT4>(glsl, "colour", {0.25f, 0.5f, 0.75f, 1.0f});
  zel_array<zel_vector3<float>> corners;
  // The corners go round the square in order, so the fan makes the triangles 0, 1, 2 and 0, 2, 3,
  // which together cover the whole window. Any other order would leave part of it uncovered.
  const float xy[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (const auto& c : xy) corners.push_back(zel_vector3<float>(c[0], c[1], 0.0f));
  auto* corner = static_cast<zel_module_param_float3_array*>(glsl.attribute_map.at(zel_string("corner"))->module_param);
  corner->check_free();
  corner->value_current[0].array = &corners;
  corner->valid = true;

  // Cleared to zero, so the expected colour can come only from the draw.
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glUseProgram(glsl.program);
  glsl.set_uniforms();
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  glsl.unset_uniforms();
  glUseProgram(0);
  const std::vector<unsigned char> px = zel_gl_read_pixels(zel_gl_test::window_width / 2, zel_gl_test::window_height / 2, 1, 1);
  // A channel is the colour times 255: 0.25 gives 63.75, 0.5 gives 127.5 and 0.75 gives 191.25.
  // The tolerance of 1 allows for either way of rounding the half.
  EXPECT_NEAR(px[0], 64, 1);
  EXPECT_NEAR(px[1], 128, 1);
  EXPECT_NEAR(px[2], 191, 1);
}

// ---- failures ----

const char* const good_vertex = "void main() { gl_Position = vec4(0.0); }";
// Has one uniform, so a successful link leaves one entry in uniform_list that later checks can
// count.
const char* const good_fragment = "uniform float a; void main() { gl_FragColor = vec4(a); }";

TEST_F(Glsl, FailureTexts) {
  {
    zel_glsl glsl;
    set_texts(glsl, "void main() { gl_Position = no_such_thing; }", good_fragment);
    const std::string result = as_text(glsl.link());
    // Only the fixed start is compared in full, because the rest is the driver's log and its
    // wording varies. Finding the undeclared name in it shows that the log of the right shader was
    // passed on.
    const std::string prefix = "module||Vertex program compilation failed.\n\nThe message from OpenGL was:";
    ASSERT_EQ(result.substr(0, prefix.size()), prefix);
    EXPECT_NE(result.find("no_such_thing"), std::string::npos) << result;
    EXPECT_FALSE(glsl.linked);
    EXPECT_EQ(glsl.uniform_list.size(), 0u);
    EXPECT_EQ(glsl.get_param_spec().size(), 0u);
  }
  {
    zel_glsl glsl;
    set_texts(glsl, good_vertex, "void main() { gl_FragColor = missing_colour; }");
    const std::string result = as_text(glsl.link());
    const std::string prefix = "module||Fragment program compilation failed.\n\nThe message from OpenGL was:";
    ASSERT_EQ(result.substr(0, prefix.size()), prefix);
    EXPECT_NE(result.find("missing_colour"), std::string::npos) << result;
    EXPECT_FALSE(glsl.linked);
  }
  {
    zel_glsl glsl;
    // Both compile; the vertex shader has no main, so the program does not link.
    set_texts(glsl, "void helper() {}", good_fragment);
    const std::string result = as_text(glsl.link());
    const std::string prefix = "module||Linking failed.\nThe message from OpenGL was:\n";
    ASSERT_EQ(result.substr(0, prefix.size()), prefix) << result;
    const size_t v = result.find("&&vertex_program||");
    ASSERT_NE(v, std::string::npos);
    // The log is cut out between the fixed start and the first "&&", and the whole text is then
    // rebuilt from it. A link failure belongs to neither text alone, so the same log appears for
    // the module, for vertex_program and for fragment_program.
    const std::string log = result.substr(prefix.size(), v - prefix.size());
    EXPECT_FALSE(log.empty());
    EXPECT_EQ(result, prefix + log + "&&vertex_program||" + log + "&&fragment_program||" + log);
    EXPECT_FALSE(glsl.linked);
  }
}

// Programs such as authors write link; texts refused before they reach the driver fail with our
// refusal, naming exactly the limit that refused them and what the text asks of it, never worded
// as a message from OpenGL; a linked program refused so is unlinked, as a failed compile leaves it.
TEST_F(Glsl, OrdinaryProgramsLinkAndRefusalsNameTheLimit) {
  // nested_arguments(2) writes vec4(M(M(1.0))). Calling it with 64 and 65 tests both sides of the
  // limit.
  auto nested_arguments = [](int n) {
    std::string s = "#define M(x) x\nvoid main() { gl_FragColor = vec4(";
    for (int i = 0; i < n; i++) s += "M(";
    s += "1.0";
    for (int i = 0; i < n; i++) s += ")";
    return s + "); }\n";
  };
  // M0 stands for M1, M1 for M2 and so on through 300 definitions. The refusal says 257 and not
  // 300, because the measure stops at the first step past the limit of 256.
  std::string macro_chain;
  for (int i = 0; i < 300; i++) macro_chain += "#define M" + std::to_string(i) + " M" + std::to_string(i + 1) + "\n";
  const std::string doubling = deep_shader::doubling_functions(11);
  const std::string loops = deep_shader::unrolled_loops(20);
  const uint64_t good = zel_glsl_measure_text(good_vertex).tokens;
  // Most expected numbers come from the limits and from the measuring function, so they follow
  // when a limit changes. The limits 64 and 256 for macros are written into the rows as text and
  // have to be changed there by hand.
  const uint64_t depth = zel_limits::shader_expression_depth.value;
  // f = "1.0 + 1.0 + ... 1.0", grafted into the expression that writes it: two operators more.
  const std::string deep_sum = deep_shader::chain_fragment((int)depth - 1, "1.0 + ");
  struct row {
    std::string what, vertex_text, fragment_text, result;
  };
  std::vector<row> rows = {
      {"macro arguments nested 64 deep", good_vertex, nested_arguments(64), ""},
      {"macro arguments nested 65 deep", good_vertex, nested_arguments(65),
       "module||ERROR!! The fragment program's nesting of macro arguments asks for 65, beyond the limit "
       "shader_macro_argument_depth (64)"},
      {"macros within macros 300 deep in the vertex program", macro_chain + "void main() { gl_Position = vec4(M0); }",
       good_fragment,
       "module||ERROR!! The vertex program's nesting of macros asks for 257, beyond the limit shader_macro_depth (256)"},
      {"an expression one operator deeper than shader_expression_depth", good_vertex, deep_sum,
       "module||ERROR!! The fragment program's nesting of expressions asks for " + std::to_string(depth + 1) +
           ", beyond the limit shader_expression_depth (" + std::to_string(depth) + ")"},
      {"small loops the driver copies", good_vertex, loops,
       "module||ERROR!! The program asks for " + std::to_string(good + zel_glsl_measure_text(loops.c_str()).tokens) +
           ", beyond the limit shader_tokens (" + std::to_string(zel_limits::shader_tokens.value) + ")"},
      {"functions doubling eleven levels", good_vertex, doubling,
       "module||ERROR!! The program asks for " + std::to_string(good + zel_glsl_measure_text(doubling.c_str()).tokens) +
           ", beyond the limit shader_tokens (" + std::to_string(zel_limits::shader_tokens.value) + ")"},
  };
  // The ordinary programs join the same table with an empty result, which stands for a program
  // that must link.
  for (const auto& p : ordinary_shader::programs) rows.push_back({p.name, ordinary_shader::vertex, p.fragment, ""});
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    zel_glsl glsl;
    set_texts(glsl, good_vertex, good_fragment);
    // Each row starts from a linked helper, so the check of linked at the end shows that a refusal
    // really unlinks it. With a fresh helper, linked would be false in any case.
    ASSERT_EQ(as_text(glsl.link()), "");
    set_texts(glsl, r.vertex_text.c_str(), r.fragment_text.c_str());
    const std::string result = as_text(glsl.link());
    EXPECT_EQ(result, r.result);
    EXPECT_EQ(result.find("OpenGL"), std::string::npos);
    EXPECT_EQ(glsl.linked, r.result.empty());
  }
}

// Ten programs such as authors write, compiled while one state loads, all link, the state's
// compiles counted with the charge of every program.
TEST_F(Glsl, TenOrdinaryProgramsLinkInOneState) {
  zel_state_budget budget;
  // Called before the first link, so that the compiles are counted by compiled_while_loading,
  // which the last check reads.
  budget.compile_load_begins();
  uint64_t expected = 0;
  const uint64_t vertex = zel_glsl_measure_text(ordinary_shader::vertex).tokens;
  // Held through pointers, so the helpers stay where they are while the vector grows, and all ten
  // programs exist at the same time.
  std::vector<std::unique_ptr<zel_glsl>> programs;
  for (int i = 0; i < 10; i++) {
    // The index wraps around, so the test makes ten links even if the table holds fewer texts.
    const ordinary_shader::program& p = ordinary_shader::programs[i % std::size(ordinary_shader::programs)];
    programs.push_back(std::make_unique<zel_glsl>());
    set_texts(*programs.back(), ordinary_shader::vertex, p.fragment);
    EXPECT_EQ(as_text(programs.back()->link(&budget)), "") << p.name << " " << i;
    EXPECT_TRUE(programs.back()->linked);
    // The vertex text is the same for all ten but is charged each time, along with the fixed
    // charge per program; sharing a text saves nothing.
    expected += vertex + zel_glsl_measure_text(p.fragment).tokens + zel_glsl_program_charge_tokens;
  }
  EXPECT_EQ(budget.compiled_while_loading(), expected);
}

// A link that waits for a frame with room is tried again with the texts it then has: an edit
// made while it waits is measured as any text is, and refused when it is beyond the bound; the
// texts it waited with are charged at their size once they compile.
TEST_F(Glsl, AWaitingLinkMeasuresTheTextsItIsGiven) {
  const std::string doubling = deep_shader::doubling_functions(11);
  const uint64_t good = zel_glsl_measure_text(good_vertex).tokens + zel_glsl_measure_text(good_fragment).tokens +
                        zel_glsl_program_charge_tokens;
  zel_state_budget budget;
  budget.compile_frame_ends(false);
  // Leaves room for 100 tokens in this frame, less than the good program is charged, so the link
  // below has to wait.
  ASSERT_EQ(budget.take_compile(zel_limits::frame_shader_tokens.value - 100), zel_state_budget::compile_now);
  zel_glsl glsl;
  set_texts(glsl, good_vertex, good_fragment);
  EXPECT_EQ(as_text(glsl.link(&budget)), zel_glsl_waiting_text);
  EXPECT_TRUE(glsl.waiting());
  // Trying again within the same full frame gives the same answer and keeps the helper waiting.
  EXPECT_EQ(as_text(glsl.link(&budget)), zel_glsl_waiting_text);
  set_texts(glsl, good_vertex, doubling.c_str());
  // The frame is still full, yet the answer is the refusal and not the waiting text: the size is
  // checked before the frame's room. A program beyond the bound would not fit a later frame
  // either, so waiting ends here.
  EXPECT_EQ(as_text(glsl.link(&budget)),
            "module||ERROR!! The program asks for " +
                std::to_string(zel_glsl_measure_text(good_vertex).tokens + zel_glsl_measure_text(doubling.c_str()).tokens) +
                ", beyond the limit shader_tokens (" + std::to_string(zel_limits::shader_tokens.value) + ")");
  EXPECT_FALSE(glsl.waiting());
  set_texts(glsl, good_vertex, good_fragment);
  EXPECT_EQ(as_text(glsl.link(&budget)), zel_glsl_waiting_text);
  budget.compile_frame_ends(false);
  // Taking 100 first in the new frame makes the final sum show that the link adds to the frame's
  // count and does not replace it.
  ASSERT_EQ(budget.take_compile(100), zel_state_budget::compile_now);
  EXPECT_EQ(as_text(glsl.link(&budget)), "");
  EXPECT_FALSE(glsl.waiting());
  EXPECT_TRUE(glsl.linked);
  // The charge appears once, at the size of the texts that compiled. The earlier attempts that
  // waited or were refused add nothing to this frame.
  EXPECT_EQ(budget.compiled_this_frame(), 100 + good);
}

TEST_F(Glsl, FailedLinksLeaveNoObjects) {
  // Counts are compared with this starting value, so objects that exist before the test do not
  // matter.
  const int before = gl_object_count();
  // Each row fails at another point and so leaves something else to clean up: the vertex shader
  // does not compile, the fragment shader fails after the vertex shader compiled, or both compile
  // and linking fails. The last row has two empty texts.
  struct attempt {
    const char* vertex;
    const char* fragment;
  } attempts[] = {
      {"void main() { gl_Position = nothing; }", good_fragment},
      {good_vertex, "void main() { gl_FragColor = nothing; }"},
      {"void helper() {}", good_fragment},
      {"", ""},
  };
  zel_glsl kept;  // one helper tried again and again, as a renderer does at every draw
  for (int round = 0; round < 25; round++) {
    for (const attempt& a : attempts) {
      set_texts(kept, a.vertex, a.fragment);
      EXPECT_NE(kept.link().size(), 0u);
      // Zeroed names matter as much as the deletion: a stale number could be given to a new
      // object, and the next link or the destructor would then delete that one.
      EXPECT_EQ(kept.program, 0u);
      EXPECT_EQ(kept.vertex_shader, 0u);
      EXPECT_EQ(kept.fragment_shader, 0u);
      zel_glsl fresh;
      set_texts(fresh, a.vertex, a.fragment);
      EXPECT_NE(fresh.link().size(), 0u);
    }
  }
  EXPECT_EQ(gl_object_count(), before);

  // A linked helper holds three objects; a relink with texts that fail deletes them.
  set_texts(kept, good_vertex, good_fragment);
  ASSERT_EQ(as_text(kept.link()), "");
  // The program and its two shaders: the shaders are kept after linking, not deleted.
  EXPECT_EQ(gl_object_count(), before + 3);
  // Remembered here because the failed link sets kept.program to 0, and the check below asks GL
  // about the old name.
  const GLuint old_program = kept.program;
  set_texts(kept, good_vertex, "void main() { gl_FragColor = nothing; }");
  EXPECT_NE(kept.link().size(), 0u);
  EXPECT_FALSE(kept.linked);
  EXPECT_FALSE(glIsProgram(old_program));
  EXPECT_EQ(kept.get_param_spec().size(), 0u);
  EXPECT_EQ(gl_object_count(), before);

  // A successful relink replaces the objects; the destructor deletes them.
  {
    zel_glsl glsl;
    set_texts(glsl, good_vertex, good_fragment);
    ASSERT_EQ(as_text(glsl.link()), "");
    // The second link must delete the first set: the count stays at 3 more than before, where a
    // leak would make it 6.
    ASSERT_EQ(as_text(glsl.link()), "");
    EXPECT_EQ(gl_object_count(), before + 3);
  }
  EXPECT_EQ(gl_object_count(), before);
}

// The one failure that leaves a linked helper as it was. The check for support comes before the
// old objects are touched, so the texts that could not compile are not even tried.
TEST_F(Glsl, WithoutShaderSupportNothingChanges) {
  zel_glsl glsl;
  set_texts(glsl, good_vertex, good_fragment);
  ASSERT_EQ(as_text(glsl.link()), "");
  const GLuint program = glsl.program;
  const GLboolean saved = GLEW_ARB_fragment_shader;
  // GLEW_ARB_fragment_shader reads this variable, which the whole process shares. It is put back
  // right after the link and before any check, so a failing check cannot leave support switched
  // off for later tests.
  __GLEW_ARB_fragment_shader = GL_FALSE;
  set_texts(glsl, "broken", "broken");
  const std::string result = as_text(glsl.link());
  __GLEW_ARB_fragment_shader = saved;
  EXPECT_EQ(result, "module||Error! No GLSL hardware support!");
  EXPECT_TRUE(glsl.linked);
  EXPECT_EQ(glsl.program, program);
  EXPECT_TRUE(glIsProgram(program));
  EXPECT_EQ(glsl.uniform_list.size(), 1u);
}

TEST_F(Glsl, AnUnlinkedHelperOnlyMakesUnitZeroActive) {
  zel_glsl glsl;
  // Unit 2 is chosen because it differs from the default: had unit 0 been active from the start,
  // the checks could not tell whether either call changed it.
  glActiveTexture(GL_TEXTURE2);
  glsl.set_uniforms();
  EXPECT_EQ(zel_gl_get_int(GL_ACTIVE_TEXTURE), GL_TEXTURE2);
  glsl.unset_uniforms();
  EXPECT_EQ(zel_gl_get_int(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
}

}  // namespace
