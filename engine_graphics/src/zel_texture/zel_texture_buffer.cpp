// Render-to-texture buffers: a zel_texture whose GL texture is fed by a framebuffer object.
//
// Kinds: 1 render buffer (colour and depth renderbuffers, optionally multisampled, blitted into
// the texture at the end of each capture), 2 colour buffer (the texture is the colour attachment),
// 3 colour+depth buffer (plus a depth texture, made here or shared with another buffer).
//
// Captures keep zel_gl_state in step with GL: the framebuffer binding, viewport, matrices and
// blend flag are saved from the cache at the begin and restored at the end, so captures of
// different textures nest.
#include "foundation/zel_log.h"
#include "zel_gl_init/zel_gl_init.h"
#include "zel_gl_state/zel_gl_state.h"
#include "zel_texture/zel_texture.h"

namespace {

GLenum color_format(bool float_texture, bool alpha) {
  if (float_texture) return alpha ? GL_RGBA16F_ARB : GL_RGB16F_ARB;
  return alpha ? GL_RGBA8 : GL_RGB8;
}

bool framebuffer_complete() {
  return glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
}

}  // namespace

bool zel_texture::has_buffer_support() {
  const zel_gl_capabilities caps = zel_gl_capabilities_get();
  // The banner names the texture library's source and the lines it has always named.
  if (!caps.framebuffer_object) {
    zel_error_report_at("engine_graphics/src/zel_texture", 131, "bool zel_texture::has_buffer_support()",
                        "GLEW_EXT_framebuffer_object missing");
    return false;
  }
  if (!caps.framebuffer_blit) {
    zel_error_report_at("engine_graphics/src/zel_texture", 134, "bool zel_texture::has_buffer_support()",
                        "GLEW_EXT_framebuffer_blit missing");
    return false;
  }
  return true;
}

bool zel_texture::begin_buffer_init(int* width, int* height) {
  // A negative size is taken as empty: GL then finds the buffer incomplete and it is not kept.
  if (*width < 0) *width = 0;
  if (*height < 0) *height = 0;
  saved_framebuffer = 0;
  if (!has_buffer_support()) return false;
  // What the texture held (a buffer, its own GL texture, a share of a cache entry) is released, so
  // an init never leaks GL objects or writes into a record that other textures share.
  unload();
  return true;
}

void zel_texture::finish_buffer_init(int width, int height) {
  texture_info->gl_name = color_texture_handle;
  texture_info->gl_target = GL_TEXTURE_2D;
  texture_info->size_x = (float)width;
  texture_info->size_y = (float)height;
  valid = true;
  buffer_initialized = true;
}

void zel_texture::release_cached_framebuffer_binding() {
  zel_gl_state& gl = zel_gl_state::instance;
  const GLuint bound = gl.framebuffer_bind_get();
  if (bound != 0 && (bound == frame_buffer_handle || bound == blit_frame_buffer_handle)) gl.framebuffer_bind(0);
}

void zel_texture::delete_buffer_objects() {
  release_cached_framebuffer_binding();
  if (frame_buffer_handle) glDeleteFramebuffersEXT(1, &frame_buffer_handle);
  if (blit_frame_buffer_handle) glDeleteFramebuffersEXT(1, &blit_frame_buffer_handle);
  if (color_renderbuffer_handle) glDeleteRenderbuffersEXT(1, &color_renderbuffer_handle);
  if (depth_renderbuffer_handle) glDeleteRenderbuffersEXT(1, &depth_renderbuffer_handle);
  if (color_texture_handle) glDeleteTextures(1, &color_texture_handle);
  if (depth_texture_handle && owns_depth_buffer) glDeleteTextures(1, &depth_texture_handle);
  frame_buffer_handle = 0;
  blit_frame_buffer_handle = 0;
  color_renderbuffer_handle = 0;
  depth_renderbuffer_handle = 0;
  color_texture_handle = 0;
  depth_texture_handle = 0;
}

void zel_texture::init_render_buffer(int width, int height, bool float_texture, bool alpha, bool multisample) {
  if (!begin_buffer_init(&width, &height)) return;
  buffer_type = 1;
  zel_gl_state& gl = zel_gl_state::instance;
  const GLuint previous = gl.framebuffer_handle;
  const bool samples = multisample && zel_gl_capabilities_get().framebuffer_multisample;
  const GLenum format = color_format(float_texture, alpha);

  glGenFramebuffersEXT(1, &frame_buffer_handle);
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, frame_buffer_handle);

  glGenRenderbuffersEXT(1, &color_renderbuffer_handle);
  glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, color_renderbuffer_handle);
  if (samples)
    glRenderbufferStorageMultisampleEXT(GL_RENDERBUFFER_EXT, 4, format, width, height);
  else
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, format, width, height);

  glGenRenderbuffersEXT(1, &depth_renderbuffer_handle);
  glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, depth_renderbuffer_handle);
  if (samples)
    glRenderbufferStorageMultisampleEXT(GL_RENDERBUFFER_EXT, 4, GL_DEPTH_COMPONENT, width, height);
  else
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT, width, height);

  glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT,
                               color_renderbuffer_handle);
  glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                               depth_renderbuffer_handle);
  const bool render_complete = framebuffer_complete();

  glGenTextures(1, &color_texture_handle);
  glBindTexture(GL_TEXTURE_2D, color_texture_handle);
  // Whatever the alpha flag says: half floats when float is asked, else unsized RGBA bytes.
  glTexImage2D(GL_TEXTURE_2D, 0, float_texture ? GL_RGBA16F_ARB : GL_RGBA, width, height, 0, GL_RGBA,
               float_texture ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);

  glGenFramebuffersEXT(1, &blit_frame_buffer_handle);
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, blit_frame_buffer_handle);
  glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, color_texture_handle, 0);
  const bool blit_complete = framebuffer_complete();

  gl.framebuffer_bind(previous);
  // A buffer the driver could not build is not a render target: nothing of it is kept.
  if (render_complete && blit_complete) {
    finish_buffer_init(width, height);
  } else {
    delete_buffer_objects();
  }
}

namespace {

// The colour texture of the colour and colour+depth buffers.
GLuint make_color_texture(int width, int height, bool float_texture, bool alpha) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, color_format(float_texture, alpha), width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
               nullptr);
  return name;
}

GLuint make_depth_texture(int width, int height) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_INTENSITY);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, width, height, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE,
               nullptr);
  return name;
}

}  // namespace

void zel_texture::init_color_buffer(int width, int height, bool float_texture, bool alpha) {
  if (!begin_buffer_init(&width, &height)) return;
  buffer_type = 2;
  zel_gl_state& gl = zel_gl_state::instance;
  const GLuint previous = gl.framebuffer_handle;
  color_texture_handle = make_color_texture(width, height, float_texture, alpha);
  glGenFramebuffersEXT(1, &frame_buffer_handle);
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, frame_buffer_handle);
  glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, color_texture_handle, 0);
  if (framebuffer_complete()) {
    finish_buffer_init(width, height);
    gl.framebuffer_bind(previous);
  } else {
    gl.framebuffer_bind(previous);
    delete_buffer_objects();
  }
}

void zel_texture::init_color_depth_buffer(int width, int height, bool float_texture, bool alpha,
                                          unsigned int depth_texture) {
  if (!begin_buffer_init(&width, &height)) return;
  buffer_type = 3;
  zel_gl_state& gl = zel_gl_state::instance;
  const GLuint previous = gl.framebuffer_handle;
  color_texture_handle = make_color_texture(width, height, float_texture, alpha);
  if (depth_texture != 0) {
    depth_texture_handle = depth_texture;
    owns_depth_buffer = false;
  } else {
    depth_texture_handle = make_depth_texture(width, height);
    owns_depth_buffer = true;
  }
  glGenFramebuffersEXT(1, &frame_buffer_handle);
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, frame_buffer_handle);
  glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, color_texture_handle, 0);
  glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, depth_texture_handle, 0);
  if (framebuffer_complete()) {
    finish_buffer_init(width, height);
    gl.framebuffer_bind(previous);
  } else {
    // Attachments of different sizes (a shared depth texture of another size) end here. A shared
    // depth texture stays its owner's.
    gl.framebuffer_bind(previous);
    delete_buffer_objects();
    owns_depth_buffer = false;
  }
}

void zel_texture::deinit_render_buffer() {
  // Only a buffer that is set up has anything to release; the record of a texture that is no
  // render target (possibly a cache entry's) is not touched.
  if (!buffer_initialized) return;
  if (capturing) end_capture_to_buffer();
  delete_buffer_objects();
  valid = false;
  buffer_initialized = false;
  texture_info->gl_name = 0;
  texture_info->gl_target = 0;
}

void zel_texture::deinit_color_buffer() {
  // Only a buffer that is set up has anything to release; the record of a texture that is no
  // render target (possibly a cache entry's) is not touched.
  if (!buffer_initialized) return;
  if (capturing) end_capture_to_buffer();
  delete_buffer_objects();
  owns_depth_buffer = false;
  valid = false;
  buffer_initialized = false;
  texture_info->gl_name = 0;
  texture_info->gl_target = 0;
}

void zel_texture::deinit_color_depth_buffer() {
  // Only a buffer that is set up has anything to release; the record of a texture that is no
  // render target (possibly a cache entry's) is not touched.
  if (!buffer_initialized) return;
  if (capturing) end_capture_to_buffer();
  delete_buffer_objects();
  owns_depth_buffer = false;
  valid = false;
  buffer_initialized = false;
  texture_info->gl_name = 0;
  texture_info->gl_target = 0;
}

void zel_texture::deinit_buffer() {
  if (!buffer_initialized) return;
  switch (buffer_type) {
    case 1: deinit_render_buffer(); break;
    case 2: deinit_color_buffer(); break;
    case 3: deinit_color_depth_buffer(); break;
  }
}

void zel_texture::reinit_render_buffer(int width, int height, bool float_texture, bool alpha, bool multisample) {
  deinit_buffer();
  init_render_buffer(width, height, float_texture, alpha, multisample);
}

void zel_texture::reinit_color_buffer(int width, int height, bool float_texture, bool alpha) {
  deinit_buffer();
  init_color_buffer(width, height, float_texture, alpha);
}

void zel_texture::reinit_color_depth_buffer(int width, int height, bool float_texture, bool alpha,
                                            unsigned int depth_texture) {
  deinit_buffer();
  init_color_depth_buffer(width, height, float_texture, alpha, depth_texture);
}

void zel_texture::begin_capture_to_buffer() {
  if (!buffer_initialized || capturing) return;
  copy_pending = false;  // what was left in the buffer is drawn over
  zel_gl_state& gl = zel_gl_state::instance;
  gl.viewport_get(saved_viewport);
  saved_framebuffer = gl.framebuffer_handle;
  glPushAttrib(0xFFFFF);
  for (int m = 0; m < 3; m++) gl.matrix_get_v(m, saved_matrices[m]);
  for (int m = 0; m < 3; m++) {
    gl.matrix_mode(m);
    gl.matrix_load_identity();
  }
  saved_blend = gl.blend_enabled;
  gl.blend_set(1);
  gl.framebuffer_bind(frame_buffer_handle);
  gl.viewport_set(0, 0, (int)texture_info->size_x, (int)texture_info->size_y);
  capturing = true;
}

// Copies (and, for a multisampled buffer, resolves) a render buffer's picture into its texture.
void zel_texture::blit_render_buffer() {
  const int w = (int)texture_info->size_x;
  const int h = (int)texture_info->size_y;
  glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, frame_buffer_handle);
  glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER_EXT, blit_frame_buffer_handle);
  glBlitFramebufferEXT(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

void zel_texture::end_capture_to_buffer() {
  if (!buffer_initialized || !capturing) return;
  if (buffer_type == 1) blit_render_buffer();
  end_capture_leaving_copy();
  copy_pending = false;
}

void zel_texture::copy_captured_picture() {
  if (!copy_pending) return;
  copy_pending = false;
  if (!buffer_initialized) return;
  blit_render_buffer();
  // The blit bound the read and draw framebuffers on their own: both go back to the one bound.
  zel_gl_state& gl = zel_gl_state::instance;
  gl.framebuffer_bind(gl.framebuffer_handle);
}

void zel_texture::end_capture_leaving_copy() {
  if (!buffer_initialized || !capturing) return;
  zel_gl_state& gl = zel_gl_state::instance;
  copy_pending = buffer_type == 1;
  gl.framebuffer_bind(saved_framebuffer);
  for (int m = 0; m < 3; m++) {
    gl.matrix_mode(m);
    gl.matrix_load_identity();
    gl.matrix_mult_f(saved_matrices[m]);
  }
  gl.blend_set(saved_blend);
  glPopAttrib();
  gl.viewport_set(saved_viewport[0], saved_viewport[1], saved_viewport[2], saved_viewport[3]);
  capturing = false;
}
