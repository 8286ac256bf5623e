// The GL fixture of the module library tests: the rig's context and fresh state cache, GL brought
// to the cache's start values everywhere the cache has one, the mirror check (GL's state read back
// with glGet against the cache) and a small framebuffer for pixel tests.
#ifndef ZEL_TEST_GL_MODULE_TEST_H
#define ZEL_TEST_GL_MODULE_TEST_H

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "zel_gl_rig.h"
#include "zel_gl_state/zel_gl_state.h"

typedef std::array<float, 16> matrix16;

matrix16 gl_matrix(GLenum which);  // GL_PROJECTION_MATRIX, GL_MODELVIEW_MATRIX, GL_TEXTURE_MATRIX
matrix16 cache_matrix(int mode);
matrix16 identity16();
// The matrix GL computes for a call sequence, read back in this context (the current matrix mode
// and matrix are put back afterwards).
template <class F>
matrix16 gl_reference(F calls)
{
  GLint mode = GL_MODELVIEW;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  calls();
  matrix16 m = gl_matrix(GL_MODELVIEW_MATRIX);
  glPopMatrix();
  glMatrixMode(mode);
  return m;
}

// Elementwise within tolerance (relative to the element's size when it is above 1).
::testing::AssertionResult matrices_near(const matrix16& a, const matrix16& b, float tolerance = 1e-5f);
bool all_finite(const matrix16& m);

class gl_module_test : public zel_gl_test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Everything the cache mirrors equals what glGet reports: the three matrices, their stack
  // depths, blending, depth mask, test and function, polygon modes, line width, the material
  // block and the viewport.
  static ::testing::AssertionResult mirror_holds();

  // An RGBA8 framebuffer with a depth buffer, bound through the cache with the viewport on it.
  void use_framebuffer(int width, int height);
  std::array<int, 4> pixel(int x, int y);
  // A quad over the whole of clip space at depth z (identity matrices), in the current colour.
  static void draw_quad(float z = 0.0f);

  zel_gl_state* gs = &zel_gl_state::instance;

 private:
  GLuint framebuffer_ = 0, color_ = 0, depth_ = 0;
};

#endif
