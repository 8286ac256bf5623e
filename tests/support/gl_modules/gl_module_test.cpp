/*
 * Puts real GL and the state cache into agreement before each test and later compares them field
 * by field. SetUp copies the cache's values into GL with direct calls, then uses the cache itself
 * for the matrix mode and viewport so that both sides move together. After a test has made its
 * calls, mirror_holds reads GL back and lists the differences. A test that draws can first call
 * use_framebuffer, then draw_quad and pixel; TearDown releases what that made while the context
 * still exists.
 */
#include "gl_module_test.h"

#include <cmath>
#include <sstream>

matrix16 gl_matrix(GLenum which)
{
  matrix16 m;
  glGetFloatv(which, m.data());
  return m;
}

matrix16 cache_matrix(int mode)
{
  matrix16 m;
  zel_gl_state::instance.matrix_get_v(mode, m.data());
  return m;
}

matrix16 identity16()
{
  matrix16 m;
  zel_gl_state::set_identity(m.data());
  return m;
}

// False for a NaN as well as for either infinity.
bool all_finite(const matrix16& m)
{
  for (float v : m)
    if (!std::isfinite(v)) return false;
  return true;
}

::testing::AssertionResult matrices_near(const matrix16& a, const matrix16& b, float tolerance)
{
  for (int i = 0; i < 16; i++) {
    // The scale comes from a alone, so the order of arguments matters for large elements. With a
    // tolerance of 1e-5, an element of 200 in a may differ by 0.002, while one of 0.5 may differ
    // by 0.00001.
    const float scale = std::fabs(a[i]) > 1.0f ? std::fabs(a[i]) : 1.0f;
    // Written as a negated "within", so that a NaN on either side fails; a plain "greater than"
    // would let it pass.
    if (!(std::fabs(a[i] - b[i]) <= tolerance * scale)) {
      std::ostringstream s;
      s << "element " << i << ": " << a[i] << " against " << b[i] << "\n  ";
      for (float v : a) s << v << " ";
      s << "\n  ";
      for (float v : b) s << v << " ";
      return ::testing::AssertionFailure() << s.str();
    }
  }
  return ::testing::AssertionSuccess();
}

void gl_module_test::SetUp()
{
  zel_gl_test::SetUp();
  // Where the cache's start values are not GL's own, GL takes the cache's.
  const zel_gl_state& c = *gs;
  // The cache stores small indices, and its tables turn them into GL enums.
  glPolygonMode(GL_FRONT, zel_gl_state::polygon_mode_table[c.polygon_mode_front]);
  glPolygonMode(GL_BACK, zel_gl_state::polygon_mode_table[c.polygon_mode_back]);
  glBlendFunc(zel_gl_state::blend_factor_table[c.blend_src], zel_gl_state::blend_factor_table[c.blend_dst]);
  glDepthMask(c.depth_mask ? GL_TRUE : GL_FALSE);
  glDisable(GL_LIGHTING);
  // The light enums are consecutive, and eight is the number every GL implementation offers at
  // least.
  for (int i = 0; i < 8; i++) glDisable(GL_LIGHT0 + i);
  glDisable(GL_FOG);
  glDisable(GL_CULL_FACE);
  glDisable(GL_NORMALIZE);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glDisable(GL_TEXTURE_GEN_R);
  glColor4f(1, 1, 1, 1);
  // Set through the cache, not with a direct GL call, so the cache knows of the change. In the
  // order that mirror_holds uses, index 1 is the modelview matrix.
  gs->matrix_mode(1);
  gs->viewport_set(0, 0, window_width, window_height);
}

void gl_module_test::TearDown()
{
  // Zero means that use_framebuffer was not called, so there is nothing to delete.
  if (framebuffer_) {
    // Unbinding through the cache first keeps it from still naming a framebuffer that is about to
    // be deleted.
    gs->framebuffer_bind(0);
    glDeleteFramebuffersEXT(1, &framebuffer_);
    glDeleteRenderbuffersEXT(1, &color_);
    glDeleteRenderbuffersEXT(1, &depth_);
    framebuffer_ = color_ = depth_ = 0;
  }
  zel_gl_test::TearDown();
}

::testing::AssertionResult gl_module_test::mirror_holds()
{
  // The method is static and has no gs, so it reads the shared instance directly. It gathers every
  // kind of mismatch before returning, so one failure message shows them together.
  const zel_gl_state& c = zel_gl_state::instance;
  std::ostringstream bad;
  static const GLenum matrices[3] = {GL_PROJECTION_MATRIX, GL_MODELVIEW_MATRIX, GL_TEXTURE_MATRIX};
  static const GLenum depths[3] = {GL_PROJECTION_STACK_DEPTH, GL_MODELVIEW_STACK_DEPTH, GL_TEXTURE_STACK_DEPTH};
  for (int m = 0; m < 3; m++) {
    matrix16 g = gl_matrix(matrices[m]);
    // Compares exactly, without tolerance, and reports only the first differing element of each
    // matrix. The negated equality also catches NaN.
    for (int i = 0; i < 16; i++)
      if (!(g[i] == c.current_matrix[m][i])) {
        bad << "matrix " << m << " element " << i << ": GL " << g[i] << ", cache " << c.current_matrix[m][i] << "; ";
        break;
      }
    // GL counts the current matrix as depth 1 while the cache counts from 0: after one push GL
    // reports 2 and the cache holds 1.
    if (zel_gl_get_int(depths[m]) != c.matrix_stack_depth[m] + 1) bad << "stack depth of matrix " << m << "; ";
  }
  // Both sides are reduced to true or false first, so any nonzero value in the cache counts as
  // enabled.
  if ((glIsEnabled(GL_BLEND) == GL_TRUE) != (c.blend_enabled != 0)) bad << "blend enabled; ";
  if (zel_gl_get_int(GL_BLEND_SRC_RGB) != (GLint)zel_gl_state::blend_factor_table[c.blend_src]) bad << "blend src; ";
  if (zel_gl_get_int(GL_BLEND_DST_RGB) != (GLint)zel_gl_state::blend_factor_table[c.blend_dst]) bad << "blend dst; ";
  // Without the extension the blend colour may not be a valid query, so it is left out of the
  // comparison.
  if (GLEW_EXT_blend_color) {
    std::vector<GLfloat> color = zel_gl_get_floats(GL_BLEND_COLOR, 4);
    for (int i = 0; i < 4; i++)
      if (color[i] != c.blend_color[i]) bad << "blend colour " << i << "; ";
  }
  if ((zel_gl_get_int(GL_DEPTH_WRITEMASK) != 0) != (c.depth_mask != 0)) bad << "depth mask; ";
  if ((glIsEnabled(GL_DEPTH_TEST) == GL_TRUE) != (c.depth_test != 0)) bad << "depth test; ";
  if (zel_gl_get_int(GL_DEPTH_FUNC) != (GLint)zel_gl_state::depth_function_table[c.depth_function])
    bad << "depth function; ";
  // GL answers this query with two values, front then back.
  GLint modes[2] = {0, 0};
  glGetIntegerv(GL_POLYGON_MODE, modes);
  if (modes[0] != (GLint)zel_gl_state::polygon_mode_table[c.polygon_mode_front]) bad << "front polygon mode; ";
  if (modes[1] != (GLint)zel_gl_state::polygon_mode_table[c.polygon_mode_back]) bad << "back polygon mode; ";
  if (zel_gl_get_floats(GL_LINE_WIDTH, 1)[0] != c.line_width) bad << "line width; ";
  for (int p = 0; p < zel_gl_state::material_property_count; p++)
    for (int f = 0; f < zel_gl_state::material_face_count; f++) {
      GLfloat v[4] = {0, 0, 0, 0};
      glGetMaterialfv(zel_gl_state::material_face_table[f], zel_gl_state::material_property_table[p], v);
      // Property 4 has a single value; the others are compared over four components.
      const int n = p == 4 ? 1 : 4;
      for (int i = 0; i < n; i++)
        if (v[i] != c.material_colors[p][f][i]) {
          bad << "material " << p << " face " << f << "; ";
          break;
        }
    }
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  for (int i = 0; i < 4; i++)
    if (viewport[i] != c.viewport[i]) bad << "viewport; ";
  if (bad.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << bad.str();
}

// Meant to be called once per test, since the members hold a single set of names for TearDown. A
// failed assertion leaves only this method, so the calling test carries on unless it checks for
// the failure.
void gl_module_test::use_framebuffer(int width, int height)
{
  ASSERT_TRUE(GLEW_EXT_framebuffer_object);
  glGenFramebuffersEXT(1, &framebuffer_);
  glGenRenderbuffersEXT(1, &color_);
  glGenRenderbuffersEXT(1, &depth_);
  glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, color_);
  glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, width, height);
  glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, depth_);
  glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, width, height);
  glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
  // The attachments below go to whichever framebuffer is bound, so the bind has to come first;
  // making it through the cache keeps the cache up to date.
  gs->framebuffer_bind(framebuffer_);
  glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, color_);
  glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depth_);
  ASSERT_EQ(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), (GLenum)GL_FRAMEBUFFER_COMPLETE_EXT);
  gs->viewport_set(0, 0, width, height);
}

std::array<int, 4> gl_module_test::pixel(int x, int y)
{
  std::vector<unsigned char> p = zel_gl_read_pixels(x, y, 1, 1);
  return {p[0], p[1], p[2], p[3]};
}

// The corners run counter-clockwise as seen with identity matrices, which is front-facing under
// GL's default. A z outside -1 to 1 would then be clipped away.
void gl_module_test::draw_quad(float z)
{
  glBegin(GL_QUADS);
  glNormal3f(0, 0, 1);
  glVertex3f(-1, -1, z);
  glVertex3f(1, -1, z);
  glVertex3f(1, 1, z);
  glVertex3f(-1, 1, z);
  glEnd();
}
