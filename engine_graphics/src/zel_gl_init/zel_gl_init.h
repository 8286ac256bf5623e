// The graphics library's OpenGL initialiser and its capability check.
//
// zel_gl_init runs GLEW's initialisation once. It must be called on the render thread with the
// host's context current, before any GLEW entry point is used; later calls return at once. Code
// that needs an extension tests GLEW's flag (and the entry point) first, so a missing extension is
// reported or skipped, never a call through a null pointer.
#ifndef ZEL_GL_INIT_H
#define ZEL_GL_INIT_H

#include <GL/glew.h>

// True once GLEW has been initialised (now or by an earlier call). A failure (no context current)
// prints a clear error line and is tried again at the next call.
bool zel_gl_init();
bool zel_gl_is_initialised();

// What the graphics library uses beyond OpenGL 1.1, read from GLEW's flags at the time of the call.
struct zel_gl_capabilities {
  bool framebuffer_object;         // GL_EXT_framebuffer_object: render-to-texture buffers
  bool framebuffer_blit;           // GL_EXT_framebuffer_blit: render buffers copy into their texture
  bool framebuffer_multisample;    // GL_EXT_framebuffer_multisample: multisampled render buffers
  bool blend_color;                // GL_EXT_blend_color: constant blend colour
  bool texture_filter_anisotropic; // GL_EXT_texture_filter_anisotropic: anisotropy of mipmapped uploads
  bool texture_float;              // GL_ARB_texture_float: float textures and float colour buffers
  bool texture_cube_map;           // cube-map textures (GL 1.3)
  bool generate_mipmap;            // GL_GENERATE_MIPMAP (GL 1.4)
  bool vertex_shader;              // GL_ARB_vertex_shader
  bool fragment_shader;            // GL_ARB_fragment_shader
  bool gl_2_0;                     // the OpenGL 2.0 shader calls
};
zel_gl_capabilities zel_gl_capabilities_get();

// Prints the error banner once for every capability above that is missing; true when none is.
bool zel_gl_check_capabilities();

#endif
