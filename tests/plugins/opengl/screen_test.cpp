// The output module "outputs;screen" on a real context: what its activation does to GL and to the
// state cache, call by call, what it gives back afterwards, and that a silent screen touches
// nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "gl_call_recorder.h"
#include "gl_module_test.h"
#include "module_driver.h"
#include "zel_output_screen_opengl.h"

// Drives the screen module through activation and deactivation and checks three things: the GL
// calls made, the state cache gs, and the pixels. gl_recorder::during returns the calls of a
// lambda as text, so expected lists are built with text() and compared whole. Activation sets the
// start state of a frame and GL's default material; deactivation puts back the material it found.
// pull() runs a callback in the place of the render chain, between those two steps. When
// opengl_silent is 1 the chain still runs, but the module itself leaves GL and the cache alone.
ZEL_MODULE_LIBRARY_DECLARE(opengl);

using gl_recorder::E;
using gl_recorder::F;
using gl_recorder::text;

namespace {

std::unique_ptr<module_driver> make_screen()
{
  return std::unique_ptr<module_driver>(new module_driver(zel_module_opengl_cm, zel_module_opengl_dm, 0));
}

// Expected calls in the order property by property, front before back: eight for the four colours,
// then two for shininess.
std::vector<std::string> default_material_calls()
{
  std::vector<std::string> calls;
  // Each row belongs to the property at the same position in props, so the two arrays must change
  // together.
  const float values[4][4] = {{0.2f, 0.2f, 0.2f, 1}, {0.8f, 0.8f, 0.8f, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
  const GLenum props[4] = {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION};
  for (int p = 0; p < 4; p++)
    for (GLenum face : {GL_FRONT, GL_BACK})
      calls.push_back(text("glMaterialfv", {E(face), E(props[p]), F(values[p][0]), F(values[p][1]),
                                            F(values[p][2]), F(values[p][3])}));
  for (GLenum face : {GL_FRONT, GL_BACK}) calls.push_back(text("glMaterialfv", {E(face), E(GL_SHININESS), F(0)}));
  return calls;
}

}  // namespace

class opengl_screen_test : public gl_module_test {};

TEST_F(opengl_screen_test, library_offers_one_module)
{
  EXPECT_EQ(zel_module_opengl_nm(nullptr), 1u);
  for (uint64_t index : {1u, 2u, 29u, 1000u}) EXPECT_EQ(zel_module_opengl_cm(index, nullptr), nullptr);
  zel_module* m = zel_module_opengl_cm(0, nullptr);
  ASSERT_NE(m, nullptr);
  // These are the values straight after creation. Inside a driver loading_done is already true, as
  // the next test expects.
  EXPECT_EQ(m->param_updates, 1);
  EXPECT_FALSE(m->loading_done);
  EXPECT_FALSE(m->redeclare_in);
  EXPECT_FALSE(m->redeclare_out);
  EXPECT_EQ(m->engine_info, nullptr);
  // The module has to survive this call, since the last line destroys it with its own index.
  zel_module_opengl_dm(m, 1);  // another index destroys nothing
  zel_module_opengl_dm(nullptr, 0);
  zel_module_opengl_dm(m, 0);
}

TEST_F(opengl_screen_test, description_and_inputs)
{
  auto screen = make_screen();
  const zel_module_info& info = screen->info;
  EXPECT_STREQ(info.identifier.zero_add(), "outputs;screen");
  // The spec names three inputs, while four are created: opengl_silent is left out of it.
  EXPECT_STREQ(info.in_param_spec.zero_add(),
               "screen:render,gamma_correction:float?max=4&min=0&nc=1,clear_color:float4");
  EXPECT_EQ(info.out_param_spec.size(), 0u);
  EXPECT_STREQ(info.component_class.zero_add(), "screen");
  EXPECT_EQ(info.output, 1);
  EXPECT_FALSE(info.tunnel);
  EXPECT_TRUE(screen->module->loading_done);

  // Creation order decides when each input arrives: the chain first, then the others.
  struct expected_input {
    const char* name;
    int type;
    // Expected run_activate_offscreen, which is true for the render chain alone.
    bool offscreen;
  };
  const expected_input inputs[] = {{"screen", ZEL_PARAM_RENDER, true},
                                   {"opengl_silent", ZEL_PARAM_INT, false},
                                   {"gamma_correction", ZEL_PARAM_FLOAT, false},
                                   {"clear_color", ZEL_PARAM_FLOAT4, false}};
  // Stops here on a wrong count, because the loop below reads four elements by index.
  ASSERT_EQ(screen->in.params.size(), 4u);
  EXPECT_EQ(screen->out.params.size(), 0u);
  for (int i = 0; i < 4; i++) {
    zel_module_param_abs* p = screen->in.params.elements[i];
    EXPECT_STREQ(p->name.zero_add(), inputs[i].name);
    EXPECT_EQ(p->type, inputs[i].type) << inputs[i].name;
    EXPECT_EQ(p->run_activate_offscreen, inputs[i].offscreen) << inputs[i].name;
  }
  EXPECT_EQ(screen->in_as<ZEL_PARAM_INT>("opengl_silent")->value_default[0], 0);
  EXPECT_EQ(screen->in_as<ZEL_PARAM_FLOAT>("gamma_correction")->value_default[0], 1.0f);
  const float* clear = screen->in_as<ZEL_PARAM_FLOAT4>("clear_color")->value_default;
  EXPECT_EQ(clear[0], 0.0f);
  EXPECT_EQ(clear[1], 0.0f);
  EXPECT_EQ(clear[2], 0.0f);
  EXPECT_EQ(clear[3], 1.0f);
}

TEST_F(opengl_screen_test, activation_makes_the_calls_of_the_frame_start_in_order)
{
  auto screen = make_screen();
  // These values are exact in binary floating point, so their text matches without rounding.
  screen->set("clear_color", {0.25, 0.5, 0.75, 1.0});
  std::vector<std::string> expected = {
      text("glClearColor", {F(0.25), F(0.5), F(0.75), F(1)}),
      text("glClear", {E(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT)}),
      text("glDisable", {E(GL_SCISSOR_TEST)}),
      text("glMatrixMode", {E(GL_PROJECTION)}),
      text("glLoadIdentity"),
      text("glMatrixMode", {E(GL_MODELVIEW)}),
      text("glLoadIdentity"),
      text("glMatrixMode", {E(GL_TEXTURE)}),
      text("glLoadIdentity"),
      text("glEnable", {E(GL_BLEND)}),
      text("glBlendFunc", {E(GL_SRC_ALPHA), E(GL_ONE_MINUS_SRC_ALPHA)}),
      text("glPolygonMode", {E(GL_FRONT), E(GL_FILL)}),
      text("glPolygonMode", {E(GL_BACK), E(GL_FILL)}),
      text("glDepthMask", {E(GL_FALSE)}),
      text("glDisable", {E(GL_DEPTH_TEST)}),
      text("glLineWidth", {F(1)}),
  };
  // Eight lights are switched off one by one, GL_LIGHT0 to GL_LIGHT7.
  for (int i = 0; i < 8; i++) expected.push_back(text("glDisable", {E(GL_LIGHT0 + i)}));
  for (const std::string& c : default_material_calls()) expected.push_back(c);

  EXPECT_EQ(gl_recorder::during([&] { screen->module->activate_offscreen(); }), expected);
  // Each activation is paired with a deactivation, which gives the material back before the next
  // one starts.
  screen->module->deactivate_offscreen();

  // The cache holds fill for both faces now: the next frame makes no polygon-mode call.
  gl_recorder::during([&] { screen->module->activate_offscreen(); });
  // Counts within the latest recording, that is, the second activation.
  EXPECT_EQ(gl_recorder::count("glPolygonMode"), 0u);
  screen->module->deactivate_offscreen();
}

TEST_F(opengl_screen_test, activation_sets_the_start_state_in_gl_and_cache_alike)
{
  auto screen = make_screen();
  // A state as a previous frame may have left it.
  gs->matrix_mode(1);
  float m[16];
  zel_gl_state::set_identity(m);
  // Element 12 is the x translation of a column-major matrix, so each of the three matrices is
  // moved by 3 and is no longer the identity.
  m[12] = 3;
  gs->matrix_mult_f(m);
  gs->matrix_mode(0);
  gs->matrix_mult_f(m);
  gs->matrix_mode(2);
  gs->matrix_mult_f(m);
  // Leaves the cache naming mode 1, which the check after activation relies on.
  gs->matrix_mode(1);
  gs->blend_set(0);
  gs->blend_func(1, 1);
  // Modes 1 and 0 both differ from the 2 expected later, so activation has to change each face.
  gs->polygon_mode_set(0, 1);
  gs->polygon_mode_set(1, 0);
  gs->depth_mask_set(1);
  gs->depth_test_set(1);
  gs->line_width_set(4.0f);
  // Set directly in GL, not through gs like the lines above.
  glEnable(GL_LIGHT3);
  glEnable(GL_SCISSOR_TEST);
  // Cache and GL must agree before activation; otherwise a later mismatch could stem from this
  // set-up.
  ASSERT_TRUE(mirror_holds());

  EXPECT_TRUE(screen->module->activate_offscreen());
  EXPECT_TRUE(mirror_holds());
  // A tolerance of 0 asks for the exact identity.
  for (int mode = 0; mode < 3; mode++) EXPECT_TRUE(matrices_near(cache_matrix(mode), identity16(), 0)) << mode;
  EXPECT_EQ(gs->blend_enabled, 1);
  // The cache stores small indices instead of GL enums: 6 goes with GL_SRC_ALPHA and the 7 below
  // with GL_ONE_MINUS_SRC_ALPHA, as in the call list of the test above.
  EXPECT_EQ(gs->blend_src, 6);
  EXPECT_EQ(gs->blend_dst, 7);
  EXPECT_EQ(gs->polygon_mode_front, 2);
  EXPECT_EQ(gs->polygon_mode_back, 2);
  EXPECT_EQ(gs->depth_mask, 0);
  EXPECT_EQ(gs->depth_test, 0);
  EXPECT_EQ(gs->line_width, 1.0f);
  EXPECT_FALSE(glIsEnabled(GL_LIGHT3));
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  // GL is left in texture mode; the cache keeps naming the mode it named.
  EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), GL_TEXTURE);
  EXPECT_EQ(gs->current_matrix_mode, 1);

  screen->module->deactivate_offscreen();
  EXPECT_TRUE(mirror_holds());
  // Nothing but the material is given back.
  EXPECT_EQ(gs->blend_src, 6);
  EXPECT_EQ(gs->line_width, 1.0f);
}

TEST_F(opengl_screen_test, material_of_the_chain_is_replaced_by_the_one_found)
{
  auto screen = make_screen();
  const float before[4] = {0.1f, 0.3f, 0.5f, 0.7f};
  gs->material_set_fv(1, 1, before);  // back diffuse
  // Shininess is property 4 and uses the first float alone; the other three just fill the array.
  const float shiny[4] = {42, 0, 0, 0};
  gs->material_set_fv(4, 0, shiny);
  // Room for five properties on two faces with four floats each.
  float found[40];
  gs->material_get_all(found);

  screen->pull([&] {
    // The chain starts from GL's default material ...
    EXPECT_EQ(gs->material_colors[1][1][0], 0.8f);
    EXPECT_EQ(gs->material_colors[4][0][0], 0.0f);
    EXPECT_TRUE(mirror_holds());
    // ... and what it sets through the cache does not outlive it.
    const float red[4] = {1, 0, 0, 1};
    gs->material_set_fv(0, 0, red);
  });
  float after[40];
  gs->material_get_all(after);
  // Bytewise equality: the material must come back exactly, including the front ambient that the
  // callback turned red.
  EXPECT_EQ(std::memcmp(after, found, sizeof(found)), 0);
  EXPECT_TRUE(mirror_holds());

  // The give-back is ten calls, property by property, front before back.
  screen->module->activate_offscreen();
  std::vector<std::string> calls = gl_recorder::during([&] { screen->module->deactivate_offscreen(); });
  // Guards the indexing below, where a call sits at property * 2 + face: back diffuse is 1 * 2 + 1
  // = 3 and front shininess is 4 * 2 + 0 = 8.
  ASSERT_EQ(calls.size(), 10u);
  EXPECT_EQ(calls[2], text("glMaterialfv", {E(GL_FRONT), E(GL_DIFFUSE), F(0.8f), F(0.8f), F(0.8f), F(1)}));
  EXPECT_EQ(calls[3], text("glMaterialfv", {E(GL_BACK), E(GL_DIFFUSE), F(0.1f), F(0.3f), F(0.5f), F(0.7f)}));
  EXPECT_EQ(calls[8], text("glMaterialfv", {E(GL_FRONT), E(GL_SHININESS), F(42)}));
}

TEST_F(opengl_screen_test, silent_screen_touches_neither_gl_nor_cache)
{
  struct row {
    int silent;
    bool touches;
  };
  // Only the exact value 1 silences the screen; 0, 2 and -1 all leave it active.
  const row rows[] = {{1, false}, {0, true}, {2, true}, {-1, true}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.silent);
    // Without the reset, a row after an active one could find the start state already in the
    // cache, and activation would then change nothing to compare.
    reset_state_cache();
    auto screen = make_screen();
    screen->set("opengl_silent", {(double)r.silent});
    std::vector<unsigned char> before(sizeof(zel_gl_state));
    // Taken after the screen is made and its input set, so a difference can only come from the
    // pull.
    std::memcpy(before.data(), static_cast<void*>(gs), sizeof(zel_gl_state));
    bool chain_drawn = false;
    std::vector<std::string> calls = gl_recorder::during([&] {
      screen->pull([&] { chain_drawn = true; });
    });
    // Silence applies to the screen's own work; the chain must be drawn in every row.
    EXPECT_TRUE(chain_drawn);
    EXPECT_EQ(calls.empty(), !r.touches);
    const bool cache_same = std::memcmp(before.data(), static_cast<void*>(gs), sizeof(zel_gl_state)) == 0;
    EXPECT_EQ(cache_same, !r.touches);
  }
}

TEST_F(opengl_screen_test, clear_colour_fills_the_frame_whatever_the_gamma)
{
  use_framebuffer(8, 8);
  auto screen = make_screen();
  // The default is opaque black.
  glClearColor(1, 1, 1, 1);
  // Fills the frame with white first, so the black expected below must come from the module's own
  // clear.
  glClear(GL_COLOR_BUFFER_BIT);
  screen->pull();
  EXPECT_EQ(pixel(3, 3), (std::array<int, 4>{0, 0, 0, 255}));

  screen->set("clear_color", {0.2, 0.4, 0.6, 0.8});
  std::array<int, 4> first{};
  for (double gamma : {0.0, 1.0, 2.2, 4.0}) {
    screen->set("gamma_correction", {gamma});
    screen->pull([&] {
      // White at half alpha over the left half of the frame: of the 8 x 8 pixels, (1, 1) lies
      // inside the quad and (6, 6) outside it.
      glColor4f(1, 1, 1, 0.5f);
      glBegin(GL_QUADS);
      glVertex2f(-1, -1);
      glVertex2f(0, -1);
      glVertex2f(0, 1);
      glVertex2f(-1, 1);
      glEnd();
    });
    std::array<int, 4> cleared = pixel(6, 6), drawn = pixel(1, 1);
    // The clear colour scaled to bytes: 0.2 * 255 = 51, and 0.4, 0.6 and 0.8 give 102, 153 and
    // 204.
    EXPECT_NEAR(cleared[0], 51, 1);
    EXPECT_NEAR(cleared[1], 102, 1);
    EXPECT_NEAR(cleared[2], 153, 1);
    EXPECT_NEAR(cleared[3], 204, 1);
    // Drawn with alpha blending on: half of white over the clear colour.
    EXPECT_NEAR(drawn[0], 153, 2);
    // Half of 255 plus half of the clear blue, 153, gives 204; for red, half of 255 plus half of
    // 51 gives 153.
    EXPECT_NEAR(drawn[2], 204, 2);
    // Gamma 0 is the first value of the loop, so it sets the reference that the other gammas must
    // match exactly.
    if (gamma == 0.0) first = drawn;
    EXPECT_EQ(drawn, first);
  }
}
