// The shader module on the GL rig inside a real engine: a shader file's component draws a
// render.basic rectangle through its program, its uniform is an input, program edits relink and
// redeclare, saving writes the generic loader with both texts, a broken file reports itself,
// programs such as authors write play, programs nested too deep for an ordinary stack neither
// crash nor hide their failure, what a
// state compiles while it loads is bounded, and once it plays the compiles of many edits are
// spread over frames, each module drawing with its previous program until its turn.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/zel_command_buffer_broker.h"
#include "core/zel_engine.h"
#include "core/zel_engine_clock.h"
#include "core/zel_module_engine_info.h"
#include "foundation/zel_base64.h"
#include "gl_module_test.h"
#include "glsl_test_support.h"
#include "library_engine_rig.h"
#include "zel_deep_shader_texts.h"
#include "zel_glsl/zel_glsl_program_edit.h"
#include "zel_glsl/zel_glsl_text_bound.h"
#include "zel_ordinary_shader_texts.h"
#include "zel_render_glsl_files.h"
#include "zel_render_glsl_module.h"

ZEL_MODULE_LIBRARY_DECLARE(render_basic);

using namespace glsl_test;

namespace {

constexpr int W = 64;

const char* const paint_shader =
    "void main(void)\n{\n  gl_Position = ftransform();\n}\n"
    "*****\n"
    "uniform vec4 paint;\nvoid main(void)\n{\n  gl_FragColor = paint;\n}\n";
// The vertex program of paint_shader.
std::string paint_shader_vertex() { return std::string(paint_shader).substr(0, std::string(paint_shader).find("*****")); }
const char* const broken_shader = "void main(void) { gl_Position = ftransform(); }\n*****\nvoid main(void) { oops }\n";

// An engine over the test modules (screen0 among them), the shader library and render.basic,
// with its own plugin configuration folder.
class shader_engine {
 public:
  explicit shader_engine(const std::string& config)
      : table_{{"test", zel_test::rig_library_cm, zel_test::rig_library_dm, zel_test::rig_library_nm},
               {"render.glsl", zel_module_render_glsl_cm, zel_module_render_glsl_dm, zel_module_render_glsl_nm},
               {"render.basic", zel_module_render_basic_cm, zel_module_render_basic_dm, zel_module_render_basic_nm}},
        registry(table_, 3, zel_string(config.c_str()))
  {
    registry.init();
    clock.time = 10.0;
    engine.reset(new zel_engine(&registry, &clock));
    engine->start();
  }
  ~shader_engine()
  {
    engine.reset();
    registry.destroy();
  }

  std::vector<std::string> run(const std::vector<std::string>& lines)
  {
    zel_command_queue in, out;
    for (const std::string& l : lines) in.add_raw(zel_string(l.c_str()));
    engine->process_message_queue(&in, &out, false, true, 0.0f);
    // As a frame's commands end: what modules asked of the engine in their draws (inputs
    // declared again) is done, and their messages told.
    engine->process_frame_commands(nullptr, &out, 0.0f);
    std::vector<std::string> replies;
    while (zel_command_s* c = out.pop()) {
      replies.push_back(str(c->raw_line));
      delete c;
    }
    return replies;
  }
  // The chain screen0 <- shader <- rect.
  void build(const std::string& shader_module)
  {
    replies = run({"component_create " + shader_module + " shader 0 0",
                   "component_create renderers;basic;colored_rectangle rect 0 0",
                   "param_connect screen0 render shader render_out", "param_connect shader render_in rect render_out"});
  }
  void frame()
  {
    clock.advance(0.02);
    engine->render();
  }
  zel_module_glsl* shader(const std::string& name = "shader")
  {
    return static_cast<zel_module_glsl*>(engine->get_module_by_name(zel_string(name.c_str())));
  }
  // Loads a state script from a file and runs frames until it has loaded (bounded), gathering
  // the replies; false when it never loads.
  bool load(const std::string& file)
  {
    replies.clear();
    if (engine->load_state(zel_string(file.c_str()), nullptr) > 0) return false;
    for (int i = 0; i < 400; ++i) {
      for (const std::string& r : run({})) replies.push_back(r);
      frame();
      if (engine->get_modules_left_to_load() == 0 && engine->get_commands_internal_count()) return true;
    }
    return false;
  }
  zel_module_param_abs* in_param(const std::string& name)
  {
    return engine->get_in_param_by_name(zel_string("shader"), zel_string(name.c_str()));
  }
  // The decoded text of the c_msg line about a component, if any.
  static std::string message_in(const std::vector<std::string>& lines, const std::string& component = "shader")
  {
    const std::string head = "c_msg " + component + " ";
    for (const std::string& l : lines)
      if (l.compare(0, head.size(), head) == 0) return str(base64_decode(zel_string(l.substr(head.size()).c_str())));
    return "";
  }

  std::vector<std::string> replies;

 private:
  zel_module_library table_[3];

 public:
  zel_module_list registry;
  zel_engine_manual_clock clock;
  std::unique_ptr<zel_engine> engine;
};

class shader_module_gl : public gl_module_test {
 protected:
  void SetUp() override
  {
    gl_module_test::SetUp();
    use_framebuffer(W, W);
    gs->polygon_mode_set(0, 2);
    gs->polygon_mode_set(1, 2);
    clear();
  }
  static void clear()
  {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  config_folder folder;
};

TEST_F(shader_module_gl, a_shader_file_draws_the_chain_with_its_uniform)
{
  folder.write("paint.glsl", paint_shader);
  shader_engine e(folder.path);
  e.build("renderers;shaders;paint");
  zel_module_glsl* m = e.shader();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->program.linked);
  EXPECT_TRUE(m->loading_done);
  ASSERT_NE(e.in_param("paint"), nullptr);
  EXPECT_EQ(e.in_param("paint")->type, ZEL_PARAM_FLOAT4);
  e.run({"param_set shader paint 0,1,0,1"});
  e.frame();
  std::array<int, 4> c = pixel(32, 32);
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(c[1], 255);
  EXPECT_EQ(c[2], 0);
  EXPECT_EQ(pixel(32, 2)[1], 0);  // outside the rectangle
  EXPECT_EQ(zel_gl_get_int(GL_CURRENT_PROGRAM), 0);
  EXPECT_EQ(static_cast<zel_module_param_render*>(m->render_out)->value_current[0], 0);

  // Setting a uniform does not relink; an edit of a text always does, and the uniform keeps its
  // value through the redeclaration.
  const GLuint program = m->program.program;
  e.run({"param_set shader paint 1,0,1,1"});
  EXPECT_EQ(m->program.program, program);
  const std::string fragment = "uniform vec4 paint;\nuniform float gain;\nvoid main(void)\n{\n  gl_FragColor = "
                               "vec4(paint.rgb * gain, 1.0);\n}\n";
  std::vector<std::string> replies =
      e.run({"ps64 shader fragment_program " + str(base64_encode(zel_string(fragment.c_str())))});
  EXPECT_EQ(e.message_in(replies), "module||ok");
  ASSERT_NE(e.in_param("gain"), nullptr);
  e.run({"param_set shader gain 1"});
  clear();
  e.frame();
  c = pixel(32, 32);
  EXPECT_EQ(c[0], 255);
  EXPECT_EQ(c[1], 0);
  EXPECT_EQ(c[2], 255);
  EXPECT_TRUE(mirror_holds());
}

TEST_F(shader_module_gl, saving_writes_the_generic_loader_with_both_texts)
{
  folder.write("fx/paint.glsl", paint_shader);
  shader_engine e(folder.path);
  e.build("renderers;shaders;fx;paint");
  zel_command_queue lines;
  e.engine->get_state_as_commandlist(lines);
  std::vector<std::string> text;
  while (zel_command_s* c = lines.pop()) {
    text.push_back(str(c->raw_line));
    delete c;
  }
  auto has = [&](const std::string& line) {
    for (const std::string& t : text)
      if (t == line) return true;
    return false;
  };
  bool created_as_loader = false;
  for (const std::string& t : text)
    created_as_loader |= t.rfind("component_create renderers;shaders;glsl_loader shader ", 0) == 0;
  EXPECT_TRUE(created_as_loader) << ::testing::PrintToString(text);
  zel_glsl expected;
  load_shader(expected, zel_string(folder.file("fx/paint.glsl").c_str()));
  EXPECT_TRUE(has("ps64 shader vertex_program " + str(base64_encode(expected.vertex_program))));
  EXPECT_TRUE(has("ps64 shader fragment_program " + str(base64_encode(expected.fragment_program))));
}

TEST_F(shader_module_gl, a_broken_file_reports_itself_and_the_chain_is_drawn_without_a_program)
{
  folder.write("broken.glsl", broken_shader);
  shader_engine e(folder.path);
  e.build("renderers;shaders;broken");
  zel_module_glsl* m = e.shader();
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(m->program.linked);
  EXPECT_TRUE(m->loading_done);
  EXPECT_EQ(e.message_in(e.replies).rfind("module||Fragment program compilation failed.", 0), 0u)
      << ::testing::PrintToString(e.replies);
  e.frame();
  std::array<int, 4> c = pixel(32, 32);  // the rectangle's own white
  EXPECT_EQ(c[0], 255);
  EXPECT_EQ(c[1], 255);
  EXPECT_EQ(c[2], 255);
  // A broken edit keeps the inputs; its message is the log.
  std::vector<std::string> replies = e.run({"ps64 shader vertex_program " + str(base64_encode(zel_string("nope")))});
  EXPECT_EQ(e.message_in(replies).rfind("module||Vertex program compilation failed.", 0), 0u);
  EXPECT_FALSE(m->redeclare_in);
}

// Programs such as authors write (ray marchers, domain-warped noises, a 3D noise, plasmas of
// many sines), each as a shader file: the module links it without a message and draws the
// rectangle through it with its uniforms set.
TEST_F(shader_module_gl, ordinary_programs_play)
{
  for (size_t i = 0; i < std::size(ordinary_shader::programs); i++) {
    const ordinary_shader::program& p = ordinary_shader::programs[i];
    SCOPED_TRACE(p.name);
    const std::string name = "ordinary" + std::to_string(i);
    folder.write(name + ".glsl", std::string(ordinary_shader::vertex) + "*****\n" + p.fragment);
    shader_engine e(folder.path);
    e.build("renderers;shaders;" + name);
    zel_module_glsl* m = e.shader();
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->program.linked);
    EXPECT_EQ(e.message_in(e.replies), "") << ::testing::PrintToString(e.replies);
    ASSERT_NE(e.in_param("resolution"), nullptr);
    ASSERT_NE(e.in_param("time"), nullptr);
    e.run({"param_set shader resolution " + std::to_string(W) + "," + std::to_string(W) + ",1",
           "param_set shader time 1.5"});
    clear();
    e.frame();
    // Not the rectangle's own white everywhere: the program drew it.
    bool drawn = false;
    for (int y = 8; y < W; y += 16)
      for (int x = 8; x < W; x += 16) {
        const std::array<int, 4> c = pixel(x, y);
        drawn |= c[0] != 255 || c[1] != 255 || c[2] != 255;
      }
    EXPECT_TRUE(drawn);
    EXPECT_EQ(zel_gl_get_int(GL_CURRENT_PROGRAM), 0);
  }
}

// Fragment programs nested deep, as shader files and as edits of the generic loader: the longest
// chain within the program bounds links and draws, a chain of 20,000 terms and nested macros are
// refused with the limit's message, and the chain of the rectangle is still drawn.
TEST_F(shader_module_gl, deeply_nested_programs_link_or_fail_with_the_usual_text)
{
  const std::string vertex = "void main(void)\n{\n  gl_Position = ftransform();\n}\n";
  const std::string chain = deep_shader::chain_fragment(deep_shader::longest_chain(vertex.c_str()));
  const std::string long_chain = deep_shader::chain_fragment(20000);
  const std::string macros = deep_shader::nested_macros();
  folder.write("chain.glsl", vertex + "*****\n" + chain);
  folder.write("long_chain.glsl", vertex + "*****\n" + long_chain);
  folder.write("macros.glsl", vertex + "*****\n" + macros);
  const std::string program_refused = "module||ERROR!! The program asks for ";
  const std::string too_deep = "module||ERROR!! The fragment program's nesting of expressions asks for " +
                               std::to_string(zel_glsl_measure_text(long_chain.c_str()).expression_depth) +
                               ", beyond the limit shader_expression_depth (" +
                               std::to_string(zel_limits::shader_expression_depth.value) + ")";
  const struct {
    const char* module;
    bool links;
    std::string message;  // its start
  } files[] = {{"renderers;shaders;chain", true, ""},
               {"renderers;shaders;long_chain", false, too_deep},
               {"renderers;shaders;macros", false, program_refused}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.module);
    shader_engine e(folder.path);
    e.build(f.module);
    zel_module_glsl* m = e.shader();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->program.linked, f.links);
    EXPECT_TRUE(m->loading_done);
    if (!f.links) {
      EXPECT_EQ(e.message_in(e.replies).rfind(f.message, 0), 0u) << ::testing::PrintToString(e.replies);
    }
    e.frame();
  }
  shader_engine e(folder.path);
  e.build("renderers;shaders;glsl_loader");
  zel_module_glsl* m = e.shader();
  ASSERT_NE(m, nullptr);
  e.run({"ps64 shader vertex_program " + str(base64_encode(zel_string(vertex.c_str())))});
  std::vector<std::string> replies = e.run({"ps64 shader fragment_program " + str(base64_encode(zel_string(macros.c_str())))});
  EXPECT_EQ(e.message_in(replies).rfind("module||ERROR!! The program asks for ", 0), 0u)
      << ::testing::PrintToString(replies);
  EXPECT_FALSE(m->program.linked);
  e.frame();  // the compiles so far took part of this frame's room; the chain has a frame of its own
  replies = e.run({"ps64 shader fragment_program " + str(base64_encode(zel_string(chain.c_str())))});
  EXPECT_TRUE(m->program.linked) << ::testing::PrintToString(replies);
  e.frame();
}

TEST_F(shader_module_gl, the_generic_loader_lights_with_light_zero)
{
  shader_engine e(folder.path);
  e.build("renderers;shaders;glsl_loader");
  zel_module_glsl* m = e.shader();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->init());
  EXPECT_TRUE(m->program.linked) << str(m->program.link());
  EXPECT_EQ(e.message_in(e.replies), "");
  // A white ambient light on the default material: the scene colour plus the light's ambient.
  const float ambient[4] = {1, 1, 1, 1};
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  e.frame();
  const float zero[4] = {0, 0, 0, 1};
  glLightfv(GL_LIGHT0, GL_AMBIENT, zero);
  std::array<int, 4> c = pixel(32, 32);
  // 0.2 x 0.2 scene colour + 1 x 0.2 material ambient, plus diffuse from the light straight ahead.
  EXPECT_GT(c[0], 90);
  EXPECT_EQ(c[0], c[1]);
  EXPECT_EQ(c[1], c[2]);
}

// A fragment program whose #if 0 group counts filler tokens toward the bound (the measure counts
// every group whose condition it does not evaluate) while the compiler skips it: a program of a
// chosen size that compiles fast. paint is its uniform.
std::string program_of(uint64_t tokens, const std::string& vertex, int variant = 0)
{
  const std::string head = "#if 0\n";
  const std::string tail = "#endif\nuniform vec4 paint;\nvoid main(void)\n{\n  gl_FragColor = paint * " +
                           std::to_string(variant + 1) + ".0;\n}\n";
  const uint64_t base = zel_glsl_measure_text(vertex.c_str()).tokens + zel_glsl_measure_text((head + tail).c_str()).tokens;
  std::string filler;
  for (uint64_t i = base; i < tokens; i++) filler += i % 16 == 15 ? "x\n" : "x ";
  return head + filler + "\n" + tail;
}

const char* const plain_vertex = "void main(void)\n{\n  gl_Position = ftransform();\n}\n";

// While a state loads, its compiles add up, every program with the charge for the driver's own
// work: the programs of shader files that fill state_shader_tokens all link; one program more is
// refused with the limit's message, draws without a program, and the state loads all the same.
TEST_F(shader_module_gl, what_a_state_compiles_while_it_loads_is_bounded)
{
  const uint64_t tokens = zel_limits::shader_tokens.value - 1000;  // each within the bound of one program
  folder.write("big.glsl", std::string(plain_vertex) + "*****\n" + program_of(tokens, plain_vertex));
  const uint64_t each = tokens + zel_glsl_program_charge_tokens;
  const int fit = (int)(zel_limits::state_shader_tokens.value / each);
  auto script = [&](int components) {
    // After a first section of its own, whose replies the engine keeps to itself.
    std::string text = "break\n";
    for (int i = 0; i < components; i++) text += "component_create renderers;shaders;big s" + std::to_string(i) + " 0 0\n";
    return text;
  };
  const struct {
    const char* what;
    int components;
  } states[] = {{"just within", fit}, {"one program more", fit + 1}};
  for (const auto& st : states) {
    SCOPED_TRACE(st.what);
    const std::string file = folder.path + "many_" + std::to_string(st.components) + ".state";
    std::ofstream(file) << script(st.components);
    shader_engine e(folder.path);
    ASSERT_TRUE(e.load(file));
    for (int i = 0; i < st.components; i++) {
      const std::string name = "s" + std::to_string(i);
      zel_module_glsl* m = e.shader(name);
      ASSERT_NE(m, nullptr) << name;
      EXPECT_TRUE(m->loading_done);
      if (i < fit) {
        EXPECT_TRUE(m->program.linked) << name;
        EXPECT_EQ(e.message_in(e.replies, name), "") << name;
      } else {
        EXPECT_FALSE(m->program.linked) << name;
        EXPECT_EQ(e.message_in(e.replies, name),
                  "module||ERROR!! The state's shader programs with this one asks for " +
                      std::to_string(each * (fit + 1)) + ", beyond the limit state_shader_tokens (" +
                      std::to_string(zel_limits::state_shader_tokens.value) + ")");
      }
    }
    EXPECT_EQ(e.engine->get_engine_info()->budget()->compiled_while_loading(), each * fit);
  }
}

// Once the state plays, the compiles of one frame stay within frame_shader_tokens: edits of many
// modules in one frame link a few at a time over the next frames (counted, not timed), each
// module drawing with its previous program until its turn, without a message for so short a wait.
TEST_F(shader_module_gl, compiles_after_loading_spread_over_frames)
{
  const uint64_t tokens = 10000;
  const uint64_t each = tokens + zel_glsl_program_charge_tokens;
  const int per_frame = (int)(zel_limits::frame_shader_tokens.value / each);
  ASSERT_GE(per_frame, 1);
  const int modules = 2 * per_frame + 1;
  folder.write("paint.glsl", paint_shader);
  // Every module draws a rectangle through its program.
  std::string script = "component_create renderers;basic;colored_rectangle rect 0 0\n";
  for (int i = 0; i < modules; i++) {
    const std::string name = "s" + std::to_string(i);
    script += "component_create renderers;shaders;paint " + name + " 0 0\nparam_connect screen0 render " + name +
              " render_out\nparam_connect " + name + " render_in rect render_out\n";
  }
  const std::string file = folder.path + "edits.state";
  std::ofstream(file) << script;
  shader_engine e(folder.path);
  ASSERT_TRUE(e.load(file));
  e.frame();  // the first frame after loading
  std::vector<GLuint> before;
  for (int i = 0; i < modules; i++) {
    zel_module_glsl* m = e.shader("s" + std::to_string(i));
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->program.linked);
    before.push_back(m->program.program);
  }

  // Every module gets a program of its own in one frame's commands.
  std::vector<std::string> lines;
  for (int i = 0; i < modules; i++) {
    const std::string program = program_of(tokens, plain_vertex, i);
    lines.push_back("ps64 s" + std::to_string(i) + " vertex_program " + str(base64_encode(zel_string(plain_vertex))));
    lines.push_back("ps64 s" + std::to_string(i) + " fragment_program " + str(base64_encode(zel_string(program.c_str()))));
  }
  // Each module's two edits: the vertex one links with the old fragment text, the fragment one
  // with both new texts; both count.
  std::vector<std::string> replies = e.run(lines);
  auto relinked = [&] {
    int n = 0;
    for (int i = 0; i < modules; i++) {
      zel_module_glsl* m = e.shader("s" + std::to_string(i));
      if (m->program.linked && !m->program.waiting() && m->program.fragment_program.find(zel_string("#if 0")) == 0) n++;
    }
    return n;
  };
  std::vector<int> counts{relinked()};
  for (int frame = 0; frame < modules && counts.back() < modules; frame++) {
    e.frame();
    for (const std::string& r : e.run({})) replies.push_back(r);
    counts.push_back(relinked());
  }
  EXPECT_EQ(counts.back(), modules) << ::testing::PrintToString(counts);
  // No frame (its commands and its draw) compiles more than frame_shader_tokens: the frame of the
  // edits, whose vertex edits took room too, at most as many programs as fit, and every later one
  // as many as fit and at least one while some wait.
  ASSERT_GE(counts.size(), 3u) << ::testing::PrintToString(counts);
  EXPECT_LE(counts[1], per_frame) << ::testing::PrintToString(counts);
  for (size_t f = 2; f < counts.size(); f++) {
    EXPECT_LE(counts[f] - counts[f - 1], per_frame) << ::testing::PrintToString(counts);
    EXPECT_GE(counts[f] - counts[f - 1], 1) << ::testing::PrintToString(counts);
  }
  for (int i = 0; i < modules; i++) {
    const std::string name = "s" + std::to_string(i);
    const std::string message = e.message_in(replies, name);
    EXPECT_TRUE(message == "" || message == "module||ok") << name << ": " << message;
  }
}

// A module whose edit waits keeps drawing with its previous program and its inputs.
TEST_F(shader_module_gl, a_waiting_edit_keeps_the_previous_program)
{
  folder.write("paint.glsl", paint_shader);
  shader_engine e(folder.path);
  e.build("renderers;shaders;paint");
  e.frame();
  zel_module_glsl* m = e.shader();
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(m->program.linked);
  const GLuint program = m->program.program;
  e.run({"param_set shader paint 1,0,0,1"});
  // Another module's compile takes this frame's room first.
  zel_state_budget* budget = e.engine->get_engine_info()->budget();
  ASSERT_EQ(budget->take_compile(zel_limits::frame_shader_tokens.value - 100), zel_state_budget::compile_now);
  const std::string fragment = "uniform vec4 paint;\nvoid main(void)\n{\n  gl_FragColor = paint.bgra;\n}\n";
  std::vector<std::string> replies = e.run({"ps64 shader fragment_program " + str(base64_encode(zel_string(fragment.c_str())))});
  EXPECT_EQ(e.message_in(replies), "");
  EXPECT_TRUE(m->program.waiting());
  EXPECT_TRUE(m->program.linked);
  EXPECT_EQ(m->program.program, program);
  ASSERT_NE(e.in_param("paint"), nullptr);
  clear();
  e.frame();  // drawn with the previous program, red; its compile waits until this frame is over
  EXPECT_EQ(pixel(32, 32)[0], 255);
  EXPECT_EQ(pixel(32, 32)[2], 0);
  clear();
  e.frame();  // linked now, and drawn with it after its inputs are declared again
  replies = e.run({});
  EXPECT_EQ(e.message_in(replies), "module||ok");
  EXPECT_FALSE(m->program.waiting());
  EXPECT_NE(m->program.program, program);
  e.run({"param_set shader paint 1,0,0,1"});
  clear();
  e.frame();
  EXPECT_EQ(pixel(32, 32)[0], 0);
  EXPECT_EQ(pixel(32, 32)[2], 255);  // paint.bgra
}

// A compile that keeps finding each frame's room taken (another module's large program edited
// every frame first) says so once it has waited zel_glsl_long_wait_frames, and links in the first
// frame with room.
TEST_F(shader_module_gl, a_long_wait_is_told)
{
  folder.write("paint.glsl", paint_shader);
  shader_engine e(folder.path);
  e.run({"component_create renderers;basic;colored_rectangle rect 0 0", "component_create renderers;shaders;paint a 0 0",
         "component_create renderers;shaders;paint b 0 0", "param_connect screen0 render a render_out",
         "param_connect screen0 render b render_out", "param_connect a render_in rect render_out",
         "param_connect b render_in rect render_out"});
  e.frame();
  const uint64_t large = zel_limits::shader_tokens.value - 10;  // with its charge it leaves too little room for b
  auto edit_a = [&](int variant) {
    const std::string program = program_of(large, paint_shader_vertex(), variant);
    return e.run({"ps64 a fragment_program " + str(base64_encode(zel_string(program.c_str())))});
  };
  edit_a(0);
  const std::string small = "uniform vec4 paint;\nvoid main(void)\n{\n  gl_FragColor = paint.gbra;\n}\n";
  std::vector<std::string> told = e.run({"ps64 b fragment_program " + str(base64_encode(zel_string(small.c_str())))});
  zel_module_glsl* b = e.shader("b");
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(b->program.waiting());
  int frames = 0;
  for (; frames < 2 * (int)zel_glsl_long_wait_frames && e.message_in(told, "b").empty(); frames++) {
    e.frame();
    told = edit_a(frames + 1);
    EXPECT_TRUE(b->program.waiting());
  }
  EXPECT_EQ(frames, (int)zel_glsl_long_wait_frames + 1);  // the frame of its edit, and as many more
  EXPECT_EQ(e.message_in(told, "b"), "module||The program has waited " + std::to_string(zel_glsl_long_wait_frames) +
                                         " frames to be compiled: the state's compiles fill each frame up to the "
                                         "limit frame_shader_tokens (" +
                                         std::to_string(zel_limits::frame_shader_tokens.value) + ")");
  e.frame();  // the frame of a's last edit
  e.frame();  // a frame with room
  told = e.run({});
  EXPECT_FALSE(b->program.waiting());
  EXPECT_TRUE(b->program.linked);
  EXPECT_EQ(e.message_in(told, "b"), "module||ok");
}

}  // namespace
