// The matrix modules against GL's own matrix functions in the same context (glTranslatef,
// glRotatef, glScalef, glMultMatrixf, glOrtho, glFrustum), the direction of the quaternion
// rotation, the matrix each leaves current, and factors that are not finite.
#include <cmath>

#include "render_opengl_test.h"

using gl_recorder::E;
using gl_recorder::text;

namespace {

// Each test makes a matrix module, sets its inputs and pulls its chain, then compares the cached
// matrix with the one GL builds from its own calls in the same context. The fixture loads one
// non-trivial matrix into the projection, model view and texture slots, so a product in the wrong
// order or on the wrong slot shows. Checks inside the pull callback see the module's matrix, and
// checks after it see what the module gave back. Cached matrices are indexed 0 for projection, 1
// for model view and 2 for texture, and the modules' own target options number them differently.
const GLenum gl_matrices[3] = {GL_PROJECTION_MATRIX, GL_MODELVIEW_MATRIX, GL_TEXTURE_MATRIX};

// A model view that is not the identity, so products show their order.
matrix16 start_matrix()
{
  // GL post-multiplies each call, so a vertex is scaled first, then rotated, then moved. The
  // unequal scale factors keep the scale from commuting with the rotation.
  return gl_reference([] {
    glTranslatef(0.25f, -0.5f, 2.0f);
    glRotatef(30, 1, 2, 3);
    glScalef(1.5f, 0.5f, 2.0f);
  });
}

}  // namespace

// Starts every test with the same matrix in all three slots and the model view current. Tests that
// load the identity or leave another mode current do so on top of this.
class render_opengl_matrix_test : public render_opengl_test {
 protected:
  void SetUp() override
  {
    render_opengl_test::SetUp();
    // Has to come before the matrices are loaded, because the frame's start resets them to the
    // identity.
    frame_start();
    start = start_matrix();
    // All three slots get the same values, so a module that touches a slot it was not aimed at is
    // caught by comparing that slot with start.
    for (int mode = 0; mode < 3; mode++) {
      gs->matrix_mode(mode);
      gs->matrix_restore(start.data());
    }
    // The loop ends on the texture matrix, so the model view is selected again.
    gs->matrix_mode(1);
    // A fatal failure in SetUp keeps the test body from running, so no test works from a cache
    // that already differs from GL.
    ASSERT_TRUE(mirror_holds());
  }

  // Pulls the module and checks, inside the chain, the matrix of `mode` against what GL makes of
  // `reference` applied to the same start, and afterwards that everything is as before.
  template <class F>
  void expect_product(module_driver& d, int mode, F reference, float tolerance = 2e-6f)
  {
    // The snapshot blanks the scratch matrices and the mode index, so a module may change those
    // and still pass the comparison at the end.
    const cache_snapshot before(*gs);
    // Start goes in first and the reference after it, which gives start times reference, the order
    // a post-multiplying module must match.
    const matrix16 expected = gl_reference([&] {
      glMultMatrixf(start.data());
      reference();
    });
    d.pull([&] {
      EXPECT_TRUE(mirror_holds());
      EXPECT_TRUE(matrices_near(cache_matrix(mode), expected, tolerance));
      for (int other = 0; other < 3; other++)
        if (other != mode) {
          // Zero tolerance, since an untouched matrix has no reason to differ even by rounding.
          EXPECT_TRUE(matrices_near(cache_matrix(other), start, 0)) << other;
        }
    });
    EXPECT_TRUE(mirror_holds());
    // The bytes are compared, so the old matrix has to come back from a saved copy; undoing the
    // product with an inverse could leave rounding behind.
    EXPECT_TRUE(cache_snapshot(*gs) == before);
  }

  // What all three matrices hold when a test begins, and the left factor of every expected
  // product.
  matrix16 start;
};

TEST_F(render_opengl_matrix_test, translate_post_multiplies_the_model_view)
{
  const float rows[][3] = {{0, 0, 0}, {1, 2, 3}, {-0.5f, 1e3f, 7}};
  for (const auto& t : rows) {
    SCOPED_TRACE(testing::Message() << t[0] << " " << t[1] << " " << t[2]);
    auto d = make(m_translate);
    d->set("translation", {t[0], t[1], t[2]});
    expect_product(*d, 1, [&] { glTranslatef(t[0], t[1], t[2]); }, 1e-5f);
  }
  // A zero translation still loads the model view.
  auto d = make(m_translate);
  gl_recorder::during([&] { d->module->activate_offscreen(); });
  EXPECT_EQ(gl_recorder::names(), (std::vector<std::string>{"glMatrixMode", "glLoadIdentity", "glMultMatrixf"}));
  gl_recorder::during([&] { d->module->deactivate_offscreen(); });
  // The way back loads the identity twice and then multiplies the saved matrix in. The whole list
  // is compared, so one call more or fewer fails here.
  EXPECT_EQ(gl_recorder::names(),
            (std::vector<std::string>{"glMatrixMode", "glLoadIdentity", "glLoadIdentity", "glMultMatrixf"}));
  EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), GL_MODELVIEW);
}

TEST_F(render_opengl_matrix_test, rotate_turns_by_the_angle_in_turns_about_the_axis)
{
  // The axes have different lengths on purpose: 0 0 1 and 0 0 2 must turn alike, as glRotatef
  // normalises its axis. The angles include a negative one, a full turn and 2.75 turns.
  const float rows[][4] = {{0, 0, 1, 0.25f}, {0, 0, 2, 0.25f}, {1, 1, 0, 0.1f},
                           {1, 2, 3, -0.3f}, {0, 1, 0, 1.0f},  {3, 0, 0, 2.75f}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r[0] << " " << r[1] << " " << r[2] << " " << r[3]);
    auto d = make(m_rotate);
    d->set("axis", {r[0], r[1], r[2]});
    d->set("angle", {r[3]});
    // The module takes turns and GL takes degrees, so 0.25 becomes 90 and -0.3 becomes -108.
    expect_product(*d, 1, [&] { glRotatef(360.0f * r[3], r[0], r[1], r[2]); }, 1e-5f);
  }
  // A quarter turn about z from the identity.
  gs->matrix_mode(1);
  // With the identity as the left factor, the cached matrix is the rotation itself and its
  // elements can be checked by hand.
  gs->matrix_load_identity();
  auto d = make(m_rotate);
  d->set("axis", {0, 0, 2});
  d->set("angle", {0.25});
  d->pull([&] {
    const matrix16 m = cache_matrix(1);
    // Matrices are stored by columns, so element 1 is the y part of the turned x axis: sin 90 = 1.
    // Element 4 is the x part of the turned y axis: -sin 90 = -1.
    EXPECT_NEAR(m[1], 1, 1e-6);
    EXPECT_NEAR(m[4], -1, 1e-6);
    EXPECT_NEAR(m[0], 0, 1e-6);
    EXPECT_NEAR(m[5], 0, 1e-6);
  });
}

TEST_F(render_opengl_matrix_test, rotate_about_no_direction_leaves_the_model_view)
{
  // Four ways to have no usable rotation: an axis of length zero, a NaN in the axis, an infinite
  // angle, and an axis whose squared length, about 2e60, overflows a float.
  const float rows[][4] = {{0, 0, 0, 0.25f}, {NAN, 0, 1, 0.25f}, {0, 0, 1, INFINITY}, {1e30f, 1e30f, 0, 0.1f}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r[0] << " " << r[1] << " " << r[2] << " " << r[3]);
    auto d = make(m_rotate);
    d->set("axis", {r[0], r[1], r[2]});
    d->set("angle", {r[3]});
    d->pull([&] {
      EXPECT_TRUE(all_finite(cache_matrix(1)));
      // The match is exact, so the model view must not pick up even a rounding error from such a
      // rotation.
      EXPECT_TRUE(matrices_near(cache_matrix(1), start, 0));
      EXPECT_TRUE(mirror_holds());
    });
    EXPECT_TRUE(mirror_holds());
  }
}

TEST_F(render_opengl_matrix_test, rotate_quat_turns_by_the_conjugate_unless_inverted)
{
  // A quaternion in x, y, z, w order, the invert option, and the glRotatef call that must give the
  // same matrix.
  struct row {
    float q[4];
    int invert;
    float degrees, axis[3];
  };
  // Both the sine and the cosine of 45 degrees, so 0 0 h h is a turn of 90 degrees about z.
  const float h = 0.7071068f;
  // A quaternion holds half the angle: 0.5235988 radians is 30 degrees, halved to 15 before the
  // sine and cosine are taken.
  const float s30 = std::sin(0.5f * 0.5235988f), c30 = std::cos(0.5f * 0.5235988f);
  const row rows[] = {
      {{0, 0, h, h}, 0, -90, {0, 0, 1}},
      {{0, 0, h, h}, 1, 90, {0, 0, 1}},
      {{0, 0, 3 * h, 3 * h}, 0, -90, {0, 0, 1}},  // the length does not matter
      {{s30 * 0.6f, 0, s30 * 0.8f, c30}, 0, -30, {0.6f, 0, 0.8f}},
      {{s30 * 0.6f, 0, s30 * 0.8f, c30}, 1, 30, {0.6f, 0, 0.8f}},
      {{0, 0, 0, 1}, 0, 0, {1, 0, 0}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.q[0] << " " << r.q[1] << " " << r.q[2] << " " << r.q[3] << " " << r.invert);
    auto d = make(m_rotate_quat);
    d->set("rotation", {r.q[0], r.q[1], r.q[2], r.q[3]});
    d->set("invert_rotation", {(double)r.invert});
    expect_product(*d, 1, [&] { glRotatef(r.degrees, r.axis[0], r.axis[1], r.axis[2]); }, 1e-5f);
  }
  // From the identity: the x axis goes to -y.
  gs->matrix_mode(1);
  gs->matrix_load_identity();
  auto d = make(m_rotate_quat);
  d->set("rotation", {0, 0, h, h});
  d->pull([&] {
    // The opposite signs to the quarter turn in the rotate test: without the invert option the 90
    // degree quaternion turns by -90, and sin -90 = -1.
    EXPECT_NEAR(cache_matrix(1)[1], -1, 1e-6);
    EXPECT_NEAR(cache_matrix(1)[4], 1, 1e-6);
  });
}

TEST_F(render_opengl_matrix_test, rotate_quat_by_the_zero_quaternion_multiplies_the_identity)
{
  for (int invert : {0, 1}) {
    auto d = make(m_rotate_quat);
    d->set("rotation", {0, 0, 0, 0});
    d->set("invert_rotation", {(double)invert});
    // Activated and deactivated by hand, so the count covers the activation alone and the matrix
    // can be checked between the two.
    gl_recorder::during([&] { d->module->activate_offscreen(); });
    EXPECT_EQ(gl_recorder::count("glMultMatrixf"), 1u);
    // One multiplication has taken place, yet the result equals start exactly, so the factor was a
    // true identity and not a matrix of zeros.
    EXPECT_TRUE(matrices_near(cache_matrix(1), start, 0));
    EXPECT_TRUE(mirror_holds());
    d->module->deactivate_offscreen();
    EXPECT_TRUE(mirror_holds());
  }
}

TEST_F(render_opengl_matrix_test, matrix_targets_pick_the_matrix_and_the_mode_left_current)
{
  struct row {
    int option, mode;
    GLenum gl_mode;
  };
  // The option and the cache index differ for the first two: option 0 is the model view at index
  // 1, and option 1 is the projection at index 0.
  const row rows[] = {{0, 1, GL_MODELVIEW}, {1, 0, GL_PROJECTION}, {2, 2, GL_TEXTURE}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.option);
    auto quat = make(m_rotate_quat);
    quat->set("rotation", {0, 0.6, 0, 0.8});
    quat->set("matrix_target", {(double)r.option});
    // The half angle has sine 0.6 and cosine 0.8, about 36.87 degrees, so the full angle is 73.74.
    // It is negative because the invert option is not set.
    expect_product(*quat, r.mode, [] { glRotatef(-73.739795f, 0, 1, 0); }, 1e-5f);
    // The matrix is given back after the chain but the mode is not: the module's target stays
    // current.
    EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), (GLint)r.gl_mode);
    EXPECT_EQ(gs->current_matrix_mode, r.mode);

    auto scale = make(m_scale);
    scale->set("scale", {2, -3, 0.5});
    scale->set("matrix", {(double)r.option});
    expect_product(*scale, r.mode, [] { glScalef(2, -3, 0.5f); });
    EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), (GLint)r.gl_mode);

    zel_matrix<float> m;
    // Ones on the diagonal and multiples of 0.1 elsewhere, with elements 3, 7 and 11 at 0.3, 0 and
    // 0.4. The bottom row is not 0 0 0 1, so a multiplication that treated the matrix as affine
    // would fail.
    for (int i = 0; i < 16; i++) m.m[i] = (i % 5 == 0) ? 1.0f : 0.1f * (float)(i % 7);
    auto multiply = make(m_matrix_multiply);
    multiply->in_as<ZEL_PARAM_MATRIX>("matrix_in")->set(m, 0);
    multiply->set("matrix_target", {(double)r.option});
    expect_product(*multiply, r.mode, [&] { glMultMatrixf(m.m); });
    EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), (GLint)r.gl_mode);
    gs->matrix_mode(1);
  }
}

TEST_F(render_opengl_matrix_test, matrix_targets_past_the_three_matrices_change_nothing)
{
  zel_matrix<float> m;
  // Makes the matrix differ from the identity, so a multiplication that went ahead would show in
  // the snapshot.
  m.m[12] = 5;
  // The first value past the list, one below it and one far outside any table.
  for (int option : {3, -1, 1 << 30}) {
    SCOPED_TRACE(option);
    auto quat = make(m_rotate_quat);
    quat->set("matrix_target", {(double)option});
    auto scale = make(m_scale);
    scale->set("matrix", {(double)option});
    auto multiply = make(m_matrix_multiply);
    multiply->in_as<ZEL_PARAM_MATRIX>("matrix_in")->set(m, 0);
    multiply->set("matrix_target", {(double)option});
    for (module_driver* d : {quat.get(), scale.get(), multiply.get()}) {
      const cache_snapshot before(*gs);
      std::vector<std::string> calls = gl_recorder::during([&] { d->pull(); });
      // An empty list means that not even the matrix mode was selected.
      EXPECT_TRUE(calls.empty());
      EXPECT_TRUE(cache_snapshot(*gs) == before);
    }
    auto get = make(m_matrix_get);
    get->set("matrix_target", {(double)option});
    // The matrix is written when the render output is asked for, so that parameter is passed
    // although the matrix is what gets checked.
    get->module->output(get->out_param("render_out"));
    const float* out = get->out_as<ZEL_PARAM_MATRIX>("matrix_out")->value_current[0].m;
    EXPECT_TRUE(matrices_near(matrix16{out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7], out[8], out[9],
                                       out[10], out[11], out[12], out[13], out[14], out[15]},
                              identity16(), 0));
  }
}

TEST_F(render_opengl_matrix_test, matrix_multiply_without_a_usable_matrix_selects_nothing)
{
  auto d = make(m_matrix_multiply);
  // Nothing is connected to the matrix input yet, and the module has to stay silent.
  std::vector<std::string> calls = gl_recorder::during([&] { d->pull(); });
  EXPECT_TRUE(calls.empty());
  zel_matrix<float> m;
  // One element that is not finite is enough to refuse the whole matrix, and the refusal comes
  // before any GL call.
  m.m[5] = NAN;
  d->in_as<ZEL_PARAM_MATRIX>("matrix_in")->set(m, 0);
  calls = gl_recorder::during([&] { d->pull(); });
  EXPECT_TRUE(calls.empty());
  m.m[5] = INFINITY;
  d->in_as<ZEL_PARAM_MATRIX>("matrix_in")->set(m, 0);
  calls = gl_recorder::during([&] { d->pull(); });
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(mirror_holds());
}

TEST_F(render_opengl_matrix_test, matrix_get_reads_the_cache_when_its_render_output_is_pulled)
{
  // Pulling inside a frustum's chain makes the projection differ from the other two matrices, so
  // reading the wrong one is noticed.
  auto frustum = make(m_frustum);
  auto get = make(m_matrix_get);
  zel_module_param_matrix* out = get->out_as<ZEL_PARAM_MATRIX>("matrix_out");
  zel_module_param_render* render_out = get->out_as<ZEL_PARAM_RENDER>("render_out");
  for (int option : {0, 1, 2}) {
    SCOPED_TRACE(option);
    get->set("matrix_target", {(double)option});
    // The same mapping from option to cache index as the other target options: 0 to 1, 1 to 0, 2
    // to 2.
    const int mode = option == 0 ? 1 : option == 1 ? 0 : 2;
    frustum->pull([&] {
      // Another output parameter reads nothing.
      out->value_current[0].m[3] = 99;
      get->module->output(out);
      // The marker 99 survives, so only a request for the render output refreshes the matrix.
      EXPECT_EQ(out->value_current[0].m[3], 99);
      std::vector<std::string> calls = gl_recorder::during([&] { get->module->output(render_out); });
      // The values come from the cache, with no query to GL.
      EXPECT_TRUE(calls.empty());
      const matrix16 expected = cache_matrix(mode);
      for (int i = 0; i < 16; i++) {
        EXPECT_EQ(out->value_current[0].m[i], expected[i]) << i;
        EXPECT_EQ(out->value_suggestion[0].m[i], expected[i]) << i;
      }
      EXPECT_TRUE(out->valid);
      EXPECT_EQ(render_out->value_current[0], 1);
      if (option == 1) {
        EXPECT_EQ(out->value_current[0].m[11], -1.0f);  // the frustum's projection
      }
    });
  }
}

TEST_F(render_opengl_matrix_test, ortho2d_loads_the_unit_square_and_resets_the_model_view)
{
  auto d = make(m_ortho_2d);
  d->set("scale", {5, 5, 5});  // declared, without effect
  // Maps 0 to 1 onto -1 to 1 in x and y: the scale is 2 and the offset is -1.
  const matrix16 ortho = gl_reference([] { glOrtho(0, 1, 0, 1, 0, 1); });
  const matrix16 projection_before = cache_matrix(0);
  d->pull([&] {
    EXPECT_TRUE(matrices_near(cache_matrix(0), ortho, 0));
    EXPECT_TRUE(matrices_near(cache_matrix(1), identity16(), 0));
    EXPECT_TRUE(mirror_holds());
    EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), GL_MODELVIEW);
  });
  EXPECT_TRUE(matrices_near(cache_matrix(0), projection_before, 0));
  EXPECT_TRUE(matrices_near(cache_matrix(1), identity16(), 0));  // not given back
  // Inside the chain the model view was current; giving back the projection leaves that mode
  // selected instead.
  EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), GL_PROJECTION);
  EXPECT_EQ(gs->current_matrix_mode, 0);
  EXPECT_TRUE(mirror_holds());
}

TEST_F(render_opengl_matrix_test, frustum_replaces_the_projection_as_gl_frustum_does)
{
  // A symmetric frustum with a far plane 200000 times the near one, a small symmetric one, one off
  // centre, and one with its sides swapped, which mirrors the image and is still valid.
  const float rows[][6] = {{-0.5f, 0.5f, -0.5f, 0.5f, 0.01f, 2000},
                           {-1, 1, -1, 1, 1, 3},
                           {-2, 1, -0.25f, 3, 0.5f, 100},
                           {1, -1, 1, -1, 1, 3}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r[0] << " " << r[1] << " " << r[4] << " " << r[5]);
    auto d = make(m_frustum);
    d->set("left", {r[0]});
    d->set("right", {r[1]});
    d->set("bottom", {r[2]});
    d->set("top", {r[3]});
    d->set("near", {r[4]});
    d->set("far", {r[5]});
    // Built from the identity and not from start, because the frustum replaces the projection and
    // does not multiply it.
    const matrix16 expected = gl_reference([&] { glFrustum(r[0], r[1], r[2], r[3], r[4], r[5]); });
    const cache_snapshot before(*gs);
    d->pull([&] {
      EXPECT_TRUE(matrices_near(cache_matrix(0), expected, 1e-6f));
      EXPECT_TRUE(mirror_holds());
      EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), GL_PROJECTION);
    });
    EXPECT_TRUE(cache_snapshot(*gs) == before);
    EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), GL_PROJECTION);
    EXPECT_TRUE(mirror_holds());
    gs->matrix_mode(1);
  }
  auto d = make(m_frustum);
  d->set("left", {-1});
  d->set("right", {1});
  d->set("bottom", {-1});
  d->set("top", {1});
  d->set("near", {1});
  d->set("far", {3});
  d->pull([&] {
    const matrix16 m = cache_matrix(0);
    // These values are exact in a float: 2n/(r-l) = 2/2 = 1, -(f+n)/(f-n) = -4/2 = -2 and
    // -2fn/(f-n) = -6/2 = -3.
    EXPECT_EQ(m[0], 1.0f);
    EXPECT_EQ(m[5], 1.0f);
    EXPECT_EQ(m[10], -2.0f);
    EXPECT_EQ(m[14], -3.0f);
    EXPECT_EQ(m[11], -1.0f);
    EXPECT_EQ(m[15], 0.0f);
  });
}

TEST_F(render_opengl_matrix_test, frustum_bounds_that_divide_by_zero_leave_the_projection)
{
  // All bounds zero, then an empty width, height and depth in turn, then a NaN and an infinite far
  // plane. Each would put a value that is not finite, or a useless matrix, into the projection.
  const float rows[][6] = {{0, 0, 0, 0, 0, 0}, {1, 1, -1, 1, 1, 3}, {-1, 1, 2, 2, 1, 3}, {-1, 1, -1, 1, 4, 4},
                           {NAN, 1, -1, 1, 1, 3}, {-1, 1, -1, 1, 1, INFINITY}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r[0] << " " << r[1] << " " << r[2] << " " << r[3] << " " << r[4] << " " << r[5]);
    auto d = make(m_frustum);
    const char* names[6] = {"left", "right", "bottom", "top", "near", "far"};
    for (int i = 0; i < 6; i++) d->set(names[i], {r[i]});
    d->pull([&] {
      EXPECT_TRUE(all_finite(cache_matrix(0)));
      EXPECT_TRUE(matrices_near(cache_matrix(0), start, 0));
      EXPECT_TRUE(mirror_holds());
    });
    EXPECT_TRUE(mirror_holds());
    gs->matrix_mode(1);
  }
}

TEST_F(render_opengl_matrix_test, nested_modules_compose_like_the_gl_calls_they_stand_for)
{
  auto translate = make(m_translate);
  auto rotate = make(m_rotate);
  auto scale = make(m_scale);
  translate->set("translation", {1, 2, 3});
  rotate->set("axis", {0, 1, 0});
  rotate->set("angle", {0.125});
  scale->set("scale", {2, 2, 2});
  const matrix16 expected = gl_reference([&] {
    glMultMatrixf(start.data());
    glTranslatef(1, 2, 3);
    // 45 degrees is the 0.125 turn set on the rotate module.
    glRotatef(45, 0, 1, 0);
    glScalef(2, 2, 2);
  });
  // The outermost module multiplies first, so its factor stands furthest left and the innermost
  // scale reaches the vertices first.
  translate->pull([&] {
    rotate->pull([&] {
      scale->pull([&] {
        EXPECT_TRUE(matrices_near(cache_matrix(1), expected, 1e-5f));
        EXPECT_TRUE(mirror_holds());
      });
    });
  });
  // Each module gives back what it found, so after the three unwind the match with start is exact.
  EXPECT_TRUE(matrices_near(cache_matrix(1), start, 0));
  EXPECT_TRUE(mirror_holds());
}
