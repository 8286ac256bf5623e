// Render-to-texture buffers on a real context: formats and parameters of the objects made,
// drawing inside a capture read back from the texture, nested captures restoring the state cache
// and GL, multisample resolve, depth sharing, incomplete buffers and missing extensions.
#include <GL/glew.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "zel_gl_rig.h"
#include "zel_gl_state/zel_gl_state.h"
#include "zel_texture/zel_texture.h"

namespace {

// The tests change tracked state through this cache rather than by raw GL calls, because the
// snapshots below also compare the cache with GL and would differ if only one side moved.
zel_gl_state& cache() { return zel_gl_state::instance; }

class BufferTest : public zel_gl_test {};

// Every live GL object name of one kind, to see that a failed init leaves nothing behind.
std::set<GLuint> live(GLboolean (*is)(GLuint)) {
  // Names are collected rather than counted, so a leaked object cannot be hidden by another one
  // that was wrongly deleted. Name 0 is never an object, and names from 2000 up would go unseen. A
  // name that was generated but never bound does not count as an object to the glIs calls.
  std::set<GLuint> names;
  for (GLuint n = 1; n < 2000; n++)
    if (is(n)) names.insert(n);
  return names;
}
// These three wrappers give live() plain functions of one signature. The EXT entry points are
// reached through GLEW's function pointers and may use another calling convention, so they are not
// passed directly.
GLboolean is_texture(GLuint n) { return glIsTexture(n); }
GLboolean is_framebuffer(GLuint n) { return glIsFramebufferEXT(n); }
GLboolean is_renderbuffer(GLuint n) { return glIsRenderbufferEXT(n); }

// Leaves renderbuffer 0 bound afterwards, not whatever was bound before the call.
GLint renderbuffer_param(GLuint rb, GLenum pname) {
  GLint v = 0;
  glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, rb);
  glGetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, pname, &v);
  glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
  return v;
}

// Draws a quad in the current capture: identity matrices are set by the capture, so (-1..1).
void fill_quad(float x0, float y0, float x1, float y1, float r, float g, float b, float a, float z = 0.0f) {
  // The corners run counter-clockwise as long as x0 < x1 and y0 < y1. The colour stays current in
  // GL after the call.
  glColor4f(r, g, b, a);
  glBegin(GL_QUADS);
  glVertex3f(x0, y0, z);
  glVertex3f(x1, y0, z);
  glVertex3f(x1, y1, z);
  glVertex3f(x0, y1, z);
  glEnd();
}

// Asks for RGBA whatever the texture's own format is, so callers can index four bytes per texel:
// texel p starts at byte p * 4.
std::vector<unsigned char> texture_rgba(zel_texture& t) {
  return zel_gl_read_texture(GL_TEXTURE_2D, t.texture_info->gl_name, GL_TEXTURE_2D, GL_RGBA);
}

TEST_F(BufferTest, RenderBufferAsThePlayerMakesIt) {
  // A framebuffer other than 0 is bound before the init. With 0 bound, an init that merely reset
  // the binding would look the same as one that restored it.
  GLuint outer = 0;
  glGenFramebuffersEXT(1, &outer);
  cache().framebuffer_bind(outer);
  zel_texture t;
  // The last three arguments select float colour, alpha and multisampling. The 96 by 48 size is
  // deliberately not square, so swapped width and height would show.
  t.init_render_buffer(96, 48, false, true, false);
  ASSERT_TRUE(t.valid);
  EXPECT_TRUE(t.buffer_initialized);
  // The buffer kinds are numbered 1 for a render buffer, 2 for a colour buffer and 3 for colour
  // with depth. The kind loops in the later tests use the same numbers.
  EXPECT_EQ(t.buffer_type, 1);
  // This field holds the binding a running capture has to give back, so it is 0 after an init even
  // though outer was bound during it.
  EXPECT_EQ(t.saved_framebuffer, 0u);
  EXPECT_EQ(renderbuffer_param(t.color_renderbuffer_handle, GL_RENDERBUFFER_INTERNAL_FORMAT_EXT), GL_RGBA8);
  EXPECT_EQ(renderbuffer_param(t.color_renderbuffer_handle, GL_RENDERBUFFER_SAMPLES_EXT), 0);
  EXPECT_EQ(renderbuffer_param(t.depth_renderbuffer_handle, GL_RENDERBUFFER_WIDTH_EXT), 96);
  const GLint depth_format = renderbuffer_param(t.depth_renderbuffer_handle, GL_RENDERBUFFER_INTERNAL_FORMAT_EXT);
  // For a depth format requested without a size, the driver may report the sized format it chose,
  // so each of these is accepted.
  EXPECT_TRUE(depth_format == GL_DEPTH_COMPONENT || depth_format == GL_DEPTH_COMPONENT24 ||
              depth_format == GL_DEPTH_COMPONENT16 || depth_format == GL_DEPTH_COMPONENT32)
      << depth_format;
  const GLuint tex = t.texture_info->gl_name;
  EXPECT_EQ(tex, t.color_texture_handle);
  EXPECT_EQ(t.texture_info->gl_target, (GLuint)GL_TEXTURE_2D);
  EXPECT_EQ(t.texture_info->size_x, 96.0f);
  EXPECT_EQ(t.texture_info->size_y, 48.0f);
  EXPECT_EQ(zel_gl_texture_level_int(GL_TEXTURE_2D, tex, GL_TEXTURE_2D, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA);
  EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, tex, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, tex, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
  EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, tex, GL_TEXTURE_WRAP_S), GL_REPEAT);
  EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, tex, GL_TEXTURE_WRAP_T), GL_REPEAT);
  // Only level 0 exists. Capping the level at 0 keeps the texture complete without mipmaps.
  EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, tex, GL_TEXTURE_MAX_LEVEL), 0);
  // The binding the init found is given back, to the cache and to GL.
  EXPECT_EQ(cache().framebuffer_bind_get(), outer);
  EXPECT_EQ((GLuint)zel_gl_get_int(GL_FRAMEBUFFER_BINDING_EXT), outer);
  // Unbound through the cache before the delete, so the cache does not go on naming a framebuffer
  // that no longer exists.
  cache().framebuffer_bind(0);
  glDeleteFramebuffersEXT(1, &outer);
}

// Without alpha, the renderbuffer drops to three channels while the texture it is copied to keeps
// four, so the two formats are checked separately.
TEST_F(BufferTest, FloatRenderBufferTexture) {
  zel_texture t;
  t.init_render_buffer(16, 16, true, false, false);
  ASSERT_TRUE(t.valid);
  EXPECT_EQ(renderbuffer_param(t.color_renderbuffer_handle, GL_RENDERBUFFER_INTERNAL_FORMAT_EXT), GL_RGB16F_ARB);
  EXPECT_EQ(zel_gl_texture_level_int(GL_TEXTURE_2D, t.texture_info->gl_name, GL_TEXTURE_2D,
                                     GL_TEXTURE_INTERNAL_FORMAT),
            GL_RGBA16F_ARB);
}

TEST_F(BufferTest, ColourBufferFormats) {
  struct row {
    bool float_texture, alpha;
    GLint internal;
  };
  const row rows[] = {{false, false, GL_RGB8}, {false, true, GL_RGBA8}, {true, false, GL_RGB16F_ARB},
                      {true, true, GL_RGBA16F_ARB}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.internal);
    // The loop value doubles as the expected buffer_type, and both kinds must give the same colour
    // texture for the same row.
    for (int kind = 2; kind <= 3; kind++) {
      zel_texture t;
      if (kind == 2)
        t.init_color_buffer(32, 16, r.float_texture, r.alpha);
      else
        t.init_color_depth_buffer(32, 16, r.float_texture, r.alpha, 0);
      ASSERT_TRUE(t.valid);
      EXPECT_EQ(t.buffer_type, kind);
      const GLuint tex = t.texture_info->gl_name;
      EXPECT_EQ(zel_gl_texture_level_int(GL_TEXTURE_2D, tex, GL_TEXTURE_2D, GL_TEXTURE_INTERNAL_FORMAT), r.internal);
      EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, tex, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
      EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, tex, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
      EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, tex, GL_TEXTURE_WRAP_S), GL_REPEAT);
      if (kind == 3) {
        const GLuint depth = t.get_depth_buffer_handle();
        // A depth argument of 0 makes the buffer create its own depth texture, which it must then
        // also delete.
        EXPECT_TRUE(t.owns_depth_buffer);
        EXPECT_EQ(zel_gl_texture_level_int(GL_TEXTURE_2D, depth, GL_TEXTURE_2D, GL_TEXTURE_INTERNAL_FORMAT),
                  GL_DEPTH_COMPONENT24);
        // Together these make the depth texture usable for shadow lookups: sampling compares the r
        // coordinate with the stored depth, gives 1 where r is less or equal, and spreads that
        // result over all four channels.
        EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, depth, GL_TEXTURE_COMPARE_MODE), GL_COMPARE_R_TO_TEXTURE);
        EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, depth, GL_TEXTURE_COMPARE_FUNC), GL_LEQUAL);
        EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, depth, GL_DEPTH_TEXTURE_MODE), GL_INTENSITY);
      }
    }
  }
}

TEST_F(BufferTest, DrawingInsideACaptureLandsInTheTexture) {
  // All three kinds must give the same picture, although a render buffer draws into renderbuffers
  // and needs a copy to reach its texture, while the other two draw straight into it.
  for (int kind = 1; kind <= 3; kind++) {
    SCOPED_TRACE(kind);
    zel_texture t;
    if (kind == 1) t.init_render_buffer(512, 256, false, true, false);
    if (kind == 2) t.init_color_buffer(512, 256, false, true);
    if (kind == 3) t.init_color_depth_buffer(512, 256, false, true, 0);
    ASSERT_TRUE(t.valid);
    t.begin_capture_to_buffer();
    EXPECT_TRUE(t.capturing);
    // Only width and height are checked here: the capture must have set the viewport to the whole
    // buffer, not left the window's.
    int vp[4];
    cache().viewport_get(vp);
    EXPECT_EQ(vp[2], 512);
    EXPECT_EQ(vp[3], 256);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // A capture turns blending on, so the factors are set to let the quad's colour replace the
    // cleared blue instead of mixing with it.
    cache().blend_func(1, 0);
    // With identity matrices, x from -1 to 0 covers columns 0 to 255 of 512, so red and blue must
    // each fill 256 * 256 = 65536 texels.
    fill_quad(-1, -1, 0, 1, 1, 0, 0, 1);  // left half red
    t.end_capture_to_buffer();
    // Read only after the end, because a render buffer's picture is not in its texture before
    // that.
    std::vector<unsigned char> img = texture_rgba(t);
    ASSERT_EQ(img.size(), 512u * 256u * 4u);
    int red = 0, blue = 0;
    for (size_t p = 0; p < 512u * 256u; p++) {
      const unsigned char* px = &img[p * 4];
      const size_t x = p % 512;
      // Position and exact colour are tested together, so a mirrored, shifted or partly copied
      // picture lowers the counts.
      if (x < 256 && px[0] == 255 && px[1] == 0 && px[2] == 0) red++;
      if (x >= 256 && px[0] == 0 && px[1] == 0 && px[2] == 255) blue++;
    }
    // All 512 x 256 pixels arrived (a blit or an attachment of the whole buffer).
    EXPECT_EQ(red, 256 * 256);
    EXPECT_EQ(blue, 256 * 256);
  }
  // The clear colour was set directly on GL, so it is put back to GL's default by hand.
  glClearColor(0, 0, 0, 0);
}

TEST_F(BufferTest, DepthTestWorksInAColourDepthBuffer) {
  zel_texture t;
  t.init_color_depth_buffer(16, 16, false, true, 0);
  ASSERT_TRUE(t.valid);
  t.begin_capture_to_buffer();
  glClearColor(0, 0, 0, 1);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  cache().blend_func(1, 0);
  // The test has to be on for depth writes to happen at all, and the mask has to be on for the
  // first quad to leave its depth behind.
  cache().depth_test_set(1);
  cache().depth_mask_set(1);
  // With identity matrices and the default depth range, window depth is (z + 1) / 2. This quad
  // lands at 0.25, in front of the cleared 1.0, and the next one at 0.75 fails against it. Without
  // a working depth attachment the later red quad would win.
  fill_quad(-1, -1, 1, 1, 0, 1, 0, 1, -0.5f);  // near, green
  fill_quad(-1, -1, 1, 1, 1, 0, 0, 1, 0.5f);   // far, red: hidden
  cache().depth_test_set(0);
  t.end_capture_to_buffer();
  std::vector<unsigned char> img = texture_rgba(t);
  // One texel is enough, since both quads cover the whole buffer: red must be 0 and green 255.
  EXPECT_EQ(img[0], 0);
  EXPECT_EQ(img[1], 255);
}

// The state a capture must give back: cache and GL.
struct snapshot {
  // Indexed by the cache's matrix mode: 0 is projection, 1 modelview and 2 texture, the same order
  // as the names array in take().
  float matrices[3][16];
  int viewport[4];
  int blend;
  GLuint framebuffer;
  GLint gl_viewport[4];
  GLboolean gl_blend;
  GLint gl_framebuffer;
  std::vector<float> gl_matrices[3];
  // Reads each item twice, once from the cache and once from GL itself, so a restore that reached
  // only one of them is noticed.
  static snapshot take() {
    snapshot s;
    for (int m = 0; m < 3; m++) cache().matrix_get_v(m, s.matrices[m]);
    cache().viewport_get(s.viewport);
    s.blend = cache().blend_get();
    s.framebuffer = cache().framebuffer_bind_get();
    glGetIntegerv(GL_VIEWPORT, s.gl_viewport);
    s.gl_blend = glIsEnabled(GL_BLEND);
    s.gl_framebuffer = zel_gl_get_int(GL_FRAMEBUFFER_BINDING_EXT);
    const GLenum names[3] = {GL_PROJECTION_MATRIX, GL_MODELVIEW_MATRIX, GL_TEXTURE_MATRIX};
    for (int m = 0; m < 3; m++) s.gl_matrices[m] = zel_gl_get_floats(names[m], 16);
    return s;
  }
  // Call it on the state as it is now and pass the expected one. Besides comparing the two
  // snapshots, it checks that the current GL matrices and framebuffer agree with the current
  // cache. Blend and viewport are compared only with their own earlier values.
  void expect_equal(const snapshot& o, const std::string& where) const {
    for (int m = 0; m < 3; m++) {
      EXPECT_EQ(std::vector<float>(matrices[m], matrices[m] + 16), std::vector<float>(o.matrices[m], o.matrices[m] + 16))
          << where << " cache matrix " << m;
      EXPECT_EQ(gl_matrices[m], o.gl_matrices[m]) << where << " GL matrix " << m;
      // The comparison is exact, so GL must hold the very numbers the cache holds, not the result
      // of a separate multiplication that is merely close.
      EXPECT_EQ(gl_matrices[m], std::vector<float>(matrices[m], matrices[m] + 16)) << where << " GL vs cache " << m;
    }
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(viewport[i], o.viewport[i]) << where;
      EXPECT_EQ(gl_viewport[i], o.gl_viewport[i]) << where;
    }
    EXPECT_EQ(blend, o.blend) << where;
    EXPECT_EQ(gl_blend, o.gl_blend) << where;
    EXPECT_EQ(framebuffer, o.framebuffer) << where;
    EXPECT_EQ(gl_framebuffer, o.gl_framebuffer) << where;
    // Catches the case where cache and GL were each restored consistently but to different
    // framebuffers.
    EXPECT_EQ((GLuint)gl_framebuffer, framebuffer) << where;
  }
};

// Moves the viewport and all three matrices away from what they were. Different values of k give
// different states: k = 2 sets a viewport 42 wide, then translates by (2, 4, -2) and rotates by 20
// degrees about y. The matrices are multiplied onto their current contents, not replaced, and mode
// 2 is left selected.
void scramble_state(float k) {
  cache().viewport_set(1, 2, 40 + (int)k, 30);
  for (int m = 0; m < 3; m++) {
    cache().matrix_mode(m);
    cache().matrix_translate_f(k, 2 * k, -k);
    cache().matrix_rotate_f(10 * k, 0, 1, 0);
  }
}

TEST_F(BufferTest, SecondBeginAndSecondEndDoNothing) {
  zel_texture t;
  t.init_color_buffer(20, 10, false, true);
  ASSERT_TRUE(t.valid);
  scramble_state(1);
  // Blending is off beforehand so that the capture's switching it on is a visible change, which
  // the end then has to undo.
  cache().blend_set(0);
  const snapshot before = snapshot::take();
  t.begin_capture_to_buffer();
  const snapshot inside = snapshot::take();
  // If a second begin saved the state again, it would save the capture's own state, and the end
  // would restore that instead of the caller's.
  t.begin_capture_to_buffer();
  snapshot::take().expect_equal(inside, "second begin");
  EXPECT_EQ(cache().blend_get(), 1);
  EXPECT_EQ(cache().current_matrix_mode, 2);
  t.end_capture_to_buffer();
  snapshot::take().expect_equal(before, "first end");
  // A second end has nothing saved to return to. Popping once more would underflow the attribute
  // stack or restore stale values.
  t.end_capture_to_buffer();
  snapshot::take().expect_equal(before, "second end");
  // A depth of 0 shows that each attribute push had its pop, with the ignored begin and end adding
  // neither.
  EXPECT_EQ(zel_gl_get_int(GL_ATTRIB_STACK_DEPTH), 0);
}

TEST_F(BufferTest, NestedCapturesRestoreInReverseOrder) {
  zel_texture outer, inner;
  outer.init_render_buffer(64, 32, false, true, false);
  inner.init_color_depth_buffer(16, 8, false, true, 0);
  ASSERT_TRUE(outer.valid && inner.valid);
  scramble_state(2);
  // Blend flag and factors differ from what a capture sets, so the final checks can tell restored
  // values from leftover ones.
  cache().blend_set(0);
  cache().blend_func(6, 7);
  const snapshot before_both = snapshot::take();
  outer.begin_capture_to_buffer();
  EXPECT_EQ(cache().framebuffer_bind_get(), outer.frame_buffer_handle);
  // The outer capture draws with its own state...
  cache().blend_set(0);
  scramble_state(3);
  const snapshot before_inner = snapshot::take();
  inner.begin_capture_to_buffer();
  EXPECT_EQ(cache().framebuffer_bind_get(), inner.frame_buffer_handle);
  // Each buffer keeps the binding it interrupted in its own field. The inner end therefore returns
  // to the outer buffer, and the outer end to the framebuffer bound before both.
  EXPECT_EQ(inner.saved_framebuffer, outer.frame_buffer_handle);
  // State is changed inside the inner capture too, so the end has to restore it rather than just
  // find it untouched.
  scramble_state(4);
  inner.end_capture_to_buffer();
  snapshot::take().expect_equal(before_inner, "inner end");
  outer.end_capture_to_buffer();
  snapshot::take().expect_equal(before_both, "outer end");
  int s, d;
  // The snapshot does not hold the blend factors, so they are checked separately. The cache uses
  // its own small numbers: its source factor 6 is GL_SRC_ALPHA in GL.
  cache().blend_func_get(&s, &d);
  EXPECT_EQ(s, 6);
  EXPECT_EQ(zel_gl_get_int(GL_BLEND_SRC), GL_SRC_ALPHA);
}

// Fills a whole render target with one colour inside a capture.
void capture_colour(zel_texture& t, float r, float g, float b, bool leave_copy) {
  // Either way of ending restores the caller's state. With leave_copy, a render buffer's picture
  // stays in its renderbuffer until copy_captured_picture() is called.
  t.begin_capture_to_buffer();
  glClearColor(r, g, b, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (leave_copy)
    t.end_capture_leaving_copy();
  else
    t.end_capture_to_buffer();
}

// The first texel's red, green and blue.
std::vector<int> first_texel(zel_texture& t) {
  std::vector<unsigned char> img = texture_rgba(t);
  return {img[0], img[1], img[2]};
}

TEST_F(BufferTest, APictureLeftInTheRenderBufferReachesTheTextureWhenCopied) {
  zel_texture a, b;
  a.init_render_buffer(64, 32, false, true, false);
  b.init_render_buffer(64, 32, false, true, false);
  ASSERT_TRUE(a.valid && b.valid);
  // Both textures first receive blue by an ordinary end. That gives them a known old picture,
  // distinct from the red and green that follow.
  capture_colour(a, 0, 0, 1, false);
  capture_colour(b, 0, 0, 1, false);
  const snapshot before = snapshot::take();

  // As the player's fade frame has it: both captures end, then both copies.
  capture_colour(a, 1, 0, 0, true);
  snapshot::take().expect_equal(before, "end leaving the copy");
  capture_colour(b, 0, 1, 0, true);
  // Still blue, although the captures of red and green have already ended.
  EXPECT_EQ(first_texel(a), (std::vector<int>{0, 0, 255}));  // not copied yet
  EXPECT_EQ(first_texel(b), (std::vector<int>{0, 0, 255}));
  a.copy_captured_picture();
  b.copy_captured_picture();
  EXPECT_EQ(first_texel(a), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(first_texel(b), (std::vector<int>{0, 255, 0}));
  // The blit's own read and draw bindings are undone.
  EXPECT_EQ(zel_gl_get_int(GL_READ_FRAMEBUFFER_BINDING_EXT), static_cast<int>(cache().framebuffer_bind_get()));
  // Read and draw bindings are separate, and GL_FRAMEBUFFER_BINDING_EXT reports only the draw one.
  // A read binding left on the render buffer would therefore escape the snapshot, hence these two
  // extra checks.
  EXPECT_EQ(zel_gl_get_int(GL_DRAW_FRAMEBUFFER_BINDING_EXT), static_cast<int>(cache().framebuffer_bind_get()));
  snapshot::take().expect_equal(before, "after the copies");

  // A second copy, and the copy of a picture drawn over by a new capture, copy nothing.
  capture_colour(a, 1, 1, 1, true);
  // The white picture is still waiting to be copied when this capture begins. Cyan then replaces
  // it in the renderbuffer, and the ordinary end takes cyan to the texture.
  a.begin_capture_to_buffer();
  glClearColor(0, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  a.copy_captured_picture();  // inside the new capture: nothing is left to copy
  // The copy must not disturb the binding of the running capture, or the rest of its drawing would
  // go elsewhere.
  EXPECT_EQ(cache().framebuffer_bind_get(), a.frame_buffer_handle);
  a.end_capture_to_buffer();
  a.copy_captured_picture();
  EXPECT_EQ(first_texel(a), (std::vector<int>{0, 255, 255}));

  // A colour buffer draws into its texture: nothing is left to copy.
  zel_texture c;
  c.init_color_buffer(16, 16, false, true);
  ASSERT_TRUE(c.valid);
  capture_colour(c, 1, 0, 0, true);
  EXPECT_FALSE(c.copy_pending);
  EXPECT_EQ(first_texel(c), (std::vector<int>{255, 0, 0}));
  glClearColor(0, 0, 0, 0);
}

TEST_F(BufferTest, MultisampledBufferResolvesAnAntiAliasedEdge) {
  ASSERT_TRUE(GLEW_EXT_framebuffer_multisample);
  // Returns how many texels are neither black nor white after drawing a white shape on black, and
  // reports the sample count through the pointer.
  auto count_between = [](bool multisample, GLint* samples) {
    zel_texture t;
    t.init_render_buffer(64, 64, false, true, multisample);
    // EXPECT is used because ASSERT returns without a value, which does not compile in a lambda
    // that returns an int.
    EXPECT_TRUE(t.valid);
    *samples = renderbuffer_param(t.color_renderbuffer_handle, GL_RENDERBUFFER_SAMPLES_EXT);
    // Colour and depth must have the same number of samples, or the framebuffer is not complete.
    EXPECT_EQ(renderbuffer_param(t.depth_renderbuffer_handle, GL_RENDERBUFFER_SAMPLES_EXT), *samples);
    t.begin_capture_to_buffer();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    cache().blend_func(1, 0);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_TRIANGLES);  // a diagonal edge through the buffer
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 0.9f);
    glEnd();
    t.end_capture_to_buffer();
    std::vector<unsigned char> img = texture_rgba(t);
    // Intermediate values come only from averaging covered and uncovered samples. With four
    // samples, one covered gives about 64 of 255. With a single sample a texel is wholly in or
    // out, so the count is 0.
    int between = 0;
    for (size_t p = 0; p < 64 * 64; p++)
      if (img[p * 4] > 0 && img[p * 4] < 255) between++;
    return between;
  };
  GLint samples = -1;
  EXPECT_EQ(count_between(false, &samples), 0);
  EXPECT_EQ(samples, 0);
  // The edge climbs 1.9 / 2 * 64, about 61 rows, across 64 columns, so it cuts through many
  // texels. The bound of 20 leaves room for differences between rasterizers.
  EXPECT_GT(count_between(true, &samples), 20);
  EXPECT_EQ(samples, 4);

  // Without the extension, multisampling asked gives single-sampled renderbuffers.
  const GLboolean saved = __GLEW_EXT_framebuffer_multisample;
  // GLEW's flag is a global variable that later tests read too. The checks until it is put back
  // are EXPECTs, which do not leave the test early.
  __GLEW_EXT_framebuffer_multisample = GL_FALSE;
  EXPECT_EQ(count_between(true, &samples), 0);
  EXPECT_EQ(samples, 0);
  __GLEW_EXT_framebuffer_multisample = saved;
}

TEST_F(BufferTest, SharedDepthTextureBelongsToItsMaker) {
  zel_texture a, b;
  a.init_color_depth_buffer(32, 32, false, true, 0);
  ASSERT_TRUE(a.valid);
  const GLuint depth = a.get_depth_buffer_handle();
  // A depth argument other than 0 is attached as it is and stays the property of whoever made it.
  b.init_color_depth_buffer(32, 32, false, true, depth);
  ASSERT_TRUE(b.valid);
  EXPECT_FALSE(b.owns_depth_buffer);
  EXPECT_EQ(b.get_depth_buffer_handle(), depth);
  // The borrower goes first: the texture must outlive it and disappear only with its maker.
  b.deinit_buffer();
  EXPECT_TRUE(glIsTexture(depth));
  EXPECT_EQ(b.get_depth_buffer_handle(), 0u);
  a.deinit_buffer();
  EXPECT_FALSE(glIsTexture(depth));
}

TEST_F(BufferTest, DeinitReleasesEverythingOfEachKind) {
  // The baseline is taken before anything is made, and each kind must bring all three sets back to
  // exactly this.
  const std::set<GLuint> textures = live(is_texture), fbos = live(is_framebuffer), rbs = live(is_renderbuffer);
  for (int kind = 1; kind <= 3; kind++) {
    SCOPED_TRACE(kind);
    zel_texture t;
    if (kind == 1) t.init_render_buffer(8, 8, false, true, true);
    if (kind == 2) t.init_color_buffer(8, 8, false, true);
    if (kind == 3) t.init_color_depth_buffer(8, 8, false, true, 0);
    ASSERT_TRUE(t.valid);
    // The cache names the buffer's framebuffer: deleting it sends the binding back to the window.
    cache().framebuffer_bind(t.frame_buffer_handle);
    t.deinit_buffer();
    EXPECT_FALSE(t.valid);
    EXPECT_FALSE(t.buffer_initialized);
    // texture_info itself remains usable after the release, with its name and target zeroed.
    EXPECT_EQ(t.texture_info->gl_name, 0u);
    EXPECT_EQ(t.texture_info->gl_target, 0u);
    EXPECT_EQ(cache().framebuffer_bind_get(), 0u);
    EXPECT_EQ(zel_gl_get_int(GL_FRAMEBUFFER_BINDING_EXT), 0);
    EXPECT_EQ(live(is_texture), textures);
    EXPECT_EQ(live(is_framebuffer), fbos);
    EXPECT_EQ(live(is_renderbuffer), rbs);
    t.deinit_buffer();  // nothing left to release
    // Releasing a texture that never had a buffer must be harmless and leave the kind at 0.
    zel_texture never;
    never.deinit_buffer();
    EXPECT_EQ(never.buffer_type, 0);
  }
}

TEST_F(BufferTest, DeletingACapturingBufferEndsTheCaptureFirst) {
  for (int kind = 1; kind <= 3; kind++) {
    SCOPED_TRACE(kind);
    scramble_state(5);
    cache().blend_set(0);
    const snapshot before = snapshot::take();
    {
      // Held in an inner block so the destructor runs before the next snapshot is taken. It has to
      // end the capture before deleting the framebuffer, or the caller's state would never come
      // back.
      auto t = std::make_unique<zel_texture>();
      if (kind == 1) t->init_render_buffer(8, 8, false, true, false);
      if (kind == 2) t->init_color_buffer(8, 8, false, true);
      if (kind == 3) t->init_color_depth_buffer(8, 8, false, true, 0);
      t->begin_capture_to_buffer();
      ASSERT_TRUE(t->capturing);
    }  // destroyed while capturing
    snapshot::take().expect_equal(before, "after destruction");
    EXPECT_EQ(zel_gl_get_int(GL_ATTRIB_STACK_DEPTH), 0);
  }
}

TEST_F(BufferTest, IncompleteBuffersAreNotKept) {
  GLuint colour_only = 0;  // a colour texture cannot be a depth attachment
  glGenTextures(1, &colour_only);
  glBindTexture(GL_TEXTURE_2D, colour_only);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  GLuint outer = 0;
  glGenFramebuffersEXT(1, &outer);
  cache().framebuffer_bind(outer);
  // Taken after colour_only and outer exist, so both belong to the baseline and a failed init that
  // deleted either would be caught.
  const std::set<GLuint> textures = live(is_texture), fbos = live(is_framebuffer), rbs = live(is_renderbuffer);

  struct row {
    const char* name;
    int kind;
    std::function<void(zel_texture&)> init;
  };
  // Sizes of 0 leave attachments that cannot be complete, and negative sizes are refused by GL, so
  // no storage is made. The third row has a valid size and fails on its depth attachment alone.
  const row rows[] = {
      {"empty colour buffer", 2, [](zel_texture& t) { t.init_color_buffer(0, 0, false, true); }},
      {"empty colour+depth buffer", 3, [](zel_texture& t) { t.init_color_depth_buffer(0, 0, false, false, 0); }},
      {"colour texture as depth", 3, [&](zel_texture& t) { t.init_color_depth_buffer(8, 8, false, true, colour_only); }},
      {"empty render buffer", 1, [](zel_texture& t) { t.init_render_buffer(0, 0, false, true, false); }},
      {"negative render buffer", 1, [](zel_texture& t) { t.init_render_buffer(-5, 8, false, true, true); }},
      {"negative colour buffer", 2, [](zel_texture& t) { t.init_color_buffer(8, -1, true, true); }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    zel_texture t;
    r.init(t);
    EXPECT_FALSE(t.valid);
    EXPECT_FALSE(t.buffer_initialized);
    // The kind is recorded even though the init failed, unlike the missing-extension case below,
    // where it stays untouched.
    EXPECT_EQ(t.buffer_type, r.kind);
    EXPECT_EQ(t.texture_info->gl_name, 0u);
    EXPECT_EQ(t.texture_info->size_x, 0.0f);
    EXPECT_EQ(t.frame_buffer_handle, 0u);
    EXPECT_EQ(cache().framebuffer_bind_get(), outer);
    EXPECT_EQ((GLuint)zel_gl_get_int(GL_FRAMEBUFFER_BINDING_EXT), outer);
    EXPECT_EQ(live(is_texture), textures);
    EXPECT_EQ(live(is_framebuffer), fbos);
    EXPECT_EQ(live(is_renderbuffer), rbs);
    const snapshot before = snapshot::take();
    t.begin_capture_to_buffer();  // not set up: nothing happens
    EXPECT_FALSE(t.capturing);
    snapshot::take().expect_equal(before, "capture on a buffer that is not set up");
  }
  // The failed init was only lent this texture, so it must not have deleted it during its cleanup.
  EXPECT_TRUE(glIsTexture(colour_only));
  cache().framebuffer_bind(0);
  glDeleteFramebuffersEXT(1, &outer);
  glDeleteTextures(1, &colour_only);
}

TEST_F(BufferTest, AnInitReplacesWhatTheTextureHeld) {
  const std::set<GLuint> textures = live(is_texture), fbos = live(is_framebuffer);
  zel_texture t;
  t.init_opengl_texture_2d();
  std::vector<unsigned char> px(16, 1);
  t.upload_ram_bitmap_2d(px.data(), 2, 2, false, 4, GL_RGBA, false);
  // The name is noted now because the next init drops it from texture_info.
  const GLuint plain = t.texture_info->gl_name;
  t.init_color_buffer(8, 8, false, true);
  EXPECT_FALSE(glIsTexture(plain));
  t.init_render_buffer(16, 16, false, true, false);  // init on a set-up buffer: the old one goes
  // Each init here changes both kind and size, so the final leak check covers releasing one kind
  // to make another.
  t.reinit_color_depth_buffer(4, 4, false, true, 0);
  EXPECT_TRUE(t.valid);
  EXPECT_EQ(t.texture_info->size_x, 4.0f);
  t.unload();  // a render target releases its buffer
  EXPECT_FALSE(t.valid);
  EXPECT_EQ(live(is_texture), textures);
  EXPECT_EQ(live(is_framebuffer), fbos);
}

TEST_F(BufferTest, UnloadOfARenderTargetLeavesTheCacheAlone) {
  zel_texture cached_user, t;
  cached_user.init_opengl_texture_2d();
  std::vector<unsigned char> px(16, 1);
  cached_user.upload_ram_bitmap_2d(px.data(), 2, 2, false, 4, GL_RGBA, false);
  cached_user.add_to_glist_deferred("cached.png");
  t.init_color_buffer(8, 8, false, false);
  // Unloading a render target must release its buffer only. Treating it as a user of the list
  // would take away the reference that cached_user holds.
  t.unload();
  EXPECT_EQ(zel_texture::t_glist.size(), 1u);
  EXPECT_EQ(zel_texture::t_glist.begin()->second.reference_count, 1);
  // A render target that then shares a cached image gives up its buffer first.
  t.init_color_buffer(8, 8, false, false);
  // Kept because loading from the list replaces the name, and the old one is needed to see that it
  // was deleted.
  const GLuint buffer_texture = t.color_texture_handle;
  ASSERT_TRUE(t.load_from_glist_deferred("cached.png"));
  EXPECT_FALSE(t.buffer_initialized);
  EXPECT_FALSE(glIsTexture(buffer_texture));
  EXPECT_EQ(t.texture_info->gl_name, cached_user.texture_info->gl_name);
  // Both users have to unload before the entry goes. The texture they share belongs to the list,
  // not to either of them.
  t.unload();
  cached_user.unload();
  EXPECT_TRUE(zel_texture::t_glist.empty());
}

TEST_F(BufferTest, ReleasingABufferKindOnAPlainTextureChangesNothing) {
  zel_texture t;
  t.init_opengl_texture_2d();
  std::vector<unsigned char> px(16, 1);
  t.upload_ram_bitmap_2d(px.data(), 2, 2, false, 4, GL_RGBA, false);
  const GLuint name = t.texture_info->gl_name;
  // Each release function must act only on a buffer of its own kind, so a plain uploaded texture
  // keeps its name and stays valid.
  t.deinit_render_buffer();
  t.deinit_color_buffer();
  t.deinit_color_depth_buffer();
  EXPECT_TRUE(t.valid);
  EXPECT_EQ(t.texture_info->gl_name, name);
  EXPECT_TRUE(glIsTexture(name));
}

TEST_F(BufferTest, CachingARenderTargetReleasesItsBuffer) {
  const std::set<GLuint> textures = live(is_texture);
  zel_texture t;
  t.init_color_buffer(8, 8, false, true);
  t.add_to_glist_deferred("target.png");
  // The buffer is given up on entering the list, so the entry holds no GL name, and the following
  // unload only has to remove the entry.
  EXPECT_FALSE(t.buffer_initialized);
  EXPECT_EQ(t.texture_info->gl_name, 0u);
  EXPECT_EQ(live(is_texture), textures);
  t.unload();
  EXPECT_TRUE(zel_texture::t_glist.empty());
}

// Builds the exact expected text. The number after # is part of the comparison, so the 131 and 134
// in the rows must match what has_buffer_support() prints.
std::string banner(int line, const char* message) {
  return std::string(82, '*') + "\nERROR in engine_graphics/src/zel_texture#" + std::to_string(line) +
         ", bool zel_texture::has_buffer_support():    " + message + "\n";
}

TEST_F(BufferTest, MissingExtensionsGiveTheBannerEveryTime) {
  struct row {
    // Points at GLEW's global flag, so each row can switch off one extension and restore it at the
    // end of the loop body.
    GLboolean* flag;
    int line;
    const char* message;
  };
  const row rows[] = {{&__GLEW_EXT_framebuffer_object, 131, "GLEW_EXT_framebuffer_object missing"},
                      {&__GLEW_EXT_framebuffer_blit, 134, "GLEW_EXT_framebuffer_blit missing"}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.message);
    const GLboolean saved = *r.flag;
    *r.flag = GL_FALSE;
    const std::function<void(zel_texture&)> inits[] = {
        [](zel_texture& t) { t.init_render_buffer(8, 8, false, true, false); },
        [](zel_texture& t) { t.init_color_buffer(8, 8, false, true); },
        [](zel_texture& t) { t.init_color_depth_buffer(8, 8, false, true, 0); },
    };
    for (const auto& init : inits) {
      zel_texture t;
      // Marker values that show how far the init gets: 7 must survive, as the kind is not set
      // without support, while 99 must become 0, as the saved framebuffer is cleared even then.
      t.buffer_type = 7;
      t.saved_framebuffer = 99;
      std::string out, err;
      zel_capture_output([&] { init(t); }, &out, &err);
      EXPECT_EQ(out, banner(r.line, r.message));
      EXPECT_NE(err.find("BACKTRACE ------------"), std::string::npos);
      EXPECT_FALSE(t.valid);
      EXPECT_FALSE(t.buffer_initialized);
      EXPECT_EQ(t.buffer_type, 7);
      EXPECT_EQ(t.saved_framebuffer, 0u);
      t.begin_capture_to_buffer();
      EXPECT_FALSE(t.capturing);
    }
    zel_texture t;
    std::string out;
    zel_capture_output([&] { EXPECT_FALSE(t.has_buffer_support()); }, &out, nullptr);
    // Asked twice because the message must not be limited to the first call. The expected text is
    // a single banner, so it is the second call's output alone that is compared.
    zel_capture_output([&] { EXPECT_FALSE(t.has_buffer_support()); }, &out, nullptr);
    EXPECT_EQ(out, banner(r.line, r.message));
    *r.flag = saved;
  }
  // With both flags restored, the same question succeeds and prints nothing.
  zel_texture t;
  std::string out;
  zel_capture_output([&] { EXPECT_TRUE(t.has_buffer_support()); }, &out, nullptr);
  EXPECT_EQ(out, "");
}

}  // namespace
