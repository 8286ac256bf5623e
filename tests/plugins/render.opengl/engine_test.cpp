// The libraries inside an engine: the engine's first start makes screen0 from the output module,
// values arrive by command lines, and a frame of the engine draws the state into the framebuffer.
//
// The interpreter has no component creation or connection words yet, so the components below
// screen0 join the engine's graph as component creation does, through the engine's lists.
#include "core/zel_engine.h"
#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "test_modules.h"

namespace {

class engine_with_libraries {
 public:
  zel_module_list registry{test_libraries, 3};
  zel_engine engine{&registry};
  zel_command_queue in, out;

  engine_with_libraries()
  {
    registry.init();
    engine.start();
  }
  ~engine_with_libraries()
  {
    engine.stop();
    engine.unload_state();
  }

  zel_comp* create(const char* identifier, const char* name)
  {
    zel_comp* c = new zel_comp;
    c->engine = &engine;
    c->name = name;
    c->module_identifier = identifier;
    engine.components.push_back(c);
    engine.components_by_name[c->name] = c;
    EXPECT_TRUE(c->load_module(identifier, engine.get_engine_info())) << identifier;
    if (c->module_info->output) engine.outputs.push_back(c);
    return c;
  }

  void connect(const char* to, const char* input, const char* from, const char* output = "render_out")
  {
    zel_engine_param* d = engine.get_component_by_name(to)->in_parameters->get_by_name(input);
    zel_engine_param* s = engine.get_component_by_name(from)->out_parameters->get_by_name(output);
    ASSERT_TRUE(d && s) << to << " " << input;
    ASSERT_GE(d->connect(s), 0);
  }

  void commands(const std::vector<const char*>& lines)
  {
    for (const char* l : lines) in.add_raw(zel_string(l));
    engine.process_message_queue(&in, &out, false, true, 0.0f);
  }
};

}  // namespace

class render_opengl_engine_test : public render_opengl_test {
 protected:
  void SetUp() override
  {
    render_opengl_test::SetUp();
    sightings.clear();
  }
};

TEST_F(render_opengl_engine_test, first_start_makes_screen0_of_the_output_module)
{
  engine_with_libraries e;
  zel_comp* screen = e.engine.get_component_by_name("screen0");
  ASSERT_NE(screen, nullptr);
  EXPECT_STREQ(screen->module_identifier.zero_add(), "outputs;screen");
  ASSERT_NE(screen->in_parameters->get_by_name("opengl_silent"), nullptr);
  // Nothing connected to screen: a frame draws nothing and clears nothing.
  use_framebuffer(4, 4);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  e.commands({"param_set screen0 clear_color 1,0,0,1"});
  e.engine.render();
  EXPECT_EQ(pixel(1, 1), (std::array<int, 4>{0, 255, 0, 255}));
}

TEST_F(render_opengl_engine_test, a_frame_draws_screen_camera_light_and_material)
{
  use_framebuffer(16, 16);
  engine_with_libraries e;
  e.create("renderers;opengl_modifiers;cameras;orbit_camera", "camera");
  e.create("renderers;opengl_modifiers;light_directional", "light");
  e.create("renderers;opengl_modifiers;material_param", "material");
  e.create("renderers;opengl_modifiers;gl_translate", "move");
  e.create("test;draw", "quad");
  e.connect("screen0", "screen", "camera");
  e.connect("camera", "render_in", "light");
  e.connect("light", "render_in", "material");
  e.connect("material", "render_in", "move");
  e.connect("move", "render_in", "quad");
  e.commands({"param_set screen0 clear_color 0,0,0.25,1", "param_set light enabled 1",
              "param_set material ambient_reflectance 0,0,0,1", "param_set material diffuse_reflectance 0,1,0.5,1",
              "param_set camera distance 4", "param_set move translation 0.5,0,0"});
  for (int frame = 0; frame < 2; frame++) {
    SCOPED_TRACE(frame);
    e.engine.render();
    // Seen from 4 away with a field of view of 90 degrees, the quad of side 2 moved right by a
    // half covers x from -0.125 to 0.375 of the frame's half width: pixels 7 to 10 of 16.
    std::array<int, 4> lit = pixel(9, 8), left = pixel(4, 8), right = pixel(12, 8);
    EXPECT_NEAR(lit[0], 0, 1);
    EXPECT_NEAR(lit[1], 255, 1);
    EXPECT_NEAR(lit[2], 128, 1);
    EXPECT_EQ(left, (std::array<int, 4>{0, 0, 64, 255}));
    EXPECT_EQ(right, (std::array<int, 4>{0, 0, 64, 255}));
    EXPECT_EQ(sightings.size(), (size_t)frame + 1);
    EXPECT_TRUE(mirror_holds());
  }
  // The light is off again after the chain, and the material the frame found is back.
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  EXPECT_FLOAT_EQ(gs->material_colors[1][0][0], 0.8f);

  // A silent screen draws the chain into the state it finds, without clearing.
  e.commands({"param_set screen0 opengl_silent 1"});
  e.engine.render();  // the value set reaches the next activation
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  e.engine.render();
  EXPECT_EQ(pixel(4, 8), (std::array<int, 4>{255, 255, 255, 255}));
}
