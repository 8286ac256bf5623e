// The state cache against GL itself, in one real context: after every operation GL's matrices and
// states equal the cache's; the perspective and look-at equal GLU's.
#include <GL/glew.h>
#include <GL/glu.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zel_gl_rig.h"
#include "zel_gl_state/zel_gl_state.h"

namespace {

// The one shared instance, paired with the current GL context. What a step sets through it stays
// set for the steps after it, so the order of calls within a test matters.
zel_gl_state& cache() { return zel_gl_state::instance; }

// Ordered by the cache's mode index: 0 projection, 1 modelview, 2 texture. The same index picks
// the matrix in gl_matrix and cache_matrix, so the order must follow the cache's mode table.
const GLenum k_matrix_gets[3] = {GL_PROJECTION_MATRIX, GL_MODELVIEW_MATRIX, GL_TEXTURE_MATRIX};

std::vector<float> gl_matrix(int mode_index) { return zel_gl_get_floats(k_matrix_gets[mode_index], 16); }

// Returns a copy, so a test can keep a matrix while later calls change the cache. An index outside
// 0..2 would give zeros, because the cache then leaves the buffer alone.
std::vector<float> cache_matrix(int mode_index) {
  std::vector<float> m(16);
  cache().matrix_get_v(mode_index, m.data());
  return m;
}

std::vector<float> identity() {
  std::vector<float> m(16, 0.0f);
  // The layout is GL's, column after column: the diagonal sits at 0, 5, 10 and 15, and a
  // translation would sit at 12, 13 and 14.
  m[0] = m[5] = m[10] = m[15] = 1.0f;
  return m;
}

// |a - b| <= tol * max(1, |b|): relative for large values, absolute near zero.
::testing::AssertionResult matrices_near(const std::vector<float>& a, const std::vector<float>& b, double tol) {
  for (int i = 0; i < 16; i++) {
    // With tol 1e-6, a reference of 500 allows a difference of 5e-4, while a reference of 0.01
    // allows 1e-6. The reference is b, so the trusted value goes second.
    const double limit = tol * std::max(1.0, std::fabs((double)b[i]));
    // Written as a negated <= so that a NaN in either matrix fails; a plain > would be false for
    // NaN and let it through.
    if (!(std::fabs((double)a[i] - (double)b[i]) <= limit))
      return ::testing::AssertionFailure() << "element " << i << ": " << a[i] << " vs " << b[i];
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult matrices_equal(const std::vector<float>& a, const std::vector<float>& b) {
  // Compares values, not bytes: 0.0f and -0.0f count as equal, as a product with zero factors may
  // give either, and a NaN fails even against itself.
  for (int i = 0; i < 16; i++)
    if (a[i] != b[i]) return ::testing::AssertionFailure() << "element " << i << ": " << a[i] << " vs " << b[i];
  return ::testing::AssertionSuccess();
}

// The three matrices and the matrix mode of GL equal the cache's. Reloading operations give GL a
// copy of the cache's matrix, so those compare exactly; GL's own products (ortho, frustum) within
// float rounding.
void expect_matrices_match_gl(const std::string& where, bool exact) {
  // All three matrices are compared, not just the current one, so an operation that reaches the
  // wrong matrix in GL or in the cache shows up too.
  for (int m = 0; m < 3; m++) {
    if (exact) {
      EXPECT_TRUE(matrices_equal(gl_matrix(m), cache_matrix(m))) << where << ", mode " << m;
    } else {
      EXPECT_TRUE(matrices_near(gl_matrix(m), cache_matrix(m), 1e-6)) << where << ", mode " << m;
    }
  }
  // The cache stores a small index and GL an enum; the table translates, for example 1 to
  // GL_MODELVIEW.
  EXPECT_EQ((GLenum)zel_gl_get_int(GL_MATRIX_MODE), zel_gl_state::matrix_mode_table[cache().current_matrix_mode])
      << where;
}

class GlStateTest : public zel_gl_test {};

TEST_F(GlStateTest, FreshCacheHasTheStartValues) {
  // A separate object, so the shared instance and GL are untouched. Its start values are not GL's
  // own: the depth mask starts at 0 here, while a new GL context has depth writes on. The two
  // agree only once states have been set through the cache.
  auto fresh = std::make_unique<zel_gl_state>();
  for (int m = 0; m < 3; m++) {
    EXPECT_TRUE(matrices_equal(std::vector<float>(fresh->current_matrix[m], fresh->current_matrix[m] + 16), identity()));
    EXPECT_EQ(fresh->matrix_stack_depth[m], 0);
  }
  EXPECT_EQ(fresh->current_matrix_mode, 0);
  for (int i = 0; i < 4; i++) EXPECT_EQ(fresh->viewport[i], 0);
  EXPECT_EQ(fresh->viewport_aspect, 1.0f);
  EXPECT_EQ(fresh->point_size_get(), 1.0f);
  EXPECT_EQ(fresh->line_width_get(), 1.0f);
  EXPECT_EQ(fresh->depth_function_get(), 1);
  EXPECT_EQ(fresh->depth_mask_get(), 0);
  EXPECT_EQ(fresh->depth_test_get(), 0);
  EXPECT_EQ(fresh->blend_get(), 0);
  EXPECT_EQ(fresh->polygon_mode_get(0), 0);
  EXPECT_EQ(fresh->polygon_mode_get(1), 0);
  EXPECT_EQ(fresh->framebuffer_bind_get(), 0u);
  float bc[4];
  fresh->blend_color_get(bc);
  EXPECT_EQ(std::vector<float>(bc, bc + 4), (std::vector<float>{0, 0, 0, 1}));
  // The 40 floats are 5 properties of 2 faces of 4 floats, with property p of face f starting at p
  // * 8 + f * 4. So 0..7 is ambient for both faces, 8..15 diffuse, 16..31 four times opaque black,
  // and 32..39 the shininess, all zero.
  float mat[40];
  fresh->material_get_all(mat);
  const std::vector<float> expected = {0.2f, 0.2f, 0.2f, 1, 0.2f, 0.2f, 0.2f, 1, 0.8f, 0.8f, 0.8f, 1, 0.8f, 0.8f,
                                       0.8f, 1,    0,    0,    0,    1, 0,    0,    0,    1, 0,    0,    0,    1,
                                       0,    0,    0,    1,    0,    0, 0,    0,    0,    0, 0,    0};
  EXPECT_EQ(std::vector<float>(mat, mat + 40), expected);
  EXPECT_TRUE(matrices_equal(std::vector<float>(fresh->matrix_scratch_a, fresh->matrix_scratch_a + 16), identity()));
}

// ---- single states: after each setter, GL's value equals the cache's ----

struct state_case {
  const char* name;
  // apply changes one state through the cache and check then reads it back from GL and from the
  // cache. They are kept as closures so that one loop can run them in turn and look for a GL error
  // after each pair.
  std::function<void()> apply;
  std::function<void()> check;
};

TEST_F(GlStateTest, StateSettersAgreeWithGl) {
  // The name must exist before the list is built: the framebuffer cases copy fbo when they are
  // created, and would otherwise bind 0.
  GLuint fbo = 0;
  glGenFramebuffersEXT(1, &fbo);
  // The cases run in list order. Each switch is turned on before it is turned off, so the off case
  // has something to undo and cannot pass on a setter that does nothing.
  std::vector<state_case> cases = {
      {"point size 4", [] { cache().point_size_set(4.0f); },
       [] {
         EXPECT_EQ(zel_gl_get_floats(GL_POINT_SIZE, 1)[0], 4.0f);
         EXPECT_EQ(cache().point_size_get(), 4.0f);
       }},
      {"line width 3", [] { cache().line_width_set(3.0f); },
       [] {
         EXPECT_EQ(zel_gl_get_floats(GL_LINE_WIDTH, 1)[0], cache().line_width_get());
         EXPECT_EQ(cache().line_width_get(), 3.0f);
       }},
      {"depth mask on", [] { cache().depth_mask_set(5); },
       [] {
         EXPECT_EQ(zel_gl_get_int(GL_DEPTH_WRITEMASK), GL_TRUE);
         // The cache keeps the number it was given, 5, while GL reduces any non-zero mask to
         // GL_TRUE.
         EXPECT_EQ(cache().depth_mask_get(), 5);
       }},
      {"depth mask off", [] { cache().depth_mask_set(0); },
       [] { EXPECT_EQ(zel_gl_get_int(GL_DEPTH_WRITEMASK), GL_FALSE); }},
      {"depth test on", [] { cache().depth_test_set(1); },
       [] { EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)); EXPECT_EQ(cache().depth_test_get(), 1); }},
      {"depth test off", [] { cache().depth_test_set(0); }, [] { EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST)); }},
      {"blend on", [] { cache().blend_set(1); }, [] { EXPECT_TRUE(glIsEnabled(GL_BLEND)); }},
      {"blend off", [] { cache().blend_set(0); }, [] { EXPECT_FALSE(glIsEnabled(GL_BLEND)); }},
      {"blend colour", [] { cache().blend_color_set(0.25f, 0.5f, 0.75f, 0.125f); },
       [] {
         float c[4];
         cache().blend_color_get(c);
         EXPECT_EQ(zel_gl_get_floats(GL_BLEND_COLOR, 4), std::vector<float>(c, c + 4));
         EXPECT_EQ(c[2], 0.75f);
       }},
      {"viewport 1920x1080", [] { cache().viewport_set(3, 4, 1920, 1080); },
       [] {
         GLint v[4];
         glGetIntegerv(GL_VIEWPORT, v);
         int c[4];
         cache().viewport_get(c);
         for (int i = 0; i < 4; i++) EXPECT_EQ(v[i], c[i]);
         EXPECT_EQ(cache().viewport_get_width(), 1920);
         EXPECT_EQ(cache().viewport_get_height(), 1080);
         // The aspect is width over height as floats, 1920 / 1080 = 1.7778; an integer division
         // would give 1. The offsets 3 and 4 play no part in it.
         EXPECT_FLOAT_EQ(cache().viewport_aspect, 1920.0f / 1080.0f);
         EXPECT_NEAR(cache().viewport_aspect, 1.7778f, 1e-4);
       }},
      {"framebuffer bind", [fbo] { cache().framebuffer_bind(fbo); },
       [fbo] {
         EXPECT_EQ((GLuint)zel_gl_get_int(GL_FRAMEBUFFER_BINDING_EXT), fbo);
         EXPECT_EQ(cache().framebuffer_bind_get(), fbo);
       }},
      {"framebuffer unbind", [] { cache().framebuffer_bind(0); },
       [] { EXPECT_EQ(zel_gl_get_int(GL_FRAMEBUFFER_BINDING_EXT), 0); }},
  };
  // One case per table entry. The index is captured by value, since the closures run only after
  // this loop has ended.
  for (int i = 0; i < zel_gl_state::depth_function_count; i++)
    cases.push_back({"depth function", [i] { cache().depth_function_set(i); },
                     [i] {
                       EXPECT_EQ((GLenum)zel_gl_get_int(GL_DEPTH_FUNC), zel_gl_state::depth_function_table[i]) << i;
                       EXPECT_EQ(cache().depth_function_get(), i);
                     }});
  // The order 1, 2, 0 makes each call a change from the stored start value 0. This matters because
  // the setter skips GL when the mode is the one already stored, and a skipped call would leave
  // GL's mode untested.
  for (int face = 0; face < 2; face++)
    for (int i : {1, 2, 0})
      cases.push_back({"polygon mode", [face, i] { cache().polygon_mode_set(face, i); },
                       [face, i] {
                         GLint modes[2];
                         glGetIntegerv(GL_POLYGON_MODE, modes);
                         EXPECT_EQ((GLenum)modes[face], zel_gl_state::polygon_mode_table[i]) << face << " " << i;
                         EXPECT_EQ(cache().polygon_mode_get(face), i);
                       }});
  for (int src = 0; src < zel_gl_state::blend_factor_count; src++) {
    // Pairs each source with one destination instead of trying all combinations: source 0 goes
    // with 3 and source 1 with 10, and the modulo keeps the result inside the table.
    const int dst = (src * 7 + 3) % zel_gl_state::blend_factor_count;
    cases.push_back({"blend func", [src, dst] { cache().blend_func(src, dst); },
                     [src, dst] {
                       EXPECT_EQ((GLenum)zel_gl_get_int(GL_BLEND_SRC), zel_gl_state::blend_factor_table[src]) << src;
                       EXPECT_EQ((GLenum)zel_gl_get_int(GL_BLEND_DST), zel_gl_state::blend_factor_table[dst]) << dst;
                       // -1 is no valid factor index, so a getter that writes nothing fails the
                       // two checks below.
                       int s = -1, d = -1;
                       cache().blend_func_get(&s, &d);
                       EXPECT_EQ(s, src);
                       EXPECT_EQ(d, dst);
                     }});
  }
  for (int p = 0; p < zel_gl_state::material_property_count; p++)
    for (int f = 0; f < 2; f++)
      cases.push_back({"material", [p, f] {
                         // The first two floats encode property and face: property 2 of face 1
                         // gets 0.3 and 0.1. A value stored in the wrong slot therefore differs
                         // from the expected one.
                         const float v[4] = {0.1f * (p + 1), 0.05f * (f + 1), 0.3f, 0.9f};
                         cache().material_set_fv(p, f, v);
                       },
                       [p, f] {
                         float got[4] = {0, 0, 0, 0};
                         glGetMaterialfv(zel_gl_state::material_face_table[f], zel_gl_state::material_property_table[p], got);
                         const int n = p == 4 ? 1 : 4;  // GL keeps only the first float of the shininess
                         for (int i = 0; i < n; i++) EXPECT_EQ(got[i], cache().material_colors[p][f][i]) << p << " " << f;
                       }});
  for (const state_case& c : cases) {
    SCOPED_TRACE(c.name);
    c.apply();
    c.check();
    // Asked after each case, so an error is charged to the case that raised it; GL keeps an error
    // flag until it is read.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  }
  // Unbinding goes through the cache and before the deletion. GL drops a deleted framebuffer from
  // its binding by itself, and the cache would not learn of that and could go on holding a dead
  // name.
  cache().framebuffer_bind(0);
  glDeleteFramebuffersEXT(1, &fbo);
}

TEST_F(GlStateTest, PolygonModeCallsGlOnlyOnChange) {
  // GL is set behind the cache's back, so a GL call shows as GL's mode changing.
  glPolygonMode(GL_FRONT, GL_LINE);
  cache().polygon_mode_set(0, 0);  // stored front mode is already 0: no call
  GLint modes[2];
  glGetIntegerv(GL_POLYGON_MODE, modes);
  EXPECT_EQ(modes[0], GL_LINE);
  // The stored mode goes from 0 to 2, a real change, so GL is called and the line mode set behind
  // the cache is replaced by fill, the mode at index 2.
  cache().polygon_mode_set(0, 2);
  glGetIntegerv(GL_POLYGON_MODE, modes);
  EXPECT_EQ(modes[0], GL_FILL);
  glPolygonMode(GL_FRONT, GL_LINE);
  cache().polygon_mode_set(0, 2);  // unchanged: no call
  glGetIntegerv(GL_POLYGON_MODE, modes);
  EXPECT_EQ(modes[0], GL_LINE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

TEST_F(GlStateTest, MatrixModeCallsGlEveryTime) {
  cache().matrix_mode(1);
  // GL moves to the texture mode while the cache still holds 1. If the next call were skipped as
  // unchanged, later matrix calls would land on GL's texture matrix.
  glMatrixMode(GL_TEXTURE);
  cache().matrix_mode(1);
  EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), GL_MODELVIEW);
  EXPECT_EQ(cache().current_matrix_mode, 1);
}

TEST_F(GlStateTest, BlendColourWithoutTheExtensionOnlyStores) {
  // A known colour in GL, different from the one set below, so it can be seen that GL kept it.
  glBlendColor(0.5f, 0.5f, 0.5f, 0.5f);
  const GLboolean saved = __GLEW_EXT_blend_color;
  // The setter looks at this flag when it is called. It is restored right after the call, before
  // the expectations, because it is shared by the whole process.
  __GLEW_EXT_blend_color = GL_FALSE;
  cache().blend_color_set(1, 0, 1, 0);
  __GLEW_EXT_blend_color = saved;
  EXPECT_EQ(zel_gl_get_floats(GL_BLEND_COLOR, 4), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
  float c[4];
  cache().blend_color_get(c);
  EXPECT_EQ(std::vector<float>(c, c + 4), (std::vector<float>{1, 0, 1, 0}));
}

TEST_F(GlStateTest, IndicesOutsideTheTablesAreIgnored) {
  // Values are chosen away from the start values, so a rejected index that resets a state is
  // caught as well as one that stores a wrong value.
  cache().depth_function_set(3);
  cache().polygon_mode_set(0, 1);
  cache().polygon_mode_set(1, 1);
  cache().blend_func(6, 7);
  cache().matrix_mode(1);
  const float mat[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  cache().material_set_fv(0, 0, mat);
  GLint gl_modes_before[2];
  glGetIntegerv(GL_POLYGON_MODE, gl_modes_before);

  struct bad_call {
    const char* name;
    std::function<void()> call;
  };
  // Its first float is 0.9 where the stored material has 0.5; the loop below compares that float
  // in the cache and in GL.
  const float other[4] = {0.9f, 0.1f, 0.1f, 1.0f};
  const std::vector<bad_call> calls = {
      {"depth function 8", [] { cache().depth_function_set(8); }},
      {"depth function -1", [] { cache().depth_function_set(-1); }},
      {"polygon face 2", [] { cache().polygon_mode_set(2, 2); }},
      {"polygon face -1", [] { cache().polygon_mode_set(-1, 2); }},
      {"polygon mode 3", [] { cache().polygon_mode_set(0, 3); }},
      {"blend src 19", [] { cache().blend_func(19, 1); }},
      {"blend dst -1", [] { cache().blend_func(1, -1); }},
      {"material property 5", [&] { cache().material_set_fv(5, 0, other); }},
      {"material face 2", [&] { cache().material_set_fv(0, 2, other); }},
      {"material property -1", [&] { cache().material_set_fv(-1, 0, other); }},
      {"matrix mode 3", [] { cache().matrix_mode(3); }},
      {"matrix mode -1", [] { cache().matrix_mode(-1); }},
  };
  // After each bad call all the states are checked, not just the one addressed, since an index
  // outside a table could write into a neighbouring member.
  for (const bad_call& c : calls) {
    SCOPED_TRACE(c.name);
    c.call();
    EXPECT_EQ(cache().depth_function_get(), 3);
    // Index 3 of the depth table is GL_LEQUAL, and further down index 6 of the blend table is
    // GL_SRC_ALPHA.
    EXPECT_EQ(zel_gl_get_int(GL_DEPTH_FUNC), GL_LEQUAL);
    EXPECT_EQ(cache().polygon_mode_get(0), 1);
    EXPECT_EQ(cache().polygon_mode_get(1), 1);
    GLint modes[2];
    glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[0], gl_modes_before[0]);
    EXPECT_EQ(modes[1], gl_modes_before[1]);
    int s, d;
    cache().blend_func_get(&s, &d);
    EXPECT_EQ(s, 6);
    EXPECT_EQ(d, 7);
    EXPECT_EQ(zel_gl_get_int(GL_BLEND_SRC), GL_SRC_ALPHA);
    EXPECT_EQ(cache().material_colors[0][0][0], 0.5f);
    float got[4];
    glGetMaterialfv(GL_FRONT, GL_AMBIENT, got);
    EXPECT_EQ(got[0], 0.5f);
    EXPECT_EQ(cache().current_matrix_mode, 1);
    EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), GL_MODELVIEW);
    // Both stored modes are 1 here, so the 0 is the getter's answer for an unknown face and not a
    // value read from the array.
    EXPECT_EQ(cache().polygon_mode_get(7), 0);
    // An index that got past the check would probably reach GL as a bad enum and leave an error
    // flag behind.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  }
  float out[16];
  // 42 marks the buffer: for a mode outside 0..2 matrix_get_v must leave the caller's memory as it
  // was.
  for (float& e : out) e = 42.0f;
  cache().matrix_get_v(3, out);
  cache().matrix_get_v(-1, out);
  for (float e : out) EXPECT_EQ(e, 42.0f);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

TEST_F(GlStateTest, MaterialBlockRoundTripsThroughGl) {
  float block[40];
  // 0.01, 0.02 and so on up to 0.40: all forty values differ, so two swapped properties, faces or
  // components cannot cancel out.
  for (int i = 0; i < 40; i++) block[i] = 0.01f * (float)(i + 1);
  cache().material_set_all(block);
  float back[40];
  cache().material_get_all(back);
  EXPECT_EQ(0, std::memcmp(block, back, sizeof(block)));
  for (int p = 0; p < 5; p++)
    for (int f = 0; f < 2; f++) {
      float got[4];
      glGetMaterialfv(zel_gl_state::material_face_table[f], zel_gl_state::material_property_table[p], got);
      // The block offset again: property 3 of face 1 starts at 3 * 8 + 4 = 28, which holds 0.29.
      EXPECT_EQ(got[0], block[p * 8 + f * 4]) << p << " " << f;
      // The fourth float is compared for the four colours only; property 4 is the shininess, a
      // single number in GL.
      if (p < 4) {
        EXPECT_EQ(got[3], block[p * 8 + f * 4 + 3]);
      }
    }
  cache().material_set_default();
  float def[40];
  cache().material_get_all(def);
  EXPECT_EQ(def[0], 0.2f);
  // Index 12 is the back face's diffuse red, so the default has to reach both faces.
  EXPECT_EQ(def[8 + 4], 0.8f);
  EXPECT_EQ(def[32], 0.0f);
  EXPECT_EQ(def[33], block[33]);  // the default leaves shininess floats 1..3 as they were
  float got[4];
  glGetMaterialfv(GL_BACK, GL_DIFFUSE, got);
  EXPECT_EQ(got[1], 0.8f);
  glGetMaterialfv(GL_BACK, GL_SHININESS, got);
  EXPECT_EQ(got[0], 0.0f);
}

// ---- matrices ----

struct matrix_step {
  const char* name;
  // Two ways to do the same step. One test runs this side and compares GL with the cache after
  // each step; another runs both sides from the same start and compares the results.
  std::function<void()> through_cache;
  std::function<void()> through_gl;  // the same operation with GL's and GLU's own calls
  bool reloads;                      // GL receives a copy of the cache's matrix
};

// Column by column, with the translation 1.5, -2, 3 at 12..14. The matrix is not symmetric, so a
// transposed factor or a product in the wrong order gives a different result.
const float k_matrix_m[16] = {0.9f, 0.1f, -0.2f, 0.0f, -0.3f, 1.1f, 0.25f, 0.0f,
                              0.05f, -0.4f, 0.8f, 0.0f, 1.5f, -2.0f, 3.0f, 1.0f};

// The steps depend on each other: each works on the mode and matrix the earlier ones left, and
// each push has its pop while the same mode is current. A new step must keep both sides in the
// same mode, or the steps after it are compared on different matrices.
std::vector<matrix_step> matrix_steps() {
  return {
      {"mode modelview", [] { cache().matrix_mode(1); }, [] { glMatrixMode(GL_MODELVIEW); }, true},
      {"translate", [] { cache().matrix_translate_f(1.5f, -2.0f, 0.25f); }, [] { glTranslatef(1.5f, -2.0f, 0.25f); }, true},
      {"rotate", [] { cache().matrix_rotate_f(33.0f, 0.3f, -0.5f, 0.8f); }, [] { glRotatef(33.0f, 0.3f, -0.5f, 0.8f); }, true},
      {"push", [] { cache().matrix_push(); }, [] { glPushMatrix(); }, true},
      {"scale", [] { cache().matrix_scale_f(2.0f, 0.5f, -1.0f); }, [] { glScalef(2.0f, 0.5f, -1.0f); }, true},
      {"mult", [] { cache().matrix_mult_f(k_matrix_m); }, [] { glMultMatrixf(k_matrix_m); }, true},
      {"lookat", [] { cache().matrix_glu_lookat(3, 4, 5, 0.5f, -0.5f, 0.25f, 0, 1, 0); },
       [] { gluLookAt(3, 4, 5, 0.5f, -0.5f, 0.25f, 0, 1, 0); }, true},
      {"pop", [] { cache().matrix_pop(); }, [] { glPopMatrix(); }, true},
      {"mode projection", [] { cache().matrix_mode(0); }, [] { glMatrixMode(GL_PROJECTION); }, true},
      {"ortho", [] { cache().matrix_ortho(-2, 3, -1, 4, 0.5, 20); }, [] { glOrtho(-2, 3, -1, 4, 0.5, 20); }, false},
      {"frustum", [] { cache().matrix_frustum(-1, 1.5, -0.75, 1, 1, 100); }, [] { glFrustum(-1, 1.5, -0.75, 1, 1, 100); }, false},
      {"identity", [] { cache().matrix_load_identity(); }, [] { glLoadIdentity(); }, true},
      {"frustum again", [] { cache().matrix_frustum(-1, 1, -1, 1, 2, 50); }, [] { glFrustum(-1, 1, -1, 1, 2, 50); }, false},
      {"perspective", [] { cache().matrix_glu_perspective(60.0, 4.0 / 3.0, 0.1, 500.0); },
       [] {
         // The cache's perspective call does more than gluPerspective: it selects projection,
         // replaces the matrix instead of multiplying, and ends in modelview mode. The GL side has
         // to spell those steps out.
         glMatrixMode(GL_PROJECTION);
         glLoadIdentity();
         gluPerspective(60.0, 4.0 / 3.0, 0.1, 500.0);
         glMatrixMode(GL_MODELVIEW);
       }, true},
      {"mode texture", [] { cache().matrix_mode(2); }, [] { glMatrixMode(GL_TEXTURE); }, true},
      {"texture translate", [] { cache().matrix_translate_f(0.5f, 0, 0); }, [] { glTranslatef(0.5f, 0, 0); }, true},
      {"texture push", [] { cache().matrix_push(); }, [] { glPushMatrix(); }, true},
      {"texture rotate", [] { cache().matrix_rotate_f(-120.0f, 0, 0, 3); }, [] { glRotatef(-120.0f, 0, 0, 3); }, true},
      {"texture pop", [] { cache().matrix_pop(); }, [] { glPopMatrix(); }, true},
      {"modelview again", [] { cache().matrix_mode(1); }, [] { glMatrixMode(GL_MODELVIEW); }, true},
      {"lookat 2", [] { cache().matrix_glu_lookat(-1, 2, -3, 4, 0, 1, 0.2f, 0.9f, 0.1f); },
       [] { gluLookAt(-1, 2, -3, 4, 0, 1, 0.2f, 0.9f, 0.1f); }, true},
  };
}

TEST_F(GlStateTest, EveryMatrixStepLeavesGlEqualToTheCache) {
  for (const matrix_step& s : matrix_steps()) {
    // Only the cache is called; what GL holds comes from the cache's own calls. Checking after
    // each step names the first one where the two part.
    s.through_cache();
    expect_matrices_match_gl(s.name, s.reloads);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << s.name;
  }
}

TEST_F(GlStateTest, MatrixStepsEqualGlAndGluOwnResults) {
  // Three matrices per step, in mode order: the result of step s for mode m is at 3 * s + m.
  std::vector<std::vector<float>> ours;
  for (const matrix_step& s : matrix_steps()) {
    s.through_cache();
    for (int m = 0; m < 3; m++) ours.push_back(cache_matrix(m));
  }
  // Both passes must start from the same matrices and mode, as the steps build on what is there.
  reset_state_cache();
  size_t k = 0;
  for (const matrix_step& s : matrix_steps()) {
    s.through_gl();
    // k runs through the recorded matrices in the order they were stored. The comparison has a
    // tolerance because GL and GLU do their own arithmetic, which may round differently.
    for (int m = 0; m < 3; m++, k++) EXPECT_TRUE(matrices_near(ours[k], gl_matrix(m), 1e-6)) << s.name << " mode " << m;
  }
}

TEST_F(GlStateTest, PerspectiveEqualsGlu) {
  struct args { double fovy, aspect, near_val, far_val; };
  // The rows cover wide and tall aspects, a far plane 200000 times the near one and a very narrow
  // angle. At 1 degree the scale is about 114.6, where the relative tolerance counts.
  const args table[] = {{90, 1, 0.01f, 2000}, {45, 16.0 / 9.0, 0.1, 100}, {30, 0.5, 1, 10}, {120, 2.35, 0.5, 1e5},
                        {1, 1, 0.001, 1}};
  for (const args& a : table) {
    cache().matrix_mode(0);
    cache().matrix_translate_f(3, 2, 1);  // whatever came before is replaced
    cache().matrix_glu_perspective(a.fovy, a.aspect, a.near_val, a.far_val);
    // The call begins in projection mode and still ends in modelview, in the cache and in GL
    // alike.
    EXPECT_EQ(cache().current_matrix_mode, 1);
    EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), GL_MODELVIEW);
    // Taken before GL's projection matrix is overwritten with GLU's version below.
    std::vector<float> p = cache_matrix(0);
    EXPECT_TRUE(matrices_equal(gl_matrix(0), p));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(a.fovy, a.aspect, a.near_val, a.far_val);
    EXPECT_TRUE(matrices_near(p, gl_matrix(0), 1e-6)) << a.fovy << " " << a.aspect;
    // Raw calls moved GL to projection; this puts it back to the mode the cache has stored.
    glMatrixMode(GL_MODELVIEW);
  }
}

TEST_F(GlStateTest, PerspectiveKnownValues) {
  cache().matrix_glu_perspective(90, 1, 0.01f, 2000);
  std::vector<float> p = cache_matrix(0);
  // At 90 degrees the scale is 1 / tan(45°) = 1, and with aspect 1 both axes get it.
  EXPECT_FLOAT_EQ(p[0], 1.0f);
  EXPECT_FLOAT_EQ(p[5], 1.0f);
  // (far + near) / (near - far) = 2000.01 / -1999.99, about -1.00001. The element at 14 is 2 * far
  // * near / (near - far) = 40 / -1999.99, about -0.0200001.
  EXPECT_NEAR(p[10], -1.00001f, 1e-6);
  EXPECT_NEAR(p[14], -0.0200001f, 1e-7);
  // This element puts -z into w, which is what makes the later division a perspective one.
  EXPECT_EQ(p[11], -1.0f);
  for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 15}) EXPECT_EQ(p[i], 0.0f) << i;
  cache().matrix_glu_perspective(90, 16.0 / 9.0, 0.01f, 2000);
  // Only the x scale depends on the aspect: 1 / (16 / 9) = 0.5625.
  EXPECT_FLOAT_EQ(cache_matrix(0)[0], 0.5625f);
}

TEST_F(GlStateTest, PerspectiveInTextureModeLeavesTheTextureMatrix) {
  cache().matrix_mode(2);
  cache().matrix_translate_f(0.5f, 0, 0);
  std::vector<float> texture = cache_matrix(2);
  // Called while the texture matrix is current: the result must go to projection all the same, and
  // the mode afterwards is modelview, not the texture mode from before.
  cache().matrix_glu_perspective(60, 1.5, 1, 10);
  EXPECT_TRUE(matrices_equal(cache_matrix(2), texture));
  EXPECT_TRUE(matrices_equal(gl_matrix(2), texture));
  EXPECT_EQ(cache().current_matrix_mode, 1);
  expect_matrices_match_gl("after perspective", true);
}

TEST_F(GlStateTest, LookAtEqualsGlu) {
  struct args { float e[3], c[3], u[3]; };
  // Eye, centre and up. The rows include an up along z, a tilted up and one of length 5, so the
  // normalising of up is covered too.
  const args table[] = {
      {{0, 0, 5}, {0, 0, 0}, {0, 1, 0}},    {{3, 4, 5}, {1, -1, 0.5f}, {0, 1, 0}},
      {{-7, 2, 1}, {0, 0, 0}, {0, 0, 1}},   {{0.5f, 0.25f, -3}, {0.1f, 0.2f, 0.3f}, {0.3f, 0.9f, -0.1f}},
      {{10, 10, 10}, {-2, 3, 1}, {0, 5, 0}},
  };
  for (const args& a : table) {
    cache().matrix_mode(1);
    cache().matrix_load_identity();
    // A matrix that is not the identity, so the look-at has to be multiplied onto the current
    // matrix. With an identity start, replacing it would give the same result.
    cache().matrix_translate_f(0.5f, 0.5f, -1);
    cache().matrix_glu_lookat(a.e[0], a.e[1], a.e[2], a.c[0], a.c[1], a.c[2], a.u[0], a.u[1], a.u[2]);
    std::vector<float> ours = cache_matrix(1);
    EXPECT_TRUE(matrices_equal(gl_matrix(1), ours));
    // These raw calls act on modelview, because matrix_mode(1) selected it in GL as well. They
    // overwrite GL's copy, which is why ours was read first.
    glLoadIdentity();
    glTranslatef(0.5f, 0.5f, -1);
    gluLookAt(a.e[0], a.e[1], a.e[2], a.c[0], a.c[1], a.c[2], a.u[0], a.u[1], a.u[2]);
    EXPECT_TRUE(matrices_near(ours, gl_matrix(1), 1e-6)) << a.e[0] << " " << a.e[1] << " " << a.e[2];
  }
}

// Starts from the identity, so the returned matrix is the look-at alone. Modelview stays the
// current mode afterwards.
std::vector<float> lookat_on_identity(float ex, float ey, float ez, float cx, float cy, float cz, float ux, float uy,
                                      float uz) {
  cache().matrix_mode(1);
  cache().matrix_load_identity();
  cache().matrix_glu_lookat(ex, ey, ez, cx, cy, cz, ux, uy, uz);
  return cache_matrix(1);
}

TEST_F(GlStateTest, LookAtEdgeCases) {
  std::vector<float> expected = identity();
  // From (0, 0, 1) towards the origin with y up the camera axes are the world axes, so the
  // rotation is the identity and only the shift by -1 in z remains.
  expected[14] = -1;
  EXPECT_TRUE(matrices_equal(lookat_on_identity(0, 0, 1, 0, 0, 0, 0, 1, 0), expected));
  expected[14] = -2;
  EXPECT_TRUE(matrices_equal(lookat_on_identity(0, 0, 2, 0, 0, 0, 0, 1, 0), expected));

  // Eye on the centre: the rotation is all zero, the translation by -eye still applies (and is
  // then wiped by the zero rotation), no NaN anywhere.
  std::vector<float> m = lookat_on_identity(1, 2, 3, 1, 2, 3, 0, 1, 0);
  // Eye and centre coincide, so the view direction has length zero and dividing by it would give
  // NaN, which these comparisons reject.
  for (int i = 0; i < 15; i++) EXPECT_EQ(m[i], 0.0f) << i;
  EXPECT_EQ(m[15], 1.0f);

  // Up parallel to the line of sight: only the third row is non-zero.
  m = lookat_on_identity(0, 0, 4, 0, 0, 0, 0, 0, 3);
  // The view direction and up have a zero cross product, so the side axis and the up axis built
  // from it are zero. In column order row 0 is 0, 4, 8, 12 and row 1 is 1, 5, 9, 13.
  for (int i : {0, 4, 8, 12, 1, 5, 9, 13}) EXPECT_EQ(m[i], 0.0f) << i;
  EXPECT_EQ(m[10], 1.0f);
  EXPECT_EQ(m[14], -4.0f);

  // The length of up does not matter.
  std::vector<float> a = lookat_on_identity(2, 3, 4, 0, 0, 0, 0, 7, 0);
  std::vector<float> b = lookat_on_identity(2, 3, 4, 0, 0, 0, 0, 1, 0);
  // Near and not equal: normalising a length of 7 may round differently from a length of 1.
  EXPECT_TRUE(matrices_near(a, b, 1e-6));
  expect_matrices_match_gl("look-at edge cases", true);
}

TEST_F(GlStateTest, TextureTranslateChangesOnlyTheTextureMatrix) {
  cache().matrix_mode(2);
  cache().matrix_translate_f(0.5f, 0, 0);
  std::vector<float> expected = identity();
  // The x shift of a translation is the first element of the fourth column, index 12.
  expected[12] = 0.5f;
  EXPECT_TRUE(matrices_equal(cache_matrix(2), expected));
  EXPECT_TRUE(matrices_equal(gl_matrix(2), expected));
  EXPECT_TRUE(matrices_equal(cache_matrix(0), identity()));
  EXPECT_TRUE(matrices_equal(cache_matrix(1), identity()));
}

TEST_F(GlStateTest, PushPopRestoresBitForBit) {
  cache().matrix_mode(1);
  // Angles and offsets that floats hold only approximately. Undoing the later steps by inverse
  // operations would leave rounding errors; only a stored copy brings the exact values back.
  cache().matrix_rotate_f(17.3f, 0.2f, 0.4f, 0.1f);
  cache().matrix_translate_f(0.1f, 0.2f, 0.3f);
  std::vector<float> before = cache_matrix(1);
  cache().matrix_push();
  EXPECT_EQ(cache().matrix_stack_depth[1], 1);
  cache().matrix_scale_f(3, 3, 3);
  cache().matrix_rotate_f(80, 1, 0, 0);
  cache().matrix_pop();
  EXPECT_EQ(cache().matrix_stack_depth[1], 0);
  EXPECT_TRUE(matrices_equal(cache_matrix(1), before));
  EXPECT_TRUE(matrices_equal(gl_matrix(1), before));
}

TEST_F(GlStateTest, RotationAxisIsNormalised) {
  cache().matrix_mode(1);
  // An axis of length 2 divides to exactly 1, so the two rotations can be compared without a
  // tolerance.
  cache().matrix_rotate_f(90, 0, 0, 2);
  std::vector<float> a = cache_matrix(1);
  cache().matrix_load_identity();
  cache().matrix_rotate_f(90, 0, 0, 1);
  EXPECT_TRUE(matrices_equal(a, cache_matrix(1)));
  // A quarter turn about z takes x to y: the sine is at index 1 and its negative at index 4.
  EXPECT_NEAR(a[1], 1.0f, 1e-7);
  EXPECT_NEAR(a[4], -1.0f, 1e-7);
}

TEST_F(GlStateTest, ZeroRotationAxisIsNoRotation) {
  cache().matrix_mode(1);
  cache().matrix_translate_f(1, 2, 3);
  std::vector<float> before = cache_matrix(1);
  // The axis has no length to divide by; without a special case the matrix would fill with NaN,
  // and the equality check would fail on it.
  cache().matrix_rotate_f(45, 0, 0, 0);
  EXPECT_TRUE(matrices_equal(cache_matrix(1), before));
  expect_matrices_match_gl("zero axis", true);
}

TEST_F(GlStateTest, MatrixMultWithIdentityAndWithASavedCopy) {
  cache().matrix_mode(1);
  cache().matrix_rotate_f(30, 1, 1, 0);
  std::vector<float> saved = cache_matrix(1);
  const std::vector<float> id = identity();
  // Multiplying by ones and adding zeros does not round, so an exact comparison is right here and
  // for the restore below.
  cache().matrix_mult_f(id.data());
  EXPECT_TRUE(matrices_equal(cache_matrix(1), saved));
  cache().matrix_load_identity();
  cache().matrix_scale_f(4, 4, 4);
  // Restore: reset, then multiply the saved copy in.
  cache().matrix_load_identity();
  cache().matrix_mult_f(saved.data());
  EXPECT_TRUE(matrices_equal(cache_matrix(1), saved));
  EXPECT_TRUE(matrices_equal(gl_matrix(1), saved));
}

TEST_F(GlStateTest, RestoreAndFactorSteps) {
  cache().matrix_mode(1);
  cache().matrix_rotate_f(30, 0, 1, 0);
  const std::vector<float> saved = cache_matrix(1);
  cache().matrix_scale_f(2, 3, 4);
  // One call replaces the scaled matrix by the saved one, with no reset before it.
  cache().matrix_restore(saved.data());
  EXPECT_TRUE(matrices_equal(cache_matrix(1), saved));
  EXPECT_TRUE(matrices_equal(gl_matrix(1), saved));
  cache().matrix_load_identity();
  cache().matrix_mult_factor(k_matrix_m);
  // On a reset matrix the product is the factor itself, element for element, so a transposed
  // factor would show at once.
  EXPECT_TRUE(matrices_equal(cache_matrix(1), std::vector<float>(k_matrix_m, k_matrix_m + 16)));
  expect_matrices_match_gl("factor after a reset", true);
}

TEST_F(GlStateTest, LoadIdentitiesTouchesOnlyTheCachesCurrentMatrices) {
  cache().matrix_mode(0);
  cache().matrix_translate_f(1, 0, 0);
  cache().matrix_push();
  cache().matrix_mode(2);
  cache().matrix_scale_f(2, 2, 2);
  // GL's projection and texture matrices are not the identity at this point, so a call that also
  // reset GL would differ from this snapshot.
  std::vector<float> gl_before[3] = {gl_matrix(0), gl_matrix(1), gl_matrix(2)};
  cache().matrix_load_identities();
  for (int m = 0; m < 3; m++) {
    EXPECT_TRUE(matrices_equal(cache_matrix(m), identity()));
    // The cache holds identities while GL keeps its matrices, so the two disagree after this call.
    // Code that needs them equal has to load the matrices into GL itself.
    EXPECT_TRUE(matrices_equal(gl_matrix(m), gl_before[m]));
  }
  EXPECT_EQ(cache().current_matrix_mode, 2);
  EXPECT_EQ(cache().matrix_stack_depth[0], 1);
  // GL counts the current matrix as part of the stack: one push gives depth 2 there and depth 1 in
  // the cache.
  EXPECT_EQ(zel_gl_get_int(GL_PROJECTION_STACK_DEPTH), 2);
}

TEST_F(GlStateTest, StacksRefuseOverflowAndUnderflow) {
  const GLenum depth_names[3] = {GL_PROJECTION_STACK_DEPTH, GL_MODELVIEW_STACK_DEPTH, GL_TEXTURE_STACK_DEPTH};
  const GLenum max_names[3] = {GL_MAX_PROJECTION_STACK_DEPTH, GL_MAX_MODELVIEW_STACK_DEPTH, GL_MAX_TEXTURE_STACK_DEPTH};
  for (int m = 0; m < 3; m++) {
    SCOPED_TRACE(m);
    cache().matrix_mode(m);
    // A pop from the empty stack: nothing changes, GL is not called (it would report an underflow).
    cache().matrix_translate_f(0.25f, 0, 0);
    // The matrix is not the identity, so a pop that wrongly copied from an unused stack slot would
    // change it.
    std::vector<float> before = cache_matrix(m);
    cache().matrix_pop();
    EXPECT_EQ(cache().matrix_stack_depth[m], 0);
    EXPECT_TRUE(matrices_equal(cache_matrix(m), before));
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    // GL's maximum includes the current matrix, so it allows one push fewer: a maximum of 10 gives
    // 9 pushes. The smaller of that and the cache's 32 applies, and then neither stack can
    // overflow.
    const int limit = std::min(32, zel_gl_get_int(max_names[m]) - 1);
    EXPECT_EQ(cache().matrix_stack_limit[m], limit);
    // 40 pushes exceed the bound of 32, so the last ones are refused. The shift before each push
    // makes the saved levels differ, so restoring the wrong level is noticed.
    for (int i = 0; i < 40; i++) {
      cache().matrix_translate_f(0, 1, 0);
      cache().matrix_push();
    }
    EXPECT_EQ(cache().matrix_stack_depth[m], limit);
    EXPECT_EQ(zel_gl_get_int(depth_names[m]), limit + 1);
    // A refused push must not reach GL, which would raise a stack overflow error.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    expect_matrices_match_gl("full stack", true);
    // The first pops restore the saved levels and the rest find an empty stack. Comparing after
    // each one shows at which level GL and the cache would get out of step.
    for (int i = 0; i < 40; i++) {
      cache().matrix_pop();
      expect_matrices_match_gl("popping", true);
    }
    EXPECT_EQ(cache().matrix_stack_depth[m], 0);
    EXPECT_EQ(zel_gl_get_int(depth_names[m]), 1);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  }
}

TEST_F(GlStateTest, StackHoldsThirtyTwoWhereGlAllows) {
  // With GL's limits set aside, the cache's own bound is 32 and never more.
  for (int& l : cache().matrix_stack_limit) l = 1000;
  cache().matrix_mode(1);
  for (int i = 0; i < 40; i++) {
    cache().matrix_push();
  }
  // The first 32 pushes are kept and the other 8 refused by the cache's own bound, even with the
  // limit set to 1000.
  EXPECT_EQ(cache().matrix_stack_depth[1], 32);
  // glGetError hands out one flag per call, so it is read until none is left; otherwise a later
  // check would report this overflow as its own.
  while (glGetError() != GL_NO_ERROR) {
  }  // GL's own stack overflowed here; not what this test looks at
  for (int i = 0; i < 40; i++) cache().matrix_pop();
  EXPECT_EQ(cache().matrix_stack_depth[1], 0);
  while (glGetError() != GL_NO_ERROR) {
  }
  // The limits of 1000 and any difference between the two stacks must not carry over into another
  // test.
  reset_state_cache();
}

TEST_F(GlStateTest, MatrixProductAllowsAliasing) {
  float a[16], b[16];
  for (int i = 0; i < 16; i++) {
    // Multiples of a quarter, so the sums are exact in float and the results can be compared
    // without a tolerance.
    a[i] = 0.5f + i;
    b[i] = 2.0f - 0.25f * i;
  }
  float expected[16];
  // The reference goes to a separate array first. Element 6 is 4.5 * 1.5 + 5.5 * 0.5 - 6.5 * 0.5 -
  // 7.5 * 1.5 = -5. Read as column-order matrices the result is b times a, so the order of the
  // arguments matters.
  zel_gl_state::matrix_product(expected, a, b);
  float a2[16];
  std::memcpy(a2, a, sizeof(a));
  // The output is also the first factor. Written straight into place, the first element of a row
  // would be replaced while the other three still need its old value.
  zel_gl_state::matrix_product(a2, a2, b);
  EXPECT_EQ(0, std::memcmp(a2, expected, sizeof(a2)));
  // out[4i + j] = sum_k a[4i + k] * b[4k + j]
  EXPECT_EQ(expected[4 * 1 + 2], a[4] * b[2] + a[5] * b[6] + a[6] * b[10] + a[7] * b[14]);
}

}  // namespace
