// A shader module as the render modules use the GLSL helper, inside a real component graph: the
// shader's uniforms become the component's input parameters, values set as text reach GL, and a
// change of a shader text relinks and re-declares the inputs (or, when the new text fails, leaves
// them as they were and reports the failure).
#include <gtest/gtest.h>

#include <string>

#include "glsl_test_support.h"
#include "graph/zel_param_spec.h"
#include "graph_test_support.h"
#include "module/zel_module.h"
#include "zel_gl_rig.h"

using namespace gt;

namespace {

const char* const vertex_text = "attribute vec3 corner; void main() { gl_Position = vec4(corner, 1.0); }";
const char* const fragment_text =
    "uniform vec4 colour; uniform float gain; uniform float unset_gain;\n"
    "void main() { gl_FragColor = colour * gain + vec4(unset_gain); }";

// The shader module: its texts are input parameters, its uniforms follow them.
class shader_module : public test_module {
public:
  zel_glsl glsl;
  zel_string link_result;
  zel_module_param_string* vertex_param = nullptr;
  zel_module_param_string* fragment_param = nullptr;

  shader_module() {
    glsl.vertex_program = vertex_text;
    glsl.fragment_program = fragment_text;
    link_result = glsl.link();
    declare = [](test_module* t, zel_module_param_list& in, zel_module_param_list&) {
      static_cast<shader_module*>(t)->declare_inputs(in);
    };
    test_module::redeclare_in = [](test_module* t, zel_module_param_list& in) {
      static_cast<shader_module*>(t)->declare_inputs(in);
    };
  }

  void declare_inputs(zel_module_param_list& in) {
    in.create(ZEL_PARAM_RENDER, "render_in", false, false);
    vertex_param = static_cast<zel_module_param_string*>(in.create(ZEL_PARAM_STRING, "vertex_program", false, false));
    vertex_param->set(glsl.vertex_program, 0);
    fragment_param =
        static_cast<zel_module_param_string*>(in.create(ZEL_PARAM_STRING, "fragment_program", false, false));
    fragment_param->set(glsl.fragment_program, 0);
    glsl.declare_params(in);
  }

  void module_info(zel_module_info* info) override {
    in_spec = zel_string("render_in:render,vertex_program:string,fragment_program:string") + glsl.get_param_spec();
    test_module::module_info(info);
  }

  void param_set_notify(const zel_string& name) override {
    if (!(name == zel_string("vertex_program")) && !(name == zel_string("fragment_program"))) return;
    glsl.vertex_program = vertex_param->value_current[0];
    glsl.fragment_program = fragment_param->value_current[0];
    const zel_string result = glsl.link();
    if (result.size() == 0) {
      message = "module||ok";
      zel_module::redeclare_in = true;
    } else {
      message = result;
    }
  }

  // One draw as the render modules make it.
  void draw() {
    if (glsl.linked) glUseProgram(glsl.program);
    glsl.set_uniforms();
    if (glsl.linked) {
      glsl.unset_uniforms();
      glUseProgram(0);
    }
  }
};

class GlslModule : public zel_gl_test {
protected:
  test_engine e;
  zel_comp* c = nullptr;
  shader_module* m = nullptr;

  void SetUp() override {
    zel_gl_test::SetUp();
    e.registry.factories["render;shader"] = [] { return new shader_module; };
    c = e.create("render;shader", "s");
    ASSERT_NE(c, nullptr);
    m = static_cast<shader_module*>(c->module);
    ASSERT_EQ(as_text(m->link_result), "");
  }
  void TearDown() override {
    e.remove(zel_string("s"));
    zel_gl_test::TearDown();
  }

  // The value GL holds for a uniform right after the module's set_uniforms.
  std::vector<float> uploaded(const char* name, int count) {
    glUseProgram(m->glsl.program);
    m->glsl.set_uniforms();
    std::vector<float> v = uniform_floats(m->glsl.program, name, count);
    m->glsl.unset_uniforms();
    glUseProgram(0);
    return v;
  }
};

TEST_F(GlslModule, UniformsBecomeInputParameters) {
  zel_string raw = m->in_spec;
  const std::string spec = as_text(c->in_param_spec);
  EXPECT_EQ(spec, as_text(process_module_param_spec(raw)));
  EXPECT_EQ(spec.rfind("render_in:render,vertex_program:string,fragment_program:string,uniforms:complex{", 0), 0u)
      << spec;
  for (const char* name : {"colour", "gain", "unset_gain", "corner"}) {
    zel_engine_param* p = e.in("s", name);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(p->module_param, m->glsl.uniform_map.count(zel_string(name))
                                   ? m->glsl.uniform_map.at(zel_string(name))->module_param
                                   : m->glsl.attribute_map.at(zel_string(name))->module_param);
  }
  EXPECT_EQ(e.in("s", "colour")->module_param->type, ZEL_PARAM_FLOAT4);
  EXPECT_EQ(e.in("s", "corner")->module_param->type, ZEL_PARAM_FLOAT3_ARRAY);
}

TEST_F(GlslModule, ValuesSetAsTextReachGl) {
  e.in("s", "colour")->set_string(zel_string("0.25,0.5,0.75,1"));
  e.in("s", "gain")->set_string(zel_string("2"));
  EXPECT_EQ(uploaded("colour", 4), std::vector<float>({0.25f, 0.5f, 0.75f, 1.0f}));
  EXPECT_EQ(uploaded("gain", 1), std::vector<float>({2.0f}));
  // Never set: the graph gave it zeroed storage, so GL gets 0.
  EXPECT_TRUE(m->glsl.uniform_map.at(zel_string("unset_gain"))->module_param->valid);
  EXPECT_EQ(uploaded("unset_gain", 1), std::vector<float>({0.0f}));
}

TEST_F(GlslModule, ANewShaderTextRedeclaresTheInputs) {
  e.in("s", "fragment_program")->set_string(zel_string("uniform vec3 tint; void main() { gl_FragColor = vec4(tint, 1.0); }"));
  m->param_set_notify(zel_string("fragment_program"));
  EXPECT_EQ(as_text(m->message), "module||ok");
  ASSERT_TRUE(m->zel_module::redeclare_in);
  m->zel_module::redeclare_in = false;
  c->re_init_in_params();  // what the engine does for a module that asks for it

  EXPECT_EQ(e.in("s", "gain"), nullptr);
  ASSERT_NE(e.in("s", "tint"), nullptr);
  EXPECT_NE(as_text(c->in_param_spec).find("uniforms:complex{tint:float3}"), std::string::npos) << as_text(c->in_param_spec);
  e.in("s", "tint")->set_string(zel_string("0.5,0.25,1"));
  EXPECT_EQ(uploaded("tint", 3), std::vector<float>({0.5f, 0.25f, 1.0f}));

  // A text that does not compile: the failure becomes the status, the inputs stay.
  e.in("s", "fragment_program")->set_string(zel_string("void main() { gl_FragColor = broken; }"));
  m->param_set_notify(zel_string("fragment_program"));
  EXPECT_EQ(as_text(m->message).rfind("module||Fragment program compilation failed.", 0), 0u) << as_text(m->message);
  EXPECT_FALSE(m->zel_module::redeclare_in);
  EXPECT_NE(e.in("s", "tint"), nullptr);
  EXPECT_FALSE(m->glsl.linked);
  m->draw();  // nothing to use, nothing breaks
  EXPECT_EQ(zel_gl_get_int(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
}

}  // namespace
