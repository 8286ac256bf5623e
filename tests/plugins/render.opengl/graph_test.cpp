// The modules as components of a real graph: the output screen and render chains pulled by the
// component graph, with a few test modules that draw and that feed values. What the graph adds is
// when each module is activated and when a connected input arrives.
#include <string>
#include <vector>

#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "graph/zel_graph_host.h"
#include "module/zel_module_list.h"
#include "render_opengl_test.h"
#include "test_modules.h"

std::vector<sighting> sightings;

namespace {

// The part of an engine that components need: the registry, and frames that prepare the output
// components and then reset every component's frame state.
class graph_host : public zel_graph_host {
 public:
  zel_module_list registry{test_libraries, 3};
  std::vector<zel_comp*> components;

  graph_host() { registry.init(); }
  ~graph_host() override
  {
    while (!components.empty()) {
      zel_comp* c = components.back();
      components.pop_back();
      c->in_parameters->unalias_aliased();
      c->out_parameters->unalias_aliased();
      c->unload_module();
      delete c;
    }
    registry.destroy();
  }

  zel_module_list_abs* get_module_list() override { return &registry; }
  int get_engine_info_state() override { return 0; }
  float get_frame_elapsed_time() override { return 0; }
  bool get_render_hint_module_output_only() override { return false; }

  zel_comp* create(const char* identifier, const char* name)
  {
    zel_comp* c = new zel_comp;
    c->engine = this;
    c->name = name;
    c->module_identifier = identifier;
    components.push_back(c);
    EXPECT_TRUE(c->load_module(identifier, nullptr)) << identifier;
    return c;
  }

  static void connect(zel_comp* to, const char* input, zel_comp* from, const char* output = "render_out")
  {
    zel_engine_param* d = to->in_parameters->get_by_name(input);
    zel_engine_param* s = from->out_parameters->get_by_name(output);
    ASSERT_TRUE(d && s) << input << " " << output;
    ASSERT_GE(d->connect(s), 0);
  }

  static void set(zel_comp* c, const char* input, const char* text)
  {
    zel_engine_param* p = c->in_parameters->get_by_name(input);
    ASSERT_NE(p, nullptr) << input;
    p->set_string(text);
  }

  void frame()
  {
    for (zel_comp* c : components)
      if (c->module_info->output) c->prepare();
    for (zel_comp* c : components) {
      c->ran_since_reset = false;
      c->frame_state = 0;
    }
  }
};

}  // namespace

class render_opengl_graph_test : public render_opengl_test {
 protected:
  void SetUp() override
  {
    render_opengl_test::SetUp();
    sightings.clear();
  }
};

TEST_F(render_opengl_graph_test, screen_with_nothing_connected_touches_nothing)
{
  graph_host host;
  host.create("outputs;screen", "screen0");
  const cache_snapshot before(*gs);
  std::vector<std::string> calls = gl_recorder::during([&] { host.frame(); });
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(cache_snapshot(*gs) == before);
}

TEST_F(render_opengl_graph_test, chain_module_with_nothing_below_it_is_never_activated)
{
  graph_host host;
  zel_comp* screen = host.create("outputs;screen", "screen0");
  zel_comp* blend = host.create("renderers;opengl_modifiers;blend_mode", "blend");
  graph_host::connect(screen, "screen", blend);
  graph_host::set(blend, "source_blend", "1");
  static_cast<zel_module_param_render*>(blend->in_parameters->get_by_name("render_in")->module_param)->set(5, 0);
  gl_recorder::start();
  host.frame();
  gl_recorder::stop();
  // Only the screen's own blend call: the blend module made none.
  EXPECT_EQ(gl_recorder::count("glBlendFunc"), 1u);
  EXPECT_EQ(gs->blend_src, 6);
  // Its render_out still carries render_in's value to the screen.
  zel_module_param_render* out =
      static_cast<zel_module_param_render*>(blend->out_parameters->get_by_name("render_out")->module_param);
  EXPECT_EQ(out->value_current[0], 5);
}

TEST_F(render_opengl_graph_test, silent_screen_draws_its_chain_without_a_gl_call_of_its_own)
{
  graph_host host;
  zel_comp* screen = host.create("outputs;screen", "screen0");
  zel_comp* draw = host.create("test;draw", "draw");
  graph_host::connect(screen, "screen", draw);
  graph_host::set(screen, "opengl_silent", "1");
  host.frame();  // the value set from text is there from the first pull on
  std::vector<std::string> calls = gl_recorder::during([&] { host.frame(); });
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(sightings.size(), 2u);
}

TEST_F(render_opengl_graph_test, a_chain_module_feeding_two_consumers_applies_its_state_for_each)
{
  graph_host host;
  zel_comp* screen = host.create("outputs;screen", "screen0");
  zel_comp* left = host.create("renderers;opengl_modifiers;depth_function", "left");
  zel_comp* right = host.create("renderers;opengl_modifiers;depth_function", "right");
  zel_comp* width = host.create("renderers;opengl_modifiers;gl_line_width", "width");
  zel_comp* draw = host.create("test;draw", "draw");
  graph_host::connect(screen, "screen", left);
  graph_host::connect(screen, "screen", right);
  graph_host::connect(left, "render_in", width);
  graph_host::connect(right, "render_in", width);
  graph_host::connect(width, "render_in", draw);
  graph_host::set(left, "depth_func", "7");
  graph_host::set(right, "depth_func", "3");
  graph_host::set(width, "width", "4");
  host.frame();
  ASSERT_EQ(sightings.size(), 2u);
  // Left then right, each time inside the line width module's own activation.
  EXPECT_EQ(sightings[0].depth_func, GL_ALWAYS);
  EXPECT_EQ(sightings[1].depth_func, GL_LEQUAL);
  EXPECT_EQ(sightings[0].line_width, 4.0f);
  EXPECT_EQ(sightings[1].line_width, 4.0f);
  EXPECT_EQ(gs->line_width, 1.0f);
  EXPECT_EQ(gs->depth_function, 1);
  EXPECT_TRUE(mirror_holds());
}

TEST_F(render_opengl_graph_test, inputs_made_after_render_in_arrive_one_pull_late)
{
  graph_host host;
  zel_comp* screen = host.create("outputs;screen", "screen0");
  zel_comp* width = host.create("renderers;opengl_modifiers;gl_line_width", "width");
  zel_comp* depth = host.create("renderers;opengl_modifiers;depth_function", "depth");
  zel_comp* draw = host.create("test;draw", "draw");
  zel_comp* count = host.create("test;count", "count");
  graph_host::connect(screen, "screen", width);
  graph_host::connect(width, "render_in", depth);
  graph_host::connect(depth, "render_in", draw);
  graph_host::connect(width, "width", count, "f");
  graph_host::connect(depth, "depth_func", count, "i");
  for (int frame = 1; frame <= 4; frame++) host.frame();
  ASSERT_EQ(sightings.size(), 4u);
  const GLenum table[8] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  // The width is created after render_in: frame n draws with the width of frame n - 1 (the
  // default 1 first). The depth function is created before it: frame n draws with n.
  const float widths[4] = {1, 1, 2, 3};
  for (int n = 0; n < 4; n++) {
    SCOPED_TRACE(n);
    EXPECT_EQ(sightings[n].line_width, widths[n]);
    EXPECT_EQ(sightings[n].depth_func, (GLint)table[n + 1]);
  }
}

TEST_F(render_opengl_graph_test, texture_bind_draws_with_the_texture_of_the_previous_pull)
{
  graph_host host;
  zel_comp* screen = host.create("outputs;screen", "screen0");
  zel_comp* bind = host.create("texture;opengl;texture_bind", "bind");
  zel_comp* draw = host.create("test;draw", "draw");
  zel_comp* texture = host.create("test;texture", "tex");
  graph_host::connect(screen, "screen", bind);
  graph_host::connect(bind, "render_in", draw);
  graph_host::connect(bind, "tex_in", texture, "texture");
  host.frame();
  host.frame();
  ASSERT_EQ(sightings.size(), 2u);
  EXPECT_EQ(sightings[0].texture, 0);
  const GLuint name = static_cast<test_texture*>(texture->module)->texture.texture_info->gl_name;
  EXPECT_NE(name, 0u);
  EXPECT_EQ(sightings[1].texture, (GLint)name);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_TRUE(mirror_holds());
}

TEST_F(render_opengl_graph_test, screen_camera_light_and_material_render_a_lit_quad)
{
  use_framebuffer(16, 16);
  graph_host host;
  zel_comp* screen = host.create("outputs;screen", "screen0");
  zel_comp* camera = host.create("renderers;opengl_modifiers;cameras;target_camera", "camera");
  zel_comp* light = host.create("renderers;opengl_modifiers;light_directional", "light");
  zel_comp* material = host.create("renderers;opengl_modifiers;material_param", "material");
  zel_comp* draw = host.create("test;draw", "draw");
  graph_host::connect(screen, "screen", camera);
  graph_host::connect(camera, "render_in", light);
  graph_host::connect(light, "render_in", material);
  graph_host::connect(material, "render_in", draw);
  graph_host::set(screen, "clear_color", "0,0,0.5,1");
  graph_host::set(light, "enabled", "1");
  graph_host::set(material, "ambient_reflectance", "0,0,0,1");
  graph_host::set(material, "diffuse_reflectance", "1,0.5,0,1");
  host.frame();
  // Face on to the light: the diffuse colour alone, over the whole frame (a quad of side 2 seen
  // from 1 away with a field of view of 90 degrees).
  for (int xy : {1, 8, 14}) {
    std::array<int, 4> p = pixel(xy, xy);
    EXPECT_NEAR(p[0], 255, 1);
    EXPECT_NEAR(p[1], 128, 1);
    EXPECT_NEAR(p[2], 0, 1);
  }
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  EXPECT_TRUE(mirror_holds());

  // Moved back, the quad covers the middle only; the rest is the clear colour.
  graph_host::set(camera, "position", "0,0,3");
  host.frame();
  std::array<int, 4> middle = pixel(8, 8), corner = pixel(0, 0);
  EXPECT_NEAR(middle[0], 255, 1);
  EXPECT_EQ(corner, (std::array<int, 4>{0, 0, 128, 255}));
}
