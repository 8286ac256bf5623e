/*
 * Lends one GL context to every test in the process and brings it back to a known state before
 * each. SetUp fetches the context, makes it current, drains old errors and resets the state cache
 * together with GL; the test body runs; TearDown then fails the test if an error flag is still
 * set. The free functions read textures, parameters and pixels straight from GL, so they need that
 * context current. Those that take a texture name leave its bind target at 0.
 */
#include "zel_gl_rig.h"

#include <memory>
#include <new>

#include "zel_gl_state/zel_gl_state.h"

namespace {
// Opened in the constructor, so that it is destroyed (context, window, display) before the
// exit handlers that the GL and X libraries register while it opens.
struct shared_context {
  zel_gl_rig_context ctx;
  std::string error;
  // The result of open is not checked here: a failure leaves ctx closed and its reason in error,
  // which context() reports on each later call without trying again.
  shared_context() { ctx.open(zel_gl_test::window_width, zel_gl_test::window_height, &error); }
};
}  // namespace

zel_gl_rig_context* zel_gl_test::context(std::string* error) {
  static shared_context shared;
  if (error) *error = shared.error;
  return shared.ctx.is_open() ? &shared.ctx : nullptr;
}

void zel_gl_test::SetUp() {
  std::string error;
  zel_gl_rig_context* ctx = context(&error);
  // A fatal failure here returns from SetUp and GoogleTest skips the test body, but TearDown still
  // runs, hence its own check for a context.
  ASSERT_NE(ctx, nullptr) << "no OpenGL context: " << error;
  ASSERT_TRUE(ctx->make_current());
  // GL can hold several error flags and each call clears one, so the loop empties them before this
  // test can be blamed. The reset comes after it, so an error raised there counts against the
  // test.
  while (glGetError() != GL_NO_ERROR) {
  }
  reset_state_cache();
}

void zel_gl_test::TearDown() {
  if (!context()) return;
  GLenum e = glGetError();
  EXPECT_EQ(e, (GLenum)GL_NO_ERROR) << "the test left GL error 0x" << std::hex << e;
  while (glGetError() != GL_NO_ERROR) {
  }
}

void zel_gl_test::reset_state_cache() {
  zel_gl_state* s = &zel_gl_state::instance;
  // Destroying and constructing in place keeps the address of the instance, so pointers to it stay
  // good.
  s->~zel_gl_state();
  new (s) zel_gl_state();
  if (GLEW_EXT_framebuffer_object) glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  // GL_PROJECTION comes last because the loop leaves its final mode selected, and that must match
  // the cache.
  const GLenum modes[3] = {GL_TEXTURE, GL_MODELVIEW, GL_PROJECTION};
  const GLenum depths[3] = {GL_TEXTURE_STACK_DEPTH, GL_MODELVIEW_STACK_DEPTH, GL_PROJECTION_STACK_DEPTH};
  for (int i = 0; i < 3; i++) {
    glMatrixMode(modes[i]);
    GLint depth = 1;
    // A stack left at depth 3 is popped twice, down to the one matrix that GL does not allow to be
    // popped.
    glGetIntegerv(depths[i], &depth);
    while (depth-- > 1) glPopMatrix();
    glLoadIdentity();
  }
  glBindTexture(GL_TEXTURE_1D, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
  glDisable(GL_TEXTURE_1D);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_TEXTURE_CUBE_MAP);
  glViewport(0, 0, window_width, window_height);
  // Where the cache's start values are GL's defaults, put GL back to them; the cache's blend colour
  // starts opaque, so GL's is made so too.
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glDepthFunc(GL_LESS);
  glPointSize(1.0f);
  glLineWidth(1.0f);
  if (glBlendColor) glBlendColor(0.0f, 0.0f, 0.0f, 1.0f);
  glBlendFunc(GL_ONE, GL_ZERO);
  for (int p = 0; p < zel_gl_state::material_property_count; p++)
    for (int f = 0; f < zel_gl_state::material_face_count; f++)
      glMaterialfv(zel_gl_state::material_face_table[f], zel_gl_state::material_property_table[p],
                   s->material_colors[p][f]);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  s->matrix_stack_limits_query();
}

std::vector<unsigned char> zel_gl_read_texture(GLenum bind_target, GLuint name, GLenum face, GLenum format,
                                               GLenum type, int level) {
  glBindTexture(bind_target, name);
  GLint w = 0, h = 0;
  glGetTexLevelParameteriv(face, level, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(face, level, GL_TEXTURE_HEIGHT, &h);
  int components = 4;
  switch (format) {
    case GL_RED: case GL_GREEN: case GL_BLUE: case GL_ALPHA: case GL_LUMINANCE: case GL_DEPTH_COMPONENT:
      components = 1;
      break;
    case GL_LUMINANCE_ALPHA: case GL_RG:
      components = 2;
      break;
    case GL_RGB: case GL_BGR:
      components = 3;
      break;
  }
  const size_t size_of_type = (type == GL_FLOAT || type == GL_UNSIGNED_INT) ? 4 : 1;
  // A 4 x 2 level read as GL_RGBA floats takes 4 * 2 * 4 * 4 = 128 bytes; a level of width 0 gives
  // an empty result and no read.
  std::vector<unsigned char> out((size_t)w * (size_t)(h > 0 ? h : 1) * components * size_of_type);
  GLint pack = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
  // The buffer has no row padding: at alignment 4, a row of three GL_RGB byte pixels would take 12
  // bytes instead of 9 and overrun it.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (!out.empty()) glGetTexImage(face, level, format, type, out.data());
  glPixelStorei(GL_PACK_ALIGNMENT, pack);
  glBindTexture(bind_target, 0);
  return out;
}

std::vector<float> zel_gl_read_texture_float(GLenum bind_target, GLuint name, GLenum face, GLenum format,
                                             int level) {
  std::vector<unsigned char> bytes = zel_gl_read_texture(bind_target, name, face, format, GL_FLOAT, level);
  std::vector<float> out(bytes.size() / sizeof(float));
  if (!out.empty()) memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

GLint zel_gl_texture_level_int(GLenum bind_target, GLuint name, GLenum face, GLenum pname, int level) {
  glBindTexture(bind_target, name);
  // A query that GL rejects writes nothing, so the result is 0 and the error stays for TearDown to
  // find.
  GLint v = 0;
  glGetTexLevelParameteriv(face, level, pname, &v);
  glBindTexture(bind_target, 0);
  return v;
}

GLint zel_gl_texture_param_int(GLenum bind_target, GLuint name, GLenum pname) {
  glBindTexture(bind_target, name);
  GLint v = 0;
  glGetTexParameteriv(bind_target, pname, &v);
  glBindTexture(bind_target, 0);
  return v;
}

GLfloat zel_gl_texture_param_float(GLenum bind_target, GLuint name, GLenum pname) {
  glBindTexture(bind_target, name);
  GLfloat v = 0;
  glGetTexParameterfv(bind_target, pname, &v);
  glBindTexture(bind_target, 0);
  return v;
}

GLint zel_gl_get_int(GLenum pname) {
  // Room for queries such as GL_VIEWPORT that write four values; a pname that writes more, such as
  // a matrix, must go through zel_gl_get_floats.
  GLint v[4] = {0, 0, 0, 0};
  glGetIntegerv(pname, v);
  return v[0];
}

std::vector<GLfloat> zel_gl_get_floats(GLenum pname, int count) {
  // GL writes as many values as pname has, whatever count says: a matrix asked for with count 4
  // still writes 16, and is then cut to 4.
  std::vector<GLfloat> v(count > 16 ? count : 16, 0.0f);
  glGetFloatv(pname, v.data());
  v.resize(count);
  return v;
}

std::vector<unsigned char> zel_gl_read_pixels(int x, int y, int width, int height) {
  std::vector<unsigned char> out((size_t)width * height * 4);
  GLint pack = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  glPixelStorei(GL_PACK_ALIGNMENT, pack);
  return out;
}
