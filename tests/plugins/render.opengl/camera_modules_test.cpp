// The cameras against gluPerspective and gluLookAt computed by GLU in the same context, what they
// keep of the model view they find, their degenerate inputs, and the camera orientation read back.
#include "render_opengl_test.h"

#include <GL/glu.h>

#include <cmath>

namespace {

// Arguments are double, so a caller passing 0.01f compares against the widened float and not
// against 0.01 itself.
matrix16 perspective(double fov, double aspect, double near_value, double far_value)
{
  return gl_reference([&] { gluPerspective(fov, aspect, near_value, far_value); });
}

matrix16 look_at(const float* eye, const float* center, const float* up)
{
  return gl_reference([&] { gluLookAt(eye[0], eye[1], eye[2], center[0], center[1], center[2], up[0], up[1], up[2]); });
}

}  // namespace

// Compares what a camera module puts in the state cache with matrices that GLU produces, both
// while the camera is being pulled and after the pull has ended.
class render_opengl_camera_test : public render_opengl_test {
 protected:
  void SetUp() override
  {
    render_opengl_test::SetUp();
    frame_start();
  }

  // Pulls a camera, checks its two matrices inside the chain and that both come back afterwards.
  void expect_camera(module_driver& d, const matrix16& projection, const matrix16& modelview,
                     float tolerance = 1e-5f)
  {
    // Taken just before the pull, so the comparison at the end is against whatever state the test
    // had set up, including its own viewport.
    const cache_snapshot before(*gs);
    // The lambda stands in for the rest of the chain below the camera. The camera's matrices hold
    // only while it runs, so they have to be compared in here.
    d.pull([&] {
      EXPECT_TRUE(matrices_near(cache_matrix(0), projection, tolerance));
      EXPECT_TRUE(matrices_near(cache_matrix(1), modelview, tolerance));
      EXPECT_TRUE(mirror_holds());
      // The mode is checked in GL and in the cache. A module further down that multiplies its
      // transform would hit the projection if the camera left that matrix selected.
      EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), GL_MODELVIEW);
      EXPECT_EQ(gs->current_matrix_mode, 1);
    });
    EXPECT_TRUE(cache_snapshot(*gs) == before);
    EXPECT_TRUE(mirror_holds());
    EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), GL_MODELVIEW);
    EXPECT_EQ(gs->current_matrix_mode, 1);
  }
};

TEST_F(render_opengl_camera_test, cameras_with_their_first_values)
{
  const matrix16 lens = perspective(90, 1, 0.01f, 2000);
  {
    auto orbit = make(m_orbit_camera);
    // Matrices are column-major, so element 14 is the z translation: an eye 2 in front of the
    // origin moves the world by -2.
    matrix16 view = identity16();
    view[14] = -2;
    expect_camera(*orbit, lens, view);
  }
  {
    auto target = make(m_target_camera);
    matrix16 view = identity16();
    view[14] = -1;
    expect_camera(*target, lens, view);
  }
  {
    // Looking along the up vector: only the third row of the viewing rotation is left.
    auto freelook = make(m_freelook_camera);
    // Starts from all zeros, not the identity. The view direction is (0, -1, 0), parallel to the
    // up vector, so their cross product is zero and the first two rows vanish. The third row is
    // the negated direction, whose y lands in element 6 (column 1, row 2).
    matrix16 view{};
    view[6] = 1;
    view[15] = 1;
    expect_camera(*freelook, lens, view);
  }
  // The perspective with the first values, element by element.
  auto orbit = make(m_orbit_camera);
  orbit->pull([&] {
    const matrix16 p = cache_matrix(0);
    EXPECT_FLOAT_EQ(p[0], 1.0f);
    EXPECT_FLOAT_EQ(p[5], 1.0f);
    // (far + near) / (near - far) = 2000.01 / -1999.99, and for element 14 below, 2 * far * near /
    // (near - far) = 40 / -1999.99.
    EXPECT_NEAR(p[10], -1.00001f, 1e-6);
    EXPECT_NEAR(p[14], -0.0200001f, 1e-7);
    EXPECT_EQ(p[11], -1.0f);
    EXPECT_EQ(p[15], 0.0f);
  });
}

TEST_F(render_opengl_camera_test, cameras_against_glu)
{
  // An aspect of 4/3, so a camera that wrongly applied or ignored the correction would show in the
  // projection.
  gs->viewport_set(0, 0, 64, 48);
  {
    auto orbit = make(m_orbit_camera);
    orbit->set("rotation", {1, 1, 1});
    orbit->set("distance", {5});
    orbit->set("destination", {1, 2, 3});
    orbit->set("upvector", {0, 2, 0.5});
    orbit->set("fov", {60});
    orbit->set("near_clipping", {0.5});
    orbit->set("far_clipping", {80});
    orbit->set("perspective_correct", {1});
    // The rotation (1, 1, 1) has length sqrt(3) and is normalised before the distance 5 scales it,
    // so the eye lies about 2.887 from the destination along each axis.
    const float k = 5.0f / std::sqrt(3.0f);
    const float eye[3] = {1 + k, 2 + k, 3 + k}, center[3] = {1, 2, 3}, up[3] = {0, 2, 0.5f};
    expect_camera(*orbit, perspective(60, 64.0 / 48.0, 0.5, 80), look_at(eye, center, up));
  }
  {
    auto target = make(m_target_camera);
    target->set("position", {-3, 4, 5});
    target->set("destination", {0.5, -1, 0});
    target->set("upvector", {1, 1, 0});
    target->set("fov", {45});
    // With the correction off the expected aspect is 1, although the viewport is still 64 by 48.
    target->set("perspective_correct", {0});
    const float eye[3] = {-3, 4, 5}, center[3] = {0.5f, -1, 0}, up[3] = {1, 1, 0};
    expect_camera(*target, perspective(45, 1, 0.01f, 2000), look_at(eye, center, up));
  }
  {
    auto freelook = make(m_freelook_camera);
    freelook->set("position", {2, 0, -1});
    freelook->set("rotation", {3, -3, -3});  // only the direction counts
    freelook->set("fov", {100});
    // The center is the position plus the rotation vector: (2 + 3, 0 - 3, -1 - 3).
    const float eye[3] = {2, 0, -1}, center[3] = {5, -3, -4}, up[3] = {0, 1, 0};
    expect_camera(*freelook, perspective(100, 1, 0.01f, 2000), look_at(eye, center, up));
  }
}

TEST_F(render_opengl_camera_test, perspective_correction_uses_the_viewport_aspect)
{
  gs->viewport_set(0, 0, 1920, 1080);
  for (uint64_t index : {(uint64_t)m_orbit_camera, (uint64_t)m_target_camera}) {
    SCOPED_TRACE(index);
    auto d = make(index);
    d->set("perspective_correct", {1});
    d->pull([&] {
      const matrix16 p = cache_matrix(0);
      // Width is divided by the aspect and height is left alone: at 90 degrees element 5 is 1 and
      // element 0 becomes 1 / 1.7778 = 0.5625.
      EXPECT_FLOAT_EQ(p[0], (float)(p[5] / (1920.0 / 1080.0)));
    });
  }
  // The free-look camera always takes 1.
  auto freelook = make(m_freelook_camera);
  freelook->pull([&] { EXPECT_EQ(cache_matrix(0)[0], cache_matrix(0)[5]); });
  gs->viewport_set(0, 0, zel_gl_test::window_width, zel_gl_test::window_height);
}

TEST_F(render_opengl_camera_test, negative_near_clipping_acts_as_its_absolute_value)
{
  for (uint64_t index : {(uint64_t)m_orbit_camera, (uint64_t)m_target_camera, (uint64_t)m_freelook_camera}) {
    SCOPED_TRACE(index);
    auto plus = make(index), minus = make(index);
    plus->set("near_clipping", {0.25});
    minus->set("near_clipping", {-0.25});
    matrix16 a, b;
    plus->pull([&] { a = cache_matrix(0); });
    minus->pull([&] { b = cache_matrix(0); });
    // Tolerance 0: both signs must give exactly the same matrix. The GLU comparison after it rules
    // out two matrices that agree but are both wrong.
    EXPECT_TRUE(matrices_near(a, b, 0));
    EXPECT_TRUE(matrices_near(a, perspective(90, 1, 0.25, 2000), 1e-6f));
  }
}

TEST_F(render_opengl_camera_test, target_camera_keeps_the_model_view_it_finds_and_orbit_resets_it)
{
  auto translate = make(m_translate);
  translate->set("translation", {1, 2, 3});
  auto target = make(m_target_camera);
  auto orbit = make(m_orbit_camera);
  const float eye1[3] = {0, 0, 1}, eye2[3] = {0, 0, 2}, center[3] = {0, 0, 0}, up[3] = {0, 1, 0};
  // GL multiplies on the right, so this is the translation times the view. With the eye at z = 1
  // its translation column is (1, 2, 3 - 1).
  const matrix16 kept = gl_reference([&] {
    glTranslatef(1, 2, 3);
    gluLookAt(eye1[0], eye1[1], eye1[2], 0, 0, 0, 0, 1, 0);
  });
  translate->pull([&] {
    target->pull([&] { EXPECT_TRUE(matrices_near(cache_matrix(1), kept, 1e-6f)); });
    // Pulled inside the same translation, yet the expected view has none of it: element 14 is -2,
    // not 3 - 2 = 1.
    orbit->pull([&] { EXPECT_TRUE(matrices_near(cache_matrix(1), look_at(eye2, center, up), 1e-6f)); });
    // Both cameras have put back the model view they found, so the x translation is there again.
    EXPECT_FLOAT_EQ(cache_matrix(1)[12], 1.0f);
    EXPECT_TRUE(mirror_holds());
  });
}

TEST_F(render_opengl_camera_test, degenerate_cameras_load_no_matrix_that_is_not_finite)
{
  struct row {
    const char* what;
    uint64_t index;
    int viewport_width, viewport_height;
    std::vector<std::pair<const char*, std::vector<double>>> settings;
    // True where no usable perspective exists and the projection must stay as it was. False only
    // drops that check; the matrices must still be finite.
    bool projection_kept;
  };
  // The aspect is width over height: 0 / 48 would divide the x scale by zero and 0 / 0 is not a
  // number, while 64 / 0 is infinite and brings the x scale to 0, which is still finite.
  const row rows[] = {
      {"aspect 0", m_orbit_camera, 0, 48, {{"perspective_correct", {1}}}, true},
      {"aspect of a zero viewport", m_target_camera, 0, 0, {{"perspective_correct", {1}}}, true},
      {"aspect of no height", m_orbit_camera, 64, 0, {{"perspective_correct", {1}}}, false},
      {"near equal to far", m_freelook_camera, 64, 64, {{"near_clipping", {5}}, {"far_clipping", {5}}}, true},
      {"fov not a number", m_target_camera, 64, 64, {{"fov", {NAN}}}, true},
      {"zero rotation", m_orbit_camera, 64, 64, {{"rotation", {0, 0, 0}}}, false},
      {"distance 0", m_orbit_camera, 64, 64, {{"distance", {0}}}, false},
      {"position at the destination", m_target_camera, 64, 64, {{"position", {0, 0, 0}}}, false},
      {"eye not a number", m_target_camera, 64, 64, {{"position", {NAN, 0, 1}}}, false},
      {"fov 180", m_target_camera, 64, 64, {{"fov", {180}}}, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    frame_start();
    gs->viewport_set(0, 0, r.viewport_width, r.viewport_height);
    auto d = make(r.index);
    for (const auto& s : r.settings) {
      // Settings are passed on by their count of numbers. Only one or three are handled, so a row
      // with another count would leave the camera at its first value.
      if (s.second.size() == 1) d->set(s.first, {s.second[0]});
      if (s.second.size() == 3) d->set(s.first, {s.second[0], s.second[1], s.second[2]});
    }
    const cache_snapshot before(*gs);
    d->pull([&] {
      EXPECT_TRUE(all_finite(cache_matrix(0)));
      EXPECT_TRUE(all_finite(cache_matrix(1)));
      if (r.projection_kept) {
        // Identity is what the projection holds ahead of the pull here, so an exact match shows
        // that nothing was loaded over it.
        EXPECT_TRUE(matrices_near(cache_matrix(0), identity16(), 0));
      }
      EXPECT_TRUE(mirror_holds());
    });
    EXPECT_TRUE(cache_snapshot(*gs) == before);
    EXPECT_TRUE(mirror_holds());
  }
  gs->viewport_set(0, 0, zel_gl_test::window_width, zel_gl_test::window_height);
}

TEST_F(render_opengl_camera_test, camera_orientation_reads_the_axis_of_the_camera_above_it)
{
  auto orientation = make(m_camera_orientation);
  zel_module_param_float3* direction = orientation->out_as<ZEL_PARAM_FLOAT3>("direction_out");
  zel_module_param_render* render_out = orientation->out_as<ZEL_PARAM_RENDER>("render_out");
  EXPECT_FALSE(direction->valid);
  EXPECT_EQ(direction->value_current, nullptr);  // no value before the first output

  auto orbit = make(m_orbit_camera);
  orbit->set("rotation", {1, 2, 2});
  orbit->set("distance", {4});
  orbit->set("destination", {5, -5, 1});
  orbit->pull([&] {
    orientation->module->output(direction);  // only render_out reads
    EXPECT_FALSE(direction->valid);
    // Called by hand while the orbit camera's view is in place, since the direction is taken from
    // the current model view. The result outlasts the pull, so it can be checked afterwards.
    orientation->module->output(render_out);
  });
  ASSERT_TRUE(direction->valid);
  // (1, 2, 2) has length 3, giving (1/3, 2/3, 2/3). The axis points from the destination towards
  // the eye, and neither the distance 4 nor the destination affects it.
  EXPECT_NEAR(direction->value_current[0], 1.0f / 3, 1e-6);
  EXPECT_NEAR(direction->value_current[1], 2.0f / 3, 1e-6);
  EXPECT_NEAR(direction->value_suggestion[2], 2.0f / 3, 1e-6);
  EXPECT_EQ(render_out->value_current[0], 1);

  auto target = make(m_target_camera);
  target->set("position", {3, 0, 4});
  target->pull([&] { orientation->module->output(render_out); });
  // (3, 0, 4) seen from the origin has length 5, giving (0.6, 0, 0.8). The same orientation module
  // is used again, so a second read must replace the first result.
  EXPECT_NEAR(direction->value_current[0], 0.6f, 1e-6);
  EXPECT_NEAR(direction->value_current[1], 0.0f, 1e-6);
  EXPECT_NEAR(direction->value_current[2], 0.8f, 1e-6);
}
