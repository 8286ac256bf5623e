// The directional light, the material, texture binding, texture coordinate generation, the
// viewport size and the cube map from six bitmaps.
#include <cmath>

#include "render_opengl_test.h"
#include "zel_texture/zel_texture.h"

using gl_recorder::E;
using gl_recorder::F;
using gl_recorder::text;

namespace {

// Reads one material property back from GL. The array starts at zero because GL_SHININESS writes a
// single float and leaves the other three places untouched.
std::array<float, 4> material(GLenum face, GLenum property)
{
  std::array<float, 4> v{0, 0, 0, 0};
  glGetMaterialfv(face, property, v.data());
  return v;
}

// Reads one light property back from GL. For GL_POSITION this is the position in eye coordinates,
// as transformed by the model view when it was set, not the numbers that were passed in.
std::array<float, 4> light(GLenum which, GLenum property)
{
  std::array<float, 4> v{0, 0, 0, 0};
  glGetLightfv(which, property, v.data());
  return v;
}

// A texture transform as the texture library's are: it multiplies into GL's current matrix.
class shift_transform : public zel_transform_obj {
 public:
  // The translation goes straight to GL and not through the state cache. Whoever applies it must
  // therefore save and restore the texture matrix around it, or GL and the cache differ
  // afterwards.
  void transform() override
  {
    zel_transform_obj::transform();
    glTranslatef(0.5f, 0.0f, 0.0f);
  }
};

// Spans -1 to 1 in both directions, the whole viewport under identity matrices, with texture
// coordinates running from 0 to 1 across it.
void textured_quad()
{
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(-1, -1);
  glTexCoord2f(1, 0);
  glVertex2f(1, -1);
  glTexCoord2f(1, 1);
  glVertex2f(1, 1);
  glTexCoord2f(0, 1);
  glVertex2f(-1, 1);
  glEnd();
}

}  // namespace

// ---- directional light ----

TEST_F(render_opengl_test, light_that_is_not_enabled_or_has_no_gl_number_makes_no_call)
{
  struct row {
    int enabled, id;
  };
  // The first two rows have a usable light number but are not enabled. The others are enabled with
  // a number outside 0 to 7: 8 is the first past GL_LIGHT7, and -1 and 1 << 20 would give enums
  // that name no light.
  const row rows[] = {{0, 0}, {0, 5}, {1, 8}, {1, -1}, {1, 1 << 20}, {3, 99}};
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.enabled << " " << r.id);
    auto d = make(m_light_directional);
    d->set("enabled", {(double)r.enabled});
    d->set("light_id", {(double)r.id});
    // A pull covers activation and deactivation, so an empty list also shows that nothing is
    // switched off which was never switched on.
    std::vector<std::string> calls = gl_recorder::during([&] { d->pull(); });
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  }
}

TEST_F(render_opengl_test, light_sets_a_directional_light_for_its_chain)
{
  auto d = make(m_light_directional);
  d->set("enabled", {1});
  d->set("light_id", {3});
  d->set("position", {1, 0, 0});
  d->set("ambient_color", {0.1, 0.2, 0.3, 1});
  d->set("diffuse_color", {0.5, 0.6, 0.7, 1});
  d->set("specular_color", {0.9, 0.8, 0.7, 1});
  // GL takes the direction through the model view in force: turned a quarter about z.
  glMatrixMode(GL_MODELVIEW);
  glRotatef(90, 0, 0, 1);
  // Activation is called on its own here, so that the recording holds the setup calls alone and
  // the light can be examined before deactivation.
  std::vector<std::string> calls = gl_recorder::during([&] { d->module->activate_offscreen(); });
  // The order counts, since the lists are compared as a whole. The fourth position component is 0,
  // which makes GL treat the vector as a direction and not as a place.
  const std::vector<std::string> expected = {
      text("glLightfv", {E(GL_LIGHT3), E(GL_POSITION), F(1), F(0), F(0), F(0)}),
      text("glLightfv", {E(GL_LIGHT3), E(GL_AMBIENT), F(0.1f), F(0.2f), F(0.3f), F(1)}),
      text("glLightfv", {E(GL_LIGHT3), E(GL_DIFFUSE), F(0.5f), F(0.6f), F(0.7f), F(1)}),
      text("glLightfv", {E(GL_LIGHT3), E(GL_SPECULAR), F(0.9f), F(0.8f), F(0.7f), F(1)}),
      text("glEnable", {E(GL_LIGHT3)}),
      text("glEnable", {E(GL_LIGHTING)}),
  };
  EXPECT_EQ(calls, expected);
  std::array<float, 4> p = light(GL_LIGHT3, GL_POSITION);
  // The quarter turn takes (1, 0, 0) to (0, 1, 0). The cosine of 90 degrees need not come out as
  // exactly 0 in floating point, hence the small tolerance; the fourth component is untouched by a
  // rotation and is compared exactly.
  EXPECT_NEAR(p[0], 0, 1e-6);
  EXPECT_NEAR(p[1], 1, 1e-6);
  EXPECT_EQ(p[3], 0.0f);
  EXPECT_FLOAT_EQ(light(GL_LIGHT3, GL_DIFFUSE)[1], 0.6f);
  EXPECT_TRUE(glIsEnabled(GL_LIGHT3));
  d->module->deactivate_offscreen();
  EXPECT_FALSE(glIsEnabled(GL_LIGHT3));
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  // The rotation above was made directly in GL, so it is undone directly in GL as well.
  glLoadIdentity();
}

TEST_F(render_opengl_test, inner_light_ends_lighting_for_the_rest_of_the_outer_chain)
{
  auto outer = make(m_light_directional);
  auto inner = make(m_light_directional);
  outer->set("enabled", {1});
  inner->set("enabled", {1});
  inner->set("light_id", {1});
  // The outer light uses number 0, its first value, and the inner one number 1. The inner module
  // switches off its own light and GL_LIGHTING when it ends, so light 0 is still enabled
  // afterwards but no longer affects what is drawn.
  outer->pull([&] {
    inner->pull([&] {
      EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
      EXPECT_TRUE(glIsEnabled(GL_LIGHT1));
    });
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT1));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  });
}

TEST_F(render_opengl_test, light_and_material_show_in_the_pixels)
{
  use_framebuffer(8, 8);
  frame_start();
  auto lamp = make(m_light_directional);
  auto paint = make(m_material_param);
  // GL adds a global ambient light of 0.2 by default. With the module's own first value of 0.2
  // this would give 0.2 * 0.2 = 0.04, about 10 of 255 in green and blue, where the test expects 0.
  paint->set("ambient_reflectance", {0, 0, 0, 1});
  paint->set("diffuse_reflectance", {1, 0, 0, 1});
  struct row {
    int enabled;
    std::array<int, 3> expected;
  };
  // Lit face on: the diffuse red alone; unlit: the current colour.
  const row rows[] = {{1, {255, 0, 0}}, {0, {255, 255, 255}}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.enabled);
    // The same two modules serve both rows; only this input changes between the pulls.
    lamp->set("enabled", {(double)r.enabled});
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    lamp->pull([&] {
      paint->pull([&] {
        // Without lighting this white is what reaches the pixel. With lighting GL takes the colour
        // from the material instead, so the quad turns red.
        glColor4f(1, 1, 1, 1);
        draw_quad();
      });
    });
    std::array<int, 4> p = pixel(4, 4);
    // One step of 255 is allowed for rounding, and alpha is not compared.
    for (int c = 0; c < 3; c++) EXPECT_NEAR(p[c], r.expected[c], 1) << c;
  }
  EXPECT_TRUE(mirror_holds());
}

// ---- material ----

TEST_F(render_opengl_test, material_sets_and_restores_only_the_faces_it_affects)
{
  struct row {
    int faces;
    bool front, back;
  };
  // 0 affects the front, 1 the back and 2 both; values outside 0 to 2 affect no face and make no
  // call.
  const row rows[] = {{0, true, false}, {1, false, true}, {2, true, true}, {3, false, false}, {-1, false, false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.faces);
    frame_start();
    // Taken before activation and compared after deactivation, so the module must restore the
    // cache to the values it found, not merely to some consistent state.
    const cache_snapshot before(*gs);
    auto d = make(m_material_param);
    d->set("faces_affected", {(double)r.faces});
    d->set("diffuse_reflectance", {0.1, 0.2, 0.3, 0.4});
    d->set("specular_exponent", {17});
    std::vector<std::string> calls = gl_recorder::during([&] { d->module->activate_offscreen(); });
    // Five properties are set for each affected face, so both faces give 5 * (1 + 1) = 10 calls
    // and none gives 0.
    EXPECT_EQ(calls.size(), 5u * (r.front + r.back));
    if (r.front && r.back) {
      // Ambient was not set in this test, so the first value 0.2 is sent. The front's five calls
      // come first, which puts its shininess at index 4 and the back's ambient at index 5.
      EXPECT_EQ(calls[0], text("glMaterialfv", {E(GL_FRONT), E(GL_AMBIENT), F(0.2f), F(0.2f), F(0.2f), F(1)}));
      EXPECT_EQ(calls[4], text("glMaterialfv", {E(GL_FRONT), E(GL_SHININESS), F(17)}));
      EXPECT_EQ(calls[5], text("glMaterialfv", {E(GL_BACK), E(GL_AMBIENT), F(0.2f), F(0.2f), F(0.2f), F(1)}));
    }
    // A face that is not affected keeps GL's default diffuse of 0.8, and below it the default
    // shininess of 0.
    EXPECT_FLOAT_EQ(material(GL_FRONT, GL_DIFFUSE)[2], r.front ? 0.3f : 0.8f);
    EXPECT_FLOAT_EQ(material(GL_BACK, GL_DIFFUSE)[2], r.back ? 0.3f : 0.8f);
    EXPECT_FLOAT_EQ(material(GL_FRONT, GL_SHININESS)[0], r.front ? 17.0f : 0.0f);
    EXPECT_TRUE(mirror_holds());
    calls = gl_recorder::during([&] { d->module->deactivate_offscreen(); });
    EXPECT_EQ(calls.size(), 5u * (r.front + r.back));
    EXPECT_TRUE(mirror_holds());
    EXPECT_TRUE(cache_snapshot(*gs) == before);
  }
}

TEST_F(render_opengl_test, material_exponent_is_limited_to_0_to_120)
{
  // Each pair is the input and the shininess expected in GL. 128 is legal in GL and is lowered to
  // 120 all the same. NaN fails every ordered comparison, so a plain pair of limits might let it
  // through; it has to end as 0.
  const float rows[][2] = {{128, 120}, {120, 120}, {64, 64}, {-5, 0}, {NAN, 0}, {INFINITY, 120}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r[0]);
    auto d = make(m_material_param);
    d->set("specular_exponent", {r[0]});
    d->pull([&] {
      // faces_affected is left at its first value 2, so the limit must show on both faces.
      EXPECT_EQ(material(GL_FRONT, GL_SHININESS)[0], r[1]);
      EXPECT_EQ(material(GL_BACK, GL_SHININESS)[0], r[1]);
      EXPECT_TRUE(mirror_holds());
    });
  }
}

// ---- texture bind ----

TEST_F(render_opengl_test, texture_bind_without_a_valid_texture_binds_nothing)
{
  auto d = make(m_texture_bind);
  std::vector<std::string> calls = gl_recorder::during([&] { d->pull(); });
  EXPECT_TRUE(calls.empty());
  zel_texture texture;
  d->in_as<ZEL_PARAM_TEXTURE>("tex_in")->set(&texture, 0);
  // Cleared after set(), so the input holds a texture pointer but is marked as not valid. The flag
  // alone has to keep the module from binding.
  d->in_param("tex_in")->valid = false;
  calls = gl_recorder::during([&] { d->pull(); });
  EXPECT_TRUE(calls.empty());
}

TEST_F(render_opengl_test, texture_bind_pushes_the_texture_matrix_applies_the_transform_and_binds)
{
  use_framebuffer(4, 4);
  frame_start();
  gs->blend_set(0);
  zel_texture texture;
  texture.init_opengl_texture_2d();
  const unsigned char green[2 * 2 * 4] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
  texture.upload_ram_bitmap_2d((void*)green, 2, 2, false, 4, GL_RGBA, false);
  // The binding and the enable are cleared after the upload, so whatever the callback finds bound
  // can only come from the module.
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  ASSERT_TRUE(texture.valid);
  shift_transform* shift = new shift_transform();
  // The texture's own transform is deleted before its pointer is replaced, and the test does not
  // delete the new one itself.
  delete texture.transform_obj;
  texture.transform_obj = shift;

  auto d = make(m_texture_bind);
  d->in_as<ZEL_PARAM_TEXTURE>("tex_in")->set(&texture, 0);
  // Starts in a matrix mode other than 1, so that the switch to the model view, mode 1 in the
  // cache, can be seen inside the pull.
  gs->matrix_mode(0);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  d->pull([&] {
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(zel_gl_get_int(GL_TEXTURE_BINDING_2D), (GLint)texture.texture_info->gl_name);
    // A GL matrix stack has depth 1 when nothing is pushed, so 2 means exactly one push.
    EXPECT_EQ(zel_gl_get_int(GL_TEXTURE_STACK_DEPTH), 2);
    EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), GL_MODELVIEW);
    EXPECT_EQ(gs->current_matrix_mode, 1);
    // GL stores matrices by column, which puts the x translation at index 12.
    EXPECT_FLOAT_EQ(gl_matrix(GL_TEXTURE_MATRIX)[12], 0.5f);  // the transform, in GL only
    glColor4f(1, 1, 1, 1);
    textured_quad();
  });
  // All four texels are green, so the half-texture shift does not change the colour, and the white
  // vertex colour leaves the texel as it is.
  EXPECT_EQ(pixel(2, 2), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), GL_MODELVIEW);
  EXPECT_TRUE(mirror_holds());  // texture matrix and its stack back as they were
  EXPECT_TRUE(matrices_near(gl_matrix(GL_TEXTURE_MATRIX), identity16(), 0));
}

TEST_F(render_opengl_test, texture_bind_on_a_full_texture_stack_neither_pushes_nor_pops)
{
  zel_texture texture;
  texture.init_opengl_texture_2d();
  const unsigned char white[4] = {255, 255, 255, 255};
  texture.upload_ram_bitmap_2d((void*)white, 1, 1, false, 4, GL_RGBA, false);
  glDisable(GL_TEXTURE_2D);
  texture.transform_obj->previous_transform = nullptr;
  shift_transform* shift = new shift_transform();
  delete texture.transform_obj;
  texture.transform_obj = shift;

  gs->matrix_mode(2);
  int pushes = 0;
  // Fills the texture stack, mode 2, up to the limit held in the cache and counts the pushes so
  // that the same number can be popped at the end.
  while (gs->matrix_stack_depth[2] < gs->matrix_stack_limit[2]) {
    gs->matrix_push();
    pushes++;
  }
  // Without at least one push here the stack would have been full from the start and the pops
  // below would prove nothing.
  ASSERT_GT(pushes, 0);
  auto d = make(m_texture_bind);
  d->in_as<ZEL_PARAM_TEXTURE>("tex_in")->set(&texture, 0);
  d->pull([&] {
    EXPECT_TRUE(mirror_holds());
    // The shift of 0.5 must not be applied either: without a push there would be no saved matrix
    // to bring the old one back.
    EXPECT_TRUE(matrices_near(gl_matrix(GL_TEXTURE_MATRIX), identity16(), 0));
  });
  EXPECT_TRUE(mirror_holds());
  gs->matrix_mode(2);
  // If the module had popped without pushing, these pops would go one too far. GL would record a
  // stack underflow, which glGetError reports below.
  for (int i = 0; i < pushes; i++) gs->matrix_pop();
  gs->matrix_mode(1);
  EXPECT_TRUE(mirror_holds());
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// ---- texture coordinate generation ----

TEST_F(render_opengl_test, texture_coordinate_generation_by_coordinate)
{
  // Indexed by the option value. Entry 0 only fills the place of "off", so that options 1 to 5 can
  // be used as they are.
  const GLint modes[6] = {0, GL_OBJECT_LINEAR, GL_EYE_LINEAR, GL_SPHERE_MAP, GL_NORMAL_MAP, GL_REFLECTION_MAP};
  const GLenum gens[3] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R};
  const GLenum coords[3] = {GL_S, GL_T, GL_R};
  struct row {
    int s, t, r;
  };
  // The last row holds values outside 1 to 5, above, below and far above; each must leave its
  // coordinate off, as 0 does.
  const row rows[] = {{0, 0, 0}, {1, 2, 4}, {3, 3, 5}, {5, 4, 3}, {2, 1, 1}, {6, -1, 1 << 20}};
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.s << " " << r.t << " " << r.r);
    // Gives each coordinate a known mode beforehand, so that a mode the module leaves alone can be
    // told from one it sets.
    for (int c = 0; c < 3; c++) glTexGeni(coords[c], GL_TEXTURE_GEN_MODE, c == 2 ? GL_REFLECTION_MAP : GL_EYE_LINEAR);
    auto d = make(m_texture_coord_gen);
    d->set("gen_s", {(double)r.s});
    d->set("gen_t", {(double)r.t});
    d->set("gen_r", {(double)r.r});
    const int options[3] = {r.s, r.t, r.r};
    gl_recorder::during([&] { d->module->activate_offscreen(); });
    size_t texgen_calls = 0, enables = 0;
    for (int c = 0; c < 3; c++) {
      const bool on = options[c] >= 1 && options[c] <= 5;
      enables += on;
      EXPECT_EQ(glIsEnabled(gens[c]) == GL_TRUE, on) << c;
      if (!on) continue;
      // Sphere mapping sets a mode for s alone. For the row 3, 3, 5 that means s sets sphere
      // mapping, t is only enabled and r sets reflection mapping: two glTexGeni calls and three
      // enables.
      const bool set_mode = c == 0 || modes[options[c]] != GL_SPHERE_MAP;
      texgen_calls += set_mode;
      GLint mode = 0;
      glGetTexGeniv(coords[c], GL_TEXTURE_GEN_MODE, &mode);
      // Sphere mapping of t and r only switches generation on: the coordinate keeps its mode.
      EXPECT_EQ(mode, set_mode ? modes[options[c]] : (c == 2 ? GL_REFLECTION_MAP : GL_EYE_LINEAR)) << c;
    }
    EXPECT_EQ(gl_recorder::count("glTexGeni"), texgen_calls);
    EXPECT_EQ(gl_recorder::count("glEnable"), enables);
    gl_recorder::during([&] { d->module->deactivate_offscreen(); });
    // Each recording starts afresh, so this counts the deactivation alone: one disable for each
    // coordinate that was enabled, and none for those left off.
    EXPECT_EQ(gl_recorder::count("glDisable"), enables);
    for (GLenum g : gens) EXPECT_FALSE(glIsEnabled(g));
  }
}

// ---- viewport size ----

TEST_F(render_opengl_test, viewport_size_reports_the_screen_or_the_render_buffer)
{
  auto d = make(m_viewport_size);
  gs->viewport_set(0, 0, 40, 30);
  std::vector<std::string> calls = gl_recorder::during([&] { d->module->run(); });
  EXPECT_TRUE(calls.empty());  // read from the cache, not from GL
  zel_module_param_float* vx = d->out_as<ZEL_PARAM_FLOAT>("vx");
  zel_module_param_float* vy = d->out_as<ZEL_PARAM_FLOAT>("vy");
  EXPECT_TRUE(vx->valid && vy->valid);
  EXPECT_EQ(vx->value_current[0], 40.0f);
  // The size is written to value_suggestion as well as to value_current.
  EXPECT_EQ(vy->value_suggestion[0], 30.0f);

  zel_texture target;
  ASSERT_TRUE(target.has_buffer_support());
  target.init_render_buffer(512, 256, false, true, false);
  // While a capture is running the module must report the size of the target, 512 by 256, and not
  // the 40 by 30 of the screen.
  target.begin_capture_to_buffer();
  d->module->run();
  EXPECT_EQ(vx->value_current[0], 512.0f);
  EXPECT_EQ(vy->value_current[0], 256.0f);
  target.end_capture_to_buffer();
  // A further run is needed after the capture ends, since the outputs are written by run() and
  // would otherwise still show the target's size.
  d->module->run();
  EXPECT_EQ(vx->value_current[0], 40.0f);
  EXPECT_EQ(vy->value_current[0], 30.0f);
}

// ---- cube map from six bitmaps ----

namespace {

// The order must match face_names below: both arrays are indexed by the same face number, and the
// test expects the faces to be built in this order.
const GLenum cube_faces[6] = {GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_X,
                              GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y,
                              GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z};
const char* const face_names[6] = {"positive_x", "negative_x", "positive_y", "negative_y", "positive_z",
                                   "negative_z"};

// Six faces of one colour each; face f is (40 f, 255 - 40 f, 7 f).
struct cube_bitmaps {
  // The bitmaps point into these buffers, so the object has to outlive every run of a module that
  // reads them. The tests declare it before the module driver, which is therefore destroyed first.
  std::vector<unsigned char> pixels[6];
  zel_bitmap faces[6];
  explicit cube_bitmaps(int size, int bytes_per_pixel = 3, int format = GL_RGB)
  {
    for (int f = 0; f < 6; f++) {
      pixels[f].resize((size_t)size * size * bytes_per_pixel);
      for (size_t i = 0; i < pixels[f].size(); i += bytes_per_pixel) {
        // Face 5 has the largest steps and gives (200, 55, 35), so every value fits in a byte. The
        // fourth byte is 255, an opaque alpha.
        const unsigned char c[4] = {(unsigned char)(40 * f), (unsigned char)(255 - 40 * f), (unsigned char)(7 * f),
                                    255};
        // The index is held at 3, so a pixel of more than four bytes would repeat the last one and
        // not read past c.
        for (int k = 0; k < bytes_per_pixel; k++) pixels[f][i + k] = c[k < 4 ? k : 3];
      }
      zel_bitmap& b = faces[f];
      b.bytes_per_pixel = bytes_per_pixel;
      b.format = format;
      b.width = b.height = size;
      b.data = pixels[f].data();
      b.valid = true;
    }
  }
};

void give(module_driver& d, const cube_bitmaps& c)
{
  for (int f = 0; f < 6; f++) d.in_as<ZEL_PARAM_BITMAP>(face_names[f])->set(c.faces[f], 0);
}

// Returns the module's own texture without passing on ownership, or null when the output has none.
// It must not be used after the module is destroyed.
zel_texture* cube_output(module_driver& d)
{
  zel_module_param_texture* out = d.out_as<ZEL_PARAM_TEXTURE>("texture_out");
  return out && out->value_current ? out->value_current[0] : nullptr;
}

}  // namespace

TEST_F(render_opengl_test, cube_map_waits_for_all_six_faces_then_builds_once)
{
  cube_bitmaps cube(3);  // rows of 9 bytes: packed rows must be read as packed
  auto d = make(m_build_cubemap);
  EXPECT_FALSE(d->module->loading_done);
  // Only negative_z is still missing, and that alone must hold the build back.
  for (int f = 0; f < 5; f++) d->in_as<ZEL_PARAM_BITMAP>(face_names[f])->set(cube.faces[f], 0);
  gl_recorder::during([&] { d->module->run(); });
  EXPECT_EQ(gl_recorder::count("glGenTextures"), 0u);
  EXPECT_FALSE(d->module->loading_done);
  // The output already carries a texture object before the build; its valid flag, not a null
  // pointer, tells that there is nothing in it yet.
  ASSERT_NE(cube_output(*d), nullptr);
  EXPECT_FALSE(cube_output(*d)->valid);

  give(*d, cube);
  gl_recorder::during([&] { d->module->run(); });
  EXPECT_EQ(gl_recorder::count("glGenTextures"), 1u);
  // Stops the test on any other count, because the loop below uses the number of builds seen so
  // far as an index into the six faces.
  ASSERT_EQ(gl_recorder::count("gluBuild2DMipmaps"), 6u);
  int build = 0;
  for (const gl_recorder::call& c : gl_recorder::calls()) {
    if (c.name != "gluBuild2DMipmaps") continue;
    EXPECT_EQ(c.text(), text("gluBuild2DMipmaps", {E(cube_faces[build]), E(GL_RGB), F(3), F(3), E(GL_RGB),
                                                   E(GL_UNSIGNED_BYTE)}));
    build++;
  }
  EXPECT_TRUE(d->module->loading_done);
  zel_texture* t = cube_output(*d);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->valid);
  EXPECT_EQ(t->texture_info->gl_target, (GLuint)GL_TEXTURE_CUBE_MAP);
  const GLuint name = t->texture_info->gl_name;
  EXPECT_TRUE(glIsTexture(name));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_CUBE_MAP));
  // GL's default alignment of 4 would step 12 bytes per row where the packed rows have 9. The
  // module therefore needs another alignment during the upload and has to put 4 back afterwards.
  EXPECT_EQ(zel_gl_get_int(GL_UNPACK_ALIGNMENT), 4);
  for (int f = 0; f < 6; f++) {
    std::vector<unsigned char> face = zel_gl_read_texture(GL_TEXTURE_CUBE_MAP, name, cube_faces[f], GL_RGB);
    // GLU scales the 3 x 3 face to 4 x 4; a face of one colour stays that colour (rows read with
    // the wrong alignment would shift the colours).
    ASSERT_EQ(face.size(), 4u * 4u * 3u);
    // i % 3 picks the colour channel, and the first pixel of the source stands for the whole face
    // because all its pixels are alike.
    for (size_t i = 0; i < face.size(); i++) EXPECT_EQ(face[i], cube.pixels[f][i % 3]) << f << " " << i;
  }

  // New pixels in the same bitmaps do not rebuild it.
  cube.pixels[2][0] = 1;
  // Marks the bitmap as changed, so the module has a reason to look again and must still make no
  // GL call.
  cube.faces[2].timestamp++;
  give(*d, cube);
  std::vector<std::string> calls = gl_recorder::during([&] { d->module->run(); });
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(cube_output(*d)->texture_info->gl_name, name);

  // A face that goes resets the cube; six faces again build a new one.
  d->in_param("negative_y")->valid = false;
  d->module->run();
  // The texture object stays in place with its valid flag cleared and its GL texture deleted,
  // while the output parameter and loading_done remain true.
  EXPECT_FALSE(cube_output(*d)->valid);
  EXPECT_FALSE(glIsTexture(name));
  EXPECT_TRUE(d->out_param("texture_out")->valid);
  EXPECT_TRUE(d->module->loading_done);
  d->in_param("negative_y")->valid = true;
  gl_recorder::during([&] { d->module->run(); });
  EXPECT_EQ(gl_recorder::count("glGenTextures"), 1u);
  EXPECT_TRUE(cube_output(*d)->valid);
  // Not compared with the first name, since GL may hand out a deleted name again.
  const GLuint second = cube_output(*d)->texture_info->gl_name;
  EXPECT_TRUE(glIsTexture(second));

  // All six lost at once reset it as well; destroying the module deletes its texture.
  for (const char* n : face_names) d->in_param(n)->valid = false;
  d->module->run();
  EXPECT_FALSE(cube_output(*d)->valid);
  give(*d, cube);
  d->module->run();
  // The name is copied out before the reset, because the texture object goes with the module.
  const GLuint third = cube_output(*d)->texture_info->gl_name;
  d.reset();
  EXPECT_FALSE(glIsTexture(third));
}

TEST_F(render_opengl_test, cube_map_builds_only_from_six_usable_faces_of_one_size)
{
  struct row {
    const char* what;
    // A plain function pointer, which a lambda can fill only if it captures nothing; each one
    // damages an otherwise usable set of faces.
    void (*spoil)(cube_bitmaps&);
  };
  // Static, so the lambda below can use it without a capture. Its 192 bytes are enough for an 8 by
  // 8 face of three bytes per pixel, which leaves the size as the only thing wrong in that row.
  static unsigned char other_face[8 * 8 * 3];
  const row rows[] = {
      {"no pixels", [](cube_bitmaps& c) { c.faces[1].data = nullptr; }},
      {"bitmap not valid", [](cube_bitmaps& c) { c.faces[2].valid = false; }},
      {"not square", [](cube_bitmaps& c) { c.faces[3].height = 3; }},
      {"empty", [](cube_bitmaps& c) { c.faces[0].width = c.faces[0].height = 0; }},
      {"another size", [](cube_bitmaps& c) {
         c.faces[4].width = c.faces[4].height = 8;
         c.faces[4].data = other_face;
       }},
      {"RGBA format on 3 bytes", [](cube_bitmaps& c) { c.faces[5].format = GL_RGBA; }},
      {"RGB format on 4 bytes", [](cube_bitmaps& c) { c.faces[0].bytes_per_pixel = 4; }},
      {"float pixels", [](cube_bitmaps& c) {
         c.faces[1].bytes_per_pixel = 0x8814;
         c.faces[1].format = GL_RGBA;
       }},
      {"unknown format", [](cube_bitmaps& c) { c.faces[2].format = 0x1234; }},
      {"size past any cube map", [](cube_bitmaps& c) {
         // All six faces get the same size, so the check for equal sizes cannot catch it. A width
         // times height of 2 to the power 80 does not fit in 64 bits, so a size computed without a
         // limit would wrap.
         for (zel_bitmap& b : c.faces) b.width = b.height = (uint64_t)1 << 40;
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // A fresh set for each row, so the damage done by one does not carry over to the next.
    cube_bitmaps cube(4);
    r.spoil(cube);
    auto d = make(m_build_cubemap);
    give(*d, cube);
    std::vector<std::string> calls = gl_recorder::during([&] { d->module->run(); });
    EXPECT_EQ(gl_recorder::count("glGenTextures"), 0u);
    EXPECT_EQ(gl_recorder::count("gluBuild2DMipmaps"), 0u);
    // A refused set leaves the module waiting, in the same state as one whose faces have not all
    // arrived.
    EXPECT_FALSE(d->module->loading_done);
    ASSERT_NE(cube_output(*d), nullptr);
    EXPECT_FALSE(cube_output(*d)->valid);
  }
  // Four-byte faces in either order of colours build.
  for (int format : {GL_RGBA, GL_BGRA}) {
    // The bytes are the same for both formats; only the format label differs, and the check is
    // that each is accepted, not which colours result.
    cube_bitmaps cube(4, 4, format);
    auto d = make(m_build_cubemap);
    give(*d, cube);
    d->module->run();
    EXPECT_TRUE(cube_output(*d)->valid);
  }
}
