// The billboard renderer on real GL: the built-in program, programs given as texts, the point
// list's fourth coordinate, the viewport width uniform and the display list.
#include <gtest/gtest.h>

#include <cmath>

#include "mesh_render_test_support.h"

using namespace mesh_render_test;
using zel_test::str;

namespace {

// Writes each point's fourth coordinate as its red.
const char* const w_vertex =
    "varying float w;\n"
    "void main() { gl_Position = gl_ModelViewProjectionMatrix * vec4(gl_Vertex.xyz, 1.0); w = gl_Vertex.w; "
    "gl_PointSize = 3.0; }\n";
const char* const w_fragment = "varying float w;\nvoid main() { gl_FragColor = vec4(w, 0.0, 0.0, 1.0); }\n";
// Red carries the width and green the fourth coordinate. Dividing by 2560 keeps the red of a 1280
// pixel wide viewport at 0.5, well below the clamp at 1.
const char* const vx_fragment =
    "uniform float _vx;\nvarying float w;\nvoid main() { gl_FragColor = vec4(_vx / 2560.0, w, 0.0, 1.0); }\n";

class billboards_gl_test : public mesh_render_gl_test {
 protected:
  // Must stay declared before m, which is initialised from it.
  zel_test::driven_module d{zel_module_mesh_render_cm, zel_module_mesh_render_dm, 5};
  module_mesh_render_billboards* m = d.as<module_mesh_render_billboards>();
  // Null until redeclare() first runs. From then on input() searches this list and no longer looks
  // at d.in.
  std::unique_ptr<zel_module_param_list> redeclared;

  // Setting the value alone is not enough: the module learns of the new text through the
  // notification, which goes by parameter name. The tests read m->message and the program state
  // straight after this call.
  void set_text(zel_module_param_string* p, const char* text)
  {
    p->set(zel_string(text), 0);
    m->param_set_notify(p->name);
  }
  // What the component does when the module raised its flag: a fresh input list.
  void redeclare()
  {
    // A failed ASSERT returns from this helper only, and the calling test goes on. That is why
    // callers check the pointer they get from input() before using it.
    ASSERT_TRUE(m->redeclare_in);
    // Lowered here so that a second redeclare() passes only if the module has raised the flag
    // again.
    m->redeclare_in = false;
    redeclared.reset(new zel_module_param_list);
    m->redeclare_in_params(*redeclared);
  }
  // Returns null for an unknown name. Look the parameter up again after redeclare(), since the
  // search then runs over another list.
  zel_module_param_abs* input(const char* name)
  {
    zel_module_param_list& list = redeclared ? *redeclared : d.in;
    for (uint64_t i = 0; i < list.params.size(); i++)
      if (str(list.params[i]->name) == name) return list.params[i];
    return nullptr;
  }
  void use_w_program()
  {
    // The two texts arrive one after the other, so for a moment w_vertex is paired with whatever
    // fragment text was there before. Only the message after the second text counts.
    set_text(m->vertex_program, w_vertex);
    set_text(m->fragment_program, w_fragment);
    ASSERT_EQ(str(m->message), "module||ok");
    redeclare();
  }
  void draw() { m->output(m->render_out); }
};

}  // namespace

TEST_F(billboards_gl_test, the_builtin_program_links_and_declares_its_texture)
{
  ASSERT_TRUE(m->program.linked);
  zel_module_info info;
  m->module_info(&info);
  EXPECT_EQ(str(info.in_param_spec),
            "mesh_in:mesh,base_color:float4,dot_size:float,use_display_list:enum?no|yes,shader_params:complex{vertex_"
            "program:string,fragment_program:string,uniforms:complex{},attributes:complex{}}");
  zel_module_param_abs* tex = input("_tex");
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(tex->type, ZEL_PARAM_TEXTURE);
}

TEST_F(billboards_gl_test, builtin_sprites_in_the_texture_colour)
{
  auto texture = one_colour_texture({40, 200, 120, 255});
  static_cast<zel_module_param_texture*>(input("_tex"))->set(texture.get(), 0);
  auto mesh = make_mesh({{0, 0, 0.5f}}, {});
  m->mesh_in->set(mesh.get(), 0);
  draw();
  EXPECT_EQ(m->render_out->value_current[0], 1);
  const rgba p = at(0, 0);
  EXPECT_EQ(p[0], 40);
  EXPECT_EQ(p[1], 200);
  EXPECT_EQ(p[2], 120);
  // Alpha: the texture's, times min(alpha, 1) (1 this close), times 0.1.
  EXPECT_NEAR(p[3], 26, 1);
  // From here on the checks are about what drawing leaves behind: no program bound and the point
  // and texture switches off, so that the next renderer starts from plain state.
  EXPECT_EQ(zel_gl_get_int(GL_CURRENT_PROGRAM), 0);
  EXPECT_FALSE(glIsEnabled(GL_POINT_SPRITE));
  EXPECT_FALSE(glIsEnabled(GL_POINT_SMOOTH));
  EXPECT_FALSE(glIsEnabled(GL_VERTEX_PROGRAM_POINT_SIZE));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(billboards_gl_test, no_mesh_draws_nothing_and_leaves_render_out)
{
  // A default mesh_t comes with a data object, which is freed here by hand to get a mesh that
  // exists but has no data.
  mesh_t no_data;
  delete no_data.data;
  no_data.data = nullptr;
  for (mesh_t* mesh : {(mesh_t*)nullptr, &no_data}) {
    // The null round skips set() altogether, so it covers an input that was never given a value.
    // The second round covers a mesh whose data is null.
    if (mesh) m->mesh_in->set(mesh, 0);
    gl_recorder::start();
    draw();
    gl_recorder::stop();
    // Not even state calls are allowed: the renderer has to find out that there is nothing to draw
    // before it touches GL.
    EXPECT_TRUE(gl_recorder::calls().empty());
    EXPECT_EQ(m->render_out->value_current, nullptr);
    EXPECT_EQ(m->mesh, nullptr);
  }
  // A source that went away: valid cleared, pointer kept (and possibly freed).
  auto gone = make_mesh({{0, 0, 0}}, {});
  m->mesh_in->set(gone.get(), 0);
  m->mesh_in->valid = false;
  // After this the input holds a dangling pointer, so output() has to look at valid before it
  // follows the value.
  gone.reset();
  draw();
  EXPECT_EQ(m->render_out->value_current, nullptr);
}

TEST_F(billboards_gl_test, a_text_that_does_not_compile_keeps_the_inputs)
{
  // Counted before the bad text is set, to show that a failed compilation neither adds nor removes
  // inputs.
  const uint64_t inputs = d.in.params.size();
  set_text(m->vertex_program, "void main() { this is not glsl }");
  // rfind with position 0 is a "starts with" test. What follows the fixed part is not compared,
  // only printed when the check fails.
  EXPECT_EQ(str(m->message).rfind("module||Vertex program compilation failed.", 0), 0u) << str(m->message);
  EXPECT_FALSE(m->redeclare_in);
  EXPECT_FALSE(m->program.linked);
  EXPECT_EQ(d.in.params.size(), inputs);
  // Drawn without a program, as fixed-function points.
  auto mesh = make_mesh({{0, 0, 0}}, {});
  m->mesh_in->set(mesh.get(), 0);
  draw();
  EXPECT_EQ(m->render_out->value_current[0], 1);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

  set_text(m->vertex_program, w_vertex);
  set_text(m->fragment_program, vx_fragment);
  EXPECT_EQ(str(m->message), "module||ok");
  redeclare();
  // The input exists although the spec checked below leaves it out: declaring a uniform and
  // offering it to the user are separate steps.
  ASSERT_NE(input("_vx"), nullptr);
  zel_module_info info;
  m->module_info(&info);
  // Names beginning with "_" are not offered.
  EXPECT_EQ(str(info.in_param_spec).substr(str(info.in_param_spec).find("fragment_program:string")),
            "fragment_program:string,uniforms:complex{},attributes:complex{}}");
  // Both texts must come through the redeclaration unchanged, otherwise the program and the values
  // shown for it would disagree.
  EXPECT_EQ(str(m->vertex_program->value_current[0]), w_vertex);
  EXPECT_EQ(str(m->fragment_program->value_current[0]), vx_fragment);
}

TEST_F(billboards_gl_test, the_fourth_coordinate_is_the_place_in_the_list)
{
  use_w_program();
  auto mesh = make_mesh({{-0.6f, 0, 0}, {-0.2f, 0, 0}, {0.2f, 0, 0}, {0.6f, 0, 0}}, {});
  m->mesh_in->set(mesh.get(), 0);
  gl_recorder::start();
  draw();
  gl_recorder::stop();
  // Collects the fourth argument of each glVertex4f. With four points the values are i / 4, so the
  // last point gets 0.75 and not 1.
  std::vector<double> w;
  for (const gl_recorder::call& c : gl_recorder::calls())
    if (c.name == "glVertex4f") w.push_back(c.args[3].value);
  EXPECT_EQ(w, (std::vector<double>{0.0, 0.25, 0.5, 0.75}));
  const float xs[4] = {-0.6f, -0.2f, 0.2f, 0.6f};
  // Checks the same numbers at the pixels. Point 1, for example, should give 255 * 0.25 = 63.75,
  // stored as 64, which the tolerance of 1 allows.
  for (int i = 0; i < 4; i++) EXPECT_NEAR(at(xs[i], 0)[0], 255 * 0.25 * i, 1.0) << i;
}

TEST_F(billboards_gl_test, a_program_asking_for_the_viewport_width_gets_it)
{
  set_text(m->vertex_program, w_vertex);
  set_text(m->fragment_program, vx_fragment);
  redeclare();
  auto* vx = static_cast<zel_module_param_float*>(input("_vx"));
  ASSERT_NE(vx, nullptr);
  // On a 1280 x 720 viewport, a point at window pixel (16.5, 16.5), inside the small framebuffer.
  auto mesh = make_mesh({{16.5f / 640.0f - 1.0f, 16.5f / 360.0f - 1.0f, 0}}, {});
  m->mesh_in->set(mesh.get(), 0);
  // The x of about -0.974 maps to (x + 1) * 640 = 16.5, the centre of pixel column 16. The row
  // works the same way with 360.
  gs->viewport_set(0, 0, 1280, 720);
  draw();
  EXPECT_EQ(vx->value_current[0], 1280.0f);
  EXPECT_EQ(vx->value_suggestion[0], 1280.0f);
  EXPECT_NEAR(pixel(16, 16)[0], 128, 1);  // 1280 / 2560 reached the program
  gs->viewport_set(0, 0, fb, fb);
}

TEST_F(billboards_gl_test, the_display_list_is_drawn_in_the_frame_that_compiles_it)
{
  use_w_program();
  // The order matters: the first point has w = 0 and is drawn black, so the checks look at the
  // second one at x = -0.6, whose w is 1/2 and whose red is 128.
  auto mesh = make_mesh({{0.6f, 0, 0}, {-0.6f, 0, 0}}, {});
  m->mesh_in->set(mesh.get(), 0);
  m->use_display_list->set(1, 0);
  for (int frame = 0; frame < 3; frame++) {
    SCOPED_TRACE(frame);
    // Without clearing, pixels from the previous frame could hide a frame that compiled its list
    // but did not draw it.
    clear();
    mesh->timestamp++;  // new content every frame
    draw();
    ASSERT_TRUE(m->list_compiled);
    EXPECT_TRUE(glIsList(m->display_list));
    EXPECT_TRUE(lit(at(-0.6f, 0)));
    EXPECT_NEAR(at(-0.6f, 0)[0], 128, 1);
  }
  // Unchanged content: the list is called again, not rebuilt.
  const GLuint list = m->display_list;
  gl_recorder::start();
  draw();
  gl_recorder::stop();
  EXPECT_EQ(m->display_list, list);
  // The vertices already sit in the list, so replaying it sends none of them again.
  EXPECT_EQ(gl_recorder::count("glVertex4f"), 0u);

  m->use_display_list->set(0, 0);
  clear();
  draw();
  EXPECT_FALSE(m->list_compiled);
  // Asks about the saved name, since the module's own field may have changed when the list was
  // deleted.
  EXPECT_FALSE(glIsList(list));
  EXPECT_NEAR(at(-0.6f, 0)[0], 128, 1);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(billboards_gl_test, deleting_the_module_deletes_its_list)
{
  // Lives outside the block so that the name can still be queried once the module is gone.
  GLuint list = 0;
  {
    zel_test::driven_module other(zel_module_mesh_render_cm, zel_module_mesh_render_dm, 5);
    auto* b = other.as<module_mesh_render_billboards>();
    // Declared after the module and so destroyed before it: the module's destructor runs when the
    // mesh has already been freed.
    auto mesh = make_mesh({{0, 0, 0}}, {});
    b->mesh_in->set(mesh.get(), 0);
    b->use_display_list->set(1, 0);
    b->output(b->render_out);
    list = b->display_list;
    ASSERT_TRUE(glIsList(list));
  }
  EXPECT_FALSE(glIsList(list));
}
