// The GLSL helper on a context that reports OpenGL 1.5 (Mesa's version override, set before the
// context is made): the program is built, queried, fed and deleted with the ARB shader-object
// calls only, since the OpenGL 2.0 entry points are not there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "glsl_test_support.h"
#include "zel_gl_rig.h"

namespace {

// Before main, so before the rig opens the context.
const int version_override = setenv("MESA_GL_VERSION_OVERRIDE", "1.5", 1);

// Fixture that stops each test in SetUp unless the context really reports 1.5 with the three ARB
// extensions, so a passing test cannot have run on a newer context.
class GlslArb : public zel_gl_test {
protected:
  void SetUp() override {
    ASSERT_EQ(version_override, 0);
    // The base SetUp has to come first: glGetString and the GLEW flags below mean something only
    // once a context is current.
    zel_gl_test::SetUp();
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    ASSERT_EQ(std::strncmp(version, "1.5", 3), 0) << version;
    ASSERT_FALSE(GLEW_VERSION_2_0);
    ASSERT_TRUE(GLEW_ARB_shader_objects && GLEW_ARB_vertex_shader && GLEW_ARB_fragment_shader);
  }
  void TearDown() override {
    glUseProgramObjectARB(0);
    zel_gl_test::TearDown();
  }
};

// Shader and program objects among the first names, asked the ARB way (an unknown name is an
// error, which is cleared).
int arb_object_count() {
  int count = 0;
  // Only names 1 to 4095 are probed, so the result is useful as a difference between two calls,
  // not as an absolute total.
  for (GLuint n = 1; n < 4096; n++) {
    GLint type = 0;
    glGetObjectParameterivARB(n, GL_OBJECT_TYPE_ARB, &type);
    // glGetError also clears the error an unknown name raised, so the next name starts clean; type
    // stays 0 when the query fails.
    if (glGetError() == GL_NO_ERROR && type != 0) count++;
  }
  return count;
}

// The query writes as many components as the uniform has, whatever count says. The buffer
// therefore holds 16, enough for a mat4, and is cut to count afterwards; a failed query leaves
// zeros.
std::vector<float> arb_floats(GLuint program, const char* name, int count) {
  std::vector<float> v(16, 0.0f);
  glGetUniformfvARB(program, glGetUniformLocationARB(program, name), v.data());
  v.resize(count);
  return v;
}

std::vector<int> arb_ints(GLuint program, const char* name, int count) {
  std::vector<int> v(16, 0);
  glGetUniformivARB(program, glGetUniformLocationARB(program, name), v.data());
  v.resize(count);
  return v;
}

// Both mains use every declared input, because the linker may drop unused ones and the counts of 5
// uniforms and 2 attributes would then fail.
const char* const vertex = "attribute vec3 p; attribute float w; uniform vec3 offset;\n"
                           "void main() { gl_Position = vec4(p * w + offset, 1.0); }";
const char* const fragment = "uniform vec4 colour; uniform float gain; uniform int steps; uniform sampler2D tex;\n"
                             "void main() { gl_FragColor = colour * gain * float(steps) + texture2D(tex, vec2(0.5)); }";

TEST_F(GlslArb, LinksQueriesAndUploadsWithTheArbCalls) {
  ASSERT_EQ(glCreateShader, nullptr);  // nothing of 2.0 to fall back on
  const int before = arb_object_count();
  {
    zel_glsl glsl;
    set_texts(glsl, vertex, fragment);
    ASSERT_EQ(as_text(glsl.link()), "");
    // Three objects: the vertex shader, the fragment shader and the program.
    EXPECT_EQ(arb_object_count(), before + 3);
    EXPECT_EQ(glsl.uniform_list.size(), 5u);
    EXPECT_EQ(glsl.attribute_list.size(), 2u);
    const std::string spec = as_text(glsl.get_param_spec());
    for (const char* item : {"offset:float3", "colour:float4", "gain:float", "steps:float", "tex:texture"})
      EXPECT_NE(spec.find(item), std::string::npos) << spec;
    EXPECT_NE(spec.find("},attributes:complex{"), std::string::npos);
    EXPECT_NE(spec.find("p:float3_array"), std::string::npos);
    EXPECT_NE(spec.find("w:float"), std::string::npos);

    zel_module_param_list in;
    glsl.declare_params(in);
    // The 5 uniforms plus the 2 attributes, p and w.
    EXPECT_EQ(in.params.size(), 7u);
    set_floats<ZEL_PARAM_FLOAT3>(glsl, "offset", {1.0f, 2.0f, 3.0f});
    set_floats<ZEL_PARAM_FLOAT4>(glsl, "colour", {0.5f, 0.25f, 0.125f, 1.0f});
    set_float(glsl, "gain", 1.5f);
    // The int uniform is exposed as a float parameter: 4.0 goes in here and is read back below as
    // the integer 4.
    set_float(glsl, "steps", 4.0f);
    zel_texture t;
    make_small_texture(t, 90);
    set_texture(glsl, "tex", &t);

    // Uniform uploads act on the current program, so it must be bound before set_uniforms.
    glUseProgramObjectARB(glsl.program);
    glsl.set_uniforms();
    EXPECT_EQ(arb_floats(glsl.program, "offset", 3), std::vector<float>({1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(arb_floats(glsl.program, "colour", 4), std::vector<float>({0.5f, 0.25f, 0.125f, 1.0f}));
    EXPECT_EQ(arb_floats(glsl.program, "gain", 1), std::vector<float>({1.5f}));
    EXPECT_EQ(arb_ints(glsl.program, "steps", 1), std::vector<int>({4}));
    // A sampler uniform holds a texture unit, not a texture name: unit 0 here, while the next
    // check looks at the name bound to the active unit.
    EXPECT_EQ(arb_ints(glsl.program, "tex", 1), std::vector<int>({0}));
    EXPECT_EQ((GLuint)zel_gl_get_int(GL_TEXTURE_BINDING_2D), t.texture_info->gl_name);
    glsl.unset_uniforms();
    // OpenGL keeps a deleted program alive while it is current, so it is unbound before the relink
    // and the count that follows.
    glUseProgramObjectARB(0);

    // A relink deletes the old objects with the calls that made them.
    ASSERT_EQ(as_text(glsl.link()), "");
    EXPECT_EQ(arb_object_count(), before + 3);
  }
  // So does the destructor.
  EXPECT_EQ(arb_object_count(), before);
}

TEST_F(GlslArb, FailedLinksLeaveNoObjects) {
  const int before = arb_object_count();
  zel_glsl glsl;
  for (int round = 0; round < 20; round++) {
    set_texts(glsl, "void main() { gl_Position = nothing; }", fragment);
    const std::string v = as_text(glsl.link());
    // rfind with position 0 matches only at the start, giving 0 for a matching prefix; the
    // driver's own text after it is free to vary.
    EXPECT_EQ(v.rfind("module||Vertex program compilation failed.\n\nThe message from OpenGL was:", 0), 0u) << v;
    set_texts(glsl, vertex, "void main() { gl_FragColor = nothing; }");
    const std::string f = as_text(glsl.link());
    EXPECT_EQ(f.rfind("module||Fragment program compilation failed.\n\nThe message from OpenGL was:", 0), 0u) << f;
    // This shader compiles, but without a main the program cannot link, which reaches the third
    // failure stage.
    set_texts(glsl, "void helper() {}", fragment);
    const std::string l = as_text(glsl.link());
    EXPECT_EQ(l.rfind("module||Linking failed.\nThe message from OpenGL was:\n", 0), 0u) << l;
    EXPECT_FALSE(glsl.linked);
  }
  // glsl is still alive here, so the unchanged count shows that link itself cleaned up after each
  // failure, not the destructor.
  EXPECT_EQ(arb_object_count(), before);
}

}  // namespace
