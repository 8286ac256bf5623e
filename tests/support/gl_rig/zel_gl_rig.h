// GoogleTest side of the GL test rig: a fixture that gives every test the process's one real
// OpenGL context (Xvfb + Mesa llvmpipe under scripts/test), a state cache rebuilt to its start
// values with GL brought in line, a check that the test left no GL error, and read-back helpers.
#ifndef ZEL_GL_RIG_H
#define ZEL_GL_RIG_H

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zel_gl_rig_context.h"

class zel_gl_test : public ::testing::Test {
public:
  static constexpr int window_width = 64;
  static constexpr int window_height = 64;

  // The shared context, opened at the first use; null (with the reason) when there is no display.
  static zel_gl_rig_context* context(std::string* error = nullptr);

protected:
  void SetUp() override;
  void TearDown() override;

  // Rebuilds zel_gl_state::instance with its start values and makes GL agree with it where the
  // cache's start values are GL's own: identity matrices on depth-1 stacks, projection mode,
  // framebuffer 0. Also unbinds textures and disables the texture targets.
  static void reset_state_cache();
};

// Reads level `level` of a texture (glGetTexImage) as `format` / `type`; `face` is the target
// passed to glGetTexImage (a cube face for cube maps), `bind_target` the one the name binds to.
std::vector<unsigned char> zel_gl_read_texture(GLenum bind_target, GLuint name, GLenum face, GLenum format,
                                               GLenum type = GL_UNSIGNED_BYTE, int level = 0);
std::vector<float> zel_gl_read_texture_float(GLenum bind_target, GLuint name, GLenum face, GLenum format,
                                             int level = 0);
GLint zel_gl_texture_level_int(GLenum bind_target, GLuint name, GLenum face, GLenum pname, int level = 0);
GLint zel_gl_texture_param_int(GLenum bind_target, GLuint name, GLenum pname);
GLfloat zel_gl_texture_param_float(GLenum bind_target, GLuint name, GLenum pname);
GLint zel_gl_get_int(GLenum pname);
std::vector<GLfloat> zel_gl_get_floats(GLenum pname, int count);

// Pixels of the currently bound read framebuffer, bottom row first, as RGBA bytes.
std::vector<unsigned char> zel_gl_read_pixels(int x, int y, int width, int height);

// Runs f with standard output and standard error captured; returns what each received.
template <class F>
void zel_capture_output(F f, std::string* out, std::string* err) {
  fflush(stdout);
  fflush(stderr);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  f();
  fflush(stdout);
  fflush(stderr);
  std::string e = ::testing::internal::GetCapturedStderr();
  std::string o = ::testing::internal::GetCapturedStdout();
  if (out) *out = o;
  if (err) *err = e;
}

#endif
